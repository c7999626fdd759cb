/*
 * Answers the CQ7ServiceEndpoint functions from a port and a public key that tests can change
 * while the process runs. Both are shared by the whole process, so a key set by one test stays
 * until it is set again. The port is atomic and the key sits behind a mutex.
 */
#include "online/support/CQ7TestEndpoint.h"

#include "CQ7TestKeys.h"
#include "online/CQ7ServiceEndpoint.h"

#include <atomic>
#include <mutex>

namespace CQ7TestEndpoint
{
namespace
{
std::atomic<int> port { 0 };
std::mutex keyLock;
juce::String& key()
{
    static juce::String hex (CQ7TestKeys::primaryPublicHex);
    return hex;
}
} // namespace

void setStandInPort (int p)
{
    // A port outside 1 to 65535, such as 70000, is stored as 0, and requestBase then returns an
    // empty string.
    port.store (p > 0 && p < 65536 ? p : 0);
}

int standInPort()
{
    return port.load();
}

void setPublicKeyHex (const juce::String& hex)
{
    const std::lock_guard<std::mutex> hold (keyLock);
    key() = hex;
}

void useTestKey()
{
    setPublicKeyHex (CQ7TestKeys::primaryPublicHex);
}
} // namespace CQ7TestEndpoint

namespace CQ7ServiceEndpoint
{
juce::String requestBase()
{
    const int p = CQ7TestEndpoint::standInPort();
    return p > 0 ? "http://127.0.0.1:" + juce::String (p) : juce::String();
}

juce::String serviceHost()
{
    return CQ7TestEndpoint::kServiceHost;
}

juce::String publicKeyHex()
{
    const std::lock_guard<std::mutex> hold (CQ7TestEndpoint::keyLock);
    return CQ7TestEndpoint::key();
}
} // namespace CQ7ServiceEndpoint
