#pragma once
// The PvP item window's fixture: the own inventory of the inventory tests,
// a character made for PvP play (profession 3), campaigns 0 and 1, small
// PvP item and unlock rows of the test's own, the account's unlocks and the
// saved PvP equipment as the item and account channels deliver them.

#include "../DialogArt.h"
#include "../inventory/InvFixture.h"

#include <map>
#include <vector>

#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "const/ConstItemPvp.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/pvpitem/PvpItemCreate.h"
#include "ui/game/pvpitem/PvpItemInt.h"
#include "ui/game/pvpitem/PvpItemList.h"
#include "ui/hud/GmPosseRoster.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

class PvpFixture : public InvFixture {
protected:
    static constexpr u32 kProfession = 3;
    // Item rows: weapons of kind 0 (type 5, slot 0), a helm (type 16).
    enum : u32 { kAny = 1, kOwnProf = 2, kOtherProf = 3, kLockedChapter = 4, kNeedsAttribute = 5, kHelm = 6 };
    // Unlock rows by category: 0x10000 (two owned, one locked), 0x100000,
    // 0x4000000, one never listed and one for helms only.
    enum : u32 { kUp1 = 1, kUp1Locked = 2, kUp1B = 3, kUp2 = 4, kUp3 = 5, kNever = 6, kHelmUp = 7 };
    static constexpr u32 kAttribute = 17;

    void SetUp() override {
        InvFixture::SetUp();
        if (HasFatalFailure()) return;
        // Only the test's own rows: the content's rows are left out.
        Do([&] {
            for (u32 row = 1; row < kConstItemPvpCount; ++row) ConstItemPvpSetForTest(row, &kEmptyItem);
            for (u32 row = 1; row < kConstItemPvpUnlockCount; ++row) ConstItemPvpSetUnlockForTest(row, &kEmptyUnlock);
        });
        Pvp(true);
        ASSERT_TRUE(Recv(387, {Num(0x3), Num(0x3), Num(0x3), Num(0x3)}));
        ItemRow(kAny, 5, 11, 0);
        ItemRow(kOwnProf, 5, kProfession, 1);
        ItemRow(kOtherProf, 5, 4, 0);
        ItemRow(kLockedChapter, 5, 11, 2);
        requirement = (633u << 20) | (kAttribute << 8) | 9u;
        ItemRow(kNeedsAttribute, 5, 11, 0, &requirement);
        ItemRow(kHelm, 16, 11, 0);
        UnlockRow(kUp1, 37, 0x10000, 0, 30);
        UnlockRow(kUp1Locked, 38, 0x10000, 0, 10);
        UnlockRow(kUp1B, 5, 0x10000, 0, 20);
        UnlockRow(kUp2, 40, 0x100000, 0, 1);
        UnlockRow(kUp3, 37, 0x4000000, 0, 1);
        UnlockRow(kNever, 37, 0x10000, 0, 1, 1);
        UnlockRow(kHelmUp, 16, 0x10000, 0, 1);
        Run(16);
        ForgetSent();
    }
    void TearDown() override {
        Do([&] {
            for (u32 row = 1; row < kConstItemPvpCount; ++row) ConstItemPvpSetForTest(row, nullptr);
            for (u32 row = 1; row < kConstItemPvpUnlockCount; ++row) ConstItemPvpSetUnlockForTest(row, nullptr);
        });
        InvFixture::TearDown();
    }

    // The own player's record with or without flag bit 11, profession 3.
    void Pvp(bool on) {
        ASSERT_TRUE(Recv(90, {Num(kPlayer), Num(kOwn), Num(0x00300001), Num(0), Num(on ? 0x800u : 0u), Num(0),
                              Text(u"Aria")}));
    }
    void ItemRow(u32 row, u32 type, u32 profession, u32 chapter, const u32* requirementModifier = nullptr) {
        items[row] = {0x5000 + row, 60000 + row, type, 0, profession, chapter, 1, requirementModifier ? 1u : 0u,
                      requirementModifier};
        Do([&] { ConstItemPvpSetForTest(row, &items[row]); });
    }
    void UnlockRow(u32 row, u32 type, u32 category, u32 chapter, u32 sort, u32 flags = 0) {
        unlocks[row] = {0x6000 + row, 61000 + row, type, chapter, category, flags, 11, sort, 0, nullptr};
        Do([&] { ConstItemPvpSetUnlockForTest(row, &unlocks[row]); });
    }
    // The account's PvP unlocks, as a full refresh and its commit.
    void Unlocks(std::vector<u32> rows) {
        Do([&] {
            for (u32 r : rows) AcctCliUnlockAddPending(r, 0, nullptr);
            AcctCliUnlockCommit();
        });
    }
    // The saved PvP equipment of an inventory: entries {slot, row, count,
    // up1, up2, up3, dye}.
    void Saved(u32 agent, std::vector<std::vector<u32>> entries) {
        std::vector<loopsrv::Field> f = {Num(agent), Num(u32(entries.size()))};
        for (auto& e : entries)
            for (u32 w : e) f.push_back(Num(w));
        ASSERT_TRUE(Recv(353, f));
    }
    u32 Open() {
        Do([&] { window = GmViewWindowShow(View(), kGmRowPvpItemCreate, 1, 0); });
        Run(16);
        return window;
    }
    u32 Child(u32 id) {
        u32 f = 0;
        Do([&] { f = window ? FrameGetChild(window, id) : 0; });
        return f;
    }
    u32 Of(u32 parent, u32 id) {
        u32 f = 0;
        Do([&] { f = parent ? FrameGetChild(parent, id) : 0; });
        return f;
    }
    u32 Page(u32 kind) {
        u32 f = 0;
        Do([&] { f = CtlPageGetPage(FrameGetChild(window, kPvpCreatePages), s32(kind)); });
        return f;
    }
    u32 List(u32 kind, u32 child) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(Page(kind), child); });
        return f;
    }
    u32 Entries(u32 list) {
        u32 f = 0;
        Do([&] { f = CtlViewGetContent(FrameGetChild(list, kPvpListView)); });
        return f;
    }
    // The listed keys in order, hidden ones included.
    std::vector<u32> Keys(u32 list) {
        std::vector<u32> keys;
        Do([&] {
            const u32 entries = CtlViewGetContent(FrameGetChild(list, kPvpListView));
            u32 frame = 0, key = 0;
            CtlFrameListGetNextItem(entries, CTL_FLIST_FIRST, 0, &frame, &key);
            while (frame) {
                keys.push_back(key);
                CtlFrameListGetNextItem(entries, CTL_FLIST_AFTER, key, &frame, &key);
            }
        });
        return keys;
    }
    u32 Entry(u32 list, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(list, kPvpListView)), key); });
        return f;
    }
    s32 Selected(u32 list) {
        s32 key = kPvpNoKey;
        Do([&] { FrameSendMessage(list, PVP_LIST_MSG_SELECTED, 0, uintptr_t(&key)); });
        return key;
    }
    bool Visible(u32 f) {
        u32 v = 0;
        Do([&] { v = f && FrameIsVisible(f); });
        return v != 0;
    }
    bool Enabled(u32 f) {
        u32 v = 0;
        Do([&] { v = f && FrameIsEnabled(f); });
        return v != 0;
    }
    // A child notification as a list entry raises it: a click on the entry.
    void Click(u32 list, u32 key) { Send(Entry(list, key), FrMsgMouseDown, uintptr_t(&kClick)); }
    PvpPageChoice Choice(u32 kind) {
        PvpPageChoice c{};
        Send(Page(kind), PVP_PAGE_MSG_CHOICE, 0, uintptr_t(&c));
        return c;
    }
    void ShowPage(u32 kind) { Send(Child(kPvpCreatePages), CTL_PAGE_MSG_SHOW, kind); }
    u32 Colour(u32 frame) {
        u32 c = 0;
        Do([&] { c = CtlTextGetColor(frame); });
        return c;
    }

    static constexpr FrMouseMsg kClick{0, 0, 1, 1, 1, 1, 0};
    static constexpr ConstItemPvpRow kEmptyItem{};
    static constexpr ConstItemPvpUnlock kEmptyUnlock{};
    std::map<u32, ConstItemPvpRow> items;
    std::map<u32, ConstItemPvpUnlock> unlocks;
    u32 requirement = 0;
    u32 window = 0;
};

// Laid out and drawn, with the content's placement of the dialogs.
class PvpLaidOut : public PvpFixture {
protected:
    PvpLaidOut() { layOut = true; }
    void SetUp() override {
        PvpFixture::SetUp();
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("GmView-Dialog");
        ASSERT_NE(forms.find(u"PvpItemCreate="), std::u16string::npos) << "the content's forms";
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
    }
};

}  // namespace kvtest
