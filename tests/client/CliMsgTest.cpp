// The shared game channel: the registration of the game modules' tables next
// to the game connection's own, and the agent channel's formats against bytes
// written by hand.

#include "client/CliFeed.h"
#include "client/CliMsg.h"
#include "engine/agent/AgMsgTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kvtest::CliFeed;

void RegisterFresh() {
    MsgChannelUnregister(0, 0);
    CliRegisterAll();
    GcGameRegister();
}

void ExpectBothTables() {
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(ch, nullptr);
    for (u32 id = 32; id <= 49; ++id) EXPECT_NE(MsgChannelFindRecv(ch, id), nullptr) << id;
    for (u32 id : {0x0Au, 0x0Cu, 0x0Du, 0x0Eu, 0x0Fu}) EXPECT_NE(MsgChannelFindRecv(ch, id), nullptr) << id;
    for (u32 id : {12u, 13u, 0x09u, 0x0Bu}) EXPECT_EQ(MsgChannelFindSend(ch, id)->descriptor[0], id);
    MsgChannelRelease(ch);
}

TEST(CliRegisterTest, TheAgentTablesStandNextToTheGameConnectionsAndComeBackAfterARestart) {
    RegisterFresh();
    ExpectBothTables();
    // Stopping the server connection drops the whole channel; the start-up
    // registers again before it starts it again.
    GcGameUnregister();
    EXPECT_EQ(MsgChannelAcquire(0, 0, nullptr), nullptr);
    RegisterFresh();
    ExpectBothTables();
    GcGameUnregister();
}

std::vector<u8> Bytes(std::initializer_list<int> b) {
    return std::vector<u8>(b.begin(), b.end());
}

TEST(CliRegisterTest, AgentMessagesEncodeToTheirWireBytes) {
    RegisterFresh();
    // Server to client.
    CliOutRecord<8> time(32);
    time.Put(0x01020304);
    EXPECT_EQ(CliFeed::Wire(time.bytes, time.size), Bytes({0x20, 0, 4, 3, 2, 1}));
    CliOutRecord<20> place(46);
    place.Put(5);
    place.PutF(1.0f);
    place.PutF(-2.0f);
    place.Put(0x0102);
    EXPECT_EQ(CliFeed::Wire(place.bytes, place.size),
              Bytes({0x2E, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 2, 1}));
    CliOutRecord<12> flags(40);
    flags.Put(7);
    flags.Put(0x0B);
    EXPECT_EQ(CliFeed::Wire(flags.bytes, flags.size), Bytes({0x28, 0, 7, 0, 0, 0, 0x0B}));
    CliOutRecord<20> facing(39);
    facing.Put(1);
    facing.PutF(0.5f);
    facing.PutF(0.0f);
    facing.Put(8);
    EXPECT_EQ(CliFeed::Wire(facing.bytes, facing.size),
              Bytes({0x27, 0, 1, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 8}));
    // The creation message: 99 bytes, the one-byte and two-byte fields in place.
    CliOutRecord<128> create(34);
    for (u32 i = 0; i < 28; ++i) create.Put(0);
    create.bytes[12] = 3;     // kind
    create.bytes[16] = 0x0F;  // flags
    create.bytes[28] = 0x34;  // plane
    create.bytes[29] = 0x12;
    const std::vector<u8> wire = CliFeed::Wire(create.bytes, create.size);
    ASSERT_EQ(wire.size(), 99u);
    EXPECT_EQ(wire[10], 3);
    EXPECT_EQ(wire[11], 0x0F);
    EXPECT_EQ(wire[20], 0x34);
    EXPECT_EQ(wire[21], 0x12);
    // Client to server: the id alone.
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    for (u32 id : {12u, 13u}) {
        const MsgSendEntry* e = MsgChannelFindSend(ch, id);
        std::vector<u8> out;
        MsgEncodeRecord(e->descriptor, e->wordCount, &id, 4,
                        [](void* c, const void* d, u32 n) {
                            auto* o = static_cast<std::vector<u8>*>(c);
                            o->insert(o->end(), static_cast<const u8*>(d), static_cast<const u8*>(d) + n);
                        },
                        &out);
        EXPECT_EQ(out, Bytes({int(id), 0}));
    }
    MsgChannelRelease(ch);
    GcGameUnregister();
}

}  // namespace
