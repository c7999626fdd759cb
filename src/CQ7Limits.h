#pragma once

#include <cstddef>
#include <cstdint>

// Every size and limit of the instrument in one place.
namespace CQ7Limits
{
// Parameters
inline constexpr int kParamCount = 546;         // rows of the parameter table
inline constexpr int kPatchParamCount = 333;    // per-part sound values
inline constexpr int kHostParamCount = 210;     // host-visible, one value per instance
inline constexpr int kHostGlobalParamCount = 3; // host-visible and read by the voices
inline constexpr int kHelpTextCount = 242;      // rows with a help text of their own

// Parts, slots and controls
inline constexpr int kNumParts = 16;
inline constexpr int kFxSlots = 8;
inline constexpr int kFramesPerSlot = 12; // generic parameters of one effect slot
inline constexpr int kFxKinds = 9;        // None and the eight effects
inline constexpr int kFxFrames = 61;      // frames of all effect kinds together
inline constexpr int kQuickControlsPerPart = 8;
inline constexpr int kFmOperators = 6;
inline constexpr int kModSlots = 8;
inline constexpr int kLfoSteps = 8;
inline constexpr int kEnvelopeGroups = 9; // amp, env 3, filter, six FM operators
inline constexpr int kEnvelopeStages = 4; // attack, decay, sustain, release

// Voices
inline constexpr int kVoicesPerPart = 16;
inline constexpr int kDefaultMaxVoices = 32; // instrument-wide voice budget
inline constexpr int kMinMaxVoices = 8;
inline constexpr int kMaxMaxVoices = 256;

// Voice chunks and filters
inline constexpr int kMaxChunkSamples = 256; // samples of one voice chunk and rows of a coefficient track
inline constexpr int kCoefTrackSegments = 4; // ramp segments a coefficient track holds per chunk
inline constexpr int kFilterBuckets = 11;    // filter batch groups: five linear types, three saturating at 2x and 1x

// Block planning
inline constexpr int kMaxPlannedRounds = 256; // rounds of one plan, and chunk records per part
inline constexpr int kMaxQueuedOps = 256;     // voice operations one part queues in one plan
inline constexpr int kArpMaxHeldKeys = 128;   // distinct MIDI notes

// Plug-in state: what a state's text may be before it is read at all
inline constexpr int kMaxStateBytes = 4 * 1024 * 1024; // a full state is about 130 kB
inline constexpr int kMaxStateDepth = 8;               // element nesting; the format goes three deep

// Host
inline constexpr double kMinTailSeconds = 0.1;
inline constexpr double kMaxTailSeconds = 30.0;
inline constexpr double kDefaultTempoBpm = 120.0;
inline constexpr int kKeyboardEventBytes = 4096; // on-screen keyboard events of one block, a few hundred

// Presets
inline constexpr int kPresetFormatVersion = 2;      // the document version this build writes
inline constexpr int kPresetStemMaxBytes = 150;     // UTF-8 bytes of an escaped file stem
inline constexpr int kFactoryPresetCount = 116;     // entries of the built-in bank
inline constexpr int kInstallLockTimeoutMs = 15000; // wait for another instance's installation
inline constexpr int kLegacyMoveMaxNumber = 9999;   // highest " (n)" tried for a moved old preset
inline constexpr int kNamedLockPollMs = 10;         // re-try period of a held inter-process lock

// Preset documents: what a file in the preset folders or an import may be before it is parsed
inline constexpr int kMaxPresetBytes = 1024 * 1024; // a preset is about 12 kB
inline constexpr int kMaxPresetDepth = 8;           // arrays and objects; the document goes two deep
inline constexpr int kMaxPresetSeparators = 4096;   // commas: a preset holds about 350 values
inline constexpr int kMaxFactoryMarkerBytes = 256;  // ".factory_installed", one line of about 60

// Per-user settings
inline constexpr int kSettingsLockTimeoutMs = 2000; // wait for another instance reading or writing the file
inline constexpr int kMinUiScalePercent = 75;
inline constexpr int kMaxUiScalePercent = 200;
inline constexpr int kDefaultUiScalePercent = 100;
inline constexpr int kMaxSettingsFileBytes = 64 * 1024; // the file holds one element of a few attributes
inline constexpr int kMaxSettingsDepth = 16;            // element nesting; children others add are kept

// Account files
inline constexpr int kAccountLockTimeoutMs = 1500;       // wait for another instance's save or restore
inline constexpr int kAccountKeyBytes = 32;              // the sealing key, and the key file's size
inline constexpr int kKeyFileOpenAttempts = 4;           // a key file that exists but will not open
inline constexpr int kKeyFileOpenRetryMs = 5;            // pause between those attempts
inline constexpr double kStaleKeyTemporaryMs = 600000.0; // a key creation older than this has died
inline constexpr int kMaxAccountFileBytes = 64 * 1024;   // a sealed session is a few kB of hex
inline constexpr int kMaxAccountFileDepth = 4;           // element nesting; the file is one element

// Account, feedback and telemetry calls
inline constexpr int kServiceCallTimeoutMs = 20000;         // one exchange, connect and reading
inline constexpr int kServiceCallMaxReplyBytes = 65536;     // largest reply body accepted
inline constexpr int kDeviceNameMaxChars = 64;              // code points of "device_name"
inline constexpr std::int64_t kAccountRecheckMs = 86400000; // a status check at most once a day
inline constexpr int kAccountTickMs = 1000;                 // period of the re-check ticker
inline constexpr int kAccountCallStopWaitMs = 2000;         // an owner's wait for its cancelled calls to end

// AI requests
inline constexpr int kAiRequestTimeoutMs = 100000; // one generation or refinement, connect and reading
inline constexpr int kAiMaxReplyBytes = 262144;    // largest AI reply body accepted
inline constexpr int kAiMaxPromptChars = 2000;     // code points of the prompt sent
inline constexpr int kMaxConversationTurns = 5;    // earlier prompts of a part sent with its next request
inline constexpr int kMaxChipRemovals = 256;       // items one chip click removes from a prompt

// Offline render tool
inline constexpr std::size_t kRenderMidiMaxBytes = 1024 * 1024; // a MIDI file; a long song takes tens of kB
inline constexpr double kRenderDefaultMaxSeconds = 600.0;       // latest event time of a MIDI file (--max-seconds)
inline constexpr double kRenderMaxSeconds = 3600.0;             // the most --max-seconds allows
} // namespace CQ7Limits
