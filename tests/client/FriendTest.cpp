// The friends list: the account server's updates as posted payloads, the
// player's requests as the calls the account connection would get, and the
// local entries that never reach the server.

#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/FriendApi.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Drives the friends list from both ends and checks what comes out. Payload builders make the
// bytes the account server would post, FriendTest::Post hands them to the list, and Listen turns
// the resulting broadcasts into Heard records. Requests going the other way land in Sent as text
// through kServices. Both lists are function statics shared by the whole file, so SetUp empties
// them before each test. Heard copies names and lines, so a record stays readable after its entry
// has changed or gone.
struct Heard {
    u32 code;
    u32 slot = 0;
    std::u16string name;  // the entry's name
    u32 type = 0, status = 0;
    std::vector<u16> line;
};

std::vector<Heard>& HeardList() {
    static std::vector<Heard> h;
    return h;
}
std::vector<std::string>& Sent() {
    static std::vector<std::string> s;
    return s;
}
// What the status hook answers; SetUp puts it back to 0, so a refusal set by one test does not
// reach the next.
s32 s_statusError = 0;

std::string Narrow(const char16_t* t) {
    std::string s;
    for (; *t; ++t) s += char(*t);
    return s;
}

// The meaning of first depends on the code: for a removal it is the slot number itself, for the
// other payloads read here a pointer. An error is recorded by its code alone, and a code not named
// here is dropped, so size checks count just these notices.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    Heard h{code, 0, {}, 0, 0, {}};
    if (code == UI_MSG_FRIEND_ADDED) {
        h.name = reinterpret_cast<const FriendEntry*>(first)->name;
    } else if (code == UI_MSG_FRIEND_REMOVED) {
        h.slot = u32(first);
    } else if (code == UI_MSG_FRIEND_CHANGED) {
        const auto* c = reinterpret_cast<const FriendChanged*>(first);
        h.name = c->entry->name;
        h.type = c->type;
        h.status = c->status;
    } else if (code == UI_MSG_CHAT_LINE) {
        const auto* l = reinterpret_cast<const CommCliChatLine*>(first);
        h.type = l->kind;
        h.line.assign(l->text, TextEnd(l->text));
    } else if (code != UI_MSG_FRIEND_ERROR) {
        return;
    }
    HeardList().push_back(h);
}

// Each hook writes one line, its words in argument order: adding display name Gus, name gus, type
// 1 gives "add Gus gus 1". The status hook also returns s_statusError, which lets a test play a
// refusing server.
const FriendServices kServices{
    [](const char16_t* name, u32 type) { Sent().push_back("change " + Narrow(name) + " " + std::to_string(type)); },
    [](const char16_t* display, const char16_t* name, u32 type) {
        Sent().push_back("add " + Narrow(display) + " " + Narrow(name) + " " + std::to_string(type));
    },
    [](u32 status) {
        Sent().push_back("status " + std::to_string(status));
        return s_statusError;
    },
};

// A name field is 20 units of two bytes, low byte first, so 40 bytes, padded with zeros. A name of
// 20 units or more fills the field and leaves no terminating zero.
void PutName(std::vector<u8>& p, const std::u16string& s) {
    for (u32 i = 0; i < 20; ++i) {
        const char16_t c = i < s.size() ? s[i] : 0;
        p.push_back(u8(c));
        p.push_back(u8(c >> 8));
    }
}
void PutWord(std::vector<u8>& p, u32 v) {
    // The multiplication binds before the shift, so i = 1 takes bits 8 to 15: 0x01020304 goes out
    // as 04 03 02 01.
    for (u32 i = 0; i < 4; ++i) p.push_back(u8(v >> 8 * i));
}

std::vector<u8> Update(u32 result, u32 type, const std::u16string& display, const std::u16string& name) {
    std::vector<u8> p;
    PutWord(p, result);
    PutWord(p, type);
    PutName(p, display);
    PutName(p, name);
    return p;
}
std::vector<u8> Value(const std::u16string& name, u32 value) {
    std::vector<u8> p;
    PutName(p, name);
    for (u32 v : {value, 0u, 0u, 0u}) PutWord(p, v);  // as the account connection posts it
    return p;
}
std::vector<u8> Status(const std::u16string& name, const std::u16string& display, u32 status) {
    std::vector<u8> p;
    PutName(p, name);
    PutName(p, display);
    PutWord(p, status);
    return p;
}

class FriendTest : public ::testing::Test {
protected:
    // The hooks go in before FriendInit and the lists are cleared after it, so anything heard or
    // sent while starting up is not counted by a test.
    void SetUp() override {
        CliSetBroadcastHooksForTest(Listen);
        FriendSetHooksForTest(&kServices);
        FriendInit();
        HeardList().clear();
        Sent().clear();
        s_statusError = 0;
    }
    // The reset runs while the hooks are still set, so whatever it sends or broadcasts still ends
    // in the recorders.
    void TearDown() override {
        FriendReset();
        FriendSetHooksForTest(nullptr);
        CliSetBroadcastHooksForTest(nullptr);
    }
    static void Post(u32 code, const std::vector<u8>& p) { FriendHandlePosted(code, p.data(), u32(p.size())); }
    static FriendEntry* Find(const char16_t* name) { return FriendFindByName(name); }
};

TEST_F(FriendTest, ServerUpdatesAddChangeAndRemoveEntries) {
    Post(38, Update(0, 0, u"Zed", u"Zed"));  // type 0 for an unknown name: nothing
    EXPECT_TRUE(HeardList().empty());

    Post(38, Update(0, 1, u"", u"Ann"));
    FriendEntry* e = Find(u"Ann");
    ASSERT_TRUE(e);
    EXPECT_EQ(std::u16string(e->displayName), u"Ann");  // no display name: the name
    EXPECT_EQ(e->status, 4u);
    EXPECT_EQ(FriendGetTypeCount(1), 1u);
    ASSERT_EQ(HeardList().size(), 1u);
    EXPECT_EQ(HeardList()[0].code, UI_MSG_FRIEND_ADDED);

    // Three changes to one entry, which e keeps pointing at: status 4 to 2, value 0 to 77, then
    // type 1 to 2. The old status 4 shows just in the first notice, since the later two start from
    // status 2.
    Post(44, Status(u"Ann", u"Annie", 2));
    Post(40, Value(u"Ann", 77));
    Post(38, Update(0, 2, u"Anna", u"Ann"));
    EXPECT_EQ(std::u16string(e->displayName), u"Anna");
    EXPECT_EQ(e->value, 77u);
    EXPECT_EQ(e->type, 2u);
    EXPECT_EQ(FriendGetTypeCount(1), 0u);
    EXPECT_EQ(FriendGetTypeCount(2), 1u);
    ASSERT_EQ(HeardList().size(), 4u);
    // Each change carries the type and status from before it.
    const u32 before[3][2] = {{1, 4}, {1, 2}, {1, 2}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(HeardList()[1 + i].code, UI_MSG_FRIEND_CHANGED);
        EXPECT_EQ(HeardList()[1 + i].type, before[i][0]) << i;
        EXPECT_EQ(HeardList()[1 + i].status, before[i][1]) << i;
    }
    EXPECT_EQ(FriendIsIgnored(u"Anna"), 1u);
    EXPECT_EQ(FriendIsIgnored(u"Annie"), 0u);

    // Taken before the removal, because e must not be read once its entry is gone.
    const u32 slot = e->slot;
    Post(38, Update(0, 0, u"", u"Ann"));
    EXPECT_FALSE(Find(u"Ann"));
    EXPECT_EQ(FriendGetTypeCount(2), 0u);
    EXPECT_EQ(HeardList().back().code, UI_MSG_FRIEND_REMOVED);
    EXPECT_EQ(HeardList().back().slot, slot);
}

TEST_F(FriendTest, StatusesOutsideZeroToThreeAreKeptAsUnknown) {
    Post(38, Update(0, 1, u"Bo", u"Bo"));
    // 7 and 0xFFFFFFFF both end as 4, so a status with the top bit set does not slip through as a
    // small negative number.
    const u32 cases[][2] = {{0, 0}, {3, 3}, {7, 4}, {0xFFFFFFFF, 4}};
    for (const auto& c : cases) {
        Post(44, Status(u"Bo", u"", c[0]));
        EXPECT_EQ(Find(u"Bo")->status, c[1]) << c[0];
        EXPECT_EQ(std::u16string(Find(u"Bo")->displayName), u"Bo");  // an empty display name changes nothing
    }
}

TEST_F(FriendTest, AFailedUpdatePrintsAChatLineAndChangesNothing) {
    Post(38, Update(0, 1, u"Cy", u"Cy"));
    // Drops the notice of the entry just added, so the two counted below come from the failed
    // update.
    HeardList().clear();
    Post(38, Update(36, 0, u"Cy", u"Cy"));
    ASSERT_EQ(HeardList().size(), 2u);
    EXPECT_EQ(HeardList()[0].code, UI_MSG_CHAT_LINE);
    EXPECT_EQ(HeardList()[0].type, 7u);
    // The result code 36 picks the text and the name from the payload fills it. The type 0 sent
    // along would remove the entry if the result were not looked at first.
    const u16* want = TextFormat(CommText(36), {TextStr(7, u"Cy")});
    EXPECT_EQ(HeardList()[0].line, std::vector<u16>(want, TextEnd(want)));
    EXPECT_EQ(HeardList()[1].code, UI_MSG_FRIEND_ERROR);
    ASSERT_TRUE(Find(u"Cy"));
    EXPECT_EQ(Find(u"Cy")->type, 1u);
}

TEST_F(FriendTest, IgnoredOnlyForTypeTwo) {
    const struct {
        u32 type;
        u32 ignored;
    } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        Post(38, Update(0, c.type, u"Dee", u"dee1"));
        EXPECT_EQ(FriendIsIgnored(u"Dee"), c.ignored) << c.type;
        EXPECT_EQ(FriendIsIgnored(u"dee1"), 0u);  // by display name only
    }
    // The search by display name must go on past a local entry of type 3 to find the type 2 entry
    // sharing that name.
    FriendAdd(u"Dee", u"local", 3);
    EXPECT_EQ(FriendIsIgnored(u"Dee"), 1u);  // another entry of that display name is still ignored
}

TEST_F(FriendTest, LocalEntriesStayOnThisMachine) {
    for (u32 type : {3u, 4u}) {
        const std::u16string name = type == 3 ? u"Eve" : u"Fay";
        // A null return means no entry of that name existed beforehand, not that the add failed;
        // the lookup after it finds the new entry.
        EXPECT_EQ(FriendAdd(u"Shown", name.c_str(), type), nullptr);
        FriendEntry* e = Find(name.c_str());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status, 1u);
        EXPECT_EQ(FriendAdd(u"Other", name.c_str(), type), e);  // the existing entry, nothing added
        EXPECT_EQ(FriendGetTypeCount(type), 1u);
    }
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(HeardList().size(), 2u);
    EXPECT_EQ(HeardList()[1].code, UI_MSG_FRIEND_ADDED);
    EXPECT_EQ(HeardList()[1].name, u"Fay");

    FriendSetType(Find(u"Eve")->slot, 4);  // local to local: kept here
    EXPECT_EQ(FriendGetTypeCount(4), 2u);
    const u32 eve = Find(u"Eve")->slot;
    FriendRemove(eve);
    EXPECT_FALSE(Find(u"Eve"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(HeardList().back().code, UI_MSG_FRIEND_REMOVED);
    EXPECT_EQ(HeardList().back().slot, eve);
}

TEST_F(FriendTest, RequestsGoToTheAccountServer) {
    // Types 1 and 2 belong to the server, so these adds just send a request and the list stays as
    // it was.
    EXPECT_EQ(FriendAdd(u"Gus", u"gus", 1), nullptr);
    EXPECT_EQ(FriendAdd(u"Hal", u"hal", 2), nullptr);
    EXPECT_FALSE(Find(u"gus"));  // until the server answers
    Post(38, Update(0, 1, u"Gus", u"gus"));
    // A nonzero value, to show that asking for another type clears it at once while the type
    // itself waits for the server.
    Find(u"gus")->value = 5;
    FriendSetType(Find(u"gus")->slot, 2);
    EXPECT_EQ(Find(u"gus")->value, 0u);
    EXPECT_EQ(Find(u"gus")->type, 1u);  // the server's answer changes it
    // Removing a server entry is sent as a change to type 0, and the entry stays until an update
    // of type 0 comes back.
    FriendRemove(Find(u"gus")->slot);
    EXPECT_TRUE(Find(u"gus"));
    FriendAdd(u"Ivy", u"ivy", 3);
    FriendSetType(Find(u"ivy")->slot, 1);  // a local entry joins the server's list
    EXPECT_FALSE(Find(u"ivy"));
    const std::vector<std::string> want = {"add Gus gus 1", "add Hal hal 2", "change gus 2", "change gus 0",
                                           "add Ivy ivy 1"};
    EXPECT_EQ(Sent(), want);
}

TEST_F(FriendTest, OwnStatusIsStoredEvenWhenTheServerRefuses) {
    EXPECT_EQ(FriendGetStatus(), 4u);
    // The refusal is returned to the caller, yet status 2 is kept. Shutting down sends status 0
    // and puts the stored status back to 4.
    s_statusError = 5;
    EXPECT_EQ(FriendSetStatus(2), 5);
    EXPECT_EQ(FriendGetStatus(), 2u);
    FriendShutdown();
    EXPECT_EQ(FriendGetStatus(), 4u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"status 2", "status 0"}));
}

TEST_F(FriendTest, FreedSlotsAreReusedLastFreedFirstAndWalkedInOrder) {
    for (const char16_t* n : {u"a", u"b", u"c"}) FriendAdd(n, n, 3);
    const u32 a = Find(u"a")->slot, c = Find(u"c")->slot;
    // a is freed first and c second, so d gets the slot of c and e the slot of a.
    FriendRemove(a);
    FriendRemove(c);
    FriendAdd(u"d", u"d", 3);
    FriendAdd(u"e", u"e", 4);
    EXPECT_EQ(Find(u"d")->slot, c);
    EXPECT_EQ(Find(u"e")->slot, a);
    std::vector<u32> walked;
    u32 cursor = 0;
    while (FriendEntry* e = FriendNext(&cursor)) walked.push_back(e->slot);
    // The walk goes by slot number, not by age, so the expected slots are sorted before comparing.
    std::vector<u32> want = {Find(u"b")->slot, c, a};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(walked, want);
    EXPECT_EQ(FriendNext(&cursor), nullptr);
    // Re-adding a name replaces its entry.
    Post(38, Update(0, 1, u"B", u"b"));
    EXPECT_EQ(Find(u"b")->type, 1u);
    // Of the type 3 entries just d is left: a and c were removed, e is type 4, and b has moved to
    // type 1.
    EXPECT_EQ(FriendGetTypeCount(3), 1u);
}

TEST_F(FriendTest, BadPayloadsAreLoggedAndDropped) {
    Post(38, Update(0, 1, u"Kim", u"Kim"));
    HeardList().clear();
    std::vector<u8> shortUpdate = Update(0, 1, u"New", u"New");
    shortUpdate.pop_back();
    std::vector<u8> shortValue = Value(u"Kim", 9);
    // 40 bytes of name and 3 of the 4 bytes of the value, so the value word itself is cut.
    shortValue.resize(43);
    std::vector<u8> shortStatus = Status(u"Kim", u"K", 1);
    shortStatus.pop_back();
    const struct {
        u32 code;
        std::vector<u8> payload;
        const char* log;
    } cases[] = {
        {38, shortUpdate, "friend update of 87 bytes"},
        {40, shortValue, "friend value of 43 bytes"},
        {44, shortStatus, "friend status of 83 bytes"},
        {38, Update(0, 3, u"New", u"New"), "type 3"},
        {38, Update(0, 1, u"New", u""), "type 1"},
    };
    // A capture per case keeps the counts apart. The short value and status name an existing
    // entry, so a payload wrongly accepted would show in Kim's value or status. A server update
    // may not carry the local type 3, nor an empty name.
    for (const auto& c : cases) {
        kvtest::LogCapture log;
        Post(c.code, c.payload);
        EXPECT_EQ(log.Count(c.log), 1u) << c.log;
    }
    EXPECT_TRUE(HeardList().empty());
    EXPECT_FALSE(Find(u"New"));
    EXPECT_EQ(Find(u"Kim")->value, 0u);
    EXPECT_EQ(Find(u"Kim")->status, 4u);
    // A size that would be right for an update does not help when there are no bytes behind it.
    FriendHandlePosted(38, nullptr, 88);
    FriendHandlePosted(45, nullptr, 0);  // not the list's
    EXPECT_TRUE(HeardList().empty());
}

TEST_F(FriendTest, ServerNamesLoseControlUnitsAndAreCutToNineteen) {
    // Units 0x01 and 0x1F are dropped, while the line feed 0x0A and 0x7F stay, so the entry is
    // found as "No" followed by 0x7F.
    Post(38, Update(0, 1, u"Li\x01ne\nX", u"N\x1Fo\x7F"));
    FriendEntry* e = Find(u"No\x7F");
    ASSERT_TRUE(e);
    EXPECT_EQ(std::u16string(e->displayName), u"Line\nX");
    // Twenty units fill the field without a terminating zero; the list keeps 19 of them, leaving
    // room for its own.
    const std::u16string twenty(20, u'z');
    Post(38, Update(0, 1, twenty, twenty));
    e = Find(std::u16string(19, u'z').c_str());
    ASSERT_TRUE(e);
    EXPECT_EQ(std::u16string(e->displayName), std::u16string(19, u'z'));
}

}  // namespace
