/*
 * Runs the registry calls against two temporary folders, one for the user root and one for the
 * machine root, so the cases work on their own data. Each fixture case gets a new folder, creates
 * or opens keys through the public calls and reads back what was kept. The machine root is filled
 * by writing its text file directly, because the calls refuse to create keys there. The last case
 * stands apart from the registry and checks that an owner set on one ring node reaches the whole
 * ring.
 */
#include "platform/system/OsReg.h"

#include "host/registry/Registry.h"
#include "platform/storage/Ring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class OsReg : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kvosreg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        host::RegistrySetFolders(dir_ + "/user", dir_ + "/machine");
    }
    void TearDown() override {
        // The folders are process-wide state, so they are taken back before the directory they
        // point into is removed.
        host::RegistrySetFolders("", "");
        fs::remove_all(dir_);
    }
    void WriteMachine(const std::string& lines) {
        fs::create_directories(dir_ + "/machine");
        std::ofstream(dir_ + "/machine/registry.txt") << "KorvaneRegistry 1\n" << lines;
        // The folders are set again only after the file is complete: the temporary stream above is
        // destroyed, and so flushed, at the end of its statement.
        host::RegistrySetFolders(dir_ + "/user", dir_ + "/machine");
    }
    static std::u16string S(const char16_t* s) { return s; }

    std::string dir_;
};

}  // namespace

TEST_F(OsReg, StringsAndNumbersStayApart) {
    HRegKey key = OsRegCreateKey(kRegCurrentUser, u"Software\\Maker\\Korvane", kRegAccessAll);
    ASSERT_NE(nullptr, key);
    OsRegSetString(key, u"Path", u"C:\\kv\\kv.exe");
    OsRegSetDword(key, u"Territory", 4);
    OsRegCloseKey(key);

    key = OsRegOpenKey(kRegCurrentUser, u"Software\\Maker\\Korvane", kRegAccessRead);
    ASSERT_NE(nullptr, key);
    // Both outputs start with leftovers, so the checks below prove that a read of the wrong type
    // overwrites them with an empty text or 0.
    char16_t text[64] = u"junk";
    u32 n = 77;
    OsRegGetString(key, u"Territory", 64, text);
    EXPECT_EQ(S(u""), S(text));
    EXPECT_EQ(0u, OsRegGetDword(key, u"Path", &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(1u, OsRegGetDword(key, u"Territory", &n));
    EXPECT_EQ(4u, n);
    OsRegGetString(key, u"Path", 64, text);
    EXPECT_EQ(S(u"C:\\kv\\kv.exe"), S(text));
    // Cut at size - 1.
    OsRegGetString(key, u"Path", 5, text);
    EXPECT_EQ(S(u"C:\\k"), S(text));
    OsRegGetString(key, u"Missing", 64, text);
    EXPECT_EQ(S(u""), S(text));
    // Opened for reading: writes are refused.
    OsRegSetDword(key, u"Territory", 9);
    OsRegDeleteValue(key, u"Path");
    EXPECT_EQ(1u, OsRegGetDword(key, u"Territory", &n));
    EXPECT_EQ(4u, n);
    OsRegGetString(key, u"Path", 64, text);
    EXPECT_EQ(S(u"C:\\kv\\kv.exe"), S(text));
    OsRegCloseKey(key);

    key = OsRegOpenKey(kRegCurrentUser, u"Software\\Maker\\Korvane", kRegAccessAll);
    OsRegDeleteValue(key, u"Path");
    OsRegGetString(key, u"Path", 64, text);
    EXPECT_EQ(S(u""), S(text));
    OsRegCloseKey(key);
    // Opening a missing key returns null and, unlike creating, does not make it.
    EXPECT_EQ(nullptr, OsRegOpenKey(kRegCurrentUser, u"Software\\Nothing", kRegAccessRead));
}

TEST_F(OsReg, NullKeyDoesNothing) {
    char16_t text[8] = u"junk";
    u32 n = 5;
    OsRegGetString(nullptr, u"v", 8, text);
    EXPECT_EQ(S(u""), S(text));
    // With a null key the number is not touched, while a value of the wrong type under a real key
    // sets it to 0.
    EXPECT_EQ(0u, OsRegGetDword(nullptr, u"v", &n));
    EXPECT_EQ(5u, n);  // left as it was
    OsRegSetString(nullptr, u"v", u"x");
    OsRegSetDword(nullptr, u"v", 1);
    OsRegDeleteValue(nullptr, u"v");
    OsRegDeleteKey(nullptr, u"v");
    OsRegCloseKey(nullptr);
    // A null parent or a null name ends the process when opening or creating, although the calls
    // above accept a null key quietly.
    EXPECT_DEATH(OsRegOpenKey(nullptr, u"x", kRegAccessRead), "OsReg");
    EXPECT_DEATH(OsRegCreateKey(kRegCurrentUser, nullptr, kRegAccessAll), "OsReg");
}

TEST_F(OsReg, MachineRootOnlyReads) {
    // After the C++ escapes the file holds two backslashes, which the registry reads as the single
    // one in Software\Maker.
    WriteMachine("key \"Software\\\\Maker\"\nnumber \"N\" 1\n");
    EXPECT_EQ(nullptr, OsRegCreateKey(kRegLocalMachine, u"Software\\New", kRegAccessAll));
    // Asking for full access fails even though this key exists; the same key opens below with read
    // access.
    EXPECT_EQ(nullptr, OsRegOpenKey(kRegLocalMachine, u"Software\\Maker", kRegAccessAll));
    HRegKey key = OsRegCreateKey(kRegLocalMachine, u"Software\\Maker", kRegAccessRead);
    ASSERT_NE(nullptr, key);  // an existing key opens for reading
    u32 n = 0;
    EXPECT_EQ(1u, OsRegGetDword(key, u"N", &n));
    OsRegSetDword(key, u"N", 2);
    EXPECT_EQ(1u, OsRegGetDword(key, u"N", &n));
    EXPECT_EQ(1u, n);
    OsRegCloseKey(key);
}

TEST_F(OsReg, KeysAreCreatedNestedAndDeleted) {
    HRegKey parent = OsRegCreateKey(kRegCurrentUser, u"Software\\Maker", kRegAccessAll);
    HRegKey child = OsRegCreateKey(parent, u"Korvane", kRegAccessAll);
    ASSERT_NE(nullptr, child);
    OsRegSetDword(child, u"Chapter 1", 1);
    OsRegCloseKey(child);
    HRegKey reader = OsRegOpenKey(kRegCurrentUser, u"Software\\Maker", kRegAccessRead);
    // The right to create comes from the parent's handle: reader was opened for reading, so the
    // full access asked for here does not help.
    EXPECT_EQ(nullptr, OsRegCreateKey(reader, u"Other", kRegAccessAll));  // no right to create
    OsRegCloseKey(reader);
    OsRegDeleteKey(parent, u"Korvane");
    EXPECT_EQ(nullptr, OsRegOpenKey(parent, u"Korvane", kRegAccessRead));
    OsRegCloseKey(parent);
}

TEST_F(OsReg, SoftwareStringPrefersTheMachineKey) {
    HRegKey user = OsRegCreateKey(kRegCurrentUser, u"Software\\MusicLink", kRegAccessAll);
    OsRegSetString(user, u"MusicPath", u"user path");
    OsRegSetString(user, u"OnlyUser", u"u");
    OsRegCloseKey(user);

    char16_t out[32];
    OsRegGetSoftwareString(u"MusicLink", u"MusicPath", out, 32);
    EXPECT_EQ(S(u"user path"), S(out));  // no machine key: the user's

    WriteMachine("key \"Software\\\\MusicLink\"\ntext \"MusicPath\" \"machine path\"\n");
    OsRegGetSoftwareString(u"MusicLink", u"MusicPath", out, 32);
    EXPECT_EQ(S(u"machine path"), S(out));
    // The machine key exists, so a value missing there is not looked up elsewhere.
    OsRegGetSoftwareString(u"MusicLink", u"OnlyUser", out, 32);
    EXPECT_EQ(S(u""), S(out));
    OsRegGetSoftwareString(u"Nothing", u"MusicPath", out, 32);
    EXPECT_EQ(S(u""), S(out));
    EXPECT_DEATH(OsRegGetSoftwareString(u"MusicLink", nullptr, out, 32), "OsReg");
}

TEST(Ring, OwnerReachesEveryNode) {
    RingNode a{}, b{}, c{};
    a.next = &b, b.next = &c, c.next = &a;
    a.prev = &c, b.prev = &a, c.prev = &b;
    // Starting at b means that a is reached only by following the links onwards, not by going
    // through the variables in order.
    RingSetOwner(&b, 0x1234);
    EXPECT_EQ(0x1234u, a.owner);
    EXPECT_EQ(0x1234u, b.owner);
    EXPECT_EQ(0x1234u, c.owner);
    RingNode single{};
    // A single node links to itself both ways, so the walk has to end after one step.
    single.next = single.prev = &single;
    RingSetOwner(&single, 7);
    EXPECT_EQ(7u, single.owner);
}
