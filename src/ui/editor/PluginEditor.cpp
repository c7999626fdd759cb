// The editor's construction in order, its destruction, painting, the undo
// shortcut and the flows it offers its panels.

#include "ui/editor/PluginEditor.h"

#include "CQ7Version.h"
#include "engine/PartIndex.h"
#include "online/CQ7ReportEnvironment.h"
#include "online/FeedbackClient.h"
#include "params/CQ7IDs.h"
#include "params/CQ7ParamText.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Popups.h"
#include "ui/editor/CQ7UserSettings.h"

#include <algorithm>

namespace
{
constexpr float kMinusInfinityBelowDb = -59.5f;
// MIDI note numbers: 61 keys, from C2 to C7 with middle C (60) named C4 as the constructor sets
// it.
constexpr int kKeyboardLowestKey = 36;
constexpr int kKeyboardHighestKey = 96;
constexpr int kSettingsRefusedMs = 12000; // long enough to read a file name and a reason
constexpr int kFeedbackSentMs = 4000;
constexpr int kFeedbackFailedMs = 7000;
} // namespace

CaldrixAudioProcessorEditor::CaldrixAudioProcessorEditor (CaldrixAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p),
      keyboard (p.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard), rack (p), drawer (p)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    tooltipWindow = std::make_unique<DelayedTooltipWindow> (this);
    tooltipWindow->setOpaque (false);

    // The order is the stacking order: a component added later is drawn over an earlier one, so
    // the plate and the shadow come first.
    for (auto* c : std::initializer_list<juce::Component*> { &columnPlate, &headerShadow, &header, &transport,
                                                             &undoRedo, &outputMeter })
        addAndMakeVisible (c);

    auto& tree = audioProcessor.getParameterTree();
    auto* master = tree.getParameter (CQ7IDs::masterVolume.getParamID());
    jassert (master != nullptr); // always in the tree
    masterKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    masterKnob.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 16);
    masterKnob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xd99ccbf0));
    masterKnob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x8c000000));
    masterKnob.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff3f6f9));
    masterKnob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xebf3f6f9));
    masterKnob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    masterKnob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    masterAttachment = std::make_unique<GestureSafeSliderAttachment> (*master, masterKnob, tree.undoManager);
    masterBinder = std::make_unique<CQ7ParamMenu::Binder> (audioProcessor, CQ7IDs::masterVolume.getParamID(),
                                                           std::vector<juce::Component*> { &masterKnob });
    // A parameter that gives a display unit of its own is asked for it; otherwise its label
    // serves. The unit is copied into the text function below, so that function needs no access to
    // the parameter.
    const auto* withUnit = dynamic_cast<const CQ7ParamText::HasDisplayUnit*> (master);
    const juce::String unit = withUnit != nullptr ? withUnit->displayUnit() : master->getLabel();
    masterKnob.textFromValueFunction = [unit] (double value)
    {
        // The limit itself counts as silence: -59.5 reads "-INF dB", while -59.4 is formatted as a
        // number with the unit.
        if (value <= kMinusInfinityBelowDb)
            return juce::String ("-INF dB");
        return CQ7ParamText::formatNumber (value, -60.0f, 12.0f, unit);
    };
    // Assigning the text function does not rewrite the box, so the text is made again here.
    masterKnob.updateText();
    addAndMakeVisible (masterKnob);

    menuButton.setButtonText ("MENU");
    menuButton.setTooltip ("Save / Load, keyboard, and instrument-wide settings "
                           "(Transpose, MPE, Max Voices)");
    menuButton.onClick = [this] { openSettingsCallout(); };
    addAndMakeVisible (menuButton);

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setFont (CQ7Fonts::bold (10.5f));
    masterLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));
    masterLabel.setBorderSize ({ 0, 1, 0, 1 });
    masterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (masterLabel);

    auto& panel = drawer.getPanel();
    addAndMakeVisible (drawer);
    addAndMakeVisible (panel.getTabStrip());
    addAndMakeVisible (rack);
    // loadPresetFlow takes no part, so the clicked row's part is made the edited one first. An
    // invalid part leaves the edited part alone and the flow still opens.
    rack.onLoadPresetForPart = [this] (int part)
    {
        if (CQ7PartIndex::isValid (part) && part != audioProcessor.getEditedPart())
            audioProcessor.setEditedPart (part);
        loadPresetFlow();
    };
    drawer.setVisible (true);
    // Both changes need the editor laid out afresh. A switch between AI and MIX changes both
    // states and so runs resized() twice.
    panel.onAiPageChange = [this] { resized(); };
    panel.onFullWidthChange = [this] { resized(); };

    keyboard.setAvailableRange (kKeyboardLowestKey, kKeyboardHighestKey);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setLowestVisibleKey (kKeyboardLowestKey);
    keyboard.setScrollButtonsVisible (true);
    keyboard.setTitle ("On-screen keyboard");
    addAndMakeVisible (keyboard);
    {
        // Parts count from 0 and MIDI channels from 1, so part 2 plays on channel 3. With MPE on,
        // the keyboard uses channel 1 whatever part is edited. The clamp keeps an out-of-range
        // part from giving a channel no part has.
        const int part = std::clamp (audioProcessor.getEditedPart(), 0, CQ7Limits::kNumParts - 1);
        auto* mpe = tree.getRawParameterValue (CQ7IDs::mpeEnabled.getParamID());
        keyboard.setMidiChannel (mpe != nullptr && mpe->load() > 0.5f ? 1 : part + 1);
    }

    // Added hidden: the prompt panel and the banner are shown when they are needed.
    addChildComponent (promptPanel);
    addChildComponent (banner);

    scaleGrip.minPercent = kMinScalePercent;
    scaleGrip.maxPercent = kMaxScalePercent;
    // The grip works from the scale in effect, not the one chosen. With 150 chosen and room for
    // 120 it starts from 120, and uiScalePercent keeps the 150.
    scaleGrip.getPercent = [this] { return std::min (uiScalePercent, maxFitPercent()); };
    scaleGrip.getMaxPercent = [this] { return maxFitPercent(); };
    scaleGrip.getBaseSize = [this] { return juce::Point<int> (kLogicalWidth, getLogicalHeight()); };
    scaleGrip.onPercentChanged = [this] (int percent, bool persist) { setUiScalePercent (percent, persist); };
    addAndMakeVisible (scaleGrip);

    // The meter polls this from a timer of its own, so the function holds the processor and
    // nothing of the editor.
    auto* processorPtr = &audioProcessor;
    outputMeter.levelSource = [processorPtr] { return processorPtr->getOutputLevel(); };
    transport.onPrevious = [this] { stepPreset (-1); };
    transport.onNext = [this] { stepPreset (+1); };
    transport.onNameClick = [this] { loadPresetFlow(); };
    // The buttons are refreshed after the step, because one undo or redo can change whether either
    // of them has anything left to do.
    undoRedo.onUndo = [this]
    {
        audioProcessor.undo();
        refreshUndoRedoButtons();
    };
    undoRedo.onRedo = [this]
    {
        audioProcessor.redo();
        refreshUndoRedoButtons();
    };
    promptPanel.canRequest = [this] { return audioProcessor.getAccountSession().token.isNotEmpty(); };
    promptPanel.onSignInRequired = [this] { showAccountDialog(); };
    promptPanel.onGenerate = [this] (const juce::String& prompt) { generateFromPrompt (prompt); };
    promptPanel.onRefine = [this] (const juce::String& prompt) { refineFromPrompt (prompt); };
    promptPanel.onRandom = [this] { generateRandom(); };
    header.onAccountClick = [this] { showAccountDialog(); };
    header.onLogoClick = [this] { openFeedbackDialog(); };
    header.onHelpClick = [this] { openFeedbackDialog(); };

    refreshAccountBadge();
    showPresetNameFromProcessor();
    resyncCurrentPresetFileToName (audioProcessor.getPartName (audioProcessor.getEditedPart()));
    // Notes which part and which prompt revision the text now in the panel was taken from.
    lastPromptPart = audioProcessor.getEditedPart();
    lastPromptRevision = audioProcessor.getPromptRevision();
    promptPanel.setPromptText (audioProcessor.getLastPrompt (lastPromptPart));

    startTimer (kTimerMs);

    // The keyboard was made visible when it was added; the stored setting decides from here.
    keyboardShown = CQ7UserSettings::showKeyboard();
    keyboard.setVisible (keyboardShown);

    // The stored scale is held to the allowed range but not cut to what fits: the smaller value
    // goes into appliedScalePercent, so the user's choice survives a small screen.
    uiScalePercent = std::clamp (CQ7UserSettings::uiScale(), kMinScalePercent, kMaxScalePercent);
    appliedScalePercent = std::min (uiScalePercent, maxFitPercent());
    // The qualified name calls the base class's setScaleFactor directly, past any override in this
    // class.
    juce::AudioProcessorEditor::setScaleFactor (scaleFactorFor (std::min (uiScalePercent, maxFitPercent())));
    applyScaleToFloatingWindows();

    // The size is in unscaled units; the scale factor set above enlarges it. A change of size
    // calls resized() at once, so this has to come after the children and their callbacks are set
    // up.
    setBounds (getX(), getY(), kLogicalWidth, getLogicalHeight());
    refreshAppliedScale();

    // A settings file refused at load: which file and why, so the user can mend or remove it.
    if (const auto refusal = CQ7UserSettings::refusal(); refusal.isNotEmpty())
        banner.show (StatusBanner::Warning, "Settings not read: " + refusal + "; defaults in use.", {}, {},
                     kSettingsRefusedMs);

    refreshAccountBadge(); // the prompt panel's sign-in controls
    audioProcessor.refreshAccountStatus ({});
}

CaldrixAudioProcessorEditor::~CaldrixAudioProcessorEditor()
{
    // Callbacks still pending find the editor gone from here on.
    masterReference.clear();
    tooltipWindow.reset();
    // A tick after this point would meet windows that are already being taken down.
    stopTimer();
    closeSettingsCallout();
    // The browser's window before the browser, and its view is not kept.
    closePresetBrowser (false);
    // Channel 0 means all 16 channels. The keyboard state belongs to the processor and outlives
    // the editor, so a key still held on screen would otherwise go on sounding with nothing left
    // to release it.
    audioProcessor.getKeyboardState().allNotesOff (0);
    // lookAndFeel is a member and is destroyed with the editor, so the component has to let go of
    // it before that.
    setLookAndFeel (nullptr);
    // Menus and dialogs opened from the editor are windows of their own.
    CQ7Popups::closeWindowsWith (lookAndFeel);
}

void CaldrixAudioProcessorEditor::paint (juce::Graphics& g)
{
    CQ7Neu::fillGround (g, getLocalBounds().toFloat());
}

bool CaldrixAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // X11 reports Ctrl+Z as 'z' and Ctrl+Shift+Z as 'Z': either case is the Z
    // key.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    // Returning false passes the key on, so other keys still reach the parent. Ctrl+Z, or Cmd+Z on
    // macOS, is consumed below even when there is nothing to undo.
    if (code != 'Z' || ! key.getModifiers().isCommandDown())
        return false;
    if (key.getModifiers().isShiftDown())
        audioProcessor.redo();
    else
        audioProcessor.undo();
    refreshUndoRedoButtons();
    return true;
}

void CaldrixAudioProcessorEditor::parentHierarchyChanged()
{
    refreshAppliedScale();
}

void CaldrixAudioProcessorEditor::refreshUndoRedoButtons()
{
    undoRedo.undoButton.setEnabled (audioProcessor.canUndo());
    undoRedo.redoButton.setEnabled (audioProcessor.canRedo());
}

void CaldrixAudioProcessorEditor::showPresetNameFromProcessor()
{
    const auto name = audioProcessor.getPartName (audioProcessor.getEditedPart());
    // Compared first, so that repeated calls with an unchanged name cause no repaint.
    if (name != transport.presetName)
    {
        transport.presetName = name;
        transport.repaint();
    }
}

void CaldrixAudioProcessorEditor::openSettingsCallout()
{
    // The callbacks and the view state are set while this function still owns the panel; the last
    // line moves it into the call-out and leaves the pointer empty.
    auto panel = std::make_unique<GlobalSettingsPanel> (audioProcessor);
    panel->onSave = [this] { savePresetFlow(); };
    panel->onLoad = [this] { loadPresetFlow(); };
    panel->onExport = [this] { exportPresetFlow(); };
    panel->onImport = [this] { importPresetFlow(); };
    panel->onKeyboardToggled = [this] (bool shown)
    {
        SettingsCallout::switchKeyboard (shown, keyboardShown, &keyboard, audioProcessor.getKeyboardState(), *this,
                                         [this] { refreshAppliedScale(); });
    };
    panel->onUiScaleChosen = [this] (int percent) { setUiScalePercent (percent, true); };
    // Takes both the largest percentage that fits and the chosen one, which may be larger.
    panel->setViewState (keyboardShown, maxFitPercent(), uiScalePercent);
    settingsCallout = &SettingsCallout::open (std::move (panel), menuButton.getBounds(), *this);
}

void CaldrixAudioProcessorEditor::closeSettingsCallout()
{
    // The call-out's panel works on the processor, which may go right after the editor.
    if (settingsCallout != nullptr)
        SettingsCallout::closeNow (*settingsCallout);
}

void CaldrixAudioProcessorEditor::showAccountDialog()
{
    // One account dialog at a time: a second request leaves the open one as it is.
    if (accountDialog != nullptr)
        return;

    auto& session = audioProcessor.getAccountSession();
    accountDialog = std::make_unique<AccountLoginDialog> (session, audioProcessor.getCancelFlag());
    if (session.token.isNotEmpty())
        accountDialog->buildSignedInMode();
    else
        accountDialog->buildSignInMode();
    accountDialog->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (*accountDialog);
    accountDialog->toFront (false);

    // The answer may come after the editor is gone or the dialog closed, hence the weak reference
    // and the test for a dialog. A dialog showing the account gets a new plan line if the token is
    // still there and turns into the sign-in form if not; a dialog already on the sign-in form is
    // just repainted.
    audioProcessor.refreshAccountStatus (
        [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this)]
        {
            auto* editor = safe.get();
            if (editor == nullptr || editor->accountDialog == nullptr)
                return;
            // Whichever dialog is open now.
            auto& dialog = *editor->accountDialog;
            if (dialog.isSignedInShown())
            {
                if (editor->audioProcessor.getAccountSession().token.isNotEmpty())
                {
                    dialog.updatePlanLine();
                    dialog.resized();
                }
                else
                {
                    dialog.buildSignInMode();
                    dialog.statusLabel.setText ("Your sign-in is no longer valid. Please sign in again.",
                                                juce::dontSendNotification);
                    dialog.statusLabel.setColour (juce::Label::textColourId, juce::Colour (AccountLoginDialog::kRed));
                    // This callback is assigned further down, after the request is started, so it
                    // is tested before the call.
                    if (dialog.onAccountChanged != nullptr)
                        dialog.onAccountChanged();
                }
            }
            dialog.repaint();
        });

    accountDialog->onClose = [this] { closeAccountDialog(); };
    // Closing comes last: it destroys the dialog, and with it this function and its capture, so
    // nothing may follow it here.
    accountDialog->onSignedOut = [this]
    {
        refreshAccountBadge();
        closeAccountDialog();
    };
    accountDialog->onAccountChanged = [this] { refreshAccountBadge(); };
    accountDialog->onSignedIn = [this] { refreshAccountBadge(); };
}

void CaldrixAudioProcessorEditor::closeAccountDialog()
{
    accountDialog.reset();
}

void CaldrixAudioProcessorEditor::openFeedbackDialog()
{
    if (feedbackDialog != nullptr)
        return;

    auto dialog = std::make_unique<FeedbackDialog>();
    // Brings back the draft that closeFeedbackDialog kept; after a successful send or an ordinary
    // close that is category 1 and no text.
    dialog->categoryBox.setSelectedId (feedbackDraftCategory, juce::dontSendNotification);
    dialog->messageEditor.setText (feedbackDraftText, true);

    const auto area = getTopLevelComponent()->getScreenBounds();
    // The host refers to the dialog object, not to the pointer. Moving the pointer into
    // feedbackDialog below leaves the object where it is, so the reference holds.
    feedbackHost = std::make_unique<ScaledFloatingHost> (*dialog, FeedbackDialog::kWidth, FeedbackDialog::kHeight);
    feedbackHost->openAt (scaleFactorFor (std::min (uiScalePercent, maxFitPercent())), area.getCentre());

    // Both run from calls the dialog posted, never inside its own handlers.
    dialog->onClose = [this]
    { closeFeedbackDialog (feedbackDialog != nullptr && feedbackDialog->closedFromOutside()); };
    dialog->onSubmit = [this] (juce::String category, juce::String message) { submitFeedback (category, message); };
    feedbackDialog = std::move (dialog);
}

// Takes the draft out of the dialog before destroying it. The draft is kept if the window was
// closed from outside; otherwise category and text go back to 1 and empty. With no dialog open the
// stored draft is left untouched.
void CaldrixAudioProcessorEditor::closeFeedbackDialog (bool keepDraft)
{
    if (feedbackDialog != nullptr)
    {
        feedbackDraftCategory = keepDraft ? feedbackDialog->categoryBox.getSelectedId() : 1;
        feedbackDraftText = keepDraft ? feedbackDialog->messageEditor.getText() : juce::String();
    }
    // The window first: it only shows the dialog.
    feedbackHost.reset();
    feedbackDialog.reset();
}

void CaldrixAudioProcessorEditor::forgetRevokedToken (const juce::String& tokenUsed)
{
    // Only the token the post carried: one signed in since stays.
    auto& session = audioProcessor.getAccountSession();
    // A post sent while signed out carries an empty token, which would equal an empty session's
    // token; the first test leaves such a session alone.
    if (tokenUsed.isNotEmpty() && tokenUsed == session.token)
        session.clear();
    refreshAccountBadge();
}

void CaldrixAudioProcessorEditor::submitFeedback (const juce::String& category, const juce::String& message)
{
    const auto document = FeedbackDialog::payloadJson (category, message, CQ7Version::kText,
                                                       CQ7ReportEnvironment::osName(), CQ7ReportEnvironment::dawName());
    // A copy, used for the post and again when the answer comes: by then the session may hold
    // another token, and forgetRevokedToken needs the one that was sent.
    const auto token = audioProcessor.getAccountSession().token;
    FeedbackClient::start (
        FeedbackClient::feedback, document, token, audioProcessor.getCancelFlag(),
        [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this),
         sender = juce::Component::SafePointer<FeedbackDialog> (feedbackDialog.get()),
         token] (const FeedbackClient::Result& result)
        {
            auto* editor = safe.get();
            if (editor == nullptr)
                return;
            // Handled before the result is judged, so a revoked token is dropped whether or not
            // the send succeeded.
            if (result.revoked)
                editor->forgetRevokedToken (token);
            if (! result.ok)
            {
                // A failed send leaves the dialog and the draft as they are, so the user can send
                // the same text again.
                editor->banner.show (StatusBanner::Warning, "Feedback send failed: " + result.message, {}, {},
                                     kFeedbackFailedMs);
                return;
            }
            editor->banner.show (StatusBanner::Info, "Thanks! Your feedback was sent.", {}, {}, kFeedbackSentMs);
            // The dialog may have been closed from outside during the send, which keeps its text
            // as a draft. The message has now gone out, so the draft is cleared here even when
            // there is no dialog left to close.
            editor->feedbackDraftCategory = 1;
            editor->feedbackDraftText.clear();
            // Only the dialog that sent closes; one opened since keeps what is being typed.
            if (sender != nullptr && sender.getComponent() == editor->feedbackDialog.get())
                editor->closeFeedbackDialog (false);
        });
}
