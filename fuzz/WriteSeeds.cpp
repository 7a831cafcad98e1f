// Writes the fuzzers' first inputs into a folder: audio/ for the file reading, state/ for the
// state restore. They are the files and blocks that the tests make, from the tests' own code,
// and a few short, good files of every format from sox and ffmpeg.
//   qvscope_fuzz_seeds <folder>

#include "FileCorpus.h"
#include "PluginProcessor.h"
#include "StateBlocks.h"

#include <iostream>

namespace
{
void writeAll (const rendertest::Corpus& corpus, const juce::File& folder)
{
    for (const auto& [name, bytes] : corpus)
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}

// A tenth of a second of two tones, different in each channel, as the tools write them.
bool writeGoodFiles (const juce::File& folder)
{
    const auto path = [&folder] (const char* name)
    { return folder.getChildFile (name).getFullPathName(); };
    const juce::StringArray tones { "synth", "0.1", "sine", "997", "sine", "440" };

    const std::vector<juce::StringArray> commands {
        juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path ("sox 16-bit.wav") },
        juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", path ("sox 24-bit.wav") },
        juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", path ("sox 32-bit float.wav") },
        juce::StringArray { "sox", "-n", "-r", "44100", "-c", "1", "-e", "floating-point", "-b", "64", path ("sox 64-bit float mono.wav") },
        juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path ("sox.aiff") },
        juce::StringArray { "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path ("sox.flac") },
    };

    const auto ffmpeg = [&path] (const char* name, const char* codec)
    {
        return juce::StringArray { "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=997:duration=0.1:sample_rate=44100", "-ac", "2", "-c:a", codec, path (name) };
    };

    auto all = commands;

    for (auto& command : all)
        command.addArray (tones);

    all.push_back (ffmpeg ("ffmpeg.ogg", "libvorbis"));
    all.push_back (ffmpeg ("ffmpeg.mp3", "libmp3lame"));

    for (const auto& command : all)
    {
        juce::ChildProcess process;

        if (! process.start (command) || ! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        {
            std::cerr << "failed: " << command.joinIntoString (" ") << "\n";
            return false;
        }
    }

    return true;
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
        const rendertest::Folder scratch;
        writeAll (rendertest::damagedFiles (scratch), audio);
        writeAll (rendertest::filesOfOtherContent (scratch), audio);
        writeAll (rendertest::unplayableWavs(), audio);
    }

    writeStateBlocks (state);
    const auto good = writeGoodFiles (audio);

    // The tests' support reports what failed through the test framework's own record.
    if (! good || testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
        return 1;

    return 0;
}
