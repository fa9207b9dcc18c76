/*
 * Drives the observer selection window from a test and reads back what it shows. A test calls
 * Enter, then Open, which keeps the window's frame id, then List, which feeds it games. The
 * lookups start from that kept id and descend through child frames to a category, an entry or the
 * card. Helpers that change something finish with Run(16), so the window has handled it before the
 * next check. The derived fixture adds real layout for tests that depend on placement.
 */
#pragma once
// The observer windows' fixture: the world entered, observable games as the
// mission channel lists them (415, then 416 ends the list), and the
// selection window opened from the world view's registry.

#include "../../GameUi.h"
#include "../DialogArt.h"

#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "prefs/PrApi.h"
#include "ui/game/observer/ObGameList.h"
#include "ui/game/observer/ObGameSelect.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

using loopsrv::Num;
using loopsrv::Text;

class ObFixture : public GameUi {
protected:
    static constexpr u32 kMap = 12, kAgent = 40, kRowObserve = 26;

    // The tabard flag travels as the first word of the team's fields, 2 when set and 0 when not.
    struct Team {
        u32 colour;
        bool tabard;
        std::u16string name;
    };
    // Tests fill this by position, so the member order matters: {5, 12, 10, 9, 0, {}} is game 5 on
    // map 12, 10 minutes in, type 9, event 0, without teams.
    struct Game {
        u32 id, map, minutes, type, event;
        std::vector<Team> teams;
    };

    void SetUp() override {
        // The automatic picks' state is kept outside the window, so it is cleared before the UI
        // starts and again once it is down, or one test's picks would steer the next.
        ObAutoClear();
        GameUi::SetUp();
        Do([] {
            for (u32 f = 26; f <= 35; ++f) PrSetFlag(f, 0);
        });
    }
    void TearDown() override {
        // Flags outlive the window that set them, so a category collapsed in one test would start
        // collapsed in another.
        Do([] {
            for (u32 f = 24; f <= 35; ++f) PrSetFlag(f, 0);
        });
        GameUi::TearDown();
        ObAutoClear();
    }
    void Enter() {
        EnterWorld(kMap, 0, kAgent);
        // Drops what entering the world sent, so later checks see only the window's own requests.
        ForgetSent();
    }
    // The server's list: one 415 per game, then 416.
    void List(const std::vector<Game>& games) {
        for (const Game& g : games) {
            // Seven leading words, the last being the team count, then ten fields per team: a game
            // with two teams makes 7 + 2 * 10 = 27 fields.
            std::vector<loopsrv::Field> f = {Num(g.id),   Num(g.map),   Num(g.minutes),
                                             Num(g.type), Num(g.event), Num(0),
                                             Num(u32(g.teams.size()))};
            for (const Team& t : g.teams)
                for (const loopsrv::Field& x : std::vector<loopsrv::Field>{Num(t.tabard ? 2u : 0u), Num(t.colour), Num(1),
                                                                           Num(2), Num(3), Num(4), Num(5), Num(6), Num(7),
                                                                           Text(t.name)})
                    f.push_back(x);
            ASSERT_TRUE(Recv(415, f));
        }
        // An empty vector sends this message alone, which is how a test publishes a list without
        // games.
        ASSERT_TRUE(Recv(416, {}));
        Run(16);
    }
    u32 Open() {
        Do([&] { window = GmViewWindowShow(View(), kRowObserve, 1, 0); });
        Run(16);
        return window;
    }
    u32 Child(u32 parent, u32 id) {
        u32 f = 0;
        // A parent of 0 or one no longer valid gives 0, so lookups can be chained without checking
        // each step.
        Do([&] { f = parent && FrameIsValid(parent) ? FrameGetChild(parent, id) : 0; });
        return f;
    }
    u32 Window(u32 id) { return Child(window, id); }
    u32 Groups() {
        u32 f = 0;
        // Window calls Do as well, so this relies on Do being usable from inside another Do.
        Do([&] { f = CtlViewGetContent(FrameGetChild(Window(kObSelectList), kObListView)); });
        return f;
    }
    u32 Category(u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(Groups(), key); });
        return f;
    }
    u32 Entry(u32 key, u32 game) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(Category(key), kObCategoryEntries), game); });
        return f;
    }
    std::vector<u32> Keys(u32 list) {
        std::vector<u32> keys;
        Do([&] {
            u32 frame = 0, key = 0;
            CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
            while (frame) {
                keys.push_back(key);
                // Resumes from the key just returned, so the keys come out in the list's own
                // order, which the ordering tests compare.
                CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key);
            }
        });
        return keys;
    }
    std::vector<u32> Games(u32 key) { return Keys(Child(Category(key), kObCategoryEntries)); }
    u32 Selected() {
        u32 s = 0;
        Do([&] { s = FrameSendMessage(Window(kObSelectList), OB_LIST_MSG_SELECTED, 0, 0); });
        return s;
    }
    bool Visible(u32 f) {
        u32 v = 0;
        // A frame id of 0 reads as hidden, so expecting false does not prove that the frame
        // exists.
        Do([&] { v = f && FrameIsVisible(f); });
        return v != 0;
    }
    bool Enabled(u32 f) {
        u32 v = 0;
        Do([&] { v = f && FrameIsEnabled(f); });
        return v != 0;
    }
    void Click(u32 entry, bool twice = false) {
        const FrMouseMsg m{0, twice ? 1u : 0u, 1, 1, 1, 1, 0};
        Do([&] { FrMsgSend(FrFrameFromId(entry), FrMsgMouseDown, uintptr_t(&m), 0); });
        Run(16);
    }
    void Toggle(u32 key, bool open) {
        Do([&] {
            const u32 header = FrameGetChild(Category(key), kObCategoryHeader);
            // Tells the category what its header would report, 1 for open and 0 for closed,
            // without pressing the header.
            FrameNotifyParent(header, 6, open ? 1 : 0, 0);
        });
        Run(16);
    }
    std::u16string Source(u32 text) {
        TArray<char16_t> t;
        Do([&] { CtlTextGetSourceText(text, &t); });
        // The count can take in terminating zeros. They are trimmed so that two sources compare by
        // their text alone.
        std::u16string s(t.Ptr(), t.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }

    u32 window = 0;
};

// Laid out and drawn, with the content's placement of the dialogs and the
// observer forms, and flat stand-ins for the dialog art and the icon strip.
class ObLaidOut : public ObFixture {
protected:
    // Set in the constructor because that runs before SetUp, where the base fixture builds the UI.
    ObLaidOut() { layOut = true; }
    void SetUp() override {
        ObFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked for here.
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("GmView-Dialog") + ContentForms("ObGame");
        ASSERT_NE(forms.find(u"ObserveSelect="), std::u16string::npos) << "the content's forms";
        ASSERT_NE(forms.find(u"[ObGameCard]"), std::u16string::npos);
        // The forms must be on disk before DialogFormsLoad reads them.
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
        InvWriteSheet(kObIconStripFile, 256, 128, 24, 24);
    }
};

}  // namespace kvtest
