/*
 * Checks the modal engine of a synth voice, mostly by playing whole notes and sometimes by
 * stepping copies of the engine sample by sample. Tests build a rig with modalRig, start a note,
 * render pre-filter output, and then judge either that audio or the per-mode coefficients, gains
 * and states read through Access. Coefficients are read only after at least one sample has been
 * rendered from the note. A test that edits the patch mid-note calls refresh before it renders
 * again. Audio checks compare peaks, power in dB or exact samples.
 */
#include "VoiceTestSupport.h"
#include "support/Signal.h"

#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/ParamIntake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using VoiceTest::Access;
using VoiceTest::Rig;

using Settings = std::vector<std::pair<const char*, float>>;

// Structure, material and exciter choice values.
constexpr float bar = 0.0f, membrane = 1.0f, tube = 2.0f, bowl = 3.0f, string = 4.0f;
constexpr float wood = 0.0f, metal = 1.0f, skin = 4.0f;
constexpr float strike = 0.0f, pluck = 1.0f, bow = 2.0f, blow = 3.0f;

std::unique_ptr<Rig> modalRig (const Settings& values = {}, double rate = 48000.0)
{
    auto rig = std::make_unique<Rig> (rate);
    // Engine number 5 is the one under test, the same index used for kOutput further down. The
    // caller's values are applied after these two, so a test can still override the zero spread.
    rig->patch.set ("engine", 5.0f);
    rig->patch.set ("modalSpread", 0.0f);
    for (auto& [id, value] : values)
        rig->patch.set (id, value);
    rig->refresh();
    return rig;
}

std::vector<float> render (SynthVoice& v, int samples, int window = 256)
{
    std::vector<float> out;
    VoiceTest::renderPreFilter (v, samples, window, out);
    return out;
}

// The tuned frequency of mode j from its coefficients (0 when the mode is off).
double modeHz (const ModalEngine& m, int j, double rate)
{
    // A mode runs y = b1 * y1 + a2 * y2 + in * e, a two-pole resonator with a2 = -radius² and b1 =
    // 2 * radius * cos (angle). The radius therefore comes from a2 alone.
    const double radius = std::sqrt (-(double) Access::modalA2 (m)[j]);
    // A switched-off mode has a2 = 0; returning here also avoids dividing by a zero radius below.
    if (radius == 0.0)
        return 0.0;
    // The input coefficient serves as the sine of the angle and b1 / (2 * radius) as its cosine.
    // Using both keeps low pitches accurate: 55 Hz at 48 kHz is about 0.0072 rad, where the cosine
    // alone is 0.999974 and hardly changes with frequency.
    const double angle = std::atan2 ((double) Access::modalIn (m)[j], Access::modalB1 (m)[j] / (2.0 * radius));
    return angle * rate / (2.0 * M_PI);
}

bool modeOff (const ModalEngine& m, int j)
{
    // Off means exact zeros in the states as well as the coefficients, so a mode that merely
    // stopped being played but still holds its last samples does not count.
    return Access::modalIn (m)[j] == 0.0f && Access::modalB1 (m)[j] == 0.0f && Access::modalA2 (m)[j] == 0.0f &&
           Access::modalY1 (m)[j] == 0.0f && Access::modalY2 (m)[j] == 0.0f && Access::modalGain (m)[j] == 0.0f;
}

// The strongest FFT peak within 2 % of `near` (zero-padded to four times the length).
double peakNear (const std::vector<float>& x, double rate, double near)
{
    return VoiceTest::peakNear (x, rate, near, 0.02, 4 * x.size());
}

bool sameBits (const float* a, const float* b, int n)
{
    // Comparing bytes is stricter than ==: +0 and -0 differ, while identical NaN patterns match.
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}
} // namespace

TEST (Modal, ModeCountFollowsTheParameter)
{
    // The count is held to 1..32: 0 still plays one mode, and 40 plays 32.
    const std::pair<float, int> cases[] = { { 0.0f, 1 }, { 1.0f, 1 }, { 7.0f, 7 }, { 12.0f, 12 }, { 40.0f, 32 } };
    for (auto [modes, expected] : cases)
    {
        SCOPED_TRACE (modes);
        auto rig = modalRig ({ { "modalModes", modes }, { "modalStructure", string } });
        rig->voice->noteOn (33, 1.0f, false); // 55 Hz: every mode below the limit
        const auto out = render (*rig->voice, 480);
        const auto& m = Access::modal (*rig->voice);
        EXPECT_EQ (Access::modalModeCount (m), expected);
        for (int j = 0; j < ModalEngine::kMaxModes; ++j)
            EXPECT_EQ (Access::modalY1 (m)[j] != 0.0f, j < expected) << j;
        EXPECT_GT (CQ7Test::peak (out), 0.0f);
    }
}

TEST (Modal, ModeRatiosByStructureAndInharmonicity)
{
    const float structures[] = { bar, membrane, tube, bowl, string };
    constexpr double rate = 48000.0;
    for (float structure : structures)
        for (float inharmonic : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "structure " << structure << ", inharmonicity " << inharmonic);
            auto rig = modalRig (
                { { "modalModes", 32.0f }, { "modalStructure", structure }, { "modalInharmonic", inharmonic } }, rate);
            rig->voice->noteOn (33, 1.0f, false);
            // One sample is enough to make the engine work out its coefficients for the note.
            render (*rig->voice, 1);
            const auto& m = Access::modal (*rig->voice);
            const float* table = ModalEngine::ratiosFor ((int) structure);
            // Tube and string stay harmonic whatever the inharmonicity, so their expected ratios
            // leave the parameter out.
            const bool harmonic = structure == tube || structure == string;
            const double base = modeHz (m, 0, rate);
            EXPECT_NEAR (base, 55.0, 0.01);
            for (int j = 0; j < 32; ++j)
            {
                // The ratio moves linearly from the harmonic number to the table entry. For the
                // bar's second mode at inharmonicity 0.5 that is (2.756 - 2) * 0.5 + 2 = 2.378, or
                // about 130.8 Hz over a 55 Hz base.
                const double r = harmonic ? j + 1 : (table[j] - (j + 1)) * inharmonic + (j + 1);
                // The limit is 23520 Hz here, so at 55 Hz a mode is off once its ratio reaches
                // about 427.6.
                if (55.0 * r >= 0.49 * rate)
                    EXPECT_TRUE (modeOff (m, j)) << j;
                else
                    EXPECT_NEAR (modeHz (m, j, rate) / base, r, 1e-4 * r) << j;
            }
        }

    // The tables' first partials.
    EXPECT_EQ (ModalEngine::ratiosFor (0)[1], 2.756f);
    EXPECT_EQ (ModalEngine::ratiosFor (0)[2], 5.404f);
    EXPECT_EQ (ModalEngine::ratiosFor (1)[1], 1.593f);
    EXPECT_EQ (ModalEngine::ratiosFor (3)[2], 3.01f);
    // Numbers outside the known structures, here 5 and -1, get a usable table too, ending on the
    // harmonic 32 like tube and string.
    for (int structure : { 2, 4, 5, -1 })
        EXPECT_EQ (ModalEngine::ratiosFor (structure)[31], 32.0f) << structure;
}

TEST (Modal, StruckInTheMiddleTheEvenHarmonicsAreSilent)
{
    // Harmonic j + 1 has a node at the middle when j + 1 is even, as sin (2 * pi * 0.5) = 0.
    // Limits are relative to the first gain, because rounding may leave a tiny remainder instead
    // of an exact zero.
    auto rig = modalRig ({ { "modalModes", 32.0f }, { "modalStructure", tube }, { "modalExcitePos", 0.5f } });
    rig->voice->noteOn (33, 1.0f, false);
    render (*rig->voice, 1);
    const auto* gain = Access::modalGain (Access::modal (*rig->voice));
    for (int j = 0; j < 32; ++j)
        if ((j + 1) % 2 == 0)
            EXPECT_LT (gain[j], 1e-6f * gain[0]) << j;
        else
            EXPECT_GT (gain[j], 1e-4f * gain[0]) << j;
}

TEST (Modal, ModesAtTheLimitAreDroppedAndCleared)
{
    constexpr double rate = 48000.0;
    auto rig = modalRig ({ { "modalModes", 32.0f }, { "modalStructure", string }, { "modalMaterial", metal } });
    SynthVoice& v = *rig->voice;
    const auto& m = Access::modal (v);
    v.noteOn (84, 1.0f, false); // 1047 Hz: 22 harmonics below 0.49 x rate
    render (v, 2400);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (modeOff (m, j), 1046.5 * (j + 1) >= 0.49 * rate) << j;
    // Index 21 is the 22nd harmonic, at about 23023 Hz the last one under the 23520 Hz limit; the
    // 23rd would be near 24070 Hz. It must be ringing now, or the clearing checked below would
    // prove nothing.
    EXPECT_NE (Access::modalY1 (m)[21], 0.0f);

    // An octave up the upper half goes, its ringing states with it.
    v.setPitchBend (12.0f);
    render (v, 256);
    // With the fundamental at 2093 Hz, eleven modes remain: the 11th lies at 23023 Hz, the 12th at
    // 25116 Hz.
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (modeOff (m, j), 2093.0 * (j + 1) >= 0.49 * rate) << j;
    float gains = 0.0f;
    for (int j = 0; j < 32; ++j)
        gains += Access::modalGain (m)[j];
    // The output is normalised by the sum of the gains in use, so a dropped mode must have its
    // gain zeroed or it would still weigh in. The comparison is exact, which makes the order of
    // the float additions matter.
    EXPECT_EQ (Access::modalOutNorm (m), 1.0f / gains);

    // A body whose first mode is beyond the limit stays silent.
    ModalEngine alone;
    // The engine is driven without a voice here, so the test makes the calls itself: prepare for
    // the rate, read the parameters, start the note, then render.
    alone.prepare (rate);
    alone.readParams (ParamIntake { rig->patch.cache() });
    alone.noteStart (60, 30000.0f, true);
    float freq[256], out[256];
    std::fill (std::begin (freq), std::end (freq), 30000.0f);
    CQ7Engine::Chunk chunk;
    chunk.n = 256;
    // The chunk only points at the frequency array, which has to stay alive until render returns.
    chunk.freq = freq;
    alone.render (chunk, out);
    for (float x : out)
        ASSERT_EQ (x, 0.0f);
    // With every gain at zero the reciprocal of their sum would be infinite; the norm is 1
    // instead.
    EXPECT_EQ (Access::modalOutNorm (alone), 1.0f);
    for (int j = 0; j < 32; ++j)
        EXPECT_TRUE (modeOff (alone, j)) << j;
}

TEST (Modal, StrikePositionWaitsForTheNextRebuild)
{
    const Settings sound = { { "modalExciter", bow }, { "modalExcitePos", 0.25f } };
    // Two rigs with equal settings must give identical samples, the bow's excitation included, so
    // any later difference comes from the changed position.
    auto a = modalRig (sound);
    auto b = modalRig (sound);
    for (auto* rig : { a.get(), b.get() })
    {
        rig->voice->noteOn (57, 1.0f, false);
        render (*rig->voice, 4800);
    }
    b->patch.set ("modalExcitePos", 0.5f);
    b->refresh();
    // The bodies are still being bowed, so a position that took effect at once would show in this
    // exact comparison.
    EXPECT_EQ (render (*a->voice, 4800), render (*b->voice, 4800));

    // The next rebuild (a pitch move) takes the new position.
    for (auto* rig : { a.get(), b.get() })
        rig->voice->setPitchBend (0.5f);
    // Both rigs were bent by the same amount, which leaves the strike position as the only
    // difference.
    EXPECT_NE (render (*a->voice, 4800), render (*b->voice, 4800));
}

TEST (Modal, BowedAndBlownBodiesSoundWhileHeld)
{
    for (float exciter : { bow, blow })
    {
        SCOPED_TRACE (exciter);
        // Decay 0 keeps the body's own ringing short, so sound after two seconds has to come from
        // the exciter. The long amplitude release keeps the voice alive after the note ends.
        auto rig = modalRig ({ { "modalExciter", exciter }, { "modalDecay", 0.0f }, { "aEnvR", 3.0f } });
        SynthVoice& v = *rig->voice;
        const auto& m = Access::modal (v);
        v.noteOn (57, 1.0f, false);
        const auto held = render (v, 2 * 48000);
        EXPECT_FALSE (m.isSilent());
        EXPECT_FALSE (v.sourceExhausted());
        // Only the last 4800 samples, 100 ms, are searched, so a loud onset cannot satisfy the
        // check.
        EXPECT_GT (CQ7Test::peak (held, held.size() - 4800), 0.01f);

        v.releaseVoice();
        render (v, 24000);
        // The voice must still be running half a second after release; otherwise the body's
        // silence could simply be the voice having ended.
        ASSERT_FALSE (v.isIdle());
        EXPECT_TRUE (m.isSilent());
    }
}

TEST (Modal, BarSoundsItsFirstThreeModes)
{
    constexpr double rate = 48000.0;
    auto rig = modalRig ({ { "modalStructure", bar }, { "modalMaterial", metal }, { "modalInharmonic", 1.0f } }, rate);
    rig->voice->noteOn (57, 1.0f, false);
    const auto out = render (*rig->voice, (int) rate);
    // One second of output resolves 48000 / 48000 = 1 Hz. Zero-padding gives a finer grid but no
    // better resolution, so the tolerance uses the unpadded length.
    const double resolution = rate / (double) out.size();
    for (double ratio : { 1.0, 2.756, 5.404 })
        EXPECT_NEAR (peakNear (out, rate, 220.0 * ratio), 220.0 * ratio, resolution) << ratio;
}

TEST (Modal, FewerModesLeaveTheDroppedStatesRinging)
{
    auto rig = modalRig ({ { "modalModes", 12.0f }, { "modalMaterial", wood }, { "modalDecay", 0.1f } });
    SynthVoice& v = *rig->voice;
    const auto& m = Access::modal (v);
    v.noteOn (45, 1.0f, false);
    render (v, 480);
    // Access hands out the live arrays, so the states are copied before rendering on.
    float y1[32], y2[32];
    std::memcpy (y1, Access::modalY1 (m), sizeof (y1));
    std::memcpy (y2, Access::modalY2 (m), sizeof (y2));

    rig->patch.set ("modalModes", 4.0f);
    rig->refresh();
    render (v, 4800);
    // Lowering the count freezes the upper states bit for bit, unlike a mode dropped at the
    // frequency limit, which is cleared. Modes 13 to 32 never ran and stay zero.
    EXPECT_TRUE (sameBits (y1 + 4, Access::modalY1 (m) + 4, 28));
    EXPECT_TRUE (sameBits (y2 + 4, Access::modalY2 (m) + 4, 28));
    EXPECT_FALSE (sameBits (y1, Access::modalY1 (m), 4));

    // The four played modes ring out; the body still counts the held ones.
    v.releaseVoice();
    render (v, 48000);
    for (int j = 0; j < 4; ++j)
        EXPECT_LT (std::abs (Access::modalY1 (m)[j]), 1e-6f) << j;
    EXPECT_FALSE (m.isSilent());
}

TEST (Modal, ModesFourAtATimeMatchOneAtATimeBitForBit)
{
    struct Case
    {
        float modes;
        float exciter;
        float loweredTo; // 0: unchanged
    };
    // The counts cover full groups of four (12, 32) and partial ones (1, 5, 13). Lowering 13 to 6
    // ends the count inside the second group, whose last two modes hold old states that must not
    // move.
    const Case cases[] = { { 1.0f, strike, 0.0f }, { 5.0f, bow, 0.0f },  { 12.0f, strike, 0.0f },
                           { 32.0f, blow, 0.0f },  { 13.0f, bow, 6.0f }, { 32.0f, strike, 3.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.modes << " modes, exciter " << c.exciter << ", lowered to "
                                         << c.loweredTo);
        auto rig = modalRig ({ { "modalModes", c.modes },
                               { "modalExciter", c.exciter },
                               { "modalStructure", bowl },
                               { "modalSpread", 0.4f } });
        SynthVoice& v = *rig->voice;
        v.noteOn (40, 1.0f, false);
        render (v, 20); // a strike's burst is still running
        if (c.loweredTo > 0.0f)
        {
            rig->patch.set ("modalModes", c.loweredTo);
            rig->refresh();
            // One rendered sample lets the engine take up the new count before it is copied.
            render (v, 1);
        }

        // Both copies start from the same coefficients, states and excitation, and then run
        // independently of the voice.
        ModalEngine fast = Access::modal (v);
        ModalEngine slow = fast;
        const int count = Access::modalModeCount (slow);
        for (int i = 0; i < 3000; ++i)
        {
            const float e = Access::modalExcitation (fast);
            // Each copy draws its own excitation once per sample, which keeps the two in step.
            ASSERT_EQ (Access::modalExcitation (slow), e);
            const float sum = Access::modalRunModes (fast, e);

            float reference = 0.0f;
            float* y1 = Access::modalY1 (slow);
            float* y2 = Access::modalY2 (slow);
            for (int j = 0; j < count; ++j)
            {
                // The new sample is worked out before the states shift, since it needs both old
                // values. Modes are added in ascending order because float addition depends on
                // order and the sums must match to the last bit.
                const float y = Access::modalB1 (slow)[j] * y1[j] + Access::modalA2 (slow)[j] * y2[j] +
                                Access::modalIn (slow)[j] * e;
                y2[j] = y1[j];
                y1[j] = y;
                reference += Access::modalGain (slow)[j] * y;
            }
            ASSERT_TRUE (sameBits (&sum, &reference, 1)) << i;
            // All 32 states are compared, not just the played ones, so a write past the count is
            // caught.
            ASSERT_TRUE (sameBits (Access::modalY1 (fast), y1, 32)) << i;
            ASSERT_TRUE (sameBits (Access::modalY2 (fast), y2, 32)) << i;
        }
    }
}

// Bowed and blown bodies at their default settings stay clean: (nearly) no sample of the raw
// output reaches the soft clip, and the sustained level lies in the range of the same body
// struck or plucked (their first 100 ms).
TEST (Modal, BowedAndBlownBodiesStayOutOfTheClip)
{
    constexpr double rate = 48000.0;
    const float knee = 0.95f * 0.5f * CQ7EngineLevels::kOutput[5]; // the clip's knee in preFilterA
    const auto play = [&] (float material, float exciter, int note, double seconds)
    {
        auto rig = modalRig ({ { "modalMaterial", material }, { "modalExciter", exciter } }, rate);
        rig->voice->noteOn (note, 1.0f, false);
        return render (*rig->voice, (int) (seconds * rate));
    };
    for (float material = 0.0f; material <= 4.0f; material += 1.0f)
        for (int note : { 45, 57, 69 })
        {
            const double struck = CQ7Test::power (play (material, strike, note, 0.1));
            const double plucked = CQ7Test::power (play (material, pluck, note, 0.1));
            for (float exciter : { bow, blow })
            {
                SCOPED_TRACE (testing::Message()
                              << "material " << material << ", exciter " << exciter << ", note " << note);
                const auto out = play (material, exciter, note, 3.0);
                size_t clipped = 0;
                for (float x : out)
                    clipped += std::abs (x) > knee ? 1 : 0;
                const double fraction = (double) clipped / (double) out.size();
                // The first second is skipped, leaving the settled level without the onset.
                const double sustained = CQ7Test::power (out, (size_t) rate);
                EXPECT_LT (fraction, 0.001) << "in the clip: " << 100.0 * fraction << " %";
                // The allowed band reaches 6 dB beyond both references: struck at -20 dB and
                // plucked at -14 dB would allow -26 to -8 dB.
                EXPECT_LT (sustained, std::max (struck, plucked) + 6.0)
                    << "sustained " << sustained << " dB, struck " << struck << " dB, plucked " << plucked << " dB";
                EXPECT_GT (sustained, std::min (struck, plucked) - 6.0)
                    << "sustained " << sustained << " dB, struck " << struck << " dB, plucked " << plucked << " dB";
            }
        }
}

// A note sounds as loud at 44.1 and 96 kHz as at 48 kHz. Struck and plucked bodies ring from the
// same burst at every rate, note by note. Bowed and blown bodies are noise: with short modes
// (decay 0, a wooden or skin body) their level settles within a few seconds.
TEST (Modal, LoudnessIsTheSameAtEveryRate)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (float exciter : { strike, pluck, bow, blow })
        for (float material : { wood, exciter == bow || exciter == blow ? skin : metal })
            for (int note : { 45, 57, 69, 81 })
            {
                const bool noise = exciter == bow || exciter == blow;
                double level[3] = {};
                for (int r = 0; r < 3; ++r)
                {
                    const double rate = rates[r];
                    Settings values = { { "modalExciter", exciter }, { "modalMaterial", material } };
                    if (noise)
                        values.push_back ({ "modalDecay", 0.0f });
                    auto rig = modalRig (values, rate);
                    rig->voice->noteOn (note, 1.0f, false);
                    // Length is set in seconds, so every rate covers the same stretch of sound: 4
                    // s is 176400 samples at 44.1 kHz and 384000 at 96 kHz.
                    const auto out = render (*rig->voice, (int) ((noise ? 4.0 : 1.0) * rate));
                    // Noise-driven bodies skip their first half second, while struck and plucked
                    // ones are measured from the first sample because their burst and decay are
                    // the sound.
                    level[r] = CQ7Test::power (out, noise ? (size_t) (0.5 * rate) : 0);
                }
                SCOPED_TRACE (testing::Message() << "exciter " << exciter << ", material " << material << ", note "
                                                 << note << ", 48 kHz " << level[1] << " dB");
                // Both rates are held to within 1 dB of 48 kHz, so they may differ from each other
                // by up to 2 dB.
                EXPECT_NEAR (level[0], level[1], 1.0) << "44.1 kHz";
                EXPECT_NEAR (level[2], level[1], 1.0) << "96 kHz";
            }
}
