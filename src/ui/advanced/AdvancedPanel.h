#pragma once

#include "CQ7Limits.h"
#include "dsp/fx/CQ7Fx.h"
#include "ui/advanced/AdvancedTabStrip.h"
#include "ui/advanced/CQ7EqParams.h"
#include "ui/advanced/CQ7FmAlgoView.h"
#include "ui/advanced/CQ7FxCard.h"
#include "ui/advanced/CQ7SectionGraph.h"
#include "ui/advanced/CQ7StepBars.h"
#include "ui/controls/ParamControl.h"
#include "ui/controls/PopupSafeMouse.h"
#include "ui/editor/MixerPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CaldrixAudioProcessor;
class FxChainModel;

namespace AdvancedPanelTest
{
struct Access;
}

// The tabbed editing panel of the editor: the SYNTH, FX and MOD pages of cards (sections), the MIX page
// (the 16-part mixer, a hidden child shown only there) and the AI page (empty: the editor shows its
// prompt panel). Every card edits the processor's edited part; its enable rule decides whether its title
// shows as active and, unless the card keeps them, whether its controls are enabled. The tab strip is
// owned here but lives in the editor's header. Message thread only, but for parameterChanged.
class AdvancedPanel : public juce::Component, public juce::AudioProcessorValueTreeState::Listener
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

    // One item of a card declaration: the parameter and its caption.
    struct SectionItem
    {
        juce::ParameterID id;
        juce::String caption;
    };

    // One card. Held by value in sections; its index there is its identity. It points at its controls,
    // which the panel's controls list owns.
    struct Section
    {
        enum class RuleKind : int
        {
            None = 0,          // always enabled
            SwitchOn = 1,      // while the rule parameter is above 0.5
            ValueEquals = 2,   // while the rule parameter, rounded half away from zero, equals ruleValue
            ModSourceInUse = 3 // while the card's own switch is on or a modulation slot uses ruleSource
        };

        enum class GraphKind : int
        {
            None = 0,
            Envelope = 1,
            Filter = 2,
            Eq = 3,
            FxFigure = 4,
            LfoShape = 5
        };

        int page = synthPage;
        int fxKind = -1; // effect kind of an effect card, -1 on every other card
        int fxSlot = -1; // effect slot 0..7 of an effect card; a slot of 0 or more marks effect cards
        juce::String title;
        std::vector<ParamControl*> controls; // in item order, not owned
        juce::Rectangle<int> titleRect;
        juce::Rectangle<int> cardRect; // effect cards: the node in the chain strip
        juce::Rectangle<int> badgeRect;
        juce::Rectangle<int> removeRect;
        juce::Rectangle<int> gripRect;
        juce::Rectangle<int> powerRect;
        juce::Rectangle<int> kindRect;
        juce::Rectangle<int> fxCardRect; // empty while scrolled out of view
        juce::Rectangle<int> cardBadgeRect;
        juce::Rectangle<int> cardTitleRect;
        std::unique_ptr<PopupSafeMouse<juce::ToggleButton>> headerToggle;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> headerAttachment;
        juce::String headerToggleId;
        RuleKind ruleKind = RuleKind::None;
        int ruleSource = -1; // ModSourceInUse: the modulation source number
        juce::String ruleId; // ModSourceInUse: the card's own enable switch, may be empty
        int ruleValue = 0;   // ValueEquals: the value to match
        bool enabled = true; // the rule's last result
        bool keepControlsEnabled = false;
        bool pinned = false; // SYNTH layout: goes first
        int order = -1;      // SYNTH layout order, -1 for none
        int bandColumn = 1;
        int bandSpan = 1;
        bool sideTitle = false; // one row with the title at the side
        bool rowLayout = false; // controls stacked as full-width rows
        bool dimmed = false;
        GraphKind graphKind = GraphKind::None;
        std::array<juce::String, 4> graphIds;
        juce::Rectangle<int> graphRect;
        std::unique_ptr<CQ7Graph::SectionGraph> graph;
        std::unique_ptr<CQ7FmAlgo::View> fmView;
        std::unique_ptr<CQ7StepBars::View> stepView; // shown on the graph's place while the LFO plays steps
        bool hidden = false;                         // never shown on any page
        int modRole = 0; // MOD layout: 0 none, 1 first row stretched, 2 slot grid, 3 first row own height
        int modOrder = 0;
        int modWeight = 1;
        int selectorColumns = 1;
        juce::Rectangle<int> arrowRect;
        int columnGroup = 0;
        int knobColumns = 0;
    };

    // How a parameter is read for the cards: a patch value of the edited part or a host parameter.
    struct ReadRef
    {
        bool isPatch = false;
        const std::atomic<float>* rawValue = nullptr; // host parameters only
        int patchSlot = -2;                           // -2 not resolved yet, -1 no patch value
    };

    // Where a knob card's controls go: one rectangle per control, relative to the card (empty for a
    // control that gets no cell of its own), and the height of the card's content.
    struct KnobCardPlan
    {
        std::vector<juce::Rectangle<int>> rects;
        int height = 0;
    };

    // One card of the MOD page's layout, in content coordinates.
    struct ModPlacement
    {
        juce::Rectangle<int> rect;
        bool inGrid = false; // a modulation slot row in the slot grid
    };

    // One shape an engine-band card can take: selectors in a column beside the knobs or in rows above
    // them, knobs in one or more rows. width and height are the card's, plan is relative to the card.
    struct BandForm
    {
        bool stacked = false;
        int rows = 1;
        int width = 0;
        int height = 0;
        KnobCardPlan plan;
    };

    // The SYNTH page's layout: the rectangles of the cards it places (content coordinates), the engine
    // band's height and the height of the page's content.
    struct SynthLayout
    {
        std::map<int, juce::Rectangle<int>> rects;
        int bandHeight = 0;
        int totalHeight = 0;
    };

    // Card plans (AdvancedPanel_Plans.cpp). Plans read only the cards' controls, tiers and hints.
    static KnobCardPlan knobCardPlan (const Section&, int width);
    // The plan as laid out in a card height high: MOD cards spread their rows over it.
    KnobCardPlan placedKnobCardPlan (const Section&, int width, int height) const;
    static void spreadRowsEvenly (KnobCardPlan&, int height);
    // The control indexes of the first complete envelope (attack, decay, sustain, release), or four -1.
    static std::array<int, 4> adsrGroupOf (const Section&);
    // Swap alternates and swap switches get no cell of their own; alternates take their shown knob's.
    static bool isSwapUnplaced (const ParamControl*);
    static void placeSwapAlternates (const Section&, KnobCardPlan&);

    // Layout (AdvancedPanel_Layout.cpp). The cards shown on the current page, in display order.
    std::vector<int> collectActive() const;
    static int sectionHeight (const Section&, int width);
    static juce::Rectangle<int> graphRectFor (const Section&, juce::Rectangle<int> card, int top);
    std::vector<ModPlacement> computeModLayout (const std::vector<int>& active, int width, int& height,
                                                juce::Rectangle<int>* gridRect) const;
    SynthLayout computeSynthLayout (const std::vector<int>& active, int width, int height) const;

    // Engine bands (AdvancedPanel_Synth.cpp). A card's controls split into non-knobs and knobs (Primary
    // first), without the swap alternates and switches; its forms, widest first.
    static void bandPartsOf (const Section&, std::vector<size_t>& nonKnobs, std::vector<size_t>& knobs);
    static BandForm bandFormOf (const Section&, bool stacked, int rows);
    static std::vector<BandForm> bandForms (const Section&);
    // An engine whose band holds only plain knob cards: no side title, no FM diagram.
    bool isNaturalEngineBand (int engine) const;
    // 0 and every engine some band card belongs to.
    std::set<int> bandEngines() const;
    // Lays one engine's band out at a width; returns its height and, when out is given, the rectangles.
    int layoutEngineBand (int engine, int width, int minHeight, int targetHeight,
                          std::map<int, juce::Rectangle<int>>* out) const;

    // The FX page (AdvancedPanel_Fx.cpp). What a point of the page hits; rectangles contain their left
    // and top edges only.
    enum class FxHitKind : int
    {
        None = 0,
        Remove = 1,
        Power = 2,
        Kind = 3,
        Grip = 4,
        Add = 5,
        Scroll = 6,
        Card = 7
    };

    struct FxHit
    {
        FxHitKind kind = FxHitKind::None;
        int section = -1;
        int slot = -1;
        int direction = 0; // -1 left, 1 right for Scroll
    };

    // One tier per control of an effect card, from its kind's frames.
    static std::vector<CQ7SynthCard::Tier> fxTiersOf (const Section&);
    // An effect card's plan at a card width: the EQ grid for EQ cards, rows otherwise.
    static CQ7FxCard::CardPlan fxPlanOf (const Section&, int width);
    CQ7FxCard::Flow computeFxFlow (const std::vector<int>& cards, int width) const;
    FxHit fxHitTest (juce::Point<int> p) const;
    // Focuses the card of a slot and lays the page out again.
    void setFxSlot (int slot);
    // A slot's frame read as `kind`'s frame, as a plain value; fallback when there is no such frame.
    float readFrameReal (int slot, FxKind kind, int frame, float fallback) const;
    // A slot's twelve values read as an EQ's, whatever the slot holds.
    CQ7Graph::EqParams readEqParams (int slot) const;
    void paintFxPage (juce::Graphics&);
    static void paintCard (juce::Graphics&, juce::Rectangle<int> r);
    // Card titles: a title wider than its place is narrowed down to kTitleMinScale before it is cut.
    static juce::Font cardTitleFont();
    static constexpr float kTitleMinScale = 0.8f;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    explicit AdvancedPanel (CaldrixAudioProcessor&);
    ~AdvancedPanel() override;

    // The height the panel needs at its current width for its current page.
    int getRequiredHeight() const;

    int getCurrentPage() const noexcept { return currentPage; }
    // Shows a page (one without a tab is the SYNTH page) and keeps it in the processor; tells the editor
    // when the AI page or the full-width state came or went. The current page again lays it out again.
    void setPage (int page);
    bool hasPage (int page) const;
    bool isOnActivePage (int sectionIndex) const;
    MixerPanel& getMixer() noexcept { return mixer; }

    void paint (juce::Graphics&) override;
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

    // Rule results and the cached readers the rules, graphs and layouts read through.
    bool computeSectionEnabled (const Section&) const;
    void updateAllSectionEnabledStates();
    bool modSourceInUse (int source, const juce::String& enableSwitchId) const;
    ReadRef& readRefFor (const juce::String& id) const;
    float readScoped (ReadRef&, const juce::String& id, float fallback) const;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // A full resynchronisation with the edited part.
    void refreshFromPatch();
    void refreshLiveOverlays();
    void updateEngineSectionVisibility();

    // Section graphs (AdvancedPanel_Graphs.cpp). The data a card's graph shows, from the edited part.
    CQ7Graph::Data computeGraphData (const Section&) const;
    // The knob position 0..1 of a parameter for the edited part; 0 when no control shows it.
    float readParamNorm (const juce::String& id) const;
    // The effect frames an EQ band's handle moves: frequency, and gain for the two bells (else empty).
    static juce::String eqFreqId (int slot, int band);
    static juce::String eqGainId (int slot, int band);

    // Changes whenever the cards, the page or the effect selection change.
    std::uint64_t layoutSignature() const;

    RefreshTrack refreshTrack;

    // Calls of the refresh entry points, and the last live readings per slot of the edited part.
    int fullRefreshes = 0;
    int overlayRefreshes = 0;
    int enabledStateUpdates = 0;
    int engineVisibilityUpdates = 0;

private:
    friend struct AdvancedPanelTest::Access;

    // Appends a card; the builders set its other fields on sections.back() right after.
    void addSection (int page, const juce::String& title, std::initializer_list<SectionItem> items,
                     juce::AudioProcessorValueTreeState& tree, bool headerToggle);
    void setLastSectionGraph (Section::GraphKind kind, const juce::String& id0, const juce::String& id1,
                              const juce::String& id2, const juce::String& id3);

    // The constructor's steps (AdvancedPanel_Cards.cpp).
    void buildOwnCards();
    void buildLateOwnCards();
    void applyKnobStyles();
    void applyRulesByTitle();
    void registerRuleListeners();
    void buildSynthSourcesAndEnvelopes();
    void buildModEnvelopeAndSteps();
    // Turns the first eight controls of the source card into hidden bindings of a step bar view that
    // the host card carries; the last card of either title is used (AdvancedPanel_Steps.cpp).
    void attachStepSurface (const juce::String& hostTitle, const juce::String& sourceTitle);
    CQ7StepBars::Binding makeStepBinding (const std::array<ParamControl*, CQ7StepBars::kSteps>& steps);
    // Shows the step view in place of its card's graph while the LFO shape is Step, on the card's page.
    void refreshStepViews();
    void buildSynthEngineBands();
    // Gives the swap knobs of a card their clickable captions, which flip the card's switch.
    void wireSwapCaptions (Section&);
    void flipSwapSwitch (ParamControl& switchControl);

    // Shows the controls, toggles and views of the current page's cards and hides the others'.
    void showActivePageParts();

    // The FX page's chain and cards (AdvancedPanel_Fx.cpp).
    void buildFxChain();
    void resyncFxChain();
    void rebuildFxCards();
    void refreshFxPower();
    void layoutFxPage (const std::vector<int>& active);
    int fxFocusedIndex (const std::vector<int>& cards) const;
    void scrollFxWindow (int direction);
    void selectFxRow (int slot);
    void showFxPowerMenu (const Section&);
    void paintFxCardAndNode (juce::Graphics&, const Section&, bool focused);
    void paintFxScrollZone (juce::Graphics&, juce::Rectangle<int> zone, int section, int direction);

    // What later pages hang on the frame.
    void applyDimming();
    void applySwapVisibility();
    void refreshGraphs();
    // Feeds the FM diagram the edited part's algorithm, operator levels and feedback, and rebuilds it.
    void refreshFmView (CQ7FmAlgo::View&) const;

    // Graph wiring (AdvancedPanel_Graphs.cpp).
    CQ7Graph::SectionGraph::Interaction makeGraphInteraction (Section::GraphKind kind,
                                                              const std::array<juce::String, 4>& ids);
    CQ7Graph::SectionGraph::Interaction makeEqInteraction (int slot);
    // An effect card's graph: the EQ's handle graph or the figure of the other kinds.
    void makeFxCardGraph (Section&);
    void writeGraphNorm (const juce::String& id, float normalised);
    ParamControl* controlFor (const juce::String& id) const;
    juce::String graphHandleText (Section::GraphKind kind, const std::array<juce::String, 4>& ids, int handle) const;
    float readFxFrame (const Section&, int frame, float fallback) const;
    // Closes every open graph gesture; true while the panel is being torn down.
    void endGraphGestures (bool tearingDown);
    bool graphsTearingDown = false;

    // Layout and painting helpers (AdvancedPanel_Layout.cpp).
    static bool isKnobCard (const Section&);
    void layoutSynthPage (juce::Rectangle<int> content, const std::vector<int>& active);
    void layoutModPage (juce::Rectangle<int> area, const std::vector<int>& active);
    void layoutModSlotRow (Section&, juce::Rectangle<int> card, bool captioned);
    void placeCardHeader (int sectionIndex, juce::Rectangle<int> card, int titleWidth);
    void placeHeaderToggle (int sectionIndex, juce::Rectangle<int> card);
    // A card's graph (when it has one) at graphRectFor of the card and the y where the graph starts.
    void placeGraph (Section&, juce::Rectangle<int> card, int top);
    void paintModGrid (juce::Graphics&, const std::vector<int>& shown);

    // A rule parameter's value; false when it is neither a patch nor a host parameter.
    bool readRuleValue (const juce::String& id, float& value) const;

    CaldrixAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    std::vector<TabEntry> tabEntries;
    AdvancedTabStrip tabStrip { *this };
    MixerPanel mixer;

    int currentPage = synthPage;
    bool aiPageShown = false;
    bool fullWidthShown = false;
    int fxSelectedKind = 0;
    int fxSelectedSlot = 0;
    std::unique_ptr<FxChainModel> fxChain;

    // FX page geometry.
    juce::Rectangle<int> fxStripHeader, fxAddTile, fxStrip;
    int fxPowerMask = -1;
    std::vector<juce::Point<int>> fxNodeLinks, fxCardLinks;
    juce::Rectangle<int> fxWindowMark;
    int fxFirstCard = 0;
    int fxCardsPart = -1; // the part the effect cards were built for
    juce::Rectangle<int> fxScrollLeft, fxScrollRight;

    // MOD page geometry.
    juce::Rectangle<int> modGridRect;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> modHeaderLabels;

    // FX page pointer state.
    int fxScrollLeftSection = -1, fxScrollRightSection = -1;
    int fxHoverScroll = 0;
    int fxHoverRemove = -1, fxHoverKindBox = -1, fxDragSlot = -1;

    std::vector<Section> sections;
    juce::OwnedArray<ParamControl> controls; // every card's controls
    juce::StringArray listenedIds;           // rule IDs offered to the host parameter tree
    int cachedEngine = -1;
    int cardGeneration = 0; // bumped by every card added

    // The dim rules' watch lists and snapshots.
    std::vector<juce::String> dimWatchIds;
    bool dimWatchBuilt = false;
    std::array<std::vector<int>, 9> dimWatchFrames;
    std::unordered_map<std::string, std::pair<int, int>> dimFrameKeys;
    std::vector<float> dimSnapshot;
    std::vector<float> dimLastSnapshot;
    bool dimEvaluated = false;
    int dimLastCardGeneration = 0;
    int dimEvaluations = 0; // evaluations that got past the unchanged-snapshot check
    int dimAlphaWrites = 0; // control alphas changed by the dim rules
    // A Synth trigger's value as the dim rules read it.
    float dimSynthValue (const juce::String& id) const;

    mutable std::unordered_map<juce::String, ReadRef> readRefs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
