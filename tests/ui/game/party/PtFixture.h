#pragma once
// The party windows' fixture: the world entered on a map whose row the test
// shapes, and the party channel's records as the server sends them.

#include "../../GameUiContent.h"

#include <cstring>
#include <vector>

#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstMission.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/game/party/PtUtil.h"

namespace kvtest {

// How a hostile-payload table reads a code's payload: a bare word, a record
// of words, or a record holding pointers (fed only null and zeroed).
enum PtPayloadKind { kPtPayloadWord, kPtPayloadRecord, kPtPayloadPointers };
struct PtHostileCode {
    u32 code;
    PtPayloadKind kind;
};

// What a host frame heard: its children's notifications, and the broadcasts
// it listens to, each with the first words of its record.
struct PtHeard {
    u32 child, code;
    uintptr_t w;
    PtSelection selection;  // when the record was a selection
};
inline std::vector<PtHeard>& PtHeardList() {
    static std::vector<PtHeard> s;
    return s;
}
inline std::vector<u32>& PtListenCodes() {
    static std::vector<u32> s;
    return s;
}
// A host that keeps every child notification; selections (code 7 of an
// entry) are copied out of their record.
inline u32 PtHostProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach)
        for (u32 c : PtListenCodes()) FrameRegisterNotify(info->frameId, c);
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        PtHeard h{n->childId, n->code, n->wparam, {}};
        if (n->code == kPtNotifySelection && n->wparam) h.selection = *reinterpret_cast<const PtSelection*>(n->wparam);
        PtHeardList().push_back(h);
    }
    for (u32 c : PtListenCodes())
        if (info->code == c) PtHeardList().push_back({~0u, c, w ? *reinterpret_cast<const u32*>(w) : 0, {}});
    return FrameDefProc(info, w, l);
}

class PtFixture : public GameUiContent {
protected:
    static constexpr u32 kMap = 12, kOwnAgent = 40, kParty = 3;
    // Map row words the party windows read.
    static constexpr u32 kWordType = 3, kWordFlags = 4, kWordConfirmSize = 6, kWordMaxParty = 7, kWordMaxPlayers = 9,
                         kWordName = 29;

    void SetUp() override {
        std::memcpy(row, ConstMissionGet(kMap), sizeof row);
        row[kWordType] = 0;
        row[kWordFlags] = 0;
        row[kWordMaxParty] = 8;
        row[kWordMaxPlayers] = 8;
        ConstMissionSetForTest(kMap, row);
        PtHeardList().clear();
        PtListenCodes().clear();
        GameUiContent::SetUp();
    }
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        GameUiContent::TearDown();
    }
    // Changes a word of the map's row; the client reads it live.
    void MapWord(u32 word, u32 value) {
        row[word] = value;
        ConstMissionSetForTest(kMap, row);
    }
    void Enter(u32 instance = 0, u32 observer = 0) {
        EnterWorld(kMap, instance, kOwnAgent, observer);
        ASSERT_NE(View(), 0u);
    }
    // A party with these players as the party channel sends it; the own
    // party is then named with its leader flag.
    void Snapshot(u32 party, std::vector<u32> players) {
        using loopsrv::Num;
        ASSERT_TRUE(Recv(468, {Num(party)}));
        for (u32 p : players) ASSERT_TRUE(Recv(461, {Num(party), Num(p), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(party)}));
    }
    void OwnParty(std::vector<u32> players, u32 leader = 1) {
        Snapshot(kParty, players);
        ASSERT_TRUE(Recv(436, {loopsrv::Num(kParty), loopsrv::Num(leader)}));
    }
    void Henchman(u32 party, u32 agent) {
        using loopsrv::Num;
        ASSERT_TRUE(Recv(449, {Num(party), Num(agent), loopsrv::Text(u"Hench"), Num(1), Num(2)}));
    }
    void HeroMember(u32 party, u32 owner, u32 agent, u32 hero) {
        using loopsrv::Num;
        ASSERT_TRUE(Recv(452, {Num(party), Num(owner), Num(agent), Num(hero), Num(0)}));
    }
    void PlayerJoins(u32 party, u32 player) {
        using loopsrv::Num;
        ASSERT_TRUE(Recv(461, {Num(party), Num(player), Num(1)}));
    }
    // A henchman for hire standing in the world: a creature whose record
    // has flag 0x10.
    void Hireling(u32 agent, float x, float y) {
        using loopsrv::Num;
        const float inf = __builtin_inff();
        Do([] {
            const u32 data[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
            ChCliNpcSet(1, data, u"Hench");
        });
        Recv(34, {Num(agent), Num(kChCliNpcBase + 1), Num(1), Num(0), Pt(x, y), Num(0), Pt(1, 0), Num(0), F32(100),
                  F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0), Pt(inf, inf), Num(0),
                  Num(0), Pt(inf, inf), Num(0)});
        Recv(36, {Num(agent), Num(3)});
        Run(16);
    }
    // A party of the outgoing offer list (454) or the incoming one (455).
    void Offer(u32 which, u32 party) { ASSERT_TRUE(Recv(which, {loopsrv::Num(party)})); }
    void Pet(u32 agent, u32 owner) {
        Do([&] { PetAdd(agent, owner, u"Pet", 0, 0, 0); });
    }
    void HeroRecord(u32 hero, u32 agent, u32 primary = 1) {
        Do([&] {
            ChCliHeroData data{};
            data.hero = hero;
            data.level = 10;
            data.values[0] = primary;
            HeroDataAdd(&data);
            if (agent) HeroActivate(hero, agent, agent, 0);
        });
    }
    // A frame of our own under the world view to create entries in; it
    // listens to the broadcasts named.
    u32 Host(std::vector<u32> listen = {}, u32 style = 0) {
        PtListenCodes() = listen;
        u32 f = 0;
        Do([&] {
            // Under the root: the world view places its own children.
            f = FrameCreate(root, style, 500 + hosts++, PtHostProc, 0, nullptr);
            FrameSetRect(f, {10, 10}, {300, 300});
        });
        return f;
    }
    // A frame's rectangle in root units.
    FrRectF Rect(u32 frame) {
        FrRectF r{};
        Do([&] {
            FrPointF at{};
            FrSizeF size{};
            FrameMapPoint(&at, frame, {0, 0}, 0);
            FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
            r = {at.x, at.y, at.x + size.w, at.y + size.h};
        });
        return r;
    }
    // The notifications heard of a code.
    static std::vector<PtHeard> Heard(u32 code) {
        std::vector<PtHeard> out;
        for (const PtHeard& h : PtHeardList())
            if (h.code == code) out.push_back(h);
        return out;
    }
    void NotifyWords(u32 code, std::vector<u32> words, uintptr_t l = 0) { Notify(code, uintptr_t(words.data()), l); }
    // Feeds every code with a null, a zeroed and a 0xFF-filled payload and,
    // unless it holds pointers, with each of the ids as word or as record.
    void FeedHostile(const std::vector<PtHostileCode>& codes, const std::vector<u32>& ids) {
        for (const PtHostileCode& c : codes) {
            std::vector<u8> zeros(256, 0), ones(256, 0xFF);
            Notify(c.code, 0, 0);
            Notify(c.code, uintptr_t(zeros.data()), 0);
            if (c.kind == kPtPayloadPointers) continue;
            for (u32 id : ids) {
                std::vector<u8> rec(256, 0);
                for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
                if (c.kind == kPtPayloadWord)
                    Notify(c.code, id, 0);
                else
                    Notify(c.code, uintptr_t(rec.data()), 0);
            }
            Notify(c.code, uintptr_t(ones.data()), 0);
            Run(16);
        }
    }

    u32 row[kConstMissionWords] = {};
    u32 hosts = 0;
};

}  // namespace kvtest
