// The window's size limits and remembered size, and the MONO button as a host sees it.

#include "EditorTestSupport.h"

using editortest::designHeight;
using editortest::designWidth;
using editortest::HostLog;
using editortest::Rig;
using editortest::settingsFile;
using editortest::storedValue;
using editortest::writeSettings;

namespace juce::detail
{
// The framework's own message dispatch, as its event loop calls it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
// Runs every message already waiting on the system queue and returns once the queue is empty, so
// whatever a click posted has taken effect before the test checks anything.
void dispatchPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Deletes the settings directory before and after each test, so every test starts with no stored
// size and leaves none behind for the next one.
class Settings : public testing::Test
{
protected:
    void SetUp() override { settingsFile().getParentDirectory().deleteRecursively(); }
    void TearDown() override { settingsFile().getParentDirectory().deleteRecursively(); }
};

// Clicks as the framework delivers them on the message thread: a click is the button's
// click message, and a double-click is two clicks followed by the double-click event.
void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

// When the event's component is a button, it is clicked twice first. Then the target gets a
// two-click event whose component is eventComponent, so a target can tell a double-click on itself
// from one passed on by a child.
void doubleClick (juce::Component& target, juce::Component& eventComponent)
{
    if (auto* button = dynamic_cast<juce::Button*> (&eventComponent))
    {
        click (*button);
        click (*button);
    }

    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position { 10.0f, 10.0f };
    target.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &eventComponent, &eventComponent, now, position, now, 2, false));
}
} // namespace

//==============================================================================
TEST_F (Settings, FirstOpeningUsesTheDefaultSizeAndWritesOnlyOnClose)
{
    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), designWidth);
    EXPECT_EQ (editor.getHeight(), designHeight);
    EXPECT_FALSE (settingsFile().exists());

    // Resetting the pointer destroys the editor. That is the only point where an untouched window
    // writes its size.
    rig.editor.reset();
    EXPECT_EQ (storedValue ("editorWidth"), designWidth);
    EXPECT_EQ (storedValue ("editorHeight"), designHeight);
}

struct StoredWidth
{
    const char* width;
    const char* height;
    int expectedWidth, expectedHeight;
};

class StoredWidths : public Settings
    , public testing::WithParamInterface<StoredWidth>
{
};

// Widths outside 708 to 1888 are clamped, and the height always follows the width at 1180:760,
// whatever height is stored. For example, "500" opens at 708 wide and 708*760/1180 = 456 high.
TEST_P (StoredWidths, OpenAtTheClampedWidthWithTheHeightFollowing)
{
    writeSettings (GetParam().width, GetParam().height);
    const auto before = settingsFile().loadFileAsString();

    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), GetParam().expectedWidth);
    EXPECT_EQ (editor.getHeight(), GetParam().expectedHeight);
    EXPECT_EQ (settingsFile().loadFileAsString(), before); // opening never writes
}

// Each case is stored width, stored height, and the expected size. "1181" gives 1181*760/1180 =
// 760.6, rounded to 761. The "wide" case opens at the minimum width. The stored height "100" is
// ignored, and 1180 wide gives 760.
INSTANTIATE_TEST_SUITE_P (Widths, StoredWidths, testing::Values (StoredWidth { "500", "", 708, 456 }, StoredWidth { "5000", "", 1888, 1216 }, StoredWidth { "1000", "", 1000, 644 }, StoredWidth { "1181", "", 1181, 761 }, StoredWidth { "wide", "", 708, 456 }, StoredWidth { "1180", "100", 1180, 760 }));

TEST_F (Settings, ResizingIsRememberedForTheNextWindow)
{
    {
        Rig rig;
        auto& editor = rig.open();
        // A resize writes the size to the file straight away, not only when the window closes.
        editor.setSize (1500, 966);
        EXPECT_EQ (storedValue ("editorWidth"), 1500); // written at once
    }

    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), 1500);
    EXPECT_EQ (editor.getHeight(), 966);
}

TEST_F (Settings, TheLastWindowResizedWins)
{
    Rig first, second;
    first.open();
    second.open();

    first.editor->setSize (1000, 644);
    EXPECT_EQ (storedValue ("editorWidth"), 1000);
    second.editor->setSize (1500, 966);
    EXPECT_EQ (storedValue ("editorWidth"), 1500);

    // Closing writes only if this window changed since it last saved, so the older window does not
    // overwrite the newer 1500.
    first.editor.reset(); // unchanged since it last saved: writes nothing
    EXPECT_EQ (storedValue ("editorWidth"), 1500);
    second.editor.reset();
    EXPECT_EQ (storedValue ("editorWidth"), 1500);
    EXPECT_EQ (storedValue ("editorHeight"), 966);
}

TEST_F (Settings, DoubleClickOnTheBackgroundRestoresAndStoresTheDefaultSize)
{
    writeSettings ("1500");
    Rig rig;
    auto& editor = rig.open();
    ASSERT_EQ (editor.getWidth(), 1500);

    // Neither a double-click on the button nor one passed from the button up to the editor may
    // restore the size. Only an event whose component is the editor itself does.
    doubleClick (editor.monoButton, editor.monoButton);
    doubleClick (editor, editor.monoButton); // as passed on to the editor: not its own
    EXPECT_EQ (editor.getWidth(), 1500);

    doubleClick (editor, editor);
    EXPECT_EQ (editor.getWidth(), designWidth);
    EXPECT_EQ (editor.getHeight(), designHeight);
    EXPECT_EQ (storedValue ("editorWidth"), designWidth);
    EXPECT_EQ (storedValue ("editorHeight"), designHeight);

    editor.removeFromDesktop();
}

TEST_F (Settings, DoubleClickAtTheDefaultSizeStillStoresIt)
{
    Rig rig;
    auto& editor = rig.open();
    // Even when the size is unchanged, the double-click still writes the default size to the file.
    doubleClick (editor, editor);
    EXPECT_EQ (storedValue ("editorWidth"), designWidth);
    EXPECT_EQ (storedValue ("editorHeight"), designHeight);
}

//==============================================================================
struct ButtonPlace
{
    int width, height;
    juce::Rectangle<int> bounds;
};

class MonoButtonPlacement : public Settings
    , public testing::WithParamInterface<ButtonPlace>
{
};

TEST_P (MonoButtonPlacement, ScalesWithTheWindow)
{
    Rig rig;
    auto& editor = rig.open();
    // The button's bounds are design units scaled by width/1180. For example, at 1000 wide its x
    // is 958*1000/1180 = 811.9, which rounds to 812.
    editor.setSize (GetParam().width, GetParam().height);
    EXPECT_EQ (editor.monoButton.getBounds(), GetParam().bounds);
}

INSTANTIATE_TEST_SUITE_P (Sizes, MonoButtonPlacement, testing::Values (ButtonPlace { 708, 456, { 575, 393, 103, 26 } }, ButtonPlace { 1000, 644, { 812, 555, 146, 37 } }, ButtonPlace { 1180, 760, { 958, 655, 172, 44 } }, ButtonPlace { 1888, 1216, { 1533, 1048, 275, 70 } }));

TEST_F (Settings, SizeLimitsKeepTheAspectRatio)
{
    Rig rig;
    auto& editor = rig.open();
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 708);
    EXPECT_EQ (constrainer->getMinimumHeight(), 456);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1888);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1216);
    // The minimum is 0.6 times the design size (708x456) and the maximum is 1.6 times (1888x1216).
    // Both keep the 1180:760 ratio.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1180.0 / 760.0);
    EXPECT_TRUE (editor.isResizable());
}

//==============================================================================
struct Gestures
{
    bool monoBefore;
    bool doubleClick;
    std::vector<std::string> expected;
};

class MonoButtonGestures : public Settings
    , public testing::WithParamInterface<Gestures>
{
};

TEST_P (MonoButtonGestures, HostRecordsEachToggleInAGestureOfItsOwn)
{
    Rig rig;
    // The state is set before the editor opens and before the log is attached, so the button
    // starts from it and this change is not recorded.
    rig.processor.mono->setValueNotifyingHost (GetParam().monoBefore ? 1.0f : 0.0f);
    auto& editor = rig.open();
    HostLog log (*rig.processor.mono);

    if (GetParam().doubleClick)
        doubleClick (editor.monoButton, editor.monoButton);
    else
        click (editor.monoButton);

    EXPECT_EQ (log.events, GetParam().expected);
    // After any sequence of clicks, the button shows whatever the parameter holds.
    EXPECT_EQ (editor.monoButton.getToggleState(), rig.processor.mono->get());
}

// A single click gives one gesture with the toggled value. A double-click gives two toggling
// gestures from its clicks, then a third that leaves mono at 0 from either starting state.
INSTANTIATE_TEST_SUITE_P (
    Clicks,
    MonoButtonGestures,
    testing::Values (Gestures { false, false, { "begin", "1", "end" } },
                     Gestures { true, false, { "begin", "0", "end" } },
                     Gestures { false, true, { "begin", "1", "end", "begin", "0", "end", "begin", "0", "end" } },
                     Gestures { true, true, { "begin", "0", "end", "begin", "1", "end", "begin", "0", "end" } }));

TEST (MonoButton, TellsAccessibilityClientsWhatItDoes)
{
    Rig rig;
    auto& editor = rig.open();
    EXPECT_EQ (editor.monoButton.getButtonText(), "MONO");
    EXPECT_EQ (editor.monoButton.getTooltip(), "Sum L/R to mono for mix checking");
    EXPECT_EQ (editor.monoButton.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
