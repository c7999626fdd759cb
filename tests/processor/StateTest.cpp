/*
 * Saves, edits and restores whole processor states, and checks the bytes written, the values that
 * come back and what a refused or partial state leaves as it was. The helpers turn a processor
 * into a block, a block into XML and XML or plain text back into a block, so a test can alter a
 * real state or write its own. On the message thread a restore takes full effect at once; from
 * another thread the history clear and the quick controls wait for the message loop. Acceptance
 * shows in the start-up sound state and on standard error.
 */
#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"
#include "support/MessagePump.h"
#include "support/StandardErrorCapture.h"
#include "support/StateSnapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
juce::MemoryBlock save (CaldrixAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (CaldrixAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

void restore (CaldrixAudioProcessor& processor, const juce::XmlElement& xml)
{
    // Uses the framework's own packing, so hand-made XML goes through the same unpacking as a
    // state the processor saved.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    restore (processor, block);
}

std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const char* text)
{
    auto xml = juce::parseXML (juce::String (text));
    EXPECT_NE (xml, nullptr) << text;
    return xml;
}

// The header the framework writes, around arbitrary bytes.
juce::MemoryBlock container (std::uint32_t magic, std::uint32_t length, const std::string& text, bool zero = true)
{
    // The length is a separate argument, so a test can make it disagree with the text, and leaving
    // out the zero byte gives a block of the bare eight header bytes when the text is empty.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text.data(), text.size());
    if (zero)
        out.writeByte (0);
    // The stream may have grown the block beyond what was written; flushing trims it before it is
    // returned.
    out.flush();
    return block;
}

juce::MemoryBlock containerOf (const std::string& text)
{
    return container (0x21324356u, (std::uint32_t) text.size(), text);
}

using CQ7Test::Snapshot;
using CQ7Test::StandardErrorCapture;

struct State : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;

    void setHost (const juce::String& id, float plain)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Takes the value in the parameter's own unit, such as -7.3 for the volume, and passes it
        // on as the 0 to 1 value a host sends.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Prompts reach an instance only through a sound source or a state: take our own state and
    // give the listed parts a prompt.
    void givePrompts (CaldrixAudioProcessor& target, std::initializer_list<std::pair<int, const char*>> prompts)
    {
        // The restore at the end marks the start-up state as restored and clears the undo history,
        // so this must come before the edits of a test, not after.
        auto xml = parse (save (target));
        ASSERT_NE (xml, nullptr);
        for (auto* part : xml->getChildByName ("parts")->getChildIterator())
            for (auto& [index, text] : prompts)
                if (part->getIntAttribute ("index") == index)
                    part->setAttribute ("lastPrompt", text);
        restore (target, *xml);
    }

    // One recorded gesture on the edited part.
    void edit (const juce::String& id, float value)
    {
        // The first gesture on a part leaves two history entries and the next adds one, so two
        // edits give three.
        processor.beginManualEdit();
        processor.setPatchValue (processor.getEditedPart(), id, value);
        processor.endManualEdit();
    }
};
} // namespace

// Saves a richly filled instance, restores it into a fresh one and saves again: equal bytes mean
// the restore lost nothing that was written. Something the first save left out would not show that
// way, so the XML is also checked piece by piece.
TEST_F (State, RoundTrip)
{
    givePrompts (processor, { { 2, "warm pad with air" }, { 7, "glassy bell, long tail" } });

    processor.getPart (2)->assigned.store (true);
    processor.getPart (7)->assigned.store (true);
    processor.getPart (11)->assigned.store (true);
    processor.setPartName (2, "Air Pad");
    // Quotes, angle brackets, an ampersand and accented letters, so the name survives only if it
    // is escaped and encoded properly.
    processor.setPartName (11, juce::String::fromUTF8 ("Bass <\"&'> \xc3\xa9t\xc3\xa9"));
    processor.setEditedPart (7);

    processor.setPatchValue (2, "filterCutoff", 812.5f);
    processor.setPatchValue (2, "filterType", 5.0f);
    processor.setPatchValue (2, "glideTime", 123.4f);
    processor.setPatchValue (7, "ksDamping", 0.33f);
    processor.setPatchValue (11, "osc1Tune", -7.25f);
    processor.setPatchValue (4, "subLevel", 0.8f); // an unassigned part keeps its sound too

    // Effect slots: a kind switch with custom values, and a slot changed away from its default kind.
    processor.setPatchValue (2, "fxSlot4", (float) FxKind::Delay);
    // Set after the kind, because switching a slot brings the new kind's defaults, which would
    // overwrite a value set earlier.
    processor.setPatchValue (2, "fxSlot4P2", 0.37f);
    processor.setPatchValue (7, "fxSlot2", (float) FxKind::Distortion);
    processor.setPatchValue (7, "fxSlot2P1", 0.91f);
    processor.setPatchValue (7, "fxSlot2On", 0.0f);

    setHost ("masterVolume", -7.3f);
    setHost ("part3Pan", -0.4f);
    setHost ("part8Mute", 1.0f);
    processor.setMaxVoices (77);

    auto& learn = processor.getMidiLearn();
    learn.bind (20, "filterCutoff");
    learn.bind (21, "masterVolume");
    learn.bind (127, "fxSlot8P12");
    // Bound last but saved first: the list is written in controller order, as the expected
    // bindings further down show.
    learn.bind (0, "part16QC8");

    processor.assignQuickControl (2, 0, "filterCutoff");
    processor.assignQuickControl (2, 7, "filterType");
    processor.assignQuickControl (15, 3, "fxSlot4P2");
    // Called by hand, since no message loop runs here and work left to the timer must be done
    // before the save.
    processor.timerCallback();

    const auto first = save (processor);

    CaldrixAudioProcessor fresh;
    restore (fresh, first);
    const auto second = save (fresh);

    EXPECT_TRUE (first == second) << "first:\n"
                                  << parse (first)->toString().toStdString() << "\nsecond:\n"
                                  << parse (second)->toString().toStdString();

    // The container: magic, text length, one line of text, one closing zero byte.
    const auto* bytes = static_cast<const std::uint8_t*> (first.getData());
    const auto size = first.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // Eight header bytes and the closing zero are not text, so the stored length is the size less
    // 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (std::uint32_t) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);
    const std::string text (reinterpret_cast<const char*> (bytes + 8), size - 9);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);

    auto xml = parse (first);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CQ7");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "2");
    EXPECT_EQ (xml->getIntAttribute ("maxVoices"), 77);
    // The root repeats the prompt and the name of the edited part, here index 7, which has a
    // prompt but no name.
    EXPECT_EQ (xml->getStringAttribute ("lastPrompt"), "glassy bell, long tail");
    EXPECT_FALSE (xml->hasAttribute ("presetName")); // part 8 has no name
    // The 213 host parameters, and one element each for the parts, the MIDI bindings and the quick
    // controls.
    EXPECT_EQ (xml->getNumChildElements(), 213 + 3);

    auto* parts = xml->getChildByName ("parts");
    ASSERT_NE (parts, nullptr);
    EXPECT_EQ (parts->getIntAttribute ("edited"), 7);
    ASSERT_EQ (parts->getNumChildElements(), 16);
    for (int p = 0; p < 16; ++p)
    {
        auto* part = parts->getChildElement (p);
        EXPECT_EQ (part->getIntAttribute ("index"), p);
        EXPECT_EQ (part->getIntAttribute ("assigned"), (p == 2 || p == 7 || p == 11) ? 1 : 0);
        // Index, assigned and 333 patch values make 335 attributes. A prompt and a name add one
        // each and are left out when empty: part 2 has 337, parts 7 and 11 have 336.
        EXPECT_EQ (part->getNumAttributes(), 2 + 333 + (p == 2 || p == 7 ? 1 : 0) + (p == 2 || p == 11 ? 1 : 0));
    }

    auto* bindings = xml->getChildByName ("MidiLearn");
    ASSERT_NE (bindings, nullptr);
    std::vector<std::pair<int, juce::String>> stored;
    for (auto* b : bindings->getChildIterator())
        stored.emplace_back (b->getIntAttribute ("cc"), b->getStringAttribute ("param"));
    const std::vector<std::pair<int, juce::String>> expectedBindings {
        { 0, "part16QC8" }, { 20, "filterCutoff" }, { 21, "masterVolume" }, { 127, "fxSlot8P12" }
    };
    EXPECT_EQ (stored, expectedBindings);

    // The restored instance holds what was saved.
    EXPECT_EQ (fresh.getPartName (11), processor.getPartName (11));
    EXPECT_EQ (fresh.getLastPrompt (2), "warm pad with air");
    EXPECT_EQ (fresh.getEditedPart(), 7);
    EXPECT_EQ (fresh.getPatchValue (2, "fxSlot4P2"), 0.37f);
    EXPECT_EQ (fresh.getPatchValue (7, "fxSlot2"), (float) FxKind::Distortion);
    EXPECT_EQ (fresh.getQuickControlAssignments().size(), 3u);
    EXPECT_EQ (fresh.getQuickControl (15, 3).targetId, "fxSlot4P2");
}

// Hands each broken state to two instances, a fresh one and a fully configured one. Both must
// print the same reason and keep their sound; only the fresh one moves its start-up state to
// rejected.
TEST_F (State, Rejections)
{
    const auto valid = save (processor);
    auto withText = [] (const char* text) { return containerOf (text); };

    // The first cases fail in the frame or the XML, the later ones in the root name, the version
    // or the missing parts. The version is read as a number: " +3" counts as 3 and "two" as 0, and
    // the message shows that number, not the text.
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        const char* reason;
    } cases[] = {
        { "empty", {}, "the data is not an XML plugin state" },
        { "eight bytes", container (0x21324356u, 1, "", false), "the data is not an XML plugin state" },
        { "wrong magic",
          container (0x21324357u, (std::uint32_t) valid.getSize() - 9,
                     std::string (static_cast<const char*> (valid.getData()) + 8, valid.getSize() - 9)),
          "the data is not an XML plugin state" },
        { "length 0", container (0x21324356u, 0, "<CQ7 stateVersion=\"2\"><parts/></CQ7>"),
          "the data is not an XML plugin state" },
        { "unparsable", withText ("this is not xml at all"), "the data is not an XML plugin state" },
        { "root Foo", withText ("<Foo stateVersion=\"2\"><parts/></Foo>"),
          "unknown root element <Foo> (this build writes <CQ7>)" },
        { "no version", withText ("<CQ7 maxVoices=\"64\"><parts/></CQ7>"),
          "no stateVersion (written before versioning)" },
        { "version 3", withText ("<CQ7 stateVersion=\"3\"><parts/></CQ7>"),
          "stateVersion 3 is newer than this build (2)" },
        { "version +3", withText ("<CQ7 stateVersion=\" +3\"><parts/></CQ7>"),
          "stateVersion 3 is newer than this build (2)" },
        { "version 0", withText ("<CQ7 stateVersion=\"0\"><parts/></CQ7>"),
          "stateVersion 0 is not a version this plugin ever wrote" },
        { "version -1", withText ("<CQ7 stateVersion=\"-1\"><parts/></CQ7>"),
          "stateVersion -1 is not a version this plugin ever wrote" },
        { "no digits", withText ("<CQ7 stateVersion=\"two\"><parts/></CQ7>"),
          "stateVersion 0 is not a version this plugin ever wrote" },
        { "version 1 without parts", withText ("<CQ7 stateVersion=\"1\"><MidiLearn/></CQ7>"),
          "stateVersion 1 but no <parts> element" },
    };

    // A configured instance: a restored state, names, edits with history, bindings, quick controls.
    givePrompts (processor, { { 0, "first prompt" }, { 9, "ninth prompt" } });
    processor.getPart (0)->assigned.store (true);
    processor.getPart (9)->assigned.store (true);
    processor.setPartName (9, "Nine");
    processor.setEditedPart (9);
    edit ("filterCutoff", 999.0f);
    edit ("fxSlot5", (float) FxKind::Reverb);
    processor.setPatchValue (3, "osc2Detune", -11.0f);
    setHost ("part10Level", -3.0f);
    processor.setMaxVoices (200);
    processor.getMidiLearn().bind (20, "filterCutoff");
    processor.assignQuickControl (9, 1, "filterReso");
    processor.timerCallback();
    // Two gestures on part 9 give three entries, all of which must outlast the refusals below.
    ASSERT_EQ (processor.getHistory (9).size(), 3);
    ASSERT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string expected =
            std::string ("CQ7 state not opened: ") + c.reason + " -- starting from the default sound\n";

        // A fresh instance: the rejection is remembered for the first-run sound.
        {
            CaldrixAudioProcessor untouched;
            const Snapshot before (untouched);
            StandardErrorCapture capture;
            untouched.setStateInformation (c.block.getData(), (int) c.block.getSize());
            // Compares the whole output, so a second line or a missing line end fails as well.
            EXPECT_EQ (capture.finish(), expected);
            EXPECT_EQ (untouched.getStartupSoundState(), CaldrixAudioProcessor::startupRejected);
            Snapshot (untouched).expectSameAs (before);
        }

        // The configured instance keeps everything, its start-up state included.
        const Snapshot before (processor);
        StandardErrorCapture capture;
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        // Runs anything the refusal might have posted, so a late history clear would show in the
        // comparison.
        CQ7Test::pumpMessages();
        EXPECT_EQ (capture.finish(), expected);
        EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
        Snapshot (processor).expectSameAs (before);
    }
}

TEST_F (State, LowerCaseRootIsAcceptedAndSavedBackAsCQ7)
{
    // Only the case of the root differs from what a save writes; the PARAM element keeps its name
    // and must still be read.
    auto xml = xmlOf ("<cq7 stateVersion=\"2\" maxVoices=\"40\"><parts><part index=\"3\" assigned=\"1\" "
                      "filterCutoff=\"640\"/></parts>"
                      "<PARAM id=\"masterVolume\" value=\"-12.5\"/></cq7>");
    StandardErrorCapture capture;
    restore (processor, *xml);
    EXPECT_EQ (capture.finish(), "");

    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
    EXPECT_EQ (processor.getMaxVoices(), 40);
    EXPECT_TRUE (processor.getPart (3)->assigned.load());
    EXPECT_FLOAT_EQ (processor.getPatchValue (3, "filterCutoff"), 640.0f);
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("masterVolume")->load(), -12.5f);

    auto saved = parse (save (processor));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "CQ7");
    EXPECT_EQ (saved->getChildByName ("PARAM")->getTagName(), "PARAM");
}

TEST_F (State, VersionOneDampingIsInverted)
{
    // A version 1 state holds damping the other way round, so it is read as 1 minus the stored
    // value and kept within 0 to 1: 0.3 gives 0.7, 1.4 gives -0.4 and so 0, -0.5 gives 1.5 and so
    // 1. Version 2 is taken as it stands, and "+1" counts as version 1.
    const struct
    {
        const char* version;
        const char* stored;
        float restored;
    } cases[] = {
        { "1", "0.3", 0.7f }, { "1", "1.4", 0.0f },    { "1", "-0.5", 1.0f },
        { "2", "0.3", 0.3f }, { "+1", "0.25", 0.75f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + " " + c.stored);
        juce::XmlElement xml ("CQ7");
        xml.setAttribute ("stateVersion", c.version);
        auto* parts = xml.createNewChildElement ("parts");
        for (int index : { 0, 6 })
        {
            auto* part = parts->createNewChildElement ("part");
            part->setAttribute ("index", index);
            part->setAttribute ("ksDamping", c.stored);
        }
        restore (processor, xml);
        EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
        EXPECT_FLOAT_EQ (processor.getPatchValue (0, "ksDamping"), c.restored);
        EXPECT_FLOAT_EQ (processor.getPatchValue (6, "ksDamping"), c.restored);
        EXPECT_FLOAT_EQ (processor.getPatchValue (1, "ksDamping"), 0.65f); // absent part: default
    }
}

TEST_F (State, PartsMissingFromTheStateReturnToDefaults)
{
    CaldrixAudioProcessor reference;
    const Snapshot defaults (reference);

    // Every part in use, named, prompted and changed.
    auto xml = parse (save (processor));
    // Fills every part with marks of its own, so that anything the second restore fails to reset
    // stands out against the defaults.
    for (auto* part : xml->getChildByName ("parts")->getChildIterator())
    {
        part->setAttribute ("assigned", 1);
        part->setAttribute ("lastPrompt", "prompt " + part->getStringAttribute ("index"));
        part->setAttribute ("presetName", "name " + part->getStringAttribute ("index"));
        part->setAttribute ("filterCutoff", 150.0);
        part->setAttribute ("fxSlot1", (int) FxKind::Delay);
    }
    restore (processor, *xml);
    // Takes down requests from the first restore, so a raised one found later comes from the
    // second.
    for (int p = 0; p < 16; ++p)
        processor.getPart (p)->allNotesOffRequest.store (false);
    ASSERT_EQ (processor.getPartName (4), "name 4");

    // Only parts 0 and 5, in reverse order, with an index-less and an out-of-range element.
    auto partial = xmlOf ("<CQ7 stateVersion=\"2\"><parts edited=\"5\">"
                          "<part index=\"5\" assigned=\"1\" presetName=\"Five\" lastPrompt=\"five\" osc1Tune=\"3\"/>"
                          "<part assigned=\"1\" osc1Tune=\"9\"/>"
                          "<part index=\"16\" assigned=\"1\" osc1Tune=\"9\"/>"
                          "<part index=\"-1\" assigned=\"1\" osc1Tune=\"9\"/>"
                          "<part index=\"0\" assigned=\"0\" filterCutoff=\"900\"/>"
                          "</parts></CQ7>");
    // Parts are matched by the index attribute, not by position, so 5 may come before 0. The
    // elements with no index, 16 and -1 match no part and are skipped.
    restore (processor, *partial);

    EXPECT_EQ (processor.getEditedPart(), 5);
    // MIDI learn has to follow the edited part, or a learned controller would act on a part other
    // than the one being edited.
    EXPECT_EQ (processor.getMidiLearn().getTargetPart(), 5);
    EXPECT_EQ (processor.getLastPrompt (5), "five");
    EXPECT_EQ (processor.getPartName (5), "Five");
    EXPECT_TRUE (processor.getPart (5)->assigned.load());
    // Part 5 is still in use, so its notes may go on; the parts that end up unassigned are asked
    // to stop theirs.
    EXPECT_FALSE (processor.getPart (5)->allNotesOffRequest.load());
    EXPECT_FLOAT_EQ (processor.getPatchValue (5, "osc1Tune"), 3.0f);
    // It held 150 from the first restore: a value the element leaves out goes back to the default
    // instead of staying.
    EXPECT_EQ (processor.getPatchValue (5, "filterCutoff"), reference.getPatchValue (5, "filterCutoff")); // absent

    EXPECT_FALSE (processor.getPart (0)->assigned.load());
    EXPECT_TRUE (processor.getPart (0)->allNotesOffRequest.load());
    EXPECT_FLOAT_EQ (processor.getPatchValue (0, "filterCutoff"), 900.0f);

    const Snapshot after (processor);
    // Parts 0 and 5 are in the state and were checked above; the other 14 must hold the default
    // sound.
    for (int p = 1; p < 16; ++p)
    {
        if (p == 5)
            continue;
        SCOPED_TRACE (p);
        EXPECT_EQ (after.patches[(size_t) p], defaults.patches[(size_t) p]);
        EXPECT_FALSE (processor.getPart (p)->assigned.load());
        EXPECT_TRUE (processor.getPart (p)->allNotesOffRequest.load());
        EXPECT_EQ (processor.getLastPrompt (p), "");
        EXPECT_EQ (processor.getPartName (p), "");
    }
}

TEST_F (State, VoiceBudgetIsClamped)
{
    // The budget is kept within 8 to 256 and falls to 32 when the attribute is missing; the limits
    // themselves pass unchanged.
    const struct
    {
        const char* stored; // null: attribute missing
        int restored;
    } cases[] = { { "4", 8 }, { "1000", 256 }, { nullptr, 32 }, { "64", 64 }, { "8", 8 }, { "256", 256 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "missing");
        // No row expects 100, so a value left over from before cannot pass for a restored one.
        processor.setMaxVoices (100);
        juce::XmlElement xml ("CQ7");
        xml.setAttribute ("stateVersion", 2);
        if (c.stored != nullptr)
            xml.setAttribute ("maxVoices", c.stored);
        xml.createNewChildElement ("parts");
        restore (processor, xml);
        EXPECT_EQ (processor.getMaxVoices(), c.restored);
    }
}

TEST_F (State, BindingsAreReplacedLaterWinsUnknownDropped)
{
    auto& learn = processor.getMidiLearn();
    // Both old bindings must be gone afterwards, although the new list mentions neither controller
    // in a valid entry.
    learn.bind (40, "filterReso");
    learn.bind (127, "masterVolume");

    // What is dropped: controllers outside 0 to 127 or missing, ids that are unknown, empty or in
    // the wrong case, and the whole second MidiLearn element. Controller 20 appears twice and the
    // later entry wins, so osc1Tune replaces filterCutoff.
    auto xml = xmlOf ("<CQ7 stateVersion=\"2\"><parts/>"
                      "<MidiLearn>"
                      "<Binding cc=\"20\" param=\"filterCutoff\"/>"
                      "<Binding cc=\"21\" param=\"part4Pan\"/>"
                      "<Binding cc=\"20\" param=\"osc1Tune\"/>"
                      "<Binding cc=\"128\" param=\"filterType\"/>"
                      "<Binding cc=\"-1\" param=\"filterType\"/>"
                      "<Binding param=\"filterType\"/>"
                      "<Binding cc=\"30\" param=\"noSuchParameter\"/>"
                      "<Binding cc=\"31\" param=\"\"/>"
                      "<Binding cc=\"32\" param=\"FILTERCUTOFF\"/>"
                      "<Binding cc=\"0\" param=\"fxSlot8P12\"/>"
                      "</MidiLearn>"
                      "<MidiLearn><Binding cc=\"50\" param=\"filterType\"/></MidiLearn>"
                      "</CQ7>");
    restore (processor, *xml);

    std::map<int, juce::String> bound;
    for (int cc = 0; cc < 128; ++cc)
        if (learn.isBound (cc))
            bound[cc] = learn.learnableId (learn.controllerEntry (cc));
    const std::map<int, juce::String> expected { { 0, "fxSlot8P12" }, { 20, "osc1Tune" }, { 21, "part4Pan" } };
    EXPECT_EQ (bound, expected);
    EXPECT_EQ (learn.boundController ("filterCutoff"), -1);
    EXPECT_EQ (learn.boundController ("filterType"), -1);

    // The saved copy holds exactly these.
    auto saved = parse (save (processor));
    std::map<int, juce::String> written;
    for (auto* b : saved->getChildByName ("MidiLearn")->getChildIterator())
        written[b->getIntAttribute ("cc")] = b->getStringAttribute ("param");
    EXPECT_EQ (written, expected);
}

TEST_F (State, EffectSlotsKeepTheirSavedValues)
{
    // Saved: slot 4 (None here) and slot 1 (Modulation here) hold reverbs with custom values.
    juce::XmlElement xml ("CQ7");
    xml.setAttribute ("stateVersion", 2);
    auto* part = xml.createNewChildElement ("parts")->createNewChildElement ("part");
    part->setAttribute ("index", 0);
    part->setAttribute ("assigned", 1);
    // The values differ for each slot and parameter, so a mix-up shows: slot 1 P2 is 0.11, slot 4
    // P2 is 0.14.
    for (int slot : { 1, 4 })
    {
        part->setAttribute ("fxSlot" + juce::String (slot), (int) FxKind::Reverb);
        for (int p = 1; p <= 12; ++p)
            part->setAttribute ("fxSlot" + juce::String (slot) + "P" + juce::String (p), 0.05 * p + 0.01 * slot);
    }

    // Makes the live slot hold another kind, so the restore has to switch it; the defaults that
    // come with a switch must not land on top of the saved values.
    processor.setPatchValue (0, "fxSlot4", (float) FxKind::Delay);
    restore (processor, xml);

    for (int slot : { 1, 4 })
        for (int p = 1; p <= 12; ++p)
        {
            const auto id = "fxSlot" + juce::String (slot) + "P" + juce::String (p);
            EXPECT_EQ (processor.getPatchValue (0, id), (float) (0.05 * p + 0.01 * slot)) << id;
        }
    EXPECT_EQ (processor.getPatchValue (0, "fxSlot4"), (float) FxKind::Reverb);

    // Reconcile after the restore does not put the frame defaults back.
    processor.reconcileFxUnits (0, false);
    // Slot 4 P1 is 0.05 + 0.04 = 0.09; a default here would mean the reconcile took the restored
    // kind for a fresh switch.
    EXPECT_EQ (processor.getPatchValue (0, "fxSlot4P1"), (float) (0.05 + 0.04));
}

TEST_F (State, QuickControlAssignmentsFollowTheStateWhenItHasThem)
{
    processor.assignQuickControl (1, 1, "filterReso");
    processor.assignQuickControl (3, 0, "osc1Tune");

    // No list: the assignments stay.
    restore (processor, *xmlOf ("<CQ7 stateVersion=\"2\"><parts/></CQ7>"));
    // The state has no QuickControls element, so it says nothing about them and both live
    // assignments stay.
    EXPECT_EQ (processor.getQuickControlAssignments().size(), 2u);

    // A list: exactly its valid entries.
    restore (processor, *xmlOf ("<CQ7 stateVersion=\"2\"><parts/><QuickControls>"
                                "<QC part=\"3\" slot=\"0\" target=\"filterCutoff\"/>"
                                "<QC part=\"16\" slot=\"0\" target=\"filterCutoff\"/>"
                                "<QC part=\"2\" slot=\"8\" target=\"filterCutoff\"/>"
                                "<QC part=\"5\" slot=\"2\" target=\"noSuchParameter\"/>"
                                "<QC part=\"5\" slot=\"3\" target=\"subLevel\"/>"
                                "</QuickControls></CQ7>"));
    std::vector<std::tuple<int, int, juce::String>> listed;
    for (auto& a : processor.getQuickControlAssignments())
        listed.emplace_back (a.part, a.slot, a.targetId);
    // Part 16 and slot 8 are one past the last valid number, and noSuchParameter is no target, so
    // two entries of five remain. The old assignment of part 1 is gone and slot 0 of part 3 has
    // its new target.
    const std::vector<std::tuple<int, int, juce::String>> expected { { 3, 0, "filterCutoff" }, { 5, 3, "subLevel" } };
    EXPECT_EQ (listed, expected);
}

TEST_F (State, RestoreOffTheMessageThreadPostsHistoryClearAndQuickControls)
{
    edit ("filterCutoff", 700.0f);
    ASSERT_EQ (processor.getHistory (0).size(), 2);
    processor.assignQuickControl (1, 1, "filterReso");

    // The state comes from another instance whose only assignment is part 6, slot 6, so old and
    // new quick controls cannot be confused.
    const auto block = [&]
    {
        CaldrixAudioProcessor other;
        other.assignQuickControl (6, 6, "filterCutoff");
        return save (other);
    }();

    std::thread host ([&] { restore (processor, block); });
    // The join blocks the message thread, so the restore must finish without waiting for it;
    // otherwise the test would hang here.
    host.join();

    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
    // Still the old history and assignments: they belong to the message thread, and the changes to
    // them wait in its queue.
    EXPECT_EQ (processor.getHistory (0).size(), 2);
    ASSERT_EQ (processor.getQuickControlAssignments().size(), 1u);
    EXPECT_EQ (processor.getQuickControl (1, 1).targetId, "filterReso");

    CQ7Test::pumpMessages();
    EXPECT_EQ (processor.getHistory (0).size(), 0);
    EXPECT_EQ (processor.getHistory (0).getCursor(), -1);
    ASSERT_EQ (processor.getQuickControlAssignments().size(), 1u);
    EXPECT_EQ (processor.getQuickControl (6, 6).targetId, "filterCutoff");
    EXPECT_FALSE (processor.getQuickControl (1, 1).active.load());

    // On the message thread both happen at once.
    edit ("filterCutoff", 900.0f);
    restore (processor, block);
    EXPECT_EQ (processor.getHistory (0).size(), 0);

    // The posted calls find the processor gone and do nothing.
    auto doomed = std::make_unique<CaldrixAudioProcessor>();
    std::thread other ([&] { restore (*doomed, block); });
    other.join();
    doomed.reset();
    CQ7Test::pumpMessages();
}

TEST_F (State, RestoreBumpsThePromptRevisionAndStaysRestored)
{
    const auto block = save (processor);
    const int revision = processor.getPromptRevision();
    restore (processor, block);
    EXPECT_EQ (processor.getPromptRevision(), revision + 1);
    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);

    // Later writers that only move "none" or "rejected" leave a restored state alone.
    processor.beginManualEdit();
    processor.endManualEdit();
    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
}

TEST_F (State, SavingOffTheMessageThreadWhileQuickControlsChange)
{
    // The empty entry is passed on purpose: a save that catches such a slot must leave it out, so
    // an empty target in the XML counts as strange.
    const juce::StringArray targets { "filterCutoff", "", "osc1Tune", "fxSlot3P4" };
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, strange { 0 };

    std::thread host (
        [&]
        {
            while (! stop.load())
            {
                auto xml = parse (save (processor));
                // A state torn by the other thread would fail to parse or carry a target that was
                // never assigned.
                if (xml == nullptr)
                {
                    ++strange;
                    continue;
                }
                if (auto* list = xml->getChildByName ("QuickControls"))
                    for (auto* qc : list->getChildIterator())
                        strange += targets.contains (qc->getStringAttribute ("target")) &&
                                           qc->getStringAttribute ("target").isNotEmpty()
                                       ? 0
                                       : 1;
                ++saves;
            }
        });

    const auto until = juce::Time::getMillisecondCounter() + 400;
    // Runs for 400 ms and then until three saves are done, so a slow machine still tests
    // something. Step 38 writes part 6, slot 2, target osc1Tune.
    for (int i = 0; juce::Time::getMillisecondCounter() < until || saves.load() < 3; ++i)
        processor.assignQuickControl (i % 16, (i / 16) % 8, targets[i % targets.size()]);
    stop.store (true);
    host.join();

    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (strange.load(), 0);
}
