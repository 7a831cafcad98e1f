#include "PluginEditor.h"

#include <QVScopeFonts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

//==============================================================================
// Palette
namespace look
{
const juce::Colour backgroundTop { 0xFF0B1018 };
const juce::Colour backgroundBottom { 0xFF060A10 };
const juce::Colour panel { 0xFF101823 };
const juce::Colour panelInner { 0xFF070D15 };
const juce::Colour edge { 0xFF253546 };
const juce::Colour grid { 0xFF354658 };
const juce::Colour labelText { 0xFFCFD7E0 };
const juce::Colour muted { 0xFF7A8999 };
const juce::Colour accent { 0xFF35CFE2 };
const juce::Colour accentDim { 0xFF115B69 };
const juce::Colour amber { 0xFF7B5D30 };
const juce::Colour red { 0xFF5B2728 };
} // namespace look

namespace
{
using namespace look;

//==============================================================================
// The window's typeface is "DIN Condensed". Where the system lacks it, the OSP-DIN face
// built into the plug-in answers for it: as it is for "Regular", emboldened for "Bold".
struct CondensedFaces
{
    juce::Typeface::Ptr regular, bold;
};

const CondensedFaces& builtInCondensedFaces()
{
    static const CondensedFaces faces = []
    {
        CondensedFaces result;

        if (juce::Font::findAllTypefaceNames().contains ("DIN Condensed"))
            return result;

        result.regular = juce::Typeface::createSystemTypefaceFor (QVScopeFonts::OSPDIN_ttf,
                                                                  (size_t) QVScopeFonts::OSPDIN_ttfSize);

        // Registering the face above makes it known by its family name, so asking for a
        // style it does not have yields the same outlines with a synthetic bold.
        if (result.regular != nullptr)
            result.bold = juce::Typeface::createSystemTypefaceFor (
                juce::Font (juce::FontOptions (result.regular->getName(), "Bold", 10.0f)));

        if (result.bold == nullptr)
            result.bold = result.regular;

        return result;
    }();

    return faces;
}

} // namespace

juce::Font look::condensed (float height, bool bold)
{
    const auto& faces = builtInCondensedFaces();
    const auto& builtIn = bold ? faces.bold : faces.regular;

    const auto options = builtIn != nullptr
                             ? juce::FontOptions().withTypeface (builtIn).withHeight (height)
                             : juce::FontOptions ("DIN Condensed", bold ? "Bold" : "Regular", height);

    return juce::Font (options).withExtraKerningFactor (0.07f);
}

namespace
{

//==============================================================================
constexpr float designWidthF = 1180.0f;
constexpr float designHeightF = 760.0f;

// VECTOR SCOPE geometry
constexpr float scopeCentreX = 591.0f;
constexpr float scopeCentreY = 427.0f;
constexpr float scopeRadius = 256.68f;
constexpr float scopeGain = 1.25f;
constexpr float silenceThreshold = 0.00001f;

// INPUT geometry
constexpr float leftMeterX = 78.0f;
constexpr float rightMeterX = 150.0f;
constexpr int segmentCount = 30;

// PHASE CORRELATION geometry
constexpr float zeroLineY = 359.0f;

// Display update
constexpr int maxAreasAsked = 32;
constexpr float levelRelease = 0.88f;
constexpr int holdTicks = 90;
constexpr float holdRelease = 0.97f;
constexpr float correlationSmoothing = 0.2f;

// Ticks without a new block during which audio still counts as flowing after a block that
// lasts `seconds`. The 11 of a short block bridge the wait for the next one while it lasts
// up to 12 ticks; a longer one would leave the window empty before the next is due, so it
// counts for its own length, rounded up to whole ticks, and then the same 11.
int staleTicksFlowingAfter (double seconds)
{
    constexpr int longestBridged = TessavikScopeEditor::staleTicksWhileFlowing + 1;
    constexpr double longestCounted = 1.0e6; // ticks, about 4.5 hours
    const auto ticks = std::ceil (seconds * 1000.0 / TessavikScopeEditor::timerPeriodMs);

    // A length that is not a number counts as short.
    if (! (ticks > longestBridged))
        return TessavikScopeEditor::staleTicksWhileFlowing;

    return (int) std::min (ticks, longestCounted) + TessavikScopeEditor::staleTicksWhileFlowing;
}

//==============================================================================
void drawInsetWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x61));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), cornerSize);
    g.setColour (panelInner);
    g.fillRoundedRectangle (r, cornerSize);
    g.setColour (edge.withAlpha ((juce::uint8) 0xB8));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, cornerSize, 1.0f);
}

// A gain mapped onto the meter scale: 0 at -60 dBFS (and below), 1 at 0 dBFS.
float meterPosition (float gain)
{
    auto decibels = gain > 0.0f ? 20.0f * std::log10 (gain) : -60.0f;

    if (! (decibels >= -60.0f))
        decibels = -60.0f;

    return juce::jlimit (0.0f, 1.0f, (decibels + 60.0f) / 60.0f);
}

int litSegments (float gain)
{
    return (int) std::nearbyint (meterPosition (gain) * (float) segmentCount); // ties to even
}

float segmentTop (int index)
{
    return 630.0f - 16.0f * (float) index;
}

juce::Rectangle<float> segmentArea (float x, int index)
{
    return { x, segmentTop (index), 32.0f, 11.0f };
}

juce::Colour segmentColour (int index)
{
    return index >= 27 ? red : (index >= 23 ? amber : accent);
}

void drawSegments (juce::Graphics& g, float x, int lit)
{
    for (int i = 0; i < segmentCount; ++i)
    {
        const auto base = segmentColour (i);
        g.setColour (i < lit ? base : base.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle (segmentArea (x, i), 1.5f);
    }
}

juce::Rectangle<float> holdLineArea (float x, float hold)
{
    return { x, 641.0f - 490.0f * meterPosition (hold), 32.0f, 1.4f };
}

void drawHoldLine (juce::Graphics& g, float x, float hold)
{
    g.setColour (labelText.withAlpha ((juce::uint8) 0xE6));
    g.fillRect (holdLineArea (x, hold));
}

constexpr int scaleMarks[] { 0, -6, -12, -18, -24, -30, -42, -60 };

float scaleMarkY (int decibels)
{
    return 641.0f - 490.0f * ((float) decibels + 60.0f) / 60.0f;
}

juce::Rectangle<float> scaleTickArea (int decibels)
{
    return { 61.0f, std::round (scaleMarkY (decibels)), 137.0f, 1.0f };
}

void drawScaleTick (juce::Graphics& g, int decibels)
{
    g.setColour (grid.withAlpha ((juce::uint8) 0x99));
    g.fillRect (scaleTickArea (decibels));
}

void drawScaleNumber (juce::Graphics& g, int decibels)
{
    g.setColour (muted);
    g.drawText (juce::String (decibels),
                juce::Rectangle<float> (201.0f, scaleMarkY (decibels) - 7.0f, 30.0f, 14.0f),
                juce::Justification::centredRight,
                true);
}

void drawChannelLetter (juce::Graphics& g, const char* letter, float x)
{
    g.setColour (labelText);
    g.drawText (letter, juce::Rectangle<float> (x, 119.0f, 32.0f, 20.0f), juce::Justification::centred, true);
}

void drawMeterCaption (juce::Graphics& g)
{
    g.setColour (muted);
    g.setFont (condensed (10.0f, true));
    g.drawText ("PEAK  dBFS", juce::Rectangle<float> (58.0f, 675.0f, 150.0f, 18.0f), juce::Justification::centred, true);
}

//==============================================================================
void drawScopeFrame (juce::Graphics& g)
{
    drawInsetWell (g, { 294.0f, 130.0f, 594.0f, 594.0f }, 4.0f);

    g.setColour (grid.withAlpha ((juce::uint8) 0x6B));

    for (const auto fraction : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto rho = scopeRadius * fraction;
        g.drawEllipse (scopeCentreX - rho, scopeCentreY - rho, 2.0f * rho, 2.0f * rho, 1.0f);
    }

    const auto R = scopeRadius;
    const auto d = 0.72f * R;
    g.drawLine (scopeCentreX - R, scopeCentreY, scopeCentreX + R, scopeCentreY, 1.0f);
    g.drawLine (scopeCentreX, scopeCentreY - R, scopeCentreX, scopeCentreY + R, 1.0f);
    g.drawLine (scopeCentreX - d, scopeCentreY + d, scopeCentreX + d, scopeCentreY - d, 1.0f);
    g.drawLine (scopeCentreX - d, scopeCentreY - d, scopeCentreX + d, scopeCentreY + d, 1.0f);

    g.setColour (muted.withAlpha ((juce::uint8) 0xCC));
    g.setFont (condensed (10.0f, true));
    g.drawText ("MID", juce::Rectangle<float> (566.0f, 148.0f, 50.0f, 16.0f), juce::Justification::centred, true);
    g.drawText ("SIDE", juce::Rectangle<float> (822.0f, 419.0f, 48.0f, 16.0f), juce::Justification::centredRight, true);
}

// Maps one sample pair to its point in the scope, or returns false when it is not drawn.
bool scopePoint (float left, float right, float& x, float& y)
{
    const auto mid = (left + right) * 0.5f;
    const auto side = (left - right) * 0.5f;

    if (std::abs (mid) + std::abs (side) < silenceThreshold)
        return false;

    const auto m = juce::jlimit (-1.0f, 1.0f, scopeGain * mid);
    const auto s = juce::jlimit (-1.0f, 1.0f, scopeGain * side);
    x = scopeCentreX + scopeRadius * s;
    y = scopeCentreY - scopeRadius * m;
    return std::isfinite (x) && std::isfinite (y);
}

constexpr float haloDiameter = 6.0f;
constexpr float coreDiameter = 1.5f;

juce::Colour haloColour (float age) { return accent.withAlpha (0.025f + 0.04f * age); }
juce::Colour coreColour (float age) { return accent.withAlpha (0.1f + 0.62f * age); }

// Calls visit (x, y, age) for every drawn pair of the history, oldest first.
template <typename Visitor>
void forEachScopePoint (const float* historyLeft, const float* historyRight, int count, Visitor&& visit)
{
    if (count <= 0)
        return;

    const auto step = std::max (1, count / 2048);
    const auto first = TessavikScopeEditor::historySize - count;
    const auto ageScale = 1.0f / (float) std::max (1, count);

    for (int i = 0; i < count; i += step)
    {
        float x = 0.0f, y = 0.0f;

        if (scopePoint (historyLeft[first + i], historyRight[first + i], x, y))
            visit (x, y, (float) (i + 1) * ageScale);
    }
}

//==============================================================================
const juce::Rectangle<float> trackWell { 994.0f, 164.0f, 46.0f, 390.0f };
const juce::Rectangle<float> readoutWell { 958.0f, 580.0f, 172.0f, 46.0f };

float shownCorrelation (bool audioActive, float correlationDisplay)
{
    const auto c = audioActive ? correlationDisplay : 0.0f;
    return std::isfinite (c) ? juce::jlimit (-1.0f, 1.0f, c) : 0.0f;
}

float correlationY (float c)
{
    return 549.0f + (1.0f + c) * (-380.0f) * 0.5f;
}

// Where drawCorrelationBar draws: the bar from the zero line and the marker across it
juce::Rectangle<float> correlationBarArea (float c)
{
    const auto yc = correlationY (c);
    return juce::Rectangle<float>::leftTopRightBottom (997.0f, std::min (yc - 1.0f, zeroLineY), 1037.0f, std::max (yc + 1.0f, zeroLineY));
}

void drawCorrelationBar (juce::Graphics& g, float c)
{
    const auto yc = correlationY (c);

    if (c < 0.0f)
    {
        g.setColour (red.brighter (0.35f));
        g.fillRoundedRectangle (999.0f, zeroLineY, 36.0f, yc - zeroLineY, 2.0f);
    }
    else
    {
        g.setColour (accent);
        g.fillRoundedRectangle (999.0f, yc, 36.0f, zeroLineY - yc, 2.0f);
    }

    g.setColour (labelText);
    g.fillRect (997.0f, yc - 1.0f, 40.0f, 2.0f);
}

void drawCorrelationScale (juce::Graphics& g)
{
    g.setColour (muted);
    g.setFont (condensed (10.0f, true));
    g.drawText ("+1", juce::Rectangle<float> (1054.0f, 157.0f, 38.0f, 15.0f), juce::Justification::centredLeft, true);
    g.drawText ("0", juce::Rectangle<float> (1054.0f, 352.0f, 38.0f, 15.0f), juce::Justification::centredLeft, true);
    g.drawText ("-1", juce::Rectangle<float> (1054.0f, 546.0f, 38.0f, 15.0f), juce::Justification::centredLeft, true);
}

// The readout is c with two decimals, after a "+" when c >= 0, as String (c, 2) prints it.
// It changes on nearly every tick, and printing through a stream is slow, so it is built
// from the hundredths that printing rounds to: c x 100 is exact in double for a float c, and
// rounding it to the nearest, ties to even, is the rounding printing uses.
struct Readout
{
    bool plus, minus; // "+" for c >= 0, "-" for a negative sign bit: -0 shows as "+-0.00"
    int hundredths; // of the magnitude, 0 to 100 for the clamped value
};

Readout readoutOf (float c)
{
    jassert (std::abs (c) <= 1.0f);
    return { c >= 0.0f, std::signbit (c), (int) std::abs (std::nearbyint ((double) c * 100.0)) };
}

juce::String correlationReadout (float c)
{
    const auto r = readoutOf (c);
    char text[16] {};
    auto* end = text;

    if (r.plus)
        *end++ = '+';

    if (r.minus)
        *end++ = '-';

    for (const auto digit : { r.hundredths / 100, -1, r.hundredths / 10 % 10, r.hundredths % 10 })
        *end++ = digit < 0 ? '.' : (char) ('0' + digit);

    return juce::String (text, (size_t) (end - text));
}

// A value that changes whenever the readout's text does
std::uint64_t readoutLook (float c)
{
    const auto r = readoutOf (c);
    return (std::uint64_t) r.hundredths << 2 | (std::uint64_t) r.plus << 1 | (std::uint64_t) r.minus;
}

// The readout's colour follows its sign, so its text alone decides how it looks.
void drawCorrelationReadout (juce::Graphics& g, float c)
{
    g.setColour (c >= 0.0f ? accent : red.brighter (0.55f));
    g.setFont (condensed (20.0f, true));
    g.drawText (correlationReadout (c), readoutWell, juce::Justification::centred, true);
}

//==============================================================================
// Settings file: ~/Library/Application Support/Tessavik on macOS; on Linux the XDG
// configuration folder.
std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QV-Scope";
    options.filenameSuffix = "settings";
    options.folderName = "Tessavik";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;

#if JUCE_LINUX || JUCE_BSD
    auto configHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    const auto xdgConfigHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (juce::File::isAbsolutePath (xdgConfigHome))
        configHome = juce::File (xdgConfigHome);

    return std::make_unique<juce::PropertiesFile> (configHome.getChildFile (options.folderName)
                                                       .getChildFile (options.applicationName + "." + options.filenameSuffix),
                                                   options);
#else
    return std::make_unique<juce::PropertiesFile> (options);
#endif
}
} // namespace

//==============================================================================
ScopeButton::ScopeButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ScopeButton::~ScopeButton() = default;

void ScopeButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void ScopeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    const auto b = getLocalBounds().toFloat().reduced (0.5f);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (b.translated (0.0f, 2.0f), 3.0f);

    g.setColour ((on ? accentDim : panelInner).brighter (shouldDrawButtonAsHighlighted ? 0.08f : 0.0f));
    g.fillRoundedRectangle (b, 3.0f);

    g.setColour ((on ? accent : edge).withAlpha (shouldDrawButtonAsDown ? 1.0f : 0.85f));
    g.drawRoundedRectangle (b, 3.0f, on ? 1.5f : 1.0f);

    g.setColour (on ? juce::Colours::white : labelText);
    g.setFont (condensed (13.0f, true));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
TessavikScopeEditor::TessavikScopeEditor (TessavikScopeProcessor& p, SizeMemory sizeMemory)
    : AudioProcessorEditor (&p)
    , processorRef (p)
    , frameCache ({ { designWidth, designHeight },
                    haloDiameter,
                    coreDiameter,
                    accent,
                    [this] (juce::Graphics& g, bool segmentsLit)
                    { paintStatic (g, segmentsLit); },
                    [this] (juce::Graphics& g)
                    { paintParts (g); } })
    , repaintTracker (haloDiameter)
{
    for (auto* scene : { &tickScene, &paintScene })
    {
        scene->parts.reserve (4 + std::size (scaleMarks));
        scene->dots.reserve ((size_t) historySize);
    }

    // Every pixel of the window is painted, so nothing needs clearing beneath it.
    setOpaque (true);

    if (sizeMemory == SizeMemory::settingsFile)
        settings = openSettings();

    auto& monoParameter = *processorRef.mono;
    monoButton.setClickingTogglesState (true);
    monoButton.setTooltip ("Sum L/R to mono for mix checking");
    monoButton.setToggleState (monoParameter.get(), juce::dontSendNotification);
    monoButton.onClick = [this, &monoParameter]
    {
        monoParameter.beginChangeGesture();
        monoParameter.setValueNotifyingHost (monoButton.getToggleState() ? 1.0f : 0.0f);
        monoParameter.endChangeGesture();
    };
    monoButton.onDoubleClick = [this, &monoParameter]
    {
        monoParameter.beginChangeGesture();
        monoParameter.setValueNotifyingHost (0.0f);
        monoParameter.endChangeGesture();
        monoButton.setToggleState (monoParameter.get(), juce::dontSendNotification);
    };
    addAndMakeVisible (monoButton);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    const auto width = juce::jlimit (minimumWidth, maximumWidth, (settings != nullptr ? settings->getIntValue ("editorWidth", designWidth) : designWidth));
    const auto height = (int) std::nearbyint ((float) (width * designHeight) / (float) designWidth);
    setSize (width, height);

    sizeRestored = true;
    startTimer (timerPeriodMs);
}

TessavikScopeEditor::~TessavikScopeEditor()
{
    saveGuiSize();
}

//==============================================================================
void TessavikScopeEditor::saveGuiSize()
{
    if (settings == nullptr)
        return;

    settings->setValue ("editorWidth", getWidth());
    settings->setValue ("editorHeight", getHeight());
    settings->saveIfNeeded();
}

void TessavikScopeEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    setSize (designWidth, designHeight);
    saveGuiSize();
}

void TessavikScopeEditor::resized()
{
    const auto sx = (float) getWidth() / designWidthF;
    const auto sy = (float) getHeight() / designHeightF;
    const auto scaled = [] (float value, float scale)
    { return (int) std::nearbyint (value * scale); };

    monoButton.setBounds (scaled (958.0f, sx), scaled (655.0f, sy), scaled (172.0f, sx), scaled (44.0f, sy));

    if (sizeRestored)
        saveGuiSize();
}

//==============================================================================
void TessavikScopeEditor::timerCallback()
{
    monoButton.setToggleState (processorRef.mono->get(), juce::dontSendNotification);

    const auto blocks = processorRef.blockCounter.load();

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        staleTicks = 0;
        audioActive = true;
        flowingStaleTicks = staleTicksFlowingAfter (processorRef.lastBlockSeconds.load());
    }
    else
    {
        audioActive = staleTicks < flowingStaleTicks;

        if (staleTicks < std::numeric_limits<int>::max())
            ++staleTicks;
    }

    float left[TessavikScopeProcessor::maxDrainFrames];
    float right[TessavikScopeProcessor::maxDrainFrames];
    const auto received = processorRef.drainFifo (left, right);

    // Levels, holds and the correlation follow the published meters.
    const auto followMeters = [this]
    {
        updateMeters (processorRef.inputLeft->get(), processorRef.inputRight->get());
        correlationDisplay += (2.0f * processorRef.phase->get() - 1.0f - correlationDisplay) * correlationSmoothing;
    };

    if (received > 0)
    {
        appendFrames (left, right, received);

        if (audioActive)
            followMeters();
        else
            updateMeters (0.0f, 0.0f);
    }
    else if (audioActive)
    {
        // Audio still counts as flowing but nothing new arrived: repeat the last frame of
        // the latest block, rebuilt from the published stereo position.
        const auto side = 2.0f * processorRef.vectorX->get() - 1.0f;
        const auto mid = 2.0f * processorRef.vectorY->get() - 1.0f;
        const float heldLeft[] { mid + side };
        const float heldRight[] { mid - side };
        appendFrames (heldLeft, heldRight, 1);
        followMeters();
    }
    else
    {
        clearDisplay();
    }

    // Only what looks different from the last tick is painted again; nothing when nothing changed.
    describeScene (tickScene);
    repaintTracker.update (tickScene, { getWidth(), getHeight() }, (float) getWidth() / designWidthF, [this] (juce::Rectangle<int> area)
                           {
                               areasAsked.add (area);
                               repaint (area); });

#if JUCE_LINUX || JUCE_BSD
    // Painted now, while what the tick touched is still in the processor's caches, rather
    // than on the window's next refresh, a wake-up later; a window system that is still busy
    // with the last frame leaves it for then. That paint shows the scene just described.
    if (! areasAsked.isEmpty())
    {
        if (auto* peer = getPeer())
        {
            const juce::ScopedValueSetter<bool> describedNow (tickSceneCurrent, true);
            peer->performAnyPendingRepaintsNow();
        }
    }
#endif

    // A window that is not painted (hidden, minimised) must not gather areas without end.
    if (areasAsked.getNumRectangles() > maxAreasAsked)
        areasAsked = areasAsked.getBounds();
}

void TessavikScopeEditor::updateMeters (float peakLeft, float peakRight)
{
    const auto follow = [] (float peak, float& level, float& hold, int& ticks)
    {
        level = std::max (level * levelRelease, peak);

        if (peak >= hold)
        {
            hold = peak;
            ticks = 0;
        }
        else
        {
            if (ticks >= holdTicks)
                hold *= holdRelease;

            ++ticks;
        }
    };

    follow (peakLeft, levelLeft, holdLeft, holdTicksLeft);
    follow (peakRight, levelRight, holdRight, holdTicksRight);
}

void TessavikScopeEditor::appendFrames (const float* left, const float* right, int count) noexcept
{
    const auto kept = (size_t) (historySize - count);
    std::memmove (historyLeft, historyLeft + count, kept * sizeof (float));
    std::memmove (historyRight, historyRight + count, kept * sizeof (float));
    std::memcpy (historyLeft + kept, left, (size_t) count * sizeof (float));
    std::memcpy (historyRight + kept, right, (size_t) count * sizeof (float));
    historyCount = std::min (historyCount + count, historySize);
}

void TessavikScopeEditor::clearDisplay() noexcept
{
    std::fill (std::begin (historyLeft), std::end (historyLeft), 0.0f);
    std::fill (std::begin (historyRight), std::end (historyRight), 0.0f);
    levelLeft = levelRight = 0.0f;
    holdLeft = holdRight = 0.0f;
    holdTicksLeft = holdTicksRight = 0;
    correlationDisplay = 0.0f;
    historyCount = 0;
}

juce::String TessavikScopeEditor::correlationText() const
{
    return correlationReadout (shownCorrelation (audioActive, correlationDisplay));
}

//==============================================================================
void TessavikScopeEditor::drawPanel (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& title) const
{
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x6B));
    g.fillRoundedRectangle (x, y + 3.0f, w, h, 6.0f);

    g.setGradientFill (juce::ColourGradient (panel.brighter (0.04f), x, y, panel.darker (0.18f), x + w, y + h, false));
    g.fillRoundedRectangle (b, 6.0f);

    g.setColour (edge.withAlpha ((juce::uint8) 0xD1));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setColour (accent);
    g.setFont (condensed (13.0f, true));
    g.drawText (title, juce::Rectangle<float> (x, y, w, 42.0f), juce::Justification::centred, true);

    g.setColour (accent.withAlpha ((juce::uint8) 0xA6));
    g.fillRect (x + w / 2.0f - 42.0f, y + 35.0f, 84.0f, 1.0f);
}

void TessavikScopeEditor::paint (juce::Graphics& g)
{
    // The cached frame is in device pixels: one window unit is `pixelScale` of them (2 on a
    // display scaled to 200 %). A scale outside any display's range is drawn step by step.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (pixelScale >= 0.25f && pixelScale <= 8.0f)
    {
        if (! tickSceneCurrent)
            describeScene (paintScene);

        frameCache.paint (g, { getWidth(), getHeight() }, pixelScale, tickSceneCurrent ? tickScene : paintScene, areasAsked);
        areasAsked.clear();
    }
    else
    {
        paintDirect (g);
    }
}

void TessavikScopeEditor::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4C));
    g.setFont (juce::Font (juce::FontOptions (8.5f, juce::Font::plain)));

    const auto area = getLocalBounds().reduced (8, 5).removeFromBottom (14).removeFromRight (44);
    g.drawText ("v" JucePlugin_VersionString " QV", area, juce::Justification::centredRight, false);
}

// Background, scanlines, outer frame, header and the three panel frames.
void TessavikScopeEditor::drawFrames (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, designHeightF, false));
    g.fillRect (0.0f, 0.0f, designWidthF, designHeightF);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x05));

    for (int y = 2; y < designHeight; y += 4)
        g.fillRect (0.0f, (float) y, designWidthF, 1.0f);

    g.setColour (edge.withAlpha ((juce::uint8) 0xE6));
    g.drawRoundedRectangle (4.5f, 4.5f, 1171.0f, 751.0f, 7.0f, 1.0f);

    g.setColour (labelText);
    g.setFont (condensed (22.0f, true));
    g.drawText ("QV-SCOPE", juce::Rectangle<float> (0.0f, 14.0f, designWidthF, 27.0f), juce::Justification::centred, true);
    g.setColour (accent);
    g.fillRect (536.0f, 47.0f, 108.0f, 1.5f);
    g.setColour (muted);
    g.setFont (condensed (9.5f, true));
    g.drawText ("STEREO IMAGE ANALYSER", juce::Rectangle<float> (0.0f, 51.0f, designWidthF, 15.0f), juce::Justification::centred, true);

    drawPanel (g, { 22.0f, 78.0f, 230.0f, 660.0f }, "INPUT");
    drawPanel (g, { 266.0f, 78.0f, 650.0f, 660.0f }, "VECTOR SCOPE");
    drawPanel (g, { 930.0f, 78.0f, 228.0f, 660.0f }, "PHASE CORRELATION");
}

// The whole window drawn step by step, straight into the context.
void TessavikScopeEditor::paintDirect (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / designWidthF));

    drawFrames (g);

    // INPUT
    g.setFont (condensed (11.0f, true));
    drawChannelLetter (g, "L", leftMeterX);
    drawSegments (g, leftMeterX, litSegments (levelLeft));
    drawHoldLine (g, leftMeterX, holdLeft);
    drawChannelLetter (g, "R", rightMeterX);
    drawSegments (g, rightMeterX, litSegments (levelRight));
    drawHoldLine (g, rightMeterX, holdRight);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
    {
        drawScaleTick (g, mark);
        drawScaleNumber (g, mark);
    }

    drawMeterCaption (g);

    // VECTOR SCOPE: all halos, then all cores, each pass oldest first
    drawScopeFrame (g);

    forEachScopePoint (historyLeft, historyRight, historyCount, [&g] (float x, float y, float age)
                       {
        g.setColour (haloColour (age));
        g.fillEllipse (x - 0.5f * haloDiameter, y - 0.5f * haloDiameter, haloDiameter, haloDiameter); });

    forEachScopePoint (historyLeft, historyRight, historyCount, [&g] (float x, float y, float age)
                       {
        g.setColour (coreColour (age));
        g.fillEllipse (x - 0.5f * coreDiameter, y - 0.5f * coreDiameter, coreDiameter, coreDiameter); });

    // PHASE CORRELATION
    const auto c = shownCorrelation (audioActive, correlationDisplay);
    drawInsetWell (g, trackWell, 3.0f);
    drawCorrelationBar (g, c);
    drawCorrelationScale (g);
    drawInsetWell (g, readoutWell, 3.0f);
    drawCorrelationReadout (g, c);
}

//==============================================================================
// What the display state shows over the static picture, in the order paintDirect draws it
void TessavikScopeEditor::describeScene (LiveScene& scene) const
{
    const float meterXs[] { leftMeterX, rightMeterX };
    const int lit[] { litSegments (levelLeft), litSegments (levelRight) };

    for (size_t m = 0; m < 2; ++m)
        scene.litAreas[m] = lit[m] > 0 ? segmentArea (meterXs[m], 0).getUnion (segmentArea (meterXs[m], lit[m] - 1))
                                       : juce::Rectangle<float>();

    const auto c = shownCorrelation (audioActive, correlationDisplay);
    std::uint32_t cBits = 0;
    std::memcpy (&cBits, &c, sizeof (cBits));

    scene.parts.clear();
    scene.parts.push_back ({ holdLineArea (leftMeterX, holdLeft), 0 });
    scene.parts.push_back ({ holdLineArea (rightMeterX, holdRight), 0 });

    for (const auto mark : scaleMarks)
        scene.parts.push_back ({ scaleTickArea (mark), 0 });

    scene.parts.push_back ({ correlationBarArea (c), cBits });
    scene.parts.push_back ({ readoutWell, readoutLook (c) });

    scene.dots.clear();
    forEachScopePoint (historyLeft, historyRight, historyCount, [&scene] (float x, float y, float age)
                       { scene.dots.push_back ({ x, y, haloColour (age).getAlpha(), coreColour (age).getAlpha() }); });
}

// Everything that does not depend on the display state, with all meter segments either
// unlit or lit.
void TessavikScopeEditor::paintStatic (juce::Graphics& g, bool segmentsLit) const
{
    drawFrames (g);

    const auto lit = segmentsLit ? segmentCount : 0;
    g.setFont (condensed (11.0f, true));
    drawChannelLetter (g, "L", leftMeterX);
    drawSegments (g, leftMeterX, lit);
    drawChannelLetter (g, "R", rightMeterX);
    drawSegments (g, rightMeterX, lit);

    g.setFont (condensed (9.5f, false));

    for (const auto mark : scaleMarks)
        drawScaleNumber (g, mark);

    drawMeterCaption (g);

    drawScopeFrame (g);

    drawInsetWell (g, trackWell, 3.0f);
    drawCorrelationScale (g);
    drawInsetWell (g, readoutWell, 3.0f);
}

// The parts that describeScene lists, drawn as paintDirect draws them
void TessavikScopeEditor::paintParts (juce::Graphics& g) const
{
    drawHoldLine (g, leftMeterX, holdLeft);
    drawHoldLine (g, rightMeterX, holdRight);

    for (const auto mark : scaleMarks)
        drawScaleTick (g, mark);

    const auto c = shownCorrelation (audioActive, correlationDisplay);
    drawCorrelationBar (g, c);
    drawCorrelationReadout (g, c);
}
