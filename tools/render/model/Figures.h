#pragma once

#include "dsp/BandReading.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/* The figures the analysis measures of one input, as plain values: the analysis fills them, the
   verdict and the reports read them. */

/** The stretches a file was out of phase: where the correlation stayed below `below` for at
    least `forSeconds`. */
struct OutOfPhase
{
    struct Rule
    {
        float below = -0.3f;
        double forSeconds = 0.5;
    };

    struct Event
    {
        double startSeconds = 0.0, endSeconds = 0.0;
        float lowest = 0.0f;
    };

    /** The first stretches found, and how many more there were. */
    struct Summary
    {
        std::vector<Event> listed;
        juce::int64 more = 0;
    };
};

/** Loudness after ITU-R BS.1770-4 and EBU R128, and the true peak, of the file as it is and of
    its fold to mono. */
struct LoudnessFigures
{
    std::optional<double> integrated; // LUFS; none where nothing passes the gates
    std::optional<double> monoFoldIntegrated; // LUFS
    std::optional<double> range; // LU; none where no short-term window passes the gates
    std::optional<double> highestMomentary, highestShortTerm; // LUFS, over whole windows only
    std::vector<double> truePeak; // dBTP, one per channel; -inf for digital silence

    // Why each figure above is absent where it is.
    juce::String whyNoIntegrated, whyNoFold, whyNoRange, whyNoMomentary, whyNoShortTerm;
};

/** A surround programme's stereo downmix, as the engine plays it and its listeners hear it: its
    loudness, true peaks and fold to mono, measured as a stereo file's are. */
struct DownmixFigures
{
    LoudnessFigures loudness;
    juce::StringArray leftOut; // channels it does not take, other than an LFE
};

/** What the samples of a file as it is (before any fold) show a delivery check. */
struct SampleFigures
{
    struct Clip
    {
        int channel = 0;
        double atSeconds = 0.0;
        juce::int64 samples = 0;
    };

    std::vector<double> dcOffset; // one per channel: the mean of its numbers, -1 to +1
    std::vector<double> samplePeak; // one per channel, linear, not capped at full scale
    juce::int64 clips = 0; // runs of samples at full scale, on all channels
    std::vector<Clip> firstClips; // the first ones, in the order they ended
    // Seconds before the first frame above the silence level on any channel, and after the
    // last; the whole length both where there is none.
    double headSilenceSeconds = 0.0, tailSilenceSeconds = 0.0;
};

/** How the two channels of a stereo file stand to each other over the whole file. */
struct BalanceFigures
{
    struct Stretch
    {
        int channel = 0; // the quieter one, 0 for L
        double startSeconds = 0.0, endSeconds = 0.0;
        bool silent = false; // under -90 dBFS all along
    };

    std::optional<double> correlation; // over the whole file; none for mono or a silent channel
    std::optional<double> levelDifferenceDb; // R against L, from their mean squares
    bool polarityInverted = false;
    std::vector<Stretch> quietStretches; // the first ones
    juce::int64 moreQuietStretches = 0;
    juce::int64 moreSilentStretches = 0; // of those more, the silent ones
};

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

    OutOfPhase::Rule outOfPhaseRule;
    OutOfPhase::Summary outOfPhase; // broadband

    /** The same stretches in each band, LOW to HIGH, from the band's own correlation: a band
        that is not active has no reading, which ends a stretch as silence does. */
    std::array<OutOfPhase::Summary, BandReading::numBands> bandOutOfPhase;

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

/** Something wrong with a file that its report shows: a delivery desk rejects a file for any of
    them, so each is said in every report, the text, the JSON, the spreadsheet and the page,
    and --forbid fails a file that has it. */
enum class FindingKind
{
    damaged,
    formatChange,
    silentChannel,
    quietChannel,
    invertedChannel,
    clipping,
    outOfPhase,
    notANumber,
    beyondFloatRange,
    deadChannel
};

/** One kind of finding in a file, with what was found of it. */
struct Finding
{
    FindingKind kind;
    juce::String what; // "L is silent from 0:00.0 to 0:10.0"
};
