// The reports of one input, read from a report model made by hand, without any audio; and the
// loudness figures end to end, from a file whose loudness the EBU publishes.

#include "FileCorpus.h"
#include "RenderTestSupport.h"
#include "report/Png.h"
#include "report/Report.h"

#include <limits>

using namespace rendertest;

namespace
{
FileReport handMade()
{
    FileReport r;
    r.name = "/music/take.wav";
    r.path = "/music/take.wav";
    r.format = "WAV";
    r.sampleRate = 48000.0;
    r.channels = 2;
    r.bitsPerSample = 24;
    r.frames = 480000;
    r.block = 512;
    r.figures.seconds = 10.0;
    // 20 log10 (0.5) gives -6.02 dBFS and 20 log10 (0.25) gives -12.04 dBFS, the figures the peak
    // line expects.
    r.figures.peak[0] = 0.5f;
    r.figures.peak[1] = 0.25f;
    r.loudness.integrated = -14.04;
    // The fold's difference is -16.46 - (-14.04) = -2.42 LU. The text rounds it to -2.4 and the
    // JSON keeps -2.42.
    r.loudness.monoFoldIntegrated = -16.46;
    r.loudness.range = 5.31;
    r.loudness.highestMomentary = -9.1;
    r.loudness.highestShortTerm = -11.0;
    // A channel whose true peak is minus infinity reads "silent" in the text and null in the JSON.
    r.loudness.truePeak = { -1.234, -std::numeric_limits<double>::infinity() };
    r.samples.dcOffset = { 0.0, 0.0 };
    r.samples.samplePeak = { 0.0, 0.0 };
    r.windowPath = "/music/take.wav.png";
    return r;
}
} // namespace

TEST (RenderReport, TextAndJsonSayTheSameFiguresOfTheModel)
{
    const auto r = handMade();
    // Loudness prints with one decimal (-14.04 becomes -14.0) and true peak with two (-1.234
    // becomes -1.23). The lines are matched as substrings, so their order in the text is not
    // checked.
    const auto text = report::text (r);

    for (const auto* line : { "/music/take.wav: WAV, 48000 Hz, stereo, 24-bit, 0:10.000",
                              "  peak         L -6.02 dBFS, R -12.04 dBFS",
                              "  loudness     -14.0 LUFS integrated, range 5.3 LU; highest momentary -9.1 LUFS, short-term -11.0 LUFS",
                              "  true peak    L -1.23 dBTP, R silent",
                              "  mono fold    -16.5 LUFS (-2.4 LU), folded as (L + R) / 2 on both channels" })
        EXPECT_TRUE (text.contains (line)) << line << "\n"
                                           << text;

    const auto json = juce::JSON::parse (report::jsonLine (r));
    EXPECT_EQ (number (json, "loudness.integrated_lufs"), -14.04);
    EXPECT_EQ (number (json, "loudness.range_lu"), 5.31);
    // The JSON true peak is already rounded to two decimals, so an exact comparison with -1.23
    // holds.
    EXPECT_EQ (number (json, "loudness.true_peak_dbtp.0"), -1.23);
    EXPECT_TRUE (json["loudness"]["true_peak_dbtp"][1].isVoid());
    EXPECT_EQ (number (json, "loudness.mono_fold.integrated_lufs"), -16.46);
    EXPECT_EQ (number (json, "loudness.mono_fold.difference_lu"), -2.42);
    EXPECT_EQ (json["loudness"]["mono_fold"]["law"].toString(), "(L + R) / 2 on both channels");
    // The report must fit on one line, so that each input gives exactly one line of output.
    EXPECT_FALSE (report::jsonLine (r).containsChar ('\n'));
}

TEST (RenderReport, AFoldThatCancelsSaysSoAndLeavesItsFiguresEmpty)
{
    auto r = handMade();
    // With no mono-fold loudness, the fold is reported as cancelling, and both of its JSON figures
    // become null.
    r.loudness.monoFoldIntegrated.reset();

    EXPECT_TRUE (report::text (r).contains ("  mono fold    none (nothing left: the channels cancel)")) << report::text (r);

    const auto json = juce::JSON::parse (report::jsonLine (r));
    EXPECT_TRUE (json["loudness"]["mono_fold"]["integrated_lufs"].isVoid());
    EXPECT_TRUE (json["loudness"]["mono_fold"]["difference_lu"].isVoid());
}

// EBU Tech 3341's first case, through the whole tool: a stereo 1 kHz sine at -23 dBFS reads
// -23.0 LUFS; the same signal in both channels loses nothing in the fold.
TEST (RenderReport, TheLoudnessOfAFileComesThroughTheWholeTool)
{
    Folder folder;
    constexpr double rate = 48000.0;
    // A level of -23 dBFS is an amplitude of 10^(-23/20), about 0.0708.
    const auto level = std::pow (10.0, -23.0 / 20.0);
    // The same sine goes into both channels for 10 s x 48000 = 480000 frames, so the fold to mono
    // should lose about 0 LU.
    const auto audio = makeSignal (2, (int) (10.0 * rate), [level] (int, int i)
                                   { return level * std::sin (twoPi * 1000.0 * i / rate); });
    const auto file = folder / "minus 23.wav";
    juce::WavAudioFormat wav;
    writeAudio (file, wav, audio, rate, 32);

    // Status 0 means the tool read and measured the file without error.
    const auto run = render ({ file.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto json = run.json();
    EXPECT_NEAR (number (json, "loudness.integrated_lufs"), -23.0, 0.1);
    EXPECT_NEAR (number (json, "loudness.mono_fold.difference_lu"), 0.0, 0.05);
    // For a steady sine the true peak lies near its sample peak, so it should read about -23 dBTP.
    EXPECT_NEAR (number (json, "loudness.true_peak_dbtp.0"), -23.0, 0.2);
    EXPECT_NEAR (number (json, "loudness.max_momentary_lufs"), -23.0, 0.1);
}

// The pictures' PNG files give back every pixel, to ffmpeg's decoder as to the framework's, and
// the framework's own writer, which the reports used to go through, agrees: opaque pictures and
// pictures with every degree of transparency, of odd sizes, down to a single pixel.
TEST (RenderReport, PicturesAreWrittenPixelForPixel)
{
    Folder folder;
    // The fixed seed gives the same pixels on every run, so a failure can be reproduced.
    juce::Random random (5);

    const auto paint = [&random] (juce::Image::PixelFormat format, int width, int height)
    {
        juce::Image image (format, width, height, true);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) (format == juce::Image::RGB ? 255 : random.nextInt (256))));

        return image;
    };

    struct Case
    {
        const char* name;
        juce::Image image;
    };

    // The sizes include an odd width (333), an odd height (65) and a single pixel. The last image
    // is cleared and never painted, so every pixel is the same.
    const std::vector<Case> cases {
        { "opaque", paint (juce::Image::RGB, 333, 71) },
        { "transparent", paint (juce::Image::ARGB, 64, 65) },
        { "one pixel", paint (juce::Image::RGB, 1, 1) },
        { "a flat area", juce::Image (juce::Image::RGB, 1180, 760, true) },
    };

    for (const auto& c : cases)
    {
        const auto bytes = png::encode (c.image);
        const auto file = folder / (juce::String (c.name) + ".png");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << c.name;

        // ffmpeg's reading, as RGBA
        const auto raw = folder / (juce::String (c.name) + ".rgba");
        juce::String said;
        // ffmpeg decodes the encoded PNG into raw RGBA bytes; said collects its output for the
        // failure message.
        ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.getFullPathName(), "-f", "rawvideo", "-pix_fmt", "rgba", raw.getFullPathName() }, said)) << c.name << ": " << said;
        juce::MemoryBlock rgba;
        ASSERT_TRUE (raw.loadFileAsData (rgba));
        // There are four bytes per pixel, e.g. 333 x 71 x 4 = 94572 bytes for the opaque case.
        ASSERT_EQ (rgba.getSize(), (size_t) (c.image.getWidth() * c.image.getHeight() * 4)) << c.name;

        // The framework's writer, read back by the framework
        juce::MemoryOutputStream theirs;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (c.image, theirs));
        const auto ours = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        const auto reference = juce::ImageFileFormat::loadFrom (theirs.getData(), theirs.getDataSize());
        ASSERT_EQ (ours.getBounds(), c.image.getBounds()) << c.name;

        // i advances four bytes per pixel, row by row, matching ffmpeg's raw layout, so p points
        // at the RGBA of (x, y).
        for (int y = 0, i = 0; y < c.image.getHeight(); ++y)
            for (int x = 0; x < c.image.getWidth(); ++x, i += 4)
            {
                const auto stored = c.image.getPixelAt (x, y);
                const auto* p = static_cast<const juce::uint8*> (rgba.getData()) + i;
                const auto decoded = juce::Colour (p[0], p[1], p[2], p[3]);
                ASSERT_EQ (decoded, stored) << c.name << " at " << x << ", " << y;
                // png::encode, read back by the framework, must match the framework's own PNG
                // writer, read back the same way.
                ASSERT_EQ (ours.getPixelAt (x, y), reference.getPixelAt (x, y)) << c.name << " at " << x << ", " << y;
            }
    }

    // An image with no pixels encodes to an empty block.
    EXPECT_TRUE (png::encode (juce::Image()).isEmpty());
}
