#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// The product's one look-and-feel: a dark, soft-relief theme over the framework's V4 look. It keeps no
// state of its own beyond the base's colour table and default typeface; widgets steer it through component
// properties whose keys begin with "cq7". Message thread only, like all painting.
class CQ7LookAndFeel : public juce::LookAndFeel_V4
{
public:
    // A TextButton colour: when set (alpha not 0), the caption is drawn in it with a glow.
    static constexpr int glowTextColourId = 0x20b51001;

    // One scale mark of a fader.
    struct FaderTick
    {
        double value = 0.0; // slider value (dB on level faders)
        float pos = 0.0f;   // 0..1 along the travel
        bool major = false; // the mark at 0
        bool label = false; // carries a number
    };

    CQ7LookAndFeel();
    ~CQ7LookAndFeel() override;

    // Buttons and toggles.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Text fields, menus, combo boxes and labels.
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Text the framework sets without a typeface of ours resolves through the process's default look,
    // which stays the framework's own: every font of a menu or an alert window is given here in Inter.
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Sliders.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Tooltips and call-out boxes.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

    // Makes button an LED toggle with the caption in capitals.
    static void makeLedToggle (juce::ToggleButton& button, const juce::String& caption);
    // Caption text, centred in area on at most two lines, with an optional glow around it, in the context's font.
    static void drawGlowText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                              bool glow, float alpha);
    // The width an LED toggle needs to show caption on one line.
    static int ledNaturalWidth (const juce::String& caption);
    // The LED caption font for a text area textWidth wide: shrunk to fit, never below 9 px.
    static juce::Font ledCaptionFont (const juce::String& caption, float textWidth);

    static bool isProminentCombo (const juce::ComboBox&);
    static juce::Font prominentComboFont (juce::ComboBox&);
    // Width of the chevron zone at the right of a combo box.
    static int comboArrowZone (int width, bool prominent);
    // One flat menu row. Virtual so that a subclass can see which rows take the flat path.
    virtual void drawPlainMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isActive,
                                    bool isHighlighted, bool isTicked, const juce::String& text,
                                    const juce::Colour* textColour, const juce::Font& font);

    // Green, amber and red bands up to level (0..1 of area's height, from the bottom), split at the
    // positions of -12 dB (pos12) and -3 dB (pos3).
    static void drawMeterBands (juce::Graphics&, juce::Rectangle<float> area, float level, float pos12, float pos3,
                                float alpha);

    // Scale marks of lo..hi for a travel of lengthPx into ticks (at most 64); returns how many. toPos maps a
    // value to 0..1 along the travel. Allocates nothing.
    template <typename ToPos>
    static int faderTicks (double lo, double hi, float lengthPx, bool labels, FaderTick (&ticks)[64], ToPos toPos);

    // Position 0..1 of value along the slider's range (its skew included).
    static float faderProp (const juce::Slider& slider, double value);
    static float faderProp (const juce::NormalisableRange<double>& range, double value);

    // The tooltip text laid out as drawn.
    static juce::TextLayout layoutTooltip (const juce::String& text);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQ7LookAndFeel)
};

template <typename ToPos>
int CQ7LookAndFeel::faderTicks (double lo, double hi, float lengthPx, bool labels, FaderTick (&ticks)[64], ToPos toPos)
{
    if (hi <= lo)
        return 0;
    const double span = hi - lo;

    double step = span / 5.0;
    for (const double candidate : { 1.0, 2.0, 3.0, 6.0, 12.0, 24.0, 50.0, 100.0, 250.0, 1000.0 })
    {
        if (span / candidate <= 6.0)
        {
            step = candidate;
            break;
        }
    }
    // Labelled scales keep 6 or 12 units between marks, 12 once 6-unit marks come closer than 7 px.
    if (labels)
        step = (span / 6.0) * 7.0 > lengthPx ? 12.0 : 6.0;

    const double first = std::ceil (lo / step) * step;
    const double pxPerStep = lengthPx * step / span;
    const double every = (labels && pxPerStep < 11.0) ? 2.0 : 1.0;

    int n = 0;
    double lastLabelY = -1.0e9;
    for (double v = first; v <= hi + 1.0e-6 && n < 64; v += step)
    {
        FaderTick& tick = ticks[n++];
        tick.value = v;
        tick.pos = static_cast<float> (toPos (v));
        tick.major = std::abs (v) < 1.0e-6;
        tick.label = false;
        if (labels)
        {
            const bool candidate = tick.major || std::fmod (std::abs (v - first) / step, every) < 1.0e-6;
            const double y = -static_cast<double> (tick.pos) * lengthPx;
            if (candidate && std::abs (y - lastLabelY) >= 10.0)
            {
                tick.label = true;
                lastLabelY = y;
            }
        }
    }
    return n;
}
