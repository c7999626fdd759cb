#include "PendingSubsystems.h"

namespace
{
constexpr int kEmptyPanelHeight = 20; // the margin of a panel without active sections
}

AdvancedPanel::AdvancedPanel (CaldrixAudioProcessor& processor)
{
    juce::ignoreUnused (processor);
}

AdvancedPanel::~AdvancedPanel() = default;

int AdvancedPanel::getRequiredHeight() const
{
    return kEmptyPanelHeight;
}
