// Logging in against the loopback server: the proof in both message forms,
// the replies that fill the account and character state, the messages the
// client sends once per link, a refused password, the password kept out of
// every log line, and the link lost while logged in.

#include "net/GcApiWorld.h"
#include "base/rtl/ByteLe.h"
#include "loopsrv/LsCrypto.h"
#include "net/msg/Cred.h"

namespace {

using namespace kvtest;
using loopsrv::EventKind;

std::string Hex(const u8* p, u32 n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (u32 i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(toupper(c));
    return s;
}

class GcApiLoginTest : public GcApiTest {
protected:
    loopsrv::LoginScenario Account() { return DemoAccount(); }
};

TEST_F(GcApiLoginTest, AGoodPasswordLogsInInEitherMessageFormAndFillsTheAccountState) {
    for (u32 newForm : {0u, 1u}) {
        SCOPED_TRACE(newForm ? "new form 0x12" : "old form 0x04");
        // The link's start tells the form: a fresh server and link.
        TearDown();
        config.auth.newForm = newForm;
        config.login = Account();
        SetUp();
        GcLogin(u"ALICE", u"correct horse", nullptr, u"second", 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        const UiPost& p = *Posted(kGcEventLogin);
        ASSERT_EQ(p.data.size(), kGcLoginBlockBytes);
        EXPECT_EQ(p.Word(kGcLoginResult), 0u);
        EXPECT_EQ(p.Text(kGcLoginAccount, 64), u"alice");
        // No character was asked for: the first listed one becomes current.
        EXPECT_EQ(p.Text(kGcLoginCharacter, 20), u"Aria");
        EXPECT_EQ(p.Text(kGcLoginSecondName, 20), u"second");
        EXPECT_EQ(p.Word(kGcLoginTerritory), 2u);
        EXPECT_EQ(p.Word(kGcLoginAccountState), 4u);
        EXPECT_EQ(p.Word(kGcLoginValueB), 11u);
        EXPECT_EQ(p.Word(kGcLoginAccountCode), 12u);
        EXPECT_EQ(p.data[kGcLoginAccountKey], 0x5A);
        EXPECT_EQ(p.data[kGcLoginPlayKey + 15], 0x6B);
        EXPECT_EQ(p.data[kGcLoginAccess1 + 7], 0x80);
        EXPECT_EQ(p.Word(kGcLoginValueI), 13u);
        EXPECT_EQ(p.Word(kGcLoginUsedCount), 14u);
        // The login announces the login state after its own event.
        ASSERT_TRUE(WaitPosted(kGcEventLoginState));
        EXPECT_EQ(Posted(kGcEventLoginState)->Word(0), 1u);
        EXPECT_EQ(PostCount(kGcEventAccountState), 1u);

        EXPECT_EQ(GcGetCharacterCount(), 2u);
        u8 entry[kGcCharacterBytes];
        ASSERT_EQ(GcFindCharacter(u"Aria", entry), 1u);
        EXPECT_EQ(LeGet32(entry + 4), 3u);
        EXPECT_EQ(entry[8], 0xA1);
        EXPECT_EQ(entry[66], 3);
        EXPECT_EQ(LeGet32(entry + 128), 7u);
        EXPECT_EQ(GcGetAccountIdCount(10), 1u);
        EXPECT_EQ(GcGetAccountIdCount(20), 2u);
        EXPECT_EQ(GcGetAccountIdCount(30), 3u);
        EXPECT_EQ(GcGetAccountIdCount(15), 0u);
        EXPECT_EQ(GcGetAccountAccess(0), 0x8000000000000001ull);
        EXPECT_EQ(GcGetLoginFlag(), 1u);
        u8 data[16];
        u32 size = 0;
        EXPECT_EQ(GcGetServerData(data, sizeof data, &size), 0);
        EXPECT_EQ(size, 3u);

        // The login form the server asked for, with the password text only in the new one.
        loopsrv::Event e;
        ASSERT_TRUE(ServerGot(newForm ? 0x12 : 0x04, &e));
        EXPECT_EQ(e.msg.fields[3].text, u"alice");
        if (newForm) {
            EXPECT_EQ(e.msg.fields[4].text, u"correct horse");
        }
        // Without a character asked for, the client tells its status.
        ASSERT_TRUE(ServerGot(0x0E, &e));
        EXPECT_EQ(e.msg.fields[0].num, 1u);
        // Once per link: the system record and the version.
        ASSERT_TRUE(ServerGot(0x0F, &e));
        EXPECT_EQ(e.msg.fields[0].num, 92u);
        ASSERT_TRUE(ServerGot(0x13));
        // A second login on the same link sends neither again.
        UiPosts().clear();
        GcLogin(nullptr, nullptr, u"Bram", nullptr, 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
        EXPECT_EQ(Posted(kGcEventLogin)->Text(kGcLoginCharacter, 20), u"Bram");
        EXPECT_EQ(ServerCount(EventKind::Recv, 0x0F), 1u);
        EXPECT_EQ(ServerCount(EventKind::Recv, 0x13), 1u);
        if (newForm) {
            // The relogin with the stored hash sends an empty password text.
            ASSERT_TRUE(loopsrv::ServerWait(server, {EventKind::Recv, loopsrv::Role::Auth, 0x12, 0, e.index + 1}, 5000, &e));
            EXPECT_EQ(e.msg.fields[4].text, u"");
            EXPECT_EQ(e.msg.fields[3].text, u"alice");
        }
    }
}

TEST_F(GcApiLoginTest, ABadPasswordEndsTheLoginWithTheServersCodeAndNoSecretIsEverLogged) {
    // Every line of the run, from the start of the API.
    TearDown();
    LogCapture log;
    SetUp();
    SetLogin(Account());
    GcLogin(u"alice", u"wrong horse", u"Aria", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 5u);
    EXPECT_EQ(GcGetLoginFlag(), 0u);
    UiPosts().clear();
    GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
    ASSERT_TRUE(ServerGot(0x13));
    GcLogout();

    // Neither password nor either hash shows in any line, in text or hexadecimal.
    std::vector<std::string> secrets = {"correct horse", "wrong horse"};
    for (const char16_t* pw : {u"correct horse", u"wrong horse"}) {
        u8 hash[20];
        CredPasswordHash(u"alice", pw, hash);
        secrets.push_back(Hex(hash, 20));
        secrets.push_back(Upper(Hex(hash, 20)));
        secrets.push_back(Hex(hash, 4));
    }
    ASSERT_FALSE(log.Lines().empty());
    for (const std::string& line : log.Lines())
        for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // Nor in any event payload.
    for (const UiPost& p : UiPosts()) {
        const std::string bytes(p.data.begin(), p.data.end());
        u8 hash[20];
        CredPasswordHash(u"alice", u"correct horse", hash);
        EXPECT_EQ(bytes.find(std::string(reinterpret_cast<char*>(hash), 20)), std::string::npos);
    }
}

TEST_F(GcApiLoginTest, ALinkLostWhileLoggedInIsLoggedAndAnnounced) {
    LogCapture log;
    SetLogin(Account());
    GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    ASSERT_TRUE(WaitPosted(kGcEventLoginState));
    EXPECT_EQ(GcGetLoginFlag(), 1u);
    UiPosts().clear();
    // The server goes away.
    loopsrv::ServerStop(server);
    server = nullptr;
    ASSERT_TRUE(WaitPosted(kGcEventLoginState));
    EXPECT_EQ(Posted(kGcEventLoginState)->Word(0), 0u);
    EXPECT_EQ(log.Count("Login server connection lost"), 1u);
    EXPECT_EQ(GcGetLoginFlag(), 0u);
}

// A login the server ends with 0x1B carries its two values in the login event.
TEST_F(GcApiLoginTest, ALoginEndedBy1BCarriesItsValues) {
    for (u32 result : {0u, 7u}) {
        loopsrv::LoginScenario l = Account();
        l.end1B = {0x11223344, 0x55667788, result};
        SetLogin(l);
        UiPosts().clear();
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        const UiPost& p = *Posted(kGcEventLogin);
        EXPECT_EQ(p.Word(kGcLoginResult), result);
        EXPECT_EQ(p.Word(kGcLoginValues1B), 0x11223344u);
        EXPECT_EQ(p.Word(kGcLoginValues1B + 4), 0x55667788u);
    }
}

TEST_F(GcApiLoginTest, ARelogAfterADirectLoginUsesTheStoredHash) {
    SetLogin(Account());
    GcLogin(u"alice", u"correct horse", u"Bram", u"second", 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    ASSERT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
    UiPosts().clear();
    GcRelogin();
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), 0u);
    EXPECT_EQ(Posted(kGcEventLogin)->Text(kGcLoginAccount, 64), u"alice");
    EXPECT_EQ(Posted(kGcEventLogin)->Text(kGcLoginCharacter, 20), u"Bram");
}

TEST_F(GcApiLoginTest, AnotherAccountsLoginDropsTheFirstAccountsCharacters) {
    SetLogin(Account());
    GcLogin(u"alice", u"correct horse", u"Bram", nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    ASSERT_EQ(GcGetCharacterCount(), 2u);
    loopsrv::LoginScenario other = Account();
    other.account = u"Cleo";
    other.password = u"battery staple";
    other.characters.resize(1);
    other.characters[0].name = u"Dara";
    SetLogin(other);
    UiPosts().clear();
    GcLogin(u"CLEO", u"battery staple", nullptr, nullptr, 0);
    ASSERT_TRUE(WaitPosted(kGcEventLogin));
    const UiPost& p = *Posted(kGcEventLogin);
    EXPECT_EQ(p.Word(kGcLoginResult), 0u);
    EXPECT_EQ(p.Text(kGcLoginAccount, 64), u"cleo");
    EXPECT_EQ(p.Text(kGcLoginCharacter, 20), u"Dara");
    EXPECT_EQ(GcGetCharacterCount(), 1u);
    u8 entry[kGcCharacterBytes];
    EXPECT_EQ(GcFindCharacter(u"Bram", entry), 0u);
}

}  // namespace

// A login server that answers with what the client cannot read (a message no
// table has, a count past its maximum, a string past its length, half a
// message and then its close) ends the
// login with the client's own code for it, not as a server that could not be
// reached (58); the log names the fault.
class GcApiUnreadableTest : public GcApiTest {
protected:
    void SetUp() override {}  // each case starts the API on its own faulty server
};

TEST_F(GcApiUnreadableTest, ALoginServerSendingWhatCannotBeReadEndsTheLoginWithItsOwnCode) {
    struct Case {
        const char* what;
        void (*set)(loopsrv::Faults&);
        const char* logged;
    };
    const char* const unreadable = "the login server sent what the client could not read";
    const Case cases[] = {
        {"unknown code", [](loopsrv::Faults& f) { f.unknownCode = true; }, unreadable},
        {"count above its maximum", [](loopsrv::Faults& f) { f.badCount = true; }, unreadable},
        {"string too long", [](loopsrv::Faults& f) { f.badStringLength = true; }, unreadable},
        {"half a message, then closed", [](loopsrv::Faults& f) { f.cutShort = true; },
         "the login server closed the link in the middle of a message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Prepare();
        ASSERT_FALSE(HasFatalFailure());
        loopsrv::Faults faults;
        c.set(faults);
        loopsrv::ServerSetFaults(server, loopsrv::Role::Auth, 0, faults);
        GcApiStart(port);
        SetLogin(DemoAccount());
        GcLogin(u"alice", u"correct horse", u"Aria", nullptr, 0);
        ASSERT_TRUE(WaitPosted(kGcEventLogin));
        EXPECT_EQ(Posted(kGcEventLogin)->Word(kGcLoginResult), kGcResultUnreadable);
        EXPECT_GE(log.Count(c.logged), 1u);
        if (&c != &cases[std::size(cases) - 1]) TearDown();  // the fixture closes the last one
    }
}
