/*
 * Reads and edits the effect chain of the part being edited, with the processor's patch as the
 * only store of each row's kind, power switch and frames. Kind 0 marks an empty row. The public
 * edits check their arguments, bracket their writes with beginEdit and endEdit, and then report
 * through noteChainWritten or onPowerChanged; setSlot, writeFrames, setOn and swapRows open no
 * edit themselves. A drag keeps one edit open over all its swaps until endDrag. Menus hold weak
 * references, so an answer that arrives after the model is gone does nothing.
 */
#include "FxChainModel.h"

#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Popups.h"

#include <cmath>

namespace
{
// Highest kind that can be written or offered in a menu.
constexpr int kLastKind = 8;

bool validRow (int row)
{
    return row >= 0 && row < FxChainModel::kRows;
}

// The frame IDs lie in one flat list, row after row, so row 1 starts at index kFrames. Nothing is
// checked here: callers must pass a valid row and k.
const juce::String& frameId (int row, int k)
{
    return CQ7IDs::fxFrameIds()[(size_t) (row * FxChainModel::kFrames + k)];
}

// Nearest integer, halves away from zero.
int nearest (float v)
{
    // The constant is the float just below 0.5. 2.5 still gives 3 and -2.5 gives -3, but
    // 0.49999997 sums to 0.99999994 and gives 0, where adding a full 0.5 would round up to 1.
    return static_cast<int> (v + std::copysign (0.49999997f, v));
}
} // namespace

FxChainModel::FxChainModel (CaldrixAudioProcessor& p) : processor (p)
{
    selectFirstOccupiedRow (0);
}

FxChainModel::~FxChainModel()
{
    // A drag cut short by destruction still has its edit open, and it must be closed to match
    // beginEdit.
    if (dragEditOpen)
    {
        dragEditOpen = false;
        processor.endManualEditImpl ({});
    }
    // Turns the weak references held by open menus to null.
    masterReference.clear();
}

//==============================================================================
int FxChainModel::kindAt (int row) const
{
    if (! validRow (row))
        return 0;
    const float v = processor.getPatchValue (processor.getEditedPart(), CQ7IDs::fxSlotIds()[(size_t) row], 0.0f);
    if (! std::isfinite (v))
        return 0;
    // The first limit keeps the float within what an int can hold before the cast; the second fits
    // it to the list of choices. A stored 2.6 reads as kind 3.
    return juce::jlimit (0, CQ7Choices::fxSlot.size() - 1, nearest (juce::jlimit (-1000.0f, 1000.0f, v)));
}

bool FxChainModel::onAt (int row) const
{
    if (! validRow (row))
        return true;
    return processor.getPatchValue (processor.getEditedPart(), CQ7IDs::fxSlotOnIds()[(size_t) row], 1.0f) > 0.5f;
}

// Lists the kinds only, for example "3,5,0,", so changes of power or frames leave it the same.
juce::String FxChainModel::signature() const
{
    juce::String s;
    for (int row = 0; row < kRows; ++row)
        s << kindAt (row) << ",";
    return s;
}

FxChainModel::Frames FxChainModel::readFrames (int row) const
{
    Frames f {};
    if (! validRow (row))
        return f;
    const int part = processor.getEditedPart();
    for (int k = 0; k < kFrames; ++k)
        f[(size_t) k] = processor.getPatchValue (part, frameId (row, k), 0.0f);
    return f;
}

void FxChainModel::writeFrames (int row, const Frames& f)
{
    if (! validRow (row))
        return;
    const int part = processor.getEditedPart();
    for (int k = 0; k < kFrames; ++k)
        processor.setPatchValue (part, frameId (row, k), f[(size_t) k]);
}

void FxChainModel::setSlot (int row, int kind)
{
    if (validRow (row))
        processor.setPatchValue (processor.getEditedPart(), CQ7IDs::fxSlotIds()[(size_t) row],
                                 (float) juce::jlimit (0, kLastKind, kind));
}

void FxChainModel::setOn (int row, bool on)
{
    if (validRow (row))
        processor.setPatchValue (processor.getEditedPart(), CQ7IDs::fxSlotOnIds()[(size_t) row], on ? 1.0f : 0.0f);
}

void FxChainModel::swapRows (int a, int b)
{
    if (! validRow (a) || ! validRow (b) || a == b)
        return;
    // Both rows are read completely before the first write, since each write destroys what the
    // other row still needs.
    const int kindA = kindAt (a), kindB = kindAt (b);
    const auto framesA = readFrames (a), framesB = readFrames (b);
    const bool onA = onAt (a), onB = onAt (b);

    // A kind write replaces the row's frames with the kind's defaults: kinds first.
    CaldrixAudioProcessor::PatchWriteBatch batch (processor, processor.getEditedPart());
    setSlot (a, kindB);
    setSlot (b, kindA);
    writeFrames (a, framesB);
    writeFrames (b, framesA);
    setOn (a, onB);
    setOn (b, onA);
}

//==============================================================================
void FxChainModel::beginEdit()
{
    processor.beginManualEdit();
}

void FxChainModel::endEdit()
{
    processor.endManualEditImpl ({});
}

// Closes the gap by moving each later row up by one: kinds 3, 5, 2 become 5, 2, 0 when row 0 is
// removed. Each pass reads row i + 1 before the next pass overwrites it, and writes the kind
// before the frames, because a kind write resets them. The last row ends up empty and switched on.
void FxChainModel::removeAt (int row)
{
    if (! validRow (row) || kindAt (row) == 0)
        return;
    beginEdit();
    {
        CaldrixAudioProcessor::PatchWriteBatch batch (processor, processor.getEditedPart());
        for (int i = row; i < kRows - 1; ++i)
        {
            const auto frames = readFrames (i + 1);
            const bool on = onAt (i + 1);
            setSlot (i, kindAt (i + 1));
            writeFrames (i, frames);
            setOn (i, on);
        }
        setSlot (kRows - 1, 0);
        setOn (kRows - 1, true);
    }
    endEdit();
    // Starting at the removed row selects the effect that moved into its place, or wraps round to
    // the first one if none did.
    selectFirstOccupiedRow (row);
    noteChainWritten();
}

void FxChainModel::moveBy (int row, int delta)
{
    const int target = row + delta;
    // An invalid row reads as kind 0, so this also rejects a bad source row. Effects trade places
    // only with occupied rows.
    if (! validRow (target) || kindAt (row) == 0 || kindAt (target) == 0)
        return;
    beginEdit();
    swapRows (row, target);
    endEdit();
    selectedRow = target;
    noteChainWritten();
}

void FxChainModel::addKind (int kind)
{
    if (kind <= 0 || kind > kLastKind)
        return;
    int row = 0;
    while (row < kRows && kindAt (row) != 0)
        ++row;
    // With no empty row left, nothing is added and no edit is opened.
    if (row == kRows)
        return;
    beginEdit();
    {
        CaldrixAudioProcessor::PatchWriteBatch batch (processor, processor.getEditedPart());
        setSlot (row, kind);
        // An empty row may still have its switch off, so the new effect is switched on explicitly.
        setOn (row, true);
    }
    endEdit();
    selectedRow = row;
    noteChainWritten();
}

void FxChainModel::changeKind (int row, int kind)
{
    // Choosing the kind a row already has is ignored; writing it again would reset the row's
    // frames to defaults.
    if (! validRow (row) || kindAt (row) == 0 || kind <= 0 || kind > kLastKind || kind == kindAt (row))
        return;
    beginEdit();
    setSlot (row, kind);
    endEdit();
    selectedRow = row;
    noteChainWritten();
}

void FxChainModel::togglePower (int row)
{
    if (! validRow (row) || kindAt (row) == 0)
        return;
    beginEdit();
    setOn (row, ! onAt (row));
    endEdit();
    // Neither the signature nor the selection depends on power, so noteChainWritten is not needed.
    if (onPowerChanged)
        onPowerChanged();
}

// Searches from start to the end and then wraps to row 0; an empty chain selects row 0. It sends
// no notification, which is left to the caller.
void FxChainModel::selectFirstOccupiedRow (int start)
{
    for (int i = 0; i < kRows; ++i)
    {
        const int row = (start + i) % kRows;
        // The remainder is negative for a negative start, and such a row is skipped.
        if (row >= 0 && kindAt (row) != 0)
        {
            selectedRow = row;
            return;
        }
    }
    selectedRow = 0;
}

// Runs after the edit, or during a drag after each swap. The signature and the selection are
// brought up to date first, so the callbacks see the finished state.
void FxChainModel::noteChainWritten()
{
    signatureAdopted = signature();
    if (kindAt (selectedRow) == 0)
        selectFirstOccupiedRow (0);
    // onChainChanged may delete this model; the weak reference is tested before any member is
    // touched again.
    const juce::WeakReference<FxChainModel> alive (this);
    if (onChainChanged)
        onChainChanged();
    if (alive != nullptr && onSelectionChanged)
        onSelectionChanged (kindAt (selectedRow));
}

//==============================================================================
void FxChainModel::dragOver (int row)
{
    // Also rejects an invalid row, whose kind reads as 0, and does nothing unless dragRow has been
    // set.
    if (dragRow < 0 || row == dragRow || row == selectedRow || kindAt (dragRow) == 0 || kindAt (row) == 0)
        return;
    // The edit opens at the first real swap, so a drag that moves nothing leaves no edit behind.
    if (! dragEditOpen)
    {
        beginEdit();
        dragEditOpen = true;
    }
    swapRows (dragRow, row);
    selectedRow = row;
    // The dragged effect now lives in this row, so the next swap starts here. Dragging A in A, B,
    // C over row 1 and then row 2 gives B, A, C and then B, C, A.
    dragRow = row;
    noteChainWritten();
}

void FxChainModel::endDrag()
{
    dragRow = -1;
    if (dragEditOpen)
    {
        dragEditOpen = false;
        endEdit();
    }
}

//==============================================================================
FxChainModel::MenuSink& FxChainModel::menuSinkForTests()
{
    static MenuSink sink;
    return sink;
}

void FxChainModel::show (MenuKind which, const juce::PopupMenu& menu, juce::Component& target,
                         juce::Rectangle<int> area, std::function<void (int)> answer)
{
    // When a sink is set, it receives the menu and the answer callback, and no popup opens.
    if (auto& sink = menuSinkForTests())
    {
        sink (which, menu, std::move (answer));
        return;
    }
    const auto options =
        juce::PopupMenu::Options().withTargetComponent (&target).withTargetScreenArea (target.localAreaToGlobal (area));
    CQ7Popups::showMenu (menu, options, std::move (answer));
}

juce::PopupMenu FxChainModel::buildKindMenu (int tickedKind)
{
    juce::PopupMenu menu;
    // Item IDs are the kinds themselves. They start at 1 because JUCE reports a dismissed menu as
    // 0, so a tickedKind of 0 ticks nothing.
    for (int kind = 1; kind <= kLastKind; ++kind)
        menu.addItem (kind, CQ7Choices::fxSlot[kind], true, kind == tickedKind);
    return menu;
}

void FxChainModel::answerAdd (juce::WeakReference<FxChainModel> model, int id)
{
    if (id <= 0 || id > kLastKind || model == nullptr)
        return;
    model->addKind (id);
}

// The upper bound and the row are checked again in changeKind, as the chain may have changed while
// the menu was open.
void FxChainModel::answerKind (juce::WeakReference<FxChainModel> model, int row, int id)
{
    if (id <= 0 || model == nullptr)
        return;
    model->changeKind (row, id);
}

void FxChainModel::showAddMenu (juce::Component& target, juce::Rectangle<int> area)
{
    const juce::WeakReference<FxChainModel> weak (this);
    show (MenuKind::add, buildKindMenu (0), target, area, [weak] (int id) { answerAdd (weak, id); });
}

void FxChainModel::showKindMenu (int row, juce::Component& target, juce::Rectangle<int> area)
{
    if (! validRow (row) || kindAt (row) == 0)
        return;
    const juce::WeakReference<FxChainModel> weak (this);
    show (MenuKind::kind, buildKindMenu (kindAt (row)), target, area,
          [weak, row] (int id) { answerKind (weak, row, id); });
}

// The row must be valid, as it indexes the slot IDs directly; showCardMenu checks this first.
juce::PopupMenu FxChainModel::buildCardMenu (int row)
{
    juce::PopupMenu menu;
    const juce::WeakReference<FxChainModel> weak (this);
    // Wraps a function into an item action that keeps the row and a weak reference, and does
    // nothing once the model is gone.
    const auto act = [weak, row] (auto fn)
    {
        return [weak, row, fn]
        {
            if (auto* m = weak.get())
                fn (*m, row);
        };
    };
    menu.addItem ("Move left", row > 0 && kindAt (row - 1) != 0, false,
                  act ([] (FxChainModel& m, int r) { m.moveBy (r, -1); }));
    menu.addItem ("Move right", row < kRows - 1 && kindAt (row + 1) != 0, false,
                  act ([] (FxChainModel& m, int r) { m.moveBy (r, 1); }));
    menu.addSeparator();
    menu.addItem ("Remove from chain", act ([] (FxChainModel& m, int r) { m.removeAt (r); }));

    // The kind parameter's own learn and quick-control items; the menu's items keep what they act on.
    const auto target = CQ7ParamMenu::makeTarget (processor, CQ7IDs::fxSlotIds()[(size_t) row], false);
    const auto paramMenu = CQ7ParamMenu::build (target);
    if (CQ7ParamMenu::hasRealItems (paramMenu))
    {
        menu.addSeparator();
        for (juce::PopupMenu::MenuItemIterator it (paramMenu); it.next();)
            menu.addItem (it.getItem());
    }
    return menu;
}

void FxChainModel::showCardMenu (int row, juce::Component& target, juce::Rectangle<int> area)
{
    if (! validRow (row) || kindAt (row) == 0)
        return;
    // The answer is null because each item carries its own action.
    show (MenuKind::card, buildCardMenu (row), target, area, nullptr);
}
