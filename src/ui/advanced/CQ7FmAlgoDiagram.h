#pragma once

#include "CQ7Limits.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The geometry of the FM algorithm picture, computed from the voice's own algorithm table so that the
// picture always shows what the voice plays, and its painting. Message thread only.
namespace CQ7FmAlgo
{
// One operator's box.
struct Box
{
    juce::Rectangle<float> rect;
    int op = 0;         // operator number - 1
    float level = 0.0f; // 0..1
    bool carrier = false;

    bool operator== (const Box& other) const noexcept;
};

// A polyline drawn with an arrowhead at its last point.
struct Link
{
    std::vector<juce::Point<float>> points;
    float intensity = 0.0f; // 0..1
    bool output = false;    // a carrier's output line

    bool operator== (const Link& other) const noexcept;
};

struct Diagram
{
    int algorithm = -1;   // the clamped index it was built for; -1 before the first build
    bool vertical = true; // depth levels are rows, modulators above their targets
    bool chain = false;   // the two-row chain arrangement
    float side = 0.0f;    // box side of the row/column arrangement
    std::vector<Box> boxes;
    std::vector<Link> links;

    bool operator== (const Diagram& other) const noexcept;
    bool operator!= (const Diagram& other) const noexcept { return ! (*this == other); }
};

// The picture of algorithm (clamped to the table) in a view of w x h px.
Diagram layout (int algorithm, const float (&levels)[CQ7Limits::kFmOperators], float feedback, float w, float h);

// Draws the diagram over the view's w x h area: well, inner shadow, links, boxes.
void paint (juce::Graphics& g, const Diagram& diagram, float w, float h);
} // namespace CQ7FmAlgo
