// Loading a preset file into the edited part from the editor: every refusal
// shows its banner and changes nothing; a good file sets the sound, prompt,
// name, current file and undo; the name setter repaints only when the name
// changes.

#include "support/EditorRig.h"
#include "support/RepaintSpy.h"
#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

namespace
{
// Runs preset files through an editor opened on a test rig, then reads back the processor, header,
// history, undo buttons and banner. Each test builds its own Loading, which opens the editor,
// makes a folder under the rig's settings home for the files it writes, and closes the editor at
// the end. For refusals, one good load comes first, a snapshot of the edited part and the editor
// is kept, and every later load must leave an equal snapshot. The name setter is tested without a
// file, with a repaint counter on the header.
struct Loading
{
    CQ7Test::EditorRig rig;
    // Members are initialised in declaration order, and both this one and folder call into rig, so
    // rig has to stay declared above them.
    std::unique_ptr<CQ7Test::TestEditor> editor = rig.open();
    juce::File folder = rig.settings.home().getChildFile ("files");

    Loading() { folder.createDirectory(); }
    // The body of a destructor runs before the members are destroyed, so the rig is still whole
    // when it closes the editor.
    ~Loading() { rig.close (editor); }

    CaldrixAudioProcessor& p() { return *rig.processor; }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    // Everything a refused load must leave as it was.
    struct Snapshot
    {
        float cutoff, wave;
        juce::String prompt, name, header, currentName;
        juce::File currentFile;
        int cursor, entries;
        bool undo, redo;

        // The floats are compared exactly on purpose: a refused load must not write at all, so
        // even a value rewritten with a small rounding difference counts as a change.
        bool operator== (const Snapshot& o) const
        {
            return cutoff == o.cutoff && wave == o.wave && prompt == o.prompt && name == o.name && header == o.header &&
                   currentName == o.currentName && currentFile == o.currentFile && cursor == o.cursor &&
                   entries == o.entries && undo == o.undo && redo == o.redo;
        }
    };

    // The braces fill Snapshot in the order its fields are declared. A new field needs its place
    // here and a term in operator==, or a change to it goes unnoticed.
    Snapshot snapshot()
    {
        const int part = p().getEditedPart();
        const auto& history = p().getHistory (part);
        return { p().getPatchValue (part, "filterCutoff"),
                 p().getPatchValue (part, "osc1Wave"),
                 p().getLastPrompt (part),
                 p().getPartName (part),
                 editor->getTransport().presetName,
                 editor->getCurrentPresetName(),
                 editor->getCurrentPresetFile(),
                 history.getCursor(),
                 history.size(),
                 editor->getUndoRedo().undoButton.isEnabled(),
                 editor->getUndoRedo().redoButton.isEnabled() };
    }
};

const juce::String kGood =
    R"({"formatVersion": 2, "name": "My Lead", "prompt": "a bright lead",
                               "parameters": {"filterCutoff": 1234.0, "osc1Wave": 2}})";
} // namespace

TEST (ApplyPreset, AGoodFileSetsSoundPromptNameCurrentFileAndUndo)
{
    Loading l;
    auto& p = l.p();
    // Part 2 is edited so that the check on part 0 near the end can show that the load went to one
    // part only.
    p.setEditedPart (2);
    l.editor->ticks (1);
    EXPECT_FALSE (l.editor->getUndoRedo().undoButton.isEnabled());

    const auto file = l.write ("lead.json", kGood);
    l.editor->applyPresetFile (file);

    // The cutoff may come back up to half a unit off the file's 1234; the wave, a whole number,
    // must come back exactly as 2.
    EXPECT_NEAR (p.getPatchValue (2, "filterCutoff"), 1234.0f, 0.5f);
    EXPECT_EQ (p.getPatchValue (2, "osc1Wave"), 2.0f);
    EXPECT_EQ (p.getLastPrompt (2), "a bright lead");
    EXPECT_EQ (l.editor->getPromptPanel().getPromptText(), "a bright lead") << "shown at once";
    EXPECT_EQ (p.getPartName (2), "My Lead");
    EXPECT_EQ (l.editor->getTransport().presetName, "My Lead");
    const auto& history = p.getHistory (2);
    // A fatal check, because the next line uses the cursor as an index into the history.
    ASSERT_GE (history.getCursor(), 0);
    EXPECT_EQ (history.at (history.getCursor()).partName, "My Lead") << "undoing back here restores the name";
    EXPECT_EQ (l.editor->getCurrentPresetFile(), file);
    EXPECT_EQ (l.editor->getCurrentPresetName(), "My Lead");
    EXPECT_TRUE (l.editor->getUndoRedo().undoButton.isEnabled());
    EXPECT_FALSE (l.editor->getUndoRedo().redoButton.isEnabled());
    EXPECT_EQ (l.editor->getBanner().getLevel(), StatusBanner::None) << "success says nothing";
    EXPECT_EQ (p.getPartName (0), "") << "only the edited part";

    // The next ticks keep the file: the name it was matched to has not changed.
    l.editor->ticks (3);
    EXPECT_EQ (l.editor->getCurrentPresetFile(), file);
}

TEST (ApplyPreset, EveryRefusalShowsItsBannerAndChangesNothing)
{
    Loading l;
    // A good load comes first so that the name, current file and history hold something a faulty
    // refusal could lose; on a blank editor, clearing them would not show.
    l.editor->applyPresetFile (l.write ("before.json", kGood));
    // This differs from the file's "a bright lead", so the snapshot holds a prompt that did not
    // come from the loaded file.
    l.p().setLastPrompt (0, "kept prompt");
    l.editor->ticks (1);
    const auto before = l.snapshot();
    ASSERT_EQ (before.name, "My Lead");

    const juce::String corrupt = "Preset file is empty or corrupt.";
    struct Case
    {
        const char* what;
        juce::String text; // empty with file false: no file at all
        bool file;
        juce::String banner;
    };
    // The three version cases carry a usable filterCutoff, so only the version can be the reason
    // for the refusal. The last case differs from "no values" in having one entry, though under an
    // unknown name, and that earns it the other message.
    const Case cases[] = {
        { "missing file", {}, false, corrupt },
        { "empty file", "", true, corrupt },
        { "invalid JSON", "{\"name\": ", true, corrupt },
        { "a number", "42", true, corrupt },
        { "a string", "\"text\"", true, corrupt },
        { "a boolean", "true", true, corrupt },
        { "null", "null", true, corrupt },
        { "an array", "[1, 2]", true, corrupt },
        { "version 3", R"({"formatVersion": 3, "parameters": {"filterCutoff": 500}})", true, corrupt },
        { "version 0", R"({"formatVersion": 0, "parameters": {"filterCutoff": 500}})", true, corrupt },
        { "version null", R"({"formatVersion": null, "parameters": {"filterCutoff": 500}})", true, corrupt },
        { "no values", R"({"formatVersion": 2, "name": "Empty", "parameters": {}})", true, corrupt },
        { "no parameters", R"({"formatVersion": 2, "name": "Empty"})", true, corrupt },
        { "no sound parameter", R"({"formatVersion": 2, "name": "Odd", "parameters": {"notAParameter": 1}})", true,
          "Preset has no sound parameters." },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has a file name of its own, case0.json to case13.json. The missing-file case
        // is case0.json, which is never written, so no earlier case can have left it behind.
        auto file = l.folder.getChildFile ("case" + juce::String (n++) + ".json");
        if (c.file)
            file.replaceWithText (c.text);
        const CQ7Test::StandardErrorCapture capture;
        l.editor->applyPresetFile (file);
        auto& banner = l.editor->getBanner();
        EXPECT_EQ (banner.getLevel(), StatusBanner::Error);
        EXPECT_EQ (banner.getMessage(), c.banner);
        EXPECT_FALSE (banner.getActionButton().isVisible());
        EXPECT_FALSE (banner.getSecondButton().isVisible());
        // The snapshot is taken once and never renewed, so a change made by one case would also
        // fail all the cases after it.
        EXPECT_TRUE (l.snapshot() == before);
    }

    // A folder is no preset either.
    l.editor->applyPresetFile (l.folder);
    // The table's last case left the "no sound parameters" text in the banner, so reading the
    // corrupt text here proves that the folder was answered with a message of its own.
    EXPECT_EQ (l.editor->getBanner().getMessage(), corrupt);
    EXPECT_TRUE (l.snapshot() == before);
}

TEST (ApplyPreset, TheNameSetterRepaintsTheHeaderOnlyForANewName)
{
    Loading l;
    auto& p = l.p();
    // The edit gives the part a history entry to carry the names set below, and one for the undo
    // at the end to step back from.
    p.beginManualEdit();
    p.setPatchValue (0, "filterCutoff", 700.0f);
    p.endManualEdit();
    l.editor->setPresetName ("First");
    // Installed after the first naming, so that repaint is not counted. The count then runs on: 0
    // after the repeated "First", 1 after "Second".
    auto& spy = CQ7Test::RepaintSpy::installOn (l.editor->getTransport());

    l.editor->setPresetName ("First");
    EXPECT_EQ (spy.count, 0);
    EXPECT_EQ (p.getPartName (0), "First");

    l.editor->setPresetName ("Second");
    EXPECT_EQ (spy.count, 1);
    EXPECT_EQ (l.editor->getTransport().presetName, "Second");
    EXPECT_EQ (p.getPartName (0), "Second");
    const auto& history = p.getHistory (0);
    EXPECT_EQ (history.at (history.getCursor()).partName, "Second");

    // Undo back to the entry before: its own name returns.
    p.undo();
    // The undo went to the processor directly, so the editor needs a tick to bring the header up
    // to date.
    l.editor->ticks (1);
    EXPECT_NE (l.editor->getTransport().presetName, "Second");
}
