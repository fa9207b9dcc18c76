// The world view's answers to the notifications about agents, the camera,
// texts and windows: each row once with a valid payload, and the cases where
// a row must tell one reading of its payload from another.

#include "../GameUi.h"

#include "engine/controls/CtlFrameList.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/hud/GmAnim.h"
#include "ui/hud/GmOverlay.h"

#include <cmath>
#include <functional>

#include "avatars/AvAgent.h"
#include "avatars/AvSelect.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliVendor.h"
#include "client/CharMsg.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/GuCliApi.h"
#include "client/PyCliCmd.h"
#include "frames/FrFrame.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "engine/controls/CtlText.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtModelFloat.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"
#include "ui/world/GmApi.h"
#include "ui/game/controls/CreditsWindow.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/score/ScoreSummary.h"
#include "ui/world/GmPerson.h"
#include "../RecordingFrame.h"
#include "ui/world/GmContext.h"
#include "ui/hud/GmHint.h"
#include "ui/hud/GmNotifyText.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

// Drives the world view from outside: a test enters a test world, sends one notification code with
// a payload, then reads the view's frame tree for what came of it. Frames are checked by child id,
// procedure, style bits and layer, and chat output through a broadcast hook that fills a shared
// list. That list and the hooks live outside the fixture object, so they are cleared before a test
// and removed after it. The view must exist before a child can be looked up, so entering the world
// comes first. Payload structs are locals passed by address and stay alive through the call.
constexpr u32 kTestMap = 12;
constexpr u32 kOwn = 40;

// Holds the text pointer as it came in the broadcast and copies no characters, so a line is good
// only while the sender's text is.
struct ChatLine {
    u32 kind;
    const u16* text;
};
// At file scope because the hook lambdas capture nothing and can reach only static state.
std::vector<ChatLine> s_chat;
std::vector<std::string> s_hooks;

class GmViewNotifyTest : public GameUi {
protected:
    // The recorded frame messages, chat lines and hook names outlive a fixture object, so a test
    // that skipped this would count what an earlier one left.
    void SetUp() override {
        GameUi::SetUp();
        RecordingFrameForget();
        s_chat.clear();
        s_hooks.clear();
        GmContextSetHooksForTest([](const char* h) { s_hooks.push_back(h); });
    }
    // The hooks and lookups are reset before the base teardown, so that leaving the world no
    // longer calls into this file.
    void TearDown() override {
        CliSetBroadcastHooksForTest(nullptr);
        GmContextSetHooksForTest(nullptr);
        GmApiSetOwnerLookupForTest(nullptr);
        GmApiSetAllegianceLookupForTest(nullptr);
        // The call flips the switch and does not set it, hence the test that it is on: a blind
        // toggle would turn the texts on for the next test. It needs the view, so it has to run
        // before the base teardown.
        if (GmViewSkillTextsOn() && View()) Do([&] { GmViewSkillTextsToggle(View()); });
        GameUi::TearDown();
    }
    void Enter(u32 instance = 0) {
        EnterWorld(kTestMap, instance, kOwn);
        ASSERT_NE(View(), 0u);
    }
    // Broadcasts of other codes are dropped; for a chat line the first argument is a pointer to
    // the record. The tests call it after Enter, so lines written while entering the world are not
    // in the list.
    void ListenToChat() {
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            if (code != UI_MSG_CHAT_LINE) return;
            const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
            s_chat.push_back({line->kind, line->text});
        });
    }
    // Looks among the view's direct children only by id; the tests read 0 as no such child.
    u32 Child(u32 id) { return FrameGetChild(View(), id); }
    // Window ids are the registry row added to a fixed first id, so row numbers in the tables
    // below are not child ids themselves.
    u32 Window(u32 row) { return Child(kGmChildWindowFirst + row); }
    // The frame is dereferenced unchecked, so f must name a live frame.
    static s32 Layer(u32 f) { return FrFrameFromId(f)->relation.layer; }
    // Another player's record and agent, as the server sends them.
    void SecondPlayer(u32 player, u32 agent) {
        using loopsrv::Num;
        // Used for the position fields of the agent message that carry no finite point.
        const float inf = __builtin_inff();
        // The player's record goes first, then the message that ties player to agent, then the
        // agent itself.
        Recv(89, {Num(player), loopsrv::Text(u"Bea")});
        Recv(90, {Num(player), Num(agent), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bea")});
        // The agent carries the player number on top of kChCliPlayerBase, which must match the
        // number in the two messages before. It stands 50 units beside the spawn point on x.
        Recv(34, {Num(agent), Num(kChCliPlayerBase + player), Num(1), Num(0), Pt(kSpawn[0] + 50, kSpawn[1]), Num(0),
                  Pt(1, 0), Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0),
                  Pt(0, 0), Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        // Lets the client work through the three messages before the test looks at the agent.
        Run(16);
    }
    // Reads the log kept by RecordingFrameProc, so it tells something only about frames that run
    // that procedure.
    static bool Got(u32 f, u32 message) {
        const std::vector<u32> m = RecordingFrameMessages(f);
        return std::find(m.begin(), m.end(), message) != m.end();
    }
};

// Registry rows the notifications open, each once with a valid payload.
TEST_F(GmViewNotifyTest, NotificationsOpenTheirRegistryRows) {
    Enter();
    // Shared by several rows. The status button gets the address of the last element, so the first
    // word it reads is 3 and not the agent.
    const u32 words[4] = {kOwn, 1, 2, 3};
    static const char16_t kNotice[] = u"notice";
    const CharMsgDialog dialog{1, kOwn, u"Hello"};
    ChCliTransaction small{};
    small.kind = 1;
    small.agent = kOwn;
    // Copied after the agent is set, so the two records differ in kind alone: 1 must open row 54
    // and 6 row 55.
    ChCliTransaction exchange = small;
    exchange.kind = 6;
    const CharMsgValueText vote{4, u"vote", 0, 0};
    const u32 offer[10] = {};
    struct Case {
        const char* name;
        u32 code;
        uintptr_t payload;
        u32 row;
        u32 message;  // a control message the window got, 0: none asked
    };
    // Windows stay open from case to case. Rows 9 and 15 are asked for twice by different codes,
    // so the second request must leave the open window open and not toggle it shut. The deck
    // builder's payload is the agent id itself, where the other nonzero payloads are addresses.
    const Case cases[] = {
        {"account inventory", UI_MSG_AGENT_KIND_0, uintptr_t(words), 18, 0},
        {"tournament", UI_MSG_AGENT_KIND_1, uintptr_t(words), 9, 0},
        {"status button", UI_MSG_STATUS_BUTTON_SECONDARY, uintptr_t(&words[3]), 9, 0},
        {"feat board", UI_MSG_AGENT_KIND_2, uintptr_t(words), 12, 0},  // its own window now: its tests see the payload
        {"hair style", UI_MSG_AGENT_KIND_3, 0, 15, 0},
        {"hair style again", UI_MSG_HAIR_STYLE_OPEN, 0, 15, 0},
        {"mercenaries", UI_MSG_MERCENARY_ROSTER_OPEN, 0, 24, 0},
        {"help guide", UI_MSG_HELP_GUIDE_OPEN, 0, 16, 0},
        {"skill capture", UI_MSG_SKILL_CAPTURE_OFFER, uintptr_t(offer), 43, 0},
        {"skill place", UI_MSG_SKILL_PLACE_OFFER, uintptr_t(words), 44, 0},
        {"dialog", UI_MSG_DIALOG_OPEN, uintptr_t(&dialog), 25, 0},
        {"vendor", UI_MSG_TRANSACTION, uintptr_t(&small), 54, 0},
        {"exchange", UI_MSG_TRANSACTION, uintptr_t(&exchange), 55, 0},
        {"vote", UI_MSG_SERVER_NAME_255, uintptr_t(&vote), 56, 0},
        {"deck builder", UI_MSG_SKILLBAR_EDIT, kOwn, 10, 0},
        {"dye", UI_MSG_DYE_OPEN, uintptr_t(words), 11, 0},
        {"announcement", UI_MSG_SERVER_NOTICE_53, uintptr_t(kNotice), 7, 0},
    };
    for (const Case& c : cases) {
        Notify(c.code, c.payload);
        const u32 w = Window(c.row);
        ASSERT_NE(w, 0u) << c.name;
        // The expected procedure comes from the registry, so this checks that the window was built
        // from its row and not merely that some child has the id.
        EXPECT_TRUE(FrameHasHandler(w, GmViewWindowGetRow(c.row).proc)) << c.name;
        if (c.message) {
            EXPECT_TRUE(Got(w, c.message)) << c.name;
        }
    }
    EXPECT_EQ(GmViewVendorAgent(), kOwn) << "the vendor agent";
    // Each vendor window made a page of its record.
    for (u32 row : {54u, 55u}) EXPECT_EQ(VnFrameGetPageCount(Window(row)), 1u) << row;
    // Relies on the tournament window the loop left open.
    Notify(UI_MSG_AUTO_TOURN_TOGGLE);
    EXPECT_EQ(Window(9), 0u) << "the toggle closes an open tournament window";
    // The same code and agent as in the table: the first send opened the window, the second closes
    // it.
    Notify(UI_MSG_SKILLBAR_EDIT, kOwn);
    EXPECT_EQ(Window(10), 0u) << "and the skill bar edit its deck builder";
    Notify(UI_MSG_SKILL_TOME_OPEN, uintptr_t(words));
    EXPECT_EQ(Window(45), 0u) << "a tome of an item that does not exist stays closed";
}

// Children made by the notifications: id, style, layer, procedure and what
// they were told.
TEST_F(GmViewNotifyTest, NotificationsMakeTheirChildren) {
    Enter();
    const u32 value[2] = {5, 6};
    const CharMsgTwoTexts score{1, u"a", 2, u"b", 3};
    const u32 overlay[2] = {0xFFFF0000u, 1};
    // Here id is the plain child id under the view, not a registry row.
    struct Case {
        const char* name;
        u32 code;
        uintptr_t payload;
        u32 id;
        u32 style;
        s32 layer;
        u32 message;
        FrProc proc;
    };
    const Case cases[] = {
        {"rolling credits", UI_MSG_MISSION_BYTE, uintptr_t(value), 2, 128, -4, 64, CreditsWindowProc},
        {"credits", UI_MSG_CREDITS_OPEN, 0, 3, 1056, 0, 64, CreditsWindowProc},
        {"score summary", UI_MSG_SERVER_TEXTS_194, uintptr_t(&score), 99, 256, 3, FrMsgAttach, ScoreSummaryProc},
        {"overlay", UI_MSG_SCREEN_OVERLAY, uintptr_t(overlay), 9, 128, 1, FrMsgAttach, GmOverlayProc},
    };
    for (const Case& c : cases) {
        Notify(c.code, c.payload);
        const u32 f = Child(c.id);
        ASSERT_NE(f, 0u) << c.name;
        // Only a child run by the recording procedure has a message log, so the message column is
        // compared for such a child alone.
        const bool own = c.proc != RecordingFrameProc;
        EXPECT_TRUE(FrameHasHandler(f, c.proc)) << c.name;
        if (c.style) {
            // Masks the frame's style and wants every bit of the mask back: 1056 is 1024 + 32, and
            // a frame with just one of the two would fail.
            EXPECT_EQ(FrameTestStyle(f, c.style), c.style) << c.name;
        }
        EXPECT_EQ(Layer(f), c.layer) << c.name;
        if (!own) {
            EXPECT_TRUE(Got(f, c.message)) << c.name;
        }
    }
    // The redirect popup is the party window's own, on layer 2.
    Notify(UI_MSG_PARTY_OBSERVER_FLAG, 0);
    ASSERT_NE(Child(89), 0u);
    EXPECT_TRUE(FrameHasHandler(Child(89), PtRedirectProc));
    EXPECT_EQ(Layer(Child(89)), 2);
    // Child 3 is still open from the loop, where it already matched CreditsWindowProc. One frame
    // carries both procedures, and FrameHasHandler finds either.
    EXPECT_TRUE(FrameHasHandler(Child(3), UiCtlDlgProc)) << "the credits are a dialog";
    EXPECT_EQ(Find(u"DlgRedirect"), Child(89));
}

// Heads-up queues take their items; chat, whisper and examine go to their
// places.
TEST_F(GmViewNotifyTest, TextsGoToTheirQueuesAndTheChat) {
    Enter();
    ListenToChat();
    static const char16_t kText[] = u"text";
    Notify(UI_MSG_SERVER_TEXT, uintptr_t(kText));
    const u32 notify = Child(kGmChildNotifyText);
    // Starting from 0, FIRST_SIBLING gives the first child of the queue and NEXT_SIBLING walks on
    // until 0. Children that are not notices are passed over.
    u32 items = 0;
    for (u32 c = FrameGetRelative(notify, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(notify, FR_REL_NEXT_SIBLING, c))
        items += FrameHasHandler(c, GmNotifyTextProc) ? 1 : 0;
    EXPECT_EQ(items, 1u) << "one notice in the queue";

    const u32 hero[4] = {1, 2, 3, 4};
    Notify(UI_MSG_ACCT_HERO_ADDED, uintptr_t(hero));
    const u32 blurbs = Find(u"UnlockBlurb");
    ASSERT_NE(blurbs, 0u) << "the unlock queue is made on demand";
    // The second word is the mark's value, and 0 means there is none.
    const u32 unmarked[2] = {7, 0};
    Notify(UI_MSG_MAP_STATE_MARKED, uintptr_t(unmarked));
    // Counts every child of the queue: the hero made one, so 2 would mean that the unmarked map
    // state had been shown too.
    u32 count = 0;
    for (u32 c = FrameGetRelative(blurbs, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(blurbs, FR_REL_NEXT_SIBLING, c))
        ++count;
    EXPECT_EQ(count, 1u) << "a map state mark without its value shows nothing";

    static const char16_t kName[] = u"Aria";
    Notify(UI_MSG_WHISPER_TO, uintptr_t(kName));
    // The chat is real: it opened its entry with the name.
    EXPECT_NE(Find(u"Chat"), 0u);

    const PyCliCodeText error{1, TextGet(1)};
    Notify(UI_MSG_PARTY_ERROR, uintptr_t(&error));
    // Listening began at the top of the test, so a count of 1 also shows that the notice, the
    // hero, the map state and the whisper wrote no chat line. It must be fatal, since the next
    // line reads element 0.
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].kind, 7u);
    EXPECT_NE(Find(u"TxtError"), 0u) << "a chat line of kind 7 shows as the error text";
    EXPECT_EQ(Layer(Find(u"TxtError")), 1);
    Run(1600);
    Run(1600);
    EXPECT_EQ(Find(u"TxtError"), 0u) << "and fades away";
}

// The dialog row: an empty text closes only the first NPC window.
TEST_F(GmViewNotifyTest, AnEmptyDialogClosesOnlyTheFirstNpcWindow) {
    Enter();
    // Both windows are opened up front, because the point is what happens to the second while the
    // first closes.
    Do([&] {
        GmViewWindowShow(View(), kGmRowNpcInteract, 1, 0);
        GmViewWindowShow(View(), kGmRowNpcInteract2, 1, 0);
    });
    // A null text and a zero-length text must both count as empty.
    for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u""}) {
        // The pass before closed the first window, so it is opened again; the second is not, and
        // has to survive both passes.
        Do([&] { GmViewWindowShow(View(), kGmRowNpcInteract, 1, 0); });
        const CharMsgDialog empty{1, kOwn, text};
        Notify(UI_MSG_DIALOG_OPEN, uintptr_t(&empty));
        EXPECT_EQ(Window(kGmRowNpcInteract), 0u);
        EXPECT_NE(Window(kGmRowNpcInteract2), 0u);
    }
}

// The hero code is the tournament store's too: only a hero store record
// writes the line, and a notice is neither written nor logged.
TEST_F(GmViewNotifyTest, TheHeroModeLineComesOnlyFromHeroEntries) {
    Enter();
    ListenToChat();
    using loopsrv::Num;
    // The hero store is filled by real server messages, because the line is expected only for a
    // record that the store itself holds.
    ASSERT_TRUE(Recv(116, {Num(4), Num(3), Num(1), Num(2), Num(4), Num(5), Num(6), Num(0)}));
    ASSERT_TRUE(Recv(115, {Num(4), Num(60), Num(9), Num(1)}));
    const ChCliHeroEntry* hero = ChCliGetHeroEntry(60);
    ASSERT_NE(hero, nullptr);
    // The text looked for below depends on the mode, so the mode is pinned first.
    ASSERT_EQ(hero->aiMode, 1u);
    graphics.decodes.clear();
    Notify(UI_MSG_HERO_AI_MODE, uintptr_t(hero));
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].kind, 11u);
    EXPECT_TRUE(CodedHoldsText(s_chat[0].text, 56360)) << "the mode's text is nested, not spelled out";
    // Emptied so that the check below sees only what the two other payloads cause.
    s_chat.clear();
    LogCapture log;
    // Neither array is an entry of the hero store, although both arrive under the hero code. One
    // has four nonzero words and the other is all zero, so a test for zero alone could not tell
    // them from a hero.
    const u32 notice[4] = {5, 6, 7, 8}, ended[4] = {};
    Notify(UI_MSG_HERO_AI_MODE, uintptr_t(notice));
    Notify(UI_MSG_HERO_AI_MODE, uintptr_t(ended));
    EXPECT_TRUE(s_chat.empty());
    EXPECT_EQ(log.Count("GmView"), 0u);
}

// The placement offer keeps the sender's order: word 0 is the vendor agent.
TEST_F(GmViewNotifyTest, TheSkillPlacementOfferKeepsItsWords) {
    Enter();
    // Three different values, so a view that took the agent from another word would report 77 or 1
    // instead of 40.
    const u32 offer[3] = {kOwn, 77, 1};
    Notify(UI_MSG_SKILL_PLACE_OFFER, uintptr_t(offer));
    EXPECT_EQ(GmViewVendorAgent(), kOwn);
    ASSERT_NE(Window(44), 0u);
}

// A big transaction turns an open small vendor window into the big layout
// without a new window.
TEST_F(GmViewNotifyTest, ABigTransactionTurnsTheSmallVendorBig) {
    Enter();
    ChCliTransaction t{};
    t.kind = 1;
    t.agent = kOwn;
    t.isNew = 1;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    // Kept to be compared after the next transaction: an equal id shows the window was changed in
    // place.
    const u32 small = Window(kGmRowVendor);
    ASSERT_NE(small, 0u);
    // The window keeps its layout in its user value: 0 is small, 1 is big.
    EXPECT_EQ(FrameGetUserValue(small), 0u);
    t.kind = 8;
    t.isNew = 0;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    EXPECT_EQ(Window(kGmRowVendor), small) << "not recreated";
    EXPECT_EQ(FrameGetUserValue(small), 1u) << "big";
    // Back to the small kind, with isNew still 0. The change of layout goes one way, so the user
    // value stays 1.
    t.kind = 1;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    EXPECT_EQ(FrameGetUserValue(small), 1u) << "a small request leaves a big window big";
}

// Developer key 76 turns the skill-use lines on and off.
TEST_F(GmViewNotifyTest, SkillUseTextsFollowDeveloperKey76) {
    Enter();
    ListenToChat();
    // Word 0 is the own agent, and the same payload serves all four codes.
    const u32 use[2] = {kOwn, 1};
    // Needs the switch to be off at the start, which TearDown sees to after every test.
    Notify(UI_MSG_SKILL_EXECUTED, uintptr_t(use));
    EXPECT_TRUE(s_chat.empty()) << "off until the key";
    Do([&] { GmViewSkillTextsToggle(View()); });
    // Each of the four codes must write exactly one line, which makes 4, all of kind 5.
    for (u32 code : {UI_MSG_SKILL_CANCELED, UI_MSG_SKILL_EXECUTED, UI_MSG_AGENT_EVENT_48, UI_MSG_SKILL_INTERRUPTED})
        Notify(code, uintptr_t(use));
    ASSERT_EQ(s_chat.size(), 4u);
    for (const ChatLine& l : s_chat) EXPECT_EQ(l.kind, 5u);
    s_chat.clear();
    Do([&] { GmViewSkillTextsToggle(View()); });
    Notify(UI_MSG_SKILL_EXECUTED, uintptr_t(use));
    EXPECT_TRUE(s_chat.empty()) << "off again";
}

// The preset table at an intensity: y = x for preset 0, x squared otherwise.
TEST_F(GmViewNotifyTest, ScreenEffectPresetsFollowTheirFormula) {
    GmViewScreenEffectParams p{};
    // Preset 2 squares its input: 0.5 gives y = 0.25, so amount is 0.25 * 0.6 = 0.15 and scale is
    // 1 + 0.0025 = 1.0025.
    ASSERT_TRUE(GmViewScreenEffectCompute(2, 0.5f, &p));
    EXPECT_FLOAT_EQ(p.amount, 0.25f * 0.6f);
    EXPECT_FLOAT_EQ(p.scale, 0.25f * 0.01f + 1);
    EXPECT_FLOAT_EQ(p.colourWeight, 0.25f);
    EXPECT_FLOAT_EQ(p.extra[0], 0.25f * 0.01f);
    EXPECT_FLOAT_EQ(p.extra[1], 2.5757f);
    EXPECT_FLOAT_EQ(p.extra[2], 0.5f);
    EXPECT_EQ(p.colour[0], 67);
    // The same 0.5 stays 0.5 under preset 0, so amount is 0.3, twice that of preset 2.
    ASSERT_TRUE(GmViewScreenEffectCompute(0, 0.5f, &p));
    EXPECT_FLOAT_EQ(p.amount, 0.5f * 0.6f) << "preset 0 is linear";
    // A preset outside the table and an intensity that is not a number are both refused by the
    // return value.
    EXPECT_FALSE(GmViewScreenEffectCompute(9, 1, &p));
    EXPECT_FALSE(GmViewScreenEffectCompute(1, NAN, &p));
    LogCapture log;
    // The call that applies an effect returns no verdict here, so the refusal of preset 9 is read
    // from the log.
    GmViewScreenEffect(9, 1);
    EXPECT_GT(log.Count("screen effect"), 0u);
}


// The player marker: white for one player, cyan for a party, none for the
// own player.
TEST_F(GmViewNotifyTest, PlayerMarkersTakeTheirColours) {
    Enter();
    // The marker is asked for by player number but its child id is built from the agent: 0x4000000
    // + 61 = 0x400003D. Different numbers keep the two from being mixed up unnoticed.
    constexpr u32 kPlayer = 6, kAgent = 61;
    SecondPlayer(kPlayer, kAgent);
    ASSERT_TRUE(AvIsAgentValid(kAgent));
    const u32 ownPlayer = MsCliGetPlayerId();
    // The second pass runs with the marker of the first still there, so the same child id must now
    // show the party form.
    for (u32 count : {1u, 3u}) {
        Do([&] {
            PlayerGroupSetValue(kPlayer, count);
            GmViewPlayerMarkerCreate(View(), kPlayer);
        });
        const u32 marker = Child(0x4000000 + kAgent);
        ASSERT_NE(marker, 0u);
        EXPECT_TRUE(FrameHasHandler(marker, AtPartyProc));
        // One player shows its name label, a party its count in the party colour.
        if (count == 1) {
            EXPECT_NE(FrameGetChild(marker, 5), 0u);
        } else {
            // Child 4 of the marker is the count text, child 5 the name label that a single player
            // gets.
            const u32 text = FrameGetChild(marker, 4);
            ASSERT_NE(text, 0u);
            EXPECT_EQ(CtlTextGetColor(text), 0xFF00FFFFu);
        }
        EXPECT_EQ(Layer(marker), -7);
    }
    // The own agent is in the world as well, so the missing marker comes from the rule and not
    // from a missing agent.
    Do([&] { GmViewPlayerMarkerCreate(View(), ownPlayer); });
    EXPECT_EQ(Child(0x4000000 + kOwn), 0u) << "none for the own player";
}

// Title banners share child id 0 with the animation monitor: the record goes
// to the frame named so, never to the banner.
TEST_F(GmViewNotifyTest, TheMotionMonitorIsFoundByName) {
    Enter();
    u32 banner = 0;
    // Made before the monitor, so id 0 is already taken when the record arrives. It runs the
    // recording procedure, so that a message sent to it by mistake would be seen.
    Do([&] { banner = FrameCreate(View(), 0, kGmChildBanner, RecordingFrameProc, 0, u"Banner"); });
    ASSERT_NE(banner, 0u);
    const GmAnimRecord first{3, nullptr, nullptr, nullptr}, second{4, nullptr, nullptr, nullptr};
    Notify(UI_MSG_MOTION_MONITOR, uintptr_t(&first));
    const u32 monitor = Find(u"AnimMonitor");
    ASSERT_NE(monitor, 0u);
    EXPECT_NE(monitor, banner);
    // Both frames really have the same id, so an id lookup could not choose between them.
    EXPECT_EQ(FrameGetChildId(monitor), kGmChildBanner);
    u32 row = 0;
    // The row is looked up under 3, the first field of the record sent.
    Do([&] { row = CtlFrameListGetItem(GmAnimMonitorList(monitor), 3); });
    EXPECT_NE(row, 0u) << "the monitor has the record";
    EXPECT_FALSE(Got(banner, UI_MSG_MOTION_MONITOR));
    Notify(UI_MSG_MOTION_MONITOR, uintptr_t(&second));
    EXPECT_EQ(Find(u"AnimMonitor"), monitor) << "made once";
}

// A member who came online feeds the person list's kind-1 record, one who
// went offline the kind-0 record, with the character the member plays.
TEST_F(GmViewNotifyTest, AGuildMemberChangeFeedsThePersonList) {
    Enter();
    // Zero-filled because copy writes no terminator; the zeros after the copied characters end the
    // strings.
    GuildRosterEntry e{};
    std::u16string(u"Aria").copy(e.name, 4);
    std::u16string(u"Aria Dawn").copy(e.displayName, 9);
    std::u16string(u"hello").copy(e.text, 5);
    struct Case {
        u32 before, now;
        s32 kind;  // -1: no record
    };
    // Going from 0 to 1 must give kind 1, from 1 to 0 kind 0, and 1 to 1 is no change and gives no
    // record.
    for (const Case c : {Case{0, 1, 1}, Case{1, 0, 0}, Case{1, 1, -1}}) {
        // Each pass starts from an empty list, so the count can only be 0 or 1.
        Do([] { GmPersonClear(); });
        // The new state travels in the roster entry, the old one beside it in the change record;
        // the view has to compare the two.
        e.thirdValue = c.now;
        const GuCliMemberChanged change{&e, 0, c.before};
        Notify(UI_MSG_GUILD_MEMBER_CHANGED, uintptr_t(&change));
        Do([&] {
            EXPECT_EQ(GmPersonCount(), c.kind < 0 ? 0u : 1u) << c.before << " " << c.now;
            // Leaves only this lambda; the loop goes on.
            if (c.kind < 0) return;
            // The entry is named Aria and the search is in lower case, so the lookup must not
            // depend on case.
            const GmPersonRecord* r = GmPersonFind(u32(c.kind), u"aria");
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->guildText, u"Aria Dawn");
            // The entry's own text is hello, and it must not turn up as the friend text.
            EXPECT_TRUE(r->friendText.empty());
        });
    }
}

// The overhead attachment rows: each makes, updates or removes its child
// under its kind's base, and an agent past the ids makes none.
TEST_F(GmViewNotifyTest, AttachmentRowsMakeAndRemoveTheirChildren) {
    Enter();
    const u32 words[2] = {1149, 5};
    const AvFloatText text{kOwn, 0, words, 0xFF00FF00u, 0, 0};
    Notify(UI_MSG_AGENT_FLOAT_TEXT, uintptr_t(&text));
    AvFloatNumber number{};
    number.agentId = kOwn;
    // A negative amount passes through an unsigned field: -12 is stored as 0xFFFFFFF4.
    number.a = u32(-12);
    Notify(UI_MSG_AGENT_FLOAT_NUMBER, uintptr_t(&number));
    AvFloatValue value{};
    value.agentId = kOwn;
    value.a = 471;
    Notify(UI_MSG_AGENT_FLOAT_VALUE, uintptr_t(&value));
    // All three elements have the one id 0x1000000 + 40 = 0x1000028. A lookup by id returns a
    // single frame, so the children are walked and told apart by procedure.
    u32 floats = 0, numbers = 0, texts = 0;
    for (u32 c = FrameGetRelative(View(), FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(View(), FR_REL_NEXT_SIBLING, c)) {
        if (FrameGetChildId(c) != 0x1000000 + kOwn) continue;
        EXPECT_EQ(Layer(c), -7);
        floats += FrameHasHandler(c, AtFloatProc);
        numbers += FrameHasHandler(c, AtModelNumberProc);
        texts += FrameHasHandler(c, AtModelTextProc);
    }
    EXPECT_EQ(floats, 1u);
    EXPECT_EQ(numbers, 1u);
    EXPECT_EQ(texts, 1u);
    const u32 agent[1] = {kOwn};
    Notify(UI_MSG_AGENT_FLOAT_NUMBER_CLEAR, uintptr_t(agent));
    EXPECT_EQ(Child(0x1000000 + kOwn), 0u) << "every floating element of the agent goes";

    AvLabelRecord label{};
    label.agentId = kOwn;
    label.name = u"Own";
    Notify(UI_MSG_AGENT_LABEL_SHOW, uintptr_t(&label));
    const u32 plate = Child(0x3000000 + kOwn);
    ASSERT_NE(plate, 0u);
    EXPECT_TRUE(FrameHasHandler(plate, AtNameProc));
    EXPECT_EQ(FrameTestStyle(plate, 256), 256u);
    const AvLabelHide hide{kOwn, 0};
    Notify(UI_MSG_AGENT_LABEL_HIDE, uintptr_t(&hide));
    EXPECT_EQ(Child(0x3000000 + kOwn), 0u);

    const CharMsgValueText speech{kOwn, u"hi", 0, 0};
    Notify(UI_MSG_SERVER_TEXT_167, uintptr_t(&speech));
    EXPECT_TRUE(FrameHasHandler(Child(0x2000000 + kOwn), AtMonologProc));
    Notify(UI_MSG_AGENT_SPEECH_CLEAR, uintptr_t(agent));
    EXPECT_EQ(Child(0x2000000 + kOwn), 0u);
    const CharMsgChatAgent say{1, TextGet(1), nullptr, kOwn, 0}, suppressed{1, TextGet(1), nullptr, kOwn, 1},
        other{2, TextGet(1), nullptr, kOwn, 0};
    // Sent while the agent has no bubble, so one made by mistake would show. The line sent after
    // them differs from the first only in its last field and from the second only in its kind.
    for (const CharMsgChatAgent* c : {&suppressed, &other}) Notify(UI_MSG_CHAT_AGENT, uintptr_t(c));
    EXPECT_EQ(Child(0x2000000 + kOwn), 0u) << "suppressed lines and other kinds make no bubble";
    Notify(UI_MSG_CHAT_AGENT, uintptr_t(&say));
    EXPECT_NE(Child(0x2000000 + kOwn), 0u);

    LogCapture log;
    AvFloatNumber far = number;
    // The first id that does not fit: 0x1000000 + 0x1000000 = 0x2000000 is already the speech
    // bubble id of agent 0, so the view must refuse it and log that.
    far.agentId = 0x1000000;
    Notify(UI_MSG_AGENT_FLOAT_NUMBER, uintptr_t(&far));
    EXPECT_EQ(Child(0x2000000), 0u);
    EXPECT_GT(log.Count("past the agent ids"), 0u);
}


// The message layer's timed hint and the world input's interaction hint are
// one record: each shows once in the Hint queue, a second of one id does not.
TEST_F(GmViewNotifyTest, TimedHintsQueueOncePerId) {
    Enter();
    const u32 hint = Child(kGmChildHint);
    ASSERT_NE(hint, 0u);
    // Counts the queue's hints by procedure, leaving out other children.
    auto items = [&] {
        u32 n = 0;
        for (u32 c = FrameGetRelative(hint, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(hint, FR_REL_NEXT_SIBLING, c))
            n += FrameHasHandler(c, GmHintProc) ? 1 : 0;
        return n;
    };
    // The two records have different ids, 7 and 0x10000000, so neither may push out or hide the
    // other.
    const CharMsgTimed server{7, u"tag", 1, 5000, 2};
    const CharMsgTimed input{0x10000000, TextChars(TextGet(2243)), 0, 15000, 18};
    // Three sends make two hints, because the last repeats id 7 while the first hint of that id is
    // still in the queue.
    for (const CharMsgTimed* r : {&server, &input, &server}) Notify(UI_MSG_SERVER_TIMED, uintptr_t(r));
    EXPECT_EQ(items(), 2u);
    const u32 end[1] = {7};
    Notify(UI_MSG_SERVER_VALUE_124, uintptr_t(end));
    Run(16);
}

}  // namespace
}  // namespace kvtest
