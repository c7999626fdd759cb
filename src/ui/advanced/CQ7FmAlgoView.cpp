/*
 * Caches the computed diagram: new inputs and a new size both go through rebuild, while painting
 * draws whatever picture was stored last.
 */
#include "CQ7FmAlgoView.h"

namespace CQ7FmAlgo
{
View::View() = default;
View::~View() = default;

void View::rebuild()
{
    auto next = layout (algorithm, levels, feedback, (float) getWidth(), (float) getHeight());
    if (next == diagram)
        return;
    diagram = std::move (next);
    repaint();
}

void View::paint (juce::Graphics& g)
{
    if (diagram.algorithm >= 0)
        CQ7FmAlgo::paint (g, diagram, (float) getWidth(), (float) getHeight());
}

void View::resized()
{
    rebuild();
}
} // namespace CQ7FmAlgo
