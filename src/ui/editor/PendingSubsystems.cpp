/*
 * Switches the pages of a tabbed panel and keeps the tabs, the mixer and the processor in step. A
 * tab click calls setPage, which stores the page in the processor, updates the strip and the
 * mixer, lays out and then tells the listeners. The table of tabs filled in the panel's
 * constructor decides which pages exist and which take the full width. The strip builds its
 * buttons from the same table, so a button and its entry share one index, and the table must not
 * change afterwards.
 */
#include "PendingSubsystems.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr int kEmptyPanelHeight = 20; // the margin of a panel without active sections
}

//==============================================================================
AdvancedTabStrip::AdvancedTabStrip (AdvancedPanel& owner) : panel (owner)
{
    // Runs while the panel is still being constructed: tabEntries and currentPage are declared
    // before tabStrip in the panel, so both are ready here. Moving tabStrip above them would break
    // this.
    for (const auto& entry : panel.getTabEntries())
    {
        auto* button = buttons.add (new juce::TextButton (entry.title));
        button->getProperties().set ("cq7TabButton", true);
        // A click must not flip the button by itself; refreshSelection sets the lit tab from the
        // current page.
        button->setClickingTogglesState (false);
        const int page = entry.page;
        button->onClick = [this, page] { panel.setPage (page); };
        addAndMakeVisible (button);
    }
    refreshSelection();
}

AdvancedTabStrip::~AdvancedTabStrip() = default;

void AdvancedTabStrip::resized()
{
    const int n = std::max (buttons.size(), 1);
    // Each width is the difference of two rounded edges, so no gap is left at the right. With 5
    // tabs in 203 pixels the edges are 0, 40, 81, 121, 162 and 203.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (getWidth() * i / n, 4, getWidth() * (i + 1) / n - getWidth() * i / n, 24);
}

void AdvancedTabStrip::refreshSelection()
{
    const auto& entries = panel.getTabEntries();
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (entries[(size_t) i].page == panel.getCurrentPage(), juce::dontSendNotification);
}

//==============================================================================
AdvancedPanel::AdvancedPanel (CaldrixAudioProcessor& p)
    : processor (p), tabEntries { { aiPage, "AI", false },
                                  { synthPage, "SYNTH", false },
                                  { fxPage, "FX", false },
                                  { modPage, "MOD", false },
                                  { mixPage, "MIX", true } },
      mixer (p)
{
    currentPage = hasPage (p.getLastAdvancedPage()) ? p.getLastAdvancedPage() : (int) synthPage;
    // The strip was built while currentPage still had its default, so the selection is set again
    // for the restored page.
    tabStrip.refreshSelection();
    addChildComponent (mixer);
    mixer.setVisible (currentPage == mixPage);
}

AdvancedPanel::~AdvancedPanel() = default;

int AdvancedPanel::getRequiredHeight() const
{
    return kEmptyPanelHeight;
}

bool AdvancedPanel::hasPage (int page) const
{
    for (const auto& entry : tabEntries)
        if (entry.page == page)
            return true;
    return false;
}

void AdvancedPanel::resized()
{
    if (currentPage == mixPage)
        mixer.setBounds (12, 10, std::max (0, getWidth() - 24), std::max (0, getHeight() - 20));
}

bool AdvancedPanel::isFullWidthPage (int page) const
{
    for (const auto& entry : tabEntries)
        if (entry.page == page)
            return entry.fullWidth;
    return false;
}

void AdvancedPanel::setPage (int page)
{
    if (! hasPage (page))
        page = synthPage;
    // Stored before the early return, so the processor also learns the page when it is already the
    // one shown.
    processor.setLastAdvancedPage (page);
    if (page == currentPage)
        return;
    // The old state is read before currentPage changes, and the listeners run after it, so they
    // see the new page. Going from AI to MIX fires all three callbacks, from SYNTH to FX just
    // onLayoutChange.
    const bool wasAi = currentPage == aiPage;
    const bool wasFull = isFullWidthPage (currentPage);
    currentPage = page;
    tabStrip.refreshSelection();
    mixer.setVisible (page == mixPage);
    // The mixer gets bounds only while its page is current, so showing it needs a layout even
    // though the panel's size is unchanged.
    resized();
    if (onLayoutChange)
        onLayoutChange();
    if (wasAi != (page == aiPage) && onAiPageChange)
        onAiPageChange();
    if (wasFull != isFullWidthPage (page) && onFullWidthChange)
        onFullWidthChange();
}

void AdvancedPanel::refreshFromPatch()
{
    ++fullRefreshes;
    mixer.refresh();
}

void AdvancedPanel::refreshLiveOverlays()
{
    ++overlayRefreshes;
    const int part = processor.getEditedPart();
    const auto& kinds = CQ7IDs::fxSlotIds();
    // The slot's kind is read anew on each pass, since the edited part or its effects may have
    // changed since the last one.
    for (int slot = 0; slot < (int) std::size (liveReadings); ++slot)
    {
        const int kind = (int) processor.getPatchValue (part, kinds[(size_t) slot], 0.0f);
        liveReadings[slot] = processor.fxLiveReading (part, slot, kind);
    }
}

void AdvancedPanel::updateAllSectionEnabledStates()
{
    ++enabledStateUpdates;
}

void AdvancedPanel::updateEngineSectionVisibility()
{
    ++engineVisibilityUpdates;
}
