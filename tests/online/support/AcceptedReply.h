#pragma once

#include "online/CQ7Net.h"

// A reply as the transport hands it on once its signature was checked: 200, or 401 with a proven
// revocation, carrying the given JSON. For tests of the readers that take it from there.
namespace CQ7Test
{
inline CQ7Net::Reply accepted (const juce::var& json, bool revoked = false)
{
    CQ7Net::Reply reply;
    reply.outcome = 0;
    reply.httpStatus = revoked ? 401 : 200;
    reply.json = json;
    reply.revoked = revoked;
    reply.error = {};
    return reply;
}

inline CQ7Net::Reply accepted (const juce::String& json, bool revoked = false)
{
    return accepted (juce::JSON::parse (json), revoked);
}

inline CQ7Net::Reply accepted (const char* json, bool revoked = false)
{
    return accepted (juce::String (json), revoked);
}
} // namespace CQ7Test
