// The service's address rules: the signed path, the trust test for links, the one URL builder.

#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7Net.h"
#include "online/ServiceHost.h"
#include "online/support/CQ7TestEndpoint.h"

#include <gtest/gtest.h>

TEST (NetTrust, SignedPathCutsQueryFragmentAndHost)
{
    const std::pair<const char*, const char*> cases[] = {
        { "https://h/v1/cq7/logout", "/v1/cq7/logout" },
        { "https://h/v1/cq7/logout?x=1#frag", "/v1/cq7/logout" },
        { "https://h/v1/cq7/logout#frag?x", "/v1/cq7/logout" },
        { "https://h", "/" },
        { "https://h?x=/y", "/" },
        { "https://h#/y", "/" },
        { "http://127.0.0.1:8080/v1/cq7/credits/status", "/v1/cq7/credits/status" },
        { "https://h/", "/" },
        { "/v1/cq7/feedback?x", "/v1/cq7/feedback" },
        { "no-scheme/path", "no-scheme/path" },
        { "", "" },
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ (CQ7Net::signedPath (url), path) << url;
}

TEST (NetTrust, TrustedUrlTable)
{
    // The test unit's service host is "cq7-service.test".
    struct Case
    {
        juce::String url;
        bool trusted;
    };
    const Case cases[] = {
        { "https://cq7-service.test/plans", true },
        { "HTTPS://WWW.CQ7-SERVICE.TEST/plans", true },
        { "https://Cq7-Service.Test/top-up", true },
        { "https://cq7-service.test?ref=app", true },
        { "https://cq7-service.test#top", true },
        { "https://cq7-service.test", true },
        { "https://www.cq7-service.test/login?code=AB-12", true },
        { "https://cq7-service.test:443/plans", false },
        { "https://cq7-service.test:/plans", false },
        { "https://user@cq7-service.test/plans", false },
        { "https://cq7-service.test@evil.test/plans", false },
        { "http://cq7-service.test/plans", false },
        { "", false },
        { "https://", false },
        { "https://cq7-service.test/pl ans", false },
        { " https://cq7-service.test/plans", false },
        { "https://cq7-service.test/plans\t", false },
        { "https://cq7-service.test\\@evil.test/", false },
        { "https://cq7-service.test/\\", false },
        { "https://[::1]/plans", false },
        { "https://cq7-service.test/" + juce::String::charToString (127), false },
        { "https://cq7-service.test/" + juce::String::charToString (10), false },
        { "https://evilcq7-service.test/plans", false },
        { "https://evil.cq7-service.test/plans", false },
        { "https://www.www.cq7-service.test/plans", false },
        { "https://cq7-service.test.evil/plans", false },
        { "ftp://cq7-service.test/plans", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CQ7AccountEndpoints::isTrustedUrl (c.url), c.trusted) << c.url;
}

TEST (NetTrust, PlansAndServiceUrlsComeFromTheEndpoint)
{
    EXPECT_EQ (ServiceHost::getServerHost(), CQ7TestEndpoint::kServiceHost);
    EXPECT_EQ (CQ7AccountEndpoints::plansUrl(), "https://cq7-service.test/plans");
    EXPECT_TRUE (CQ7AccountEndpoints::isTrustedUrl (CQ7AccountEndpoints::plansUrl()));

    const int before = CQ7TestEndpoint::standInPort();
    CQ7TestEndpoint::setStandInPort (40123);
    EXPECT_EQ (ServiceHost::serviceUrl ("/v1/cq7/logout"), "http://127.0.0.1:40123/v1/cq7/logout");
    // Port 0 leaves no address to put in front, so serviceUrl returns the bare path.
    CQ7TestEndpoint::setStandInPort (0);
    EXPECT_EQ (ServiceHost::serviceUrl ("/v1/cq7/logout"), "/v1/cq7/logout");
    // Reached even when a check above fails, because EXPECT macros do not leave the test.
    CQ7TestEndpoint::setStandInPort (before);
}
