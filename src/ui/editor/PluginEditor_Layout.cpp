// The editor's fixed logical layout, the guard that keeps that size, and the
// scale: the host's factor times the user's percent, limited to what fits on
// the display.

#include "ui/editor/PluginEditor.h"

#include "ui/editor/CQ7UserSettings.h"

#include <algorithm>
#include <cmath>

// Lays out the children only at the exact logical size; at another size it leaves them where they
// are and posts a restore, whose setBounds brings control back here. Visibility of the rack,
// column plate and prompt panel is also set from the current page, so a page change needs another
// run.
void CaldrixAudioProcessorEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    if (W != kLogicalWidth || H != getLogicalHeight())
    {
        scheduleLogicalSizeRestore();
        return;
    }

    // Moves x to the left by n but not below 0. The right side of the header is placed with it,
    // from the edge inwards: from 1280 the meter starts at 1102, the master block at 962 and the
    // menu button at 890.
    const auto take = [] (int& x, int n) { x -= std::min (x, n); };

    if (accountDialog != nullptr)
        accountDialog->setBounds (0, 0, W, H);

    const int hh = std::min (H, 32);
    header.setBounds (0, 0, W, hh);
    headerShadow.setBounds (0, 32, W, 14);
    const int y = (hh - 24) / 2;

    int x = W;
    take (x, 38); // the avatar, drawn by the header
    take (x, 8);
    take (x, 132);
    outputMeter.setBounds (x, y, 132, 24);
    take (x, 8);
    take (x, 132);

    // Label and knob share a block of 132. The label gets its text width plus one, the knob the
    // rest: a width of 50 gives 51 and 81. The cap of 131 keeps the knob's width from going
    // negative.
    const int lw = (int) std::ceil (masterLabel.getFont().getStringWidthFloat (masterLabel.getText())) +
                   masterLabel.getBorderSize().getLeftAndRight();
    const int lc = std::min (lw, 131);
    masterLabel.setBounds (x, y, lc + 1, 24);
    masterKnob.setBounds (x + lc + 1, y, 131 - lc, 24);

    take (x, 8);
    take (x, 64);
    menuButton.setBounds (x, y, 64, 24);
    take (x, 8);
    const int u = std::min (x, HeaderUndoRedo::kNeededWidth);
    x -= u;
    undoRedo.setBounds (x, 0, u, hh);

    const int t = HeaderComponent::mirqTextWidth() + 96;
    transport.setBounds (t, 0, std::min (std::max (W - t, 0), HeaderTransport::kNeededWidth), hh);

    auto& panel = drawer.getPanel();
    const int r = t + transport.getWidth();
    // Centres the 304 wide tab strip between the transport's right edge and the undo buttons' left
    // edge: with r at 500 and x at 900 it starts at 548.
    panel.getTabStrip().setBounds (r + (x - r - 304) / 2, 0, 304, hh);

    // b is the height between header and keyboard. It is 630 in both modes, 720 - 32 - 58 or 662 -
    // 32, so the panels stay put when the keyboard is toggled.
    int b = H - hh;
    juce::Rectangle<int> keyArea;
    if (keyboardShown)
    {
        const int kh = std::min (b, 58);
        b -= kh;
        keyArea = { 0, hh + b, W, kh };
    }
    else
    {
        // Without the keyboard its area starts at the bottom edge, so it lies outside the window
        // while keeping its normal size.
        keyArea = { 0, H, W, 58 };
    }
    keyboard.setBounds (12, keyArea.getY() + 4, std::max (W - 24, 0), std::max (keyArea.getHeight() - 8, 0));
    if (W - 24 > 0)
        keyboard.setKeyWidth ((float) (W - 24) / 36.0f);

    const bool fullWidth = panel.isFullWidthPage (panel.getCurrentPage());
    const int c = fullWidth ? 0 : std::min (W, 240);
    columnPlate.setBounds (0, hh, 252, std::max (b, -12) + 12);
    columnPlate.setVisible (! fullWidth);
    rack.setBounds (8, hh + 4, 224, std::max (b - 8, 0));
    rack.setVisible (! fullWidth);

    // The main area is aligned to the bottom: of the 630 available it takes 624, and the 6 left
    // over sit above it, giving a mainY of 38.
    int h = std::min (b, 624);
    const int mainY = hh + b - h;
    const int mainX = c + 12;
    const int w = std::max (W - c - 24, 0);
    h = std::max (h, 0);
    drawer.setBounds (mainX, mainY, w, h);

    scaleGrip.setBounds (W - 16, H - 16, 16, 16);
    // The order matters: the grip is raised above the panels first, then an open account dialog
    // above the grip, so the dialog covers the whole editor.
    scaleGrip.toFront (false);
    if (accountDialog != nullptr)
        accountDialog->toFront (false);

    promptPanel.setBounds (mainX, mainY, w, h);
    promptPanel.setVisible (panel.getCurrentPage() == AdvancedPanel::aiPage);

    banner.setBounds (c + 20, mainY + h - 24, w - 16, 18);
}

void CaldrixAudioProcessorEditor::scheduleLogicalSizeRestore()
{
    // One posted restore serves any number of wrong sizes reported before it runs. Posting it also
    // keeps the size from being changed again in the middle of the resize being handled.
    if (sizeRestorePending)
        return;
    sizeRestorePending = true;
    ++sizeRestoresPosted;
    juce::MessageManager::callAsync (
        [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this)]
        {
            auto* editor = safe.get();
            if (editor == nullptr)
                return;
            // Cleared before setBounds, so a resized() reached from that call can post a new
            // restore. The size is compared afresh, as it or the keyboard may have changed since
            // posting.
            editor->sizeRestorePending = false;
            const int h0 = editor->getLogicalHeight();
            if (editor->getWidth() != kLogicalWidth || editor->getHeight() != h0)
                editor->setBounds (editor->getX(), editor->getY(), kLogicalWidth, h0);
        });
}

void CaldrixAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = newScale > 0.0f ? newScale : 1.0f; // NaN compares false: 1
    applyScale();
}

int CaldrixAudioProcessorEditor::fitPercentFor (int w, int h, bool keyboardShown)
{
    if (w < 1 || h < 1)
        return kMaxScalePercent;
    // Sets aside 320 of the width and 96 of the height, and the tighter direction wins. With the
    // keyboard, 1920 x 1080 gives 1600 / 1280 = 1.25 and 984 / 720 = 1.36, hence 125. The tiny
    // addition keeps a rounding error from flooring a whole percent to the one below.
    const double fw = (w - 320) / 1280.0;
    const double fh = (h - 96) / (double) (keyboardShown ? kHeightWithKeyboard : kHeightWithoutKeyboard);
    const int r = (int) std::floor (std::min (fw, fh) * 100.0 + 1e-6);
    return std::clamp (r, kMinScalePercent, kMaxScalePercent);
}

int CaldrixAudioProcessorEditor::maxFitPercent() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* chosen = nullptr;
    if (displays.displays.isEmpty())
    {
        chosen = displays.getPrimaryDisplay();
    }
    else
    {
        const auto bounds = getScreenBounds();
        // Starting at -1 lets a display without overlap be chosen too, so an editor that is on
        // none of them still gets a display, the last one listed.
        long long best = -1;
        for (const auto& display : displays.displays)
        {
            const auto overlap = display.totalArea.getIntersection (bounds);
            const long long area = (long long) overlap.getWidth() * overlap.getHeight();
            if (area >= best) // on equal areas the later display wins
            {
                best = area;
                chosen = &display;
            }
        }
    }
    if (chosen == nullptr)
        return kMaxScalePercent;
    return fitPercentFor (chosen->userArea.getWidth(), chosen->userArea.getHeight(), keyboardShown);
}

void CaldrixAudioProcessorEditor::applyScale()
{
    appliedScalePercent = std::min (uiScalePercent, maxFitPercent());
    // The base class is named explicitly: the override would store this product as hostScale and
    // call applyScale again without end. With a host factor of 1.5, a user percent of 150 and room
    // for 125, the factor is 1.875, while uiScalePercent stays 150 for a larger display.
    juce::AudioProcessorEditor::setScaleFactor (scaleFactorFor (std::min (uiScalePercent, maxFitPercent())));
    applyScaleToFloatingWindows();
}

void CaldrixAudioProcessorEditor::refreshAppliedScale()
{
    if (std::min (uiScalePercent, maxFitPercent()) != appliedScalePercent)
        applyScale();
}

void CaldrixAudioProcessorEditor::setUiScalePercent (int percent, bool persist)
{
    percent = std::clamp (percent, kMinScalePercent, kMaxScalePercent);
    if (percent != uiScalePercent)
    {
        uiScalePercent = percent;
        applyScale();
    }
    // Stored even when the percent is unchanged, so a value applied earlier without persist can be
    // saved by a later call.
    if (persist)
        CQ7UserSettings::setUiScale (percent);
}

void CaldrixAudioProcessorEditor::applyScaleToFloatingWindows()
{
    // Reads appliedScalePercent, so applyScale must set that before calling here.
    const float k = scaleFactorFor (appliedScalePercent);
    for (auto* host : { presetBrowserHost.get(), feedbackHost.get() })
        if (host != nullptr && host->isOnDesktop())
            host->applyScale (k);
}
