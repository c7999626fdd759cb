// The caption area of a card knob that shares its cell with a partner: a click there runs the caption
// action, a popup click opens the partner's menu, a double-click elsewhere types a value, and the
// underline shows where it is. Events are handed over as the framework does: first to the component
// under the mouse, then to the control listening to it.

#include "ParamControlFixture.h"

namespace
{
enum class Kind
{
    down,
    up,
    move,
    doubleClick
};

struct ParamControlCaption : CQ7ControlTest::ControlFixture
{
    std::unique_ptr<ParamControl> knob = control ("filterCutoff", "Cutoff");
    std::unique_ptr<ParamControl> partner = control ("filterReso", "Reso");
    int clicks = 0;

    ParamControlCaption()
    {
        knob->setSynthKnob (CQ7SynthCard::Tier::Primary);
        knob->captionHit = std::make_unique<ParamControl::CaptionHit> (*knob);
        knob->addAndMakeVisible (*knob->captionHit);
        knob->onCaptionClick = [this] { ++clicks; };
        knob->captionPartner = partner.get();
        knob->setBounds (0, 0, 60, 70);
    }

    // One event at pos (in the slider's coordinates, which are the control's) on component c.
    void send (Kind kind, juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
               bool dragged = false)
    {
        const juce::Time time (1000);
        const int clicksCount = kind == Kind::doubleClick ? 2 : 1;
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, pos,
                                  time, clicksCount, dragged);
        switch (kind)
        {
            case Kind::down:
                c.mouseDown (e);
                knob->mouseDown (e);
                break;
            case Kind::up:
                c.mouseUp (e);
                knob->mouseUp (e);
                break;
            case Kind::move:
                c.mouseMove (e);
                knob->mouseMove (e);
                break;
            case Kind::doubleClick:
                c.mouseDoubleClick (e);
                knob->mouseDoubleClick (e);
                break;
        }
    }

    void click (juce::Point<float> pos, juce::ModifierKeys mods = CQ7Test::leftButton, bool moved = false)
    {
        send (Kind::down, *knob->slider, pos, mods);
        send (Kind::up, *knob->slider, pos, mods.withoutMouseButtons(), moved);
    }

    juce::Colour underlineAt (int x)
    {
        juce::Image image (juce::Image::ARGB, knob->captionHit->getWidth(), knob->captionHit->getHeight(), true);
        juce::Graphics g (image);
        knob->captionHit->paint (g);
        return image.getPixelAt (x, image.getHeight() - 1);
    }

    // Within what storing a translucent colour premultiplied in 8 bits can round away.
    static void expectColour (juce::Colour actual, juce::uint32 expected)
    {
        const juce::Colour e (expected);
        EXPECT_EQ (actual.getAlpha(), e.getAlpha());
        EXPECT_NEAR (actual.getRed(), e.getRed(), 2);
        EXPECT_NEAR (actual.getGreen(), e.getGreen(), 2);
        EXPECT_NEAR (actual.getBlue(), e.getBlue(), 2);
    }

    static constexpr juce::Point<float> inside { 30.0f, 6.0f };
    static constexpr juce::Point<float> outside { 30.0f, 40.0f };
};
} // namespace

TEST_F (ParamControlCaption, AClickInsideRunsTheActionOnce)
{
    EXPECT_EQ (knob->captionHit->getBounds(), juce::Rectangle<int> (0, 0, 60, 12));
    click (inside);
    EXPECT_EQ (clicks, 1);

    click (outside);
    click (inside, CQ7Test::leftButton, true); // after a move: that was a drag of the knob
    EXPECT_EQ (clicks, 1);

    // Pressed inside, released outside.
    send (Kind::down, *knob->slider, inside, CQ7Test::leftButton);
    send (Kind::up, *knob->slider, outside);
    EXPECT_EQ (clicks, 1);

    // A popup click opens a menu instead.
    click (inside, CQ7Test::rightButton);
    click (inside, CQ7Test::ctrlClick);
    EXPECT_EQ (clicks, 1);

    knob->setEnabled (false);
    click (inside);
    knob->runCaptionClick();
    EXPECT_EQ (clicks, 1);
    knob->setEnabled (true);

    // The action may replace itself while it runs.
    knob->onCaptionClick = [this]
    {
        knob->onCaptionClick = [this] { clicks += 10; };
        ++clicks;
    };
    click (inside);
    click (inside);
    EXPECT_EQ (clicks, 12);
}

TEST_F (ParamControlCaption, PopupClicksOpenThePartnersMenuInsideAndTheirOwnElsewhere)
{
    click (inside, CQ7Test::rightButton);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus.back().first, "filterReso");

    click (outside, CQ7Test::ctrlClick);
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (menus.back().first, "filterCutoff");

    // The value box's editor keeps its own menu.
    auto* box = CQ7ControlTest::ControlFixture::valueBox (*knob->slider);
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    const auto before = menus.size();
    // (What the control hears of it: the editor's own menu needs a display.)
    knob->mouseDown (CQ7Test::mouseEvent (*editor, { 3.0f, 3.0f }, CQ7Test::rightButton));
    EXPECT_EQ (menus.size(), before);
    box->hideEditor (true);

    // With the partner gone, the caption area's menu is the control's own.
    partner.reset();
    click (inside, CQ7Test::rightButton);
    EXPECT_EQ (menus.back().first, "filterCutoff");
}

TEST_F (ParamControlCaption, DoubleClickOpensTheValueEditorOutsideTheCaptionOnly)
{
    auto* box = CQ7ControlTest::ControlFixture::valueBox (*knob->slider);
    ASSERT_NE (box, nullptr);
    send (Kind::doubleClick, *knob->slider, inside, CQ7Test::leftButton);
    EXPECT_FALSE (box->isBeingEdited());
    send (Kind::doubleClick, *knob->slider, outside, CQ7Test::leftButton);
    EXPECT_TRUE (box->isBeingEdited());
    box->hideEditor (true);

    // Never on a disabled knob.
    knob->setEnabled (false);
    send (Kind::doubleClick, *knob->slider, outside, CQ7Test::leftButton);
    EXPECT_FALSE (box->isBeingEdited());
}

TEST_F (ParamControlCaption, HoverUnderlinesTheCaption)
{
    const int centre = 30;
    expectColour (underlineAt (centre), ParamControl::CaptionHit::kRestColour);
    EXPECT_EQ (underlineAt (0).getAlpha(), 0); // only under the text

    send (Kind::move, *knob->slider, inside);
    EXPECT_TRUE (knob->captionHover);
    EXPECT_EQ (knob->slider->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    expectColour (underlineAt (centre), 0xff9ccbf0);

    send (Kind::move, *knob->slider, outside);
    EXPECT_FALSE (knob->captionHover);
    EXPECT_EQ (knob->slider->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    expectColour (underlineAt (centre), 0x99aeb6c1);

    send (Kind::move, *knob->slider, inside);
    knob->mouseExit (CQ7Test::mouseEvent (*knob->slider, { 70.0f, 6.0f }, {}));
    EXPECT_FALSE (knob->captionHover);

    // A hidden caption has no underline.
    knob->setCaptionHidden (true);
    EXPECT_EQ (underlineAt (centre).getAlpha(), 0);
}
