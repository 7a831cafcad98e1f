/*
 * Defines the window's palette and draws its shared shapes. Each draw function draws a darkened
 * shadow slightly below the shape, then the body, then a border inset by half its stroke, then
 * text in the condensed face. condensed() picks the typeface: the system's "DIN Condensed" when
 * present, otherwise the OSP-DIN face built into the plug-in, resolved once and reused by every
 * later call.
 */
#include "Look.h"

#include <QVScopeFonts.h>

#include <algorithm>

//==============================================================================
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
// The window's typeface is "DIN Condensed". Where the system lacks it, the OSP-DIN face
// built into the plug-in answers for it: as it is for "Regular", emboldened for "Bold".
struct CondensedFaces
{
    juce::Typeface::Ptr regular, bold;
};

const CondensedFaces& builtInCondensedFaces()
{
    // The static local is initialised once, on the first call, so the typeface list is searched
    // and the built-in face created at most once per process.
    static const CondensedFaces faces = []
    {
        CondensedFaces result;

        // When the system has the family, both pointers stay null, and condensed() then requests
        // the family by name instead.
        if (juce::Font::findAllTypefaceNames().contains ("DIN Condensed"))
            return result;

        result.regular = juce::Typeface::createSystemTypefaceFor (QVScopeFonts::OSPDIN_ttf,
                                                                  (size_t) QVScopeFonts::OSPDIN_ttfSize);

        // Registering the face above makes it known by its family name, so asking for a
        // style it does not have yields the same outlines with a synthetic bold.
        if (result.regular != nullptr)
            result.bold = juce::Typeface::createSystemTypefaceFor (
                juce::Font (juce::FontOptions (result.regular->getName(), "Bold", 10.0f)));

        // A failed bold creation falls back to the regular face, so bold is null only when regular
        // is too.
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

    // A null face, because the system has the family or because loading the built-in one failed,
    // falls back to a request by family and style name.
    const auto options = builtIn != nullptr
                             ? juce::FontOptions().withTypeface (builtIn).withHeight (height)
                             : juce::FontOptions ("DIN Condensed", bold ? "Bold" : "Regular", height);

    return juce::Font (options).withExtraKerningFactor (0.07f);
}

//==============================================================================
void look::drawPanel (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& title, PanelTitle titleRow)
{
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    constexpr float cornerSize = 6.0f;

    // The shadow is the body's shape moved 3 units down, drawn first so that only its lower edge
    // shows below the body.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x6B));
    g.fillRoundedRectangle (x, y + 3.0f, w, h, cornerSize);

    // The gradient runs from the top left corner, slightly brightened, to the bottom right,
    // darkened.
    g.setGradientFill (juce::ColourGradient (panel.brighter (0.04f), x, y, panel.darker (0.18f), x + w, y + h, false));
    g.fillRoundedRectangle (b, cornerSize);

    g.setColour (edge.withAlpha ((juce::uint8) 0xD1));
    // Offsetting by half a unit and shrinking by one keeps the 1-unit stroke inside the box; the
    // clamps stop a box under one unit wide or tall from giving a negative size.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), cornerSize, 1.0f);

    g.setColour (accent);
    g.setFont (condensed (13.0f, true));
    g.drawText (title, juce::Rectangle<float> (x, y, w, titleRow.height), juce::Justification::centred, true);

    g.setColour (accent.withAlpha ((juce::uint8) 0xA6));
    // An 84-unit rule centred under the title: for a 230-wide panel at x 22 it starts at 22 + 115
    // - 42 = 95.
    g.fillRect (x + w / 2.0f - 42.0f, y + titleRow.ruleY, 84.0f, 1.0f);
}

void look::drawInsetWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x61));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), cornerSize);
    g.setColour (panelInner);
    g.fillRoundedRectangle (r, cornerSize);
    g.setColour (edge.withAlpha ((juce::uint8) 0xB8));
    // The same half-unit inset as the panel border, but without clamping, so `r` should be at
    // least one unit in each direction.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, cornerSize, 1.0f);
}

void look::drawMark (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float fontHeight)
{
    constexpr float border = 1.5f;
    g.setColour (accent);
    // Shrinking by half the 1.5-unit stroke keeps the whole frame inside `area`.
    g.drawRoundedRectangle (area.reduced (border / 2.0f), 3.0f, border);
    g.setFont (condensed (fontHeight, true));
    g.drawText (text, area, juce::Justification::centred, false);
}

void look::drawButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, float fontHeight, bool on, bool highlighted, bool down)
{
    constexpr float cornerSize = 3.0f;
    // Rounded corners and strokes are drawn on a box half a unit inside the integer area, so their
    // 1-unit edges fall on whole pixels.
    const auto b = area.toFloat().reduced (0.5f);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (b.translated (0.0f, 2.0f), cornerSize);

    g.setColour ((on ? accentDim : panelInner).brighter (highlighted ? 0.08f : 0.0f));
    g.fillRoundedRectangle (b, cornerSize);

    // Held down, the border is fully opaque; otherwise it is at 85% alpha.
    g.setColour ((on ? accent : edge).withAlpha (down ? 1.0f : 0.85f));
    g.drawRoundedRectangle (b, cornerSize, on ? 1.5f : 1.0f);

    g.setColour (on ? juce::Colours::white : labelText);
    g.setFont (condensed (fontHeight, true));
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
}
