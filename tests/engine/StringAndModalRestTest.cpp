#include "support/EngineRig.h"

#include "engine/CQ7EngineStats.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using EngineRig::Rig;

// A released string and a struck body ring on under a long amp release; once they fall below
// -96 dB their voice rests and the part is skipped, though the envelope has seconds to go.
TEST (KarplusStrongAndModalRest, RingingOutRestsTheVoiceAndSkipsThePart)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, float>> sound;
    };
    const Case cases[] = {
        { "plucked string", { { "engine", 2.0f }, { "ksExcite", 1.0f }, { "ksDecay", 0.2f } } },
        { "struck bar",
          { { "engine", 5.0f }, { "modalStructure", 0.0f }, { "modalExciter", 0.0f }, { "modalDecay", 0.2f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.layout (false);
        rig.prepare (48000.0, 512);
        rig.fixture (0);
        auto sound = c.sound;
        sound.push_back ({ "aEnvR", 5.0f });
        rig.publish (0, sound);
        const auto& voice = rig.engine.getPart (0)->pool.slots[0].voice;

        const int restsBefore = CQ7EngineStats::voiceRestsForTests.load();
        const auto first = rig.render (10,
                                       [] (int b, juce::MidiBuffer& midi)
                                       {
                                           if (b == 0)
                                               midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
                                           if (b == 5)
                                               midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
                                       });
        ASSERT_GT (EngineRig::peak (first.left), 0.01f);
        EXPECT_EQ (CQ7EngineStats::voiceRestsForTests.load(), restsBefore);

        // Block by block until the voice rests (at most 4 s): by then it is below -96 dB.
        std::vector<float> last;
        int blocks = 0;
        while (! voice.resting && blocks < 375)
        {
            last = rig.render (1).left;
            ++blocks;
        }
        ASSERT_TRUE (voice.resting) << "never rested";
        EXPECT_EQ (voice.ampEnv.stage, EnvelopeADSR::releaseStage);
        EXPECT_LT (EngineRig::peak (last), 1.5848933e-5f);
        EXPECT_EQ (CQ7EngineStats::voiceRestsForTests.load(), restsBefore + 1);

        // Once the part's level follower has fallen silent too, whole blocks are skipped.
        int skips = CQ7EngineStats::partSkipsForTests.load();
        for (int b = 0; b < 200 && CQ7EngineStats::partSkipsForTests.load() == skips; ++b)
            rig.render (1);
        ASSERT_GT (CQ7EngineStats::partSkipsForTests.load(), skips) << "never skipped";
        skips = CQ7EngineStats::partSkipsForTests.load();
        const auto skipped = rig.render (4);
        EXPECT_EQ (CQ7EngineStats::partSkipsForTests.load(), skips + 4);
        EXPECT_TRUE (EngineRig::allZero (skipped.left));
        EXPECT_TRUE (voice.resting);
    }
}
} // namespace
