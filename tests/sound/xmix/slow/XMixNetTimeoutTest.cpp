// The net layer's real time-out: a look-up that never answers ends after 5000 ms.

#include <gtest/gtest.h>

#include <chrono>

#include "host/net/HostNet.h"
#include "sound/xmix/net/xmix_net.h"

namespace {

TEST(XMixNetSlow, AHeldLookUpEndsAfterFiveSeconds) {
    XMixNetInit();
    ASSERT_EQ(XMixNetTimeout(), kXMixNetTimeoutMs);
    host::NetFaultSet(host::NetFault::LookupHold, true);
    const auto start = std::chrono::steady_clock::now();
    XMixSocket s = kXMixNoSocket;
    EXPECT_EQ(XMixNetConnect("localhost", 80, &s), kXMixErrNetUrl);
    const auto waited = std::chrono::steady_clock::now() - start;
    host::NetFaultSet(host::NetFault::LookupHold, false);
    XMixNetClose(s);
    EXPECT_GE(waited, std::chrono::milliseconds(kXMixNetTimeoutMs));
}

}  // namespace
