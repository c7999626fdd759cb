#include "ui/advanced/CQ7LiveOverlay.h"

#include "engine/CQ7Clock.h"
#include "processor/PluginProcessor.h"

namespace CQ7FxFig
{
bool isRecent (std::uint32_t nowMs, std::uint32_t lastBlockMs) noexcept
{
    return lastBlockMs != 0 && (std::uint32_t) (nowMs - lastBlockMs) <= kMaxReadingAgeMs;
}

Overlay liveOverlay (CaldrixAudioProcessor& processor, int slot, int kind, const FrameReader& frame)
{
    if (! isRecent (CQ7Clock::nowMs(), processor.getEngine().getLastBlockMs()))
        return {};
    // The processor answers "nothing to show" for a busy lock, an empty slot or a unit of another kind.
    return overlayFor (kind, frame, processor.fxLiveReading (processor.getEditedPart(), slot, kind));
}
} // namespace CQ7FxFig
