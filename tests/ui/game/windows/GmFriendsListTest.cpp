// The friends window on the running client: the groups the records go to
// and move between as the friends module reports them, the add edits with
// their limits and the normalised name they request, the members' actions,
// the group open states that outlive the window, and the sign-in prompt
// that the account server's login event swaps for the body.

#include "../../GameUi.h"

#include "client/CliUiMsg.h"
#include "client/FriendApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMsg.h"
#include "net/LogCapture.h"
#include "net/gc/GcReq.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/windows/GmFriendsList.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

// kRowFriends is the row by which GmViewWindowShow opens and closes the friends window.
constexpr u32 kOwn = 40, kRowFriends = 13;

// One text line for each request the friends module makes, such as "change bob 2", so that a test
// can compare name and type at once.
std::vector<std::string>& Requests() {
    static std::vector<std::string> s;
    return s;
}
// Keeps the low byte of each character, which is enough for the ASCII names used here; a null
// pointer gives an empty string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(char(*s));
    return out;
}
// Takes the place of the services the module calls to reach the server. It only writes the request
// down, so no record changes until the test plays the answer through Update or Status.
const FriendServices kRecorder{
    [](const char16_t* name, u32 type) { Requests().push_back("change " + Narrow(name) + " " + std::to_string(type)); },
    [](const char16_t* display, const char16_t* name, u32 type) {
        Requests().push_back("add " + Narrow(display) + "|" + Narrow(name) + " " + std::to_string(type));
    },
    [](u32 status) {
        Requests().push_back("status " + std::to_string(status));
        return s32(0);
    },
};

// Names that arrived with a whisper notification, copied out of the message because the pointer
// belongs to the sender.
std::vector<std::u16string> s_whispers;
u32 WhisperRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // A frame has to register for the notification before it can receive it, so this happens on
    // attach.
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_WHISPER_TO);
    if (info->code == UI_MSG_WHISPER_TO && w) s_whispers.emplace_back(reinterpret_cast<const char16_t*>(w));
    return FrameDefProc(info, w, l);
}

void PutWord(std::vector<u8>& p, u32 v) {
    // Lowest byte first: 0x0102 becomes 02 01 00 00.
    for (u32 i = 0; i < 4; ++i) p.push_back(u8(v >> 8 * i));
}
// A name always takes 20 UTF-16 units, 40 bytes, padded with zeros. A name of 20 or more
// characters fills the field and leaves no terminator.
void PutName(std::vector<u8>& p, const std::u16string& s) {
    for (u32 i = 0; i < 20; ++i) {
        const char16_t c = i < s.size() ? s[i] : 0;
        p.push_back(u8(c));
        p.push_back(u8(c >> 8));
    }
}

// Runs the window against the real friends module, with the recorder behind it for outgoing
// requests and posted messages in front of it for the server's answers. The lookups return 0 or an
// empty list when a frame on the way is missing, so an assertion on a lookup can fail without the
// helper itself failing.
class GmFriendsListTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kOwn);
        ASSERT_NE(View(), 0u);
        Requests().clear();
        s_whispers.clear();
        Do([&] {
            // The recorder goes in before the reset, so anything the module requests from here on
            // is caught. The group open states need their own reset because they outlive the
            // window and would otherwise carry over from an earlier test.
            FriendSetHooksForTest(&kRecorder);
            FriendReset();
            GmFriendsResetForTest();
            FrameCreate(View(), 0, 778, WhisperRecorderProc, 0, nullptr);
        });
    }
    void TearDown() override {
        Do([&] {
            // Records are cleared while the recorder is still installed, and the hooks are removed
            // before the base class takes the client down.
            FriendReset();
            FriendSetHooksForTest(nullptr);
        });
        GameUi::TearDown();
    }
    // The server's answer for a name: added, changed or (type 0) removed.
    void Update(u32 type, const std::u16string& name) {
        // Layout of message 38: a zero word, the type, then the name twice, 4 + 4 + 40 + 40 = 88
        // bytes. The order of these writes is the format the module reads.
        std::vector<u8> p;
        PutWord(p, 0);
        PutWord(p, type);
        PutName(p, name);
        PutName(p, name);
        Do([&] { FriendHandlePosted(38, p.data(), u32(p.size())); });
        Run(16);
    }
    // Message 44 has the names first and the status last, 84 bytes in all. A record's type stays
    // as it was; only its status is reported.
    void Status(const std::u16string& name, u32 status) {
        std::vector<u8> p;
        PutName(p, name);
        PutName(p, name);
        PutWord(p, status);
        Do([&] { FriendHandlePosted(44, p.data(), u32(p.size())); });
        Run(16);
    }
    void Login(u32 flag) {
        Do([&] {
            // The event's payload is the flag itself, four bytes passed by address, so the
            // broadcast has to finish before Login returns.
            const FrPostedMsg m{kGcEventLoginState, 0, 4, &flag};
            FrMsgBroadcast(FrMsgPosted, uintptr_t(&m), 0);
        });
        Run(16);
    }
    // Also signs in, because the groups hang below the body and the body exists only after the
    // login event. A test that wants the prompt must show the window itself.
    u32 Open() {
        Do([&] { GmViewWindowShow(View(), kRowFriends, 1, 0); });
        Run(16);
        Login(1);
        return Find(u"Friends");
    }
    void Close() {
        Do([&] { GmViewWindowShow(View(), kRowFriends, 0, 0); });
        Run(16);
    }
    // Walks from the window through body, view and list to the group's frame. Before sign-in there
    // is no body, and the result is 0.
    u32 Group(u32 g) {
        u32 out = 0;
        Do([&] {
            const u32 body = FrameGetChild(Find(u"Friends"), kGmFriendsBody);
            const u32 list = body ? CtlViewGetContent(FrameGetChild(body, kGmFriendsView)) : 0;
            out = list ? CtlFrameListGetItem(list, kGmFriendsGroupKey + g) : 0;
        });
        return out;
    }
    u32 Item(u32 g, u32 key) {
        u32 out = 0;
        const u32 group = Group(g);
        Do([&] { out = group ? CtlFrameListGetItem(FrameGetChild(group, kGmFriendsGroupList), key) : 0; });
        return out;
    }
    // The slots of a group's members, in their order.
    std::vector<u32> Members(u32 g) {
        // Sibling order is the order on screen and each child's id is its record's slot, so the
        // result shows both membership and sorting.
        std::vector<u32> out;
        const u32 members = Item(g, kGmFriendsItemMembers);
        Do([&] {
            for (u32 c = members ? FrameGetRelative(members, FR_REL_FIRST_SIBLING, 0) : 0; c;
                 c = FrameGetRelative(members, FR_REL_NEXT_SIBLING, c))
                out.push_back(FrameGetChildId(c));
        });
        return out;
    }
    // False for a group that is hidden and also for one that does not exist.
    bool GroupShown(u32 g) {
        bool shown = false;
        const u32 group = Group(g);
        Do([&] { shown = group && FrameIsVisible(group); });
        return shown;
    }
    // Gives 0 for a name the module does not know, so take the slot before the record is removed.
    u32 Slot(const char16_t* name) {
        u32 slot = 0;
        Do([&] {
            if (const FriendEntry* e = FriendFindByName(name)) slot = e->slot;
        });
        return slot;
    }
    // Sends the notification as the member's own entry would, which tests the window's handling
    // without opening a menu.
    void Act(u32 g, u32 slot, u32 action) {
        const u32 members = Item(g, kGmFriendsItemMembers);
        Do([&] { FrameNotifyParent(CtlFrameListGetItem(members, slot), GM_FRIENDS_NOTIFY_ACTION, action, 0); });
        Run(16);
    }
    void SetOpen(u32 g, u32 open) {
        const u32 header = Item(g, kGmFriendsItemHeader);
        Do([&] { FrameNotifyParent(header, UI_GROUP_NOTIFY_OPEN, open, 0); });
        Run(16);
    }
};

TEST(GmFriendsTable, RecordsGoToTheirGroupAndTheStatusListMapsBothWays) {
    struct Case {
        u32 type, status, group;
    };
    // Type 1 is split by status: 1 to 3 go to group 0, while 0 and 4 go to group 1. Types 2 to 4
    // each have their own group whatever the status, and types 0 and 5 belong to none.
    for (const Case& c : {Case{1, 1, 0}, Case{1, 2, 0}, Case{1, 3, 0}, Case{1, 0, 1}, Case{1, 4, 1}, Case{2, 1, 2},
                          Case{3, 1, 3}, Case{4, 0, 4}, Case{0, 1, kGmFriendsNoGroup}, Case{5, 1, kGmFriendsNoGroup}}) {
        FriendEntry e{};
        e.type = c.type;
        e.status = c.status;
        EXPECT_EQ(GmFriendsGroupOf(e), c.group) << c.type << "/" << c.status;
    }
    // The list's order differs from the status numbers: status 1 is entry 0 and status 0 is entry
    // 3. The way back must undo this, so 0 to 3 and 3 to 0 are both checked.
    constexpr u32 kEntryOf[4] = {3, 0, 2, 1};
    for (u32 s = 0; s < 4; ++s) {
        EXPECT_EQ(GmFriendsStatusEntry(s), kEntryOf[s]) << s;
        EXPECT_EQ(GmFriendsEntryStatus(GmFriendsStatusEntry(s)), s) << s;
    }
    EXPECT_EQ(GmFriendsStatusEntry(4), 4u) << "unknown: no entry";
}

TEST_F(GmFriendsListTest, TheSignInPromptStandsUntilTheLoginEvent) {
    Do([&] { GmViewWindowShow(View(), kRowFriends, 1, 0); });
    Run(16);
    const u32 w = Find(u"Friends");
    ASSERT_NE(w, 0u);
    // The last 0 checks the way back: signing out removes the body again and restores the prompt
    // in the same window.
    for (u32 flag : {0u, 1u, 0u}) {
        Login(flag);
        Do([&] {
            EXPECT_EQ(FrameGetChild(w, kGmFriendsBody) != 0, flag == 1) << flag;
            EXPECT_EQ(FrameGetChild(w, kGmFriendsPrompt) != 0, flag == 0) << flag;
        });
    }
}

// Records land in their groups, sorted by name ignoring case, and move as
// the module reports: offline, then ignored; a removal takes them out.
TEST_F(GmFriendsListTest, MembersMoveBetweenGroupsAsTheModuleReports) {
    // Added in the reverse of the expected order, so the list can only match if it is sorted.
    Update(1, u"bob");
    Update(1, u"Ann");
    // A newly added record counts as offline, so both need a status before they appear in group 0.
    Status(u"bob", 1);
    Status(u"Ann", 1);
    Open();
    // Taken now because after the removal below the name can no longer be looked up.
    const u32 ann = Slot(u"Ann"), bob = Slot(u"bob");
    EXPECT_EQ(Members(0), (std::vector<u32>{ann, bob}));
    Status(u"Ann", 0);
    EXPECT_EQ(Members(0), (std::vector<u32>{bob}));
    EXPECT_EQ(Members(1), (std::vector<u32>{ann}));
    Act(0, bob, 3);
    EXPECT_EQ(Requests().back(), "change bob 2");
    EXPECT_EQ(Members(0), (std::vector<u32>{bob})) << "only once the module reports it";
    Update(2, u"bob");
    EXPECT_TRUE(Members(0).empty());
    EXPECT_EQ(Members(2), (std::vector<u32>{bob}));
    Update(0, u"bob");
    EXPECT_TRUE(Members(2).empty());
}

// A typed name goes out normalised, the edit waits for the answer, and the
// answer clears and frees it.
TEST_F(GmFriendsListTest, ATypedNameIsRequestedNormalised) {
    Open();
    SetOpen(0, 1);
    const u32 edit = Item(0, kGmFriendsItemFriendEdit);
    ASSERT_NE(edit, 0u);
    Do([&] {
        // Covers wrong case in both directions and a run of spaces; the request must carry "John
        // Smith" as display name and as name.
        CtlEditSetText(edit, u"jOHN   smith");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    });
    Run(16);
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests().back(), "add John Smith|John Smith 1");
    // Disabled while the request is open, so a second name cannot be entered before the answer.
    Do([&] { EXPECT_FALSE(FrameIsEnabled(edit)); });
    Update(1, u"John Smith");
    Do([&] {
        EXPECT_TRUE(FrameIsEnabled(edit));
        EXPECT_EQ(CtlEditGetTextLength(edit), 0u);
    });
    // A refusal frees the edit and keeps its text.
    Do([&] {
        CtlEditSetText(edit, u"nobody");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    });
    Run(16);
    // The error names no edit, yet the waiting one must be freed by it.
    Notify(UI_MSG_FRIEND_ERROR);
    Do([&] {
        EXPECT_TRUE(FrameIsEnabled(edit));
        // All six characters of "nobody" are still there to be corrected.
        EXPECT_EQ(CtlEditGetTextLength(edit), 6u);
    });
    // A known name changes its type instead.
    Do([&] {
        CtlEditSetText(edit, u"john smith");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    });
    Run(16);
    // The typed text matches the existing record only after it is normalised, so this also shows
    // that the lookup comes after that step.
    EXPECT_EQ(Requests().back(), "change John Smith 1");
}

// With 50 friends the friend edit goes; the group, empty otherwise, goes
// with it. The ignore group keeps its edit.
TEST_F(GmFriendsListTest, FiftyFriendsTakeTheAddEditAndAnEmptyGroupAway) {
    // Builds 49 different names, "Friend Aa" to "Friend Bw". A repeated name would update its
    // record instead of adding one.
    for (u32 i = 0; i < 49; ++i) Update(1, u"Friend " + std::u16string(1, char16_t(u'A' + i / 26)) + char16_t(u'a' + i % 26));
    Open();
    EXPECT_TRUE(GroupShown(0)) << "49 leave room";
    Update(1, u"Last One");
    // All fifty are offline and sit in group 1, so group 0 has neither a member nor an edit left
    // to show.
    EXPECT_FALSE(GroupShown(0));
    EXPECT_TRUE(GroupShown(2));
    EXPECT_FALSE(GroupShown(3)) << "a local group without members or edit";
    Status(u"Last One", 1);
    EXPECT_TRUE(GroupShown(0)) << "a member shows it again";
}

TEST_F(GmFriendsListTest, MemberActionsDoWhatTheirTableSays) {
    struct Case {
        u32 action;
        const char* request;  // empty: none
        bool whisper;
    };
    for (const Case& c : {Case{0, "", true}, Case{1, "change Cara 1", false}, Case{2, "change Cara 0", false},
                          Case{3, "change Cara 2", false}, Case{4, "change Cara 0", false}}) {
        // Each case starts again with Cara as type 2, since the group given to Act below is 2.
        Do([&] { FriendReset(); });
        Update(2, u"Cara");
        Open();
        // Cleared after opening, so only what the action causes is compared.
        Requests().clear();
        s_whispers.clear();
        Act(2, Slot(u"Cara"), c.action);
        EXPECT_EQ(Requests().empty() ? std::string() : Requests().back(), c.request) << c.action;
        EXPECT_EQ(s_whispers, c.whisper ? std::vector<std::u16string>{u"Cara"} : std::vector<std::u16string>{});
        Close();
    }
    // A record gone between the click and the action changes nothing.
    Do([&] { FriendReset(); });
    Do([&] { FriendAdd(u"Dee", u"Dee", 3); });
    Open();
    const u32 slot = Slot(u"Dee");
    const u32 members = Item(3, kGmFriendsItemMembers);
    // The entry's frame is fetched while the record exists, because its slot is the key.
    const u32 entry = [&] {
        u32 e = 0;
        Do([&] { e = CtlFrameListGetItem(members, slot); });
        return e;
    }();
    LogCapture log;
    // Reset and action run in one step, so the action is sent from the entry frame after its
    // record is gone.
    Do([&] {
        FriendReset();
        FrameNotifyParent(entry, GM_FRIENDS_NOTIFY_ACTION, 2, 0);
    });
    Run(16);
    // The window reports the action it could not carry out, once.
    EXPECT_EQ(log.Count("GmFriendsList: action 2 on record"), 1u);
}

TEST_F(GmFriendsListTest, GroupOpenStatesOutliveTheWindow) {
    Update(2, u"Eve");
    Open();
    // Holds because SetUp resets the stored states.
    EXPECT_FALSE(GmFriendsGroupIsOpen(2)) << "every group starts closed";
    Do([&] { EXPECT_FALSE(FrameIsVisible(Item(2, kGmFriendsItemMembers))); });
    SetOpen(2, 1);
    Do([&] { EXPECT_TRUE(FrameIsVisible(Item(2, kGmFriendsItemMembers))); });
    Close();
    // The window is really gone, so the open state found below cannot have come from its frames.
    EXPECT_EQ(Find(u"Friends"), 0u);
    Open();
    EXPECT_TRUE(GmFriendsGroupIsOpen(2));
    Do([&] { EXPECT_TRUE(FrameIsVisible(Item(2, kGmFriendsItemMembers))); });
}

// Notifications no member stands behind: no record, records of no group,
// slots the module never gave, a change without its entry. The window stays
// and every member keeps its group.
TEST_F(GmFriendsListTest, HostileNotificationsMoveNoMember) {
    Update(1, u"Ann");
    Status(u"Ann", 1);
    Update(2, u"Bob");
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // A snapshot of every group's members in order, so a member that moves, vanishes or is added
    // anywhere shows up.
    auto groups = [&] {
        std::vector<std::vector<u32>> out;
        for (u32 g = 0; g < kGmFriendsGroups; ++g) out.push_back(Members(g));
        return out;
    };
    const auto before = groups();
    // Makes sure the snapshot holds both members; with empty groups the comparisons below would
    // prove nothing.
    ASSERT_EQ(before[0], std::vector<u32>{Slot(u"Ann")});
    ASSERT_EQ(before[2], std::vector<u32>{Slot(u"Bob")});
    // Type 9 belongs to no group and slot 4242 was never handed out by the module. The zeroed
    // struct also supplies the terminators, since copy writes only the seven characters.
    FriendEntry noGroup{};
    noGroup.type = 9;
    noGroup.status = 1;
    noGroup.slot = 4242;
    std::u16string(u"Mallory").copy(noGroup.name, 7);
    std::u16string(u"Mallory").copy(noGroup.displayName, 7);
    const FriendChanged noEntry{nullptr, 1, 1}, unknown{&noGroup, 9, 77};
    struct Case {
        const char* name;
        u32 code;
        uintptr_t payload;
    };
    const Case cases[] = {
        {"added, none", UI_MSG_FRIEND_ADDED, 0},
        {"added, type 9", UI_MSG_FRIEND_ADDED, uintptr_t(&noGroup)},
        {"error, junk", UI_MSG_FRIEND_ERROR, 0xFFFFFFFF},
        {"removed, unknown slot", UI_MSG_FRIEND_REMOVED, 4242},
        {"removed, all ones", UI_MSG_FRIEND_REMOVED, 0xFFFFFFFF},
        {"changed, none", UI_MSG_FRIEND_CHANGED, 0},
        {"changed, no entry", UI_MSG_FRIEND_CHANGED, uintptr_t(&noEntry)},
        {"changed, unknown", UI_MSG_FRIEND_CHANGED, uintptr_t(&unknown)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notify(c.code, c.payload);
        Run(16);
        // The same frame id means the window was neither closed nor rebuilt.
        EXPECT_EQ(Find(u"Friends"), w);
        EXPECT_EQ(groups(), before);
    }
    // Then the module's own word still moves the member.
    Status(u"Ann", 0);
    // Shows that the window still listens after the stray notifications, so the unchanged groups
    // above were not just a window that had stopped reacting.
    EXPECT_EQ(Members(1), std::vector<u32>{Slot(u"Ann")});
}

}  // namespace
}  // namespace kvtest
