#pragma once

#include "platform/CQ7Platform.h"

#include <atomic>
#include <cstdint>

// The helper threads that render parts in parallel, and the copy of the host's audio workgroup
// they join. No helper threads yet: every part renders on the audio thread.
class PartWorkers
{
public:
    PartWorkers() = default;
    ~PartWorkers() { stop(); }

    int workerCount() const noexcept { return 0; }
    void stop() noexcept {}

    std::atomic<std::uint32_t> workgroupGen { 0 };
    std::atomic<int> workgroupReaders { 0 };
    CQ7Platform::Workgroup workgroup;

    PartWorkers (const PartWorkers&) = delete;
    PartWorkers& operator= (const PartWorkers&) = delete;
};
