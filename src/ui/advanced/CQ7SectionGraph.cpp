/*
 * Keeps what the plot shows and turns mouse events on its handles into begin, drag and end calls.
 * A press records where the mouse and the handle stood, each drag works out a position from that
 * record, and release or destruction ends the gesture. The position goes to the owner through
 * onDrag; the drawn handle moves only when the owner hands back new data through setData. Hit
 * testing and painting share toPixel, so the two agree on where a handle is.
 */
#include "ui/advanced/CQ7SectionGraph.h"

#include <cmath>

namespace CQ7Graph
{
namespace
{
bool samePoints (const std::vector<juce::Point<float>>& a, const std::vector<juce::Point<float>>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (! (a[i].x == b[i].x && a[i].y == b[i].y))
            return false;
    return true;
}

// A drag position component: limited to 0..1, not-a-number becomes 0.
float limitUnit (float v) noexcept
{
    // The test comes first because jlimit compares, and every comparison with a NaN is false, so
    // it would pass the NaN on.
    return std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

bool Stem::operator== (const Stem& other) const noexcept
{
    return x == other.x && y == other.y && alternate == other.alternate;
}

bool Data::operator== (const Data& other) const noexcept
{
    return active == other.active && markerX == other.markerX && baseline == other.baseline &&
           samePoints (curve, other.curve) && samePoints (handles, other.handles) &&
           samePoints (reference, other.reference) && stems == other.stems && gridX == other.gridX &&
           gridY == other.gridY && label == other.label;
}

SectionGraph::SectionGraph (Kind graphKind) : kind (graphKind)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

SectionGraph::~SectionGraph()
{
    // The owner's edit must not stay open when the graph goes mid-gesture.
    if (dragHandle >= 0 && dragMoved)
    {
        // Cleared before the call, so a callback that looks at the graph finds no gesture open.
        dragHandle = -1;
        dragMoved = false;
        if (interaction.onEnd)
            interaction.onEnd();
    }
}

void SectionGraph::setInteraction (Interaction newInteraction)
{
    interaction = std::move (newInteraction);
    setInterceptsMouseClicks (hasHandles(), false);
}

bool SectionGraph::setData (Data newData)
{
    if (newData == data)
        return false;
    // A running drag keeps its own start point, so data set from inside onDrag moves the drawn
    // handle without shifting the mouse mapping.
    data = std::move (newData);
    repaint();
    return true;
}

bool SectionGraph::setOverlay (int newKind, std::array<float, 4> values)
{
    bool same = newKind == overlayKind;
    for (std::size_t i = 0; i < values.size(); ++i)
        same = same && values[i] == overlay[i];
    if (same)
        return false;
    overlayKind = newKind;
    overlay = values;
    repaint();
    return true;
}

float SectionGraph::plotWidth() const noexcept
{
    // 18 is kMargin on both sides: 200 pixels leave 182, and 10 pixels give 0.
    return (float) juce::jmax (getWidth() - 18, 0);
}

float SectionGraph::plotHeight() const noexcept
{
    return (float) juce::jmax (getHeight() - 18, 0);
}

juce::Point<float> SectionGraph::toPixel (juce::Point<float> p) const noexcept
{
    const float ph = plotHeight();
    // Pixels grow downward, so y is flipped: with a plot height of 100, y 0.6 lands at 9 + 100 -
    // 60 = 49.
    return { kMargin + p.x * plotWidth(), kMargin + ph - p.y * ph };
}

int SectionGraph::handleAt (juce::Point<float> position) const
{
    if (! hasHandles())
        return -1;
    int hit = -1;
    // The radius is the first distance to beat. Because of the <= below, a tie goes to the later
    // handle, which is also the one painted on top.
    float best = kHitRadius;
    for (int i = 0; i < (int) data.handles.size(); ++i)
    {
        const float distance = toPixel (data.handles[(std::size_t) i]).getDistanceFrom (position);
        if (distance <= best)
        {
            best = distance;
            hit = i;
        }
    }
    return hit;
}

void SectionGraph::setHoverAt (juce::Point<float> position)
{
    const int hovered = handleAt (position);
    if (hovered == hoverHandle)
        return;
    hoverHandle = hovered;
    setMouseCursor (hovered >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

juce::String SectionGraph::getTooltip()
{
    if (hoverHandle >= 0 && interaction.handleText)
        return interaction.handleText (hoverHandle);
    return {};
}

void SectionGraph::mouseMove (const juce::MouseEvent& e)
{
    if (dragHandle < 0)
        setHoverAt (e.position);
}

void SectionGraph::mouseExit (const juce::MouseEvent&)
{
    // A point far outside the plot is in reach of no handle there, so the hover clears. During a
    // drag it stays.
    if (dragHandle < 0)
        setHoverAt ({ -1000.0f, -1000.0f });
}

void SectionGraph::mouseDown (const juce::MouseEvent& e)
{
    if (! hasHandles() || ! isEnabled() || data.handles.empty())
        return;
    const int hit = handleAt (e.position);
    if (hit < 0)
        return;
    dragHandle = hit;
    hoverHandle = hit;
    dragMoved = false;
    fineDrag = e.mods.isShiftDown();
    dragStartMouse = e.position;
    // The drag starts from the handle's own position, so a press a few pixels off its centre does
    // not make it jump.
    dragStartPoint = data.handles[(std::size_t) hit];
    dragPoint = dragStartPoint;
    repaint();
}

void SectionGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle < 0)
        return;
    // Switching between fine and normal movement continues from where the handle is.
    const bool fine = e.mods.isShiftDown();
    if (fine != fineDrag)
    {
        // Without a new start the whole distance would be rescaled: 60 pixels already moved would
        // shrink to 10 at the press of Shift.
        fineDrag = fine;
        dragStartMouse = e.position;
        dragStartPoint = dragPoint;
    }
    const float pw = plotWidth(), ph = plotHeight();
    if (pw < 1.0f || ph < 1.0f)
        return;
    const float f = fineDrag ? kFineFactor : 1.0f;
    // Measured from the start and not from the last event, so rounding does not add up. On a plot
    // 200 wide, 20 pixels right add 0.1, or about 0.017 with Shift.
    const juce::Point<float> p { limitUnit (dragStartPoint.x + f * (e.position.x - dragStartMouse.x) / pw),
                                 limitUnit (dragStartPoint.y - f * (e.position.y - dragStartMouse.y) / ph) };
    if (! dragMoved)
    {
        if (p == dragStartPoint)
            return; // a click without movement opens no gesture
        dragMoved = true;
        if (interaction.onBegin)
            interaction.onBegin();
    }
    dragPoint = p;
    interaction.onDrag (dragHandle, p);
    repaint();
}

void SectionGraph::mouseUp (const juce::MouseEvent& e)
{
    if (dragHandle >= 0)
    {
        const bool moved = dragMoved;
        dragHandle = -1;
        dragMoved = false;
        if (moved && interaction.onEnd)
        {
            // The callback may delete the graph or replace its callbacks. The copy keeps the
            // running function alive, and the pointer tells whether members may still be touched.
            const juce::Component::SafePointer<SectionGraph> alive (this);
            const auto onEnd = interaction.onEnd;
            onEnd();
            if (alive == nullptr)
                return;
        }
        repaint();
    }
    // Hover stood still during the drag and catches up with the mouse here.
    setHoverAt (e.position);
}

void SectionGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! hasHandles() || ! interaction.onReset || data.handles.empty())
        return;
    const int hit = handleAt (e.position);
    if (hit < 0)
        return;
    // The reset is one gesture of its own. The callbacks are copied: the owner may replace them meanwhile.
    const juce::Component::SafePointer<SectionGraph> alive (this);
    const Interaction calls = interaction;
    if (calls.onBegin)
        calls.onBegin();
    // Only locals are used from the copy to the last callback, so the sequence completes even if
    // one of them deletes the graph.
    calls.onReset (hit);
    if (calls.onEnd)
        calls.onEnd();
    if (alive != nullptr)
        repaint();
}
} // namespace CQ7Graph
