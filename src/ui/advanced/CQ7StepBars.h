#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The editor of the step LFO's eight values: bipolar bars set by click and drag, nudged by wheel and
// arrow keys, reset with Delete and typed into on Return or double-click. It knows no parameters: every
// read, write, edit bracket, text and menu goes through its Binding. Message thread only.
namespace CQ7StepBars
{
constexpr int kSteps = 8;

// What the view does with the values; each callback is called only when set.
struct Binding
{
    std::function<float (int step)> getValue;
    std::function<void (int step, float value)> setValue; // inside an open gesture
    std::function<void()> beginGesture;
    std::function<void()> endGesture;
    std::function<void (int step)> endGestureFor; // closes with the step's own coalescing key
    std::function<juce::String (int step, float value)> valueText;
    std::function<juce::String (int step)> tooltipFor;
    std::function<void (int step, juce::PopupMenu::Options options)> showMenu;
    std::function<bool (int step, const juce::String& text, const juce::String& openingText)> applyText;
    std::function<void (int step)> resetStep;
    std::function<void()> undoLast;
};

// One bar to set during a drag.
struct Hit
{
    int step = 0;
    float value = 0.0f;
};

// The bars crossed by a drag from (fromX, fromValue) to (x, value) in a view w px wide: the bars strictly
// between the two, walking toward the new one, with values interpolated along the mouse path, then the bar
// under x with value. The bar under fromX is not repeated. w <= 0 gives step 0.
std::vector<Hit> dragHits (int w, float fromX, float fromValue, float x, float value);

// The bar under x, 0..7 (0 for w <= 0).
int stepAt (int w, float x) noexcept;

class View : public juce::Component, public juce::TooltipClient
{
public:
    explicit View (Binding&& binding);
    ~View() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void visibilityChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String getTooltip() override;

    // Re-reads the eight values; repaints once when any changed.
    void refresh();
    // Writes one step inside an open gesture: limited, rounded to 0.01 unless fine, tiny values to 0.
    void setStep (int step, float value, bool fine);
    // One complete edit by a relative amount; opens no gesture when the value would not change.
    void nudge (int step, float delta, bool fine);
    // One complete edit from an accessibility client; a value that is not a number writes nothing.
    void setStepFromOutside (int step, float value);
    void beginEntry (int step);
    void finishEntry (bool commit);

    class AxValue : public juce::AccessibilityValueInterface
    {
    public:
        explicit AxValue (View& v) : view (&v) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override;
        void setValue (double newValue) override;
        juce::String getCurrentValueAsString() const override;
        void setValueAsString (const juce::String& newValue) override;
        AccessibleValueRange getRange() const override;

        View* view = nullptr;
    };

    Binding binding;
    float values[kSteps] {};
    int selectedStep = 0;
    int hoverStep = -1;
    bool dragging = false;
    float lastDragX = 0.0f;
    float lastDragValue = 0.0f;
    int pressedStep = -1;
    bool pressChanged = false;
    std::unique_ptr<juce::TextEditor> entryEditor;
    int entryStep = 0;
    juce::String entryOpeningText;

private:
    float span() const noexcept;
    float centre() const noexcept;
    float valueAtY (float y) const noexcept;
    void placeEntry();
    void closeDrag();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};
} // namespace CQ7StepBars
