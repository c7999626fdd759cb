/*
 * A table of scenarios drives one part's voices through rendered blocks and then looks at the
 * voices' internal state. Each row gets a freshly built player with two keys already down, sends
 * its messages one block at a time, and only then runs its checks. What the rows share is the
 * part's voice pool, reached by slot or by sounding note, with VoiceTest::Access opening the
 * fields a voice does not show publicly. The order of construct, act, check matters: a check reads
 * whatever the last rendered block left behind.
 */
#include "dsp/voice/VoiceTestSupport.h"
#include "support/ProcessorRig.h"

#include <functional>

// What each controller does to a part's voices, through the host's block call: the MIDI a host
// sends, on the channels it sends it, reaching the voices that should hear it.
namespace
{
using Access = VoiceTest::Access;
using ProcessorRig::Rig;

// Owns a whole processor, so pedals, bends and notes left by one scenario end with it.
struct Held
{
    Rig rig;

    // Part 1 with two keys down on channel 1 (or on MPE member channels 2 and 3).
    explicit Held (bool mpe = false)
    {
        rig.layout (false);
        rig.prepare();
        rig.fixture (0);
        if (mpe)
            rig.host (CQ7IDs::mpeEnabled, 1.0f);
        rig.render (1); // the MPE switch is seen before the notes come
        rig.render (1,
                    [mpe] (int, juce::MidiBuffer& midi)
                    {
                        // In MPE mode each key gets a channel of its own, which lets a controller
                        // sent on channel 3 be aimed at note 64 alone.
                        midi.addEvent (juce::MidiMessage::noteOn (mpe ? 2 : 1, 60, (juce::uint8) 100), 0);
                        midi.addEvent (juce::MidiMessage::noteOn (mpe ? 3 : 1, 64, (juce::uint8) 100), 0);
                    });
    }

    // Each message is rendered in a block of its own, so consecutive calls reach the engine
    // strictly in call order and their effect is in place when the call returns.
    void send (const juce::MidiMessage& message)
    {
        rig.render (1, [&] (int, juce::MidiBuffer& midi) { midi.addEvent (message, 10); });
    }

    VoicePool& pool() { return rig.processor->getPart (0)->pool; }

    // Finds the sounding voice by note number. The idle test passes over a slot whose voice has
    // ended but may still carry that number. A voice in its release still counts as sounding.
    SynthVoice& voiceOf (int note)
    {
        for (auto& slot : pool().slots)
            if (slot.voice.currentNote == note && ! slot.voice.isIdle())
                return slot.voice;
        // The function has to return a reference, so a missing note is recorded as a non-fatal
        // failure and slot 0 stands in. Failures that follow it in the same row may then concern
        // an unrelated voice.
        ADD_FAILURE() << "no voice plays " << note;
        return pool().slots[0].voice;
    }
};
} // namespace

TEST (ControllerMap, ControllersReachTheVoices)
{
    using juce::MidiMessage;
    struct Row
    {
        const char* what;
        bool mpe;
        std::function<void (Held&)> act;
        std::function<void (Held&)> check;
    };
    const Row rows[] = {
        { "sustain holds released keys", false,
          [] (Held& h)
          {
              // The pedal goes down a block before the key comes up; in the other order the key
              // would simply release.
              h.send (MidiMessage::controllerEvent (1, 64, 127));
              h.send (MidiMessage::noteOff (1, 60));
          },
          [] (Held& h)
          {
              auto& v = h.voiceOf (60);
              EXPECT_TRUE (Access::sustainDown (v));
              EXPECT_TRUE (Access::releasePending (v));
              EXPECT_NE (v.ampEnv.stage, EnvelopeADSR::releaseStage);
          } },
        { "sustain up releases them", false,
          [] (Held& h)
          {
              h.send (MidiMessage::controllerEvent (1, 64, 127));
              h.send (MidiMessage::noteOff (1, 60));
              h.send (MidiMessage::controllerEvent (1, 64, 0));
          },
          [] (Held& h)
          {
              // Walks the slots instead of calling voiceOf, because a voice that has already
              // finished its release is fine here and voiceOf would report it as missing.
              for (auto& slot : h.pool().slots)
              {
                  if (slot.voice.currentNote == 60 && ! slot.voice.isIdle())
                  {
                      EXPECT_EQ (slot.voice.ampEnv.stage, EnvelopeADSR::releaseStage);
                  }
              }
          } },
        { "sostenuto holds the keys down when it is pressed", false,
          [] (Held& h)
          {
              // Both keys went down in the constructor, before this press, which is the condition
              // for sostenuto to catch them.
              h.send (MidiMessage::controllerEvent (1, 66, 127));
              h.send (MidiMessage::noteOff (1, 64));
          },
          [] (Held& h)
          {
              auto& v = h.voiceOf (64);
              EXPECT_TRUE (Access::sostenutoHeld (v));
              EXPECT_NE (v.ampEnv.stage, EnvelopeADSR::releaseStage);
          } },
        { "channel pressure reaches every voice", false,
          [] (Held& h) { h.send (MidiMessage::channelPressureChange (1, 64)); },
          [] (Held& h)
          {
              EXPECT_FLOAT_EQ (Access::aftertouch (h.voiceOf (60)), 64.0f / 127.0f);
              EXPECT_FLOAT_EQ (Access::aftertouch (h.voiceOf (64)), 64.0f / 127.0f);
          } },
        { "mod wheel reaches every voice", false, [] (Held& h) { h.send (MidiMessage::controllerEvent (1, 1, 127)); },
          [] (Held& h)
          {
              EXPECT_FLOAT_EQ (Access::modWheel (h.voiceOf (60)), 1.0f);
              EXPECT_FLOAT_EQ (Access::modWheel (h.voiceOf (64)), 1.0f);
          } },
        { "MPE timbre reaches only its member channel's voice", true,
          [] (Held& h) { h.send (MidiMessage::controllerEvent (3, 74, 127)); },
          [] (Held& h)
          {
              // Note 64 sits on channel 3 and takes the full 127 / 127 = 1.0. Note 60 on channel 2
              // was sent no timbre, so it must still read the middle value 0.5.
              EXPECT_FLOAT_EQ (Access::timbre (h.voiceOf (64)), 1.0f);
              EXPECT_FLOAT_EQ (Access::timbre (h.voiceOf (60)), 0.5f);
          } },
        { "all sound off silences at once", false, [] (Held& h) { h.send (MidiMessage::allSoundOff (1)); },
          [] (Held& h)
          {
              for (auto& slot : h.pool().slots)
              {
                  // One block after the message every voice must be idle, with no release stage in
                  // between, and its slot's note cleared to -1.
                  EXPECT_TRUE (slot.voice.isIdle());
                  EXPECT_EQ (slot.note, -1);
              }
          } },
        { "all notes off releases", false, [] (Held& h) { h.send (MidiMessage::allNotesOff (1)); },
          [] (Held& h)
          {
              int releasing = 0;
              for (auto& slot : h.pool().slots)
                  if (! slot.voice.isIdle())
                  {
                      EXPECT_EQ (slot.voice.ampEnv.stage, EnvelopeADSR::releaseStage);
                      ++releasing;
                  }
              // The count keeps the loop from passing on an empty pool: both keys must still be
              // sounding, in their release, which sets this message apart from all sound off.
              EXPECT_EQ (releasing, 2);
          } },
        { "reset all controllers", false,
          [] (Held& h)
          {
              // Every controller is first moved off its rest position, the bend to the top of its
              // 14-bit range, so that the zeros checked later can only come from the reset,
              // controller 121.
              h.send (MidiMessage::pitchWheel (1, 16383));
              h.send (MidiMessage::controllerEvent (1, 1, 127));
              h.send (MidiMessage::channelPressureChange (1, 100));
              h.send (MidiMessage::controllerEvent (1, 64, 127));
              h.send (MidiMessage::controllerEvent (1, 121, 0));
          },
          [] (Held& h)
          {
              for (int note : { 60, 64 })
              {
                  // No key was released, so both notes can still be looked up after the reset.
                  auto& v = h.voiceOf (note);
                  EXPECT_EQ (v.pitchBend, 0.0f);
                  EXPECT_EQ (Access::modWheel (v), 0.0f);
                  EXPECT_EQ (Access::aftertouch (v), 0.0f);
                  EXPECT_FALSE (Access::sustainDown (v));
              }
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Held held (row.mpe);
        row.act (held);
        row.check (held);
    }
}
