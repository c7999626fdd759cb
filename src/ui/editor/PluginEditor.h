#pragma once

#include "CQ7Limits.h"
#include "ai/CQ7Surprise.h"
#include "ai/PromptPanel.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/DelayedTooltipWindow.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/controls/PopupSafeMouse.h"
#include "ui/editor/AccountLoginDialog.h"
#include "ui/editor/AdvancedDrawer.h"
#include "ui/editor/CQ7Keyboard.h"
#include "ui/editor/ChannelRack.h"
#include "ui/editor/ColumnPlate.h"
#include "ui/editor/FeedbackDialog.h"
#include "ui/editor/HeaderComponent.h"
#include "ui/editor/HeaderShadow.h"
#include "ui/editor/HeaderTransport.h"
#include "ui/editor/HeaderUndoRedo.h"
#include "ui/editor/LoadPresetDialog.h"
#include "ui/editor/OutputMeter.h"
#include "ui/editor/PresetFlows.h"
#include "ui/editor/ScaledFloatingHost.h"
#include "ui/editor/SettingsCallout.h"
#include "ui/editor/StatusBanner.h"
#include "ui/editor/UiScaleGrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class CaldrixAudioProcessor;

// The instance's editor window. One fixed logical size, 1280 x 720 (1280 x 662
// without the keyboard), scaled as a whole by the host's factor times the
// user's percent (limited to what fits the display); never re-flowed. It owns
// its panels and the look-and-feel they draw with, wires them to the processor
// and follows the processor by polling it every 33 ms. Everything it shows is
// read back from the processor, so hosts may open and close it any number of
// times. Message thread only.
class CaldrixAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer, private PresetFlows::Host
{
public:
    static constexpr int kLogicalWidth = 1280;
    static constexpr int kHeightWithKeyboard = 720;
    static constexpr int kHeightWithoutKeyboard = 662;
    static constexpr int kMinScalePercent = 75;
    static constexpr int kMaxScalePercent = 200;
    static constexpr int kTimerMs = 33;
    static constexpr int kFullRefreshTicks = 300;  // a quiet panel is re-read in full this often
    static constexpr int kHiddenVisibleEvery = 30; // a hidden editor runs the visible path once in this many ticks
    static constexpr int kScaleCheckTicks = 15;
    static constexpr juce::uint32 kLearnGiveUpMs = 8000;

    explicit CaldrixAudioProcessorEditor (CaldrixAudioProcessor&);
    ~CaldrixAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void setScaleFactor (float newScale) override;
    void timerCallback() override;

    // The percent, 75..200, at which the editor fits on a display whose user area
    // is w x h; 200 for an empty area.
    static int fitPercentFor (int w, int h, bool keyboardShown);

    // The largest percent at which the editor fits on the display it is on (200
    // without displays).
    virtual int maxFitPercent() const;
    void refreshAppliedScale();
    void setUiScalePercent (int percent, bool persist);
    void applyScaleToFloatingWindows();
    void scheduleLogicalSizeRestore();

    void refreshAccountBadge();
    void tickMidiLearn();
    void resyncCurrentPresetFileToName (const juce::String& presetName);

    // Loads a preset document into the edited part; failures go to the banner.
    void applyPresetFile (const juce::File& file) override;
    // The edited part's display name, with its current history entry and the
    // header.
    void setPresetName (const juce::String& name) override;

    // Opens the preset browser in its floating window over the editor, with the
    // view it was left in; nothing while one is open.
    void loadPresetFlow();
    // Loads the preset after (delta > 0) or before the edited part's, wrapping.
    void stepPreset (int delta);
    // The Save dialog, and the choosers of import and export; each returns at
    // once and acts when answered.
    void savePresetFlow();
    void importPresetFlow();
    void exportPresetFlow();
    // The MENU call-out, pointing at MENU.
    void openSettingsCallout();
    // The account dialog over the whole editor; nothing while one is open.
    void showAccountDialog();
    // The feedback dialog in its floating window, centred on the editor's window; nothing while
    // one is open.
    void openFeedbackDialog();

    // The prompt panel's actions: a generation or refinement from a prompt (nothing for a blank one),
    // and a generation from a Surprise prompt drawn by nextInt (the thread's generator when empty).
    void generateFromPrompt (const juce::String& prompt);
    void refineFromPrompt (const juce::String& prompt);
    void generateRandom (const CQ7Surprise::DrawSource& nextInt = {});
    // The end of a request: the new sound's name, page and undo state, or the error banner. refinement
    // tells which kind asked, sentPrompt what it sent.
    void handleGenerationOutcome (const CaldrixAudioProcessor::GenerationOutcome& outcome, bool refinement,
                                  const juce::String& sentPrompt);
    void showAIErrorBanner (const CaldrixAudioProcessor::GenerationOutcome& outcome, bool refinement);
    // Posts the diagnostic record of a failed request ("Send Log") and reports the answer in the banner.
    void sendErrorTelemetry (const CaldrixAudioProcessor::GenerationOutcome& outcome);
    int getLastSurpriseCategory() const noexcept { return lastSurpriseCategory; }

    int getLogicalHeight() const noexcept { return keyboardShown ? kHeightWithKeyboard : kHeightWithoutKeyboard; }
    bool isKeyboardShown() const noexcept { return keyboardShown; }
    int getUiScalePercent() const noexcept { return uiScalePercent; }
    int getAppliedScalePercent() const noexcept { return appliedScalePercent; }
    float getHostScale() const noexcept { return hostScale; }
    bool isSizeRestorePending() const noexcept { return sizeRestorePending; }
    int getSizeRestoresPosted() const noexcept { return sizeRestoresPosted; }
    juce::File getCurrentPresetFile() const override { return currentPresetFile; }
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    int getVisibleTicks() const noexcept { return visibleTicks; }
    int getPresetListings() const noexcept { return presetListings; }
    LoadPresetDialog* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    ScaledFloatingHost* getPresetBrowserHost() const noexcept { return presetBrowserHost.get(); }
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }
    juce::AlertWindow* getOverwriteQuestion() const noexcept { return overwriteConfirm.get(); }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }
    PresetFlows& getPresetFlows() noexcept { return presetFlows; }
    juce::CallOutBox* getSettingsCallout() const noexcept { return settingsCallout.getComponent(); }
    AccountLoginDialog* getAccountDialog() const noexcept { return accountDialog.get(); }
    FeedbackDialog* getFeedbackDialog() const noexcept { return feedbackDialog.get(); }
    ScaledFloatingHost* getFeedbackHost() const noexcept { return feedbackHost.get(); }

    HeaderComponent& getHeader() noexcept { return header; }
    CQ7Keyboard& getKeyboard() noexcept { return keyboard; }
    HeaderTransport& getTransport() noexcept { return transport; }
    HeaderUndoRedo& getUndoRedo() noexcept { return undoRedo; }
    ColumnPlate& getColumnPlate() noexcept { return columnPlate; }
    HeaderShadow& getHeaderShadow() noexcept { return headerShadow; }
    PromptPanel& getPromptPanel() noexcept { return promptPanel; }
    StatusBanner& getBanner() noexcept { return banner; }
    ChannelRack& getRack() noexcept { return rack; }
    AdvancedDrawer& getDrawer() noexcept { return drawer; }
    OutputMeter& getOutputMeter() noexcept { return outputMeter; }
    UiScaleGrip& getScaleGrip() noexcept { return scaleGrip; }
    juce::Slider& getMasterKnob() noexcept { return masterKnob; }
    juce::Label& getMasterLabel() noexcept { return masterLabel; }
    juce::TextButton& getMenuButton() noexcept { return menuButton; }

protected:
    // The framework's answers, replaced in tests: whether the window is on
    // screen, and the time.
    virtual bool editorShowing() const { return isShowing(); }
    virtual juce::uint32 nowMs() const { return juce::Time::getMillisecondCounter(); }

private:
    float scaleFactorFor (int percent) const noexcept { return hostScale * (float) percent / 100.0f; }
    void applyScale();
    void refreshUndoRedoButtons();
    void showPresetNameFromProcessor();
    bool promptBeingTyped() const;
    void refreshAdvancedPanel (bool forced);
    void closePresetBrowser (bool keepView);
    void closeSettingsCallout();
    void closeAccountDialog();
    void closeFeedbackDialog (bool keepDraft);
    void submitFeedback (const juce::String& category, const juce::String& message);
    void startAiRequest (const juce::String& prompt, bool refinement);
    // A reply proved the token a post carried revoked: signs out when it is still the session's.
    void forgetRevokedToken (const juce::String& tokenUsed);

    // PresetFlows::Host
    void showPresetError (const juce::String& message) override;
    void showPresetNotice (const juce::String& message) override;
    void askOverwrite (const juce::String& message, std::function<void (int)> answered) override;
    void setCurrentPreset (const juce::File& file, const juce::String& name) override;
    static std::uint64_t panelFingerprint (const AdvancedPanel&);

    int visibleTicks = 0;
    bool forceFullRefresh = true;
    int hiddenTicks = 0;
    int appliedScalePercent = 100;
    bool sizeRestorePending = false;
    CaldrixAudioProcessor& audioProcessor;
    CQ7LookAndFeel lookAndFeel;
    std::unique_ptr<DelayedTooltipWindow> tooltipWindow;
    HeaderComponent header;
    CQ7Keyboard keyboard;
    HeaderTransport transport;
    HeaderUndoRedo undoRedo;
    juce::String lastMidiLearnTarget;
    juce::uint32 midiLearnArmedAtMs = 0;
    int midiLearnPreviousCc = -1;
    bool keyboardShown = true;
    ColumnPlate columnPlate;
    HeaderShadow headerShadow;
    PromptPanel promptPanel;
    StatusBanner banner;
    ChannelRack rack;
    int lastPromptPart = -1;
    int lastPromptRevision = 0;
    AdvancedDrawer drawer;
    OutputMeter outputMeter;
    UiScaleGrip scaleGrip;
    int uiScalePercent = 100;
    float hostScale = 1.0f;
    PopupSafeMouse<juce::Slider> masterKnob;
    juce::Label masterLabel;
    std::unique_ptr<GestureSafeSliderAttachment> masterAttachment;
    std::unique_ptr<CQ7ParamMenu::Binder> masterBinder;
    PopupSafeMouse<juce::TextButton> menuButton;
    juce::Component::SafePointer<juce::CallOutBox> settingsCallout;
    // The dialogs, each before the window that shows it, so the window goes
    // first.
    std::unique_ptr<AccountLoginDialog> accountDialog;
    std::unique_ptr<LoadPresetDialog> presetBrowser;
    std::unique_ptr<FeedbackDialog> feedbackDialog;
    std::unique_ptr<ScaledFloatingHost> presetBrowserHost;
    std::unique_ptr<ScaledFloatingHost> feedbackHost;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::unique_ptr<juce::AlertWindow> overwriteConfirm;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File currentPresetFile;
    juce::String currentPresetName { juce::String::charToString ((juce::juce_wchar) 1) };
    int lastSurpriseCategory = -1;
    int sizeRestoresPosted = 0;
    int presetListings = 0;
    // What a feedback dialog closed by a press outside it held, given back when one opens again.
    int feedbackDraftCategory = 1;
    juce::String feedbackDraftText;
    PresetFlows presetFlows { audioProcessor, *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CaldrixAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrixAudioProcessorEditor)
};
