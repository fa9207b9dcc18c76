// The party client through the party channel's bytes: the member model, the
// leader's commands and their gates, the party search, and the server
// messages it drops.

#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"

#include "CliKit.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Bytes;
using loopsrv::Num;
using loopsrv::Text;

// One broadcast as the listener saw it. Everything is copied, so a test can compare it after the
// client has changed or freed what the payload pointed to.
struct Note {
    u32 code;
    std::vector<u32> words;
    std::u16string text;  // a notice's, a result's or the server's text
};

// The list is shared by the listener, a plain function, and the tests. The tests clear it before
// the stretch they want to measure, since nothing else empties it between two messages.
std::vector<Note>& Notes() {
    static std::vector<Note> notes;
    return notes;
}

// The payload as words: a party and the entry's key for the entry notes.
void PartyListener(u32 code, uintptr_t first, uintptr_t) {
    // Some payloads are plain rows of u32 and are read through this view. The cases with pointers
    // in their payload use the matching structure instead.
    const auto* w = reinterpret_cast<const u32*>(first);
    Note n{code, {}, {}};
    switch (code) {
        case UI_MSG_PARTY_PLAYER_JOINED:
        case UI_MSG_PARTY_PLAYER_FLAG0_ON:
        case UI_MSG_PARTY_PLAYER_FLAG0_OFF:
        case UI_MSG_PARTY_PLAYER_FLAG2_ON:
        case UI_MSG_PARTY_PLAYER_FLAG2_OFF:
        case UI_MSG_PARTY_PLAYER_FLAG1_CHANGED: {
            const auto* p = reinterpret_cast<const PyCliPlayerNote*>(first);
            // The flags are those at the time of the broadcast, so a later change to the same
            // entry doesn't alter a note already taken.
            n.words = {p->party, p->entry->playerId, p->entry->flags};
            break;
        }
        case UI_MSG_PARTY_HENCHMAN_ADDED: {
            const auto* p = reinterpret_cast<const PyCliHenchmanNote*>(first);
            n.words = {p->party, p->entry->agentId};
            break;
        }
        case UI_MSG_PARTY_HERO_ADDED: {
            const auto* p = reinterpret_cast<const PyCliHeroNote*>(first);
            n.words = {p->party, p->entry->agentId};
            break;
        }
        case UI_MSG_PARTY_MINION_ADDED: {
            const auto* p = reinterpret_cast<const PyCliMinionNote*>(first);
            n.words = {p->party, *p->agent};
            break;
        }
        case UI_MSG_PARTY_ERROR:
        case UI_MSG_PARTY_ENTER_FAILED:
        // Only the code is kept. The leader gate steps compare it as word 0, which is also where a
        // command result has its code.
        case UI_MSG_PARTY_READY_FAILED: n.words = {reinterpret_cast<const PyCliCodeText*>(first)->code}; break;
        case UI_MSG_PARTY_COMMAND_RESULT: {
            const auto* p = reinterpret_cast<const PyCliCommandResult*>(first);
            n.words = {p->code, p->value};
            // The text pointer is untyped and is read as a string only when the value is 8. With
            // other values just the two numbers are noted.
            if (p->value == 8 && p->text) n.text = static_cast<const char16_t*>(p->text);
            break;
        }
        case UI_MSG_PARTY_NOTICE: {
            const auto* p = reinterpret_cast<const PyCliNotice*>(first);
            if (p->text) n.text = p->text;
            break;
        }
        case UI_MSG_PARTY_SERVER_TEXT: {
            // Here the payload pointer is the string itself, with no structure around it, and it
            // may be null.
            if (first) n.text = reinterpret_cast<const char16_t*>(first);
            break;
        }
        case UI_MSG_PARTY_SEARCH_CHANGED: {
            const auto* p = reinterpret_cast<const PyCliSearchChange*>(first);
            n.words = {p->entry->index, p->mask};
            break;
        }
        case UI_MSG_PARTY_CHOICE_LIST: {
            const auto* p = reinterpret_cast<const PyCliChoiceList*>(first);
            // The list is flattened: first the values, then three words for each triple. Two
            // values and one triple give 2 + 3 * 1 = 5 words.
            n.words.assign(p->values, p->values + p->valueCount);
            n.words.insert(n.words.end(), p->triples, p->triples + 3 * p->tripleCount);
            break;
        }
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
        case UI_MSG_PARTY_PLAYER_LEFT:
        case UI_MSG_PARTY_VALUE_CHANGED:
        case UI_MSG_PARTY_OFFER_REMOVED:
        case UI_MSG_PARTY_MINION_REMOVED:
        case UI_MSG_PARTY_OWN_SET: n.words = {w[0], w[1]}; break;
        case UI_MSG_PARTY_MARK_CHANGED: n.words = {w[0], w[1], w[2]}; break;
        case UI_MSG_PARTY_HENCHMEN_CLEARED:
        case UI_MSG_PARTY_OFFER_IN_ADDED:
        case UI_MSG_PARTY_OFFER_OUT_ADDED:
        case UI_MSG_PARTY_BATTLE_MODE:
        case UI_MSG_PARTY_ACTIVE:
        case UI_MSG_PARTY_STATE_ACTIVE:
        case UI_MSG_PARTY_SEARCH_OWN_ENTRY:
        case UI_MSG_PARTY_SEARCH_REMOVED:
        case UI_MSG_PARTY_SEARCH_REQUEST_IN:
        case UI_MSG_PARTY_SEARCH_REQUEST_OUT:
        case UI_MSG_PARTY_SEARCH_REQUEST_GONE: n.words = {w[0]}; break;
        // Other codes are still recorded, without words, so a test can count them.
        // UI_MSG_PARTY_BATTLES_CHANGED is counted this way.
        default: break;
    }
    Notes().push_back(n);
}

using Words = std::vector<u32>;

class PyCliTest : public CliTest {
public:
    // The list is emptied before the listener is installed, so a test starts with no notes of an
    // earlier one.
    void SetUp() override {
        CliTest::SetUp();
        Notes().clear();
        CliSetBroadcastHooksForTest(PartyListener);
    }
    // The party client keeps its state outside the fixture, so it is reset here or a party would
    // live on into the next test. The reset comes before the base tear-down and is skipped when
    // `table` is null.
    void TearDown() override {
        if (table) PyCliReset();
        CliTest::TearDown();
    }
    // Party `id` made the own party, with the player and the leader flag.
    void OwnParty(u32 id, u32 player, u32 leader) {
        // The party arrives as a snapshot, 468 to 469, and 436 then makes it the own one. Parties
        // sent without 436, such as 7 and 8 in later tests, are reached by their id only. A failed
        // ASSERT ends this helper but not the test that called it.
        ASSERT_TRUE(Send({468, {Num(id)}}));
        ASSERT_TRUE(Send({461, {Num(id), Num(player), Num(1)}}));
        ASSERT_TRUE(Send({469, {Num(id)}}));
        ASSERT_TRUE(Send({436, {Num(id), Num(leader)}}));
        Notes().clear();
        // Reading the sent messages also drains them, so together with the cleared notes a test
        // sees only what it causes itself.
        Sent();
    }
    // 437 and 439 take the same fields, so the message id is a parameter. A tournament of 0 means
    // that the entry names none.
    bool Battle(u32 id, u32 index, u32 kind, u32 tournament) {
        return Send({id, {Num(index), Num(kind), Text(u"Arena"), Num(1), Num(2), Num(tournament)}});
    }
    // The sixth and seventh fields are parameters because message 484 updates just these two
    // later. The rest stay fixed, so sending an index again differs only in what the caller
    // varies.
    bool SearchEntry(u32 index, u32 sixth, u32 seventh, const std::u16string& name = u"Band") {
        return Send({479, {Num(index), Num(2), Num(3), Num(4), Num(5), Num(sixth), Num(seventh), Text(name),
                           Text(u"hi"), Num(8), Num(9), Num(10), Num(11)}});
    }
    // The copies keep the order of arrival, so back() is the latest note of that code.
    std::vector<Note> Heard(u32 code) {
        std::vector<Note> out;
        for (const Note& n : Notes())
            if (n.code == code) out.push_back(n);
        return out;
    }
    // Each message becomes its code followed by the number of each field. A text field adds an
    // element too but doesn't show its text, so texts have to be checked elsewhere. The call
    // drains the queue: a second one returns only what was sent in between.
    std::vector<Words> SentFields() {
        std::vector<Words> out;
        for (const loopsrv::Msg& m : Sent()) {
            Words v{m.code};
            for (const loopsrv::Field& f : m.fields) v.push_back(f.num);
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(PyCliTest, NotificationsNameTheOwnPartyAsZero) {
    OwnParty(5, 1, 1);
    ASSERT_TRUE(Send({461, {Num(5), Num(2), Num(3)}}));
    // Party 0 in a message also means the own party. Player 2 joined with flags 3 and is heard
    // with 3 again, so switching on a flag that is already on still notifies.
    ASSERT_TRUE(Send({464, {Num(0), Num(2)}}));
    ASSERT_TRUE(Send({476, {Num(5), Num(9)}}));
    ASSERT_TRUE(Send({466, {Num(5), Num(2)}}));
    const std::vector<std::pair<u32, Words>> want = {
        {UI_MSG_PARTY_PLAYER_JOINED, {0, 2, 3}},
        {UI_MSG_PARTY_PLAYER_FLAG0_ON, {0, 2, 3}},
        {UI_MSG_PARTY_VALUE_CHANGED, {0, 9}},
        {UI_MSG_PARTY_PLAYER_LEFT, {0, 2}},
    };
    // The size is asserted first because the loop indexes the notes by position. The order of the
    // notes is part of the check.
    ASSERT_EQ(Notes().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Notes()[i].code, want[i].first) << i;
        EXPECT_EQ(Notes()[i].words, want[i].second) << i;
    }
    EXPECT_EQ(PyCliGetPartyValue(0), 9u);
    EXPECT_EQ(PyCliGetPartyId(), 5u);
    EXPECT_EQ(PyCliIsLeader(), 1u);
}

TEST_F(PyCliTest, DuplicatesAndTheDisplayIndex) {
    OwnParty(5, 1, 0);
    ASSERT_TRUE(Send({449, {Num(0), Num(70), Text(u"Mhenlo"), Num(1), Num(2)}}));
    // The second henchman with agent 70 is ignored without a note, even though its name differs:
    // the agent alone decides what a duplicate is.
    ASSERT_TRUE(Send({449, {Num(0), Num(70), Text(u"Again"), Num(1), Num(2)}}));
    // Player 1 now has two entries. Hero 80 is found through its owner, so it is listed under both
    // of them, at positions 1 and 3.
    ASSERT_TRUE(Send({461, {Num(0), Num(1), Num(0)}}));
    ASSERT_TRUE(Send({452, {Num(0), Num(1), Num(80), Num(3), Num(4)}}));
    ASSERT_TRUE(Send({452, {Num(0), Num(99), Num(81), Num(3), Num(4)}}));  // its owner is no member
    EXPECT_EQ(PyCliGetPartyHenchmanCount(0), 1u) << "a henchman is kept once";
    EXPECT_EQ(PyCliGetPartyPlayerEntryCount(0), 2u) << "a player twice is kept twice";
    EXPECT_EQ(PyCliGetPartyHeroCount(0), 2u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_HENCHMAN_ADDED).size(), 1u);
    // Players with their heroes, then henchmen; a hero of no member has no entry.
    const std::vector<Words> index = {{0, 0, 1}, {1, 1, 80}, {2, 0, 1}, {3, 1, 80}, {4, 1, 70}};
    // A row holds position, kind and key. Kind 0 is a player with its player id; kind 1 is a hero
    // or a henchman with its agent id. Hero 81 raises the hero count to 2 but takes no row, so the
    // index ends at 4.
    for (u32 i = 0; i < index.size(); ++i) {
        const PartyIndexEntry* e = PyCliGetPartyIndexEntry(0, i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ((Words{e->position, e->kind, e->key}), index[i]) << i;
    }
    EXPECT_EQ(PyCliGetPartyIndexEntry(0, 5), nullptr);
    EXPECT_EQ(PyCliFindPartyEntryByAgent(0, 81), nullptr);
    ASSERT_NE(PyCliFindPartyEntryByAgent(0, 70), nullptr);
    EXPECT_EQ(PyCliFindPartyEntryByAgent(0, 70)->position, 4u);
    EXPECT_EQ(PyCliFindPartyEntryByPlayer(5, 1)->kind, 0u);
    // One of the two entries of player 1 goes and takes one listing of hero 80 with it. What
    // remains is player 1, hero 80 and henchman 70 at positions 0, 1 and 2.
    ASSERT_TRUE(Send({466, {Num(0), Num(1)}}));
    EXPECT_EQ(PyCliGetPartyPlayerEntryCount(0), 1u) << "a removal takes the first one only";
    EXPECT_EQ(PyCliFindPartyEntryByAgent(0, 70)->position, 2u) << "the index follows the change";
}

TEST_F(PyCliTest, ASnapshotOfAnExistingPartyReplacesItsMembersSilently) {
    OwnParty(5, 1, 0);
    // The minion is added by a local call and not by a server message. The snapshot below has no
    // minions in it, so it must not be read as saying that there are none.
    PyCliAddMinion(0, 90);
    ASSERT_TRUE(Send({449, {Num(5), Num(70), Text(u"Old"), Num(1), Num(2)}}));
    ASSERT_TRUE(Send({476, {Num(5), Num(4)}}));
    Notes().clear();
    // What comes between 468 and 469 replaces the players, henchmen and heroes as a whole. Player
    // 1 and henchman 70 vanish without a removal message, while the party value of 4 is kept.
    ASSERT_TRUE(Send({468, {Num(5)}}));
    ASSERT_TRUE(Send({461, {Num(5), Num(2), Num(0)}}));
    ASSERT_TRUE(Send({461, {Num(5), Num(3), Num(0)}}));
    ASSERT_TRUE(Send({452, {Num(5), Num(2), Num(80), Num(1), Num(0)}}));
    ASSERT_TRUE(Send({469, {Num(5)}}));
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(PyCliGetPartyPlayerEntryCount(0), 2u);
    EXPECT_EQ(PyCliGetPartyPlayerEntry(0, 0)->playerId, 2u);
    EXPECT_EQ(PyCliGetPartyHenchmanCount(0), 0u);
    EXPECT_EQ(PyCliGetPartyHeroCount(0), 1u);
    ASSERT_EQ(PyCliGetPartyMinionCount(0), 1u) << "minions stay";
    EXPECT_EQ(*PyCliGetPartyMinion(0, 0), 90u);
    EXPECT_EQ(PyCliGetPartyValue(0), 4u);
    // The view is told once to refresh all agents, in place of a note for each member that came or
    // went.
    EXPECT_TRUE(AvCalled("AvRefreshAllAgents 0 0 0"));
    // A new party arrives whole and is reachable by its id.
    ASSERT_TRUE(Send({468, {Num(7)}}));
    ASSERT_TRUE(Send({449, {Num(7), Num(71), Text(u"Ally"), Num(1), Num(2)}}));
    ASSERT_TRUE(Send({469, {Num(7)}}));
    EXPECT_EQ(PyCliGetPartyHenchmanCount(7), 1u);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(PyCliTest, MarksFollowThePlayers) {
    OwnParty(5, 1, 0);
    for (u32 p : {2u, 3u}) ASSERT_TRUE(Send({461, {Num(0), Num(p), Num(0)}}));
    // The latest mark goes to the front: player 1 and then player 3 are marked, so index 0 gives 3
    // and index 1 gives 1. Player 9 is in no entry and leaves the list as it is.
    ASSERT_TRUE(Send({54, {Num(1), Num(101)}}));
    ASSERT_TRUE(Send({54, {Num(3), Num(103)}}));
    ASSERT_TRUE(Send({54, {Num(9), Num(109)}}));  // not a member: nothing
    EXPECT_EQ(PyCliGetMarkedPlayer(0)->playerId, 3u);
    EXPECT_EQ(PyCliGetMarkedPlayer(1)->playerId, 1u);
    EXPECT_EQ(PyCliGetMarkedPlayer(2), nullptr);
    // A value of 0 clears a mark. The note carries the new top player, its value and the player
    // whose mark changed, here 1, 101 and 3.
    ASSERT_TRUE(Send({54, {Num(3), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_PARTY_MARK_CHANGED).back().words, (Words{1, 101, 3})) << "the top was cleared";
    ASSERT_TRUE(Send({54, {Num(3), Num(103)}}));
    // Player 3 was marked again and is the top, so clearing player 1 leaves the top alone. The
    // note then has zeros in place of a new top and names only player 1.
    ASSERT_TRUE(Send({54, {Num(1), Num(0)}}));
    EXPECT_EQ(Heard(UI_MSG_PARTY_MARK_CHANGED).back().words, (Words{0, 0, 1})) << "not the top";
    // Player 2 leaves: player 3's mark moves down with its position.
    ASSERT_TRUE(Send({466, {Num(0), Num(2)}}));
    // Players 1, 2 and 3 stood at positions 0, 1 and 2. A mark left at position 2 would point past
    // the two remaining players.
    ASSERT_NE(PyCliGetMarkedPlayer(0), nullptr);
    EXPECT_EQ(PyCliGetMarkedPlayer(0)->playerId, 3u);
    ASSERT_TRUE(Send({466, {Num(0), Num(3)}}));
    EXPECT_EQ(PyCliGetMarkedPlayer(0), nullptr) << "a player who left is no mark";
}

TEST_F(PyCliTest, LeavingNeedsAnotherMember) {
    OwnParty(5, 1, 0);
    PyCliLeaveParty();
    EXPECT_TRUE(SentFields().empty()) << "alone";
    // A hero is enough to count as another member, even one that belongs to the only player. The
    // same call now sends 169.
    ASSERT_TRUE(Send({452, {Num(0), Num(1), Num(80), Num(1), Num(0)}}));
    PyCliLeaveParty();
    EXPECT_EQ(SentFields(), (std::vector<Words>{{169}}));
}

TEST_F(PyCliTest, LeaderCommandGates) {
    OwnParty(5, 1, 1);
    // The steps share one client and run in this order, so a step without `prepare` builds on the
    // one before. The second enter is busy only because the first sent 159 and got no answer.
    // Moving or removing a step changes what the later ones meet.
    struct Step {
        const char* name;
        std::function<void(PyCliTest*)> prepare;
        std::function<void()> command;
        std::vector<Words> sent;
        u32 note;  // 0: none
        u32 code;
    } steps[] = {
        {"enter", nullptr, PyCliEnterBattleMode, {{159}}, 0, 0},
        {"enter while pending", nullptr, PyCliEnterBattleMode, {}, UI_MSG_PARTY_ERROR, kPyCliCodeBusy},
        {"selection on", [](auto* t) { ASSERT_TRUE(t->Send({443, {}})); }, PyCliEnterBattleMode, {},
         UI_MSG_PARTY_ERROR, kPyCliCodeRefused},
        {"choose an empty slot", nullptr, [] { PyCliChooseBattle(3, u"go"); }, {}, UI_MSG_PARTY_COMMAND_RESULT,
         kPyCliCodeRefused},
        {"choose", [](auto* t) { ASSERT_TRUE(t->Battle(437, 3, 1, 0)); }, [] { PyCliChooseBattle(3, u"go"); },
         {{171, 3}}, 0, 0},
        {"start while choosing", nullptr, [] { PyCliStartBattle(877, 0, 1); }, {}, UI_MSG_PARTY_COMMAND_RESULT,
         kPyCliCodeBusy},
        {"start here", [](auto* t) { ASSERT_TRUE(t->Send({485, {Num(80)}})); }, [] { PyCliStartBattle(877, 5, 1); },
         {{172, 1}}, 0, 0},
        {"start for a map", [](auto* t) { ASSERT_TRUE(t->Send({485, {Num(80)}})); },
         [] { PyCliStartBattle(12, 5, 0); }, {{173, 12, 5, 0}}, 0, 0},
        {"not the leader", [](auto* t) {
             // 485 first ends the pending battle command and 460 then takes the leadership away,
             // so the refusal comes from the leader gate and not from the busy one.
             ASSERT_TRUE(t->Send({485, {Num(80)}}));
             ASSERT_TRUE(t->Send({460, {Num(0)}}));
         },
         PyCliLeaveBattleMode, {}, UI_MSG_PARTY_ERROR, kPyCliCodeNotLeader},
        {"invite refused", nullptr, [] { EXPECT_NE(PyCliInvite(4), 0u); }, {}, 0, 0},
        {"ready", nullptr, PyCliSetReady, {{170}}, 0, 0},
        {"ready twice", nullptr, PyCliSetReady, {}, UI_MSG_PARTY_ERROR, kPyCliCodeRefused},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The preparation runs before the queue and the notes are emptied, so its own traffic
        // isn't mistaken for the effect of the command.
        if (s.prepare) s.prepare(this);
        Sent();
        Notes().clear();
        s.command();
        std::vector<Words> sent = SentFields();
        for (Words& w : sent)
            if (w[0] == 171) w.resize(2);  // the text is a string field
        EXPECT_EQ(sent, s.sent);
        // A step with note 0 checks only what was sent. The refused invitation checks its return
        // value inside the command itself.
        if (s.note) {
            ASSERT_EQ(Heard(s.note).size(), 1u);
            EXPECT_EQ(Heard(s.note)[0].words[0], s.code);
        }
    }
}

TEST_F(PyCliTest, BattleEntriesAndTheirVisibility) {
    OwnParty(5, 1, 1);
    ASSERT_TRUE(Send({443, {}}));
    Notes().clear();
    // Five entries are sent and only 1 and 5 are listed in the end. Being stored, being announced
    // and being visible are separate matters for an entry.
    ASSERT_TRUE(Battle(437, 1, 1, 0));
    ASSERT_TRUE(Battle(437, 2, 6, 0));  // stored without a notification
    ASSERT_TRUE(Battle(437, 3, 7, 0));  // kind 7 needs a tournament
    ASSERT_TRUE(Battle(439, 4, 2, 5));  // names a tournament that is not known
    ASSERT_TRUE(Battle(439, 5, 3, 0));
    EXPECT_EQ(Heard(UI_MSG_PARTY_BATTLES_CHANGED).size(), 2u);
    std::vector<u32> visible;
    // The cursor starts at 0 and is moved on by each call. A null result ends the walk.
    u32 cursor = 0;
    while (const PartyBattleEntry* e = PyCliNextVisibleBattleEntry(&cursor)) visible.push_back(e->index);
    EXPECT_EQ(visible, (std::vector<u32>{1, 5}));
    // An entry that the walk skips can still be read by its index.
    ASSERT_NE(PyCliGetBattleEntry(3), nullptr);
    EXPECT_EQ(std::u16string(PyCliGetBattleEntry(3)->name), u"Arena");
    ASSERT_TRUE(Send({441, {Num(1)}}));
    EXPECT_EQ(PyCliGetBattleEntry(1), nullptr);
    // 441 removed one entry; 444 ends the selection and takes the remaining ones with it. The
    // notes were cleared after 443 switched the selection on, so the single active note is the one
    // for switching it off.
    ASSERT_TRUE(Send({444, {}}));
    EXPECT_EQ(PyCliGetBattleEntry(5), nullptr);
    EXPECT_EQ(PyCliIsActive(), 0u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_ACTIVE).size(), 1u);
}

TEST_F(PyCliTest, PartyStateAndOffers) {
    OwnParty(5, 1, 1);
    ASSERT_TRUE(Send({468, {Num(8)}}));
    ASSERT_TRUE(Send({461, {Num(8), Num(40), Num(0)}}));
    ASSERT_TRUE(Send({469, {Num(8)}}));
    // 454 links party 8 as an outgoing offer. Player 40 is then found through the members of that
    // party, which is why its snapshot had to come first.
    ASSERT_TRUE(Send({454, {Num(8)}}));
    EXPECT_EQ(PyCliIsPlayerInOutgoingOffer(40), 1u);
    u32 ids[4], n = 0;
    PyCliCollectOutgoingOffers(ids, 4, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ids[0], 8u);
    // Cancelling only sends the request. The offer stays linked until the server answers with 459,
    // which removes it and is heard as {8, 3}.
    PyCliOfferCancel(8);
    EXPECT_EQ(SentFields(), (std::vector<Words>{{164, 8}}));
    ASSERT_TRUE(Send({459, {Num(8)}}));
    EXPECT_EQ(Heard(UI_MSG_PARTY_OFFER_REMOVED).back().words, (Words{8, 3}));
    EXPECT_EQ(PyCliIsPlayerInOutgoingOffer(40), 0u);
    // The state: only a change from or to 0 is heard; the same state twice
    // changes the request bits alone.
    ASSERT_TRUE(Send({475, {Num(2), Num(1), Text(u"Ready?")}}));
    ASSERT_TRUE(Send({475, {Num(3), Num(0), Text(u"")}}));
    EXPECT_EQ(PyCliTestStateOrValue(), 1u);
    ASSERT_TRUE(Send({475, {Num(3), Num(1), Text(u"")}}));
    EXPECT_EQ(Heard(UI_MSG_PARTY_STATE_ACTIVE).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_NOTICE).size(), 1u);
    EXPECT_EQ(PyCliGetFlags() & kPyCliFlagNotice, kPyCliFlagNotice);
    // Back to 0, the second change that is heard: it adds another active note to the one from the
    // start.
    ASSERT_TRUE(Send({475, {Num(0), Num(0), Text(u"")}}));
    EXPECT_EQ(PyCliHasPartyState(), 0u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_ACTIVE).size(), 2u);  // 1, then 0
}

// The party's server texts are coded (string 8 with a text parameter, ended
// by 1): the notice and the state's status lines, the server text box and
// the command result keep their structure words as sent.
TEST_F(PyCliTest, ServerTextsKeepTheirCodedStructure) {
    // Nine units: 0x108, 0x107, the six of the text and the closing 1. None is zero, so the copies
    // made up to a terminator keep them all. Stripping control units, as is done for a henchman's
    // name, would lose the last one.
    const std::u16string coded = u"\x0108\x0107" u"Ready?\x0001";
    struct Case {
        const char* name;
        loopsrv::Msg msg;
        u32 code;
    } cases[] = {
        {"445 the notice", {445, {Num(0), Num(1), Text(coded)}}, UI_MSG_PARTY_NOTICE},
        {"475 a state with its text", {475, {Num(2), Num(1), Text(coded)}}, UI_MSG_PARTY_NOTICE},
        {"470 the server text", {470, {Text(coded)}}, UI_MSG_PARTY_SERVER_TEXT},
        {"486 the command result", {486, {Text(coded)}}, UI_MSG_PARTY_COMMAND_RESULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases are heard under the same code, so without clearing, the second would
        // find two notes.
        Notes().clear();
        ASSERT_TRUE(Send(c.msg));
        const auto heard = Heard(c.code);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].text, coded);
    }
}

TEST_F(PyCliTest, TheChoiceListIsCachedAndShown) {
    // Nothing is cached yet, so the call asks the server with 161. The answer is shown as soon as
    // it arrives, and the next call shows the stored list without sending. That makes two notes
    // for one request.
    PyCliShowChoiceList();
    EXPECT_EQ(SentFields(), (std::vector<Words>{{161}}));
    // The values travel as bytes, two for each with the low one first: 7, 0 is 7 and 0x34, 0x12 is
    // 0x1234. The count before them is in values, so 2 goes with four bytes. One triple follows.
    ASSERT_TRUE(Send({473, {Num(2), Bytes({7, 0, 0x34, 0x12}), Num(1), Num(5), Num(6), Num(7)}}));
    PyCliShowChoiceList();
    EXPECT_TRUE(SentFields().empty());
    const auto heard = Heard(UI_MSG_PARTY_CHOICE_LIST);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].words, (Words{7, 0x1234, 5, 6, 7}));
}

TEST_F(PyCliTest, TravelKinds) {
    PyCliTravelRequest r{};
    r.key[0] = 9;
    r.values[0] = 3;   // district
    r.values[1] = 1;   // language
    r.values[2] = 40;  // map
    r.values[3] = 2;   // region
    // The kind picks the message and the part of the request that is used. Kind 0 sends the key
    // under 183, kind 1 sends the four values and kind 2 uses 185.
    for (u32 kind : {0u, 1u, 2u}) {
        r.kind = kind;
        PyCliSendTravel(&r, 1);
    }
    const std::vector<loopsrv::Msg> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, 183u);
    EXPECT_EQ(sent[0].fields[0].bytes[0], 9u);
    Words fields;
    for (const loopsrv::Field& f : sent[1].fields) fields.push_back(f.num);
    // The message has another order than the request: map 40, region 2 and district 3, then the
    // language and the second argument of the call, both 1.
    EXPECT_EQ(fields, (Words{40, 2, 3, 1, 1}));
    EXPECT_EQ(sent[2].code, 185u);
}

TEST_F(PyCliTest, SearchEntriesAndRequests) {
    OwnParty(5, 1, 1);
    ASSERT_TRUE(SearchEntry(3, 1, 1));
    const PartySearchEntry* e = PyCliGetSearchEntry(3);
    ASSERT_NE(e, nullptr);
    // Sending index 3 again overwrites the entry where it stands, so a pointer held from before
    // stays usable and shows the new name. The change mask is 0 for such a full replacement.
    ASSERT_TRUE(SearchEntry(3, 1, 1, u"Renamed"));
    EXPECT_EQ(PyCliGetSearchEntry(3), e) << "replaced in place";
    EXPECT_EQ(std::u16string(e->name), u"Renamed");
    EXPECT_EQ(Heard(UI_MSG_PARTY_SEARCH_CHANGED).back().words, (Words{3, 0}));
    Notes().clear();
    // The update repeats the two stored values and is therefore silent. The next one changes the
    // second value from 1 to 6 and is heard with mask 2.
    ASSERT_TRUE(Send({484, {Num(3), Num(1), Num(1)}}));
    EXPECT_TRUE(Notes().empty()) << "nothing changed";
    ASSERT_TRUE(Send({484, {Num(3), Num(1), Num(6)}}));
    EXPECT_EQ(Heard(UI_MSG_PARTY_SEARCH_CHANGED).back().words, (Words{3, 2}));
    // Requests between the own entry and others.
    ASSERT_TRUE(SearchEntry(40, 0, 0));
    ASSERT_TRUE(SearchEntry(70, 0, 0));
    // The own entry has to be known before the requests arrive, since each is sorted by the side
    // that entry 3 stands on: {3, 70} is a request to 70 and {40, 3} one from 40.
    ASSERT_TRUE(Send({480, {Num(3)}}));
    ASSERT_TRUE(Send({477, {Num(3), Num(70)}}));
    ASSERT_TRUE(Send({477, {Num(40), Num(3)}}));
    ASSERT_TRUE(Send({477, {Num(40), Num(70)}}));  // neither is own: nothing
    ASSERT_TRUE(Send({477, {Num(3), Num(99)}}));   // no such entry: nothing
    EXPECT_EQ(PyCliSearchHasRequestTo(70), 1u);
    EXPECT_EQ(PyCliSearchHasRequestFrom(40), 1u);
    EXPECT_EQ(PyCliSearchHasRequestFrom(70), 0u);
    EXPECT_EQ(PyCliSearchHasRequestTo(99), 0u);
    // Removing the entry also withdraws the request to it, and listeners hear that as a separate
    // note.
    ASSERT_TRUE(Send({481, {Num(70)}}));
    EXPECT_EQ(PyCliSearchHasRequestTo(70), 0u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_SEARCH_REQUEST_GONE).back().words, (Words{70}));
    EXPECT_EQ(PyCliGetSearchEntry(70), nullptr);
    // Commands and their gates.
    Sent();
    PyCliSearchRequestA(70);  // gone: nothing
    PyCliSearchRequestB(40);
    PyCliSearchSetValue(7);
    std::vector<Words> sent = SentFields();
    EXPECT_EQ(sent, (std::vector<Words>{{180, 40}, {181, 7}}));
    // The reset drops the entries but not the request bits, so HasRequestFrom can answer 1 for an
    // index that has no entry.
    PyCliReset();
    EXPECT_EQ(PyCliGetSearchEntry(40), nullptr);
    EXPECT_EQ(PyCliSearchHasRequestFrom(40), 1u) << "the bits wait for the next own entry";
}

TEST_F(PyCliTest, EveryFaultIsDroppedWithOneLine) {
    // `act` sends the bad input, `line` is log text that must appear exactly once, and `unchanged`
    // tells whether the client kept its state. A null `line` leaves the log unchecked, for input
    // that is handled without being dropped.
    struct Case {
        const char* name;
        std::function<void(PyCliTest*)> act;
        const char* line;
        std::function<bool()> unchanged;
    };
    // Each case starts from own party 5 with player 1 as leader and flags 1. A count of 1 or flags
    // of 1 below therefore mean untouched.
    const Case cases[] = {
        {"player added to no party", [](auto* t) { EXPECT_TRUE(t->Send({461, {Num(9), Num(2), Num(0)}})); },
         "Party message 461 dropped", [] { return PyCliGetPartyPlayerEntryCount(9) == 0; }},
        {"flag of an absent player", [](auto* t) { EXPECT_TRUE(t->Send({464, {Num(5), Num(77)}})); },
         "Party message 464 dropped", [] { return PyCliGetPartyPlayerEntry(5, 0)->flags == 1; }},
        {"flag in no party", [](auto* t) { EXPECT_TRUE(t->Send({463, {Num(9), Num(1)}})); },
         "Party message 463 dropped", [] { return PyCliGetPartyPlayerEntry(5, 0)->flags == 1; }},
        {"removal of an absent player", [](auto* t) { EXPECT_TRUE(t->Send({466, {Num(5), Num(77)}})); },
         "Party message 466 dropped", [] { return PyCliGetPartyPlayerEntryCount(5) == 1; }},
        {"a nested snapshot",
         [](auto* t) {
             // Party 6 is still open when 468 opens party 7, so 6 is given up with its player.
             // Party 7 then ends properly but empty, and both counts are 0.
             EXPECT_TRUE(t->Send({468, {Num(6)}}));
             EXPECT_TRUE(t->Send({461, {Num(6), Num(2), Num(0)}}));
             EXPECT_TRUE(t->Send({468, {Num(7)}}));
             EXPECT_TRUE(t->Send({469, {Num(7)}}));
         },
         "was not ended and is dropped",
         [] { return PyCliGetPartyPlayerEntryCount(6) == 0 && PyCliGetPartyPlayerEntryCount(7) == 0; }},
        {"a snapshot end with another id",
         [](auto* t) {
             EXPECT_TRUE(t->Send({468, {Num(6)}}));
             EXPECT_TRUE(t->Send({469, {Num(7)}}));
         },
         "Party message 469 dropped", [] { return PyCliGetPartyPlayerEntryCount(7) == 0; }},
        {"a snapshot end without a start", [](auto* t) { EXPECT_TRUE(t->Send({469, {Num(6)}})); },
         "Party message 469 dropped", [] { return PyCliGetPartyPlayerEntryCount(6) == 0; }},
        {"a party id past the limit",
         [](auto* t) {
             // The limit itself is already refused, so accepted ids lie below it.
             EXPECT_TRUE(t->Send({468, {Num(kPyCliMaxPartyId)}}));
             EXPECT_TRUE(t->Send({469, {Num(kPyCliMaxPartyId)}}));
         },
         "is past 4096", [] { return PyCliGetPartyPlayerEntryCount(kPyCliMaxPartyId) == 0; }},
        {"an offer for no party", [](auto* t) { EXPECT_TRUE(t->Send({455, {Num(9)}})); },
         "Party message 455 dropped", [] { return Notes().empty(); }},
        {"an offer linked twice",
         [](auto* t) {
             // A party can be in one offer list at a time. It is in the incoming one already, so
             // the outgoing link is refused and that list stays empty.
             EXPECT_TRUE(t->Send({455, {Num(5)}}));
             EXPECT_TRUE(t->Send({454, {Num(5)}}));
         },
         "Party message 454 dropped", [] {
             u32 ids[4], n = 0;
             PyCliCollectOutgoingOffers(ids, 4, &n);
             return n == 0;
         }},
        {"an unlink from the other list",
         [](auto* t) {
             // 456 takes a party out of the outgoing list only. Party 5 is in the incoming one and
             // must still be there afterwards.
             EXPECT_TRUE(t->Send({455, {Num(5)}}));
             EXPECT_TRUE(t->Send({456, {Num(5)}}));
         },
         "Party message 456 dropped", [] {
             u32 ids[4], n = 0;
             PyCliCollectIncomingOffers(ids, 4, &n);
             return n == 1;
         }},
        {"a battle entry outside the list", [](auto* t) { EXPECT_TRUE(t->Send({441, {Num(200)}})); },
         "Party message 441 dropped", [] { return Notes().empty(); }},
        {"battle selection off without on", [](auto* t) { EXPECT_TRUE(t->Send({444, {}})); },
         "Party message 444 dropped", [] { return Notes().empty() && PyCliIsActive() == 0; }},
        {"a search entry past the limit",
         [](auto* t) {
             // Here too the limit is the first index refused, and looking it up gives null instead
             // of reading past the list.
             EXPECT_TRUE(t->Send({479, {Num(kPyCliMaxSearchIndex), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0),
                                        Text(u"x"), Text(u"y"), Num(0), Num(0), Num(0), Num(0)}}));
         },
         "Party message 479 dropped", [] { return PyCliGetSearchEntry(kPyCliMaxSearchIndex) == nullptr; }},
        {"a search update outside the list", [](auto* t) { EXPECT_TRUE(t->Send({484, {Num(300), Num(1), Num(1)}})); },
         "Party message 484 dropped", [] { return Notes().empty(); }},
        {"removal of no search entry", [](auto* t) { EXPECT_TRUE(t->Send({481, {Num(3)}})); },
         "Party message 481 dropped", [] { return Notes().empty(); }},
        {"an error code past the table", [](auto* t) { EXPECT_TRUE(t->Send({446, {Num(200)}})); }, nullptr,
         [] { return PyCliErrorText(200)[0] != 0 && PyCliErrorText(200)[0] == PyCliErrorText(2)[0]; }},
        {"a map-dependent error text before any map",
         [](auto* t) {
             // These texts depend on the current map and none is loaded in this test. The lookup
             // must still return a string and not null.
             for (u32 code : {46u, 47u, 68u}) EXPECT_TRUE(t->Send({446, {Num(code)}}));
         },
         nullptr, [] { return PyCliErrorText(46) != nullptr; }},
        {"control units in a henchman name",
         [](auto* t) { EXPECT_TRUE(t->Send({449, {Num(5), Num(70), Text(u"A\x01" u"B\x1f" u"C"), Num(0), Num(0)}})); },
         nullptr, [] { return std::u16string(PyCliGetPartyHenchman(5, 0)->name) == u"ABC"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is taken down and set up again by hand, so an open snapshot or a linked
        // offer of one case can't reach the next. Doing it in this order keeps the calls balanced
        // with those the framework makes around the test.
        TearDown();
        SetUp();
        OwnParty(5, 1, 1);
        // The capture starts after the party is set up, so lines logged on the way there aren't
        // counted.
        LogCapture log;
        c.act(this);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        // This has to come before the next message: several checks require an empty note list, and
        // the value change below adds a note.
        EXPECT_TRUE(c.unchanged());
        // An ordinary message after the fault must still be applied. The value 3 is read back
        // through party 0, so the own party has survived as well.
        ASSERT_TRUE(Send({476, {Num(5), Num(3)}})) << "the connection stays open";
        EXPECT_EQ(PyCliGetPartyValue(0), 3u);
    }
}

}  // namespace
