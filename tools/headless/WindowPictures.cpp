// qvscope-window-pictures FOLDER: the README's pictures of the window's two correlation views,
// the design's meter and BANDS, at the smallest, the default and the largest size, drawn by
// the real editor after two seconds of a mix whose bass is inverted in the right channel.

#include "Headless.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 2.0;

// A bass inverted in the right channel (LOW), a centred voice (LOW-MID and MID), a wide pad
// in the upper mids (HIGH-MID) and unrelated noise on each side (HIGH)
void fillMix (juce::AudioBuffer<float>& buffer, juce::int64 start, juce::Random& random)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double) (start + i) / sampleRate;
        const auto bass = 0.35 * std::sin (twoPi * 55.0 * t);
        const auto voice = 0.12 * std::sin (twoPi * 220.0 * t) + 0.08 * std::sin (twoPi * 880.0 * t);
        const auto padLeft = 0.05 * std::sin (twoPi * 3000.0 * t);
        const auto padRight = 0.05 * std::sin (twoPi * 3000.0 * t + 1.2);
        const auto noiseLeft = 0.03 * (random.nextDouble() * 2.0 - 1.0);
        const auto noiseRight = 0.03 * (random.nextDouble() * 2.0 - 1.0);

        buffer.setSample (0, i, (float) (bass + voice + padLeft + noiseLeft));
        buffer.setSample (1, i, (float) (-bass + voice + padRight + noiseRight));
    }
}

bool writePicture (TessavikScopeProcessor& processor, int width, bool bands, const juce::File& file)
{
    processor.prepareToPlay (sampleRate, blockSize);
    headless::HeadlessEditor window (processor, sampleRate, { width, headless::heightFor (width) });
    window.getEditor().setBandsShown (bands);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (20240611);

    for (juce::int64 played = 0; played < (juce::int64) (seconds * sampleRate); played += blockSize)
    {
        fillMix (block, played, random);
        processor.processBlock (block, midi);
        window.played (played + blockSize);
    }

    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (window.snapshot(), stream);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: qvscope-window-pictures FOLDER\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    for (const auto width : { 708, TessavikScopeEditor::designWidth, 1888 })
    {
        for (const auto bands : { false, true })
        {
            TessavikScopeProcessor processor;
            const auto file = folder.getChildFile (juce::String ("window-") + (bands ? "bands-" : "meter-") + juce::String (width) + ".png");

            if (! writePicture (processor, width, bands, file))
            {
                std::fprintf (stderr, "qvscope-window-pictures: cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        }
    }

    return 0;
}
