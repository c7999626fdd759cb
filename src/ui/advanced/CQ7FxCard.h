#pragma once

#include "ui/controls/CQ7SynthCardTier.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The geometry of the FX page: where an effect card puts its header, graph and controls, and how the
// chain strip and the window of effect cards share the page. Pure functions of their inputs.
namespace CQ7FxCard
{
// One fixed place of a card grid; a span of 0 or less counts as 1.
struct GridCell
{
    int column = 0;
    int row = 0;
    int columnSpan = 1;
};

// The one header form of an effect card: slot badge and title on one line.
enum class Head
{
    badgeAndTitle
};

// Where a card's parts go, relative to its top-left corner. A control without a place keeps an empty
// rectangle.
struct CardPlan
{
    std::vector<juce::Rectangle<int>> rects;
    juce::Rectangle<int> badge;
    juce::Rectangle<int> title;
    juce::Rectangle<int> graph;
    int columns = 1;
    int cellWidth = 62;
    int width = 0;
    int height = 0;
    bool onGrid = false; // placed on the grid; otherwise in rows
};

// The FX page in page coordinates: the chain strip with its nodes and add tile, the window of at most
// three cards with the scroll zones either side, and the page height.
struct Flow
{
    juce::Rectangle<int> strip;
    juce::Rectangle<int> stripHeader;
    std::vector<juce::Rectangle<int>> nodes;
    int nodeSize = 1;
    std::vector<juce::Point<int>> nodeLinks;
    juce::Rectangle<int> addTile;
    int firstCard = -1;
    int visibleCards = 0;
    int cardWidth = 1;
    int cardHeight = 429;
    std::vector<juce::Rectangle<int>> cards; // empty for cards outside the window
    std::vector<juce::Point<int>> cardLinks;
    juce::Rectangle<int> windowMark;
    juce::Rectangle<int> scrollLeft;
    juce::Rectangle<int> scrollRight;
    int scrollLeftTo = -1;
    int scrollRightTo = -1;
    int height = 0;
};

inline constexpr int kMinCardHeight = 429;
inline constexpr int kCardsShown = 3;

// The EQ card's grid: high-pass band, the two bells and the low-pass band in four columns, the two
// switches on top (the bells' switch across both bell columns). One cell per EQ frame, frame order.
const std::vector<GridCell>& eqGrid();

// Places a card's controls by tier: on the grid when one is given with a cell per control and every
// cell fits the columns the width allows, else in rows (selector and switch pairs, then Primary and
// Secondary knob rows, centred).
CardPlan plan (const std::vector<CQ7SynthCard::Tier>& tiers, bool hasGraph, int width, Head head,
               const std::vector<GridCell>* grid);

// Moves a row plan's rows up so that empty rows leave no gap; the rows keep 6 px apart from y 142.
void compactRows (CardPlan& plan);

// The first card of the window that shows the focused card, keeping the stored start while it can.
int windowStart (int cards, int focused, int storedStart);
} // namespace CQ7FxCard
