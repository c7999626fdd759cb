#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

// The small plot inside a card: an envelope, a filter or EQ response, an LFO cycle or an effect figure.
// A passive view of the Data its owner last gave it; it reads no parameters and turns gestures on its
// handles into calls of its Interaction. Message thread only.
namespace CQ7Graph
{
// One vertical stem of an effect figure, from the baseline up to y.
struct Stem
{
    float x = 0.0f;
    float y = 0.0f;
    bool alternate = false; // the neutral colour instead of the accent

    bool operator== (const Stem& other) const noexcept;
};

// What a graph draws, in normalised plot coordinates: x 0..1 left to right, y 0..1 bottom to top.
struct Data
{
    std::vector<juce::Point<float>> curve;
    float markerX = -1.0f; // a vertical line; negative for none
    bool active = true;    // false dims curve, stems, marker, overlay and handles to 35 %
    float baseline = 0.0f; // foot of the fill and of every stem
    std::vector<juce::Point<float>> handles;
    std::vector<juce::Point<float>> reference; // a second line under the curve (Curve kind)
    std::vector<Stem> stems;                   // Curve kind
    std::vector<float> gridX;                  // Curve kind
    std::vector<float> gridY;                  // Curve kind
    juce::String label;                        // top right (Curve kind)

    // Exact float comparison, so data holding a NaN never equals anything.
    bool operator== (const Data& other) const noexcept;
    bool operator!= (const Data& other) const noexcept { return ! (*this == other); }
};

class SectionGraph : public juce::Component, public juce::TooltipClient
{
public:
    enum class Kind
    {
        Envelope = 0,
        Filter = 1,
        Eq = 2,
        Curve = 3
    };

    // The five handle callbacks. Any may be empty; without onDrag the graph has no handles at all.
    struct Interaction
    {
        std::function<void()> onBegin;
        std::function<void (int handle, juce::Point<float> position)> onDrag;
        std::function<void()> onEnd;
        std::function<void (int handle)> onReset;
        std::function<juce::String (int handle)> handleText;
    };

    // Overlay kinds of the live reading: none, a level point, a frequency line, a transfer point pair.
    static constexpr int kNoOverlay = 0, kLevelPoint = 1, kFrequencyLine = 2, kTransferPair = 3;

    // The plot area's margin on every side, and the hit radius of a handle, in pixels.
    static constexpr float kMargin = 9.0f;
    static constexpr float kHitRadius = 12.0f;
    // Shift divides the mouse movement by this.
    static constexpr float kFineFactor = 1.0f / 6.0f;
    static constexpr float kInactiveAlpha = 0.35f;

    static constexpr juce::uint32 kAccent = 0xff9ccbf0;
    static constexpr juce::uint32 kOverlayColour = 0xffe6a04c;
    static constexpr juce::uint32 kHandleOutline = 0xff13161a;
    static constexpr juce::uint32 kGridColour = 0x0fffffff;
    static constexpr juce::uint32 kLabelColour = 0xb2f3f6f9;
    static constexpr juce::uint32 kHandleTextColour = 0xe6f3f6f9;
    static constexpr juce::uint32 kWellTop = 0xff0d0f12;
    static constexpr juce::uint32 kWellBottom = 0xff191c21;

    explicit SectionGraph (Kind kind);
    ~SectionGraph() override; // closes an open gesture through onEnd

    // Installs the callbacks; the graph takes clicks exactly when there is an onDrag (its children never).
    void setInteraction (Interaction newInteraction);

    // Replaces the data and repaints, only when it differs; true when it did.
    bool setData (Data newData);
    // Replaces the live overlay and repaints, only when kind or a value differs (NaN always does).
    bool setOverlay (int newKind, std::array<float, 4> values);

    void setHoverAt (juce::Point<float> position);
    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The plot's size: the component less the margins, never negative.
    float plotWidth() const noexcept;
    float plotHeight() const noexcept;
    // The pixel of a normalised point.
    juce::Point<float> toPixel (juce::Point<float> normalised) const noexcept;
    // The handle within the hit radius of a pixel, nearest first, the higher index on a tie; -1 for none.
    int handleAt (juce::Point<float> position) const;

    // Written by the owner; the graph only reads them.
    const Kind kind;
    Data data;
    int overlayKind = kNoOverlay;
    std::array<float, 4> overlay {};
    Interaction interaction;

    // Gesture state, read by tests and the paint.
    int hoverHandle = -1;
    int dragHandle = -1;
    bool dragMoved = false;
    bool fineDrag = false;
    juce::Point<float> dragStartMouse;
    juce::Point<float> dragStartPoint;
    juce::Point<float> dragPoint;

private:
    bool hasHandles() const noexcept { return interaction.onDrag != nullptr; }

    // Painting (CQ7SectionGraph_Paint.cpp).
    void paintWell (juce::Graphics&) const;
    void paintGrid (juce::Graphics&) const;
    void paintFigure (juce::Graphics&, float dim) const;
    void paintCurve (juce::Graphics&, float dim) const;
    void paintOverlay (juce::Graphics&, float dim) const;
    void paintHandles (juce::Graphics&, float dim) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionGraph)
};
} // namespace CQ7Graph
