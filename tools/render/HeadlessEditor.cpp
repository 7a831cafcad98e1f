/*
 * Drives the plug-in's editor from the audio clock rather than its own timer: the constructor
 * stops the timer and sizes the window, played fires timerCallback once per timer period of audio,
 * and snapshot renders the current state.
 */
#include "HeadlessEditor.h"

#include <cmath>

HeadlessEditor::HeadlessEditor (TessavikScopeProcessor& processor, double sampleRate, juce::Point<int> size)
    : editor (std::make_unique<TessavikScopeEditor> (processor))
    , framesPerTick (TessavikScopeEditor::timerPeriodMs * 0.001 * sampleRate)
    , nextTick (framesPerTick)
{
    editor->stopTimer();
    editor->settings.reset();

    const auto snapped = snapSize (size);
    editor->setSize (snapped.x, snapped.y);
}

HeadlessEditor::~HeadlessEditor() = default;

juce::Point<int> HeadlessEditor::snapSize (juce::Point<int> requested)
{
    using Editor = TessavikScopeEditor;
    // The width the requested height allows at the design aspect ratio; the smaller of it and the
    // requested width keeps both inside the request.
    const auto widthForHeight = (double) requested.y * Editor::designWidth / Editor::designHeight;
    const auto width = juce::jlimit (Editor::minimumWidth, Editor::maximumWidth, (int) std::floor (juce::jmin ((double) requested.x, widthForHeight)));

    // The height follows the width as when the editor restores a remembered size.
    return { width, (int) std::nearbyint ((float) (width * Editor::designHeight) / (float) Editor::designWidth) };
}

void HeadlessEditor::played (juce::int64 framesPlayed)
{
    // The first tick fires only once a full period has played; a jump over several periods fires
    // one tick for each, in order.
    for (; nextTick <= (double) framesPlayed; nextTick += framesPerTick)
        editor->timerCallback();
}

juce::Image HeadlessEditor::snapshot()
{
    return editor->createComponentSnapshot (editor->getLocalBounds());
}

juce::Point<int> HeadlessEditor::getSize() const
{
    return { editor->getWidth(), editor->getHeight() };
}
