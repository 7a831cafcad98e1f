#pragma once

#include "analysis/ChannelBalance.h"
#include "analysis/Findings.h"
#include "analysis/Loudness.h"
#include "analysis/PhaseEvents.h"
#include "analysis/SampleStatistics.h"
#include "dsp/BandReading.h"
#include "reading/AudioInput.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

/* What the analysis of one input hands to the reports: the figures, the verdict and the
   pictures. The reports read nothing else: a new figure is declared here, filled by the
   analysis and written by report/Report.cpp. */

/** The figures for a whole file, from the meters that the engine published block by block and
    from the samples it played. */
struct Figures
{
    struct Correlation
    {
        float lowest = 0.0f;
        double lowestAtSeconds = 0.0; // the end of the block that showed it
        double mean = 0.0;
        double shareBelowZero = 0.0; // of the time that is not silent
        double shareBelowMinusHalf = 0.0;
    };

    struct NonFinite
    {
        juce::int64 samples = 0; // NaN or infinite
        double firstAtSeconds = 0.0;
    };

    double seconds = 0.0;
    float peak[2] {}; // linear, per channel, clipped at full scale as on the meters
    double silentSeconds = 0.0;
    std::optional<Correlation> correlation; // none when no block could be measured
    std::optional<NonFinite> nonFinite; // none when every sample is a number

    PhaseEvents::Rule outOfPhaseRule;
    PhaseEvents::Summary outOfPhase; // broadband

    /** The same stretches in each band, LOW to HIGH, from the band's own correlation: a band
        that is not active has no reading, which ends a stretch as silence does. */
    std::array<PhaseEvents::Summary, BandReading::numBands> bandOutOfPhase;

    /** What a band showed, or the whole signal over the bands' window, while it was
        active: read from the engine's band reading after every block, each reading weighted
        by its block's frames. A mono loss at its cap counts as the cap. */
    struct Band
    {
        double activeSeconds = 0.0;
        double meanCorrelation = 0.0;
        float lowestCorrelation = 0.0f;
        double lowestAtSeconds = 0.0; // the end of the block that showed it
        double meanMonoLossDb = 0.0;
    };

    struct Bands
    {
        std::array<std::optional<Band>, BandReading::numBands> each; // LOW to HIGH; none if never active
        std::optional<Band> whole;
    };

    Bands bands;
};

/** Whether a file is within the limits of a delivery, and if not, why. */
struct Verdict
{
    bool pass = true;
    juce::StringArray reasons; // one per limit the file is outside of
};

/** Everything measured for one input, built once by analyse(): all that the text and JSON
    reports read. */
struct FileReport
{
    juce::String name; // as messages show it
    std::filesystem::path path; // the input's full path; empty for the test signal
    juce::String format; // "WAV", "FLAC", "MP3", "Ogg Vorbis", "M4A AAC", ...: AudioInput::getFormatName()
    juce::String container, codec; // "M4A" and "AAC"
    int stream = 1, audioStreams = 1; // the audio stream analysed, from 1, of how many
    int channelsInStream = 0;
    std::optional<std::array<int, 2>> chosenChannels; // from 1, where --channels chose them
    double sampleRate = 0.0;
    int channels = 0; // analysed: 1 or 2
    int bitsPerSample = 0; // 0 for the lossy formats, which have no word length
    bool isFloat = false;
    juce::int64 frames = 0;
    double startSeconds = 0.0; // where the audio starts after the file's start
    std::optional<Damage> damage; // none for a whole file
    std::vector<FormatChange> formatChanges; // where the stream changed its rate or channels
    std::optional<BeyondFloatRange> beyondFloatRange; // 64-bit float samples too large for 32 bits
    bool mono = false; // the window drawn with MONO on
    int block = 0;

    Figures figures;
    Loudness::Figures loudness;
    SampleStatistics::Figures samples; // of the file as it is, before any fold
    ChannelBalance::Figures balance; // of the file as it is
    std::vector<Finding> findings; // findings::find() of the above, once they are in
    std::optional<Verdict> verdict; // none without limits

    juce::Image window;
    double windowAtSeconds = 0.0;
    std::optional<std::filesystem::path> windowPath, timelinePath; // once written

    juce::StringArray warnings; // what was wrong with the input, or with what was asked of it
};
