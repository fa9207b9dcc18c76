// Character select's selector strip: slots by name, removal and renaming,
// the band's geometry, the map pictures and the portraits with and without
// render targets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "const/ConstMission.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "graphics/core/GrDev.h"
#include "net/gc/GcApi.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiChSelector.h"

namespace kvtest {
namespace {

// Runs a selector strip inside a dialog and checks what it reports back. Make builds the dialog,
// pushes CaptureProc onto it and fills the strip slot by slot. PickCard then sends the carousel's
// select notice, the strip answers with a pick notice to the dialog, and CaptureProc stores that
// in s_picks, where PickCard reads the last one. The band and background tests call their
// functions directly, without a strip. s_picks outlives each fixture, so Make clears it first.
struct Pick {
    std::u16string name;
    bool null;
    u32 flag, index;
};
std::vector<Pick> s_picks;

// Copies the name at once, so a stored pick does not depend on how long the sender's pointer
// lasts. A missing name and an empty one both give an empty string, so the null flag keeps them
// apart. The pick notice too still goes on to FrameDefProc.
u32 CaptureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == kUiChSelectorNotifyPick) {
            const auto* p = reinterpret_cast<const UiChSelectorPick*>(n->wparam);
            s_picks.push_back({p->name ? p->name : u"", p->name == nullptr, p->pick, p->index});
        }
    }
    return FrameDefProc(info, w, l);
}

// A character-list entry with a name and a summary on the map (877: none).
std::vector<u8> Entry(const std::u16string& name, u32 map = 877) {
    // The entry starts zeroed, so a name shorter than kGcNameUnits is followed by zeros; a longer
    // one is cut there.
    std::vector<u8> e(kGcCharacterBytes, 0);
    for (size_t i = 0; i < name.size() && i < kGcNameUnits; ++i) LePut16(&e[kUiChEntryName + 2 * i], name[i]);
    CharSummary s;
    CharSummaryInit(&s);
    s.mapId = map;
    TArray<u8> packed;
    CharSummaryPack(&s, &packed);
    LePut32(&e[kUiChEntrySummaryLength], packed.Count());
    std::memcpy(&e[kUiChEntrySummary], packed.Ptr(), packed.Count());
    return e;
}

class UiChSelectorTest : public UiTextScene {
protected:
    UiChSelectorTest() { strings = {{8, u"%str1%"}}; }
    void TearDown() override {
        // Gives back the one reference Make took on each model. A test may call Make more than
        // once, and the models of every call gather here until the end.
        for (UiChModel* m : models) m->Release();
        UiTextScene::TearDown();
    }
    // A strip with the named characters; an empty name is an empty slot.
    // failTarget: the device reports no render targets.
    void Make(const std::vector<std::u16string>& names, bool failTarget = false) {
        s_picks.clear();
        const u32 d = Dialog(0, 0, 800, 600);
        FramePushHandler(d, CaptureProc, 0);
        const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
        // The render target bit is off only while Child creates the strip; the saved caps are
        // written back before any slot is added. The strip must therefore read the bit on creation
        // for failTarget to have an effect.
        if (failTarget) GrDeviceSetSetting(nullptr, GrDeviceGetMode(nullptr), GR_SETTING_CAPS, caps & ~0x10000u);
        strip = Child(d, UiChSelectorProc, 0, 0, 0, 800, 256);
        GrDeviceSetSetting(nullptr, GrDeviceGetMode(nullptr), GR_SETTING_CAPS, caps);
        for (const std::u16string& name : names) {
            const std::vector<u8> e = Entry(name);
            auto* model = new UiChModel;
            model->AddRef();
            models.push_back(model);
            // The entry's bytes live for this pass of the loop only, so the strip must take what
            // it needs while it handles the message. An empty name sends two null pointers, though
            // its model is still made and released in TearDown.
            const UiChSelectorSlot slot{name.empty() ? nullptr : e.data(), name.empty() ? nullptr : model};
            FrameSendMessage(strip, kUiChSelectorAdd, uintptr_t(&slot), 0);
        }
        Frame();
    }
    u32 Carousel() { return FrameGetChild(strip, kUiChSelectorCarousel); }
    // The carousel reports a card picked.
    Pick PickCard(u32 index) {
        // The card's index travels in the second word of the record.
        u32 record[2] = {0, index};
        FrameNotifyParent(Carousel(), kUiCardSelectNotifySelect, uintptr_t(record), 0);
        EXPECT_FALSE(s_picks.empty());
        return s_picks.empty() ? Pick{} : s_picks.back();
    }
    s32 Selected() {
        // -2 is neither a slot index nor the -1 for no selection, so a message left unanswered
        // shows up in the comparison.
        s32 out = -2;
        FrameSendMessage(strip, kUiChSelectorGetSelected, 0, uintptr_t(&out));
        return out;
    }
    UiCardSelectCardState Card(u32 index) {
        UiCardSelectCardState s{};
        EXPECT_TRUE(UiCardSelectGetCardState(Carousel(), index, &s));
        return s;
    }

    u32 strip = 0;
    std::vector<UiChModel*> models;
};

// Indexes follow the order of the names given to Make. Taking out Brun at 1 must not move Cato
// from 2 to 1, which is why pick 2 gives the renamed Cleo at the end.
TEST_F(UiChSelectorTest, SlotsAreFoundByNameAndARemovedOneStaysEmpty) {
    Make({u"Alda", u"Brun", u"Cato", u""});
    EXPECT_EQ(PickCard(1).name, u"Brun");
    EXPECT_TRUE(PickCard(3).null) << "an empty slot";

    FrameSendMessage(strip, kUiChSelectorSelect, uintptr_t(u"Cato"), 0);
    EXPECT_EQ(Selected(), 2);
    FrameSendMessage(strip, kUiChSelectorSelect, uintptr_t(u"Nobody"), 0);
    EXPECT_EQ(Selected(), 2) << "an unknown name changes nothing";
    FrameSendMessage(strip, kUiChSelectorSelect, 0, 0);
    EXPECT_EQ(Selected(), -1) << "no name, no selection";

    FrameSendMessage(strip, kUiChSelectorRemove, uintptr_t(u"Brun"), 0);
    // The second removal finds no Brun and must leave the other slots alone.
    FrameSendMessage(strip, kUiChSelectorRemove, uintptr_t(u"Brun"), 0);
    char16_t names[2 * kGcNameUnits] = {};
    // A rename takes one buffer, with the old name at its start and the new one kGcNameUnits
    // further on. Eight bytes are four UTF-16 letters, and the zeroed rest ends each name.
    std::memcpy(names, u"Brun", 8);
    std::memcpy(names + kGcNameUnits, u"Bria", 8);
    FrameSendMessage(strip, kUiChSelectorRename, uintptr_t(names), 0);  // no such card any more
    std::memcpy(names, u"Cato", 8);
    std::memcpy(names + kGcNameUnits, u"Cleo", 8);
    FrameSendMessage(strip, kUiChSelectorRename, uintptr_t(names), 0);
    Frame();

    UiChSelectorState state{};
    ASSERT_TRUE(UiChSelectorGetState(strip, &state));
    EXPECT_EQ(state.cards, 4u) << "removal keeps the slot";
    EXPECT_TRUE(PickCard(1).null);
    EXPECT_EQ(PickCard(2).name, u"Cleo");
    EXPECT_EQ(PickCard(0).name, u"Alda");
    // The names are the cards' labels; empty slots have none.
    EXPECT_GT(Card(0).glyphs, 0u);
    EXPECT_EQ(Card(1).glyphs, 0u);
    EXPECT_GT(Card(2).glyphs, 0u);
    EXPECT_EQ(Card(3).glyphs, 0u);
}

// Each end is at most 502 wide. At 1200 that leaves a middle of 1200 - 2 * 502 = 196, from 502 to
// 698; at 1004 it shrinks to nothing. At 800 each half is 400 wide and the inner u is 400 / 502.
// Both inner pairs share one u, so the middle repeats a single column and the right end mirrors
// the left.
TEST_F(UiChSelectorTest, TheBandLosesItsMiddleBelowTheFullWidth) {
    struct Case {
        float width;
        float x[4], u[4];  // per vertex pair, left to right
    };
    const Case cases[] = {
        {1200, {0, 502, 698, 1200}, {1.0f / 1024, 502.0f / 512, 502.0f / 512, 0}},
        {1004, {0, 502, 502, 1004}, {1.0f / 1024, 502.0f / 512, 502.0f / 512, 0}},
        {800, {0, 400, 400, 800}, {1.0f / 1024, 400.0f / 502, 400.0f / 502, 0}},
    };
    for (const Case& c : cases) {
        float v[8][5];
        UiChSelectorBandVertices(c.width, 300, v);
        // Vertex 2k lies at the given y of 300 and vertex 2k + 1 at 300 - 256 = 44, both at the
        // same x.
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(v[2 * k][0], c.x[k]) << c.width << " pair " << k;
            EXPECT_FLOAT_EQ(v[2 * k + 1][0], c.x[k]);
            EXPECT_FLOAT_EQ(v[2 * k][3], c.u[k]) << c.width << " pair " << k;
            EXPECT_FLOAT_EQ(v[2 * k][1], 300);
            EXPECT_FLOAT_EQ(v[2 * k + 1][1], 44);
            EXPECT_FLOAT_EQ(v[2 * k][4], 1.0f / 512);
            EXPECT_FLOAT_EQ(v[2 * k + 1][4], 511.0f / 512);
        }
    }
}

TEST_F(UiChSelectorTest, TheMapChoosesTheBackground) {
    u32 row[kConstMissionWords] = {};
    // Starts from map 5's real row, so word 2 is all that differs between the cases.
    std::memcpy(row, ConstMissionGet(5), sizeof row);
    struct Case {
        u32 map;
        u32 kind;  // word 2 of map 5's row
        u32 file;
    };
    for (const Case& c : {Case{5, 3, 164418}, Case{5, 18, 283986}, Case{5, 27, 164404}, Case{877, 3, 164404},
                          Case{0xFFFFFFFF, 3, 164404}}) {
        row[2] = c.kind;
        ConstMissionSetForTest(5, row);
        EXPECT_EQ(UiChSelectorBackgroundFile(Entry(u"Dara", c.map).data()), c.file) << c.map << " " << c.kind;
    }
    // The changed row lives outside the fixture and must not stay in place for later tests.
    ConstMissionSetForTest(5, nullptr);
    // A summary longer than its field reads as none.
    std::vector<u8> damaged = Entry(u"Dara", 5);
    LePut32(&damaged[kUiChEntrySummaryLength], 200);
    EXPECT_EQ(UiChSelectorBackgroundFile(damaged.data()), 164404u);
}

TEST_F(UiChSelectorTest, PortraitsNeedRenderTargets) {
    // Without this bit the first round would fail because of the device and not the strip.
    ASSERT_TRUE(GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & 0x10000) << "the test device draws into textures";
    for (const bool targets : {true, false}) {
        Make({u"Alda", u""}, !targets);
        Frames(2);
        UiChSelectorState state{};
        ASSERT_TRUE(UiChSelectorGetState(strip, &state));
        EXPECT_EQ(state.portraits, targets ? 1u : 0u);
        // The empty slot keeps the default picture; the character shows its
        // portrait only when there are targets.
        EXPECT_EQ(Card(0).picture != Card(1).picture, targets);
        EXPECT_EQ(state.cursor != 0, targets) << "the ring turns with every portrait";
        // The next Make overwrites strip, so this round's dialog is destroyed while it can still
        // be reached.
        FrameDestroy(FrameGetParent(strip));
    }
}

}  // namespace
}  // namespace kvtest
