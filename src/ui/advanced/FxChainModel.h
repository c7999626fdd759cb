#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class CaldrixAudioProcessor;

// The edited part's chain of eight effect slots as the FX page edits it. It keeps no copy of the slot
// values: every read goes to the edited part's patch and every write back through the processor. Each
// user action (add, kind change, move, remove, a whole drag) is one manual edit, so one undo step, and
// one patch write batch, so the audio thread never runs a half-written chain. Message thread only.
class FxChainModel
{
public:
    static constexpr int kRows = 8;
    static constexpr int kFrames = 12;
    using Frames = std::array<float, kFrames>;

    explicit FxChainModel (CaldrixAudioProcessor&);
    ~FxChainModel();

    std::function<void (int kind)> onSelectionChanged; // after a selection or chain change
    std::function<void()> onChainChanged;              // after the chain was written
    std::function<void()> onPowerChanged;              // after a slot was switched from the page

    // Reads of the edited part; a row outside 0..7 reads kind 0 and on.
    int kindAt (int row) const;
    bool onAt (int row) const;
    juce::String signature() const; // the eight kinds, each followed by a comma
    Frames readFrames (int row) const;

    // Single writes, no edit of their own; rows outside 0..7 are ignored.
    void writeFrames (int row, const Frames&);
    void setSlot (int row, int kind); // a changed kind gives the row the kind's frame defaults
    void setOn (int row, bool on);
    void swapRows (int a, int b); // kinds first, then frames and on states

    // Chain edits, one manual edit each; actions that would write nothing open no edit.
    void removeAt (int row);
    void moveBy (int row, int delta);
    void addKind (int kind);                 // into the lowest empty row, switched on
    void changeKind (int row, int kind);     // the on state stays; frames take the kind's defaults
    void togglePower (int row);              // one edit, then onPowerChanged
    void selectFirstOccupiedRow (int start); // wraps; row 0 when nothing is occupied
    void noteChainWritten();                 // adopts the chain and tells the panel

    // Drag-reordering: the first swap opens the edit, endDrag closes it; each swap is one batch.
    void dragOver (int row);
    void endDrag();

    // The three menus, shown without blocking against `target` at `area` (target coordinates).
    void showAddMenu (juce::Component& target, juce::Rectangle<int> area);
    void showKindMenu (int row, juce::Component& target, juce::Rectangle<int> area);
    void showCardMenu (int row, juce::Component& target, juce::Rectangle<int> area);

    // The menus as built. The add and kind menus' item IDs are kinds; the card menu's items carry their
    // own actions, which do nothing once the model is gone.
    static juce::PopupMenu buildKindMenu (int tickedKind);
    juce::PopupMenu buildCardMenu (int row);

    // What a chosen add or kind item does; nothing once the model is gone or the answer no longer fits.
    static void answerAdd (juce::WeakReference<FxChainModel>, int id);
    static void answerKind (juce::WeakReference<FxChainModel>, int row, int id);

    enum class MenuKind
    {
        add,
        kind,
        card
    };
    // When set, the model's menus go here instead of on screen, with what a chosen item ID does (the
    // card menu's items act on their own; its answer does nothing).
    using MenuSink = std::function<void (MenuKind, const juce::PopupMenu&, std::function<void (int)> answer)>;
    static MenuSink& menuSinkForTests();

    juce::String signatureAdopted; // the chain the cards were last built for
    int selectedRow = 0;
    int dragRow = -1;
    bool dragEditOpen = false;

private:
    void beginEdit();
    void endEdit();
    void show (MenuKind, const juce::PopupMenu&, juce::Component& target, juce::Rectangle<int> area,
               std::function<void (int)> answer);

    CaldrixAudioProcessor& processor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FxChainModel)
    JUCE_DECLARE_NON_COPYABLE (FxChainModel)
};
