/*
 * Checks the settings store, which keeps keys and typed values in one text file per root, both
 * through its calls and through the bytes on disk. Each test gets a new temporary folder. Most
 * make changes through the calls and then drop the loaded state, so that later reads must come
 * from the file; others write the file by hand to see how bad or foreign content is treated. The
 * failure tests make saves fail by a switch, by folder rights or by a file size limit, and expect
 * memory and file to stay as they were. Such settings outlast a test, so they are put back each
 * time.
 */
#include "host/registry/Registry.h"

#include "base/rtl/Log.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace host;

namespace {

// The store itself is reached through free functions, so the fixture holds no handle to it, just
// the folder it points the store at.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters. The user and machine folders are not made here: the store creates its own
        // on the first save, and WriteFile does so for files written by hand.
        char tmpl[] = "/tmp/kvreg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        RegistrySetFolders(dir_ + "/user", dir_ + "/machine");
    }
    // The store is pointed elsewhere before the folder is deleted, so it does not keep using files
    // that are gone.
    void TearDown() override {
        RegistrySetFailWrites(false);
        RegistrySetFolders("", "");
        fs::remove_all(dir_);
    }
    // Drops what is loaded, as a new process would see the files.
    void Reopen() { RegistrySetFolders(dir_ + "/user", dir_ + "/machine"); }
    std::string UserFile() const { return dir_ + "/user/registry.txt"; }
    // Creates the parent folder because a test may write the file before the store has saved
    // anything. Binary mode keeps the bytes exact, and the temporary stream is closed at the end
    // of the statement, so the file is complete on return.
    static void WriteFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that is missing reads as an empty string, so comparing with expected content also
    // shows that the file exists.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
};

}  // namespace

TEST_F(Registry, ValuesSurviveReopenWithTheirTypes) {
    // One call makes the whole path, including the parents Software and Maker.
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"Software\\Maker\\Game"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetText(RegRoot::User, u"Software\\Maker\\Game", u"Path",
                                             u"C:\\Games\\kv\\kv.exe"));
    ASSERT_EQ(RegStatus::Ok,
              RegistrySetNumber(RegRoot::User, u"Software\\Maker\\Game", u"Territory", 3));
    // A text that looks like a number stays text.
    ASSERT_EQ(RegStatus::Ok, RegistrySetText(RegRoot::User, u"Software\\Maker\\Game", u"Count",
                                             u"42"));
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"Software\\Empty"));
    Reopen();

    std::u16string text;
    // Starts as 99 so that a read which fails without touching it would be noticed.
    u32 number = 99;
    const std::u16string key = u"Software\\Maker\\Game";
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, key, u"Path", &text));
    EXPECT_EQ(u"C:\\Games\\kv\\kv.exe", text);
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, key, u"Territory", &number));
    EXPECT_EQ(3u, number);
    EXPECT_EQ(RegType::Text, RegistryGetType(RegRoot::User, key, u"Count"));
    EXPECT_EQ(RegStatus::WrongType, RegistryGetNumber(RegRoot::User, key, u"Count", &number));
    // A read of the wrong type clears the output: the 3 read before must not remain. The same goes
    // for the text below.
    EXPECT_EQ(0u, number);
    EXPECT_EQ(RegStatus::WrongType, RegistryGetText(RegRoot::User, key, u"Territory", &text));
    EXPECT_EQ(u"", text);
    EXPECT_EQ(RegStatus::NotFound, RegistryGetText(RegRoot::User, key, u"Missing", &text));
    // A key without values needs its own entry in the file to survive the reopen.
    EXPECT_TRUE(RegistryKeyExists(RegRoot::User, u"Software\\Empty"));
    EXPECT_EQ("", RegistryLoadError(RegRoot::User));
}

TEST_F(Registry, FileIsPrivateAndWrittenWhole) {
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"Software"));
    // A second change replaces a file that already exists, so the rights and the folder listing
    // are checked after a replacement, not just after the first save.
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"Software", u"N", 1));
    struct stat st;
    ASSERT_EQ(0, stat(UserFile().c_str(), &st));
    // Only the owner may read or write the file; the mask strips the file type bits from the mode.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(UserFile(), RegistryFilePath(RegRoot::User));
    // Only the store itself is left in the folder: no temporary files.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_ + "/user")) {
        EXPECT_EQ("registry.txt", e.path().filename().string());
        ++files;
    }
    EXPECT_EQ(1, files);
}

TEST_F(Registry, NamesAndTextsOfAnyKindRoundTrip) {
    // After the C++ escapes this is a path of three parts: Software, a name with quotes, and a
    // name with a tab in it.
    const std::u16string key = u"Software\\Odd \"key\"\\tab\there";
    // The empty name is a valid value name. A backslash is allowed here because only key paths are
    // split at it.
    const std::u16string names[] = {u"", u"quote\"back\\slash", u"line\nbreak\r", u"\u00e9\u4E2D"};
    // The third text holds half of a surrogate pair, which is not valid UTF-16 and has no plain
    // UTF-8 form, yet it must come back unchanged.
    const std::u16string texts[] = {u"", u"\U0001F600 pair", std::u16string(u"lone \xD800 x"),
                                    u"ctl\x01\x7F"};
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, key));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(RegStatus::Ok, RegistrySetText(RegRoot::User, key, names[i], texts[i]));
    }
    Reopen();
    for (int i = 0; i < 4; ++i) {
        std::u16string out;
        EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, key, names[i], &out)) << i;
        EXPECT_EQ(texts[i], out) << i;
    }
    EXPECT_EQ("", RegistryLoadError(RegRoot::User));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"Software\\Maker"));
    // The key and the value are found again under other spellings, so the second write replaces
    // "a" and does not add a second value.
    ASSERT_EQ(RegStatus::Ok, RegistrySetText(RegRoot::User, u"SOFTWARE\\maker", u"Path", u"a"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetText(RegRoot::User, u"software\\Maker", u"PATH", u"b"));
    std::u16string out;
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, u"Software\\Maker", u"path", &out));
    EXPECT_EQ(u"b", out);
    // The file shows the spelling used at creation beside the latest data. One backslash in a path
    // is stored as two, and the C++ literal doubles each of them again.
    EXPECT_NE(std::string::npos, ReadFile(UserFile()).find("key \"Software\\\\Maker\""));
    EXPECT_NE(std::string::npos, ReadFile(UserFile()).find("text \"Path\" \"b\""));
}

TEST_F(Registry, KeysAndValuesAreDeleted) {
    // Creates A, A\B and A\B\C, so that A\B has a child in the next steps.
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"A\\B\\C"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"A\\B", u"n", 7));
    // A key with children is refused and not deleted along with them, so a caller has to delete
    // from the bottom up.
    EXPECT_EQ(RegStatus::HasSubkeys, RegistryDeleteKey(RegRoot::User, u"A\\B"));
    EXPECT_EQ(RegStatus::Ok, RegistryDeleteKey(RegRoot::User, u"A\\B\\C"));
    EXPECT_EQ(RegStatus::NotFound, RegistryDeleteKey(RegRoot::User, u"A\\B\\C"));
    EXPECT_EQ(RegStatus::Ok, RegistryDeleteValue(RegRoot::User, u"A\\B", u"n"));
    EXPECT_EQ(RegStatus::NotFound, RegistryDeleteValue(RegRoot::User, u"A\\B", u"n"));
    // Setting a value does not create its key; the key has to exist first.
    EXPECT_EQ(RegStatus::NotFound, RegistrySetNumber(RegRoot::User, u"A\\X", u"n", 1));
    Reopen();
    EXPECT_TRUE(RegistryKeyExists(RegRoot::User, u"A\\B"));
    EXPECT_FALSE(RegistryKeyExists(RegRoot::User, u"A\\B\\C"));
    // A deleted value has type None after the reopen, so the deletions had reached the file.
    EXPECT_EQ(RegType::None, RegistryGetType(RegRoot::User, u"A\\B", u"n"));
}

TEST_F(Registry, MachineStoreOnlyReads) {
    // Written by hand because the calls refuse to change this root.
    WriteFile(dir_ + "/machine/registry.txt",
              "KorvaneRegistry 1\nkey \"Software\\\\Maker\"\ntext \"Path\" \"/opt/kv\"\n");
    std::u16string out;
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::Machine, u"Software\\Maker", u"Path", &out));
    EXPECT_EQ(u"/opt/kv", out);
    // Creating, changing and deleting are each refused, whether the key exists or not.
    EXPECT_EQ(RegStatus::ReadOnly, RegistryCreateKey(RegRoot::Machine, u"Software\\Other"));
    EXPECT_EQ(RegStatus::ReadOnly,
              RegistrySetText(RegRoot::Machine, u"Software\\Maker", u"Path", u"x"));
    EXPECT_EQ(RegStatus::ReadOnly, RegistryDeleteKey(RegRoot::Machine, u"Software\\Maker"));
    // The roots are separate: a key found in the machine store does not show through in the user
    // store.
    EXPECT_FALSE(RegistryKeyExists(RegRoot::User, u"Software\\Maker"));
}

TEST_F(Registry, DamagedFileKeepsEverythingElse) {
    const std::string damaged =
        "KorvaneRegistry 1\n"
        "key \"Software\\\\Game\"\n"
        "text \"Path\" \"C:\\\\kv\"\n"
        "number \"Broken\" 12x\n"
        "this line means nothing\n"
        "text \"Bad\\q\" \"x\"\n"
        "number \"Territory\" 5\n"
        "number \"Big\" 4294967296\n"
        "key \"Software\\\\Second\"\n"
        "text \"Name\" \"ok\"\n";
    WriteFile(UserFile(), damaged);
    // Opened before the call that reports the damage, so that the warning it logs can be read from
    // here.
    LogQueueReader* log = LogQueueOpenReader(0);
    std::string error = RegistryLoadError(RegRoot::User);
    EXPECT_NE(std::string::npos, error.find(UserFile() + ":4:")) << error;
    u32 level = 0;
    const char16_t* line = LogQueueRead(log, &level);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(2u, level);
    // A position of 0 means that the line begins with this text.
    EXPECT_EQ(0u, std::u16string(line).find(u"Registry: /tmp/kvreg-"));
    LogQueueCloseReader(log);

    std::u16string out;
    u32 n = 0;
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, u"Software\\Game", u"Path", &out));
    EXPECT_EQ(u"C:\\kv", out);
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"Software\\Game", u"Territory", &n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, u"Software\\Second", u"Name", &out));
    // The number that is too large is dropped, not cut down: its low 32 bits would have given 0.
    EXPECT_EQ(RegType::None, RegistryGetType(RegRoot::User, u"Software\\Game", u"Big"));

    // Reading never rewrites; the first write keeps the damaged bytes aside.
    EXPECT_EQ(damaged, ReadFile(UserFile()));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"Software\\Game", u"New", 1));
    EXPECT_EQ(damaged, ReadFile(UserFile() + ".bad"));
    Reopen();
    EXPECT_EQ("", RegistryLoadError(RegRoot::User));
    EXPECT_EQ(RegStatus::Ok, RegistryGetText(RegRoot::User, u"Software\\Game", u"Path", &out));
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"Software\\Game", u"New", &n));
}

TEST_F(Registry, ForeignFileIsNeverOverwritten) {
    // The second line would be valid in a registry file, but without the right first line nothing
    // is taken from it, so key A must not exist below.
    const std::string foreign = "something else entirely\nkey \"A\"\n";
    WriteFile(UserFile(), foreign);
    // The first backup name is already in use, which forces the store to pick the next one,
    // .bad.1, and leave the older copy alone.
    WriteFile(UserFile() + ".bad", "older copy");
    // Capturing starts before the load, since that is when the message is printed.
    testing::internal::CaptureStderr();
    EXPECT_NE(std::string::npos, RegistryLoadError(RegRoot::User).find("not a registry file"));
    // Said outside the in-memory log too.
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("korvane: the settings file cannot be fully read"));
    EXPECT_FALSE(RegistryKeyExists(RegRoot::User, u"A"));
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"B"));
    EXPECT_EQ("older copy", ReadFile(UserFile() + ".bad"));
    EXPECT_EQ(foreign, ReadFile(UserFile() + ".bad.1"));
}

TEST_F(Registry, ChangesByAnotherProcessAreSeen) {
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"K"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"mine", 1));
    // Another writer replaces the file (a new inode, as a rename would).
    fs::remove(UserFile());
    // "mine" keeps its value, so "theirs" is what shows that the new file was read.
    WriteFile(UserFile(), "KorvaneRegistry 1\nkey \"K\"\nnumber \"mine\" 1\nnumber \"theirs\" 2\n");
    u32 n = 0;
    // There is no Reopen before this read: the store has to notice by itself that the file was
    // replaced.
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"K", u"theirs", &n));
    EXPECT_EQ(2u, n);
    // A save writes out the whole store, so it must start from the other writer's content or
    // "theirs" would be lost. The reopen then checks this on disk.
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"mine", 3));
    Reopen();
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"K", u"theirs", &n));
    EXPECT_EQ(2u, n);
}

TEST_F(Registry, FailedWriteChangesNothing) {
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"K"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"n", 1));
    RegistrySetFailWrites(true);
    // The value must not stay at 2 in memory when the save fails, or this process would see
    // something that the file does not hold.
    EXPECT_EQ(RegStatus::IoError, RegistrySetNumber(RegRoot::User, u"K", u"n", 2));
    RegistrySetFailWrites(false);
    u32 n = 0;
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"K", u"n", &n));
    EXPECT_EQ(1u, n);

    // A folder that cannot be written: the value stays as it was in memory too.
    chmod((dir_ + "/user").c_str(), 0500);
    if (access((dir_ + "/user").c_str(), W_OK) != 0) {  // root ignores modes
        EXPECT_EQ(RegStatus::IoError, RegistrySetNumber(RegRoot::User, u"K", u"n", 3));
        EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"K", u"n", &n));
        EXPECT_EQ(1u, n);
    }
    // The rights are put back so that TearDown can delete what is in the folder.
    chmod((dir_ + "/user").c_str(), 0700);
}

// Key paths are bounded, from a file (the line is damaged, like any other bad
// line) and from a caller, so the tree stays shallow and its rewrite small.
TEST_F(Registry, DeepOrLongKeyPathsAreRefused) {
    std::string deep, deepKey;
    // Builds 5000 names joined by the file's doubled backslash.
    for (int i = 0; i < 5000; ++i) deep += (i ? "\\\\" : "") + std::string("k");
    const std::string long256(256, 'n');
    const std::string text = "KorvaneRegistry 1\n"
                             "key \"" + deep + "\"\n"
                             "number \"lost\" 1\n"
                             "key \"A\\\\" + long256 + "\"\n"
                             "key \"Software\\\\Game\"\n"
                             "number \"kept\" 2\n";
    WriteFile(UserFile(), text);
    std::string error = RegistryLoadError(RegRoot::User);
    EXPECT_NE(std::string::npos, error.find(UserFile() + ":2: key nested too deep")) << error;
    EXPECT_FALSE(RegistryKeyExists(RegRoot::User, u"k"));
    // The whole path is refused before any part of it is made, so not even its short first name
    // exists.
    EXPECT_FALSE(RegistryKeyExists(RegRoot::User, u"A"));
    u32 n = 0;
    EXPECT_EQ(RegStatus::Ok, RegistryGetNumber(RegRoot::User, u"Software\\Game", u"kept", &n));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"Software\\Game", u"kept", 3));
    // The deep path alone took 14998 characters, 5000 letters and 4999 doubled backslashes, so a
    // size under 100 shows that it is gone.
    EXPECT_LT(ReadFile(UserFile()).size(), 100u);  // rewritten without the deep key

    // The bounds themselves: 32 keys deep, names of 255, paths of 512 characters.
    std::u16string ok32, over33;
    // Gives ok32 32 names, each followed by a backslash. The table below expects it to be
    // accepted, so the closing backslash does not count as another level.
    for (int i = 0; i < 33; ++i) (i < 32 ? ok32 : over33) += u"k\\";
    // Replaces what the loop left in over33 with the accepted path plus one more name, which makes
    // 33 levels.
    over33 = ok32 + u"k";
    const std::u16string name255(255, u'n');
    // 255 + 1 + 254 + 2 = 512 characters. Both long names are within 255, so one more character at
    // the end can fail on the total length alone.
    const std::u16string path512 = std::u16string(255, u'a') + u"\\" + std::u16string(254, u'b') + u"\\c";
    struct Case {
        std::u16string key;
        RegStatus status;
    } cases[] = {
        {ok32, RegStatus::Ok},
        {over33, RegStatus::BadName},
        {u"X\\" + name255, RegStatus::Ok},
        {u"X\\" + name255 + u"n", RegStatus::BadName},
        {path512 + u"c", RegStatus::BadName},
        {path512, RegStatus::Ok},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, RegistryCreateKey(RegRoot::User, c.key)) << c.key.size();
}

// On a full disk the damaged file's copy cannot be written: nothing is left
// behind, however often a change is tried.
TEST_F(Registry, ACopyThatCannotBeWrittenIsRemoved) {
    // The 4096 filler characters make the file larger than the 1 KiB limit set below, so its copy
    // cannot be completed.
    const std::string damaged = "KorvaneRegistry 1\nkey \"K\"\nthis line means nothing\n" + std::string(4096, '#') + "\n";
    WriteFile(UserFile(), damaged);
    // The damage has to be known before the change, because it is what makes the first save copy
    // the file.
    ASSERT_NE("", RegistryLoadError(RegRoot::User));
    // Writes beyond 1 KiB fail as on a full disk (the signal is ignored, so
    // the write reports the error).
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. A process may raise it again up to the unchanged hard limit
    // without special rights.
    small.rlim_cur = 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // The results are kept and checked after the limit and the signal handler are restored, since
    // both apply to the whole process and would also affect the test's own output.
    RegStatus first = RegistrySetNumber(RegRoot::User, u"K", u"n", 1);
    RegStatus second = RegistrySetNumber(RegRoot::User, u"K", u"n", 2);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(RegStatus::IoError, first);
    EXPECT_EQ(RegStatus::IoError, second);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ + "/user")) names.push_back(entry.path().filename());
    // Neither a partial backup nor a temporary file may remain, and two tries would show whether
    // leftovers pile up.
    EXPECT_EQ(std::vector<std::string>{"registry.txt"}, names);
    EXPECT_EQ(damaged, ReadFile(UserFile()));

    // With room again the copy is kept and the change made.
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"n", 3));
    EXPECT_EQ(damaged, ReadFile(UserFile() + ".bad"));
}

// A full settings folder keeps the file as it was and says so once, on stderr
// and in the log, until a save works again.
TEST_F(Registry, AFailedSaveIsReportedOnce) {
    ASSERT_EQ(RegStatus::Ok, RegistryCreateKey(RegRoot::User, u"K"));
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"n", 1));
    const std::string before = ReadFile(UserFile());
    // Created before the failing saves so that it records what they log.
    kvtest::LogCapture log;
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The present file is small, but a text of 400 characters takes the new one past 256 bytes.
    // The second text is just as long, so that save fails by itself as well.
    small.rlim_cur = 256;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    testing::internal::CaptureStderr();
    const RegStatus first = RegistrySetText(RegRoot::User, u"K", u"s", std::u16string(400, u'x'));
    const RegStatus second = RegistrySetText(RegRoot::User, u"K", u"t", std::u16string(400, u'y'));
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(RegStatus::IoError, first);
    EXPECT_EQ(RegStatus::IoError, second);
    EXPECT_EQ(before, ReadFile(UserFile()));
    // The ending is the system's text for EFBIG, the error of a write beyond the size limit when
    // the signal is ignored.
    const std::string line = "the settings could not be saved to " + UserFile() + ": File too large";
    EXPECT_NE(std::string::npos, err.find(line)) << err;
    // The first and the last match are at the same position, so the line occurs exactly once
    // although two saves failed.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "once: " << err;
    EXPECT_EQ(1u, log.Count("Settings not saved to " + UserFile()));
    // Saved again, a later failure is told again.
    ASSERT_EQ(RegStatus::Ok, RegistrySetNumber(RegRoot::User, u"K", u"n", 2));
}

TEST_F(Registry, DefaultFolderFollowsXdg) {
    RegistrySetFolders("", "");
    const char* saved = getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // Only the path is asked for here; the test stores nothing in the default folder.
    EXPECT_EQ(dir_ + "/Korvane/registry.txt", RegistryFilePath(RegRoot::User));
    // A variable that was unset is removed again and not set to an empty text, so later tests find
    // the environment as it was.
    if (saved) {
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}
