#pragma once
// The guild windows' tests: a world with the own character, the request
// queue handed its results, the travel and whisper broadcasts the windows
// send, and the server's guild records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../FrameListKeys.h"
#include "../../GameUi.h"
#include "client/GuCliApi.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrMsg.h"
#include "ui/UiMsg.h"
#include "ui/UiRoot.h"
#include "ui/game/guild/GuildTransaction.h"

namespace kvtest {

constexpr u32 kGuildOwnAgent = 40, kGuildOwnIndex = 4;
constexpr u8 kGuildOwnKey = 0xA1;

inline loopsrv::Field GuildKey(u8 b) { return loopsrv::Bytes(std::vector<u8>(16, b)); }

// Whether the toolkit was asked to decode a text holding the text id.
inline bool GuildDecoded(const GameUiGraphics& g, u32 text) {
    for (const std::u16string& d : g.decodes)
        if (CodedHoldsText(reinterpret_cast<const u16*>(d.c_str()), text)) return true;
    return false;
}

// What the listener heard since the test began.
struct GuildHeard {
    std::vector<std::vector<u8>> travel;
    std::vector<std::u16string> whispers;
    u32 leaveHall = 0;  // broadcasts that leave the guild hall
    bool results = true;  // hand request results to the queue (a guild window does it itself)
};
inline GuildHeard& GuildHeardNow() {
    static GuildHeard heard;
    return heard;
}

inline u32 GuildListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    GuildHeard& h = GuildHeardNow();
    switch (info->code) {
        case UI_MSG_GUILD_REQUEST_RESULT:
            if (h.results) GuildTransactionOnResult(reinterpret_cast<const u32*>(w));
            return 0;
        case UI_MSG_TRAVEL_KEY: {
            const auto* key = reinterpret_cast<const u8*>(w);
            h.travel.emplace_back(key, key + 16);
            return 0;
        }
        case UI_MSG_TRAVEL_BACK: ++h.leaveHall; return 0;
        case UI_MSG_WHISPER_TO: h.whispers.push_back(reinterpret_cast<const char16_t*>(w)); return 0;
        default: return FrameDefProc(info, w, l);
    }
}

class GuildUi : public GameUi {
protected:
    // queue: the test makes the request queue (no guild window does).
    explicit GuildUi(bool queue = true) : queue_(queue) {}
    void SetUp() override {
        GameUi::SetUp();
        GuildHeardNow() = GuildHeard{};
        GuildHeardNow().results = queue_;
        // Before the world view, so that it hears a travel before the view acts on it.
        Do([&] {
            const u32 f = FrameCreate(UiRootGet(), 0, 300, GuildListenerProc, 0, nullptr);
            for (u32 code : {UI_MSG_GUILD_REQUEST_RESULT, UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_BACK, UI_MSG_WHISPER_TO}) FrameRegisterNotify(f, code);
            if (queue_) GuildTransactionCreate();
        });
        EnterWorld(12, 0, kGuildOwnAgent);
    }
    void TearDown() override {
        if (queue_) Do([] { GuildTransactionDestroy(); });
        GameUi::TearDown();
    }
    // The server's record of a guild (message 292).
    void GuildRecord(u32 index, u8 key, const char16_t* name, const char16_t* tag, u32 status) {
        std::vector<loopsrv::Field> f = {loopsrv::Num(index), GuildKey(key), loopsrv::Text(name), loopsrv::Text(tag),
                                         loopsrv::Num(status)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(loopsrv::Num(w));
        for (u32 w : {3u, 10u, 0u}) f.push_back(loopsrv::Num(w));
        ASSERT_TRUE(Recv(292, f));
    }
    // The long record (message 293): every value, and the record's flags.
    void GuildRecordLong(u32 index, u8 key, const char16_t* name, const char16_t* tag, u32 status, u32 hallKind,
                         u32 flags) {
        std::vector<loopsrv::Field> f = {loopsrv::Num(index), GuildKey(key), loopsrv::Text(name), loopsrv::Text(tag),
                                         loopsrv::Num(status), loopsrv::Num(hallKind)};
        for (u32 w : {1u, 2u, 3u, 4u, 5u, 600u, 7u}) f.push_back(loopsrv::Num(w));
        for (u32 w : {3u, 10u, 0u, 0u, 0u, flags}) f.push_back(loopsrv::Num(w));
        ASSERT_TRUE(Recv(293, f));
    }
    void OwnRecord(u32 status = 50) { GuildRecord(kGuildOwnIndex, kGuildOwnKey, u"Order", u"ORD", status); }
    // The player's guild and member type (message 284).
    void Join(u32 memberType) {
        ASSERT_TRUE(Recv(284, {loopsrv::Num(kGuildOwnIndex), GuildKey(kGuildOwnKey), loopsrv::Num(memberType)}));
    }
    // The keys of a frame list, in order.
    std::vector<u32> Keys(u32 list) {
        std::vector<u32> out;
        Do([&] { out = FrameListKeys(list); });
        return out;
    }
    const std::vector<std::vector<u8>>& Travel() { return GuildHeardNow().travel; }
    const std::vector<std::u16string>& Whispers() { return GuildHeardNow().whispers; }

private:
    bool queue_;
};

}  // namespace kvtest
