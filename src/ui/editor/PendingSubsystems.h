#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CaldrixAudioProcessor;

// Stand-ins for the parts of the window that are not built yet, each with the interface its real
// counterpart keeps, so that the editor's pieces around them can be built and tested now.

// The tabbed editing panel: no pages or sections yet, so it needs only its margin and paints nothing.
class AdvancedPanel : public juce::Component
{
public:
    explicit AdvancedPanel (CaldrixAudioProcessor&);
    ~AdvancedPanel() override;

    // The height the panel needs at its current width for its current page.
    int getRequiredHeight() const;

    // Set by the drawer; called when the page or the effect cards change.
    std::function<void()> onLayoutChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
