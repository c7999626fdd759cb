#pragma once

#include "gui/ArtefactPng.h"
#include "ui/advanced/CQ7SectionGraph.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

// Graphs on card surfaces as the panel shows them, written as pictures for review.
namespace CQ7Test
{
struct GraphCard
{
    juce::String title;
    std::unique_ptr<CQ7Graph::SectionGraph> graph;
};

// Cards of w x h logical pixels in rows of `columns`, each with its title and the graph below it, on the
// window ground, at `scale` physical pixels per logical one.
inline juce::Image paintGraphSheet (const std::vector<GraphCard>& cards, int columns, int w, int h, float scale)
{
    const int gap = 10;
    const int rows = ((int) cards.size() + columns - 1) / columns;
    const int width = gap + columns * (w + gap), height = gap + rows * (h + gap);
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) width * scale),
                       (int) std::ceil ((float) height * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    CQ7Neu::fillGround (g, { 0.0f, 0.0f, (float) width, (float) height });
    for (int i = 0; i < (int) cards.size(); ++i)
    {
        const juce::Rectangle<int> card (gap + (i % columns) * (w + gap), gap + (i / columns) * (h + gap), w, h);
        CQ7Neu::drawShadow (g, card.toFloat(), 10.0f, 4.0f, 10.0f, 0.0f, juce::Colour (0x73000000));
        CQ7Neu::fillSurface (g, card.toFloat().reduced (4.0f), 10.0f, 1.0f);
        g.setColour (juce::Colour (0xfff3f6f9));
        g.setFont (CQ7Fonts::bold (11.5f).withExtraKerningFactor (0.04f));
        g.drawText (cards[(std::size_t) i].title, card.getX() + 10, card.getY() + 8, card.getWidth() - 20, 14,
                    juce::Justification::centredLeft, true);
        auto& graph = *cards[(std::size_t) i].graph;
        graph.setBounds (card.getX() + 8, card.getY() + 30, card.getWidth() - 16, card.getHeight() - 38);
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (graph.getPosition());
        g.reduceClipRegion (graph.getLocalBounds());
        graph.paint (g);
    }
    return image;
}

// The sheet at scale 1 and 2, as <name>@100.png and <name>@200.png.
inline void writeGraphSheet (const juce::String& name, const std::vector<GraphCard>& cards, int columns, int w, int h)
{
    CQ7GuiTest::writePng (paintGraphSheet (cards, columns, w, h, 1.0f), name + "@100.png");
    CQ7GuiTest::writePng (paintGraphSheet (cards, columns, w, h, 2.0f), name + "@200.png");
}

inline GraphCard graphCard (const juce::String& title, CQ7Graph::SectionGraph::Kind kind, CQ7Graph::Data data)
{
    GraphCard card { title, std::make_unique<CQ7Graph::SectionGraph> (kind) };
    card.graph->data = std::move (data);
    return card;
}
} // namespace CQ7Test
