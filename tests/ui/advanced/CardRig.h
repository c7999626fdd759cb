#pragma once

#include "ui/advanced/PanelRig.h"

#include <gtest/gtest.h>

#include <utility>

namespace CQ7Test
{
// The panel rig with the look-ups the layout tests make: cards by title or index, test cards added
// through the panel's own factory, and the MOD page's grid.
struct CardRig : PanelRig
{
    using Section = AdvancedPanel::Section;
    using Items = std::initializer_list<AdvancedPanel::SectionItem>;

    Section& add (int page, const juce::String& title, Items items, bool headerToggle = false)
    {
        return AdvancedPanelTest::Access::addCard (*panel, page, title, items, headerToggle);
    }

    using PanelRig::card;
    Section& card (int index) { return sections()[static_cast<size_t> (index)]; }

    int index (const juce::String& title)
    {
        for (size_t i = 0; i < sections().size(); ++i)
            if (sections()[i].title == title)
                return static_cast<int> (i);
        ADD_FAILURE() << "no card " << title;
        return -1;
    }

    int sectionCount() { return static_cast<int> (sections().size()); }

    static size_t controlIndex (const Section& s, const juce::String& id)
    {
        for (size_t i = 0; i < s.controls.size(); ++i)
            if (s.controls[i]->paramId == id)
                return i;
        ADD_FAILURE() << "no control " << id << " on " << s.title;
        return 0;
    }

    // The edited part's engine, as the band rules round it.
    int engine() { return juce::roundToInt (processor->getPatchValue (processor->getEditedPart(), "engine", 0.0f)); }

    juce::Rectangle<int> modGridRect() { return AdvancedPanelTest::Access::modGridRect (*panel); }
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> modHeaderLabels()
    {
        return AdvancedPanelTest::Access::modHeaderLabels (*panel);
    }
};
} // namespace CQ7Test
