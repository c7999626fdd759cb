#pragma once

#include "online/CQ7Net.h"
#include "online/ServiceHost.h"
#include "online/support/CQ7TestEndpoint.h"
#include "online/support/StandIn.h"

#include <gtest/gtest.h>

namespace CQ7Test
{
// Base of the suites that talk to the stand-in: a clean stand-in and the test key for each test.
class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standIn = &StandIn::get();
        // A fatal failure here leaves SetUp at once, and GoogleTest then skips the test body, so
        // no request goes out without a port to reach.
        ASSERT_GT (standIn->port(), 0);
        standIn->reset();
        CQ7TestEndpoint::useTestKey();
    }

    // Runs after a failed test too, so a key switched inside one test doesn't carry over to the
    // next.
    void TearDown() override { CQ7TestEndpoint::useTestKey(); }

    static CQ7Net::Request get (const juce::String& path, const juce::String& token = {})
    {
        CQ7Net::Request request;
        request.post = false;
        request.url = ServiceHost::serviceUrl (path);
        request.token = token;
        return request;
    }

    static CQ7Net::Request post (const juce::String& path, const juce::String& body, const juce::String& token = {})
    {
        CQ7Net::Request request;
        request.post = true;
        request.url = ServiceHost::serviceUrl (path);
        request.body = body;
        request.token = token;
        return request;
    }

    static CQ7Net::Reply send (const CQ7Net::Request& request) { return CQ7Net::request (request, {}); }

    StandIn* standIn = nullptr;
};
} // namespace CQ7Test
