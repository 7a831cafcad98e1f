#pragma once

#include "../dsp/BandReading.h"

//==============================================================================
/** What the editor read from the processor on one display tick, for every panel to take in.
    Its pointers are valid for the call of Panel::update that receives it.

    Three kinds of tick: audio flows (frames, the meters and perhaps a band reading), audio
    does not flow but frames still arrived (the frames; the peaks are 0, so the meters only
    fall), and audio stopped (nothing: everything shown clears).
*/
struct DisplayTick
{
    /** Whether audio counts as flowing. */
    bool audioActive = false;

    /** New frames for the history, oldest first: those drained from the processor, or while
        audio flows without new ones, the last frame of the latest block once more. */
    const float* left = nullptr;
    const float* right = nullptr;
    int frames = 0;

    /** The published peaks, linear gain; 0 while audio does not flow. */
    float peakLeft = 0.0f;
    float peakRight = 0.0f;

    /** The published correlation, -1 to +1; read only while audio flows. */
    float correlation = 0.0f;

    /** The band reading taken on this tick, or nothing: the bands are read every few ticks. */
    const BandReading* bands = nullptr;

    /** Audio stopped and nothing arrived: the display shows nothing. */
    bool clears() const noexcept { return ! audioActive && frames == 0; }
};
