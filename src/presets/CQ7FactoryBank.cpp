// The factory bank's data. Two sounds are voiced in full; the others are sketches that hold their
// name, bank position and category over a plain sound (the default patch, a reverb and an EQ) until
// they are voiced.

#include "presets/CQ7FactoryBank.h"

#include <iterator>

namespace CQ7FactoryPresets
{
namespace detail
{
namespace
{
// The tag and pair tables come in by reference to array, so the compiler deduces T and P from them
// and the counts in the row cannot drift from the tables: k808SubTags gives T = 4 with no number
// written by hand. A plain pointer would not match the template. The row copies nothing and only
// points at its texts and tables, so they must live as long as the bank, which string literals and
// namespace-scope constants do.
template <std::size_t T, std::size_t P>
constexpr Row voiced (const char* name, const char* description, const char* const (&tags)[T], const Pair (&pairs)[P])
{
    // Filled by position, in the member order of Row. T belongs to the tags and P to the pairs;
    // both are std::size_t, so exchanging them would still compile and the build would then read
    // past the shorter table.
    return { name, description, tags, T, pairs, P };
}

// clang-format off
constexpr const char* k808SubTags[] = { "bass", "808", "sub", "trap" };
// The build copies these pairs into the entry in this order. A pair with two members passes
// through unchanged, so filterCutoff arrives as 600. A pair with a third member holds the value of
// the older parameter named there, and CQ7Fx::frameValueForLegacy turns it into the slot's own
// form: the 12 of fxSlot2P7 is a fxReverbPreDelay value, not the number that ends up in the entry.
// Dropping the third member would store that 12 as it stands.
constexpr Pair k808SubPairs[] = {
    { "fxSlot1", 0 }, { "fxSlot2", 3 }, { "fxSlot3", 5 }, { "fxSlot4", 7 }, { "fxSlot5", 0 }, { "fxSlot6", 0 },
    { "fxSlot7", 0 }, { "fxSlot8", 0 }, { "engine", 0 }, { "osc1Wave", 2 }, { "osc1Tune", 0 }, { "osc2Wave", 2 },
    { "osc2Tune", 0 }, { "osc2Detune", 2 }, { "subOctave", 0 }, { "subLevel", 0.22 }, { "mixOsc1", 1 }, { "mixOsc2", 0 },
    { "driveType", 1 }, { "driveAmount", 0.12 }, { "driveTone", 0.7 }, { "filterType", 1 }, { "filterCutoff", 600 },
    { "filterReso", 0.88 },
    { "filterEnvAmt", 0.18 }, { "filterKeyTrk", 0.5 }, { "fEnvA", 0.002 }, { "fEnvD", 0.3 }, { "fEnvS", 0.3 },
    { "fEnvR", 0.25 },
    { "aEnvA", 0.002 }, { "aEnvD", 1.6 }, { "aEnvS", 0.55 }, { "aEnvR", 0.35 }, { "pitchEnvAmt", -5 },
    { "pitchEnvDecay", 60 },
    { "velCurve", 0.42 }, { "polyVoices", 0 }, { "voiceMode", 1 }, { "glideTime", 30 }, { "mod1Src", 4 },
    { "mod1Dst", 2 },
    { "mod1Amt", 0.3 }, { "mod2Src", 6 }, { "mod2Dst", 1 }, { "mod2Amt", 0.15 }, { "oscDrift", 0.04 }, { "env3A", 0.001 },
    { "env3D", 0.9 }, { "env3S", 0 }, { "env3R", 0.3 }, { "mod3Src", 5 }, { "mod3Dst", 2 }, { "mod3Amt", 0.2 },
    { "mod4Src", 10 }, { "mod4Dst", 2 }, { "mod4Amt", 0.25 },
    { "fxSlot2P1", 0, "fxReverbMode" },
    { "fxSlot2P2", 0.3, "fxReverbSize" },
    { "fxSlot2P3", 0.06, "fxReverbMix" },
    { "fxSlot2P4", 0.8, "fxReverbDamping" },
    { "fxSlot2P5", 0.5, "fxReverbWidth" },
    { "fxSlot2P7", 12, "fxReverbPreDelay" },
    { "fxSlot3P1", -12, "fxCompThreshold" },
    { "fxSlot3P3", 3, "fxCompRatio" },
    { "fxSlot3P4", 18, "fxCompAttack" },
    { "fxSlot3P5", 160, "fxCompRelease" },
    { "fxSlot3P6", 7, "fxCompMakeup" },
    { "fxSlot4P6", 1, "fxParaEqEn" },
    { "fxSlot4P1", 1, "fxPeqHpLpEn" },
    { "fxSlot4P2", 28, "fxPeq1Freq" },
    { "fxSlot4P3", 0.7, "fxPeq1Q" },
    { "outputGain", -5.1 },
};

// The first tag is taken as the category, so "keys" has to stay in front; the order of the rest
// carries no such meaning.
constexpr const char* kWarmTineTags[] = { "keys", "tine", "warm", "soulful" };
// The table behind the row that kFirstRunName names, so a change here also changes what a new
// instance starts with. The older names must fit the effect chosen for the slot: fxSlot3 is 3 here
// and its values carry fxReverb names, as those of fxSlot2 do in the table above, where that slot
// is 3. Parameters without a pair, such as fxSlot2P4, are simply absent from the entry.
constexpr Pair kWarmTinePairs[] = {
    { "fxSlot1", 4 }, { "fxSlot2", 1 }, { "fxSlot3", 3 }, { "fxSlot4", 7 }, { "fxSlot5", 0 }, { "fxSlot6", 0 },
    { "fxSlot7", 0 }, { "fxSlot8", 0 }, { "engine", 1 }, { "fmAlgo", 2 }, { "fmFeedback", 0.12 }, { "fmOp1Ratio", 1 },
    { "fmOp1Level", 0.92 }, { "fmOp1A", 0.001 }, { "fmOp1D", 1.6 }, { "fmOp1S", 0.25 }, { "fmOp1R", 0.6 },
    { "fmOp2Ratio", 14 },
    { "fmOp2Level", 0 }, { "fmOp2A", 0.001 }, { "fmOp2D", 0.06 }, { "fmOp2S", 0 }, { "fmOp2R", 0.08 },
    { "fmOp3Ratio", 1 },
    { "fmOp3Level", 0.4 }, { "fmOp3A", 0.001 }, { "fmOp3D", 1.2 }, { "fmOp3S", 0.2 }, { "fmOp3R", 0.5 },
    { "fmOp4Ratio", 2 },
    { "fmOp4Level", 0 }, { "fmOp4A", 0.001 }, { "fmOp4D", 0.8 }, { "fmOp4S", 0.15 }, { "fmOp4R", 0.4 },
    { "fmOp5Ratio", 1 },
    { "fmOp5Level", 0.45 }, { "fmOp5A", 0.001 }, { "fmOp5D", 1.4 }, { "fmOp5S", 0.2 }, { "fmOp5R", 0.5 },
    { "fmOp6Fixed", 1 },
    { "fmOp6FixedHz", 3200 }, { "fmOp6Level", 0 }, { "fmOp6A", 0.001 }, { "fmOp6D", 0.04 }, { "fmOp6S", 0 },
    { "fmOp6R", 0.05 },
    { "filterType", 0 }, { "filterCutoff", 4000 }, { "filterReso", 0.92 }, { "filterEnvAmt", 0.2 },
    { "filterKeyTrk", 0.35 }, { "aEnvA", 0.001 },
    { "aEnvD", 1.8 }, { "aEnvS", 0.22 }, { "aEnvR", 0.55 }, { "velCurve", 0.62 }, { "polyVoices", 2 }, { "lfoRate", 5.2 },
    { "lfoShape", 0 }, { "lfoDest", 0 }, { "lfoAmount", 0 }, { "subLevel", 0 }, { "subOctave", 0 }, { "lfo2Rate", 0.22 },
    { "lfo2Shape", 0 }, { "lfo2Dest", 0 }, { "lfo2Amount", 0 }, { "mod1Src", 4 }, { "mod1Dst", 2 }, { "mod1Amt", 0.42 },
    { "mod2Src", 6 }, { "mod2Dst", 2 }, { "mod2Amt", 0.35 }, { "mod3Src", 4 }, { "mod3Dst", 10 }, { "mod3Amt", 0.1 },
    { "mod4Src", 6 }, { "mod4Dst", 10 }, { "mod4Amt", 0.07 }, { "mod5Src", 5 }, { "mod5Dst", 9 }, { "mod5Amt", 0.2 },
    { "mod6Src", 8 }, { "mod6Dst", 1 }, { "mod6Amt", 0.002 }, { "mod7Src", 9 }, { "mod7Dst", 2 }, { "mod7Amt", 0.06 },
    { "fxSlot1P1", 0.5, "fxDistFocus" },
    { "fxSlot1P2", 0, "fxDistType" },
    { "fxSlot1P3", 0.14, "fxDistDrive" },
    { "fxSlot1P4", 0.5, "fxDistTone" },
    { "fxSlot1P5", 0.3, "fxDistMix" },
    { "fxSlot2P1", 0, "fxModType" },
    { "fxSlot2P2", 0.35, "fxModRate" },
    { "fxSlot2P3", 0.3, "fxModDepth" },
    { "fxSlot2P5", 0.26, "fxModMix" },
    { "fxSlot2P7", 6, "fxModSync" },
    { "fxSlot2P6", 1, "fxModStereo" },
    { "fxSlot3P1", 2, "fxReverbMode" },
    { "fxSlot3P2", 0.5, "fxReverbSize" },
    { "fxSlot3P3", 0.2, "fxReverbMix" },
    { "fxSlot3P4", 0.55, "fxReverbDamping" },
    { "fxSlot3P7", 14, "fxReverbPreDelay" },
    { "fxSlot4P1", 1, "fxPeqHpLpEn" },
    { "fxSlot4P2", 60, "fxPeq1Freq" },
    { "fxSlot4P3", 0.7, "fxPeq1Q" },
    { "outputGain", -13.3 },
};

// A sketch: the default patch with a reverb in slot 1 and an EQ (its high- and low-pass on) in slot 2.
constexpr Pair kSketchPairs[] = {
    { "fxSlot1", 3 }, { "fxSlot2", 7 }, { "fxSlot3", 0 }, { "fxSlot4", 0 }, { "fxSlot5", 0 }, { "fxSlot6", 0 },
    { "fxSlot7", 0 }, { "fxSlot8", 0 }, { "engine", 0 },
    { "fxSlot1P3", 0.15, "fxReverbMix" },
    { "fxSlot2P1", 1, "fxPeqHpLpEn" },
    { "outputGain", -6 },
};

// Each category's sketch tag and description.
struct Category
{
    // An array of one rather than a plain pointer, so that it can be handed to voiced, which then
    // deduces T = 1.
    const char* tag[1];
    // Shared by all sketches of the category; the build puts it in Entry::description, so it
    // reaches the user as the preset's prompt.
    const char* description;
};

// These constants need static storage: each sketch row points into the tag array of its category,
// so a temporary Category would leave the row with a dangling pointer.
constexpr Category kKeys { { "keys" }, "keys sketch on the default patch with a small reverb and an eq" };
constexpr Category kLead { { "lead" }, "lead sketch on the default patch with a small reverb and an eq" };
// The tag text matches the first tag of the voiced "808 Sub" row, so that row and the bass
// sketches fall into one category. A different spelling here would split them.
constexpr Category kBass { { "bass" }, "bass sketch on the default patch with a small reverb and an eq" };
constexpr Category kPad { { "pad" }, "pad sketch on the default patch with a small reverb and an eq" };
// The argument in the row decides the category, not the sound's name: "Plucked Funk" is given
// kKeys and "Pizz Pluck" kEnsemble, so neither carries this tag.
constexpr Category kPluck { { "pluck" }, "pluck sketch on the default patch with a small reverb and an eq" };
constexpr Category kBell { { "bell" }, "bell sketch on the default patch with a small reverb and an eq" };
constexpr Category kArp { { "arp" }, "arp sketch on the default patch with a small reverb and an eq" };
constexpr Category kBrass { { "brass" }, "brass sketch on the default patch with a small reverb and an eq" };
// Also used for "Solo Bow Lead", which is therefore tagged "ensemble" and not "lead".
constexpr Category kEnsemble { { "ensemble" }, "ensemble sketch on the default patch with a small reverb and an eq" };
constexpr Category kTexture { { "texture" }, "texture sketch on the default patch with a small reverb and an eq" };
constexpr Category kDrone { { "drone" }, "drone sketch on the default patch with a small reverb and an eq" };
// Its rows do not stand together: "Marimba Bar" sits between two kBell rows. Code that wants a
// category has to look at the tag and cannot assume one unbroken range of rows.
constexpr Category kPerc { { "perc" }, "perc sketch on the default patch with a small reverb and an eq" };
// A category tag like the others; it has no link to the fxSlot parameter IDs.
constexpr Category kFx { { "fx" }, "fx sketch on the default patch with a small reverb and an eq" };

// Takes the category by reference because the row keeps the address of category.tag; passed by
// value, that address would die with the call.
constexpr Row sketch (const char* name, const Category& category)
{
    // Every sketch points at the same kSketchPairs (P = 12), so sketches differ only in name, tag
    // and description, and an edit to that table changes them all at once. To voice one, give it
    // its own tag and pair tables and replace its sketch call with a voiced call on the same line,
    // which keeps its bank position.
    return voiced (name, category.description, category.tag, kSketchPairs);
}

// The order here is the bank order: a row's index becomes its index in the built Bank, for example
// 0 for "808 Sub" and 16 for "Warm Tine EP". Inserting or moving a row shifts those after it.
// Names must be non-empty and unique ignoring case, and find compares them exactly, so renaming
// "Warm Tine EP" means changing kFirstRunName too. Every initialiser is a constant expression, so
// the table is ready before any dynamic initialisation runs and needs no lock.
const Row kRows[] = {
    voiced ("808 Sub", "deep 808 sub bass for trap and hip hop, clean and round", k808SubTags, k808SubPairs),
    sketch ("House Bass", kBass),
    sketch ("Reese Bass", kBass),
    sketch ("Acid Line", kBass),
    sketch ("Synthwave Bass", kBass),
    sketch ("Funk Slap", kBass),
    sketch ("Dub Bass", kBass),
    sketch ("Growl Bass", kBass),
    sketch ("Supersaw Lead", kLead),
    sketch ("House Lead", kLead),
    sketch ("Synthwave Lead", kLead),
    sketch ("Hard Lead", kLead),
    sketch ("Breath Flute", kLead),
    sketch ("Whistle Top", kLead),
    sketch ("FM Bite Lead", kLead),
    sketch ("Pop Topline", kLead),
    voiced ("Warm Tine EP", "warm tine electric piano, soulful and mellow", kWarmTineTags, kWarmTinePairs),
    sketch ("Reed Bark", kKeys),
    sketch ("House Piano Stab", kKeys),
    sketch ("Lo-Fi Keys", kKeys),
    sketch ("Plucked Funk", kKeys),
    sketch ("Drawbar Organ", kKeys),
    sketch ("DX Bell Keys", kKeys),
    sketch ("Ambient Keys", kKeys),
    sketch ("Warm Analog Pad", kPad),
    sketch ("Techno Evolve Pad", kPad),
    sketch ("Glass Pad", kPad),
    sketch ("Choir Pad", kPad),
    sketch ("Dark Cinema Pad", kPad),
    sketch ("Lo-Fi Tape Pad", kPad),
    sketch ("Synthwave Pad", kPad),
    sketch ("Frozen Pad", kPad),
    sketch ("House Pluck", kPluck),
    sketch ("Trap Pluck", kPluck),
    sketch ("Nylon Guitar", kPluck),
    sketch ("Kalimba", kPluck),
    sketch ("Koto", kPluck),
    sketch ("Marimba", kPluck),
    sketch ("Glass Drop", kPluck),
    sketch ("Synth Pluck", kPluck),
    sketch ("House Arp", kArp),
    sketch ("Trance Arp", kArp),
    sketch ("Techno Arp", kArp),
    sketch ("Chiptune Arp", kArp),
    sketch ("Bell Arp", kArp),
    sketch ("Acid Arp", kArp),
    sketch ("Lo-Fi Arp", kArp),
    sketch ("Motion Arp", kArp),
    sketch ("Tubular Bell", kBell),
    sketch ("Glass Chime", kBell),
    sketch ("Church Bell", kBell),
    sketch ("Celeste", kBell),
    sketch ("Vibraphone", kBell),
    sketch ("Steel Drum", kBell),
    sketch ("Gamelan Gong", kBell),
    sketch ("Music Box", kBell),
    sketch ("Marimba Bar", kPerc),
    sketch ("Glass Bowl", kBell),
    sketch ("Temple Bell", kBell),
    sketch ("Steel Tongue", kPerc),
    sketch ("Tom Skin", kPerc),
    sketch ("Bowed Metal", kTexture),
    sketch ("Wood Block", kPerc),
    sketch ("Glass Harp", kTexture),
    sketch ("Synth Brass", kBrass),
    sketch ("Trumpet", kBrass),
    sketch ("French Horn", kBrass),
    sketch ("Trombone", kBrass),
    sketch ("Muted Brass", kBrass),
    sketch ("Big Band Stab", kBrass),
    sketch ("Flugelhorn", kBrass),
    sketch ("Brass Swell", kBrass),
    sketch ("Warm Ensemble", kEnsemble),
    sketch ("Wide Ensemble", kEnsemble),
    sketch ("Solo Bow Lead", kEnsemble),
    sketch ("Pizz Pluck", kEnsemble),
    sketch ("Harp Pluck", kEnsemble),
    sketch ("Tremolo Ensemble", kEnsemble),
    sketch ("Dark Ensemble", kEnsemble),
    sketch ("Staccato Ensemble", kEnsemble),
    sketch ("Morph Sweep", kPad),
    sketch ("Digital Bass", kBass),
    sketch ("Super Unison", kLead),
    sketch ("Vowel Formant", kLead),
    sketch ("Glass Bells WT", kBell),
    sketch ("Warp Pluck", kPluck),
    sketch ("Hollow Drone WT", kDrone),
    sketch ("Metallic Stab", kLead),
    sketch ("Vinyl Air", kTexture),
    sketch ("Vocal Cloud", kTexture),
    sketch ("Metal Sheet", kTexture),
    sketch ("Tape Wash", kTexture),
    sketch ("Radio Static", kTexture),
    sketch ("Underwater", kTexture),
    sketch ("Dust Particles", kTexture),
    sketch ("Forest Air", kTexture),
    sketch ("Deep Space", kDrone),
    sketch ("Singing Bowl", kDrone),
    sketch ("Organ Drone", kDrone),
    sketch ("Bowed Low Drone", kDrone),
    sketch ("Shimmer Cloud", kDrone),
    sketch ("Machine Hum", kDrone),
    sketch ("Wind Howl", kDrone),
    sketch ("Sub Foundation", kDrone),
    sketch ("Riser", kFx),
    sketch ("Downlifter", kFx),
    sketch ("Impact", kFx),
    sketch ("Noise Sweep", kFx),
    sketch ("Laser Zap", kFx),
    sketch ("Glitch Bleep", kFx),
    sketch ("Reverse Swell", kFx),
    sketch ("Siren", kFx),
    sketch ("Crystal Y Bell", kBell),
    sketch ("Drawbar Sines", kKeys),
    sketch ("Twin Formant Pad", kPad),
    sketch ("Ringing Chimes", kBell),
};
// clang-format on
} // namespace

// The table is local to this source file, and this pointer with bankRowCount is the way to it.
// Valid indices run from 0 to bankRowCount() - 1. The rows are constant and live as long as the
// program, so the caller frees nothing and may keep the pointers found in them, as the built
// entries do with their names and tags.
const Row* bankRows() noexcept
{
    // The array decays to a pointer to its first row and loses its length, which is why the count
    // has a function of its own.
    return kRows;
}

// Must describe the same table as bankRows, since the build uses it both to reserve the bank and
// to end its loop.
std::size_t bankRowCount() noexcept
{
    // Taken from the array's type at compile time: a row added to or removed from the table is
    // counted without a change here, and no end marker row is needed.
    return std::size (kRows);
}
} // namespace detail
} // namespace CQ7FactoryPresets
