// Writes the fuzzers' first inputs into a folder: audio/ for the file reading, state/ for the
// state restore. They are the files and blocks that the tests make, from the tests' own code:
// short files of every format from ffmpeg, whole, cut and overwritten, and the state blocks.
//   qvscope_fuzz_seeds <folder>

#include "FileCorpus.h"
#include "PluginProcessor.h"
#include "StateBlocks.h"

#include <iostream>

namespace
{
// Small seeds keep the fuzzer's inputs small, and so its rate high: a longer file of a high
// rate is kept to its start, which is then a file cut short.
constexpr size_t largestSeed = 16384;

void writeAll (const rendertest::Corpus& corpus, const juce::File& folder)
{
    for (const auto& [name, bytes] : corpus)
        folder.getChildFile (name).replaceWithData (bytes.getData(), juce::jmin (bytes.getSize(), largestSeed));
}

void writeStateBlocks (const juce::File& folder)
{
    for (const auto& c : statetest::restoreCases())
        if (! c.block.empty() && ! c.announcedSize)
            folder.getChildFile (c.name).replaceWithData (c.block.data(), c.block.size());

    TessavikScopeProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    folder.getChildFile ("saved by a fresh processor").replaceWithData (saved.getData(), saved.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qvscope_fuzz_seeds <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto audio = out.getChildFile ("audio");
    const auto state = out.getChildFile ("state");

    if (! audio.createDirectory() || ! state.createDirectory())
    {
        std::cerr << "cannot make the folders in " << out.getFullPathName() << "\n";
        return 1;
    }

    {
        // A tenth of a second in each format keeps every seed to a few kilobytes, so that the
        // fuzzer tries many inputs a second.
        const rendertest::Folder scratch;
        const auto good = rendertest::everyEncoding (scratch, 0.1);
        writeAll (good, audio);
        writeAll (rendertest::cutAndOverwritten (good), audio);
        writeAll (rendertest::unplayableWavs(), audio);
        writeAll (rendertest::damagedHeaders (scratch, 0.1), audio);
        writeAll (rendertest::notAudio (scratch, 4096), audio);
    }

    writeStateBlocks (state);

    // The tests' support reports what failed through the test framework's own record.
    if (testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        return 1;

    return 0;
}
