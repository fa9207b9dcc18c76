/*
 * Checks that a device id of the form {0.0.0.00000000}.{guid} yields the 16 bytes of its GUID, and
 * that malformed or null input is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sound/xmix/xmix_output_wasapi.h"

namespace {

TEST(XMixWasapi, GuidFromWellFormedShortAndMalformedIds) {
    // The first three groups are stored low byte first and the rest as written: 2e44c67a becomes
    // 7A C6 44 2E and 5193 becomes 93 51, while 8f6b stays 8F 6B.
    const XMixGuid expected = {{0x7A, 0xC6, 0x44, 0x2E, 0x93, 0x51, 0xC0, 0x4A, 0x8F, 0x6B, 0x12, 0x34, 0x56, 0x78,
                                0x9A, 0xBC}};
    const std::u16string good = u"{0.0.0.00000000}.{2e44c67a-5193-4ac0-8f6b-123456789ABC}";
    ASSERT_EQ(good.size(), 55u);
    const struct {
        std::u16string id;
        bool ok;
    } cases[] = {
        {good, true},
        {good.substr(0, 54), false},                                      // short: the closing bracket missing
        {good + u"}", false},                                             // long
        {u"", false},
        {u"{0.0.0.00000000}.{2e44c67a-5193-4ac0-8f6b-123456789ABG}", false}, // not hex
        {u"{0.0.0.00000000}.{2e44c67a+5193-4ac0-8f6b-123456789ABC}", false}, // no dash
        {u"{0.0.0.00000000}-{2e44c67a-5193-4ac0-8f6b-123456789ABC}", false}, // no point
    };
    for (const auto& c : cases) {
        XMixGuid guid;
        // The 0xEE filling shows that a refused id still has its output cleared to zero by the
        // call.
        std::memset(guid.bytes, 0xEE, sizeof(guid.bytes));
        EXPECT_EQ(XMixWasapiGuidFromId(c.id.c_str(), &guid), c.ok) << c.id.size();
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guid.bytes[i], c.ok ? expected.bytes[i] : 0) << c.id.size() << " byte " << i;
    }
    XMixGuid guid;
    EXPECT_FALSE(XMixWasapiGuidFromId(nullptr, &guid));
    EXPECT_FALSE(XMixWasapiGuidFromId(good.c_str(), nullptr));
}

}  // namespace
