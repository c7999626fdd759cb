// Hostile preset files loaded from the editor and imported: each is refused with a banner at once,
// and an import that cannot complete leaves the preset it would replace byte for byte.

#include "ui/editor/PresetFlows.h"

#include "PresetFixture.h"

#include "platform/CQ7FileOps.h"
#include "support/EditorRig.h"
#include "support/HostileReaderRun.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
using namespace CQ7Test::Hostile;

using CQ7Test::bytesOf;
using CQ7Test::writeText;
} // namespace

// These tests feed damaged or extreme preset files, and writes made to fail, through the two ways
// a preset gets in: loading it in the editor and importing it through the flows. For the shared
// corpus, runReader is given one function that says where an item goes and another that reads it
// and returns a verdict with the message shown. The import tests use a recording host instead of
// an editor, so errors, questions and loads can be counted. State that outlives an item, such as
// the banner or the error list, is cleared before the next one, so an old message cannot pass for
// a new refusal.
TEST (HostileFiles, PresetRead)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& store = rig.processor->getPresetStore();
    store.createFolders();
    const int part = rig.processor->getEditedPart();
    // A marker: a preset that got through would put its own name here, so finding "Before" shows
    // that the part was left alone.
    rig.processor->setPartName (part, "Before");

    runReader (Format::json, store.getDirectory(),
               [&] (const Item& item) { return store.getUserDirectory().getChildFile (item.name + ".json"); },
               [&] (const Item&, const juce::File& file)
               {
                   // Empties the banner first, or the error from the previous item would satisfy
                   // the check for this one.
                   editor->getBanner().show (StatusBanner::None, {}, {}, {}, 0);
                   editor->applyPresetFile (file);
                   const auto& banner = editor->getBanner();
                   // A message alone is not enough: the part must keep its name and the file must
                   // not have become the current preset.
                   const bool refused = banner.getLevel() == StatusBanner::Error &&
                                        rig.processor->getPartName (part) == "Before" &&
                                        editor->getCurrentPresetFile() != file;
                   return Verdict { refused, banner.getMessage().toStdString() };
               });
    rig.close (editor);
}

TEST (HostileFiles, PresetImport)
{
    CQ7Test::FlowRig r;
    // The only file in the user folder, which is why the verdict below expects a count of 1.
    const auto keep = r.add ({ "Keep", { "Pad" }, "mine" });
    // Items are planted outside the user folder so that they do not add to that count.
    const auto inbox = r.home.home().getChildFile ("In");
    runReader (Format::json, r.store.getDirectory(),
               [&] (const Item& item) { return inbox.getChildFile (item.name + ".json"); },
               [&] (const Item&, const juce::File& file)
               {
                   r.host.errors.clear();
                   r.flows.importChosen (file);
                   // An item may get as far as the question about replacing a preset. Answering 1
                   // goes ahead, so the refusal has to come from the import itself and not from a
                   // cancelled question.
                   if (r.host.pendingAnswer != nullptr)
                       r.host.answer (1);
                   // Exactly one error is required, so both a silent failure and a repeated banner
                   // count as not refused.
                   const bool refused = r.host.loads.empty() && r.host.errors.size() == 1 &&
                                        r.store.getUserDirectory().getNumberOfChildFiles (juce::File::findFiles) == 1;
                   return Verdict { refused, r.host.errors.empty() ? std::string() : r.host.errors[0].toStdString() };
               });
    // The count could also be met by some other single file, so the original is looked for by its
    // path.
    EXPECT_TRUE (keep.existsAsFile());
}

// A document that would not load is refused before anything is stored, under a new name too, and
// the banner says why.
TEST (HostileFiles, PresetImportValidatesFirst)
{
    CQ7Test::FlowRig r;
    struct Case
    {
        const char* label;
        const char* document;
        const char* banner;
    };
    // Each row breaks one thing. Version 3 is refused where the other rows use 2, and a version
    // may not be plain text. In the last row two objects and eight arrays make ten levels, over
    // the limit of 8.
    const Case cases[] = {
        { "newer version", R"({"name": "A", "formatVersion": 3, "parameters": {"filterCutoff": 1}})",
          PresetFlows::kUnreadablePreset },
        { "version zero", R"({"name": "B", "formatVersion": "x", "parameters": {"filterCutoff": 1}})",
          PresetFlows::kUnreadablePreset },
        { "parameters not an object", R"({"name": "C", "formatVersion": 2, "parameters": [1, 2]})",
          PresetFlows::kUnreadablePreset },
        { "only values out of range", R"({"name": "D", "formatVersion": 2, "parameters": {"a": 1e300, "b": "nan"}})",
          PresetFlows::kUnreadablePreset },
        { "name an object", R"({"name": {"x": 1}, "formatVersion": 2, "parameters": {"filterCutoff": 1}})",
          "Import failed: obj.json: its \"name\" is not text." },
        { "name a number", R"({"name": 7, "formatVersion": 2, "parameters": {"filterCutoff": 1}})",
          "Import failed: obj.json: its \"name\" is not text." },
        { "too deep", R"({"name": "E", "parameters": {"a": [[[[[[[[1]]]]]]]]}})",
          "Import failed: obj.json nests deeper than 8 levels." },
    };
    for (const auto& c : cases)
    {
        r.host.errors.clear();
        // The same path is rewritten for each case, which is why the expected banners all say
        // obj.json.
        const auto source = writeText (r.home.home().getChildFile ("In/obj.json"), c.document);
        r.flows.importChosen (source);
        // No question may have been asked: the document is judged before the user has to decide
        // anything.
        EXPECT_TRUE (r.host.questions.empty()) << c.label;
        EXPECT_EQ (r.host.errors, std::vector<juce::String> { c.banner }) << c.label;
        // Folders are counted as well as files, so any leftover in the user folder would show up.
        EXPECT_EQ (r.store.getUserDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
            << c.label;
        EXPECT_TRUE (r.host.loads.empty()) << c.label;
    }
}

// Writes that fail once the temporary file exists (a full disk, a failed flush, a refused rename):
// over an existing preset it stays byte-identical, under a new name no file is left, and the
// banner says why.
TEST (ImportAtomic, AFailedWriteKeepsThePresetAndLeavesNoFile)
{
    CQ7Test::FlowRig r;
    const auto keep = r.add ({ "Keep", { "Pad" }, "mine" });
    // Taken before any import, as the reference that each failed write is compared with.
    const auto original = bytesOf (keep);
    // It carries the name of the stored preset, so importing it asks about replacing, while the
    // next one has a free name and needs no answer. Their different sounds keep the two contents
    // distinct.
    const auto over = writeText (r.home.home().getChildFile ("In/over.json"),
                                 PresetStore::buildJson ("Keep", "theirs", CQ7Test::testSound (300.0f), {}, 0));
    const auto fresh = writeText (r.home.home().getChildFile ("In/fresh.json"),
                                  PresetStore::buildJson ("Fresh", "new", CQ7Test::testSound (500.0f), {}, 0));
    struct Case
    {
        const char* label;
        CQ7FileOps::Fault fault;
        int error;
        const char* reason;
    };
    // Each row fails a different step of the write with its own error code, and the reason is the
    // system's text for that code.
    const Case cases[] = {
        { "disk full", CQ7FileOps::Fault::write, ENOSPC, "No space left on device" },
        { "flush failed", CQ7FileOps::Fault::sync, EIO, "Input/output error" },
        { "rename refused", CQ7FileOps::Fault::rename, EACCES, "Permission denied" },
    };
    for (const auto& c : cases)
    {
        for (const auto& [source, name] : { std::pair (over, "Keep.json"), std::pair (fresh, "Fresh.json") })
        {
            SCOPED_TRACE (std::string (c.label) + ", " + name);
            r.host.errors.clear();
            // Armed only now, after the source files were written, so the fault hits the import's
            // own write.
            CQ7FileOps::failForTests (c.fault, c.error);
            r.flows.importChosen (source);
            if (r.host.pendingAnswer != nullptr)
                r.host.answer (1);
            // Cleared before the checks, so that the next round starts without a fault.
            CQ7FileOps::clearFaultsForTests();
            // The banner names the file being written, not the source: fresh.json is reported as
            // Fresh.json.
            EXPECT_EQ (r.host.errors, std::vector<juce::String> { juce::String ("Import failed: could not write ") +
                                                                  name + " (" + c.reason + ")." });
            EXPECT_TRUE (r.host.loads.empty());
            EXPECT_EQ (bytesOf (keep), original);
            EXPECT_FALSE (r.store.getUserDirectory().getChildFile ("Fresh.json").exists());
            // Keep.json must be the only entry, whichever step failed.
            EXPECT_EQ (r.store.getUserDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
                << "a temporary file was left";
        }
    }

    // Without a fault both go in, byte for byte.
    r.host.errors.clear();
    // The same two sources now succeed, which shows that the failures above came from the faults
    // and not from the documents.
    r.flows.importChosen (over);
    r.host.answer (1);
    r.flows.importChosen (fresh);
    // Equal bytes mean that the import stores the source as it is and does not write it out again
    // from parsed values.
    EXPECT_EQ (bytesOf (keep), bytesOf (over));
    EXPECT_EQ (bytesOf (r.store.getUserDirectory().getChildFile ("Fresh.json")), bytesOf (fresh));
    EXPECT_TRUE (r.host.errors.empty());
}
