// The account-portal binding with a fake library: the login's steps through
// the library's notifications down to message 0x38, its failures, a library
// that lacks an entry point, and the language tags.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "net/gc/GcPortal.h"

#include <cstring>

namespace {

using namespace kvtest;
using loopsrv::EventKind;
using loopsrv::Role;

// Stands in for the account-portal library: its entry points write their names into one shared
// FakeLib, and the tests play the library's part by calling GcPortalNotify with hand-made records.
// A login runs from GcLogin into the library, then through notification 0 for the login, 4 for the
// accounts and 2 for the token, and ends in a message to the server. The fixture empties the
// shared record before each test and binds a complete library. Failures take the same
// notifications but end in a posted login block.
struct FakeLib {
    std::vector<std::string> calls;
    std::string language;
    u8 userId[16];
};
// One shared instance, because the library's entry points are lambdas without captures and have no
// other way to reach the test's state.
FakeLib& L() {
    static FakeLib l;
    return l;
}

// Every entry has to be set, even loginSecondaryAuth, which does nothing: binding fails when it is
// null.
GcPortalLibrary Library() {
    GcPortalLibrary lib{};
    lib.initialize = [] { L().calls.push_back("initialize"); };
    lib.initializeWithParams = [](u32, u32, const u8*, const char*) { L().calls.push_back("initializeWithParams"); };
    lib.startCleanup = [] { L().calls.push_back("cleanup"); };
    lib.destroy = [] { L().calls.push_back("destroy"); };
    lib.registerNotify = [](GcPortalNotifyProc, u32) { L().calls.push_back("register"); };
    lib.login = [](const char16_t*, const char16_t*, const char* language) {
        L().calls.push_back("login");
        // A null tag is stored as text, since a std::string must not be built from a null pointer.
        L().language = language ? language : "(null)";
    };
    lib.loginSecondaryAuth = [] {};
    lib.getUserId = [] { return static_cast<const u8*>(L().userId); };
    lib.listGameAccounts = [](const char*) { L().calls.push_back("list"); };
    lib.requestGameToken = [](const char* product, const char16_t*) {
        L().calls.push_back(std::string("token ") + product);
    };
    lib.cancelLogin = [](u32) { L().calls.push_back("cancel"); };
    lib.getGameAccountList = [](u32 record[4]) { record[3] = 1; };
    return lib;
}

// The library's data records: u16 error at 0; a token at 8; names and count at 8.
struct Record {
    // Zeroed, so a record that sets no error reads as error 0, that is, success.
    u8 bytes[32] = {};
};
Record Error(u16 error) {
    Record r;
    LePut16(r.bytes, error);
    return r;
}
// Only the pointer to the name array is stored, so the caller's array must live until the
// notification has been handled. With 8-byte pointers the count lies at byte 16.
Record Accounts(const char16_t* const* names, u32 count) {
    Record r;
    std::memcpy(r.bytes + 8, &names, sizeof names);
    LePut32(r.bytes + 8 + sizeof names, count);
    return r;
}

class GcPortalTest : public GcApiTest {
protected:
    // The shared record is reset after the base setup, so each test's call list starts empty. The
    // user id is sixteen bytes of 0x71 to make it recognisable in the message sent.
    void SetUp() override {
        GcApiTest::SetUp();
        L() = FakeLib{};
        std::memset(L().userId, 0x71, 16);
        const GcPortalLibrary lib = Library();
        ASSERT_EQ(GcPortalBind(&lib, nullptr), 1u);
    }
};

TEST_F(GcPortalTest, APortalLoginRunsThroughTheLibraryToMessage38) {
    // The final 1 sends the login through the portal library. The library must be initialized and
    // given its notify procedure before its login is called.
    GcLogin(u"Alice@Portal", u"secret", u"Aria", nullptr, 1);
    EXPECT_EQ(L().calls, (std::vector<std::string>{"initialize", "register", "login"}));
    EXPECT_EQ(L().language, "en");
    Record ok = Error(0);
    GcPortalNotify(0, ok.bytes);
    const char16_t* one[] = {u"game1"};
    Record accounts = Accounts(one, 1);
    GcPortalNotify(4, accounts.bytes);
    // Exactly one account was listed, so the token is requested at once.
    EXPECT_EQ(L().calls.back(), "token kv1");
    Record token = Error(0);
    // The token is sixteen bytes of 0x72 from byte 8, distinct from the user id so that swapped
    // fields would show.
    std::memset(token.bytes + 8, 0x72, 16);
    GcPortalNotify(2, token.bytes);
    loopsrv::Event e;
    ASSERT_TRUE(WaitFor([&] { return ServerCount(EventKind::Recv, 0x38) == 1; }));
    ASSERT_TRUE(ServerGot(0x38, &e));
    EXPECT_EQ(e.msg.fields[1].bytes, std::vector<u8>(16, 0x71));
    EXPECT_EQ(e.msg.fields[2].bytes, std::vector<u8>(16, 0x72));
    EXPECT_EQ(e.msg.fields[3].text, u"Aria");
}

TEST_F(GcPortalTest, PortalFailuresEndTheLoginWithTheirCodes) {
    const char16_t* two[] = {u"game1", u"game2"};
    struct Case {
        const char* what;
        u32 type;
        Record record;
        u32 result;
    };
    // Login error 42 comes out as 242, 200 higher, while 7 and 9 pass unchanged. An account list
    // must hold exactly one name: none and two each have their own code.
    const Case cases[] = {
        {"login error 42", 0, Error(42), 242},
        {"login error 7", 0, Error(7), 7},
        {"token error", 2, Error(9), 9},
        {"no game account", 4, Accounts(two, 0), kGcPortalNoAccount},
        {"two game accounts", 4, Accounts(two, 2), kGcPortalTooManyAccounts},
        {"unknown notification", 5, Record(), kGcPortalUnknownNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that Posted cannot return the login block of the case before.
        UiPosts().clear();
        GcPortalNotify(c.type, c.record.bytes);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        const UiPost& p = *Posted(kGcEventLogin);
        ASSERT_EQ(p.data.size(), kGcLoginBlockBytes);
        EXPECT_EQ(p.Word(kGcLoginResult), c.result);
        EXPECT_EQ(p.Word(kGcLoginPortalFailed), 1u);
    }
}

TEST_F(GcPortalTest, ALibraryWithoutEveryEntryPointIsRefused) {
    // The fixture has already bound a complete library, so it is unloaded first; otherwise
    // GcPortalIsLoaded could still report that one.
    GcPortalUnload();
    LogCapture log;
    GcPortalLibrary lib = Library();
    lib.loginSecondaryAuth = nullptr;
    EXPECT_EQ(GcPortalBind(&lib, nullptr), 0u);
    EXPECT_EQ(GcPortalIsLoaded(), 0u);
    EXPECT_EQ(log.Count("Portal function PortalLoginSecondaryAuth not found in DLL"), 1u);
    // The language tags, and none beyond the last code.
    EXPECT_STREQ(GcPortalLanguageTag(7), "zh-Hans");
    EXPECT_EQ(GcPortalLanguageTag(11), nullptr);
}

}  // namespace
