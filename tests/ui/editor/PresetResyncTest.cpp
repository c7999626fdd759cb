// Which file the shown preset name belongs to: a user preset before a factory
// one of the same name, looked up only when the name changes.

#include "support/EditorRig.h"

#include <gtest/gtest.h>

namespace
{
// Saves presets into the user and factory folders, renames part 0 and ticks an open editor to see
// which file it ties to the shown name. Both tests go through save(), which fails the test if the
// store refuses and returns the path where the preset is expected. One test checks which file
// wins, the other counts how often the editor lists the presets. The saves come before the editor
// opens, and the rig closes the editor at the end.
AIParameterSet someSound()
{
    AIParameterSet sound;
    sound.values["filterCutoff"] = 1500.0f;
    return sound;
}

juce::File save (CaldrixAudioProcessor& p, const juce::String& name, bool factory)
{
    auto& store = p.getPresetStore();
    store.createFolders();
    EXPECT_TRUE (store.save (name, "", someSound(), { "Keys" }, factory, factory ? 1 : 0).wasOk()) << name;
    return PresetStore::presetFileIn (factory ? store.getFactoryDirectory() : store.getUserDirectory(),
                                      PresetStore::fileStemForName (name));
}
} // namespace

TEST (PresetResync, AUserFileBeatsAFactoryFileOfTheSameName)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    const auto factoryOnly = save (p, "Factory Only", true);
    save (p, "Shared Name", true);
    const auto userShared = save (p, "Shared Name", false);
    save (p, "shared name", false); // names match exactly, case included
    ASSERT_TRUE (userShared.existsAsFile());
    auto editor = rig.open();

    struct Case
    {
        juce::String name;
        juce::File file;
    };
    // An empty File means no match. The first name comes back last to show that a lookup recovers
    // after two misses.
    const Case cases[] = {
        { "Shared Name", userShared }, { "Factory Only", factoryOnly }, { "Nowhere", {} }, { "", {} },
        { "Shared Name", userShared },
    };
    for (const auto& c : cases)
    {
        p.setPartName (0, c.name);
        editor->ticks (1);
        EXPECT_EQ (editor->getCurrentPresetName(), c.name);
        EXPECT_EQ (editor->getCurrentPresetFile(), c.file) << c.name;
    }
    rig.close (editor);
}

TEST (PresetResync, AnUnchangedNameListsThePresetsAtMostOnce)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    save (p, "Steady", false);
    p.setPartName (0, "Steady");
    auto editor = rig.open();
    const int atOpen = editor->getPresetListings();
    EXPECT_LE (atOpen, 1);
    editor->ticks (100);
    EXPECT_EQ (editor->getPresetListings(), atOpen);

    p.setPartName (0, "Other");
    editor->ticks (100);
    // "Other" has no file, yet a hundred ticks add one listing, so a miss is not retried.
    EXPECT_EQ (editor->getPresetListings(), atOpen + 1);
    rig.close (editor);
}
