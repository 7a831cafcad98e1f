#pragma once

#include "model/Figures.h"
#include "model/Limits.h"
#include "reading/AudioInput.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

/* What the analysis of one input hands to the reports: the figures, the verdict and the
   pictures. The reports read nothing else: a new figure is declared here or in model/Figures.h,
   filled by the analysis and written by the table of report fields. */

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
    int channels = 0; // analysed: 1, 2, or the whole of a surround programme
    std::vector<juce::String> channelNames; // by position: "L", "R", "C", "LFE", "Ls", ...; "M" for mono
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
    LoudnessFigures loudness;
    SampleFigures samples; // of the file as it is, before any fold
    BalanceFigures balance; // of the file as it is; none for a surround programme
    std::optional<DownmixFigures> downmix; // a surround programme's; the meters' figures are of it too
    std::optional<double> lfeShareAbove120Hz; // of an LFE's energy; none without an LFE, or a silent one
    std::vector<Finding> findings; // findings::find() of the above, once they are in
    Limits limits; // those it was judged by
    std::optional<Verdict> verdict; // none without limits

    juce::Image window;
    double windowAtSeconds = 0.0;
    std::optional<std::filesystem::path> windowPath, timelinePath; // once written

    juce::StringArray warnings; // what was wrong with the input, or with what was asked of it

    /** A channel's name as the reports write it: its position ("L", "Ls"), or nothing for the
        one channel of a mono file. */
    juce::String channelName (int channel) const
    {
        if (channels == 1)
            return {};

        if (channel >= 0 && (size_t) channel < channelNames.size())
            return channelNames[(size_t) channel];

        return channel == 0 ? "L" : "R";
    }
};
