#include "support/ClockPin.h"
#include "support/EngineRig.h"

// The sound-switch fade: 10 ms out, silence until the new sound's patch is live, 150 ms quadratic
// fade in. A request is raised the way applying a whole sound raises it.
TEST (PartSetup, SoundSwitchTimeline)
{
    const CQ7Test::ClockPin clock; // block times come from the pin, never from the machine's pace
    EngineRig::Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 512);
    rig.fixture (0);
    auto& part = *rig.engine.getPart (0);

    // A sustained note until the part is audible.
    auto sound = rig.note (4);
    ASSERT_GT (EngineRig::peak (sound.left), 0.01f);
    ASSERT_TRUE (part.audible.load());

    // Request a switch whose patch is not published yet: the part fades out and stays silent.
    part.switchGeneration.store (part.handoff.getPublishedGeneration() + 1);
    part.switchRequest.store (part.switchRequest.load() + 1);
    auto out = rig.render (3);

    int lastSounding = -1;
    for (int i = 0; i < (int) out.left.size(); ++i)
        if (out.left[(size_t) i] != 0.0f)
            lastSounding = i;
    EXPECT_NEAR (lastSounding, 479, 1); // 10 ms at 48 kHz
    EXPECT_GT (std::abs (out.left[100]), 0.0f);
    EXPECT_EQ (part.switchState.load(), SynthPart::SwitchState::silent);

    // The new sound arrives: it is applied only now, acknowledged, and fades in from silence.
    rig.patch (0, "filterCutoff", 9000.0f);
    EXPECT_NE (part.switchAck.load(), part.switchRequest.load());
    auto fadeIn = rig.render (15);
    EXPECT_EQ (part.switchAck.load(), part.switchRequest.load());
    EXPECT_FLOAT_EQ (part.patch[part.patch.indexOf ("filterCutoff")].load(), 9000.0f);

    // 7200 samples of fade-in, the gain the square of the position: compare the envelope against a
    // steady reference rendered after the fade.
    EXPECT_EQ (part.switchState.load(), SynthPart::SwitchState::idle);
    const float early = EngineRig::peak (fadeIn.left, 1700, 1900); // position about 0.25
    const float late = EngineRig::peak (fadeIn.left, 7400, 7900);  // after the fade
    ASSERT_GT (late, 0.0f);
    EXPECT_NEAR (early / late, 0.0625f, 0.03f);
}
