#include "online/CQ7DeviceId.h"

#include "platform/CQ7FileOps.h"
#include "platform/CQ7Platform.h"

#include <juce_cryptography/juce_cryptography.h>

namespace CQ7Net
{
std::atomic<int> machineIdComputationsForTests { 0 };

MachineIdSources systemMachineIdSources()
{
    MachineIdSources sources;
    sources.hardwareUuid = [] { return juce::String (CQ7Platform::hardwareUuid()); };
    sources.homeInode = [] (std::uint64_t& inode)
    { return CQ7FileOps::inodeOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory), inode); };
    sources.computerName = [] { return juce::SystemStats::getComputerName(); };
    return sources;
}

juce::String rawMachineIdFrom (const MachineIdSources& sources)
{
    if (sources.hardwareUuid != nullptr)
    {
        const auto uuid = sources.hardwareUuid().trim().removeCharacters ("-");
        if (uuid.isNotEmpty())
            return uuid;
    }

    std::uint64_t inode = 0;
    if (sources.homeInode != nullptr && sources.homeInode (inode) && inode != 0)
        return juce::String::toHexString (inode);

    return sources.computerName != nullptr ? sources.computerName() : juce::String();
}

juce::String rawMachineId()
{
    return rawMachineIdFrom (systemMachineIdSources());
}

juce::String hwidFromRaw (const juce::String& raw)
{
    const auto text = juce::String (kDeviceIdPrefix) + raw;
    const juce::SHA256 digest (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return digest.toHexString();
}

juce::String machineId()
{
    static const juce::String id = []
    {
        machineIdComputationsForTests.fetch_add (1);
        return hwidFromRaw (rawMachineId());
    }();
    return id;
}
} // namespace CQ7Net
