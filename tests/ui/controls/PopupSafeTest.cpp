// Popup clicks (right button or ctrl) never reach the widget; its menu binder still hears them.

#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/PopupSafeMouse.h"

#include "support/EditRig.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using CQ7Test::mouseEvent;

struct PopupSafe : ::testing::Test
{
    // Declared first, so the framework is up before the processor is built and is shut down only
    // after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    std::vector<juce::String> menusFor; // the IDs of the menus the binders opened

    PopupSafe()
    {
        // The sink receives the ID of each menu a binder would show, and the test keeps just that.
        // It is global and captures this fixture, which is why the destructor has to clear it: a
        // later call would otherwise write into a destroyed object.
        CQ7ParamMenu::globalSinkForTests() = [this] (const juce::String& id, const juce::PopupMenu&)
        { menusFor.push_back (id); };
    }
    ~PopupSafe() override { CQ7ParamMenu::globalSinkForTests() = nullptr; }
};

// The two ways to ask for a popup; the tests run through both.
const juce::ModifierKeys popupClicks[] = { CQ7Test::rightButton, CQ7Test::ctrlClick };

// Starts and ends are counted apart from the value, so a gesture that begins without moving the
// slider is still noticed.
struct DragCounter : juce::Slider::Listener
{
    int starts = 0, ends = 0;
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++starts; }
    void sliderDragEnded (juce::Slider*) override { ++ends; }
};

// Calls the mouse handlers directly with made-up events, so no window or real pointer is needed.
// The slider is 200 wide with a range of 0 to 1 and starts at 0.5, so x = 190 lands above 0.8 and
// x = 20 below 0.2.
struct TestSlider : PopupSafeMouse<juce::Slider>
{
    TestSlider() : PopupSafeMouse<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
    {
        setRange (0.0, 1.0);
        setValue (0.5, juce::dontSendNotification);
        setBounds (0, 0, 200, 24);
        setVisible (true);
    }

    // Pass clicks = 2 for the second press of a double-click.
    void press (float x, juce::ModifierKeys mods, int clicks = 1)
    {
        mouseDown (mouseEvent (*this, { x, 12.0f }, mods, clicks));
    }
    void drag (float x, juce::ModifierKeys mods) { mouseDrag (mouseEvent (*this, { x, 12.0f }, mods)); }
    // The release carries no modifiers, so nothing in this event tells whether the press was a
    // popup click; that can only come from the earlier mouseDown. The same goes for doubleClick.
    void release (float x, int clicks = 1) { mouseUp (mouseEvent (*this, { x, 12.0f }, {}, clicks)); }
    void doubleClick (float x) { mouseDoubleClick (mouseEvent (*this, { x, 12.0f }, {}, 2)); }
};
} // namespace

TEST_F (PopupSafe, PopupClickNeitherPressesNorClicksAButtonWhileItsBinderOpensTheMenu)
{
    for (auto mods : popupClicks)
    {
        // The list belongs to the fixture and would otherwise carry the menu of the previous round
        // into this one's exact comparison.
        menusFor.clear();
        PopupSafeMouse<juce::TextButton> button ("SYNC");
        button.setBounds (0, 0, 80, 24);
        button.setVisible (true);
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };
        // Declared after the button, so the binder is destroyed while the button it listens to
        // still exists.
        CQ7ParamMenu::Binder binder (*processor, "filterCutoff", { &button });

        // The framework hands the event to the component, then to its mouse listeners.
        const auto down = mouseEvent (button, { 10.0f, 10.0f }, mods);
        button.mouseDown (down);
        binder.mouseDown (down);
        EXPECT_FALSE (button.isDown());
        // The release reaches the button even though the press was held back; a button that is not
        // down must not turn it into a click.
        button.mouseUp (mouseEvent (button, { 10.0f, 10.0f }, {}));
        EXPECT_EQ (clicks, 0);
        EXPECT_FALSE (button.isDown());
        // Exactly one menu, for the bound parameter. The raw flags in the message tell which kind
        // of popup click failed.
        EXPECT_EQ (menusFor, std::vector<juce::String> { "filterCutoff" }) << mods.getRawFlags();

        // An ordinary click goes through, and opens no menu.
        const auto left = mouseEvent (button, { 10.0f, 10.0f }, CQ7Test::leftButton);
        button.mouseDown (left);
        binder.mouseDown (left);
        EXPECT_TRUE (button.isDown());
        button.mouseUp (mouseEvent (button, { 10.0f, 10.0f }, {}));
        EXPECT_EQ (clicks, 1);
        // Still the one menu from the popup click before it.
        EXPECT_EQ (menusFor.size(), 1u);
    }
}

TEST_F (PopupSafe, TogglesKeepTheirStateOnPopupClicksAndButtonsIgnoreDoubleClicks)
{
    PopupSafeMouse<juce::ToggleButton> toggle ("ON");
    toggle.setBounds (0, 0, 80, 24);
    toggle.setVisible (true);
    int clicks = 0;
    toggle.onClick = [&clicks] { ++clicks; };

    for (auto mods : popupClicks)
    {
        toggle.mouseDown (mouseEvent (toggle, { 10.0f, 10.0f }, mods));
        toggle.mouseUp (mouseEvent (toggle, { 10.0f, 10.0f }, {}));
    }
    EXPECT_FALSE (toggle.getToggleState());
    // Two popup clicks that each flipped the toggle would leave it off again, so the click count
    // is the check that catches them.
    EXPECT_EQ (clicks, 0);

    // Two ordinary clicks and the double-click the framework sends after them: two clicks, no more.
    for (int n = 1; n <= 2; ++n)
    {
        toggle.mouseDown (mouseEvent (toggle, { 10.0f, 10.0f }, CQ7Test::leftButton, n));
        toggle.mouseUp (mouseEvent (toggle, { 10.0f, 10.0f }, {}, n));
    }
    toggle.mouseDoubleClick (mouseEvent (toggle, { 10.0f, 10.0f }, {}, 2));
    EXPECT_EQ (clicks, 2);
    // On, then off. A third click made out of the double-click would leave it on.
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (PopupSafe, CustomPaintedButtonsKeepPopupClicksAwayToo)
{
    // juce::Button is abstract, so the wrapper is applied to the base class and only the painting
    // is filled in. This covers buttons that do not derive from one of the ready-made ones.
    struct Painted : PopupSafeMouse<juce::Button>
    {
        Painted() : PopupSafeMouse<juce::Button> ("LED") {}
        void paintButton (juce::Graphics&, bool, bool) override {}
    };
    Painted button;
    button.setBounds (0, 0, 40, 20);
    button.setVisible (true);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    for (auto mods : popupClicks)
    {
        button.mouseDown (mouseEvent (button, { 5.0f, 5.0f }, mods));
        EXPECT_FALSE (button.isDown());
        button.mouseUp (mouseEvent (button, { 5.0f, 5.0f }, {}));
    }
    EXPECT_EQ (clicks, 0);
    button.mouseDown (mouseEvent (button, { 5.0f, 5.0f }, CQ7Test::leftButton));
    button.mouseUp (mouseEvent (button, { 5.0f, 5.0f }, {}));
    EXPECT_EQ (clicks, 1);
}

TEST_F (PopupSafe, PopupDragLeavesASliderWhereItWas)
{
    for (auto mods : popupClicks)
    {
        TestSlider slider;
        DragCounter drags;
        slider.addListener (&drags);

        // Were this press let through, the slider would jump towards 190 and start a drag.
        slider.press (190.0f, mods);
        slider.drag (20.0f, mods);
        slider.drag (100.0f, mods);
        slider.release (100.0f);
        EXPECT_EQ (slider.getValue(), 0.5);
        EXPECT_EQ (drags.starts, 0);
        EXPECT_EQ (drags.ends, 0);

        // The same gesture with the left button moves it, as one drag.
        slider.press (190.0f, CQ7Test::leftButton);
        slider.drag (20.0f, CQ7Test::leftButton);
        slider.release (20.0f);
        EXPECT_LT (slider.getValue(), 0.2);
        EXPECT_EQ (drags.starts, 1);
        EXPECT_EQ (drags.ends, 1);
        // The counter is declared after the slider and so is destroyed first; it must be off the
        // listener list by then.
        slider.removeListener (&drags);
    }
}

TEST_F (PopupSafe, DoubleClickReturnsToItsValueOnlyAfterAnOrdinarySecondPress)
{
    {
        TestSlider slider;
        // 0.25 is far from where a press at 190 puts the slider, so a return cannot be confused
        // with a press.
        slider.setDoubleClickReturnValue (true, 0.25);
        slider.press (190.0f, CQ7Test::leftButton);
        slider.release (190.0f);
        slider.press (190.0f, CQ7Test::leftButton, 2);
        slider.release (190.0f, 2);
        // The second press alone does not bring the value back; that is left to the double-click
        // event.
        EXPECT_GT (slider.getValue(), 0.8);
        slider.doubleClick (190.0f);
        EXPECT_EQ (slider.getValue(), 0.25);
    }
    for (auto mods : popupClicks)
    {
        TestSlider slider;
        slider.setDoubleClickReturnValue (true, 0.25);
        slider.press (190.0f, CQ7Test::leftButton);
        slider.release (190.0f);
        const double afterFirst = slider.getValue();
        // Only the second press is a popup click. The release and double-click after it look just
        // like those of the ordinary case above, so the slider has to go by the press that came
        // before them.
        slider.press (190.0f, mods, 2);
        slider.release (190.0f, 2);
        slider.doubleClick (190.0f);
        EXPECT_EQ (slider.getValue(), afterFirst);
    }
}

TEST_F (PopupSafe, DisabledSliderIgnoresDragsAndDoubleClicksAfterAnAcceptedPress)
{
    TestSlider slider;
    slider.setDoubleClickReturnValue (true, 0.25);
    slider.press (100.0f, CQ7Test::leftButton);
    // Read after the press, since the press itself may move the slider. From here on nothing may
    // change the value.
    const double pressed = slider.getValue();

    // Disabled in the middle of the gesture: the press was accepted, so the later events must look
    // at the current state and not rely on that press.
    slider.setEnabled (false);
    slider.drag (190.0f, CQ7Test::leftButton);
    EXPECT_EQ (slider.getValue(), pressed);
    slider.release (190.0f);
    slider.doubleClick (190.0f);
    EXPECT_EQ (slider.getValue(), pressed);

    // A disabled parent disables it as well.
    juce::Component parent;
    // The slider's own flag is on again, so in this half only the parent can be what disables it.
    slider.setEnabled (true);
    parent.addAndMakeVisible (slider);
    slider.press (100.0f, CQ7Test::leftButton);
    parent.setEnabled (false);
    slider.drag (190.0f, CQ7Test::leftButton);
    // The press was at the same x as in the first half, so it gives the same value, and the drag
    // to 190 must not have changed it.
    EXPECT_EQ (slider.getValue(), pressed);
    slider.release (190.0f);
    parent.removeChildComponent (&slider);
}
