#include "PluginEditor.h"

#include "DotBlend.h"

#include <QVScopeFonts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
//==============================================================================
// Palette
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

juce::Font condensed (float height, bool bold)
{
    const auto& faces = builtInCondensedFaces();
    const auto& builtIn = bold ? faces.bold : faces.regular;

    const auto options = builtIn != nullptr
                             ? juce::FontOptions().withTypeface (builtIn).withHeight (height)
                             : juce::FontOptions ("DIN Condensed", bold ? "Bold" : "Regular", height);

    return juce::Font (options).withExtraKerningFactor (0.07f);
}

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

// Rows per band in which the dots are drawn; larger than any dot sprite
constexpr int dotBandHeight = 32;

// PHASE CORRELATION geometry
constexpr float zeroLineY = 359.0f;

// Display update
constexpr int staleTicksWhileFlowing = 11;
constexpr float levelRelease = 0.88f;
constexpr int holdTicks = 90;
constexpr float holdRelease = 0.97f;
constexpr float correlationSmoothing = 0.2f;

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

juce::Colour haloColour (float age) { return accent.withAlpha (0.025f + 0.04f * age); }
juce::Colour coreColour (float age) { return accent.withAlpha (0.1f + 0.62f * age); }

// The dots' colour, `accent`, at each opacity, ready for blending
const DotBlend::Colour& dotColour (juce::uint8 alpha)
{
    static const auto colours = []
    {
        std::vector<DotBlend::Colour> all;
        all.reserve (256);

        for (int a = 0; a < 256; ++a)
            all.emplace_back (accent.withAlpha ((juce::uint8) a).getPixelARGB());

        return all;
    }();

    return colours[alpha];
}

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

void drawCorrelationReadout (juce::Graphics& g, float c)
{
    const auto text = juce::String (c >= 0.0f ? "+" : "") + juce::String ((double) c, 2);
    g.setColour (c >= 0.0f ? accent : red.brighter (0.55f));
    g.setFont (condensed (20.0f, true));
    g.drawText (text, readoutWell, juce::Justification::centred, true);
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
TessavikScopeEditor::TessavikScopeEditor (TessavikScopeProcessor& p)
    : AudioProcessorEditor (&p)
    , processorRef (p)
{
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

    const auto width = juce::jlimit (minimumWidth, maximumWidth, settings->getIntValue ("editorWidth", designWidth));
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
    }
    else
    {
        audioActive = staleTicks < staleTicksWhileFlowing;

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

    repaint();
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
    // The cached layers are images in device pixels: one window unit is `pixelScale` of them
    // (2 on a display scaled to 200 %). A scale outside any display's range is drawn step by step.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (pixelScale >= 0.25f && pixelScale <= 8.0f)
        paintCached (g, pixelScale);
    else
        paintDirect (g);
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
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f); });

    forEachScopePoint (historyLeft, historyRight, historyCount, [&g] (float x, float y, float age)
                       {
        g.setColour (coreColour (age));
        g.fillEllipse (x - 0.75f, y - 0.75f, 1.5f, 1.5f); });

    // PHASE CORRELATION
    const auto c = shownCorrelation (audioActive, correlationDisplay);
    drawInsetWell (g, trackWell, 3.0f);
    drawCorrelationBar (g, c);
    drawCorrelationScale (g);
    drawInsetWell (g, readoutWell, 3.0f);
    drawCorrelationReadout (g, c);
}

//==============================================================================
// The same picture, composed in an image that is kept between paints. What never changes
// at a given window size is rendered once into two layers: every static part with all
// meter segments unlit, and again with all of them lit. The frame always holds the layers
// (each meter's lit segments from the lit one) with the live parts drawn over them, so a
// paint only has to restore from the layers what changed: the meter rows whose segments
// changed state and the areas the previous paint drew live. It then blends the dots in from
// pre-rendered coverage sprites and draws the few remaining live shapes and the readout as
// vectors. None of the live parts overlaps a static part that paintDirect draws after it,
// so the picture is the same.
void TessavikScopeEditor::paintCached (juce::Graphics& g, float pixelScale)
{
    // Enough pixels to cover the window, not one more for a product that is whole but for rounding
    const auto pixels = [pixelScale] (int units)
    { return (int) std::ceil ((float) units * pixelScale - 1.0e-3f); };
    updateCache (pixels (getWidth()), pixels (getHeight()));

    const auto width = cache.width;
    const auto height = cache.height;

    if (width <= 0 || height <= 0)
        return;

    const auto scale = (float) width / designWidthF;
    const auto toPixels = [scale] (juce::Rectangle<float> area)
    {
        // one unit wider all round, for the anti-aliased edges
        return area.expanded (1.0f).transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
    };

    const float meterXs[] { leftMeterX, rightMeterX };
    const int litNow[] { litSegments (levelLeft), litSegments (levelRight) };

    // Segments `first` to `last` of a meter. The gaps between segments are 5 units, so this
    // area holds nothing but those segments and background.
    const auto segmentRows = [&toPixels] (float meterX, int first, int last)
    {
        return toPixels (segmentArea (meterX, first).getUnion (segmentArea (meterX, last)));
    };

    {
        const juce::Image::BitmapData unlit (cache.unlitLayer, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData lit (cache.litLayer, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData frame (cache.frame, juce::Image::BitmapData::readWrite);

        const auto copyArea = [&frame] (const juce::Image::BitmapData& source, juce::Rectangle<int> area)
        {
            area = area.getIntersection ({ frame.width, frame.height });

            for (int y = area.getY(); y < area.getBottom(); ++y)
                std::memcpy (frame.getPixelPointer (area.getX(), y), source.getPixelPointer (area.getX(), y), (size_t) (area.getWidth() * frame.pixelStride));
        };

        // An area as the layers have it, with the meters' segments lit as they are now
        const auto restore = [&] (juce::Rectangle<int> area)
        {
            copyArea (unlit, area);

            for (size_t m = 0; m < 2; ++m)
                if (litNow[m] > 0)
                    copyArea (lit, area.getIntersection (segmentRows (meterXs[m], 0, litNow[m] - 1)));
        };

        for (size_t m = 0; m < 2; ++m)
        {
            const auto before = cache.litInFrame[m];

            if (before != litNow[m])
                restore (segmentRows (meterXs[m], std::min (before, litNow[m]), std::max (before, litNow[m]) - 1));

            cache.litInFrame[m] = litNow[m];
        }

        for (const auto& area : cache.liveAreas)
            restore (area);

        drawDots (frame, unlit, scale);
    }

    const auto c = shownCorrelation (audioActive, correlationDisplay);

    cache.liveAreas.clear();
    cache.liveAreas.push_back (toPixels (holdLineArea (leftMeterX, holdLeft)));
    cache.liveAreas.push_back (toPixels (holdLineArea (rightMeterX, holdRight)));

    for (const auto mark : scaleMarks)
        cache.liveAreas.push_back (toPixels (scaleTickArea (mark)));

    cache.liveAreas.push_back (toPixels (correlationBarArea (c)));
    cache.liveAreas.push_back (toPixels (readoutWell));

    {
        juce::Graphics frameGraphics (cache.frame);
        frameGraphics.addTransform (juce::AffineTransform::scale (scale));

        drawHoldLine (frameGraphics, leftMeterX, holdLeft);
        drawHoldLine (frameGraphics, rightMeterX, holdRight);

        for (const auto mark : scaleMarks)
            drawScaleTick (frameGraphics, mark);

        drawCorrelationBar (frameGraphics, c);
        drawCorrelationReadout (frameGraphics, c);
    }

    // Back to window units: device pixels land one to one on the display's pixels.
    if (width == getWidth() && height == getHeight())
        g.drawImageAt (cache.frame, 0, 0);
    else
        g.drawImageTransformed (cache.frame, juce::AffineTransform::scale ((float) getWidth() / (float) width, (float) getHeight() / (float) height));
}

void TessavikScopeEditor::updateCache (int width, int height)
{
    if (width == cache.width && height == cache.height)
        return;

    cache.width = width;
    cache.height = height;

    if (width <= 0 || height <= 0)
        return;

    // RGB: the layers are opaque wherever the window is, and an opaque image is the
    // cheapest to draw into the window.
    const auto scale = (float) width / designWidthF;
    const auto makeLayer = [&] (bool segmentsLit)
    {
        juce::Image layer (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (layer);
        paintStaticLayer (g, scale, segmentsLit);
        return layer;
    };

    cache.unlitLayer = makeLayer (false);
    cache.litLayer = makeLayer (true);
    cache.frame = cache.unlitLayer.createCopy();
    cache.litInFrame[0] = cache.litInFrame[1] = 0;
    cache.liveAreas.clear();
    cache.liveAreas.reserve (2 + std::size (scaleMarks) + 2);
    cache.dotArea = {};

    cache.halo.build (6.0f * scale);
    cache.core.build (1.5f * scale);
    cache.halos.resize ((size_t) historySize);
    cache.cores.resize ((size_t) historySize);
    cache.sorted.resize ((size_t) (2 * historySize));
    cache.bandStarts.resize ((size_t) ((height + dotBandHeight - 1) / dotBandHeight + 1));
    cache.bandEnds.resize (cache.bandStarts.size());
    cache.dotColumns.assign ((size_t) height, {});
}

// Everything that does not depend on the display state, with all meter segments either
// unlit or lit.
void TessavikScopeEditor::paintStaticLayer (juce::Graphics& g, float scale, bool segmentsLit) const
{
    g.addTransform (juce::AffineTransform::scale (scale));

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

// Blends the dots into the frame from their coverage sprites, after restoring the area the
// previous paint's dots covered. Every dot has the colour `accent`, and blending one colour
// over a pixel at several opacities gives the same result in any order (up to rounding), so
// the dots are handled in bands of rows, top to bottom, which keeps the pixels they touch in
// the processor's cache; within a band halos still come before cores, each oldest first.
void TessavikScopeEditor::drawDots (juce::Image::BitmapData& frame, const juce::Image::BitmapData& unlit, float scale)
{
    int dotCount = 0;

    const auto place = [] (float position, int& whole, int& step)
    {
        const auto floor = std::floor (position);
        whole = (int) floor;
        step = (int) std::nearbyint ((position - floor) * (float) DotSprites::steps);

        if (step == DotSprites::steps)
        {
            ++whole;
            step = 0;
        }
    };

    const auto placeDot = [this, &place] (const DotSprites& sprites, float x, float y, juce::Colour colour)
    {
        PlacedDot dot;
        dot.core = &sprites != &cache.halo;
        int stepX = 0, stepY = 0;
        place (x, dot.x, stepX);
        place (y, dot.y, stepY);
        dot.sprite = sprites.index (stepX, stepY);
        dot.alpha = colour.getAlpha();
        return dot;
    };

    forEachScopePoint (historyLeft, historyRight, historyCount, [&] (float x, float y, float age)
                       {
        cache.halos[(size_t) dotCount] = placeDot (cache.halo, (x - 3.0f) * scale, (y - 3.0f) * scale, haloColour (age));
        cache.cores[(size_t) dotCount] = placeDot (cache.core, (x - 0.75f) * scale, (y - 0.75f) * scale, coreColour (age));
        ++dotCount; });

    // The area the dots cover now, within the frame
    int left = frame.width, top = frame.height, right = 0, bottom = 0;

    for (int i = 0; i < dotCount; ++i)
    {
        const auto& halo = cache.halos[(size_t) i];
        left = std::min (left, halo.x);
        top = std::min (top, halo.y);
        right = std::max (right, halo.x + cache.halo.size);
        bottom = std::max (bottom, halo.y + cache.halo.size);
    }

    const auto area = (dotCount > 0 ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom)
                                    : juce::Rectangle<int>())
                          .getIntersection ({ frame.width, frame.height });
    const auto previousArea = cache.dotArea;
    cache.dotArea = area;

    auto& touched = cache.dotColumns;

    const auto restoreRows = [&frame, &unlit, &touched, previousArea] (int fromRow, int toRow)
    {
        const auto first = std::max (fromRow, previousArea.getY());
        const auto end = std::min (toRow, previousArea.getBottom());

        for (int y = first; y < end; ++y)
        {
            const auto columns = touched[(size_t) y];

            if (! columns.isEmpty())
                std::memcpy (frame.getPixelPointer (columns.getStart(), y), unlit.getPixelPointer (columns.getStart(), y), (size_t) (columns.getLength() * frame.pixelStride));

            touched[(size_t) y] = {};
        }
    };

    if (area.isEmpty())
    {
        restoreRows (previousArea.getY(), previousArea.getBottom());
        return;
    }

    // Counting sort of halos, then cores, by the band of their top row; stable, so each
    // band keeps the drawing order.
    const auto bandCount = (int) cache.bandStarts.size() - 1;
    std::fill (cache.bandStarts.begin(), cache.bandStarts.end(), 0);

    const auto bandOf = [bandCount] (const PlacedDot& dot)
    { return juce::jlimit (0, bandCount - 1, dot.y / dotBandHeight); };

    for (int i = 0; i < dotCount; ++i)
    {
        cache.bandStarts[(size_t) bandOf (cache.halos[(size_t) i]) + 1] += 1;
        cache.bandStarts[(size_t) bandOf (cache.cores[(size_t) i]) + 1] += 1;
    }

    for (int band = 0; band < bandCount; ++band)
        cache.bandStarts[(size_t) band + 1] += cache.bandStarts[(size_t) band];

    std::copy (cache.bandStarts.begin(), cache.bandStarts.end(), cache.bandEnds.begin());

    for (const auto* dots : { &cache.halos, &cache.cores })
        for (int i = 0; i < dotCount; ++i)
            cache.sorted[(size_t) cache.bandEnds[(size_t) bandOf ((*dots)[(size_t) i])]++] = (*dots)[(size_t) i];

    // Dots lie in the scope, far from the window's edges, so a sprite row can always be
    // blended in whole 16-byte groups; a dot too close to an edge for that is clipped.
    const auto blend = [&frame, &touched] (const DotSprites& sprites, const PlacedDot& dot)
    {
        const auto& colour = dotColour (dot.alpha);
        const auto size = sprites.size;
        const auto wide = dot.x >= 0 && dot.x + size + 6 <= frame.width;
        const auto firstColumn = std::max (0, -dot.x);
        const auto endColumn = std::min (size, frame.width - dot.x);
        const auto* mask = sprites.mask.data() + dot.sprite * size * sprites.rowBytes;
        const auto* spans = sprites.rowSpans.data() + dot.sprite * size * 2;

        for (int row = std::max (0, -dot.y); row < std::min (size, frame.height - dot.y); ++row)
        {
            const auto start = std::max (firstColumn, (int) spans[2 * row]);
            const auto end = std::min (endColumn, (int) spans[2 * row + 1]);

            if (start >= end)
                continue;

            auto* line = frame.getPixelPointer (dot.x + start, dot.y + row);
            const auto* rowMask = mask + row * sprites.rowBytes + 3 * start;

            if (wide)
                DotBlend::blendRowWide (line, rowMask, end - start, colour);
            else
                DotBlend::blendRowExact (line, rowMask, end - start, colour);

            auto& columns = touched[(size_t) (dot.y + row)];
            const juce::Range<int> drawn (dot.x + start, dot.x + end);
            columns = columns.isEmpty() ? drawn : columns.getUnionWith (drawn);
        }
    };

    // A dot starts in its band and ends before the next band does (sprites are smaller than
    // a band), so the rows of the next band are restored before a band's dots are drawn.
    auto firstBand = area.getY() / dotBandHeight;
    auto lastBand = (area.getBottom() - 1) / dotBandHeight;

    if (! previousArea.isEmpty())
    {
        firstBand = std::min (firstBand, previousArea.getY() / dotBandHeight);
        lastBand = std::max (lastBand, (previousArea.getBottom() - 1) / dotBandHeight);
    }

    restoreRows (firstBand * dotBandHeight, (firstBand + 1) * dotBandHeight);

    for (int band = firstBand; band <= lastBand; ++band)
    {
        restoreRows ((band + 1) * dotBandHeight, (band + 2) * dotBandHeight);

        if (band < bandCount)
            for (int i = cache.bandStarts[(size_t) band]; i < cache.bandStarts[(size_t) band + 1]; ++i)
                blend (cache.sorted[(size_t) i].core ? cache.core : cache.halo, cache.sorted[(size_t) i]);
    }
}

//==============================================================================
void TessavikScopeEditor::DotSprites::build (float diameterInPixels)
{
    size = (int) std::ceil (diameterInPixels) + 2;
    rowBytes = 3 * size + 16;
    mask.assign ((size_t) (steps * steps * size * rowBytes), 0);
    rowSpans.assign ((size_t) (steps * steps * size * 2), 0);

    juce::Image shape (juce::Image::SingleChannel, size, size, true, juce::SoftwareImageType());

    for (int stepY = 0; stepY < steps; ++stepY)
    {
        for (int stepX = 0; stepX < steps; ++stepX)
        {
            shape.clear (shape.getBounds());

            {
                juce::Graphics g (shape);
                g.setColour (juce::Colours::white);
                g.fillEllipse ((float) stepX / (float) steps, (float) stepY / (float) steps, diameterInPixels, diameterInPixels);
            }

            const juce::Image::BitmapData pixels (shape, juce::Image::BitmapData::readOnly);
            const auto sprite = index (stepX, stepY);
            auto* target = mask.data() + sprite * size * rowBytes;
            auto* spans = rowSpans.data() + sprite * size * 2;

            for (int y = 0; y < size; ++y)
            {
                int first = size, end = 0;

                for (int x = 0; x < size; ++x)
                {
                    const auto level = *pixels.getPixelPointer (x, y);
                    std::fill_n (target + y * rowBytes + 3 * x, 3, level);

                    if (level != 0)
                    {
                        first = std::min (first, x);
                        end = x + 1;
                    }
                }

                spans[2 * y] = (std::uint8_t) std::min (first, end);
                spans[2 * y + 1] = (std::uint8_t) end;
            }
        }
    }
}
