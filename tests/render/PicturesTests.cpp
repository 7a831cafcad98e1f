// The figures as the pictures draw them: the window at a chosen moment and with MONO on, the
// window still lit where each block lasts many display ticks, and the timeline picture at its
// coordinates.

#include "RenderTestSupport.h"
#include "report/Timeline.h"
#include "ui/Layout.h"

using namespace rendertest;

namespace
{
juce::Colour designPixel (const juce::Image& window, float x, float y)
{
    const auto scale = (float) window.getWidth() / (float) layout::designSize.width;
    return window.getPixelAt ((int) (x * scale), (int) (y * scale));
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

const juce::Colour accent { 0xFF35CFE2 };
const juce::Colour negativeBar = juce::Colour (0xFF5B2728).brighter (0.35f);
const juce::Colour negativeLine = juce::Colour (0xFF5B2728).brighter (0.55f);
} // namespace

TEST (RenderFigures, TheWindowShowsTheMomentAskedForAndMonoOn)
{
    Folder folder;
    // Inverted for two seconds, then identical for two: the correlation bar hangs below the
    // zero line at 1.8 s and stands above it at the end.
    const auto file = writeFloatWav (folder / "flip.wav", stereo (4.0, [] (double t)
                                                                  { return std::pair { 0.5 * sineAt (500.0, t), (t < 2.0 ? -0.5 : 0.5) * sineAt (500.0, t) }; }));

    const auto barBelowZero = [] (const juce::Image& w)
    { return designPixel (w, 1017.0f, 500.0f); };
    const auto barAboveZero = [] (const juce::Image& w)
    { return designPixel (w, 1017.0f, 220.0f); };
    const auto picture = folder / "window.png";

    auto run = render ({ file.getFullPathName(), "--at", "1.8", "-o", picture.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_NEAR (number (run.json(), "window.at_seconds"), 1.8, 1.0e-9);
    auto window = loadPicture (picture);
    EXPECT_TRUE (near (barBelowZero (window), negativeBar)) << barBelowZero (window).toDisplayString (true);
    EXPECT_FALSE (near (barAboveZero (window), accent));

    run = render ({ file.getFullPathName(), "-o", picture.getFullPathName(), "--size", "708x456" });
    ASSERT_EQ (run.status, 0) << run.err;
    window = loadPicture (picture);
    EXPECT_TRUE (near (barAboveZero (window), accent)) << barAboveZero (window).toDisplayString (true);
    EXPECT_FALSE (near (barBelowZero (window), negativeBar));

    // Past the end: the end, with a warning.
    run = render ({ file.getFullPathName(), "--at", "10", "-o", picture.getFullPathName() });
    EXPECT_EQ (run.status, 0);
    EXPECT_NE (run.err.find ("warning: --at 10 s is past the end"), std::string::npos) << run.err;

    // With MONO on the window shows the fold, in which the inverted half sums to nothing; the
    // figures and the limits still judge the file as delivered, inverted half and all.
    run = render ({ file.getFullPathName(), "--mono", "--at", "1.8", "--json", "-o", picture.getFullPathName(), "--min-correlation", "-0.5" });
    EXPECT_EQ (run.status, 3) << run.err;
    const auto json = run.json();
    EXPECT_TRUE ((bool) json["mono"]);
    EXPECT_EQ (number (json, "silent_seconds"), 0.0);
    EXPECT_NEAR (number (json, "correlation.min"), -1.0, 1.0e-3);
    EXPECT_NEAR (number (json, "bands.MID.correlation_min"), -1.0, 1.0e-3);
    EXPECT_NEAR (number (json, "peak_dbfs.0"), 20.0 * std::log10 (0.5), 0.01);
    EXPECT_NE (designPixel (loadPicture (picture), 1044.0f, 665.0f), designPixel (window, 1044.0f, 665.0f)) << "the MONO button should be lit";
    EXPECT_FALSE (near (barBelowZero (loadPicture (picture)), negativeBar));
}

TEST (RenderFigures, TheTimelineDrawsTheFiguresAtTheirCoordinates)
{
    Folder folder;
    // Identical for the first half, inverted for the second; left at -6 dBFS throughout, right
    // at -6 dBFS and then -20 dBFS.
    const auto file = writeFloatWav (folder / "halves.wav", stereo (4.0, [] (double t)
                                                                    { return std::pair { 0.5 * sineAt (500.0, t), (t < 2.0 ? 0.5 : -0.1) * sineAt (500.0, t) }; }));
    const auto picture = folder / "timeline.png";
    const auto run = render ({ file.getFullPathName(), "--timeline", picture.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto image = loadPicture (picture);
    ASSERT_EQ (image.getWidth(), timeline::width);
    ASSERT_EQ (image.getHeight(), timeline::height);

    const auto plot = timeline::correlationPlot;
    // Clear of the time axis' lines, which fall on every eighth of this file.
    const auto firstQuarter = plot.getX() + plot.getWidth() / 4 + 20;
    const auto lastQuarter = plot.getX() + plot.getWidth() * 3 / 4 + 20;

    // The correlation: a line at +1 over a cyan bar in the first half, a line at -1 under a
    // red bar in the second.
    const auto lineAt = [&image] (int x, float value, juce::Colour colour)
    {
        const auto y = (int) timeline::correlationY (value);
        return near (image.getPixelAt (x, y - 1), colour) || near (image.getPixelAt (x, y), colour) || near (image.getPixelAt (x, y + 1), colour);
    };
    const auto cyan = [] (juce::Colour c)
    { return c.getBlue() > c.getRed() + 20; };
    const auto reddish = [] (juce::Colour c)
    { return c.getRed() > c.getBlue() + 20; };

    EXPECT_TRUE (lineAt (firstQuarter, 1.0f, accent));
    EXPECT_TRUE (cyan (image.getPixelAt (firstQuarter, (int) timeline::correlationY (0.4f))));
    EXPECT_FALSE (reddish (image.getPixelAt (firstQuarter, (int) timeline::correlationY (-0.4f))));
    EXPECT_TRUE (lineAt (lastQuarter, -1.0f, negativeLine));
    EXPECT_TRUE (near (image.getPixelAt (lastQuarter, (int) timeline::correlationY (-0.4f)), negativeBar));
    EXPECT_FALSE (cyan (image.getPixelAt (lastQuarter, (int) timeline::correlationY (0.4f))));

    // The second half is out of phase: marked along the top of the plot, the first half not.
    EXPECT_TRUE (reddish (image.getPixelAt (lastQuarter, plot.getY() + 1)));
    EXPECT_FALSE (reddish (image.getPixelAt (firstQuarter, plot.getY() + 1)));

    // So is the band around 500 Hz, in its lane under the plot; the HIGH band, with nothing in
    // it, never is.
    const auto laneAt = [&image] (int x, size_t band)
    { return image.getPixelAt (x, (int) timeline::bandLane (band).getCentreY()); };
    constexpr size_t mid = 2, high = 4;
    EXPECT_TRUE (reddish (laneAt (lastQuarter, mid))) << laneAt (lastQuarter, mid).toDisplayString (true);
    EXPECT_FALSE (reddish (laneAt (firstQuarter, mid)));
    EXPECT_FALSE (reddish (laneAt (lastQuarter, high)));

    // The peaks: left at -6 dBFS drawn in the accent colour across the whole file.
    for (const auto x : { firstQuarter, lastQuarter })
    {
        auto found = false;

        for (auto y = (int) timeline::peakY (0.5f) - 1; y <= (int) timeline::peakY (0.5f) + 1; ++y)
            found = found || near (image.getPixelAt (x, y), accent, 60); // the line is antialiased

        EXPECT_TRUE (found) << "left peak line at x " << x;
    }

    // The right channel falls to -20 dBFS in the second half; nothing is drawn at -20 in the first.
    const auto rightLine = [&image] (int x)
    {
        auto brightest = 0.0f;

        for (auto y = (int) timeline::peakY (0.1f) - 1; y <= (int) timeline::peakY (0.1f) + 1; ++y)
            brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());

        return brightest;
    };

    EXPECT_GT (rightLine (lastQuarter), 0.5f);
    EXPECT_LT (rightLine (firstQuarter), 0.4f);

    // The background is the window's.
    EXPECT_TRUE (near (image.getPixelAt (8, 8), juce::Colour (0xFF0B1018), 3)) << image.getPixelAt (8, 8).toDisplayString (true);
}

//==============================================================================
// Blocks far longer than a display tick: at a 1 kHz sample rate the default block of 512
// frames lasts 512 ms, 32 ticks. The window drawn at the end still shows the tone that the
// figures measure, not a display that emptied itself while it waited for the next block.
namespace
{
// Pixels in a design area that the lit accent colour reaches: the dots' cores and lit
// segments, never the grid, the wells or the unlit segments.
int litPixels (const juce::Image& window, juce::Rectangle<float> designArea)
{
    const auto area = (designArea * ((float) window.getWidth() / (float) layout::designSize.width)).toNearestInt();
    int lit = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            lit += window.getPixelAt (x, y).getGreen() > 120 ? 1 : 0;

    return lit;
}
} // namespace

TEST (RenderFigures, BlocksLongerThanATickLeaveTheWindowLit)
{
    Folder folder;
    constexpr double slowRate = 1000.0;
    // A 97 Hz tone at -6 dBFS on both channels, for 3 s: a vertical line of dots in the scope.
    const auto audio = makeSignal (2, 3000, [] (int, int i)
                                   { return 0.5 * std::sin (twoPi * 97.0 * i / slowRate); });
    const auto file = folder / "slow.wav";
    juce::WavAudioFormat wav;
    writeAudio (file, wav, audio, slowRate, 32);
    const auto picture = folder / "window.png";

    const auto run = render ({ file.getFullPathName(), "--json", "-o", picture.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto json = run.json();
    EXPECT_EQ (number (json, "block"), 512);
    EXPECT_NEAR (number (json, "peak_dbfs.0"), -6.02, 0.02);
    EXPECT_NEAR (number (json, "peak_dbfs.1"), -6.02, 0.02);

    const auto window = loadPicture (picture);
    ASSERT_TRUE (window.isValid());

    // The scope's dots, and in each meter the lowest segment and the highest in the accent
    // colour (the 23rd of 30: -6 dBFS lights 27, the last four of them amber)
    EXPECT_GT (litPixels (window, { 294.0f, 130.0f, 594.0f, 594.0f }), 100);

    for (const auto meterX : { 78.0f, 150.0f })
        for (const auto segment : { 0, 22 })
            EXPECT_GT (litPixels (window, { meterX + 4.0f, 632.0f - 16.0f * (float) segment, 24.0f, 7.0f }), 50) << "meter at " << meterX << ", segment " << segment;
}
