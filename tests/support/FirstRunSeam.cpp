// Instances in this test program start pristine (no first-run sound) unless a test asks for it:
// most tests compare against the instrument's defaults.

#include "processor/PluginProcessor.h"

namespace
{
const bool skipped = []
{
    CaldrixAudioProcessor::skipFirstRunSoundForTests.store (true);
    return true;
}();
} // namespace
