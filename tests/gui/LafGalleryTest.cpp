// Every widget form of the look-and-feel in one window on the (virtual) display, snapshotted at 1x and 2x
// for review. The probes read the same colours at both scales.

#include "ArtefactPng.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"

#include "DesktopWindow.h"
#include "ui/controls/PaintProbe.h"

#include <memory>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using CQ7GuiTest::sendMouse;
constexpr float kPi = juce::MathConstants<float>::pi;

// A popup menu's rows, painted the way a menu window paints them.
struct MenuSample : juce::Component
{
    // What one row needs for painting: the item itself, its height and whether it is drawn as the
    // row under the pointer.
    struct Row
    {
        juce::PopupMenu::Item item;
        int height;
        bool highlighted;
    };

    MenuSample()
    {
        sub.addItem (10, "Inner");
        // Takes the item by value, so each caller's local copy can go out of scope while the row
        // keeps its own.
        auto add = [this] (juce::PopupMenu::Item item, int height, bool highlighted) {
            rows.push_back ({ std::move (item), height, highlighted });
        };

        juce::PopupMenu::Item saw ("Saw");
        saw.itemID = 1;
        saw.isTicked = true;
        add (saw, 24, false);
        juce::PopupMenu::Item pulse ("Pulse");
        pulse.itemID = 2;
        add (pulse, 24, true);
        juce::PopupMenu::Item ticked ("Triangle (ticked, highlighted)");
        ticked.itemID = 3;
        ticked.isTicked = true;
        add (ticked, 24, true);
        juce::PopupMenu::Item separator;
        separator.isSeparator = true;
        add (separator, 9, false);
        juce::PopupMenu::Item copy ("Copy value");
        copy.itemID = 4;
        copy.shortcutKeyDescription = "Ctrl+C";
        add (copy, 24, false);
        juce::PopupMenu::Item more ("MIDI learn");
        // This item has a submenu and no ID of its own; the submenu is a heap copy of sub owned by
        // the item.
        more.subMenu = std::make_unique<juce::PopupMenu> (sub);
        add (more, 24, false);
        juce::PopupMenu::Item paste ("Paste (nothing copied)");
        paste.itemID = 5;
        paste.isEnabled = false;
        add (paste, 24, false);
    }

    int idealHeight() const
    {
        // 4 px of margin above and below the rows. Six rows of 24 and a separator of 9 make 153,
        // so the menu is 161 high.
        int h = 8;
        for (const auto& r : rows)
            h += r.height;
        return h;
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        // Starts below the top margin and must step by the same heights that idealHeight adds up:
        // rows begin at 4, 28, 52, 76, 85, 109 and 133, and the last ends at 157.
        int y = 4;
        for (const auto& r : rows)
        {
            lf.drawPopupMenuItemWithOptions (g, { 2, y, getWidth() - 4, r.height }, r.highlighted, r.item, {});
            y += r.height;
        }
    }

    juce::PopupMenu sub;
    std::vector<Row> rows;
};

// A tooltip window's painting, at the size the look-and-feel gives it.
struct TooltipSample : juce::Component
{
    explicit TooltipSample (juce::String t) : text (std::move (t)) {}
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }
    juce::String text;
};

// A fixed 900 by 600 sheet of widgets. Their states are set up once in the constructor, and the
// test's probes are offsets from the widgets' positions, so moving a widget is harmless but
// resizing one can shift what a probe hits.
struct Gallery : juce::Component
{
    explicit Gallery (juce::LookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        // An opaque component promises to cover its whole area; paint keeps that by filling the
        // ground over the full bounds first.
        setOpaque (true);

        // Buttons.
        plain.setButtonText ("PLAIN");
        accent.setButtonText ("ACCENT");
        accent.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff9ccbf0));
        accent.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff13161a));
        toggled.setButtonText ("TOGGLED");
        toggled.setToggleState (true, juce::dontSendNotification);
        tabOn.setButtonText ("SYNTH");
        tabOff.setButtonText ("FX");
        // The look-and-feel is told about special forms through named component properties, here
        // and for the combo box, faders and knobs below, so plain JUCE widgets can be used without
        // subclasses.
        for (auto* tab : { &tabOn, &tabOff })
            tab->getProperties().set ("cq7TabButton", true);
        tabOn.setToggleState (true, juce::dontSendNotification);
        glowing.setButtonText ("SIGN IN");
        glowing.setColour (CQ7LookAndFeel::glowTextColourId, juce::Colour (0xff9ccbf0));
        disabled.setButtonText ("DISABLED");
        disabled.setEnabled (false);
        // Seven buttons of 110 with gaps of 14 run from x 20 to 874, which just fits the 900 px
        // width.
        place ({ &plain, &accent, &toggled, &tabOn, &tabOff, &glowing, &disabled }, 20, 20, 110, 32);

        // LED toggles and switches.
        CQ7LookAndFeel::makeLedToggle (ledOn, "Sync");
        CQ7LookAndFeel::makeLedToggle (ledOff, "Midi learn");
        CQ7LookAndFeel::makeLedToggle (ledDisabled, "Multicore");
        ledOn.setToggleState (true, juce::dontSendNotification);
        ledDisabled.setToggleState (true, juce::dontSendNotification);
        ledDisabled.setEnabled (false);
        switchOn.setButtonText ("Keyboard");
        switchOff.setButtonText ("Multicore");
        switchDisabled.setButtonText ("Disabled");
        switchOn.setToggleState (true, juce::dontSendNotification);
        switchDisabled.setToggleState (true, juce::dontSendNotification);
        switchDisabled.setEnabled (false);
        place ({ &ledOn, &ledOff, &ledDisabled, &switchOn, &switchOff, &switchDisabled }, 20, 70, 120, 24);
        // Must follow place, which gives every item the same width. Only the size changes, so the
        // LED probe's offset from the top left still holds.
        ledOn.setSize (CQ7LookAndFeel::ledNaturalWidth (ledOn.getButtonText()) + 20, 24);

        // Combo boxes, a text field and a label.
        for (int id = 1; id <= 4; ++id)
        {
            // Item IDs start at 1 because a JUCE combo box uses 0 for no selection; ID 2 is
            // therefore "Pulse" and ID 4 "Wavetable".
            const char* names[] = { "Saw", "Pulse", "Triangle", "Wavetable" };
            combo.addItem (names[id - 1], id);
            prominent.addItem (names[id - 1], id);
        }
        combo.setSelectedId (2, juce::dontSendNotification);
        prominent.getProperties().set ("cq7Prominent", true);
        prominent.setSelectedId (4, juce::dontSendNotification);
        // A text editor's font applies to text inserted afterwards, so it has to be set before the
        // text.
        field.setFont (CQ7Fonts::body (14.0f)); // as the product's fields set theirs
        field.setText ("Warm pad with slow attack");
        label.setText ("Cutoff 1.20 kHz", juce::dontSendNotification);
        addAndMakeVisible (combo);
        addAndMakeVisible (prominent);
        addAndMakeVisible (field);
        addAndMakeVisible (label);
        combo.setBounds (20, 112, 140, 24);
        prominent.setBounds (176, 108, 170, 32);
        field.setBounds (362, 110, 220, 28);
        label.setBounds (598, 110, 160, 28);

        // Horizontal faders.
        unipolar.setRange (0.0, 1.0);
        unipolar.setValue (0.6);
        bipolar.setRange (-1.0, 1.0);
        bipolar.setValue (-0.4);
        for (auto* s : { &unipolar, &bipolar })
        {
            s->setSliderStyle (juce::Slider::LinearHorizontal);
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            addAndMakeVisible (*s);
        }
        unipolar.setBounds (20, 156, 200, 20);
        bipolar.setBounds (240, 156, 200, 20);

        // Level faders: a meter at -6 dB, a focused and an unfocused fader at 0 dB, a disabled one.
        for (auto* s : { &meter, &focused, &unfocused, &disabledFader })
        {
            s->setSliderStyle (juce::Slider::LinearVertical);
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            // The range has to come before any value: a new slider runs from 0 to 10 and would
            // clamp -36 to 0.
            s->setRange (-36.0, 12.0);
            s->getProperties().set ("cq7FaderScale", true);
            addAndMakeVisible (*s);
        }
        // The fader value rests at the bottom of the range while the level shown comes from the
        // property, so the two can't be confused in the picture.
        meter.setValue (-36.0);
        meter.getProperties().set ("cq7FaderMeter", static_cast<double> (CQ7LookAndFeel::faderProp (meter, -6.0)));
        focused.setValue (0.0);
        unfocused.setValue (0.0);
        unfocused.getProperties().set ("cq7FaderFocus", false);
        disabledFader.setValue (-6.0);
        disabledFader.setEnabled (false);
        // Four faders of 64 with gaps of 14 end at x 318, leaving room for the knobs from 340 on.
        place ({ &meter, &focused, &unfocused, &disabledFader }, 20, 196, 64, 240);

        // Knobs: at rest with the synth cards' top inset, at zero, and one held by the mouse.
        for (auto* k : { &knobRest, &knobZero, &knobHeld })
        {
            k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            k->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            // Angles run clockwise from 12 o'clock, so the 270 degree sweep goes from 225 (half
            // past seven) round to 495 (half past four). The top is reached at value 0.5 and 9
            // o'clock at about 0.17.
            k->setRotaryParameters (1.25f * kPi, 2.75f * kPi, true);
            k->setRange (0.0, 1.0);
            addAndMakeVisible (*k);
        }
        knobRest.getProperties().set ("cq7KnobTopInset", 12);
        // Above 0.5, so the value arc passes the top, where the test probes it.
        knobRest.setValue (0.7);
        knobZero.setValue (0.0);
        // At 0.45 the arc ends at 346.5 degrees, short of the top, which is why the test probes
        // this knob at 9 o'clock.
        knobHeld.setValue (0.45);
        knobRest.setBounds (340, 196, 60, 90);
        knobZero.setBounds (420, 214, 72, 72);
        knobHeld.setBounds (510, 214, 72, 72);

        // A menu, a tooltip and a call-out frame.
        addAndMakeVisible (menu);
        menu.setBounds (600, 156, 240, menu.idealHeight());
        const juce::String tipText ("Cutoff: where the filter starts to close. Key tracking and the filter "
                                    "envelope move it from here.");
        tooltip.text = tipText;
        addAndMakeVisible (tooltip);
        // The look-and-feel picks the tooltip's size and place from the text, an anchor point and
        // an area larger than the gallery.
        const auto tipBounds = lf.getTooltipBounds (tipText, { 333, 331 }, { 0, 0, 1200, 1000 });
        tooltip.setBounds (tipBounds);

        // Both the gallery and the content need their sizes before the call-out box is built,
        // because the box fits itself around the content and inside its parent's bounds.
        setSize (900, 600);
        calloutContent.setText ("Size 100%", juce::dontSendNotification);
        calloutContent.setSize (150, 40);
        callout = std::make_unique<juce::CallOutBox> (calloutContent, juce::Rectangle<int> { 800, 470, 20, 20 }, this);
    }

    ~Gallery() override
    {
        // The box is a child of the gallery and refers to calloutContent without owning it, so it
        // goes first, while both are still whole.
        callout.reset();
        setLookAndFeel (nullptr);
    }

    // Adds the items in a row from left to right, all of one size, with 14 px between them; x is a
    // local copy that moves along by w + 14.
    void place (std::initializer_list<juce::Component*> items, int x, int y, int w, int h)
    {
        for (auto* c : items)
        {
            addAndMakeVisible (*c);
            c->setBounds (x, y, w, h);
            x += w + 14;
        }
    }

    void paint (juce::Graphics& g) override
    {
        CQ7Neu::fillGround (g, getLocalBounds().toFloat());
        const juce::Rectangle<float> plate (350.0f, 420.0f, 300.0f, 150.0f);
        // The shadow goes down before the surface, which then covers the part of it that lies
        // under the plate.
        CQ7Neu::drawShadow (g, plate, 12.0f, 8.0f, 18.0f, -4.0f, juce::Colour (0xcc000000));
        CQ7Neu::fillSurface (g, plate, 12.0f, 1.0f);
    }

    juce::TextButton plain, accent, toggled, tabOn, tabOff, glowing, disabled;
    juce::ToggleButton ledOn, ledOff, ledDisabled, switchOn, switchOff, switchDisabled;
    juce::ComboBox combo, prominent;
    juce::TextEditor field;
    juce::Label label;
    juce::Slider unipolar, bipolar, meter, focused, unfocused, disabledFader, knobRest, knobZero, knobHeld;
    MenuSample menu;
    TooltipSample tooltip { {} };
    // Declared before callout, so it also outlives the box in the default order of destruction.
    juce::Label calloutContent;
    std::unique_ptr<juce::CallOutBox> callout;
};

using CQ7GuiTest::writePng;

// One expected colour at one point, checked in both snapshots.
struct Probe
{
    const char* name;
    juce::Point<float> at; // in the gallery
    // Full ARGB to match exactly; 0 instead means that the pixel must not be the accent colour.
    juce::uint32 colour;
};
} // namespace

// Shows the gallery, presses a knob, takes both snapshots during the press, then checks the
// pictures against a table of points.
TEST (LafGallery, EveryWidgetFormOnTheDisplayAtScaleOneAndTwo)
{
    CQ7LookAndFeel lookAndFeel;
    Gallery gallery (lookAndFeel);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (gallery));

    // Hold the third knob down with the mouse.
    auto* peer = gallery.getPeer();
    ASSERT_NE (peer, nullptr);
    // The gallery is itself the desktop window, so its own coordinates serve as the peer's.
    const auto heldCentre = gallery.knobHeld.getBounds().getCentre().toFloat();
    sendMouse (*peer, heldCentre, {});
    // A press without a drag leaves the knob at 0.45 and only changes its held state.
    sendMouse (*peer, heldCentre, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (gallery.knobHeld.isMouseButtonDown());
    // The resting knob must not be held as well, since its arc is expected in the accent colour
    // and the held one's in white.
    ASSERT_FALSE (gallery.knobRest.isMouseButtonDown());

    const auto snap1 = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
    const auto snap2 = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 2.0f);
    // Released only after both snapshots; any earlier and the held knob would be drawn at rest in
    // one of them.
    sendMouse (*peer, heldCentre, {});

    // The sizes are settled first, since every probe below relies on one pixel per unit in the
    // first picture and two in the second.
    ASSERT_EQ (snap1.getWidth(), 900);
    ASSERT_EQ (snap1.getHeight(), 600);
    ASSERT_EQ (snap2.getWidth(), 1800);
    ASSERT_EQ (snap2.getHeight(), 1200);
    const auto file1 = writePng (snap1, "laf-gallery@1x.png");
    const auto file2 = writePng (snap2, "laf-gallery@2x.png");
    EXPECT_GT (file1.getSize(), 0);
    EXPECT_GT (file2.getSize(), 0);

    const auto& accent = gallery.accent;
    const auto& led = gallery.ledOn;
    const auto& meter = gallery.meter;
    // The meter fader: track from y 29 to 211 of its 240, -12 dB at 120, -6 dB at 97.25.
    const auto meterAt = [&meter] (float y) { return meter.getPosition().toFloat() + juce::Point<float> (32.0f, y); };
    // Arcs: radius 24.2 around the resting knob's centre (inset 12, bottom square), 29.9 around the 72 px ones.
    const auto restCentre = gallery.knobRest.getPosition().toFloat() + juce::Point<float> (30.0f, 60.0f);
    const auto zeroCentre = gallery.knobZero.getBounds().getCentre().toFloat();

    // On the meter 182 px span 48 dB, so y 160 is about -22.5 dB and y 108 about -8.8 dB. Both lie
    // below the -6 dB level at 97.25 and are therefore lit.
    const Probe probes[] = {
        { "accent body", accent.getPosition().toFloat() + juce::Point<float> (9.0f, 16.0f), 0xff9ccbf0 },
        { "lit LED dot", led.getPosition().toFloat() + juce::Point<float> (11.9f, 13.2f), 0xff9ccbf0 },
        { "unlit LED dot", gallery.ledOff.getPosition().toFloat() + juce::Point<float> (11.9f, 13.2f), 0xff0e1013 },
        { "meter green", meterAt (160.0f), 0xff4cd964 },
        { "meter amber", meterAt (108.0f), 0xffe6a04c },
        { "knob value arc", restCentre - juce::Point<float> (0.0f, 24.2f), 0xff9ccbf0 },
        { "held knob value arc, white, at 9 o'clock", heldCentre - juce::Point<float> (29.9f, 0.0f), 0xffffffff },
        { "knob at zero: no arc at the top", zeroCentre - juce::Point<float> (0.0f, 29.9f), 0 },
    };

    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.name);
        // Coordinates are cut down to whole pixels after scaling. The lit LED dot at (31.9, 83.2)
        // is read from (31, 83) here and from (63, 166) in the larger picture.
        const auto one = snap1.getPixelAt (static_cast<int> (p.at.x), static_cast<int> (p.at.y));
        const auto two = snap2.getPixelAt (static_cast<int> (2.0f * p.at.x), static_cast<int> (2.0f * p.at.y));
        if (p.colour == 0)
        {
            // What lies there instead of the arc is left open; a value of zero only has to leave
            // the accent colour out.
            EXPECT_NE (one.getARGB(), 0xff9ccbf0u);
            EXPECT_NE (two.getARGB(), 0xff9ccbf0u);
            continue;
        }
        EXPECT_TRUE (PaintProbe::exactly (one, p.colour));
        EXPECT_TRUE (PaintProbe::exactly (two, p.colour));
    }

    // No red in the meter at -6 dB.
    for (int y = 30; y < 200; ++y)
    {
        // Walks down the middle of the 64 px wide fader, inside its track. The limits let the
        // meter's amber pass, as its red of 0xe6 is below 0xf0.
        const auto c = snap1.getPixelAt (meter.getX() + 32, meter.getY() + y);
        ASSERT_FALSE (c.getRed() > 0xf0 && c.getGreen() < 0x70) << y;
    }
}
