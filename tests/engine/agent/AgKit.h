/*
 * Gives the agent tests a store of their own and drives it as a server would. The fixture opens a
 * message feed, puts a new context table in place of the current one and registers the kinds; the
 * helpers then write records that go through the connection, so a test covers message handling as
 * well as movement. Notifications from the recording kinds collect in one shared list. Each test
 * starts with that list empty and ends with the previous context table back in place.
 */
#pragma once
// The agent store on a context table of the test's own, fed through the
// message connection: a recording kind (1 and 2), a kind that refuses every
// agent (3), a map rectangle, and both clocks advanced by hand.

#include "AgFakeMap.h"
#include "base/rtl/Prop.h"
#include "client/CliFeed.h"
#include "client/CliMsg.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvtest {

struct Note {
    s32 code;
    u32 agent;
    u32 other;
    u32 value;
    s32 offset;
};

// The list is a static inside an inline function, so the test files that include this header share
// a single one.
inline std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

inline void RecordNote(const AgNotification* n, s32 offset) {
    Notes().push_back({n->code, n->agent, n->other, n->value, offset});
}

inline void RecordingKind(u32, u32, u32, AgNotifyProc* callback, void** info, float*, u32*) {
    *callback = RecordNote;
    *info = &Notes();
}

// Leaving the callback unset is what refuses the agent.
inline void RefusingKind(u32, u32, u32, AgNotifyProc*, void**, float*, u32*) {}

// The fields of a creation message; a standing agent at the origin by default.
struct Spawn {
    u32 agent = 1, kindData = 0, kind = 1, flags = kAgFlagSolid;
    float x = 0, y = 0;
    u32 plane = 0;
    float facing[2] = {1, 0};
    u32 moveType = 0;
    float speed = 100, speedFactor = 1, radius = 10;
    u32 group = 0;
    float groupRadius = 0;
    u32 arriveTime = 0, turnEndTime = 0, sampleTime = 0, detours = 0;
    float velocity[2] = {0, 0};
    // An infinite goal means that the agent has none, since the origin is a valid place to walk
    // to.
    float goal[2] = {__builtin_inff(), __builtin_inff()};
    u32 goalPlane = 0, target = 0;
    float segmentEnd[2] = {__builtin_inff(), __builtin_inff()};
    u32 segmentEndPlane = 0;
};

class AgTest : public ::testing::Test {
protected:
    void SetUp() override {
        feed.Open();
        // The table in use is remembered so that TearDown can put it back; the kinds are
        // registered after the switch and so land in the test's table.
        previous = PropGetContextTable();
        table = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(table);
        AgApiRegisterKind(1, RecordingKind);
        AgApiRegisterKind(2, RecordingKind);
        AgApiRegisterKind(3, RefusingKind);
        AgApiSetConnection(feed.conn);
        const float bounds[4] = {-5000, -5000, 5000, 5000};
        AgApiSetMapBounds(bounds);
        Notes().clear();
    }
    void TearDown() override {
        AgApiSetConnection(nullptr);
        // The table is destroyed while it is still the current one, and the previous table returns
        // afterwards.
        PropDestroyContextTable(table);
        PropSetContextTable(previous);
        feed.Close();
        // Runs for tests without a fake map too, where it only resets what is already at its
        // defaults.
        agfake::Uninstall();
    }

    // One record through the connection; false when the connection failed.
    template <u32 N>
    bool Send(const CliOutRecord<N>& r) {
        return feed.Feed(CliFeed::Wire(r.bytes, r.size));
    }
    bool Send1(u32 id, u32 a) {
        CliOutRecord<8> r(id);
        r.Put(a);
        return Send(r);
    }
    bool Send2(u32 id, u32 a, u32 b) {
        CliOutRecord<12> r(id);
        r.Put(a);
        r.Put(b);
        return Send(r);
    }
    bool Create(const Spawn& s) {
        // The order of the writes is the message's layout and has to match what the client reads.
        // Message id and 28 fields of four bytes take 116 of the 128 bytes.
        CliOutRecord<128> r(34);
        for (u32 v : {s.agent, s.kindData, s.kind, s.flags}) r.Put(v);
        r.PutF(s.x);
        r.PutF(s.y);
        r.Put(s.plane);
        r.PutF(s.facing[0]);
        r.PutF(s.facing[1]);
        r.Put(s.moveType);
        r.PutF(s.speed);
        r.PutF(s.speedFactor);
        r.PutF(s.radius);
        r.Put(s.group);
        r.PutF(s.groupRadius);
        for (u32 v : {s.arriveTime, s.turnEndTime, s.sampleTime, s.detours}) r.Put(v);
        r.PutF(s.velocity[0]);
        r.PutF(s.velocity[1]);
        r.PutF(s.goal[0]);
        r.PutF(s.goal[1]);
        r.Put(s.goalPlane);
        r.Put(s.target);
        r.PutF(s.segmentEnd[0]);
        r.PutF(s.segmentEnd[1]);
        r.Put(s.segmentEndPlane);
        return Send(r);
    }
    bool Move(u32 agent, float x, float y, u32 target = 0) {
        // A target turns the move into message 44, with the target as an extra last field. Because
        // 0 means no target, agent 0 cannot be followed this way.
        CliOutRecord<32> r(target ? 44 : 43);
        r.Put(agent);
        r.PutF(x);
        r.PutF(y);
        r.Put(0);
        r.Put(0);
        if (target) r.Put(target);
        return Send(r);
    }
    bool Place(u32 agent, float x, float y) {
        CliOutRecord<20> r(46);
        r.Put(agent);
        r.PutF(x);
        r.PutF(y);
        r.Put(0);
        return Send(r);
    }
    // Adds to the server's clock, unlike message 33, which sets the clocks to a given time.
    bool ServerTime(u32 delta) { return Send1(32, delta); }

    // View 0 is the server's and view 1 the client's. An agent has a separate record in each, and
    // the two may stand in different places.
    AgAgent* S(u32 id) { return AgStoreFind(0, id); }
    AgAgent* C(u32 id) { return AgStoreFind(1, id); }
    u32 ServerClock() { return AgApiGetTimer(0)->clock; }
    u32 ClientClock() { return AgApiGetTimer(1)->clock; }
    // The codes one agent received, in the order they were delivered; the list covers both views.
    std::vector<s32> Codes(u32 agent) {
        std::vector<s32> codes;
        for (const Note& n : Notes())
            if (n.agent == agent) codes.push_back(n.code);
        return codes;
    }

    CliFeed feed;
    PropContextTable* table = nullptr;
    PropContextTable* previous = nullptr;
};

}  // namespace kvtest
