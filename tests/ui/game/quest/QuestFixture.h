#pragma once
// The quest log's fixture: the world entered, quests and objectives put in
// the character's store as the game channel would, and the log opened from
// the world view's registry.

#include "../../GameUi.h"

#include <vector>

#include "client/ChCliQuest.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "text/TextApi.h"
#include "ui/game/quest/QuestList.h"
#include "ui/game/quest/QuestLog.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

class QuestFixture : public GameUi {
protected:
    static constexpr u32 kMap = 12, kAgent = 40, kRowQuest = 39;
    static constexpr u32 kNoMap = 877;

    void SetUp() override {
        QuestGroupStateClear();
        GameUi::SetUp();
    }
    void TearDown() override {
        GameUi::TearDown();
        QuestGroupStateClear();
    }
    void Enter(u32 instance = 0) {
        EnterWorld(kMap, instance, kAgent);
        ASSERT_NE(View(), 0u);
    }
    // Places are coded texts; each place number is its own text.
    static const char16_t* Place(u32 n) { return TextChars(TextGet(7000 + n)); }
    void Quest(u32 id, u32 flags, u32 place, u32 name = 9000) {
        Do([&] { ChCliQuestAdd(id, flags, Place(place), TextChars(TextGet(name)), nullptr, kNoMap); });
    }
    void Objective(u32 id, u32 flags) {
        Do([&] { ChCliLogEntryAdd(id, flags, TextChars(TextGet(8000 + id))); });
    }
    // Makes the quest the active one, with or without a marker.
    void Activate(u32 id, bool marker) {
        const float inf = __builtin_inff();
        const MapPos at = marker ? MapPos{10, 20, 0, 0} : MapPos{inf, inf, 0, 0};
        Do([&] { ChCliQuestActivate(id, &at, kMap); });
    }
    u32 Open() {
        Do([&] { log = GmViewWindowShow(View(), kRowQuest, 1, 0); });
        return log;
    }
    void Close() {
        Do([&] { GmViewWindowShow(View(), kRowQuest, 0, 0); });
    }
    // The window GmViewWindowShow gave, while it lives.
    u32 Log() {
        u32 live = 0;
        Do([&] { live = log && FrameIsValid(log) ? log : 0; });
        return live;
    }
    u32 List() {
        u32 list = 0;
        Do([&] { list = CtlViewGetContent(FrameGetChild(Log(), kQuestLogList)); });
        return list;
    }
    u32 Detail() {
        u32 pane = 0;
        Do([&] { pane = CtlViewGetContent(FrameGetChild(Log(), kQuestLogDetail)); });
        return pane;
    }
    QuestKey Selected() {
        QuestKey key{};
        Do([&] { FrameSendMessage(List(), QUEST_LIST_MSG_SELECTION, 0, uintptr_t(&key)); });
        return key;
    }
    void Select(QuestKey key) {
        Do([&] { FrameSendMessage(List(), QUEST_LIST_MSG_SELECT, uintptr_t(&key), 0); });
    }
    struct Group {
        u32 frame, key, kind;
        std::vector<u32> quests;  // in list order; the objectives as ~0
        bool open;
    };
    // The list's groups in order, with their entries.
    std::vector<Group> Groups() {
        std::vector<Group> out;
        Do([&] {
            const u32 groups = FrameGetChild(List(), 0);
            u32 f = 0, key = 0;
            for (CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &f, &key); f;
                 CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &f, &key)) {
                Group g{f, key, 0, {}, false};
                FrameSendMessage(f, QUEST_GROUP_MSG_KIND, 0, uintptr_t(&g.kind));
                const u32 entries = FrameGetChild(f, kQuestGroupEntries);
                g.open = FrameIsVisible(entries) != 0;
                u32 e = 0, ek = 0;
                for (CtlFrameListGetNextItem(entries, CTL_FLIST_FIRST, 0, &e, &ek); e;
                     CtlFrameListGetNextItem(entries, CTL_FLIST_AFTER, ek, &e, &ek))
                    g.quests.push_back(ek ? ek - 0x80000000u : ~0u);
                out.push_back(g);
            }
        });
        return out;
    }

    u32 log = 0;
};

}  // namespace kvtest
