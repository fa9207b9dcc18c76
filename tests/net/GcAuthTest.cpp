// The authentication-server override from the authsrv option.

#include "net/GcAuth.h"

#include <gtest/gtest.h>

#include "platform/io/ExeAddr.h"

namespace {

// Text without a port gets 6112. A host name or a port above 65535 is refused, since only a
// numeric address is accepted.
TEST(GcAuthTest, AnAddressWithOrWithoutPortBecomesTheOnlyServerAndBadTextTurnsItOff) {
    struct Case {
        const char16_t* text;
        u32 on;
        u32 ipv4;
        u32 port;
    };
    const Case cases[] = {
        {u"10.1.2.3", 1, 0x0A010203, 6112},
        {u"10.1.2.3:7000", 1, 0x0A010203, 7000},
        {u"auth.example.org", 0, 0, 0},
        {u"10.1.2.3:99999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Set first so that a refused text has something to clear; without it, ignoring bad text
        // would look the same as switching the override off.
        GcSetAuthServer(u"192.168.0.1");  // an earlier override
        GcSetAuthServer(c.text);
        u8 address[kExeIoAddrBytes] = {};
        ASSERT_EQ(GcGetAuthServerOverride(address), c.on);
        if (!c.on) continue;
        EXPECT_EQ(ExeAddrGetIpv4(address), c.ipv4);
        EXPECT_EQ(ExeAddrGetPort(address), c.port);
    }
}

}  // namespace
