/*
 * Measures bank entries against fixed shape rules and collects breaches as messages instead of
 * stopping at the first. checkEntries runs a Checker over each entry alone, then adds the one test
 * that needs the whole bank, for duplicate names. The gates walk the same pair list: a pair with
 * an empty legacy is a plain parameter judged through BankParams, any other is an effect value
 * judged through CQ7Fx. slotKind, engineOf, effectRuns and isNeverSet serve both the gates and the
 * figures of totals and unusedIds, so changing one of them shifts both.
 */
#include "BankShape.h"

#include "BankParams.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace BankShape
{
namespace
{
// clang-format off
const Slot kSlots[kBankSize] = {
    { "808 Sub", "bass" },
    { "House Bass", "bass" },
    { "Reese Bass", "bass" },
    { "Acid Line", "bass" },
    { "Synthwave Bass", "bass" },
    { "Funk Slap", "bass" },
    { "Dub Bass", "bass" },
    { "Growl Bass", "bass" },
    { "Supersaw Lead", "lead" },
    { "House Lead", "lead" },
    { "Synthwave Lead", "lead" },
    { "Hard Lead", "lead" },
    { "Breath Flute", "lead" },
    { "Whistle Top", "lead" },
    { "FM Bite Lead", "lead" },
    { "Pop Topline", "lead" },
    { "Warm Tine EP", "keys" },
    { "Reed Bark", "keys" },
    { "House Piano Stab", "keys" },
    { "Lo-Fi Keys", "keys" },
    { "Plucked Funk", "keys" },
    { "Drawbar Organ", "keys" },
    { "DX Bell Keys", "keys" },
    { "Ambient Keys", "keys" },
    { "Warm Analog Pad", "pad" },
    { "Techno Evolve Pad", "pad" },
    { "Glass Pad", "pad" },
    { "Choir Pad", "pad" },
    { "Dark Cinema Pad", "pad" },
    { "Lo-Fi Tape Pad", "pad" },
    { "Synthwave Pad", "pad" },
    { "Frozen Pad", "pad" },
    { "House Pluck", "pluck" },
    { "Trap Pluck", "pluck" },
    { "Nylon Guitar", "pluck" },
    { "Kalimba", "pluck" },
    { "Koto", "pluck" },
    { "Marimba", "pluck" },
    { "Glass Drop", "pluck" },
    { "Synth Pluck", "pluck" },
    { "House Arp", "arp" },
    { "Trance Arp", "arp" },
    { "Techno Arp", "arp" },
    { "Chiptune Arp", "arp" },
    { "Bell Arp", "arp" },
    { "Acid Arp", "arp" },
    { "Lo-Fi Arp", "arp" },
    { "Motion Arp", "arp" },
    { "Tubular Bell", "bell" },
    { "Glass Chime", "bell" },
    { "Church Bell", "bell" },
    { "Celeste", "bell" },
    { "Vibraphone", "bell" },
    { "Steel Drum", "bell" },
    { "Gamelan Gong", "bell" },
    { "Music Box", "bell" },
    { "Marimba Bar", "perc" },
    { "Glass Bowl", "bell" },
    { "Temple Bell", "bell" },
    { "Steel Tongue", "perc" },
    { "Tom Skin", "perc" },
    { "Bowed Metal", "texture" },
    { "Wood Block", "perc" },
    { "Glass Harp", "texture" },
    { "Synth Brass", "brass" },
    { "Trumpet", "brass" },
    { "French Horn", "brass" },
    { "Trombone", "brass" },
    { "Muted Brass", "brass" },
    { "Big Band Stab", "brass" },
    { "Flugelhorn", "brass" },
    { "Brass Swell", "brass" },
    { "Warm Ensemble", "ensemble" },
    { "Wide Ensemble", "ensemble" },
    { "Solo Bow Lead", "ensemble" },
    { "Pizz Pluck", "ensemble" },
    { "Harp Pluck", "ensemble" },
    { "Tremolo Ensemble", "ensemble" },
    { "Dark Ensemble", "ensemble" },
    { "Staccato Ensemble", "ensemble" },
    { "Morph Sweep", "pad" },
    { "Digital Bass", "bass" },
    { "Super Unison", "lead" },
    { "Vowel Formant", "lead" },
    { "Glass Bells WT", "bell" },
    { "Warp Pluck", "pluck" },
    { "Hollow Drone WT", "drone" },
    { "Metallic Stab", "lead" },
    { "Vinyl Air", "texture" },
    { "Vocal Cloud", "texture" },
    { "Metal Sheet", "texture" },
    { "Tape Wash", "texture" },
    { "Radio Static", "texture" },
    { "Underwater", "texture" },
    { "Dust Particles", "texture" },
    { "Forest Air", "texture" },
    { "Deep Space", "drone" },
    { "Singing Bowl", "drone" },
    { "Organ Drone", "drone" },
    { "Bowed Low Drone", "drone" },
    { "Shimmer Cloud", "drone" },
    { "Machine Hum", "drone" },
    { "Wind Howl", "drone" },
    { "Sub Foundation", "drone" },
    { "Riser", "fx" },
    { "Downlifter", "fx" },
    { "Impact", "fx" },
    { "Noise Sweep", "fx" },
    { "Laser Zap", "fx" },
    { "Glitch Bleep", "fx" },
    { "Reverse Swell", "fx" },
    { "Siren", "fx" },
    { "Crystal Y Bell", "bell" },
    { "Drawbar Sines", "keys" },
    { "Twin Formant Pad", "pad" },
    { "Ringing Chimes", "bell" },
};
// clang-format on

constexpr int kNone = 0, kModulation = 1, kDelay = 2, kReverb = 3, kDistortion = 4, kCompressor = 5, kAutoWah = 6,
              kEq = 7, kFilter = 8;

// The delay's ping-pong switch holds a fraction in these entries only.
struct PingPong
{
    const char* name;
    double value;
};
// checkLegacy compares with these values exactly, and it also demands that the listed entries set
// fxDelayPingPong at all. The names must match kSlots letter for letter, or the exception silently
// stops applying.
constexpr PingPong kPingPongFractions[] = {
    { "Dub Bass", 0.35 },       { "Trance Arp", 0.7 }, { "Chiptune Arp", 0.6 },
    { "Dust Particles", 0.75 }, { "Laser Zap", 0.8 },  { "Glitch Bleep", 0.85 }
};

// Entries whose effect pairs come in two runs.
constexpr const char* kTwoRuns[] = { "French Horn", "Muted Brass", "Big Band Stab" };

// isNeverSet matches these as whole IDs. An ID listed here fails the gate when an entry sets it
// and is also left out of unusedIds, so the report does not ask for it.
constexpr const char* kNeverSetNamed[] = { "osc1Symmetry",  "osc2Warp",  "osc2Symmetry", "lfoSkew",
                                           "lfoWheelDepth", "grReverse", "lfo2Sync",     "lfo2SyncNote" };

// Legacy frames no entry uses (besides every Filter frame).
constexpr const char* kUnusedLegacy[] = { "fxDelayWidth", "fxDistAsymmetry", "fxWahAttack", "fxWahRelease" };

// Indices into the engine choice; they must stay in step with the engine order that totals and the
// printed report use.
constexpr int kEngineModal = 5, kEngineWavetable = 6;

// Comparing against a std::string makes this a test of the characters, not of the pointers. The
// range is half open, as std::begin and std::end deliver it.
bool contains (const char* const* first, const char* const* last, const std::string& text)
{
    return std::find_if (first, last, [&] (const char* item) { return text == item; }) != last;
}

// Slot n (1..8) and frame k (1..12) of a generic frame ID, or false.
bool parseFrameId (const std::string& id, int& slot, int& frame)
{
    // The length test comes first because it makes id[6], id[7] and the text from position 8
    // readable. For "fxSlot3P12" the slot is 3 and the frame 12; "fxSlot3On" fails at the P.
    if (id.size() < 9 || id.rfind ("fxSlot", 0) != 0 || id[7] != 'P' || ! std::isdigit ((unsigned char) id[6]))
        return false;
    slot = id[6] - '0';
    frame = std::atoi (id.c_str() + 8);
    return slot >= 1 && slot <= 8 && frame >= 1 && frame <= 12;
}

std::string number (double value)
{
    char text[64];
    // Nine significant digits are enough to tell any two floats apart, while short values stay
    // short: 0.35 prints as 0.35.
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// Runs the gates over one entry. It borrows both the entry and the result list, so it must not
// outlive either; checkEntry uses it as a temporary within one statement.
struct Checker
{
    const BankSource::Entry& entry;
    std::vector<Violation>& out;

    void fail (const char* gate, const std::string& text, int line = 0)
    {
        out.push_back ({ gate, entry.where (line), entry.number, entry.name, text });
    }

    // The order here is the order of the messages. A gate cannot rely on an earlier one having
    // passed, since nothing stops after a failure; that is why several repeat range and size tests
    // before indexing.
    void run()
    {
        checkName();
        checkDescription();
        checkTags();
        checkPairs();
        checkValues();
        checkEngine();
        checkEffects();
        checkLegacy();
        checkNeverSet();
    }

    void checkName()
    {
        // Must leave before the lookup below, which would otherwise read outside kSlots for
        // position 0 or 117.
        if (entry.number < 1 || entry.number > kBankSize)
            return fail (kName, "bank position outside 1..116");
        const auto& slot = kSlots[entry.number - 1];
        if (entry.name != slot.name)
            fail (kName, "position " + std::to_string (entry.number) + " is \"" + slot.name + "\"");
        if (entry.name.empty() || entry.name.size() > 17)
            fail (kName, "names have 1 to 17 characters");
        // The unsigned type matters: bytes from 0x80 up would be negative in a signed char. An
        // accented letter in UTF-8 fails here through its first byte.
        for (unsigned char c : entry.name)
            if (c < 0x20 || c >= 0x7f)
                return fail (kName, "names are printable ASCII");
    }

    void checkDescription()
    {
        const auto& text = entry.description;
        if (text.size() < 33 || text.size() > 72)
            fail (kDescription, "description has " + std::to_string (text.size()) + " characters, needs 33-72");
        // The empty test has to stay first, because front and back are undefined on an empty
        // string.
        if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find ("  ") != std::string::npos)
            fail (kDescription, "description has stray spaces");
        // Each run of letters is a lower-case word or an upper-case abbreviation.
        for (std::size_t i = 0; i < text.size();)
        {
            const auto c = (unsigned char) text[i];
            if (c < 0x20 || c >= 0x7f)
                return fail (kDescription, "description is printable ASCII");
            if (! std::isalpha (c))
            {
                ++i;
                continue;
            }
            // Finds the end of the letter run that starts at i and notes which cases occur in it.
            // Digits and punctuation separate runs, so "lo-fi" is two words and "DX7" is the run
            // "DX" followed by a skipped digit.
            std::size_t end = i;
            bool lower = false, upper = false;
            while (end < text.size() && std::isalpha ((unsigned char) text[end]))
            {
                lower = lower || std::islower ((unsigned char) text[end]);
                upper = upper || std::isupper ((unsigned char) text[end]);
                ++end;
            }
            // A mix of cases fails, so "Warm" is rejected even as the first word, while "warm",
            // "FM" and a lone "A" pass.
            if (lower && upper)
                return fail (kDescription,
                             "\"" + text.substr (i, end - i) + "\" is neither lower case nor an abbreviation");
            i = end;
        }
    }

    void checkTags()
    {
        const bool modal = entry.number >= 57 && entry.number <= 64;
        const bool wavetable = entry.number >= 81 && entry.number <= 88;
        // The Modal and Wavetable blocks carry one tag more because their second tag names the
        // engine, as tested further down.
        const std::size_t count = modal || wavetable ? 5 : 4;
        if (entry.tags.size() != count)
            fail (kTags, std::to_string (entry.tags.size()) + " tags, needs " + std::to_string (count));
        for (const auto& tag : entry.tags)
        {
            // An empty tag makes ok false at once, and the short circuit keeps front and back from
            // being called on it.
            bool ok = ! tag.empty() && tag.front() != ' ' && tag.back() != ' ';
            for (unsigned char c : tag)
                ok = ok && (std::islower (c) || std::isdigit (c) || c == ' ' || c == '-');
            if (! ok)
                fail (kTags, "tag \"" + tag + "\" is not lower-case words");
        }
        // checkName may already have reported a bad position, but this gate still runs, so the
        // index into kSlots needs its own guard. An empty tag list counts as a missing category.
        if (entry.number >= 1 && entry.number <= kBankSize &&
            (entry.tags.empty() || entry.tags[0] != kSlots[entry.number - 1].category))
            fail (kTags,
                  std::string ("the first tag must be the category \"") + kSlots[entry.number - 1].category + "\"");
        if ((modal || wavetable) && (entry.tags.size() < 2 || entry.tags[1] != (modal ? "modal" : "wavetable")))
            fail (kTags, std::string ("the second tag must be \"") + (modal ? "modal" : "wavetable") + "\"");
        // This entry is held to an exact list in which "bell" appears twice, as the category and
        // again as third tag. A general rule against repeated tags would therefore clash with this
        // one.
        if (entry.name == "Temple Bell" &&
            entry.tags != std::vector<std::string> { "bell", "modal", "bell", "metal", "temple" })
            fail (kTags, "tags must be bell, modal, bell, metal, temple");
    }

    void checkPairs()
    {
        const auto& pairs = entry.pairs;
        // Both ends are reached by known entries: totals expects 56 pairs for Tom Skin and 115 for
        // Twin Formant Pad.
        if (pairs.size() < 56 || pairs.size() > 115)
            fail (kPairs, std::to_string (pairs.size()) + " pairs, needs 56-115");
        // The eight slot kinds open the list in slot order. With only five pairs, positions 6 to 8
        // are reported without a line, since there is no pair to point at.
        for (int n = 0; n < 8; ++n)
            if ((int) pairs.size() <= n || pairs[(size_t) n].id != "fxSlot" + std::to_string (n + 1))
                fail (kPairs, "pair " + std::to_string (n + 1) + " must be fxSlot" + std::to_string (n + 1),
                      (int) pairs.size() > n ? pairs[(size_t) n].line : 0);
        // Both pairs[8] and pairs[9] are read below, so ten pairs are needed. A shorter list has
        // already failed the count above.
        if (pairs.size() > 9)
        {
            const bool direct = pairs[8].id == "engine";
            const bool afterSub = pairs[8].id == "subLevel" && pairs[9].id == "engine";
            if (! direct && ! afterSub)
                fail (kPairs, "pair 9 must be engine, or subLevel with engine at pair 10", pairs[8].line);
        }
        if (pairs.empty() || pairs.back().id != "outputGain")
            fail (kPairs, "the last pair must be outputGain", pairs.empty() ? 0 : pairs.back().line);
        std::set<std::string> seen;
        for (const auto& pair : pairs)
        {
            if (BankParams::find (pair.id) == nullptr)
                fail (kPairs, pair.id + " is not a patch parameter", pair.line);
            // insert reports false when the ID is already there, so the message points at the
            // second and later settings, not at the first.
            if (! seen.insert (pair.id).second)
                fail (kPairs, pair.id + " is set twice", pair.line);
        }
    }

    void checkValues()
    {
        for (const auto& pair : entry.pairs)
        {
            // Effect values are measured against their legacy frame in checkLegacy, not against
            // the range of the generic frame parameter they are stored under.
            if (! pair.legacy.empty())
                continue;
            const auto* info = BankParams::find (pair.id);
            // checkPairs has reported the unknown ID already, and without a parameter there is no
            // range to test.
            if (info == nullptr)
                continue;
            const auto& range = info->parameter->getNormalisableRange();
            // This must precede the comparisons: NaN makes each of them false, so it would slip
            // through the range and step tests.
            if (! std::isfinite (pair.value))
            {
                fail (kValues, pair.id + " is not a number", pair.line);
                continue;
            }
            switch (info->kind)
            {
                case BankParams::Kind::choice:
                    // With seven items the whole numbers 0 to 6 pass; 2.5, -1 and 7 fail.
                    if (pair.value != std::floor (pair.value) || pair.value < 0 || pair.value >= info->items.size())
                        fail (kValues,
                              pair.id + " = " + number (pair.value) + " is no item (0.." +
                                  std::to_string (info->items.size() - 1) + ")",
                              pair.line);
                    continue;
                case BankParams::Kind::toggle:
                    if (pair.value != 0.0 && pair.value != 1.0)
                        fail (kValues, pair.id + " is a switch: 0 or 1", pair.line);
                    continue;
                case BankParams::Kind::number:
                    break;
            }
            const double span = (double) range.end - (double) range.start;
            // Allows for float rounding in the stored value. The first term follows the span, the
            // second the size of the value and wins once that exceeds half the span: in a range of
            // 0 to 1, 0.1 gets 1e-6 and 1 gets 2e-6.
            const double slack = std::max (1.0e-6 * span, 2.0e-6 * std::abs (pair.value));
            if (pair.value < range.start - slack || pair.value > range.end + slack)
            {
                fail (kValues,
                      pair.id + " = " + number (pair.value) + " is outside " + number (range.start) + ".." +
                          number (range.end),
                      pair.line);
                // snapped clamps to the range, so going on would report the same value again as
                // off its step.
                continue;
            }
            const double stored = BankParams::snapped (*info, pair.value);
            // The value must survive storage unchanged. With a step of 0.01, for instance, 0.125
            // would move by about 0.005, far more than the slack.
            if (std::abs (stored - pair.value) > slack)
                fail (kValues,
                      pair.id + " = " + number (pair.value) + " is off its step (stored as " + number (stored) + ")",
                      pair.line);
        }
    }

    void checkEngine()
    {
        // Without an engine pair this is -1, which fails the two reserved blocks but passes in the
        // other positions, where the pair order gate reports the absence.
        const int engine = engineOf (entry);
        const bool modal = entry.number >= 57 && entry.number <= 64;
        const bool wavetable = entry.number >= 81 && entry.number <= 88;
        if (modal && engine != kEngineModal)
            fail (kEngine, "entries 57-64 use the Modal engine");
        else if (wavetable && engine != kEngineWavetable)
            fail (kEngine, "entries 81-88 use the Wavetable engine");
        else if (! modal && ! wavetable && (engine == kEngineModal || engine == kEngineWavetable))
            fail (kEngine, "only entries 57-64 use Modal and only 81-88 Wavetable");
    }

    void checkEffects()
    {
        // Holds -1 for a slot without a usable kind, 0 for None and 1 to 8 for an effect. The
        // frame tests further down compare against these values again.
        int kinds[8];
        bool used[9] = {};
        int lastUsed = -1;
        for (int n = 0; n < 8; ++n)
        {
            kinds[n] = slotKind (entry, n);
            if (kinds[n] < 0)
                continue;
            // Has to come before used is indexed, which has room for kinds 0 to 8 only. slotKind
            // returns 99 for a fraction or a negative number, so those end here too.
            if (kinds[n] > kFilter)
            {
                fail (kEffects, "fxSlot" + std::to_string (n + 1) + " holds no effect kind");
                kinds[n] = -1;
                continue;
            }
            if (kinds[n] == kNone)
                continue;
            if (used[kinds[n]])
                fail (kEffects, BankParams::kindName (kinds[n]) + " sits in two slots");
            used[kinds[n]] = true;
            lastUsed = n;
        }
        if (! used[kReverb])
            fail (kEffects, "every entry has a Reverb slot");
        // With Delay, None, Reverb and EQ in slots 1 to 4, lastUsed is 3 and holds EQ, so the
        // order passes; None slots in between do not matter.
        if (! used[kEq])
            fail (kEffects, "every entry has an EQ slot");
        else if (lastUsed >= 0 && kinds[lastUsed] != kEq)
            fail (kEffects, "EQ must be the last used slot");
        if (used[kFilter])
            fail (kEffects, "the Filter effect is never used");
        if (kinds[6] > 0 || kinds[7] > 0)
            fail (kEffects, "slots 7 and 8 stay None");

        bool slotHasFrame[8] = {};
        for (const auto& pair : entry.pairs)
        {
            int slot = 0, frame = 0;
            if (! parseFrameId (pair.id, slot, frame))
                continue;
            // Marked before the legacy ID is tested, so a faulty frame pair yields its own message
            // and not a second one about a slot without values.
            slotHasFrame[slot - 1] = true;
            FxKind kind = FxKind::None;
            int index = 0;
            if (pair.legacy.empty() || ! CQ7Fx::findLegacy (pair.legacy, kind, index))
            {
                fail (kEffects, pair.id + " has no legacy ID", pair.line);
                continue;
            }
            // findLegacy counts frames from 0 and the parameter IDs from 1. A pair on fxSlot3P2
            // therefore needs a legacy ID with index 1, of the same effect that slot 3 holds.
            if ((int) kind != kinds[slot - 1] || index + 1 != frame)
                fail (kEffects, pair.legacy + " does not belong at " + pair.id, pair.line);
        }
        for (int n = 0; n < 8; ++n)
            if (kinds[n] > kNone && ! slotHasFrame[n])
                fail (kEffects, "slot " + std::to_string (n + 1) + " (" + BankParams::kindName (kinds[n]) +
                                    ") gets no frame value");

        const int runs = effectRuns (entry);
        const bool twoAllowed = contains (std::begin (kTwoRuns), std::end (kTwoRuns), entry.name);
        // Names in kTwoRuns may split their effect pairs once. They are allowed two runs, not
        // obliged to have them, so one run passes as well.
        if (runs > (twoAllowed ? 2 : 1))
            fail (kEffects, "effect pairs form " + std::to_string (runs) + " runs, allowed " +
                                std::to_string (twoAllowed ? 2 : 1));
        const auto& pairs = entry.pairs;
        // Together with the run limit this pins the effect block to the end of the list; in an
        // entry with two runs, it is the second that must touch outputGain.
        if (pairs.size() >= 2 && pairs.back().id == "outputGain" && pairs[pairs.size() - 2].legacy.empty())
            fail (kEffects, "the effect pairs must come right before outputGain", pairs[pairs.size() - 2].line);
    }

    void checkLegacy()
    {
        // Stays null for entries outside the fraction list, and that choice decides below between
        // the exact test and the ordinary one.
        const PingPong* fraction = nullptr;
        for (const auto& p : kPingPongFractions)
            if (entry.name == p.name)
                fraction = &p;
        bool sawPingPong = false;

        for (const auto& pair : entry.pairs)
        {
            if (pair.legacy.empty())
                continue;
            FxKind kind = FxKind::None;
            int index = 0;
            // frameFor is dereferenced right after this, so an ID that findLegacy does not know
            // must be skipped first.
            if (! CQ7Fx::findLegacy (pair.legacy, kind, index))
                continue;
            const auto& frame = *CQ7Fx::frameFor (kind, index);
            if (pair.legacy == "fxDelayPingPong")
            {
                sawPingPong = true;
                // A listed entry is done once its value equals the table exactly: 0.35 passes for
                // Dub Bass, 0.350001 does not. It skips the whole-number test below, which would
                // reject a fraction on a switch.
                if (fraction != nullptr)
                {
                    if (pair.value != fraction->value)
                        fail (kLegacy, "fxDelayPingPong must be exactly " + number (fraction->value), pair.line);
                    continue;
                }
            }
            if (! std::isfinite (pair.value))
            {
                fail (kLegacy, pair.legacy + " is not a number", pair.line);
                continue;
            }
            const double slack = 1.0e-6 * ((double) frame.end - (double) frame.start);
            if (pair.value < frame.start - slack || pair.value > frame.end + slack)
                fail (kLegacy,
                      pair.legacy + " = " + number (pair.value) + " is outside " + number (frame.start) + ".." +
                          number (frame.end),
                      pair.line);
            else if (frame.type != CQ7Fx::FrameType::number && pair.value != std::floor (pair.value))
                fail (kLegacy, pair.legacy + " takes a whole item index or 0/1", pair.line);
        }
        // Catches a listed entry that leaves the switch out, which the loop cannot notice because
        // it sees only the pairs that exist.
        if (fraction != nullptr && ! sawPingPong)
            fail (kLegacy, "fxDelayPingPong must be set to " + number (fraction->value));
    }

    void checkNeverSet()
    {
        for (const auto& pair : entry.pairs)
        {
            // The parameter ID and the legacy ID are judged separately, so one pair can produce
            // two messages.
            if (isNeverSet (pair.id))
                fail (kNeverSet, pair.id + " is never set by a factory sound", pair.line);
            if (! pair.legacy.empty() &&
                (contains (std::begin (kUnusedLegacy), std::end (kUnusedLegacy), pair.legacy) ||
                 pair.legacy.rfind ("fxFilter", 0) == 0))
                fail (kNeverSet, pair.legacy + " is never used by a factory sound", pair.line);
        }
    }
};

std::string lowerCase (const std::string& text)
{
    std::string lower = text;
    for (auto& c : lower)
        c = (char) std::tolower ((unsigned char) c);
    return lower;
}
} // namespace

// Points at static storage of kBankSize elements; position n of the bank is element n - 1.
const Slot* fixedSlots()
{
    return kSlots;
}

std::string Violation::describe() const
{
    return where + ": [" + gate + "] " + std::to_string (number) + " \"" + name + "\": " + text;
}

// Decides by exact name, by the form "fxSlot3On", or by slot and frame number. An unused patch
// parameter that is not covered here shows up in unusedIds.
bool isNeverSet (const std::string& id)
{
    if (contains (std::begin (kNeverSetNamed), std::end (kNeverSetNamed), id))
        return true;
    if (id.size() == 9 && id.rfind ("fxSlot", 0) == 0 && id.compare (7, 2, "On") == 0)
        return true;
    int slot = 0, frame = 0;
    if (! parseFrameId (id, slot, frame))
        return false;
    // Rules out all frames of slots 7 and 8, frames 10 to 12 of slots 1 and 2, frame 9 of slot 4
    // and frames 4 to 12 of slot 6. So fxSlot6P4 is never set, while fxSlot6P3 and fxSlot4P10 may
    // be.
    return slot >= 7 || ((slot == 1 || slot == 2) && frame >= 10) || (slot == 4 && frame == 9) ||
           (slot == 6 && frame >= 4);
}

// Takes a slot counted from 0, so 2 reads fxSlot3. The first matching pair wins. An absent slot
// gives -1, and a fraction, negative number or NaN gives 99, which callers must treat as out of
// range before indexing.
int slotKind (const BankSource::Entry& entry, int slot)
{
    const auto id = "fxSlot" + std::to_string (slot + 1);
    for (const auto& pair : entry.pairs)
        if (pair.id == id && pair.legacy.empty())
            return pair.value == std::floor (pair.value) && pair.value >= 0 ? (int) pair.value : 99;
    return -1;
}

// The cast drops a fraction, so 5.5 counts as 5 here; checkValues is what reports such a value.
// Callers have to handle -1, the result without an engine pair.
int engineOf (const BankSource::Entry& entry)
{
    for (const auto& pair : entry.pairs)
        if (pair.id == "engine")
            return (int) pair.value;
    return -1;
}

// Counts each change from a plain pair to an effect pair. The sequence plain, effect, effect,
// plain, effect gives 2, and an entry without effect pairs gives 0.
int effectRuns (const BankSource::Entry& entry)
{
    int runs = 0;
    bool inRun = false;
    for (const auto& pair : entry.pairs)
    {
        const bool effect = ! pair.legacy.empty();
        if (effect && ! inRun)
            ++runs;
        inRun = effect;
    }
    return runs;
}

// Judges the entry by itself; a name shared with another entry only comes to light in
// checkEntries.
std::vector<Violation> checkEntry (const BankSource::Entry& entry)
{
    std::vector<Violation> out;
    Checker { entry, out }.run();
    return out;
}

std::vector<Violation> checkEntries (const std::vector<BankSource::Entry>& entries)
{
    std::vector<Violation> out;
    // The pointers refer into the caller's vector, which stays unchanged during the call.
    std::map<std::string, const BankSource::Entry*> byName;
    for (const auto& entry : entries)
    {
        auto found = checkEntry (entry);
        out.insert (out.end(), found.begin(), found.end());
        const auto key = lowerCase (entry.name);
        // emplace keeps the first entry under a key, so with "Koto", "koto" and "KOTO" the second
        // and third both name the first as the other user.
        if (auto [at, fresh] = byName.emplace (key, &entry); ! fresh)
            out.push_back ({ kName, entry.where(), entry.number, entry.name,
                             "name also used by entry " + std::to_string (at->second->number) + " (ignoring case)" });
    }
    return out;
}

// Gathers bank-wide figures beside their targets. These are for the report only: a delta makes no
// violation and does not affect the tool's exit status.
std::vector<Total> totals (const std::vector<BankSource::Entry>& entries)
{
    long pairs = 0, effectPairs = 0, subFirst = 0, noneBefore = 0, repeats = 0, twoRuns = 0;
    long fewestOthers = 0, mostOthers = 0, tomSkin = 0, twinFormant = 0;
    std::set<std::string> legacyIds, ids;
    long engines[7] = {}, kinds[9] = {};
    for (const auto& entry : entries)
    {
        pairs += (long) entry.pairs.size();
        for (const auto& pair : entry.pairs)
        {
            ids.insert (pair.id);
            if (! pair.legacy.empty())
            {
                ++effectPairs;
                legacyIds.insert (pair.legacy);
            }
        }
        if (entry.pairs.size() > 8 && entry.pairs[8].id == "subLevel")
            ++subFirst;
        // An absent or unknown engine is left out of the counts, so it shows as a shortfall in the
        // engine rows.
        if (const int engine = engineOf (entry); engine >= 0 && engine < 7)
            ++engines[engine];
        // Counts an entry once, however many gaps it has: the kinds 2, 0, 3, 7 qualify through the
        // 0 before the 3, whereas 2, 3, 7, 0 do not.
        bool sawNone = false, noneFirst = false;
        for (int n = 0; n < 8; ++n)
        {
            const int kind = slotKind (entry, n);
            if (kind >= 0 && kind < 9)
                ++kinds[kind];
            if (kind == kNone)
                sawNone = true;
            else if (kind > kNone && sawNone)
                noneFirst = true;
        }
        noneBefore += noneFirst ? 1 : 0;
        std::set<std::string> tags (entry.tags.begin(), entry.tags.end());
        // A set drops duplicates, so a smaller size means some tag occurs twice: bell, modal,
        // bell, metal, temple shrinks from 5 to 4.
        repeats += tags.size() < entry.tags.size() ? 1 : 0;
        twoRuns += effectRuns (entry) == 2 ? 1 : 0;
        // The named entry supplies its own size, and others count only if they reach its limit. If
        // Tom Skin is absent, the figure stays 0.
        if (entry.name == "Tom Skin")
            tomSkin = (long) entry.pairs.size();
        else if (entry.pairs.size() <= 56)
            ++fewestOthers;
        if (entry.name == "Twin Formant Pad")
            twinFormant = (long) entry.pairs.size();
        else if (entry.pairs.size() >= 115)
            ++mostOthers;
    }

    // The seven engine targets add up to 116, one engine per entry, so moving an entry to another
    // engine means changing two rows. The array indices follow the engine order, not the order of
    // the rows.
    std::vector<Total> list {
        { "entries", kBankSize, (long) entries.size() },
        { "pairs", 9360, pairs },
        { "effect pairs", 2126, effectPairs },
        { "legacy IDs", 51, (long) legacyIds.size() },
        { "distinct IDs", 277, (long) ids.size() },
        { "pairs of Tom Skin (fewest)", 56, tomSkin },
        { "pairs of Twin Formant Pad (most)", 115, twinFormant },
        { "other entries at 56 pairs or fewer", 0, fewestOthers },
        { "other entries at 115 pairs or more", 0, mostOthers },
        { "engine Subtractive", 52, engines[0] },
        { "engine Additive", 14, engines[4] },
        { "engine FM", 12, engines[1] },
        { "engine Granular", 12, engines[3] },
        { "engine KarplusStrong", 10, engines[2] },
        { "engine Modal", 8, engines[5] },
        { "engine Wavetable", 8, engines[6] },
        { "slots Reverb", 116, kinds[kReverb] },
        { "slots EQ", 116, kinds[kEq] },
        { "slots Delay", 82, kinds[kDelay] },
        { "slots Distortion", 61, kinds[kDistortion] },
        { "slots Modulation", 14, kinds[kModulation] },
        { "slots Compressor", 7, kinds[kCompressor] },
        { "slots Auto-Wah", 2, kinds[kAutoWah] },
        { "slots Filter", 0, kinds[kFilter] },
        { "subLevel at pair 9", 10, subFirst },
        { "None slot before a used slot", 86, noneBefore },
        { "entries repeating a tag", 8, repeats },
        { "entries with two effect runs", 3, twoRuns },
    };
    return list;
}

std::vector<std::string> unusedIds (const std::vector<BankSource::Entry>& entries)
{
    std::set<std::string> used;
    for (const auto& entry : entries)
        for (const auto& pair : entry.pairs)
            used.insert (pair.id);
    std::vector<std::string> unused;
    // Walking the rows rather than a set returns the IDs in table order. Leaving out the never-set
    // ones lets the list become empty once the bank covers the rest.
    for (const auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch && ! isNeverSet (row.id) && used.count (row.id) == 0)
            unused.emplace_back (row.id);
    return unused;
}
} // namespace BankShape
