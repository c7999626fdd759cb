#pragma once

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "support/RepaintSpy.h"

#include "processor/PluginProcessor.h"
#include "ui/advanced/AdvancedPanel.h"
#include "ui/advanced/FxChainModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The panel's private state, for the tests that check it.
namespace AdvancedPanelTest
{
struct Access
{
    using Section = AdvancedPanel::Section;
    using Item = AdvancedPanel::SectionItem;

    static std::vector<Section>& sections (AdvancedPanel& p) noexcept { return p.sections; }
    static juce::OwnedArray<ParamControl>& controls (AdvancedPanel& p) noexcept { return p.controls; }
    static const juce::StringArray& listenedIds (AdvancedPanel& p) noexcept { return p.listenedIds; }
    static int& cardGeneration (AdvancedPanel& p) noexcept { return p.cardGeneration; }
    static int& fxFirstCard (AdvancedPanel& p) noexcept { return p.fxFirstCard; }
    static int& fxSelectedSlot (AdvancedPanel& p) noexcept { return p.fxSelectedSlot; }
    static int& fxSelectedKind (AdvancedPanel& p) noexcept { return p.fxSelectedKind; }
    static int& fxCardsPart (AdvancedPanel& p) noexcept { return p.fxCardsPart; }
    static int currentPageRaw (AdvancedPanel& p) noexcept { return p.currentPage; }
    static int dimEvaluations (AdvancedPanel& p) noexcept { return p.dimEvaluations; }
    static int dimAlphaWrites (AdvancedPanel& p) noexcept { return p.dimAlphaWrites; }
    static juce::Font cardTitleFont() { return AdvancedPanel::cardTitleFont(); }
    static constexpr float kTitleMinScale = AdvancedPanel::kTitleMinScale;

    // The FX page's chain model, geometry and pointer state.
    static std::unique_ptr<FxChainModel>& fxChain (AdvancedPanel& p) noexcept { return p.fxChain; }
    static juce::Rectangle<int> fxAddTile (AdvancedPanel& p) noexcept { return p.fxAddTile; }
    static juce::Rectangle<int> fxScrollLeft (AdvancedPanel& p) noexcept { return p.fxScrollLeft; }
    static juce::Rectangle<int> fxScrollRight (AdvancedPanel& p) noexcept { return p.fxScrollRight; }
    static int& fxHoverRemove (AdvancedPanel& p) noexcept { return p.fxHoverRemove; }
    static int& fxHoverKindBox (AdvancedPanel& p) noexcept { return p.fxHoverKindBox; }
    static int& fxHoverScroll (AdvancedPanel& p) noexcept { return p.fxHoverScroll; }
    static void rebuildFxCards (AdvancedPanel& p) { p.rebuildFxCards(); }

    // Appends a test-only card through the panel's own factory and returns it.
    static Section& addCard (AdvancedPanel& p, int page, const juce::String& title, std::initializer_list<Item> items,
                             bool headerToggle = false)
    {
        p.addSection (page, title, items, p.apvts, headerToggle);
        return p.sections.back();
    }

    static juce::Rectangle<int> modGridRect (AdvancedPanel& p) noexcept { return p.modGridRect; }
    static const std::vector<std::pair<juce::Rectangle<int>, juce::String>>& modHeaderLabels (AdvancedPanel& p) noexcept
    {
        return p.modHeaderLabels;
    }

    // The constructor's knob-style pass again, over every card as it stands.
    static void applyKnobStyles (AdvancedPanel& p) { p.applyKnobStyles(); }

    // Graph wiring.
    static void setLastSectionGraph (AdvancedPanel& p, Section::GraphKind kind, const juce::String& a,
                                     const juce::String& b, const juce::String& c, const juce::String& d)
    {
        p.setLastSectionGraph (kind, a, b, c, d);
    }
    static void makeFxCardGraph (AdvancedPanel& p, Section& s) { p.makeFxCardGraph (s); }
    static void refreshGraphs (AdvancedPanel& p) { p.refreshGraphs(); }
    static void endGraphGestures (AdvancedPanel& p) { p.endGraphGestures (false); }
    static void attachStepSurface (AdvancedPanel& p, const juce::String& host, const juce::String& source)
    {
        p.attachStepSurface (host, source);
    }

    static Section* find (AdvancedPanel& p, const juce::String& title)
    {
        for (auto& s : p.sections)
            if (s.title == title)
                return &s;
        return nullptr;
    }
};
} // namespace AdvancedPanelTest

namespace CQ7Test
{
// A processor and a real panel of the worked examples' size: 1024 x 800, 1000 px of content inside
// 12 px margins. The panel is visible (repaints are heard) but not on the desktop. Callbacks count
// their calls.
struct PanelRig
{
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 800;

    FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = makeEditProcessor();
    std::unique_ptr<AdvancedPanel> panel;

    int layoutChanges = 0;
    int aiPageChanges = 0;
    int fullWidthChanges = 0;

    PanelRig() { open(); }

    // A new panel over the same processor, as a reopened editor makes it.
    AdvancedPanel& open()
    {
        panel.reset();
        panel = std::make_unique<AdvancedPanel> (*processor);
        panel->setBounds (0, 0, kWidth, kHeight);
        panel->setVisible (true);
        panel->onLayoutChange = [this] { ++layoutChanges; };
        panel->onAiPageChange = [this] { ++aiPageChanges; };
        panel->onFullWidthChange = [this] { ++fullWidthChanges; };
        return *panel;
    }

    void resetCounts() { layoutChanges = aiPageChanges = fullWidthChanges = 0; }

    std::vector<AdvancedPanel::Section>& sections() { return AdvancedPanelTest::Access::sections (*panel); }

    AdvancedPanel::Section& card (const juce::String& title)
    {
        auto* s = AdvancedPanelTest::Access::find (*panel, title);
        jassert (s != nullptr);
        return *s;
    }

    // A patch value of the edited part, written as one edit.
    void write (const juce::String& id, float plain)
    {
        processor->setPatchValue (processor->getEditedPart(), id, plain);
    }

    int onlyTabOn() const;
};

// The tab of the strip that is on, or -1 when none or more than one is.
inline int onlyTabOn (AdvancedTabStrip& strip)
{
    int on = -1;
    for (int i = 0; i < strip.getNumTabs(); ++i)
        if (strip.getTab (i)->getToggleState())
        {
            if (on >= 0)
                return -1;
            on = i;
        }
    return on;
}

inline int PanelRig::onlyTabOn() const
{
    return CQ7Test::onlyTabOn (panel->getTabStrip());
}
} // namespace CQ7Test
