/*
 * Builds one tab button for each of the panel's entries and mirrors the panel's current page in
 * their on/off states. A click goes to the panel's setPage and flips no button by itself;
 * refreshSelection reads the page back, so the selection has one owner, the panel. resized places
 * the buttons, and paint derives the track from the bounds found on them, so the track follows the
 * tabs without a layout of its own.
 */
#include "AdvancedTabStrip.h"

#include "AdvancedPanel.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"

#include <algorithm>

namespace
{
constexpr int kRadioGroup = 1;
constexpr juce::uint32 kTextOff = 0xffaeb6c1;
constexpr juce::uint32 kTextOn = 0xff9ccbf0;
constexpr juce::uint32 kAiGlow = 0xffd9c9a3;
constexpr juce::uint32 kTrackTop = 0xff0d0f12;
constexpr juce::uint32 kTrackBottom = 0xff191c21;
constexpr juce::uint32 kTrackShadow = 0xbf000000;
constexpr int kTrackGrow = 3;
constexpr float kTrackMaxRadius = 12.0f;
} // namespace

AdvancedTabStrip::AdvancedTabStrip (AdvancedPanel& owner) : panel (owner)
{
    for (const auto& entry : panel.getTabEntries())
    {
        auto* button = buttons.add (new PopupSafeMouse<juce::TextButton> (entry.title));
        if (entry.page == AdvancedPanel::aiPage)
            button->setColour (CQ7LookAndFeel::glowTextColourId, juce::Colour (kAiGlow));
        // A click must not toggle: the framework would turn the previous tab off with a click of its own,
        // which would show the old page first. setPage sets the states instead.
        button->setClickingTogglesState (false);
        button->setRadioGroupId (kRadioGroup, juce::dontSendNotification);
        button->getProperties().set ("cq7TabButton", true);
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (kTextOff));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (kTextOn));
        // The callback keeps its own copy of the page number, because entry is gone once the loop
        // moves on.
        const int page = entry.page;
        button->onClick = [this, page] { panel.setPage (page); };
        addAndMakeVisible (button);
    }
    refreshSelection();
}

AdvancedTabStrip::~AdvancedTabStrip() = default;

void AdvancedTabStrip::refreshSelection()
{
    // Button i stands for entry i, as the constructor added them in that order, so the panel's
    // entries must keep their number and order while the strip lives.
    const auto& entries = panel.getTabEntries();
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (entries[(size_t) i].page == panel.getCurrentPage(), juce::dontSendNotification);
}

void AdvancedTabStrip::resized()
{
    const int n = buttons.size();
    const int width = getWidth();
    // Centres n tabs and n - 1 gaps, and starts at 0 when they don't fit. Three tabs need 176 px:
    // a width of 200 gives x0 = 12, while 150 gives 0 and tab widths of 56, 56 and 30. Tabs past
    // the end get width 0.
    const int x0 = std::min (std::max (0, (width - kTabWidth * n - kTabGap * std::max (n, 1) + kTabGap) / 2), width);
    const int y = (getHeight() - kTabHeight) / 2;
    int x = x0;
    int remaining = width - x0;
    for (auto* button : buttons)
    {
        const int w = std::max (std::min (kTabWidth, remaining), 0);
        button->setBounds (x, y, w, kTabHeight);
        x += w;
        remaining -= w;
        const int gap = std::max (std::min (kTabGap, remaining), 0);
        x += gap;
        remaining -= gap;
    }
}

void AdvancedTabStrip::paint (juce::Graphics& g)
{
    if (buttons.isEmpty())
        return;

    juce::Rectangle<int> united;
    for (auto* button : buttons)
        if (button->getWidth() > 0 && button->getHeight() > 0)
            united = united.isEmpty() ? button->getBounds() : united.getUnion (button->getBounds());
    const auto track = united.expanded (kTrackGrow).getIntersection (getLocalBounds()).toFloat();
    if (track.isEmpty())
        return;

    // Tabs 22 px high give a 28 px track and radius 12; in a strip only 22 px high the track is
    // cut to 22 and the radius falls to 11, so the ends stay round.
    const float radius = std::min (kTrackMaxRadius, track.getHeight() / 2.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (kTrackTop), track.getCentreX(), track.getY(),
                                             juce::Colour (kTrackBottom), track.getCentreX(), track.getBottom(),
                                             false));
    g.fillRoundedRectangle (track, radius);
    CQ7Neu::drawInset (g, track, radius, 2.0f, 4.4f, juce::Colour (kTrackShadow), 1.0f);
}
