// The preset flows against a stand-in window: stepping, saving with the overwrite question and the
// tags, import with its destination and the safe replace, export, and the delete callback.

#include "ui/editor/PresetFlows.h"

#include "PresetFixture.h"

#include "support/StandardErrorCapture.h"

#include "platform/CQ7FileOps.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
using CQ7Test::bytesOf;
using CQ7Test::FlowRig;
using CQ7Test::writeText;
} // namespace

//==============================================================================
TEST (PresetStep, WrapsAroundFromTheLoadedFileAndStartsAtTheEndsWithoutOne)
{
    FlowRig r;
    const auto a = r.add ({ "A", { "Pad" }, {}, true });
    r.add ({ "B", { "Pad" } });
    r.add ({ "C", { "Pad" } });
    const auto entries = r.store.listAll();
    // Only A's place is known in advance, from its favourite flag. B and C carry the same tag, so
    // their rows are looked up by name below instead of being assumed.
    ASSERT_EQ (entries.size(), 3);
    ASSERT_EQ (entries[0].file, a);
    juce::StringArray names;
    for (auto& e : entries)
        names.add (e.name);
    const auto at = [&] (int i) { return entries[i].file; };
    const int B = names.indexOf ("B"), C = names.indexOf ("C");

    struct Case
    {
        const char* label;
        juce::File current;
        int delta;
        int expected;
    };
    // Expected rows come from where B and C really landed. With B at row 1, next is (1 + 1) % 3 =
    // 2; with B at row 2, it wraps to 0. C + 2 is one step back modulo 3 without going negative:
    // row 1 gives 0, row 2 gives 1.
    const Case cases[] = {
        { "next from B", at (B), 1, (B + 1) % 3 },
        { "next from last wraps", at (2), 1, 0 },
        { "previous from first wraps", at (0), -1, 2 },
        { "previous from C", at (C), -1, (C + 2) % 3 },
        { "nothing loaded, next", {}, 1, 0 },
        { "nothing loaded, previous", {}, -1, 2 },
        { "unlisted file, next", r.home.home().getChildFile ("Gone.json"), 1, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetFlows::stepTarget (entries, c.current, c.delta), c.expected) << c.label;
    }
    // An empty list has no row to offer, so the result is -1 even when a file is loaded.
    EXPECT_EQ (PresetFlows::stepTarget ({}, at (0), 1), -1);

    // Through the flows: B loaded, next, next again, previous.
    r.host.current = at (B);
    r.flows.stepPreset (1);
    ASSERT_EQ (r.host.loads.size(), 1u);
    EXPECT_EQ (r.host.loads.back(), at ((B + 1) % 3));
    r.flows.stepPreset (1);
    EXPECT_EQ (r.host.loads.back(), at ((B + 2) % 3));
    r.flows.stepPreset (-1);
    EXPECT_EQ (r.host.loads.back(), at ((B + 1) % 3));
}

TEST (PresetStep, ThreePresetsInListOrder)
{
    FlowRig r;
    // The favourite first, then by category: A, B (bass), C (pad), whatever their times.
    const auto c = r.add ({ "C", { "Pad" } });
    const auto b = r.add ({ "B", { "Bass" } });
    const auto a = r.add ({ "A", { "Pad" }, {}, true });
    // The presets were added as C, B, A, so a list in order of writing would fail here. A shares
    // C's tag, so it is the favourite flag that puts it ahead of B.
    ASSERT_EQ (r.listedNames().joinIntoString (","), "A,B,C");

    // From B at row 1 the steps go to C at row 2, wrap to A at row 0, then wrap backwards to C.
    r.host.current = b;
    r.flows.stepPreset (1);
    EXPECT_EQ (r.host.current, c);
    r.flows.stepPreset (1);
    EXPECT_EQ (r.host.current, a);
    r.flows.stepPreset (-1);
    EXPECT_EQ (r.host.current, c);
}

TEST (PresetStep, EmptyListFailedLoadAndCaseOfTheFileName)
{
    FlowRig r;
    // With nothing listed there is no target row in either direction, so the window must not be
    // asked to load anything.
    r.flows.stepPreset (1);
    r.flows.stepPreset (-1);
    EXPECT_TRUE (r.host.loads.empty());

    // A listed file that fails to load keeps the link, so the next step starts from the same place.
    const auto a = r.add ({ "A", { "Pad" } });
    // This document has a name but no parameters. It still appears in the list, so a step can
    // reach it, but reading it fails.
    const auto broken = writeText (r.store.getUserDirectory().getChildFile ("B.json"), "{\"name\": \"B\"}");
    r.host.current = a;
    // With two entries, one step from A reaches the other whichever way they are sorted.
    r.flows.stepPreset (1);
    ASSERT_EQ (r.host.loads.size(), 1u);
    EXPECT_EQ (r.host.loads.back(), broken);
    EXPECT_EQ (r.host.current, a);
    EXPECT_EQ (r.host.errors, std::vector<juce::String> { "Preset file is empty or corrupt." });
    broken.deleteFile();

    // "pad.json" loaded is another file than a listed "Pad.json": stepping starts at an end.
    FlowRig s;
    s.add ({ "Other", { "Lead" } });
    const auto pad = s.add ({ "Pad", { "Pad" } });
    // This only builds a path and writes nothing, so the list still holds just the two presets.
    const auto lower = pad.getSiblingFile ("pad.json");
    s.host.current = lower;
    // The rows are Other, then Pad. If pad.json were taken for Pad at row 1, stepping back would
    // load Other; treated as unlisted, it starts at the end and loads Pad.
    s.flows.stepPreset (-1);
    EXPECT_EQ (s.host.loads.back(), s.store.listAll().getLast().file);
    // The load above moved the link to a listed file, so the unlisted path has to be set again
    // before testing the other direction.
    s.host.current = lower;
    s.flows.stepPreset (1);
    EXPECT_EQ (s.host.loads.back(), s.store.listAll().getFirst().file);
}

//==============================================================================
TEST (PresetSave, AsksOnlyAboutAnExistingUserPresetAndCancelWritesNothing)
{
    FlowRig r;
    r.processor->setPartName (0, "Before");

    // A factory namesake asks nothing; both then list with their badges.
    r.add ({ "Warm", { "Pad" }, {}, false, true });
    // The first argument is the dialog's result, 1 for save and 0 for cancel, followed by the name
    // and the tag text as typed.
    r.flows.saveDialogDismissed (1, "Warm", "Pad");
    EXPECT_TRUE (r.host.questions.empty());
    const auto userWarm = r.store.userFileFor ("Warm");
    EXPECT_TRUE (userWarm.existsAsFile());
    EXPECT_EQ (r.host.current, userWarm);
    int namesakes = 0;
    for (auto& e : r.store.listAll())
        namesakes += e.name == "Warm" ? 1 : 0;
    // One entry is the factory preset and the other the user's. Equal names don't replace each
    // other because the files live in separate folders.
    EXPECT_EQ (namesakes, 2);

    // Now the user preset exists: the question, and Cancel leaves the file alone.
    const auto before = bytesOf (userWarm);
    // Clearing the link and renaming the part gives Cancel something visible to disturb: a save
    // that went through would set both to Warm.
    r.host.current = juce::File();
    r.processor->setPartName (0, "Edited");
    // The padding is trimmed before the lookup, so this finds the existing Warm preset, and the
    // question shows the trimmed name.
    r.flows.saveDialogDismissed (1, "  Warm ", "Other");
    ASSERT_EQ (r.host.questions.size(), 1u);
    EXPECT_EQ (r.host.questions[0], "A preset named \"Warm\" already exists in your saved presets. Overwrite it?");
    r.host.answer (0);
    EXPECT_EQ (bytesOf (userWarm), before);
    EXPECT_EQ (r.host.current, juce::File());
    EXPECT_EQ (r.processor->getPartName (0), "Edited");

    // Overwrite replaces and links.
    r.flows.saveDialogDismissed (1, "Warm", "Other, Tags");
    // The save is held in the callback given with the question, so nothing is replaced until this
    // answer runs it.
    r.host.answer (1);
    EXPECT_EQ (PresetStore::read (userWarm).tags, juce::StringArray ({ "Other", "Tags" }));
    EXPECT_EQ (r.host.current, userWarm);
    EXPECT_EQ (r.host.currentName, "Warm");
    EXPECT_EQ (r.processor->getPartName (0), "Warm");

    // The dialog's Cancel, and a blank name, do nothing at all.
    const auto count = r.store.listAll().size();
    r.flows.saveDialogDismissed (0, "New", "x");
    // Spaces alone trim to an empty name, which is dropped without a question or a banner.
    r.flows.saveDialogDismissed (1, "   ", "x");
    r.flows.saveDialogDismissed (1, "", "");
    EXPECT_EQ (r.store.listAll().size(), count);
    // The two questions are the cancelled one and the confirmed one above; the three dismissals
    // since then added none.
    EXPECT_EQ (r.host.questions.size(), 2u);
    EXPECT_TRUE (r.host.errors.empty());
}

TEST (PresetSave, TagsSplitAtCommasOutsideQuotes)
{
    struct Case
    {
        const char* typed;
        juce::StringArray tags;
    };
    // The first text splits into "Pad ", " warm", "" and "dark"; pieces are trimmed and empty ones
    // dropped. A comma inside quotes doesn't split, and the quotes stay in the tag. Repeats and
    // case variants are kept as typed.
    const Case cases[] = {
        { "Pad , warm,,dark", { "Pad", "warm", "dark" } },
        { "", {} },
        { " , ,", {} },
        { "\"soft, airy\", keys", { "\"soft, airy\"", "keys" } },
        { "Pad,pad,Pad", { "Pad", "pad", "Pad" } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetFlows::parseTags (c.typed), c.tags) << c.typed;
    }
}

TEST (PresetSave, SavesTheEditedSoundTrimmedWithPromptAndReportsFailures)
{
    FlowRig r;
    r.processor->setPartName (0, "Kept");
    // The link starts at a different path, so the check below proves that saving moved it to the
    // new file.
    r.host.current = r.home.home().getChildFile ("linked.json");

    r.flows.saveDialogDismissed (1, "  Night Lead  ", "Lead");
    const auto file = r.store.userFileFor ("Night Lead");
    ASSERT_TRUE (file.existsAsFile());
    const auto read = PresetStore::read (file);
    EXPECT_EQ (read.name, "Night Lead");
    // Only the number of values is compared, to show that a full capture was stored; the name
    // given to this capture plays no part.
    EXPECT_EQ (read.sound.values.size(), AIParameterSet::captureSoundFrom (*r.processor, "x").values.size());
    EXPECT_EQ (r.host.presetNames.back(), "Night Lead");
    EXPECT_EQ (r.host.current, file);
    const auto document = juce::JSON::parse (file);
    // A user preset has no order property at all. The favourite check is looser: a missing
    // property also reads as false.
    EXPECT_FALSE (document.getDynamicObject()->hasProperty ("order"));
    EXPECT_FALSE ((bool) document["favorite"]);

    // Failures: the banner line, and the part keeps its name and link.
    r.processor->setPartName (0, "Kept");
    const auto link = r.host.current;
    // At 200 characters the name is refused by the store, and its message follows the "Save
    // failed: " prefix in the banner.
    r.flows.saveDialogDismissed (1, juce::String::repeatedString ("x", 200), "");
    writeText (r.store.getUserDirectory().getChildFile ("Blocked.json/inner"), "x"); // a folder at the target
    r.flows.saveDialogDismissed (1, "Blocked", "");
    EXPECT_EQ (r.host.errors, (std::vector<juce::String> { "Save failed: Preset name is too long",
                                                           "Save failed: Could not write preset file" }));
    // A folder sitting at Blocked.json doesn't count as an existing preset, so the save goes
    // straight to the failing write instead of asking.
    EXPECT_TRUE (r.host.questions.empty());
    EXPECT_EQ (r.processor->getPartName (0), "Kept");
    EXPECT_EQ (r.host.current, link);
}

//==============================================================================
TEST (PresetImport, DestinationIsTheUserFileOfTheDocumentsName)
{
    FlowRig r;
    const auto src = r.home.home().getChildFile ("src");
    const auto user = r.store.getUserDirectory();
    struct Case
    {
        const char* label;
        juce::String fileName;
        juce::String content; // empty: a folder
        juce::File expected;
    };
    // A missing name falls back to the file name without its extension, but a name that is present
    // and blank is refused. The stem is used as it stands, so A%2FB keeps its percent sign without
    // a second escape. Anything other than a JSON object has no destination.
    const Case cases[] = {
        { "named document", "whatever.json", "{\"name\": \"Lead One\"}", user.getChildFile ("Lead One.json") },
        { "named .cq7preset", "x.cq7preset", "{\"name\": \"Lead One\"}", user.getChildFile ("Lead One.json") },
        { "no name", "My Pad.cq7preset", "{\"formatVersion\": 2}", user.getChildFile ("My Pad.json") },
        { "escaped file name", "A%2FB.json", "{}", user.getChildFile ("A%2FB.json") },
        { "not JSON", "text.json", "hello", {} },
        { "array", "list.json", "[1, 2]", {} },
        { "folder", "dir.json", {}, {} },
        { "blank name", "blank.json", "{\"name\": \"  \"}", {} },
        { "path in the name", "up.json", "{\"name\": \"../../x\"}", r.store.userFileFor ("../../x") },
    };
    for (const auto& c : cases)
    {
        const auto file = src.getChildFile (c.fileName);
        if (c.content.isEmpty())
            file.createDirectory();
        else
            writeText (file, c.content);
        const auto dest = r.store.importDestinationFor (file);
        EXPECT_EQ (dest, c.expected) << c.label;
        if (dest != juce::File())
        {
            // For the "../../x" case the expected value comes from the store itself, so this
            // parent check is what proves that a name holding path parts can't leave the user
            // folder.
            EXPECT_EQ (dest.getParentDirectory(), user) << c.label;
        }
    }
    EXPECT_EQ (r.store.importDestinationFor (src.getChildFile ("missing.json")), juce::File());
}

TEST (PresetImport, CopiesUnderThePresetNameAndLoadsTheCopy)
{
    FlowRig r;
    // The file name and the document's name differ on purpose, so the destination shows which of
    // the two was used.
    const auto source = writeText (r.home.home().getChildFile ("In/exported.cq7preset"),
                                   PresetStore::buildJson ("Lead One", "bright", CQ7Test::testSound(), {}, 0));
    r.flows.importChosen (source);
    const auto dest = r.store.getUserDirectory().getChildFile ("Lead One.json");
    EXPECT_TRUE (r.host.questions.empty());
    ASSERT_TRUE (dest.existsAsFile());
    // Equal bytes mean the document was copied as it is, not parsed and written out again.
    EXPECT_EQ (bytesOf (dest), bytesOf (source));
    // It is the stored copy that gets loaded and linked, so the part doesn't depend on the source
    // file afterwards.
    EXPECT_EQ (r.host.loads, std::vector<juce::File> { dest });
    EXPECT_EQ (r.host.current, dest);

    // The destination itself loads without a copy (after the question its existence raises).
    const auto stamp = dest.getLastModificationTime();
    r.flows.importChosen (dest);
    ASSERT_EQ (r.host.questions.size(), 1u);
    EXPECT_EQ (r.host.questions[0], "A preset named \"Lead One\" already exists in your saved presets. Overwrite it?");
    r.host.answer (1);
    EXPECT_EQ (r.host.loads.size(), 2u);
    EXPECT_EQ (r.host.loads.back(), dest);
    // The bytes would match even after a copy onto itself, so the unchanged time is what shows
    // that no write happened.
    EXPECT_EQ (dest.getLastModificationTime(), stamp);

    // A cancelled chooser does nothing; a folder User that went missing is made again.
    r.flows.importChosen ({});
    EXPECT_EQ (r.host.loads.size(), 2u);
    // This also removes Lead One.json, and the next import has to create the folder before it can
    // write.
    r.store.getUserDirectory().deleteRecursively();
    const auto other =
        writeText (r.home.home().getChildFile ("In/b.json"), "{\"name\": \"Bee\", \"parameters\": {\"x\": 1}}");
    r.flows.importChosen (other);
    EXPECT_TRUE (r.store.getUserDirectory().getChildFile ("Bee.json").existsAsFile());
    EXPECT_TRUE (r.host.errors.empty());
}

TEST (PresetImport, AnExistingPresetIsNeverLost)
{
    FlowRig r;
    const auto existing = r.add ({ "Keep", { "Pad" }, "mine" });
    const auto original = bytesOf (existing);
    // The prompt and the cutoff (300 against 1200) both differ from the existing preset, so any
    // replacement shows up in the bytes.
    const auto newer = writeText (r.home.home().getChildFile ("In/new.json"),
                                  PresetStore::buildJson ("Keep", "theirs", CQ7Test::testSound (300.0f), {}, 0));

    // Cancel on the question leaves both files.
    r.flows.importChosen (newer);
    ASSERT_EQ (r.host.questions.size(), 1u);
    r.host.answer (0);
    EXPECT_EQ (bytesOf (existing), original);
    EXPECT_TRUE (newer.existsAsFile());
    EXPECT_TRUE (r.host.loads.empty());

    // A write that fails (a full disk) leaves the preset byte for byte, no temporary file, and says why.
    CQ7FileOps::failForTests (CQ7FileOps::Fault::write, ENOSPC);
    r.flows.importChosen (newer);
    // The write happens inside this answer, so the fault has to be armed before it and cleared
    // only afterwards; left armed, it could break the successful overwrite at the end.
    r.host.answer (1);
    CQ7FileOps::clearFaultsForTests();
    EXPECT_EQ (bytesOf (existing), original);
    EXPECT_EQ (r.host.errors,
               std::vector<juce::String> { "Import failed: could not write Keep.json (No space left on device)." });
    // The first count skips hidden files and the second includes them, so a leftover temporary
    // file is noticed whether or not it is hidden.
    EXPECT_EQ (r.store.getUserDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (r.store.getUserDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A source the reader refuses replaces nothing: the line and banner of loading it instead.
    const auto refused = writeText (r.home.home().getChildFile ("In/future.json"),
                                    "{\"name\": \"Keep\", \"formatVersion\": 3, \"parameters\": {\"x\": 1}}");
    CQ7Test::StandardErrorCapture err;
    // Calling this step directly bypasses the overwrite question, so keeping the preset here
    // depends on the document being checked before anything is replaced.
    r.flows.importPresetFile (refused);
    EXPECT_EQ (bytesOf (existing), original);
    const auto line = err.finish();
    EXPECT_NE (line.find ("CQ7 preset file not opened: future.json: formatVersion 3 is newer than this build (2)"),
               std::string::npos)
        << line;
    EXPECT_EQ (r.host.errors.back(), "Preset file is empty or corrupt.");
    // The refusal comes before the window is asked to load, so the banner appears without a
    // recorded load.
    EXPECT_TRUE (r.host.loads.empty());

    // Overwrite with a good document replaces and loads it.
    r.flows.importChosen (newer);
    r.host.answer (1);
    EXPECT_EQ (bytesOf (existing), bytesOf (newer));
    // This is the only load in the whole test: the cancelled, failed and refused imports never
    // reached that point.
    EXPECT_EQ (r.host.loads, std::vector<juce::File> { existing });
}

TEST (PresetImport, FailuresAndARefusedNewDocument)
{
    FlowRig r;
    const auto notJson = writeText (r.home.home().getChildFile ("In/notes.json"), "not json");
    const auto folder = r.home.home().getChildFile ("In/folder.json");
    folder.createDirectory();
    r.flows.importChosen (notJson);
    r.flows.importChosen (folder);
    r.flows.importPresetFile (r.home.home().getChildFile ("In/missing.json"));
    // One line each for text that isn't JSON, a folder and a missing file. None of them yields a
    // destination, so all three end in the same message.
    EXPECT_EQ (r.host.errors, std::vector<juce::String> (3, "Import failed: the file is not a readable preset."));
    // The rig created this folder empty, and hidden files are counted too, so zero means that not
    // even a temporary file remains.
    EXPECT_EQ (r.store.getUserDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_TRUE (r.host.loads.empty());

    // A document the reader refuses is not stored under a new name either: the banner of loading it.
    r.host.errors.clear();
    // Being a JSON object with a name, this does get a destination. It fails later, when the
    // reader finds no parameters, hence the different banner.
    const auto refused = writeText (r.home.home().getChildFile ("In/empty.json"), "{\"name\": \"Hollow\"}");
    r.flows.importChosen (refused);
    EXPECT_FALSE (r.store.getUserDirectory().getChildFile ("Hollow.json").exists());
    EXPECT_TRUE (r.host.loads.empty());
    EXPECT_EQ (r.host.errors, std::vector<juce::String> { "Preset file is empty or corrupt." });
}

//==============================================================================
TEST (PresetExport, WritesTheCapturedSoundUnderTheFilesName)
{
    FlowRig r;
    ASSERT_TRUE (r.processor->loadFirstRunSound (CQ7FactoryPresets::all())); // gives part 0 a prompt
    // The capture is taken before the part is altered, and under a name that must not end up in
    // the exported document.
    const auto sound = AIParameterSet::captureSoundFrom (*r.processor, "Exported");
    const auto target = r.home.home().getChildFile ("Out/Bass.cq7preset");
    target.getParentDirectory().createDirectory();

    // The part changes while the chooser is open: the captured sound is written anyway, with the
    // prompt of the part edited when the file was chosen.
    AIParameterSet changed;
    changed.values["filterCutoff"] = 123.0f;
    r.processor->applyAISound (changed, false);
    const auto firstPrompt = r.processor->getLastPrompt (0);
    EXPECT_TRUE (firstPrompt.isNotEmpty());
    // Part 1 becomes the edited part before the export runs, so its prompt is the one expected in
    // the file, not part 0's.
    r.processor->setEditedPart (1);

    r.flows.exportChosen (target, sound);
    ASSERT_TRUE (target.existsAsFile());
    const auto text = target.loadFileAsString();
    // With each CRLF pair removed, a remaining line feed would be a bare one, so this requires
    // CRLF line endings throughout.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto document = juce::JSON::parse (text);
    // The name comes from the chosen file, Bass.cq7preset, and replaces the "Exported" given at
    // capture.
    EXPECT_EQ (document["name"].toString(), "Bass");
    EXPECT_EQ ((int) document["formatVersion"], 2);
    ASSERT_TRUE (document["tags"].isArray());
    // Having no tags is written as an empty array; the property isn't left out.
    EXPECT_EQ (document["tags"].size(), 0);
    EXPECT_FALSE (document.getDynamicObject()->hasProperty ("order"));
    EXPECT_FALSE ((bool) document["favorite"]);
    EXPECT_EQ (document["prompt"].toString(), r.processor->getLastPrompt (1));
    const auto read = PresetStore::read (target);
    ASSERT_TRUE (read.ok);
    // Equality with the capture shows that the later cutoff of 123 didn't leak into the file.
    EXPECT_EQ (read.sound.values, sound.values);
    EXPECT_TRUE (r.host.errors.empty());

    // A cancelled chooser writes nothing; a folder at the target shows the banner.
    r.flows.exportChosen ({}, sound);
    const auto blocked = r.home.home().getChildFile ("Out/Dir.cq7preset");
    blocked.createDirectory();
    r.flows.exportChosen (blocked, sound);
    // A single line in the list also shows that the cancelled chooser before it raised no banner.
    EXPECT_EQ (r.host.errors, std::vector<juce::String> { "Could not write export file" });
    EXPECT_TRUE (blocked.isDirectory());
}

//==============================================================================
TEST (PresetFlow, DeletingTheLoadedPresetDropsOnlyTheLink)
{
    FlowRig r;
    const auto a = r.add ({ "A", { "Pad" }, {}, true });
    const auto b = r.add ({ "B", { "Pad" } });
    r.processor->setPartName (0, "B");
    r.host.current = b;
    r.host.currentName = "B";

    // Another file, or none, changes nothing.
    r.flows.presetDeleted (a);
    r.flows.presetDeleted ({});
    EXPECT_EQ (r.host.current, b);

    // "b.json" is not "B.json".
    r.flows.presetDeleted (b.getSiblingFile ("b.json"));
    EXPECT_EQ (r.host.current, b);

    // The file is removed first and the flows are told afterwards; the callback's own job is to
    // clear the link.
    ASSERT_TRUE (r.store.deleteUserPreset (b));
    r.flows.presetDeleted (b);
    EXPECT_EQ (r.host.current, juce::File());
    // The sound is still playing in the part, so both the shown name and the part name outlive the
    // file.
    EXPECT_EQ (r.host.currentName, "B");
    EXPECT_EQ (r.processor->getPartName (0), "B");

    // With the link gone, stepping forward starts at the first row, and A is the only preset left
    // there.
    r.flows.stepPreset (1);
    EXPECT_EQ (r.host.loads.back(), a);
}

TEST (PresetFlow, ProcessorStartsWithTheInitialViewState)
{
    FlowRig r;
    const auto& s = r.processor->presetBrowserState;
    EXPECT_TRUE (s.searchText.isEmpty());
    EXPECT_TRUE (s.activeTag.isEmpty());
    EXPECT_FALSE (s.favouritesOnly);
    EXPECT_EQ (s.topRow, 0);
    // Row 0 is a real row, so -1 is the value for no selection.
    EXPECT_EQ (s.selectedRow, -1);
}
