// The skill bar on the running UI: its grid and sides, the slots following
// the character client's store, using a slot by click and by key action,
// editing the bar by drag and drop in an outpost, the warm-up window, and
// server and notification payloads it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../GameUi.h"
#include "net/LogCapture.h"
#include "avatars/AvManager.h"
#include "client/ChCliHero.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "const/ConstSkill.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkProgress.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/hud/GmSkBar.h"
#include "ui/game/controls/GmTipSkill.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kAgent = 40, kStranger = 77, kOpenMap = 721;
constexpr u32 kSpell = 1300, kAttack = 1301, kLimitedA = 1302, kLimitedB = 1303, kLimitedC = 1304, kOther = 1305, kLimitedD = 1307;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct ImageMsg {
    u32 agent, slot, code;
    uintptr_t w;
    float floats[2];
};
std::vector<ImageMsg> s_images;

loopsrv::Field Words(const std::vector<u32>& w) {
    std::vector<u8> b(4 * w.size());
    if (!b.empty()) std::memcpy(b.data(), w.data(), b.size());
    return loopsrv::Bytes(b);
}

class SkBarTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_images.clear();
        Skill(kSpell, 4, 0, 0, 10);
        Skill(kAttack, 14, 0, 1, 5);
        Skill(kLimitedA, 4, kSkillFlagTwoPerBar, 0, 0);
        Skill(kLimitedB, 4, kSkillFlagTwoPerBar, 0, 0);
        Skill(kLimitedC, 4, kSkillFlagTwoPerBar, 0, 0);
        Skill(kOther, 5, 0, 0, 0);
        Skill(kLimitedD, 4, kSkillFlagTwoPerBar, 0, 0);
        Do([] {
            GmSkBarSetImageObserverForTest([](u32 agent, u32 slot, u32 code, uintptr_t w) {
                ImageMsg m{agent, slot, code, w, {0, 0}};
                if (code == GM_SKIMAGE_MSG_RECHARGE && w) std::memcpy(m.floats, reinterpret_cast<const float*>(w), 8);
                if (code == GM_SKIMAGE_MSG_ADRENALINE_TIME && w) m.floats[0] = *reinterpret_cast<const float*>(w);
                s_images.push_back(m);
            });
        });
    }
    void TearDown() override {
        Do([] { GmSkBarSetImageObserverForTest(nullptr); });
        for (u32 id : ids) ConstSkillSetForTest(id, nullptr);
        GameUi::TearDown();
    }
    void Skill(u32 id, u32 type, u32 flags, u32 target, u32 recharge) {
        ConstSkillRow row{};
        row.id = id;
        row.type = type;
        row.flags = flags;
        row.attribute = 51;
        row.title = 48;
        row.counterpart = kConstSkillCount;
        row.targetType = u8(target);
        row.recharge = recharge;
        row.chargeCap = type == 14 ? 100 : 0;
        row.name = 1;
        ConstSkillSetForTest(id, &row);
        ids.push_back(id);
    }
    // The world entered with the bar the server sends.
    void Enter(u32 instance, std::vector<u32> bar = {kSpell, kAttack, 0, kOther, 0, 0, 0, 0}) {
        // Explorable instances on a map every account may use skills on.
        EnterWorld(instance ? kOpenMap : 12, instance, kAgent);
        ASSERT_NE(View(), 0u);
        for (u32 skill : {kSpell, kAttack, kLimitedA, kLimitedB, kLimitedC, kLimitedD, kOther}) Recv(223, {Num(skill), Num(1)});
        SendBar(kAgent, bar);
        Run(32);
        ForgetSent();
    }
    void SendBar(u32 agent, const std::vector<u32>& skills) {
        Recv(220, {Num(agent), Num(u32(skills.size())), Words(skills), Num(u32(skills.size())),
                   Words(std::vector<u32>(skills.size(), 0)), Num(1)});
    }
    u32 Bar() { return Find(u"SkillBar"); }
    // The window shown and the bar given a place of its own (the heads-up
    // children have no layout here).
    void PlaceBar(u32 bar, FrPointF at = {100, 40}, FrSizeF size = {400, 50}) {
        Do([&] {
            FrameSetRect(View(), {0, 0}, FrRootGetSize());
            FrameSetRect(bar, at, size);
        });
        Run(32);
    }
    u32 Slot(u32 i) { return Bar() ? FrameGetChild(Bar(), i) : 0; }
    u32 Store(u32 slot) {
        u32 skill = 0, copy = 0;
        Do([&] { ChCliGetSkillbarSlot(kAgent, slot, &skill, &copy); });
        return skill;
    }
    // The last message of that code a slot sent its image since the mark.
    const ImageMsg* Last(u32 slot, u32 code) {
        for (size_t i = s_images.size(); i-- > 0;)
            if (s_images[i].slot == slot && s_images[i].code == code) return &s_images[i];
        return nullptr;
    }
    FrPointF Center(u32 frame) {
        FrPointF p{};
        Do([&] {
            FrSizeF size{};
            FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
            FrameMapPoint(&p, frame, {size.w / 2, size.h / 2}, 0);
        });
        return p;
    }
    // A left click as the toolkit delivers it.
    void ClickAt(u32 frame, u32 button = 0) {
        Do([&] {
            FrMouseMsg m{button, 0, 1, 1, 1, 1u << button, 0};
            FrMsgSend(FrApiFrame(frame), FrMsgMouseDown, uintptr_t(&m), 0);
        });
        Run(16);
    }
    // The end of a drag that started at a slot, with the target's answer.
    void Finish(u32 source, u32 answer) {
        Do([&] {
            GmSkDragData none{};
            FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&none), answer, 0, 0};
            FrMsgSend(FrApiFrame(source), FrMsgDragFinished, uintptr_t(&m), 0);
            FrameEndDrag();
        });
        Run(16);
    }
    // A drag from one slot of a bar onto another: the click starts it, the
    // target is asked and takes the drop, the source hears the end.
    void DragFromTo(u32 bar, u32 from, u32 to) {
        ClickAt(FrameGetChild(bar, from));
        u32 skill = 0, copy = 0;
        Do([&] { ChCliGetSkillbarSlot(kAgent, from, &skill, &copy); });
        GmSkDragData data{skill, kAgent, from};
        u32 accepted = 0;
        Do([&] {
            FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&accepted), 0, 0};
            FrMsgSend(FrApiFrame(FrameGetChild(bar, to)), FrMsgDragOver, uintptr_t(&m), 0);
            if (accepted) FrMsgSend(FrApiFrame(FrameGetChild(bar, to)), FrMsgDrop, uintptr_t(&m), 0);
        });
        Finish(FrameGetChild(bar, from), accepted);
    }
    // A drop on a slot as a skill list would make it.
    u32 DropOn(u32 slot, GmSkDragData data, bool over = false) {
        u32 accepted = 0;
        Do([&] {
            FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&accepted), 0, 0};
            FrMsgSend(FrApiFrame(Slot(slot)), FrMsgDragOver, uintptr_t(&m), 0);
            if (!over) FrMsgSend(FrApiFrame(Slot(slot)), FrMsgDrop, uintptr_t(&m), 0);
        });
        return accepted;
    }
    std::vector<u32> ids;
};

TEST(SkBarLayout, GridsAndSides) {
    struct Grid {
        u32 style;
        float w, h;
        u32 columns, rows;
        float size;
    } grids[] = {
        {0, 400, 0, 8, 1, 0},    {0, 400, 50, 8, 1, 50},  {0, 100, 100, 2, 4, 25},
        {0, 50, 400, 1, 8, 50},  {0x4000, 100, 100, 8, 1, 12.5f}, {0, 200, 100, 4, 2, 50},
    };
    for (const Grid& g : grids) {
        const GmSkBarGrid r = GmSkBarLayout(g.style, g.w, g.h);
        EXPECT_EQ(r.columns, g.columns) << g.w << "x" << g.h;
        EXPECT_EQ(r.rows, g.rows) << g.w << "x" << g.h;
        EXPECT_FLOAT_EQ(r.size, g.size) << g.w << "x" << g.h;
    }
    // Lower half: bottom; upper half: top; tall bars by their centre's side.
    EXPECT_EQ(GmSkBarSideOf(100, 10, 400, 50, 1024, 768), 0u);
    EXPECT_EQ(GmSkBarSideOf(100, 700, 400, 50, 1024, 768), 3u);
    EXPECT_EQ(GmSkBarSideOf(10, 100, 50, 400, 1024, 768), 1u);
    EXPECT_EQ(GmSkBarSideOf(900, 100, 50, 400, 1024, 768), 2u);
    // Warm-up bar ids cycle above 0x1000000.
    EXPECT_EQ(GmSkWarmupNextId(0x1000000), 0x1000001u);
    EXPECT_EQ(GmSkWarmupNextId(0x1FFFFFE), 0x1FFFFFFu);
    EXPECT_EQ(GmSkWarmupNextId(0x1FFFFFF), 0x1000001u);
}

TEST_F(SkBarTest, SlotsSitInTheGridAndTipsKeepClearOfTheBar) {
    Enter(1);
    ShowWindow();
    const u32 bar = Bar();
    ASSERT_NE(bar, 0u);
    PlaceBar(bar);
    // Slot 0 at the top left, each next one to its right.
    const FrPointF a = Center(Slot(0)), b = Center(Slot(1));
    EXPECT_LT(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    // The bar lies in the lower half: its tooltips stand 18 above.
    Do([&] {
        const FrPlacedMsg low{100, 10, 400, 50, 1024, 768};
        FrMsgSend(FrApiFrame(bar), FrMsgPlaced, uintptr_t(&low), 0);
    });
    const FrTooltip* t = FrApiFrame(Slot(0))->tooltip.tooltip;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->offset[1], 18.0f);
    Do([&] {
        const FrPlacedMsg high{100, 700, 400, 50, 1024, 768};
        FrMsgSend(FrApiFrame(bar), FrMsgPlaced, uintptr_t(&high), 0);
    });
    EXPECT_EQ(FrApiFrame(Slot(0))->tooltip.tooltip->offset[1], -18.0f);
    // The tooltip is the skill's, at the agent's rank, for the own character.
    ASSERT_EQ(t->proc, GmTipSkillProc);
    const auto* record = static_cast<const GmTipSkillRecord*>(t->text);
    EXPECT_EQ(record->skill, kSpell);
    EXPECT_EQ(record->mode, 0u);
    EXPECT_EQ(record->agent, kAgent);
    // An empty slot has none; preference 52 hides them on this bar.
    EXPECT_EQ(FrApiFrame(Slot(2))->tooltip.tooltip ? FrApiFrame(Slot(2))->tooltip.tooltip->proc : nullptr, nullptr);
    Do([] { PrSetFlag(52, 1); });
    Notify(UI_MSG_PREF_CHANGED, 52, 1);
    EXPECT_EQ(FrApiFrame(Slot(0))->tooltip.tooltip->proc, nullptr);
    Do([] { PrSetFlag(52, 0); });
}

TEST_F(SkBarTest, OverlaysFollowTheStoreForTheBarsAgentOnly) {
    Enter(1);
    const float twentyFive = 25.0f;
    u32 bits = 0;
    std::memcpy(&bits, &twentyFive, 4);
    struct Case {
        u32 code;
        std::vector<u32> payload;
        u32 slot, imageCode;
    } cases[] = {
        {UI_MSG_SKILLBAR_CHARGE_GAINED, {kAgent, bits}, 1, GM_SKIMAGE_MSG_ADRENALINE_TIME},
        {UI_MSG_SKILLBAR_CHARGE_CHANGED, {kAgent}, 1, GM_SKIMAGE_MSG_ADRENALINE},
        {UI_MSG_SKILLBAR_SLOT_FLAG, {kAgent, 3, 1}, 3, GM_SKIMAGE_MSG_MARKER_A},
        {UI_MSG_SKILLBAR_PENDING, {kAgent, kAttack, 0, 1}, 1, GM_SKIMAGE_MSG_ANIM_MARKER},
        {UI_MSG_SKILLBAR_ACTIVE, {kAgent, kOther, 0, 1}, 3, GM_SKIMAGE_MSG_MARKER_D},
        {UI_MSG_SKILLBAR_RECHARGE, {kAgent, kSpell, 0, 0, 0, 0, 0}, 0, GM_SKIMAGE_MSG_RECHARGE},
        {UI_MSG_SKILLBAR_CHANGED, {kAgent}, 0, GM_SKIMAGE_MSG_SKILL},
    };
    for (const Case& c : cases) {
        s_images.clear();
        Notify(c.code, uintptr_t(c.payload.data()));
        EXPECT_NE(Last(c.slot, c.imageCode), nullptr) << std::hex << c.code;
        // The same for another agent reaches no image.
        std::vector<u32> other = c.payload;
        other[0] = kStranger;
        s_images.clear();
        Notify(c.code, uintptr_t(other.data()));
        EXPECT_TRUE(s_images.empty()) << std::hex << c.code;
    }
    // The recharge the server starts runs on the slot's clock; one without an
    // end shows as infinite.
    s_images.clear();
    Recv(231, {Num(kAgent), Num(kSpell), Num(0), Num(4)});
    const ImageMsg* r = Last(0, GM_SKIMAGE_MSG_RECHARGE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->floats[0], 4.0f);
    EXPECT_EQ(r->floats[1], 4.0f);
    Recv(233, {Num(kAgent), Num(kSpell), Num(0)});
    s_images.clear();
    const u32 changed[1] = {kAgent};
    Notify(UI_MSG_SKILLBAR_CHANGED, uintptr_t(changed));
    r = Last(0, GM_SKIMAGE_MSG_RECHARGE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->floats[0], kInf);
    EXPECT_EQ(r->floats[1], kInf);
}

TEST_F(SkBarTest, KeysShowOnlyOnTheOwnUseBar) {
    Bind(166, 40);
    Enter(1);
    ASSERT_NE(Last(2, GM_SKIMAGE_MSG_KEY), nullptr);
    EXPECT_EQ(Last(2, GM_SKIMAGE_MSG_KEY)->w, 40u);
    // Slot 1 shows the default key map's binding, the 1 key.
    EXPECT_EQ(Last(0, GM_SKIMAGE_MSG_KEY)->w, 49u);
    // A new binding reaches the slot through the key map's notice.
    Bind(167, 41);
    EXPECT_EQ(Last(3, GM_SKIMAGE_MSG_KEY)->w, 41u);
    // A bar without the use style shows no key.
    s_images.clear();
    Do([&] {
        const u32 plain = FrameCreate(View(), 0, 9001, GmSkBarProc, 0, nullptr);
        FrameSendMessage(plain, GM_SKBAR_MSG_AGENT, kAgent, 0);
    });
    u32 keys = 0;
    for (const ImageMsg& m : s_images)
        if (m.code == GM_SKIMAGE_MSG_KEY) {
            ++keys;
            EXPECT_EQ(m.w, 117u) << m.slot;
        }
    EXPECT_GT(keys, 0u);
}

TEST_F(SkBarTest, ClicksAndKeyActionsUseTheSlotInAnInstance) {
    Enter(1);
    ShowWindow();
    PlaceBar(Bar());
    ClickAt(Slot(0));
    ExpectSent(77, {kSpell, 0});
    // The server answers: the pending marker clears.
    s_images.clear();
    Recv(228, {Num(kAgent), Num(kSpell), Num(0)});
    const ImageMsg* pending = Last(0, GM_SKIMAGE_MSG_ANIM_MARKER);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->w, 0u);
    // An attack goes as 46; key action 165 uses slot 1 the same way.
    const FrKeyMsg key{165, 0, 0};
    Do([&] {
        GmViewOnKeyDown(View(), &key);
        GmViewOnKeyUp(View(), &key);
    });
    ExpectSent(46, {kAttack, 0});
    // An empty slot does nothing.
    ClickAt(Slot(2));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SkBarTest, OutpostBarsEditInsteadOfUsing) {
    Enter(0);
    // The world view's bar (0x3800): a click opens the deck builder for the
    // agent and never uses or drags.
    std::vector<uintptr_t> edits;
    static std::vector<uintptr_t>* s_edits = nullptr;
    s_edits = &edits;
    Do([&] {
        const u32 listener = FrameCreate(View(), 0, 9003,
                                         [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                                             if (info->code == UI_MSG_SKILLBAR_EDIT) s_edits->push_back(w);
                                             return FrameDefProc(info, w, l);
                                         },
                                         0, nullptr);
        FrameRegisterNotify(listener, UI_MSG_SKILLBAR_EDIT);
    });
    ClickAt(Slot(0));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], kAgent);
    EXPECT_TRUE(Sent().empty());
    // A deck-builder bar (0x4500) drags: to an empty slot 101, onto a full one 100.
    u32 deck = 0;
    Do([&] {
        deck = FrameCreate(View(), 0x4500, 9002, GmSkBarProc, 0, nullptr);
        FrameSendMessage(deck, GM_SKBAR_MSG_AGENT, kAgent, 0);
    });
    ForgetSent();
    DragFromTo(deck, 0, 2);
    ExpectSent(101, {kAgent, kSpell, 0, 2});
    EXPECT_EQ(Store(2), kSpell);
    DragFromTo(deck, 2, 1);
    ExpectSent(100, {kAgent, kSpell, 0, kAttack, 0});
    // A skill from outside the bar goes in as 98.
    ForgetSent();
    EXPECT_EQ(DropOn(4, {kLimitedA, kAgent, kGmSkDragOutside}), 3u);
    ExpectSent(98, {kAgent, 4, kLimitedA, 0});
    // Dragged off the bar onto the world view, a skill leaves the bar.
    ClickAt(FrameGetChild(deck, 4));
    GmSkDragData data{kLimitedA, kAgent, 4};
    u32 answer = 0;
    Do([&] {
        FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&answer), 0, 0};
        FrMsgSend(FrApiFrame(View()), FrMsgDragOver, uintptr_t(&m), 0);
    });
    EXPECT_EQ(answer, 5u);
    ForgetSent();
    Finish(FrameGetChild(deck, 4), answer);
    ExpectSent(98, {kAgent, 4, 0, 0});
    EXPECT_EQ(Store(4), 0u);
}

TEST_F(SkBarTest, InAnInstanceASkillDraggedOffStays) {
    Enter(1);
    u32 bar = 0;
    Do([&] {
        bar = FrameCreate(View(), 0x4500, 9002, GmSkBarProc, 0, nullptr);
        FrameSendMessage(bar, GM_SKBAR_MSG_AGENT, kAgent, 0);
    });
    ClickAt(FrameGetChild(bar, 0));
    GmSkDragData data{kSpell, kAgent, 0};
    u32 answer = 0;
    Do([&] {
        FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&answer), 0, 0};
        FrMsgSend(FrApiFrame(View()), FrMsgDragOver, uintptr_t(&m), 0);
    });
    EXPECT_NE(answer, 5u);
    ForgetSent();
    Finish(FrameGetChild(bar, 0), answer);
    EXPECT_EQ(Store(0), kSpell);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SkBarTest, DropsAreAcceptedOrRefusedAsTheRulesSay) {
    Enter(1);
    struct Case {
        GmSkDragData data;
        u32 accepted;
    } cases[] = {
        {{kOther, kAgent, 1}, 3},                 // a move between slots, even in an instance
        {{kOther, kStranger, 1}, 0},              // another agent's skill
        {{kSpell, kAgent, 3}, 0},                 // the skill the slot holds
        {{kLimitedA, kAgent, kGmSkDragOutside}, 0},  // from outside, in an instance
    };
    for (const Case& c : cases) EXPECT_EQ(DropOn(0, c.data, true), c.accepted) << c.data.skill << " " << c.data.agent;
}

TEST_F(SkBarTest, EquippingFromOutsideFollowsCopiesAndConflicts) {
    Enter(0, {kLimitedA, kLimitedB, kSpell, kLimitedC, 0, 0, 0, 0});
    // One more skill of the limited kind removes the ones found from the end
    // beyond two.
    EXPECT_EQ(DropOn(5, {kLimitedD, kAgent, kGmSkDragOutside}), 3u);
    EXPECT_EQ(Store(5), kLimitedD);
    EXPECT_EQ(Store(0), 0u);
    EXPECT_EQ(Store(1), kLimitedB);
    EXPECT_EQ(Store(3), kLimitedC);
    // A skill owned once and already on the bar moves.
    ForgetSent();
    DropOn(7, {kSpell, kAgent, kGmSkDragOutside});
    EXPECT_EQ(Store(7), kSpell);
    EXPECT_EQ(Store(2), 0u);
    // A skill the character does not own is refused without a send.
    ForgetSent();
    ConstSkillRow row = *ConstSkillGet(kOther);
    row.id = 1306;
    ConstSkillSetForTest(1306, &row);
    ids.push_back(1306);
    DropOn(6, {1306, kAgent, kGmSkDragOutside});
    EXPECT_FALSE(WasSent(98));
    EXPECT_EQ(Store(6), 0u);
}

TEST_F(SkBarTest, WarmupsShowFromOneAndAHalfSecondsAndFadeOut) {
    Enter(1);
    const u32 warmup = Find(u"SkillWarmup");
    ASSERT_NE(warmup, 0u);
    auto warm = [&](float seconds) {
        u32 r[3] = {kAgent, kSpell, 0};
        std::memcpy(&r[2], &seconds, 4);
        Notify(UI_MSG_SKILL_WARMUP, uintptr_t(r));
    };
    warm(1.4f);
    EXPECT_EQ(FrameGetChild(warmup, 0x1000001), 0u);
    warm(1.5f);
    const u32 first = FrameGetChild(warmup, 0x1000001);
    ASSERT_NE(first, 0u);
    u32 skill = 0;
    Do([&] { FrameSendMessage(first, GM_SKPROGRESS_MSG_GET_SKILL, uintptr_t(&skill), 0); });
    EXPECT_EQ(skill, kSpell);
    // Executed: gone after a second; interrupted: still there after one, gone after two.
    const u32 done[2] = {kAgent, kSpell};
    Notify(UI_MSG_SKILL_EXECUTED, uintptr_t(done));
    Run(1100);
    EXPECT_FALSE(FrameIsValid(first));
    // The executed bar took the next id: this warm-up has the one after.
    warm(3.0f);
    const u32 second = FrameGetChild(warmup, 0x1000003);
    ASSERT_NE(second, 0u);
    Notify(UI_MSG_SKILL_INTERRUPTED, uintptr_t(done));
    Run(1100);
    EXPECT_TRUE(FrameIsValid(second));
    Run(1000);
    EXPECT_FALSE(FrameIsValid(second));
    // Another agent's warm-up, or one that is no number, shows nothing.
    const u32 before = FrameGetChild(warmup, 0x1000005);
    u32 r[3] = {kStranger, kSpell, 0};
    const float two = 2.0f, nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&r[2], &two, 4);
    Notify(UI_MSG_SKILL_WARMUP, uintptr_t(r));
    warm(nan);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(FrameGetChild(warmup, 0x1000005), 0u);
}

TEST_F(SkBarTest, HostilePayloadsChangeNothing) {
    Enter(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    u32 nanBits = 0;
    std::memcpy(&nanBits, &nan, 4);
    const u32 codes[] = {UI_MSG_SKILLBAR_CHARGE_GAINED, UI_MSG_SKILLBAR_CHARGE_CHANGED, UI_MSG_SKILLBAR_SLOT_FLAG,
                         UI_MSG_SKILLBAR_PENDING,       UI_MSG_SKILLBAR_ACTIVE,         UI_MSG_SKILLBAR_RECHARGE,
                         UI_MSG_SKILLBAR_CHANGED,       UI_MSG_SKILLBAR_HIGHLIGHT,      UI_MSG_HINT_TARGET,
                         UI_MSG_SKILL_EXECUTED,         UI_MSG_SKILL_INTERRUPTED,       UI_MSG_SKILL_WARMUP,
                         UI_MSG_PREF_CHANGED};
    const u32 payloads[][7] = {{0, 0, 0, 0, 0, 0, 0},
                               {kStranger, 99, 99, 99, nanBits, nanBits, 0},
                               {kAgent, 9, 5000, 7, nanBits, nanBits, 0},
                               {kAgent, kSpell, 0, 1, nanBits, nanBits, 0}};
    for (u32 code : codes) {
        Notify(code, 0);
        for (const auto& p : payloads) Notify(code, uintptr_t(p));
    }
    Run(32);
    EXPECT_EQ(Store(0), kSpell);
    EXPECT_EQ(Store(1), kAttack);
    // A slot past 7 from the server is dropped by the client; the bar stays.
    Recv(101, {Num(kAgent), Num(9), Num(1)});
    EXPECT_NE(Slot(0), 0u);
}


// Another player's character beside the own one, a valid target.
constexpr u32 kOtherAgent = 41, kOtherPlayer = 6, kHeroAgent = 60;

class SkUseTest : public SkBarTest {
protected:
    void AddOther() {
        const float inf = __builtin_inff();
        Recv(89, {Num(kOtherPlayer), loopsrv::Text(u"Bo")});
        Recv(90, {Num(kOtherPlayer), Num(kOtherAgent), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
        Recv(34, {Num(kOtherAgent), Num(kChCliPlayerBase + kOtherPlayer), Num(1), Num(0), Pt(300, 200), Num(0), Pt(1, 0),
                  Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        Recv(36, {Num(kOtherAgent), Num(3)});
        Run(16);
    }
    // A hero of the player with its own bar.
    u32 AddHero() {
        Do([] {
            ChCliHeroData data{};
            data.hero = 1;
            data.level = 20;
            HeroDataAdd(&data);
            HeroActivate(1, kHeroAgent, 0, 0);
        });
        SendBar(kHeroAgent, {kSpell, kOther, 0, 0, 0, 0, 0, 0});
        u32 bar = 0;
        Do([&] {
            bar = FrameCreate(View(), 0x5100, 9004, GmSkBarProc, 0, nullptr);
            FrameSendMessage(bar, GM_SKBAR_MSG_AGENT, kHeroAgent, 0);
        });
        ForgetSent();
        return bar;
    }
    void Action(u32 action, bool down) {
        const FrKeyMsg k{action, 0, 0};
        Do([&] { down ? GmViewOnKeyDown(View(), &k) : GmViewOnKeyUp(View(), &k); });
    }
};

TEST_F(SkUseTest, ClicksByBarKindAndKeys) {
    Enter(1);
    const u32 hero = AddHero();
    ASSERT_NE(hero, 0u);
    // The hero toggle key held: the click switches the hero's slot (29).
    Action(208, true);
    ClickAt(FrameGetChild(hero, 1));
    ExpectSent(29, {kHeroAgent, 1});
    Action(208, false);
    // Without it a hero's slot is commanded (33), its active slot cancelled (34).
    ClickAt(FrameGetChild(hero, 1));
    ExpectSent(33, {kHeroAgent, kOther, 0});
    Recv(105, {Num(kHeroAgent), Num(kSpell), Num(0)});
    ForgetSent();
    ClickAt(FrameGetChild(hero, 0));
    ExpectSent(34, {kHeroAgent, kSpell, 0});
    // Other buttons do nothing.
    ClickAt(Slot(0), 1);
    EXPECT_TRUE(Sent().empty());
    // Key actions 164 to 171 use slots 0 to 7 of the own bar.
    Action(167, true);
    Action(167, false);
    ExpectSent(77, {kOther, 0});
}

TEST_F(SkUseTest, TheTargetIsChosenByKind) {
    Enter(1);
    AddOther();
    // The headless root is never displayed, so the view hid the agent views
    // at its start; hidden views take no hover.
    Do([] {
        if (!AvViewsShown()) AvShowAll();
    });
    struct Case {
        u32 kind;
        u32 hover, selected;
        u32 target;
    } cases[] = {
        {0, kOtherAgent, 0, 0},                  // no target
        {2, kOtherAgent, 0, kOtherAgent},        // the hovered agent
        {1, 0, 0, kAgent},                       // the own agent
        {2, 0, kOtherAgent, kOtherAgent},        // the selected agent
        {2, 0, 0, 0},                            // nothing fits: the hovered one, none
    };
    for (const Case& c : cases) {
        ConstSkillRow row = *ConstSkillGet(kSpell);
        row.targetType = u8(c.kind);
        ConstSkillSetForTest(kSpell, &row);
        Recv(232, {Num(kAgent), Num(kSpell), Num(0)});
        Recv(228, {Num(kAgent), Num(kSpell), Num(0)});
        Do([&] {
            AvSetSelected(c.selected);
            AvSetHover(c.hover);
        });
        ForgetSent();
        Do([] { GmSkUseSkill(kAgent, 0); });
        ExpectSent(77, {kSpell, 0, c.target});
        if (c.selected && !c.hover) {
            u32 hover = 0;
            Do([&] { hover = AvGetHover(); });
            EXPECT_EQ(hover, c.selected);
        }
    }
    // Not the own character, or a slot past the bar: nothing.
    ForgetSent();
    Do([] {
        GmSkUseSkill(kOtherAgent, 0);
        GmSkUseSkill(kAgent, 8);
        GmSkUseSkill(0, 0);
    });
    EXPECT_TRUE(Sent().empty());
}

// What a Part would end the program on is logged and handled.
TEST_F(SkUseTest, FaultsAreLoggedAndHandled) {
    Enter(0);
    LogCapture log;
    // A slot whose store went away under it reads the store again.
    Do([] { ChCliAgentForget(kAgent); });
    s_images.clear();
    Notify(UI_MSG_PREF_CHANGED, 52, 0);
    const ImageMsg* skill = Last(0, GM_SKIMAGE_MSG_SKILL);
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->w, 0u);
    EXPECT_GE(log.Count("GmSkBar: slot 0 held skill"), 1u);
    // Equips that cannot be: another agent's bar, a hero who lacks the skill.
    SendBar(kAgent, {kSpell, 0, 0, 0, 0, 0, 0, 0});
    u32 stranger = 0;
    Do([&] {
        stranger = FrameCreate(View(), 0x4500, 9005, GmSkBarProc, 0, nullptr);
        FrameSendMessage(stranger, GM_SKBAR_MSG_AGENT, kStranger, 0);
    });
    ForgetSent();
    Do([&] {
        GmSkDragData data{kOther, kStranger, kGmSkDragOutside};
        u32 accepted = 0;
        FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(FrameGetChild(stranger, 0)), FrMsgDrop, uintptr_t(&m), 0);
    });
    EXPECT_FALSE(WasSent(98));
    EXPECT_GE(log.Count("neither the own character nor a hero"), 1u);
    // A drop that is not a skill's, or without its data, changes nothing.
    Do([&] {
        u32 accepted = 0;
        FrDragMsg wrong{0, 0, 5, 0, uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(Slot(0)), FrMsgDrop, uintptr_t(&wrong), 0);
        FrDragMsg empty{0, 0, kGmSkDragKind, 0, uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(Slot(0)), FrMsgDrop, uintptr_t(&empty), 0);
        GmSkDragData zero{0, 0, 9};
        FrDragMsg bad{0, 0, kGmSkDragKind, uintptr_t(&zero), uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(Slot(0)), FrMsgDrop, uintptr_t(&bad), 0);
    });
    EXPECT_FALSE(WasSent(98));
    EXPECT_EQ(Store(0), kSpell);
}

}  // namespace
}  // namespace kvtest
