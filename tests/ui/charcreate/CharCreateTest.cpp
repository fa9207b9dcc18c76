// The creation wizard: the children of each state, the camera presets, the
// character order, the creation request with its failure and retry, the
// wait for the use-character reply, and payloads it cannot use.

#include "../GameUi.h"

#include <cstring>
#include <set>
#include <vector>

#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "frames/FrMsg.h"
#include "net/gc/GcConn.h"
#include "prefs/PrApi.h"
#include "prefs/PrConst.h"
#include "ui/UiMsg.h"
#include "ui/UiPregame.h"
#include "ui/charcreate/CharCreate.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrName.h"
#include "ui/controls/UiArt.h"
#include "ui/UiNameCreator.h"
#include "ui/pregame/UiChSelect.h"

namespace kvtest {
namespace {


struct Seen {
    std::vector<u32> notes;  // the wizard's notifications to its parent
    std::vector<u32> presets;
    CharCreateCreated created{};
    // The pedestal the scene hands out. Order strings hold the pedestal plus one, so 2 shows up
    // there as \x3.
    s32 slot = 2;
};
Seen s_seen;

u32 s_entered = 0;

// Stands in for the wizard's parent. It counts the game-entered message only when both payload
// words are zero, and records the wizard's notifications; everything else gets the default
// handling.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_GAME_ENTERED && w) {
        const u32* z = reinterpret_cast<const u32*>(w);
        if (z[0] == 0 && z[1] == 0) ++s_entered;
        return 0;
    }
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Codes outside 6 to 8, and notifications from a child with the wait dialog's id, go to
        // the default procedure, so notes holds just the outcomes the tests compare.
        if (n->childId == kCharCreateWait || n->code < 6 || n->code > 8) return FrameDefProc(info, w, l);
        s_seen.notes.push_back(n->code);
        // The record is copied during the call, because the pointer belongs to the sender and the
        // test reads the fields later.
        if (n->code == kCharCreateNotifyCreated && n->wparam)
            s_seen.created = *reinterpret_cast<const CharCreateCreated*>(n->wparam);
        return 1;
    }
    return FrameDefProc(info, w, l);
}

// The pregame scene as the wizard asks it.
u32 SceneProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // No return here: the preset is noted and the message still reaches the default procedure.
    if (info->code == kUiPregameSetCameraMode) s_seen.presets.push_back(u32(w));
    if (info->code == kUiPregameGetNewCharSlot) {
        // The slot is given twice, through the pointer and as the return value, so either way of
        // asking gets the same answer.
        if (l) *reinterpret_cast<s32*>(l) = s_seen.slot;
        return u32(s_seen.slot);
    }
    return FrameDefProc(info, w, l);
}

// The name entry: answers the name it was given.
std::u16string s_name = u"Rowan Vale";
u32 NameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == kCrNameGetText && l) {
        // w counts the terminator too: with w = 5 at most 4 units are copied and the zero goes to
        // out[4]. With w = 0 nothing is written.
        const size_t n = std::min<size_t>(s_name.size(), w ? w - 1 : 0);
        auto* out = reinterpret_cast<char16_t*>(l);
        for (size_t i = 0; i < n; ++i) out[i] = s_name[i];
        if (w) out[n] = 0;
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class CharCreateTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_seen = Seen{};
        s_name = u"Rowan Vale";
        // The parent and the scene must exist first: the wizard is created under the one and
        // receives the other in its parameters.
        Do([&] {
            parent = FrameCreate(root, 0, 0x301, ParentProc, 0, nullptr);
            FrameRegisterNotify(parent, UI_MSG_GAME_ENTERED);
            scene = FrameCreate(root, 0, 0x302, SceneProc, 0, nullptr);
            const CharCreateParams params{1, scene};
            wizard = FrameCreate(parent, 128, 3, CharCreateProc, uintptr_t(&params), nullptr);
        });
        // Drops what was sent during set-up, so a test counts its own requests only.
        ForgetSent();
    }
    void TearDown() override {
        // Destroying the parent takes the wizard with it; the scene hangs from the root and needs
        // its own call.
        Do([&] {
            FrameDestroy(parent);
            FrameDestroy(scene);
        });
        GameUi::TearDown();
    }
    u32 Child(u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(wizard, id); });
        return c;
    }
    void Notify(u32 child, u32 code) {
        Do([&] { FrameNotifyParent(FrameGetChild(wizard, child), code, 0, 0); });
    }
    // Ids of the children that both exist and are visible. A state may leave a child uncreated or
    // merely hidden, and both count as not shown.
    std::set<u32> Shown() {
        std::set<u32> out;
        Do([&] {
            for (u32 id = 0; id < kCharCreateChildCount; ++id)
                if (const u32 c = FrameGetChild(wizard, id); c && FrameIsVisible(c)) out.insert(id);
        });
        return out;
    }
    // The answer comes back through the pointer and starts at 0, so a query that nobody answers
    // also reads as 0.
    u32 Query(u32 code) {
        u32 out = 0;
        Do([&] { FrameBroadcast(code, uintptr_t(&out), 0); });
        return out;
    }
    // A name entry that answers s_name, in place of the name step.
    void StandInName() {
        Do([&] {
            if (const u32 c = FrameGetChild(wizard, kCharCreateName)) FrameDestroy(c);
            FrameCreate(wizard, 0, kCharCreateName, NameProc, 0, nullptr);
        });
    }
    std::u16string Order() {
        std::u16string s;
        Do([&] { s = PrGetString(kPrStringSlotOrder); });
        return s;
    }
    // Returns the first field that carries text, so it does not depend on the field's position in
    // the message.
    std::u16string SentName(const loopsrv::Msg& m) {
        for (const loopsrv::Field& f : m.fields)
            if (!f.text.empty()) return f.text;
        return {};
    }
    void Create() {
        StandInName();
        Notify(kCharCreateStateCreate, 6);
    }
    // Broadcasts a success answer with the key {1, 2, 3, 4} and the extra word 77. The record
    // lives on this stack frame, so the wizard has to copy whatever it needs before the broadcast
    // returns.
    void Created(u32 dataCount, const u8* data, const char16_t* name = u"Rowan Vale") {
        const MsCliCharacterCreated r{{1, 2, 3, 4}, name, 77, dataCount, data};
        Do([&] { FrameBroadcast(UI_MSG_CHARACTER_CREATED, uintptr_t(&r), 0); });
    }
    // Leaves out the create button, which also depends on the name and the preview profession and
    // so can be disabled with no request outstanding. Children that do not exist are skipped.
    bool AllEnabled() {
        bool all = true;
        Do([&] {
            for (u32 id = 0; id < kCharCreateChildCount; ++id)
                if (id != kCharCreateStateCreate)
                    if (const u32 c = FrameGetChild(wizard, id)) all = all && FrameIsEnabled(c);
        });
        return all;
    }
    u32 parent = 0, scene = 0, wizard = 0;
};

TEST_F(CharCreateTest, EachStateShowsItsChildren) {
    const std::vector<std::set<u32>> expected = {
        {kCharCreateChapter, kCharCreateState, kCharCreateStateCancel, kCharCreateStateNext, kCharCreateStateTitle},
        {kCharCreateProfession, kCharCreateState, kCharCreateStateNext, kCharCreateStatePrev, kCharCreateStateTitle},
        {kCharCreateSex, kCharCreateState, kCharCreateStateNext, kCharCreateStatePrev, kCharCreateStateTitle},
        {kCharCreateAppearance, kCharCreateDoll, kCharCreateState, kCharCreateStateNext, kCharCreateStatePrev,
         kCharCreateStateTitle},
        {kCharCreateBodyScale, kCharCreateDoll, kCharCreateItemColor, kCharCreateState, kCharCreateStateNext,
         kCharCreateStatePrev, kCharCreateStateTitle},
        {kCharCreateDoll, kCharCreateName, kCharCreateCameraHelp, kCharCreateState, kCharCreateStateCreate,
         kCharCreateStatePrev, kCharCreateStateTitle},
    };
    for (u32 s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(Shown(), expected[s]) << "state " << s;
        // Code 6 is what a button sends here. There is no step after the last state, so six states
        // need five of them.
        if (s + 1 < expected.size()) Notify(kCharCreateStateNext, 6);
    }
    // From the last state a next does nothing; from the first a previous.
    Do([&] { FrameNotifyParent(FrameGetChild(wizard, kCharCreateSex), 6, 0, 0); });
    EXPECT_EQ(Shown(), expected[5]);
    for (u32 s = 0; s < 5; ++s) Notify(kCharCreateStatePrev, 6);
    EXPECT_EQ(Shown(), expected[0]);
    // The previous button is hidden in state 0, so it is shown by hand to prove that the state
    // itself stops the move, not the missing button.
    Do([&] {
        FrameShow(FrameGetChild(wizard, kCharCreateStatePrev), 1);
        FrameNotifyParent(FrameGetChild(wizard, kCharCreateStatePrev), 6, 0, 0);
    });
    EXPECT_TRUE(Shown().count(kCharCreateChapter));
}

// The preset depends on history as well as state: states 0 to 2 ask for 0 on the way in, but for 3
// on the way back, once the appearance state has been seen.
TEST_F(CharCreateTest, CameraPresetsFollowTheStatesAndKeepTheAppearanceViewOnceSeen) {
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStatePrev, 6);
    // Attach (state 0), then 1 to 5, then back 4 to 0.
    EXPECT_EQ(s_seen.presets, (std::vector<u32>{0, 0, 0, 2, 1, 3, 1, 2, 3, 3, 3}));
}

// Each unit of an order string is a pedestal number plus one, which keeps pedestal 0 from ending
// the string. The new unit goes in at the position the name takes among the sorted names: Cora
// falls between Bram and Dara, so pedestal 0 is inserted as \x1 at index 1.
TEST(CharCreateOrder, TheNewCharacterTakesItsPlaceInNameOrder) {
    const std::vector<std::u16string> names = {u"Bram", u"Dara", u"Kell"};
    struct Case {
        const char16_t* name;
        const char16_t* order;
        s32 slot;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"Aaron", u"\x3\x1\x2", 4, u"\x5\x3\x1\x2"},       // before every character
        {u"Zed", u"\x3\x1\x2", 4, u"\x3\x1\x2\x5"},         // after all
        {u"Cora", u"\x3\x2\x4", 0, u"\x3\x1\x2\x4"},        // in the middle: the others keep theirs
        {u"Cora", u"\x3\x1\x2", -1, u"\x3\x1\x2"},          // no pedestal: nothing inserted
        {u"Zed", u"\x3", 4, u"\x3\x5"},                     // a short string gets it at its end
        {u"Zed", nullptr, 1, u"\x2"},
    };
    for (const Case& c : cases) {
        const std::u16string got = CharCreateOrderInsert(names, c.name, c.order, c.slot);
        EXPECT_EQ(got, c.expected) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    // A string of 255 units has no room to grow. Inserting at the front must still leave 255, so
    // that the terminator fits.
    const std::u16string full(255, u'\x1');
    EXPECT_EQ(CharCreateOrderInsert(names, u"Aaron", full.c_str(), 3).size(), 255u) << "within 256 with the terminator";
}

TEST_F(CharCreateTest, CreateSendsTheNameAndAppearanceAndAFailureLetsThePlayerRetry) {
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
    // Starts from a cleared order, so the single unit found afterwards comes from this request.
    Do([&] { PrSetString(kPrStringSlotOrder, u""); });
    Create();
    EXPECT_EQ(Order(), std::u16string(u"\x3")) << "pedestal 2, before the server answers";
    std::vector<loopsrv::Msg> sent = AllSent(145);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SentName(sent[0]), u"Rowan Vale");
    EXPECT_FALSE(AllEnabled()) << "every child waits for the answer";
    const u32 code = 31;
    Do([&] { FrameBroadcast(UI_MSG_CHARACTER_CREATE_FAILED, uintptr_t(&code), 0); });
    EXPECT_NE(Child(kCharCreateError), 0u) << "the error dialog";
    EXPECT_TRUE(AllEnabled());
    // Try again from the dialog, then with StateCreate: the name is not typed again.
    s_name.clear();
    // Code 7 from the error dialog asks for another attempt.
    Do([&] { FrameNotifyParent(FrameGetChild(wizard, kCharCreateError), 7, 0, 0); });
    Notify(kCharCreateStateCreate, 6);
    sent = AllSent(145);
    // The count runs over the whole test: the first request, the one from the dialog and the one
    // from the button.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(SentName(sent[1]), u"Rowan Vale");
    // A failed creation stays inside the wizard; the parent hears nothing while the player can
    // still retry.
    EXPECT_TRUE(s_seen.notes.empty());
}

TEST_F(CharCreateTest, CancelTellsTheParentAndTheQueryAnswersIt) {
    EXPECT_EQ(Query(UI_MSG_CREATION_OPEN_QUERY), 0u);
    Notify(kCharCreateStateCancel, 6);
    EXPECT_EQ(s_seen.notes, std::vector<u32>{kCharCreateNotifyCancelled});
    EXPECT_EQ(Query(UI_MSG_CREATION_OPEN_QUERY), kCharCreateFlagCancelled);
}

// Runs in the middle of a request, when a wrongly accepted message would show: it would open a
// dialog, enable the children or notify the parent.
TEST_F(CharCreateTest, PayloadsItCannotUseChangeNothing) {
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
    Create();
    Do([&] {
        // Each message is sent with a null payload, which the wizard has to notice before it reads
        // anything.
        for (u32 code : {UI_MSG_PROFESSION_CHANGED, UI_MSG_CHARACTER_CREATED, UI_MSG_CHARACTER_CREATE_FAILED,
                         UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_CREATED, UI_MSG_ITEM_DESTROYED, UI_MSG_ITEM_REPLACED,
                         UI_MSG_CREATION_OPEN_QUERY, UI_MSG_LEAVE_QUERY})
            FrameBroadcast(code, 0, 0);
        const u32 unknownItem = 0xDEAD;
        FrameBroadcast(UI_MSG_ITEM_CREATED, uintptr_t(&unknownItem), 0);
        // The agent is the right one here, so it is the profession value that has to be turned
        // down.
        for (u32 p : {11u, 0xFFFFFFFFu}) {
            const u32 change[3] = {ChCliGetOwnAgentId(), p, 0};
            FrameBroadcast(UI_MSG_PROFESSION_CHANGED, uintptr_t(change), 0);
        }
        // The reverse case: a usable profession, but for an agent that is not the player's own.
        const u32 other[3] = {ChCliGetOwnAgentId() + 1, 2, 0};
        FrameBroadcast(UI_MSG_PROFESSION_CHANGED, uintptr_t(other), 0);
    });
    EXPECT_EQ(Child(kCharCreateError), 0u);
    EXPECT_EQ(Child(kCharCreateWait), 0u);
    EXPECT_FALSE(AllEnabled()) << "still waiting for the server";
    EXPECT_TRUE(s_seen.notes.empty());
    // Data longer than the record holds ends the wait as a refusal does.
    static const u8 big[1024] = {};
    // No new request is made between the rounds, so the second answer arrives with nothing
    // outstanding and must still open the dialog.
    for (u32 length : {65u, 1024u}) {
        Created(length, big);
        EXPECT_NE(Child(kCharCreateError), 0u) << length;
        EXPECT_TRUE(AllEnabled());
        EXPECT_EQ(Child(kCharCreateWait), 0u);
        EXPECT_EQ(Query(UI_MSG_LEAVE_QUERY), 0u);
        // Removed so that the dialog found in the next round is a new one.
        Do([&] { FrameDestroy(FrameGetChild(wizard, kCharCreateError)); });
    }
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// The name step passes the entry's valid flag on at every change; Create
// follows it.
class CharCreateShownTest : public CharCreateTest {
protected:
    // Set in the constructor because that runs before SetUp, where the frames are created.
    CharCreateShownTest() { layOut = true; }
};

// The outer screens' banner lies behind the steps.
TEST_F(CharCreateShownTest, TheProgressBarDrawsTheBannerBehindItsSteps) {
    const u32 bar = Child(kCharCreateState);
    Do([&] {
        // Gives the frames fixed sizes, so the bar has an area to draw in before the frames are
        // run.
        FrameSetRect(parent, {0, 0}, {640, 480});
        FrameSetRect(wizard, {0, 0}, {640, 480});
        FrameSetRect(bar, {0, 0}, {640, 64});
    });
    Run(4);
    u32 banners = 0;
    for (const GameUiDrawItem& d : DrawList(bar)) {
        if (d.file != UiArtGet(UI_ART_BANNER).fileId) continue;
        ++banners;
        EXPECT_EQ(d.frame, bar);
        EXPECT_EQ(d.layer, 7u) << "the banner's own layer, under the steps' frames";
    }
    // Without this the loop would also pass if no banner had been drawn at all.
    EXPECT_GT(banners, 0u);
}

TEST_F(CharCreateShownTest, TypingANameEnablesCreate) {
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
    const u32 create = Child(kCharCreateStateCreate);
    u32 enabled = 1;
    Do([&] {
        enabled = FrameIsEnabled(create);
        const u32 entry = FrameGetChild(FrameGetChild(wizard, kCharCreateName), kCrNameEntry);
        // Typed text goes to the focused frame, so the edit field inside the entry needs the focus
        // first.
        FrameSetFocus(FrameGetChild(entry, kUiNameCreatorEdit));
    });
    EXPECT_FALSE(enabled);
    Type(u"Rowan Vale");
    Run(32);
    u32 valid = 0;
    Do([&] {
        const u32 entry = FrameGetChild(Child(kCharCreateName), kCrNameEntry);
        FrameSendMessage(entry, UiNameCreatorIsValid, 0, uintptr_t(&valid));
        enabled = FrameIsEnabled(create);
    });
    EXPECT_TRUE(valid);
    EXPECT_FALSE(enabled) << "the preview profession is still outstanding";
    Do([&] {
        // The answer names the player's own agent; one for another agent would be ignored.
        const u32 answer[3] = {ChCliGetOwnAgentId(), 1, 0};
        FrameBroadcast(UI_MSG_PROFESSION_CHANGED, uintptr_t(answer), 0);
        enabled = FrameIsEnabled(create);
    });
    EXPECT_TRUE(enabled) << "a valid name, nothing pending";
    std::u16string read(kGcNameUnits + 1, u'\0');
    Do([&] { FrameSendMessage(Child(kCharCreateName), kCrNameGetText, kGcNameUnits + 1, uintptr_t(read.data())); });
    // The buffer is longer than the name, so going through c_str() cuts it at the terminator
    // before comparing.
    EXPECT_EQ(std::u16string(read.c_str()), u"Rowan Vale");
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Follows a created character to the end: the wizard waits for a posted reply, whose first word
// decides. 0 reports the character as created, 1 backs out, and 7 opens an error dialog without
// telling the parent until it is acknowledged.
TEST_F(CharCreateTest, SuccessAsksToUseTheCharacterAndTheReplyDecides) {
    for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
    Create();
    // The authentication side has a server to ask, as after a login.
    Do([] { GcConnSelect(0, nullptr); });
    struct Case {
        u32 result;
        std::vector<u32> notes;
        bool useError;
    };
    const Case cases[] = {{0, {kCharCreateNotifyCreated}, false},
                          {1, {kCharCreateNotifyBack}, false},
                          {7, {}, true}};
    for (const Case& k : cases) {
        // Both records outlive the wizard, so they are cleared by hand for each case.
        s_seen.notes.clear();
        s_entered = 0;
        Do([&] {
            for (u32 id : {kCharCreateError, kCharCreateUseError})
                if (const u32 c = FrameGetChild(wizard, id)) FrameDestroy(c);
        });
        // A fresh wizard per case: a created character is kept once.
        Do([&] {
            FrameDestroy(wizard);
            const CharCreateParams params{1, scene};
            wizard = FrameCreate(parent, 128, 3, CharCreateProc, uintptr_t(&params), nullptr);
            // Reset so that the name read back below must have been written in this round.
            PrSetString(kPrStringSecurityCharacterName, u"");
        });
        for (u32 i = 0; i < 5; ++i) Notify(kCharCreateStateNext, 6);
        Create();
        const u8 data[3] = {9, 8, 7};
        Created(3, data);
        EXPECT_NE(Child(kCharCreateWait), 0u) << k.result;
        EXPECT_EQ(s_entered, 1u) << "0x10000050 {0, 0}";
        EXPECT_EQ(Query(UI_MSG_LEAVE_QUERY), kCharCreateFlagCreated);
        EXPECT_FALSE(AllEnabled());
        std::u16string last;
        Do([&] { last = PrGetString(kPrStringSecurityCharacterName); });
        EXPECT_EQ(last, u"Rowan Vale");
        // Other posted events change nothing; the use-character reply decides.
        u8 result[4] = {u8(k.result), 0, 0, 0};
        Do([&] {
            // Same data under the neighbouring event number, so only the number can tell the two
            // apart; the wait must go on.
            const FrPostedMsg other{kUiChEventPlayReady + 1, 0, 4, result};
            FrMsgBroadcast(FrMsgPosted, uintptr_t(&other), 0);
        });
        EXPECT_NE(Child(kCharCreateWait), 0u);
        Do([&] {
            const FrPostedMsg reply{kUiChEventPlayReady, 0, 4, result};
            FrMsgBroadcast(FrMsgPosted, uintptr_t(&reply), 0);
        });
        EXPECT_EQ(Child(kCharCreateWait), 0u);
        EXPECT_EQ(s_seen.notes, k.notes) << k.result;
        EXPECT_EQ(Child(kCharCreateUseError) != 0, k.useError) << k.result;
        if (k.result == 0) {
            // One value from each part of the answer, to show that the key, extra word, data and
            // name all reach the parent after the wait.
            EXPECT_EQ(s_seen.created.key[3], 4u);
            EXPECT_EQ(s_seen.created.extra, 77u);
            EXPECT_EQ(s_seen.created.dataLength, 3u);
            EXPECT_EQ(s_seen.created.data[2], 7u);
            EXPECT_EQ(std::u16string(s_seen.created.name), u"Rowan Vale");
        }
        if (k.useError) {
            // The notes were still empty for this case, so the single back notification comes from
            // this acknowledgement.
            Do([&] { FrameNotifyParent(FrameGetChild(wizard, kCharCreateUseError), 6, 0, 0); });
            EXPECT_EQ(s_seen.notes, std::vector<u32>{kCharCreateNotifyBack}) << "acknowledged, back out";
        }
    }
}

}  // namespace
}  // namespace kvtest
