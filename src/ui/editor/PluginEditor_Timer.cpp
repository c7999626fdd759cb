// The 33 ms poll that keeps the window in step with the processor, and what it
// shares with the constructor: the account badge, the MIDI-learn banners and
// the current preset file.

#include "ui/editor/PluginEditor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr int kLearnWarningMs = 8000;
constexpr int kLearnBoundMs = 3000;
} // namespace

// Runs in two modes. While the window is hidden, most ticks do only the MIDI learn and meter work
// and return early; one tick in kHiddenVisibleEvery falls through to the full pass that a visible
// window gets each time.
void CaldrixAudioProcessorEditor::timerCallback()
{
    const int edited = audioProcessor.getEditedPart();

    // The keyboard plays the edited part's channel, or channel 1 for MPE; a
    // change releases held keys.
    {
        const int part = std::clamp (edited, 0, CQ7Limits::kNumParts - 1);
        auto* mpe = audioProcessor.getParameterTree().getRawParameterValue (CQ7IDs::mpeEnabled.getParamID());
        // A missing MPE parameter counts as MPE off. Part indices start at 0 and channels at 1, so
        // part index 3 plays channel 4.
        const int channel = mpe != nullptr && mpe->load() > 0.5f ? 1 : part + 1;
        if (channel != keyboard.getMidiChannel())
            keyboard.setMidiChannel (channel);
    }

    if (! editorShowing())
    {
        ++hiddenTicks;
        if (hiddenTicks % kHiddenVisibleEvery != 0)
        {
            // The skipped ticks leave the panel stale, so the next full pass must rebuild it
            // whatever its change tracking says.
            forceFullRefresh = true;
            tickMidiLearn();
            drawer.getPanel().getMixer().refreshMeters();
            return;
        }
    }

    const bool forced = forceFullRefresh;
    // Cleared before the work starts, so a request raised during this pass is kept for the next
    // tick.
    forceFullRefresh = false;
    ++visibleTicks;

    if (forced || visibleTicks % kScaleCheckTicks == 0)
    {
        refreshAccountBadge();
        refreshAppliedScale();
    }

    tickMidiLearn();
    promptPanel.setBusy (audioProcessor.isAiBusy());
    for (int i = 0; i < rack.getNumRows(); ++i)
        rack.getRow (i)->refresh (edited);
    refreshUndoRedoButtons();
    refreshAccountBadge();

    // The text is pushed only when the part or the prompt revision moves. Setting it on each tick
    // would overwrite what the user has edited in the box.
    if (edited != lastPromptPart || audioProcessor.getPromptRevision() != lastPromptRevision)
    {
        lastPromptPart = edited;
        lastPromptRevision = audioProcessor.getPromptRevision();
        if (! promptBeingTyped())
            promptPanel.setPromptText (audioProcessor.getLastPrompt (edited));
    }

    const auto name = audioProcessor.getPartName (edited);
    resyncCurrentPresetFileToName (name);
    if (name != transport.presetName)
    {
        transport.presetName = name;
        transport.repaint();
    }

    refreshAdvancedPanel (forced);
}

bool CaldrixAudioProcessorEditor::promptBeingTyped() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto& text = promptPanel.promptEditor;
    // Focus can sit on a component inside the text editor, so its descendants count as well.
    return focused != nullptr && (focused == &text || text.isParentOf (focused));
}

void CaldrixAudioProcessorEditor::refreshAdvancedPanel (bool forced)
{
    auto& panel = drawer.getPanel();
    if (forced)
    {
        // This path leaves refreshTrack untouched, so a patch change that came with it still
        // counts as moved on the next unforced tick.
        panel.refreshFromPatch();
        return;
    }

    // Cleared before the updates run, so a parameter change that arrives during them is handled on
    // the next tick.
    if (panel.parametersDirty.exchange (false))
    {
        panel.updateAllSectionEnabledStates();
        panel.updateEngineSectionVisibility();
    }

    auto& track = panel.refreshTrack;
    const int part = audioProcessor.getEditedPart();
    const int counter = audioProcessor.getChangeCounter();
    const bool moved = ! (track.hasLast && part == track.lastPart && counter == track.lastChangeCounter);
    track.hasLast = true;
    track.lastPart = part;
    track.lastChangeCounter = counter;

    const bool fpMoved = ! track.hasFingerprint || track.fingerprint != panelFingerprint (panel);
    if (! moved && ! fpMoved && ! track.lastRefreshChanged)
    {
        const int old = track.ticksSinceRefresh++;
        // Quiet ticks take the light path until the count runs out. If kFullRefreshTicks were 4,
        // old values 0, 1 and 2 would return here and 3 would go on to a full refresh, which
        // resets the count.
        if (old < kFullRefreshTicks - 1)
        {
            panel.getMixer().refresh();
            panel.refreshLiveOverlays();
            return;
        }
    }

    const auto before = track.fingerprint;
    track.ticksSinceRefresh = 0;
    panel.refreshFromPatch();
    const auto after = panelFingerprint (panel);
    track.fingerprint = after;
    track.hasFingerprint = true;
    // A refresh that found a change asks for one more on the next tick. The light path resumes
    // only after a full pass in which neither the patch nor the fingerprint moved.
    track.lastRefreshChanged = moved || fpMoved || before != after;
}

std::uint64_t CaldrixAudioProcessorEditor::panelFingerprint (const AdvancedPanel& panel)
{
    return panel.layoutSignature();
}

void CaldrixAudioProcessorEditor::refreshAccountBadge()
{
    const auto& account = audioProcessor.getAccountSession();
    const bool signedOut = account.token.isEmpty();
    if (promptPanel.signInHint.isVisible() != signedOut || promptPanel.signInButton.isVisible() != signedOut)
    {
        promptPanel.signInHint.setVisible (signedOut);
        promptPanel.signInButton.setVisible (signedOut);
    }
    if (header.signedIn != ! signedOut)
    {
        header.signedIn = ! signedOut;
        header.repaint();
    }
    // Signed out and unknown usage share the value -1. Folding other negatives into it keeps them
    // from causing needless repaints.
    double usage = signedOut ? -1.0 : account.weeklyUsedPct.load();
    if (usage < 0.0)
        usage = -1.0;
    if (usage != header.aiUsagePercent)
    {
        header.aiUsagePercent = usage;
        header.repaint();
    }
}

// Works on changes of the armed id between ticks: newly armed shows the prompt, disarmed reports
// the result, and an unchanged id only checks the timeout.
void CaldrixAudioProcessorEditor::tickMidiLearn()
{
    auto& learn = audioProcessor.getMidiLearn();
    const auto target = learn.armedId();
    const auto now = nowMs();

    if (target == lastMidiLearnTarget)
    {
        if (target.isNotEmpty() && (juce::uint32) (now - midiLearnArmedAtMs) > kLearnGiveUpMs)
            learn.cancel();
        return;
    }

    if (target.isNotEmpty())
    {
        midiLearnArmedAtMs = now;
        // Kept so that disarming can tell a new binding from a cancelled one.
        midiLearnPreviousCc = learn.boundController (target);
        banner.show (StatusBanner::Warning, "MIDI Learn: move a controller to bind it to " + target, {}, {},
                     kLearnWarningMs);
    }
    else
    {
        const int cc = learn.boundController (lastMidiLearnTarget);
        // With controller 74 bound before and after, nothing is shown; going from -1 to 21 shows
        // the banner. A negative number means no controller is bound.
        if (cc >= 0 && cc != midiLearnPreviousCc)
            banner.show (StatusBanner::Info,
                         "MIDI Learn: CC " + juce::String (cc) + " is bound to " + lastMidiLearnTarget, {}, {},
                         kLearnBoundMs);
    }
    lastMidiLearnTarget = target;
}

void CaldrixAudioProcessorEditor::resyncCurrentPresetFileToName (const juce::String& presetName)
{
    if (presetName == currentPresetName)
        return;
    currentPresetName = presetName;
    // Dropped before the search, so a name that matches no listed preset ends with no linked file.
    currentPresetFile = juce::File();
    if (presetName.isEmpty())
        return;

    ++presetListings;
    const auto entries = audioProcessor.getPresetStore().listAll();
    const PresetStore::Entry* anyMatch = nullptr;
    for (const auto& entry : entries)
    {
        if (entry.name != presetName)
            continue;
        // A user preset ends the search at once, even after a factory match. The first factory
        // entry is only the fallback.
        if (! entry.isFactory)
        {
            currentPresetFile = entry.file;
            return;
        }
        if (anyMatch == nullptr)
            anyMatch = &entry;
    }
    if (anyMatch != nullptr)
        currentPresetFile = anyMatch->file;
}
