#pragma once

#include <array>

/** What the band measurement shows at a moment: for each of the five bands and for the whole
    signal, the correlation of left and right and what folding to mono costs. */
struct BandFigures
{
    /** -1 to +1. A band that carries nothing in one channel reads 0, as the correlation meter
        does for a silent channel. */
    float correlation = 0.0f;

    /** How much quieter (L + R) / 2 is than the mean of the two channels' powers, in dB:
        0 for a centred source, about 3 for unrelated channels or one channel alone. Capped at
        maxMonoLossDb, which means "at least that much", such as for a channel inverted. */
    float monoLossDb = 0.0f;

    /** False while the band is too quiet to say anything: then the figures above are 0. */
    bool active = false;

    static constexpr float maxMonoLossDb = 30.0f;

    bool isLossCapped() const noexcept { return monoLossDb >= maxMonoLossDb; }
};

struct BandReading
{
    static constexpr int numBands = 5;

    std::array<BandFigures, numBands> bands; // from LOW to HIGH
    BandFigures whole;

    /** The bands' names as the window and the renderer print them. */
    static constexpr std::array<const char*, numBands> names { "LOW", "LOW-MID", "MID", "HIGH-MID", "HIGH" };
};
