#pragma once

#include "CQ7Limits.h"
#include "ui/editor/MixerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CaldrixAudioProcessor;

// Stand-ins for the parts of the window that are not built yet, each with the interface its real
// counterpart keeps, so that the editor's components around them can be built and tested now.

class AdvancedPanel;

// The panel's page tabs. The editor re-parents the strip into its header; a click chooses the page and
// keeps it in the processor so that the next editor opens on it.
class AdvancedTabStrip : public juce::Component
{
public:
    explicit AdvancedTabStrip (AdvancedPanel&);
    ~AdvancedTabStrip() override;

    void resized() override;
    void refreshSelection();

    int getNumTabs() const noexcept { return buttons.size(); }
    juce::TextButton* getTab (int index) const noexcept { return buttons[index]; }

private:
    AdvancedPanel& panel;
    juce::OwnedArray<juce::TextButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedTabStrip)
};

// The tabbed editing panel: pages and tabs but no sections yet, so it needs only its margin and paints
// nothing. It owns the mixer, a hidden child shown on the MIX page. Its refresh entry points count
// their calls (the full refresh also refreshes the mixer); the live-overlay refresh reads every effect
// slot of the edited part as the effect figures will.
class AdvancedPanel : public juce::Component
{
public:
    enum Page
    {
        synthPage = 0,
        fxPage = 1,
        modPage = 2,
        aiPage = 3,
        mixPage = 9 // 4 to 8 have no page
    };

    struct TabEntry
    {
        int page = 0;
        const char* title = "";
        bool fullWidth = false; // the page takes the editor's whole width: no part column
    };

    // What only the editor's refresh timer reads and writes.
    struct RefreshTrack
    {
        bool hasLast = false;
        int lastPart = -1;
        int lastChangeCounter = 0;
        std::uint64_t fingerprint = 0;
        bool hasFingerprint = false;
        bool lastRefreshChanged = false;
        int ticksSinceRefresh = 0;
    };

    explicit AdvancedPanel (CaldrixAudioProcessor&);
    ~AdvancedPanel() override;

    // The height the panel needs at its current width for its current page.
    int getRequiredHeight() const;

    int getCurrentPage() const noexcept { return currentPage; }
    // Shows a page (one without a tab is the SYNTH page); tells the editor when the AI page or the
    // full-width state came or went.
    void setPage (int page);
    bool hasPage (int page) const;
    MixerPanel& getMixer() noexcept { return mixer; }

    void resized() override;
    const std::vector<TabEntry>& getTabEntries() const noexcept { return tabEntries; }
    bool isFullWidthPage (int page) const;
    AdvancedTabStrip& getTabStrip() noexcept { return tabStrip; }

    // Set by the drawer; called when the page or the effect cards change.
    std::function<void()> onLayoutChange;
    std::function<void()> onAiPageChange;
    std::function<void()> onFullWidthChange;

    // Set by parameter listeners on any thread; the editor's timer takes it.
    std::atomic<bool> parametersDirty { false };

    void refreshFromPatch();
    void refreshLiveOverlays();
    void updateAllSectionEnabledStates();
    void updateEngineSectionVisibility();

    RefreshTrack refreshTrack;

    // What the layout fingerprint is made of.
    std::uint32_t fxCardsRebuildCount = 0;
    int fxShownSlot = 0;
    int fxShownKind = 0;
    int fxFirstCardInView = 0;
    int fxCardsPart = -1;
    int sectionCount = 0;
    bool hasFxChainModel = false;
    int fxChainSelectedSlot = 0;

    // Calls of the refresh entry points, and the last live readings per slot of the edited part.
    int fullRefreshes = 0;
    int overlayRefreshes = 0;
    int enabledStateUpdates = 0;
    int engineVisibilityUpdates = 0;
    float liveReadings[CQ7Limits::kFxSlots] {};

private:
    CaldrixAudioProcessor& processor;
    std::vector<TabEntry> tabEntries;
    int currentPage = synthPage;
    AdvancedTabStrip tabStrip { *this };
    MixerPanel mixer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
