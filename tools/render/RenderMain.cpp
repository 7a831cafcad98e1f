// qvscope-render: plays a WAV file (or a built-in stereo test signal) through the
// QV-Scope processor and writes the plug-in's window, as it looks at the end, to a PNG.
//
//     qvscope-render [input.wav] output.png

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "WavReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int blockSize = 512;
constexpr double tickSeconds = 0.016;

// Four seconds of a stereo mix: a bass tone the channels share with a small phase offset,
// a voice on each side at different pitches and a little uncorrelated noise. The scope
// shows a broad, leaning ellipse and the correlation settles around +0.6.
WavAudio makeTestSignal()
{
    WavAudio audio;
    audio.sampleRate = 48000.0;

    const auto frames = (size_t) (4.0 * audio.sampleRate);
    audio.channels.assign (2, std::vector<float> (frames));

    juce::Random random (20240611);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (size_t i = 0; i < frames; ++i)
    {
        const auto t = (double) i / audio.sampleRate;
        const auto fadeIn = std::min (1.0, t / 0.05);
        const auto bass = 0.42 * std::sin (twoPi * 110.0 * t);
        const auto bassShifted = 0.42 * std::sin (twoPi * 110.0 * t + 0.5);
        const auto leftVoice = 0.22 * std::sin (twoPi * 330.0 * t + 0.3 * std::sin (twoPi * 5.0 * t));
        const auto rightVoice = 0.22 * std::sin (twoPi * 277.2 * t);
        const auto noiseLeft = 0.04 * (random.nextDouble() * 2.0 - 1.0);
        const auto noiseRight = 0.04 * (random.nextDouble() * 2.0 - 1.0);

        audio.channels[0][i] = (float) (fadeIn * (bass + leftVoice + noiseLeft));
        audio.channels[1][i] = (float) (fadeIn * (bassShifted + rightVoice + noiseRight));
    }

    return audio;
}

int fail (const juce::String& message)
{
    std::cerr << "qvscope-render: " << message << std::endl;
    return 1;
}

int run (const juce::StringArray& args)
{
    if (args.size() < 1 || args.size() > 2 || args.contains ("-h") || args.contains ("--help"))
    {
        std::cerr << "usage: qvscope-render [input.wav] output.png\n"
                     "Plays the WAV file (PCM 16/24/32-bit or 32-bit float, mono or stereo), or a\n"
                     "built-in stereo test signal without one, through QV-Scope and writes its\n"
                     "window (1180 x 760) as it looks at the end to output.png."
                  << std::endl;
        return 2;
    }

    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[args.size() - 1]);
    WavAudio audio;

    if (args.size() == 2)
    {
        const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
        juce::MemoryBlock data;

        if (! inputFile.existsAsFile() || ! inputFile.loadFileAsData (data))
            return fail ("cannot read " + inputFile.getFullPathName());

        juce::String error;

        if (! readWav (data, audio, error))
            return fail (inputFile.getFullPathName() + ": " + error);
    }
    else
    {
        audio = makeTestSignal();
    }

    const auto numChannels = (int) audio.channels.size();
    const auto numFrames = audio.getNumFrames();

    TessavikScopeProcessor processor;
    processor.setPlayConfigDetails (numChannels, numChannels, audio.sampleRate, blockSize);
    processor.prepareToPlay (audio.sampleRate, blockSize);

    TessavikScopeEditor editor (processor);
    editor.stopTimer(); // ticks follow the audio clock below, not the wall clock
    editor.settings.reset(); // leave the user's remembered window size alone
    editor.setSize (TessavikScopeEditor::designWidth, TessavikScopeEditor::designHeight);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto samplesPerTick = tickSeconds * audio.sampleRate;
    auto nextTick = samplesPerTick;

    for (int start = 0; start < numFrames; start += blockSize)
    {
        const auto count = std::min (blockSize, numFrames - start);
        buffer.setSize (numChannels, count, false, false, true);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, audio.channels[(size_t) channel].data() + start, count);

        processor.processBlock (buffer, midi);

        for (const auto played = (double) (start + count); nextTick <= played; nextTick += samplesPerTick)
            editor.timerCallback();
    }

    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    outputFile.deleteFile();
    juce::FileOutputStream stream (outputFile);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, stream))
        return fail ("cannot write " + outputFile.getFullPathName());

    stream.flush();
    std::cout << "wrote " << outputFile.getFullPathName() << " (" << picture.getWidth() << " x "
              << picture.getHeight() << ", " << juce::String ((double) numFrames / audio.sampleRate, 2)
              << " s of audio)" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
