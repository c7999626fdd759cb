/*
 * Checks the mapping between the plugin's parameters and the JSON that AIParameterSet reads and
 * writes. One test holds the AI table against the parameter rows and the layout, and another holds
 * the field list against that table; both guard the IDs and labels the rest relies on. The reader
 * tests parse small JSON texts and look up single values, while the writer tests capture a part of
 * a live processor or a hand-made set and inspect the resulting tree. The last test joins both
 * directions: capture, write, print, parse, read, compare. The fixture gives each test its own
 * processor.
 */
#include "ai/AIParameterSet.h"
#include "ai/CQ7AiTable.h"
#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "params/PluginProcessor_ParamLayout.h"
#include "processor/PluginProcessor.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <vector>

namespace
{
// Joins group and key with a dot, as in "osc1.wtTable". The result serves as a unique name for a
// field and, cut at the dot, as the way back to its group.
juce::String groupKey (const AIParameterSet::Field& field)
{
    return juce::String (field.group) + "." + field.key;
}

// The IDs the schema carries: its 310 group fields, the engine and the 24 modulation values.
std::vector<juce::String> schemaIds()
{
    std::vector<juce::String> ids;
    for (auto& field : AIParameterSet::fields())
        ids.push_back (field.id);
    // The engine and the modulation values are off-wire rows in the table, so fields() does not
    // hold them and they are added by hand. With eight slots this adds mod1Src to mod8Amt, for 310
    // + 1 + 24 = 335 IDs.
    ids.push_back ("engine");
    for (int n = 1; n <= CQ7Limits::kModSlots; ++n)
        for (auto* suffix : { "Src", "Dst", "Amt" })
            ids.push_back ("mod" + juce::String (n) + suffix);
    return ids;
}

AIParameterSet read (const char* json, const juce::String& name = {})
{
    // Parsing happens here, so the reader under test receives a juce::var and never the raw text.
    return AIParameterSet::fromJson (juce::JSON::parse (json), name);
}

// Returns nullopt for an ID the set lacks, which keeps "not read" apart from a stored 0.0, a valid
// value for the first entry of a list or a switch that is off.
std::optional<float> valueOf (const AIParameterSet& set, const char* id)
{
    auto found = set.values.find (id);
    return found != set.values.end() ? std::optional<float> (found->second) : std::nullopt;
}

struct AiMapping : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the processor comes last and
    // goes first, and JUCE stays initialised for its whole life.
    CQ7Test::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();

    void setHost (const juce::ParameterID& id, float plain)
    {
        auto* parameter = processor->getParameterTree().getParameter (id.getParamID());
        ASSERT_NE (parameter, nullptr);
        // The host interface takes normalised values, so the plain value is converted through the
        // parameter's own range first. A failed lookup above leaves just this helper; the calling
        // test carries on.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A sound of random legal values in part `part`, and random host values of the two on the wire.
    void randomise (int part, std::mt19937& random)
    {
        std::uniform_real_distribution<float> position (0.0f, 1.0f);
        for (auto& row : CQ7IDs::kRows)
            if (row.scope == CQ7IDs::Patch)
            {
                auto* parameter = processor->findPatchParameter (row.id);
                ASSERT_NE (parameter, nullptr);
                // convertFrom0to1 snaps to the parameter's legal values, so a choice gets a whole
                // index. A fraction would be lost when the writer turns it into a label, and the
                // exact comparison would then fail.
                processor->setPatchValue (part, row.id, parameter->convertFrom0to1 (position (random)));
            }
        // Maps 0..1 to whole steps from -24 to 24; a position of 0.25 gives 0.25 * 48 - 24 = -12.
        setHost (CQ7IDs::masterTranspose, std::round (position (random) * 48.0f - 24.0f));
        setHost (CQ7IDs::mpeEnabled, position (random) < 0.5f ? 0.0f : 1.0f);
    }

    // Writer, JSON text, parser, reader: every schema value comes back as it was sent.
    void expectRoundTrip (int part, const char* what)
    {
        // The snapshot also holds values that are not sent, such as masterVolume, so the
        // comparison below runs over the schema IDs and not over everything in it.
        const auto sent = AIParameterSet::captureForRequest (*processor, part);
        const auto text = juce::JSON::toString (AIParameterSet::toCurrentParameters (sent));
        const auto back = AIParameterSet::fromJson (juce::JSON::parse (text), {});

        const auto ids = schemaIds();
        // The size check catches extra values in the result; the loop after it catches missing or
        // changed ones.
        EXPECT_EQ (back.values.size(), ids.size()) << what;
        for (auto& id : ids)
        {
            auto found = back.values.find (id);
            ASSERT_NE (found, back.values.end()) << what << ": " << id;
            // Compared without a tolerance: the path through label or number text must give back
            // the identical float.
            EXPECT_EQ (found->second, sent.values.at (id)) << what << ": " << id;
        }
    }
};
} // namespace

TEST_F (AiMapping, TableFollowsTheParameterRowsAndTheLayout)
{
    const auto parameters = CQ7Layout::createAllParameters();
    // Fatal on a mismatch, because the loop below uses one index for the table, the parameter rows
    // and the created parameters.
    ASSERT_EQ (parameters.size(), CQ7AiTable::kRaw.size());

    // The expected off-wire set starts with two fixed IDs, gains the 24 modulation IDs here and
    // then each Host-scope row during the loop. A new Host row therefore joins it by itself, but
    // still changes the fixed count checked at the end.
    std::set<juce::String> offWire, hostGlobalOnWire, expectedOffWire { "hostBypass", "engine" };
    for (int n = 1; n <= CQ7Limits::kModSlots; ++n)
        for (auto* suffix : { "Src", "Dst", "Amt" })
            expectedOffWire.insert ("mod" + juce::String (n) + suffix);

    int onWire = 0;
    for (std::size_t i = 0; i < CQ7AiTable::kRaw.size(); ++i)
    {
        const auto& row = CQ7AiTable::kRaw[i];
        const auto& paramRow = CQ7IDs::kRows[i];
        EXPECT_STREQ (row.id, paramRow.id) << i;
        if (paramRow.scope == CQ7IDs::Host)
            expectedOffWire.insert (paramRow.id);

        if (row.onWire != 0)
        {
            ++onWire;
            if (paramRow.scope == CQ7IDs::HostGlobal)
                hostGlobalOnWire.insert (juce::String (row.id) + "=" + row.group + "." + row.key);
        }
        else
        {
            offWire.insert (row.id);
            EXPECT_STREQ (row.group, "") << row.id;
            EXPECT_STREQ (row.key, "") << row.id;
        }

        // The very list the parameter is made with; none for numbers, switches and quick controls.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters[i].get());
        // The cast gives null for a parameter that is not a choice, and such a row must carry no
        // list. A choice without a list is reported in its own branch, since the comparison in the
        // last one dereferences the pointer.
        if (choice == nullptr)
        {
            EXPECT_EQ (row.choices, nullptr) << row.id;
        }
        else if (row.choices == nullptr)
        {
            ADD_FAILURE() << row.id << " has no list";
        }
        else
        {
            EXPECT_EQ (choice->choices, *row.choices) << row.id;
        }
    }

    // Adding or removing a parameter means updating these totals: 310 rows on the wire and 236 off
    // it. The set comparison then names the IDs that moved.
    EXPECT_EQ (onWire, 310);
    EXPECT_EQ (offWire.size(), 236u);
    EXPECT_EQ (offWire, expectedOffWire);
    EXPECT_EQ (hostGlobalOnWire,
               (std::set<juce::String> { "masterTranspose=global.transpose", "mpeEnabled=global.mpe" }));
}

TEST_F (AiMapping, FieldsAreTheWireRowsInTableOrderEachKeyOnce)
{
    const auto& fields = AIParameterSet::fields();
    ASSERT_EQ (fields.size(), 310u);
    // Repeated calls must return the same object, not a fresh list.
    EXPECT_EQ (&fields, &AIParameterSet::fields());

    // Walks the field list in step with the table: off-wire rows are skipped without advancing, so
    // a field out of order shows up as an ID mismatch.
    std::size_t next = 0;
    std::set<juce::String> wireNames;
    for (auto& row : CQ7AiTable::kRaw)
    {
        if (row.onWire == 0)
            continue;
        ASSERT_LT (next, fields.size());
        auto& field = fields[next++];
        EXPECT_EQ (field.id, juce::String (row.id));
        // Compares pointers, so the field has to refer to the table's own list and not to a copy
        // with equal labels.
        EXPECT_EQ (field.choices, row.choices) << row.id;
        EXPECT_TRUE (wireNames.insert (groupKey (field)).second) << groupKey (field) << " twice";
    }

    // Spot checks of the vocabulary where the key differs from the ID.
    const std::map<juce::String, juce::String> spots {
        { "osc1Table", "osc1.wtTable" },
        { "grPositionJitter", "gr.jitter" },
        { "grSize", "gr.sizeMs" },
        { "modalExcitePos", "modal.strikePos" },
        { "fxSlot3", "fxChain.slot3" },
        { "fxSlot8On", "fxChain.slot8On" },
        { "fxSlot2P12", "fxSlot2.p12" },
        { "pitchBendRange", "global.bendRange" },
        { "oscDrift", "character.drift" },
        { "fEnvS", "filterEnv.s" },
        { "wtMorphEnvAmt", "wavetable.morphEnv" },
        { "fmOp6FixedHz", "fm.op6FixedHz" },
    };
    for (auto& field : fields)
        if (auto spot = spots.find (field.id); spot != spots.end())
        {
            EXPECT_EQ (groupKey (field), spot->second);
        }
}

TEST_F (AiMapping, ReaderTable)
{
    // Rules for choices: labels match regardless of case and outer spaces, and "Moog" and "Ladder"
    // both give 7. A number must lie very close to an index in range, so 2.0000004 becomes exactly
    // 2 while 2.4 and 8 are dropped. Where the labels are themselves numbers, the number is
    // matched as a label: voices 8 gives index 2, and voices 2 gives nothing. Booleans are
    // refused.
    struct Case
    {
        const char* json;
        // Rules for plain numbers: booleans become 1 or 0, and text is read from its leading
        // number, so "440Hz" gives 440 while "-" and "bright" give nothing. Values are not clamped
        // here, as 250000 and -7.5 show. A modulation amount is stricter and refuses both text and
        // booleans.
        const char* id;
        // Holds nullopt where the reader must leave the ID out. For modulation, a modMatrix entry
        // overrides modN key by key: with src and dst in mod3 and just amt in the third entry, all
        // three values survive.
        std::optional<float> expected;
    };

    // clang-format off
    const Case cases[] = {
        { R"({"filter": {"type": "Moog"}})", "filterType", 7.0f },
        { R"({"filter": {"type": "  mOOg "}})", "filterType", 7.0f },
        { R"({"filter": {"type": "ladder"}})", "filterType", 7.0f },
        { R"({"filter2": {"type": " hp "}})", "filter2Type", 3.0f },
        { R"({"filter": {"type": 2}})", "filterType", 2.0f },
        { R"({"filter": {"type": 2.0000004}})", "filterType", 2.0f },
        { R"({"filter": {"type": 1.9999996}})", "filterType", 2.0f },
        { R"({"filter": {"type": 2.4}})", "filterType", std::nullopt },
        { R"({"filter": {"type": 8}})", "filterType", std::nullopt },
        { R"({"filter": {"type": -1}})", "filterType", std::nullopt },
        { R"({"filter": {"type": 1e300}})", "filterType", std::nullopt },
        { R"({"filter": {"type": "Wobble"}})", "filterType", std::nullopt },
        { R"({"filter": {"type": true}})", "filterType", std::nullopt },
        { R"({"filter": {"type": null}})", "filterType", std::nullopt },
        { R"({"poly": {"voices": 8}})", "polyVoices", 2.0f },
        { R"({"poly": {"voices": "16"}})", "polyVoices", 3.0f },
        { R"({"poly": {"voices": 2}})", "polyVoices", std::nullopt },
        { R"({"arp": {"octaves": 2}})", "arpOctaves", 1.0f },
        { R"({"fm": {"algo": 1}})", "fmAlgo", 1.0f },
        { R"({"fm": {"algo": "1: Stack"}})", "fmAlgo", 0.0f },
        { R"({"engine": "fm"})", "engine", 1.0f },
        { R"({"engine": 6})", "engine", 6.0f },
        { R"({"engine": true})", "engine", std::nullopt },
        { R"({"filter": {"reso": true}})", "filterReso", 1.0f },
        { R"({"arp": {"on": false}})", "arpEnabled", 0.0f },
        { R"({"filter": {"reso": "0.75"}})", "filterReso", 0.75f },
        { R"({"filter": {"reso": null}})", "filterReso", std::nullopt },
        { R"({"filter": {"reso": [1]}})", "filterReso", std::nullopt },
        { R"({"filter": {"reso": {"v": 1}}})", "filterReso", std::nullopt },
        { R"({"filter": {"cutoff": "bright"}})", "filterCutoff", std::nullopt },
        { R"({"filter": {"cutoff": ""}})", "filterCutoff", std::nullopt },
        { R"({"filter": {"cutoff": "-"}})", "filterCutoff", std::nullopt },
        { R"({"filter": {"cutoff": "440Hz"}})", "filterCutoff", 440.0f },
        { R"({"global": {"transpose": " -3"}})", "masterTranspose", -3.0f },
        { R"({"filter": {"cutoff": ".5"}})", "filterCutoff", 0.5f },
        { R"({"filter": {"cutoff": 250000}})", "filterCutoff", 250000.0f },
        { R"({"filter": {"cutoff": -7.5}})", "filterCutoff", -7.5f },
        { R"({"global": {"mpe": 1}})", "mpeEnabled", 1.0f },
        { R"({"fxSlot5": {"p9": 0.25}})", "fxSlot5P9", 0.25f },
        { R"({"fxChain": {"slot4": "Auto-Wah"}})", "fxSlot4", 6.0f },
        { R"({"filter": "LP24"})", "filterType", std::nullopt },
        { R"({"mod2": {"src": "lfo", "dst": 2, "amt": -0.5}})", "mod2Src", 1.0f },
        { R"({"mod2": {"src": "lfo", "dst": 2, "amt": -0.5}})", "mod2Dst", 2.0f },
        { R"({"mod2": {"src": "lfo", "dst": 2, "amt": -0.5}})", "mod2Amt", -0.5f },
        { R"({"mod2": {"amt": "0.5"}})", "mod2Amt", std::nullopt },
        { R"({"mod2": {"amt": true}})", "mod2Amt", std::nullopt },
        { R"({"mod3": {"src": "LFO"}, "modMatrix": [{}, {}, {"src": "Velocity"}]})", "mod3Src", 4.0f },
        { R"({"mod3": {"src": "LFO", "dst": "Pan"}, "modMatrix": [{}, {}, {"amt": 1}]})", "mod3Src", 1.0f },
        { R"({"mod3": {"src": "LFO", "dst": "Pan"}, "modMatrix": [{}, {}, {"amt": 1}]})", "mod3Dst", 14.0f },
        { R"({"mod3": {"src": "LFO", "dst": "Pan"}, "modMatrix": [{}, {}, {"amt": 1}]})", "mod3Amt", 1.0f },
        { R"({"modMatrix": {"0": {"src": "LFO"}}})", "mod1Src", std::nullopt },
        { R"({"modMatrix": ["LFO"]})", "mod1Src", std::nullopt },
        { R"({"modMatrix": [[{"src": "LFO"}]]})", "mod1Src", std::nullopt },
        { R"({"mod1": [{"src": "LFO"}]})", "mod1Src", std::nullopt },
        { R"({"filter": [{"cutoff": 300}]})", "filterCutoff", std::nullopt },
    };
    // clang-format on

    for (auto& c : cases)
    {
        const auto set = read (c.json);
        // Compares optionals exactly, so a missing value does not pass for 0.0: a false arp switch
        // must be stored as 0, while a null resonance must be absent.
        EXPECT_EQ (valueOf (set, c.id), c.expected) << c.json << " -> " << c.id;
        // Nothing but the one field is read from these.
        EXPECT_LE (set.values.size(), 3u) << c.json;
    }
}

TEST_F (AiMapping, ReaderSkipsWhatItDoesNotKnowAndEmptiesOnNonObjects)
{
    // Keys are matched with their case, unlike choice labels, so "Cutoff" is unknown. Slot numbers
    // outside 1 to 8 are skipped in the same way.
    EXPECT_TRUE (read (R"({"osc9": {"wave": "Saw"}, "filter": {"colour": 1, "Cutoff": 300}, "volume": 3,
                           "mod9": {"src": "LFO"}, "mod0": {"src": "LFO"}})")
                     .values.empty());

    // A root that is not an object discards the given name as well as the values. An empty object,
    // checked after the loop, keeps the name.
    for (auto* notAnObject : { R"([{"filter": {"cutoff": 300}}])", R"("filter")", "12", "null" })
    {
        const auto set = read (notAnObject, "Name Given");
        EXPECT_TRUE (set.values.empty()) << notAnObject;
        EXPECT_EQ (set.suggestedName, "") << notAnObject;
    }
    EXPECT_EQ (read (R"({})", "Glass Pad").suggestedName, "Glass Pad");

    // Ten matrix entries: the first eight are read, the rest ignored.
    juce::String matrix = R"({"modMatrix": [)";
    // Each entry gets its own amount, 1 to 10, so the check below can tell which entry landed in
    // which slot. Eight entries with src and amt make the 16 values expected.
    for (int n = 0; n < 10; ++n)
        matrix << (n > 0 ? ", " : "") << R"({"src": "LFO2", "amt": )" << (n + 1) << "}";
    matrix << "]}";
    const auto set = read (matrix.toRawUTF8());
    EXPECT_EQ (set.values.size(), 16u);
    for (int n = 1; n <= CQ7Limits::kModSlots; ++n)
    {
        EXPECT_EQ (valueOf (set, ("mod" + juce::String (n) + "Src").toRawUTF8()), 9.0f) << n;
        EXPECT_EQ (valueOf (set, ("mod" + juce::String (n) + "Amt").toRawUTF8()), (float) n) << n;
    }
}

TEST_F (AiMapping, WriterRootGroupsAndKeysInSchemaOrder)
{
    const auto json = AIParameterSet::toCurrentParameters (AIParameterSet::captureForRequest (*processor, 0));
    auto* root = json.getDynamicObject();
    ASSERT_NE (root, nullptr);

    juce::StringArray rootKeys;
    for (auto& property : root->getProperties())
        rootKeys.add (property.name.toString());
    // Order counts in this comparison: 35 groups, then the engine and the modulation matrix.
    const juce::StringArray expected { "osc1",     "osc2",      "sub",     "noise",   "mix",       "filter",
                                       "filter2",  "env3",      "fxChain", "fxSlot1", "fxSlot2",   "fxSlot3",
                                       "fxSlot4",  "fxSlot5",   "fxSlot6", "fxSlot7", "fxSlot8",   "lfo",
                                       "lfo2",     "oscExtras", "fm",      "global",  "filterEnv", "ampEnv",
                                       "drive",    "character", "poly",    "ks",      "gr",        "add",
                                       "modal",    "wavetable", "arp",     "master",  "pitchEnv",  "engine",
                                       "modMatrix" };
    EXPECT_EQ (rootKeys, expected);

    // Each group holds its fields' keys in schema order: walking the groups in order gives the fields.
    std::vector<juce::String> written;
    // The engine is a string and modMatrix an array, so neither yields a dynamic object and both
    // drop out, leaving the 310 group fields.
    for (auto& property : root->getProperties())
        if (auto* group = property.value.getDynamicObject())
            for (auto& key : group->getProperties())
                written.push_back (property.name.toString() + "." + key.name.toString());
    std::vector<juce::String> schema;
    for (auto& field : AIParameterSet::fields())
        schema.push_back (groupKey (field));
    // Sorts by group position alone, so keys of one group compare equal. The sort has to be stable
    // to keep those in table order, which is the order being tested.
    std::stable_sort (schema.begin(), schema.end(),
                      [&expected] (const juce::String& a, const juce::String& b)
                      {
                          // Cutting at the dot gives the whole group name, so "filter2.type" ranks
                          // under "filter2" and not under "filter".
                          return expected.indexOf (a.upToFirstOccurrenceOf (".", false, false)) <
                                 expected.indexOf (b.upToFirstOccurrenceOf (".", false, false));
                      });
    EXPECT_EQ (written.size(), 310u);
    EXPECT_EQ (written, schema);

    EXPECT_EQ (json["engine"].toString(), "Subtractive");
    auto* matrix = json["modMatrix"].getArray();
    ASSERT_NE (matrix, nullptr);
    ASSERT_EQ (matrix->size(), 8);
    for (auto& entry : *matrix)
    {
        juce::StringArray keys;
        for (auto& property : entry.getDynamicObject()->getProperties())
            keys.add (property.name.toString());
        EXPECT_EQ (keys, (juce::StringArray { "src", "dst", "amt" }));
        EXPECT_EQ (entry["src"].toString(), "Off");
    }
}

TEST_F (AiMapping, WriterChoicesTruncateAndClampMissingValuesAreZero)
{
    // The writer drops the fraction and then limits to the list: 7.9 gives index 7, 2.99 gives 2
    // and -0.9 gives 0, while 99 ends at the last label. The reader would refuse such values
    // instead.
    const std::pair<float, const char*> cases[] = {
        { 7.9f, "Ladder" }, { -1.0f, "LP12" }, { 99.0f, "Ladder" }, { 2.99f, "BP" }, { -0.9f, "LP12" }
    };
    for (auto& [stored, text] : cases)
    {
        AIParameterSet sound;
        // One value is set and the rest stay missing; the checks below expect those to be written
        // as zero, which for a choice means its first label.
        sound.values["filterType"] = stored;
        const auto json = AIParameterSet::toCurrentParameters (sound);
        EXPECT_EQ (json["filter"]["type"].toString(), text) << stored;
        EXPECT_EQ (json["filter2"]["type"].toString(), "LP12");
        EXPECT_EQ (json["engine"].toString(), "Subtractive");

        auto& slot5 = json["modMatrix"][4];
        // The type is tested too, since a void var also converts to 0.0 and would hide an amount
        // that was never written.
        EXPECT_TRUE (slot5["amt"].isDouble());
        EXPECT_EQ ((double) slot5["amt"], 0.0);
        EXPECT_TRUE (json["filter"]["cutoff"].isDouble());
    }
}

TEST_F (AiMapping, WriterSendsTheRequestingPartAndTheHostValues)
{
    // The edited part differs from the requested part 3, so a writer that took the edited part
    // would send the wrong cutoff.
    processor->setEditedPart (0);
    ASSERT_TRUE (processor->setPatchValue (3, "filterCutoff", 300.0f));
    ASSERT_TRUE (processor->setPatchValue (3, "fxSlot2", 2.0f));
    ASSERT_TRUE (processor->setPatchValue (3, "mod5Src", 10.0f));
    setHost (CQ7IDs::masterTranspose, -5.0f);
    setHost (CQ7IDs::mpeEnabled, 1.0f);

    const auto sound = AIParameterSet::captureForRequest (*processor, 3);
    EXPECT_EQ (sound.values.at ("masterVolume"), 0.0f); // host values are in the snapshot, not on the wire
    const auto json = AIParameterSet::toCurrentParameters (sound);
    // Compared with the value read back from the processor and not with the literal 300, so any
    // snapping on the way in does not matter.
    EXPECT_EQ ((double) json["filter"]["cutoff"], (double) processor->getPatchValue (3, "filterCutoff"));
    EXPECT_EQ (json["fxChain"]["slot2"].toString(), "Delay");
    EXPECT_EQ (json["modMatrix"][4]["src"].toString(), "Env 3");
    EXPECT_EQ ((double) json["global"]["transpose"], -5.0);
    EXPECT_EQ ((double) json["global"]["mpe"], 1.0);
    EXPECT_EQ (json["master"].getDynamicObject()->getProperties().size(), 1);

    const auto edited = AIParameterSet::toCurrentParameters (AIParameterSet::captureForRequest (*processor, 0));
    EXPECT_EQ ((double) edited["filter"]["cutoff"], (double) processor->getPatchValue (0, "filterCutoff"));
    // Makes sure the two parts really differ; with equal cutoffs the checks above could not tell
    // which part was sent.
    EXPECT_NE (processor->getPatchValue (0, "filterCutoff"), processor->getPatchValue (3, "filterCutoff"));
}

TEST_F (AiMapping, WriterRoundTripsTheDefaultAndRandomSoundsExactly)
{
    expectRoundTrip (0, "default sound");

    // The fixed seed repeats the same sounds on each run of a build, so a failure named by its
    // number can be reproduced.
    std::mt19937 random (2024);
    for (int n = 0; n < 20; ++n)
    {
        // Cycles through the parts, so the round trip is not limited to part 0.
        const int part = n % CQ7Limits::kNumParts;
        randomise (part, random);
        expectRoundTrip (part, ("random sound " + juce::String (n)).toRawUTF8());
    }
}
