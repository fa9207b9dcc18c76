// Message channels: registration, look-ups by code, the field limits of the
// two directions and the reference that keeps a channel alive.

#include "net/msg/MsgChannel.h"

#include <gtest/gtest.h>

namespace {

int Handler(const void*, void*) {
    return 1;
}

// Kinds of their own, so tests do not meet each other's channels.
constexpr u32 kKind = 60;

TEST(MsgChannelTest, ReceivingTableLooksUpByCodeAndHoldsTheLargestRecord) {
    static const u32 d0[] = {0, 0x404};
    static const u32 d5[] = {5, 0x1417, 0x404};
    const MsgRecvEntry recv[] = {{d5, 3, Handler}, {d0, 2, Handler}};
    MsgChannelRegister(kKind, 0, nullptr, 0, recv, 2);
    u32 largest = 0;
    MsgChannel* c = MsgChannelAcquire(kKind, 0, &largest);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(largest, 48u);
    EXPECT_EQ(MsgChannelFindRecv(c, 0)->descriptor, d0);
    EXPECT_EQ(MsgChannelFindRecv(c, 5)->descriptor, d5);
    for (u32 code : {1u, 2u, 3u, 4u, 6u, 0xFFFFu}) EXPECT_EQ(MsgChannelFindRecv(c, code), nullptr) << code;
    EXPECT_EQ(MsgChannelAcquire(kKind, 1, nullptr), nullptr);

    // Unregistered: a holder keeps using it, a new acquire finds nothing.
    MsgChannelUnregister(kKind, 0);
    EXPECT_EQ(MsgChannelAcquire(kKind, 0, nullptr), nullptr);
    EXPECT_EQ(MsgChannelFindRecv(c, 5)->handler, Handler);
    MsgChannelRelease(c);
}

TEST(MsgChannelTest, BlobsAbove512BytesAreForReceivingOnlyOnTheClientSide) {
    static const u32 big[] = {1, 0x25805};
    const MsgRecvEntry recv[] = {{big, 2, Handler}};
    MsgChannelRegister(kKind + 1, 0, nullptr, 0, recv, 1);
    const MsgSendEntry send[] = {{big, 2}};
    EXPECT_DEATH(MsgChannelRegister(kKind + 2, 0, send, 1, nullptr, 0), "MsgFormat");
    // The server's side of a protocol swaps the limits; kinds from 128 allow 4096 both ways.
    MsgChannelRegister(kKind + 2, 1, send, 1, nullptr, 0);
    EXPECT_DEATH(MsgChannelRegister(kKind + 3, 1, nullptr, 0, recv, 1), "MsgFormat");
    MsgChannelRegister(200, 0, send, 1, nullptr, 0);
    for (u32 kind : {kKind + 1, kKind + 2, 200u}) MsgChannelUnregister(kind, kind == kKind + 2 ? 1 : 0);
}

TEST(MsgChannelDeathTest, RegistrationMistakesEndTheProcess) {
    static const u32 d3[] = {3, 0x404};
    // Nearly 8192 bytes of largest record, but 11 groups are counted for 10.
    static const u32 arr[] = {4, 0xA0C, 0x2EE05};
    static const u32 arrOk[] = {4, 0xA0C, 0x2E805};
    const MsgSendEntry one[] = {{d3, 2}};
    const MsgSendEntry twice[] = {{d3, 2}, {d3, 2}};
    const MsgSendEntry empty[] = {{d3, 0}};
    const MsgRecvEntry noHandler[] = {{d3, 2, nullptr}};
    const MsgSendEntry tooLarge[] = {{arr, 3}};
    const MsgSendEntry justFits[] = {{arrOk, 3}};
    EXPECT_DEATH(MsgChannelRegister(kKind + 10, 0, twice, 2, nullptr, 0), "MsgChannel");
    EXPECT_DEATH(MsgChannelRegister(kKind + 10, 0, empty, 1, nullptr, 0), "MsgChannel");
    EXPECT_DEATH(MsgChannelRegister(kKind + 10, 0, nullptr, 0, noHandler, 1), "MsgChannel");
    EXPECT_DEATH(MsgChannelRegister(200, 1, tooLarge, 1, nullptr, 0), "MsgChannel");
    MsgChannelRegister(201, 1, justFits, 1, nullptr, 0);
    MsgChannelUnregister(201, 1);

    // Two modules with one code in one channel; tables added under a connection.
    MsgChannelRegister(kKind + 11, 0, one, 1, nullptr, 0);
    EXPECT_DEATH(MsgChannelRegister(kKind + 11, 0, one, 1, nullptr, 0), "MsgChannel");
    MsgChannel* held = MsgChannelAcquire(kKind + 11, 0, nullptr);
    static const u32 d4[] = {4, 0x404};
    const MsgSendEntry other[] = {{d4, 2}};
    EXPECT_DEATH(MsgChannelRegister(kKind + 11, 0, other, 1, nullptr, 0), "MsgChannel");
    EXPECT_DEATH(MsgChannelFindSend(held, 4), "MsgChannel");
    EXPECT_EQ(MsgChannelFindSend(held, 3)->descriptor, d3);
    MsgChannelRelease(held);
    MsgChannelUnregister(kKind + 11, 0);
}

}  // namespace
