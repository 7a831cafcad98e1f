// The band snapshot between threads: whatever a reader copies is one whole reading, never
// parts of two, and readings never go back in time. The tests' names start with FifoThreads,
// the cross-thread tests that also run under ThreadSanitizer.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// A reading whose every field carries its sequence number, each in its own way.
BandReading numbered (int n)
{
    BandReading reading;

    for (size_t band = 0; band <= reading.bands.size(); ++band)
    {
        auto& figures = band < reading.bands.size() ? reading.bands[band] : reading.whole;
        figures.correlation = (float) n;
        figures.monoLossDb = (float) (n + (int) band);
        figures.active = (n + (int) band) % 2 == 0;
    }

    return reading;
}

// The sequence number of a reading if every field agrees on one, else -1.
int sequenceOf (const BandReading& reading)
{
    const auto n = (int) reading.whole.correlation;

    for (size_t band = 0; band <= reading.bands.size(); ++band)
    {
        const auto& figures = band < reading.bands.size() ? reading.bands[band] : reading.whole;

        // Whole numbers this small are exact in a float.
        if ((int) figures.correlation != n || (int) figures.monoLossDb != n + (int) band || figures.active != ((n + (int) band) % 2 == 0))
            return -1;
    }

    return n;
}

// The writer publishes as fast as it can for as long as the reader reads, so that nearly every
// copy races a write.
TEST (FifoThreads, BandReadingsArriveWholeAndInOrder)
{
    BandSnapshot snapshot;
    snapshot.publish (numbered (0));
    constexpr long reads = 5000000;
    constexpr int mostReadings = 1 << 23; // whole numbers in a float up to here
    std::atomic<bool> readerDone { false };
    std::atomic<int> published { 0 };

    std::thread audio ([&]
                       {
        int n = 1;

        for (; n < mostReadings && ! readerDone.load (std::memory_order_relaxed); ++n)
            snapshot.publish (numbered (n));

        published = n - 1; });

    int last = 0;
    long copies = 0, refusals = 0, torn = 0, older = 0, changedWhenRefused = 0;

    for (long attempt = 0; attempt < reads; ++attempt)
    {
        auto reading = numbered (-7);

        if (snapshot.read (reading))
        {
            const auto n = sequenceOf (reading);
            torn += n == -1 ? 1 : 0;
            older += n < last ? 1 : 0;
            last = std::max (last, n);
            ++copies;
        }
        else
        {
            changedWhenRefused += sequenceOf (reading) == -7 ? 0 : 1;
            ++refusals;
        }
    }

    readerDone = true;
    audio.join();

    EXPECT_EQ (torn, 0) << "readings made of parts of two";
    EXPECT_EQ (older, 0) << "readings older than one already seen";
    EXPECT_EQ (changedWhenRefused, 0) << "refused reads that changed the reading";
    EXPECT_GT (copies, 1000);

    // Once the writer has stopped, the last reading arrives.
    BandReading reading;
    ASSERT_TRUE (snapshot.read (reading));
    EXPECT_EQ (sequenceOf (reading), published.load());

    RecordProperty ("copies", (int) copies);
    RecordProperty ("refusals", (int) refusals);
    RecordProperty ("published", published.load());
}

// The same through the processor, as the window will read it: identical channels read +1
// and 0 dB in every band at every moment, whatever the audio thread is doing.
TEST (FifoThreads, BandsAreReadWhileTheAudioThreadMeasures)
{
    TessavikScopeProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> audioDone { false };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);

        for (int round = 0; round < 4000; ++round)
        {
            for (int i = 0; i < 256; ++i)
            {
                const auto x = random.nextFloat() - 0.5f;
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }

            processor.processBlock (block, midi);
        }

        audioDone = true; });

    long active = 0, wrong = 0;

    while (! audioDone.load())
    {
        BandReading reading;

        if (! processor.readBands (reading))
            continue;

        for (const auto& band : reading.bands)
        {
            active += band.active ? 1 : 0;
            wrong += band.active && ! (band.correlation >= 1.0f && band.monoLossDb <= 0.0f) ? 1 : 0;
        }
    }

    audio.join();
    EXPECT_GT (active, 0);
    EXPECT_EQ (wrong, 0) << "active bands that did not read +1 and 0 dB";
}
} // namespace
