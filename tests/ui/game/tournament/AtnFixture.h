/*
 * Drives the real client by feeding it server messages and reading back the frames it builds.
 * SetUp enters the world, plants a spy frame and fixes `now`. A test then sends a table with
 * Schedule, adds registrations or rounds, calls Open and looks frames up by their path of child
 * ids. Those lookups start from the window each time and give 0 for anything absent. Start times
 * count from `now`, and the lock log is global, so both are set afresh for each test.
 */
#pragma once
// The tournament window on the running world view: schedules, registrations
// and result rounds as the mission role sends them (message 376 built from
// the named fields by the same word table the window reads), the window
// opened through the world view, and spies for its broadcasts.

#include "../../GameUi.h"

#include <cstdlib>
#include <ctime>

#include "base/rtl/Time.h"
#include "client/CliUiMsg.h"
#include "client/MsCliTourn.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "prefs/PrApi.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/tournament/AtnContext.h"
#include "ui/game/tournament/AtnMain.h"
#include "ui/game/tournament/AtnPartyCategory.h"
#include "ui/game/tournament/AtnPartyList.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentDetail.h"
#include "ui/game/tournament/AtnTournamentList.h"
#include "ui/game/tournament/AtnViewParties.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

// Message 376's fields for a tournament: {id, state, words 1 to 21}. Word 3
// is the seconds since 2001 at receipt, so the times are absolute.
inline std::vector<loopsrv::Field> AtnTournamentRecord(const AtnTournamentFields& t, u32 now) {
    // Index 0 stays unused so that the word constants index the array directly. Words not filled
    // below go out as 0.
    u32 w[22] = {};
    w[kAtnWordName] = t.nameText;
    w[kAtnWordSchedule] = t.scheduleText;
    w[3] = now;
    w[kAtnWordTimeA] = t.timeA;
    w[kAtnWordTimeB] = t.timeB;
    w[kAtnWordStart] = t.startTime;
    w[kAtnWordKind] = t.kind;
    w[kAtnWordLastRound] = t.lastRoundWord;
    w[kAtnWordValueC] = t.valueC;
    w[kAtnWordCurrentRound] = t.currentRound;
    w[kAtnWordValueD] = t.valueD;
    w[kAtnWordRoundCount] = t.roundCount;
    w[kAtnWordValueE] = t.valueE;
    w[kAtnWordTypeIndex] = t.typeIndex;
    w[kAtnWordValueF] = t.valueF;
    std::vector<loopsrv::Field> f = {loopsrv::Num(t.id), loopsrv::Num(t.state)};
    // Word i lands in field i + 1, after the id and the state: word 3 is field 4, and the message
    // has 23 fields.
    for (u32 i = 1; i <= 21; ++i) f.push_back(loopsrv::Num(w[i]));
    return f;
}

// A result row: the party's fields as the server sends message 383.
struct AtnTestParty {
    std::u16string name = u"Party";
    std::u16string tag;
    // Position of the opponent in the list given to Round, counted from 0. A negative value means
    // no opponent and is sent as 0xFFFF.
    s32 opponent = -1;
    u32 state = 1;
    u32 in = 1;
    u32 seed = 0;
    u32 a5 = 0;  // the timing column's minutes (sets A and B alike)
};

inline AtnTestParty AtnParty(const char16_t* name, s32 opponent = -1, const char16_t* tag = u"") {
    AtnTestParty p;
    p.name = name;
    p.tag = tag;
    p.opponent = opponent;
    return p;
}

inline std::vector<u32> g_atnLocks;
// Notes the w value of each lock message and still hands every message to the default procedure,
// so the spy behaves as a plain frame.
inline u32 AtnLockSpyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_STATUS_BUTTON_LOCK) g_atnLocks.push_back(u32(w));
    return FrameDefProc(info, w, l);
}

class AtnTest : public GameUi {
protected:
    static constexpr u32 kOwn = 40;
    void SetUp() override {
        GameUi::SetUp();
        g_atnLocks.clear();
        EnterWorld(12, 0, kOwn);
        // A fatal failure here keeps the test body from running without a world view.
        ASSERT_NE(View(), 0u);
        Do([&] {
            spy = FrameCreate(View(), 0, 0x7000, AtnLockSpyProc, 0, u"AtnLockSpy");
            FrameRegisterNotify(spy, UI_MSG_STATUS_BUTTON_LOCK);
            // Read once per test, so two tournaments with the same offset get exactly the same
            // start even if the clock ticks between them.
            now = TimeGetSeconds2001();
            // Number 0 keeps the party view mode, and flags 0 and 1 the collapsed state of
            // categories 1 and 2. Clearing them stops one test's choice from shaping the next
            // one's page.
            PrSetNumber(0, 0);
            PrSetFlag(0, 0);
            PrSetFlag(1, 0);
        });
    }
    // TZ belongs to the whole process, so a zone set by a test must be put back, and tzset makes
    // the C library read it again.
    void TearDown() override {
        if (!zone.empty() || zoneSet) {
            if (zone.empty()) unsetenv("TZ");
            else setenv("TZ", zone.c_str(), 1);
            tzset();
        }
        GameUi::TearDown();
    }
    void SetZone(const char* tz) {
        // Only the first call saves the old zone. A test that goes from UTC0 to JST-9 would
        // otherwise restore UTC0 at the end.
        if (!zoneSet) {
            const char* old = std::getenv("TZ");
            zone = old ? old : "";
            zoneSet = true;
        }
        setenv("TZ", tz, 1);
        tzset();
    }

    // A tournament named by text 2000 + id, starting `start` seconds from now.
    AtnTournamentFields Tourn(u32 id, u32 state = 2, s32 start = 3600) {
        AtnTournamentFields t{};
        t.id = id;
        t.state = state;
        t.nameText = 2000 + id;
        t.scheduleText = kTextNone;
        // A negative offset works through unsigned wrap-around: -60 gives `now` - 60.
        t.startTime = now + u32(start);
        t.timeA = t.timeB = t.startTime;
        t.roundCount = 3;
        t.lastRoundWord = 3;
        t.currentRound = 1;
        t.typeIndex = 1;
        return t;
    }
    // Messages 374 and 375 bracket the table, which replaces the one before: a tournament left out
    // is gone, and an empty list clears the table. A failed assertion here leaves only this
    // helper, not the calling test.
    void Schedule(const std::vector<AtnTournamentFields>& list) {
        ASSERT_TRUE(Recv(374, {}));
        for (const AtnTournamentFields& t : list) ASSERT_TRUE(Recv(376, AtnTournamentRecord(t, now)));
        ASSERT_TRUE(Recv(375, {}));
    }
    void Register(u32 id, u32 round) {
        ASSERT_TRUE(Recv(380, {loopsrv::Num(id), loopsrv::Num(round), loopsrv::Num(1), loopsrv::Text(u"Team")}));
    }
    void Unregister(u32 id, u32 round) { ASSERT_TRUE(Recv(381, {loopsrv::Num(id), loopsrv::Num(round)})); }
    // The parties go first and carry no tournament id; the closing message 384 says which
    // tournament and round they belong to.
    void Round(u32 id, u32 round, const std::vector<AtnTestParty>& parties) {
        for (const AtnTestParty& p : parties) {
            std::vector<loopsrv::Field> f = {loopsrv::Num(0), loopsrv::Text(p.name), loopsrv::Text(p.tag),
                                             loopsrv::Num(p.opponent < 0 ? 0xFFFF : u32(p.opponent))};
            for (u32 n = 2; n <= 17; ++n) {
                // Words without a meaning here carry their own number, so a reader that takes the
                // wrong word gets a visibly different value.
                u32 v = n;
                if (n == 7 || n == 13) v = p.a5;
                if (n == 14) v = p.seed;
                if (n == 15) v = p.in;
                if (n == 17) v = p.state;
                f.push_back(loopsrv::Num(v));
            }
            ASSERT_TRUE(Recv(383, f));
        }
        ASSERT_TRUE(Recv(384, {loopsrv::Num(id), loopsrv::Num(round), loopsrv::Num(0)}));
    }

    u32 Window() {
        u32 w = 0;
        Do([&] { w = FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowAutoTourn); });
        return w;
    }
    // The message toggles, so call this only while the window is closed; sent to an open window it
    // closes it.
    u32 Open() {
        Notify(UI_MSG_AUTO_TOURN_TOGGLE);
        Run(16);
        return Window();
    }
    u32 Child(std::initializer_list<u32> path) {
        u32 f = Window();
        Do([&] {
            // Once a child is missing, f stays 0 for the rest of the path.
            for (u32 id : path) f = f ? FrameGetChild(f, id) : 0;
        });
        return f;
    }
    u32 ListPage() { return Child({kAtnMainList}); }
    u32 TournPage() { return Child({kAtnMainPage}); }
    u32 Rows() {
        u32 r = 0;
        const u32 list = Child({kAtnMainList, kAtnListList});
        Do([&] { r = list ? AtnTournListRows(list) : 0; });
        return r;
    }
    // The keys are tournament ids, in the order the list shows its rows.
    std::vector<u32> RowKeys() {
        std::vector<u32> keys;
        const u32 rows = Rows();
        Do([&] {
            u32 frame = 0, key = 0;
            for (CtlFrameListGetNextItem(rows, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(rows, CTL_FLIST_AFTER, key, &frame, &key))
                keys.push_back(key);
        });
        return keys;
    }
    // A missing frame counts as not visible, so a false result does not tell hidden from absent.
    bool Visible(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsVisible(f) : 0; });
        return v != 0;
    }
    bool Enabled(u32 f) {
        u32 v = 0;
        Do([&] { v = f ? FrameIsEnabled(f) : 0; });
        return v != 0;
    }
    void Click(u32 button) { Do([&] { CtlBtnClick(button); }); }
    // The source text of a text or markup control.
    std::u16string Source(u32 f) {
        TArray<char16_t> t{64};
        Do([&] {
            if (f) CtlTextGetSourceText(f, &t);
        });
        u32 n = t.Count();
        while (n && t[n - 1] == 0) --n;
        return std::u16string(t.Ptr(), n);
    }
    std::u16string MlSource(u32 f) {
        TArray<char16_t> t{64};
        Do([&] {
            if (f) CtlTextMlGetSourceText(f, &t);
        });
        u32 n = t.Count();
        while (n && t[n - 1] == 0) --n;
        return std::u16string(t.Ptr(), n);
    }
    static std::u16string Coded(const u16* c) { return c ? std::u16string(reinterpret_cast<const char16_t*>(c)) : u""; }
    bool Holds(const std::u16string& coded, u32 id) {
        return CodedHoldsText(reinterpret_cast<const u16*>(coded.c_str()), id);
    }
    // Returns the tournament and round of each request, then forgets what was sent, so the next
    // call reports only newer requests.
    std::vector<std::pair<u32, u32>> Requests() {
        std::vector<std::pair<u32, u32>> out;
        for (const loopsrv::Msg& m : AllSent(157)) out.push_back({m.fields[0].num, m.fields[1].num});
        ForgetSent();
        return out;
    }

    // Like Child, but with a last id that may be chosen at run time, as in a loop over the lines.
    u32 DetailLine(std::initializer_list<u32> path, u32 line) {
        std::vector<u32> p(path);
        p.push_back(line);
        u32 f = Window();
        Do([&] {
            for (u32 id : p) f = f ? FrameGetChild(f, id) : 0;
        });
        return f;
    }

    u32 now = 0;
    u32 spy = 0;
    // Empty also stands for a TZ that was not set, which is why zoneSet is kept apart.
    std::string zone;
    bool zoneSet = false;
};

}  // namespace kvtest
