/*
 * Drives install, uninstall and the folder check against a temporary folder that stands in for the
 * user's home, both registry roots and the running program. SetUp points the environment,
 * registry, program path, process starter and command line at that folder or at fakes, and
 * TearDown clears them again, because they are process-wide and would leak into the next test. A
 * start is recorded in g_spawned instead of launching anything, and messages are collected for
 * host::MessageTakeShown to hand over. The tests then compare files on disk, registry values,
 * recorded starts and shown messages.
 */
#include "platform/system/InInstall.h"

#include "../storage/FileTestUtil.h"
#include "host/registry/Registry.h"
#include "host/win/HostMessage.h"
#include "platform/system/CmdParser.h"
#include "platform/system/OsPatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using filetest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Texts are found by position, so the order matters: the folder check uses number 4, counting from
// 0, as its caption and number 13 as the format for missing room.
const char* const kTexts[kInTextCount] = {
    "Korvane Test", "Folder:", "Choose a folder", "Install to", "Folder not found:", "Folder error:", "OK",
    "Cancel", "", "Support", "Wiki", "https://support.invalid/", "https://wiki.invalid/",
    "Not enough room: %u MB needed, %u MB free.", "Korvane was uninstalled."};

std::vector<std::string> g_spawned;
// Stores the path in place of args[0] and then the remaining arguments, so args must hold at least
// one entry, or begin() + 1 would pass the end.
int Record(const char* path, const std::vector<std::string>& args) {
    g_spawned.assign(1, path);
    g_spawned.insert(g_spawned.end(), args.begin() + 1, args.end());
    return 0;
}

// A desktop entry's Exec value split back into its arguments, as a launcher
// reads it: string escapes first, then the quoting.
std::vector<std::string> ExecArguments(const std::string& entry) {
    std::string value;
    const size_t at = entry.find("\nExec=");
    // The leading newline in the search keeps a key that merely ends in Exec from matching. An
    // entry without the line gives no arguments, which fails the comparison in the caller.
    if (at == std::string::npos) return {};
    for (size_t i = at + 6; i < entry.size() && entry[i] != '\n'; ++i) {
        if (entry[i] == '\\' && i + 1 < entry.size()) {
            char e = entry[++i];
            // A backslash before another character yields that character, so an escaped quote,
            // which the file holds as two backslashes and a quote, leaves this pass as one
            // backslash and a quote for the next pass to resolve.
            value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
            value += entry[i];
        }
    }
    std::vector<std::string> args;
    for (size_t i = 0; i < value.size();) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // A backslash inside quotes takes the next character literally, so an escaped
                // quote does not end the argument.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                arg += value[i];
            }
            ++i;
        } else {
            while (i < value.size() && value[i] != ' ') arg += value[i++];
        }
        std::string unpercent;
        for (size_t k = 0; k < arg.size(); ++k) {
            unpercent += arg[k];
            // A doubled percent sign stands for one: 100%% appends the first sign, skips the
            // second and gives 100%.
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
        }
        args.push_back(unpercent);
    }
    return args;
}

class InInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The initialiser of a function-local static runs once per process, so the texts are set
        // up a single time however many tests use the fixture.
        static bool setUp = [] {
            static const u8 id[kInIdentifierBytes] = {1};
            InSetup(kTexts, id);
            return true;
        }();
        (void)setUp;
        home = dir.Native("home");
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.Native("").c_str(), 1);
        host::RegistrySetFolders(dir.Native("reg/user"), dir.Native("reg/machine"));
        dir.Write("running", "the running program's image");
        program = dir.Path("running");
        // program is a member so that this pointer stays valid for the whole test; TearDown passes
        // null before the string is destroyed.
        InSetProgramPathForTest(program.c_str());
        OsPatchSetSpawn(Record);
        g_spawned.clear();
        host::MessageSetAnswer(0);
        // Static, so the array outlives SetUp. The password pair is there to show that a started
        // copy does not receive it.
        static const char* argv[] = {"korvane", "-windowed", "-password", "pw"};
        CmdSetProcessArgs(4, const_cast<char**>(argv));
    }
    // Runs after a failed ASSERT in the test body too, so a test can stop anywhere without leaving
    // fakes behind. The members, and with them the temporary folder, are destroyed afterwards.
    void TearDown() override {
        CmdSetProcessArgs(0, nullptr);
        host::MessageSetAnswer(-1);
        OsPatchSetSpawn(nullptr);
        InSetProgramPathForTest(nullptr);
        InSetFreeSpaceForTest(~u64(0));
        host::RegistrySetFailWrites(false);
        host::RegistrySetFolders("", "");
        OsPatchUnlock();
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) unsetenv(v);
    }
    std::u16string Text(host::RegRoot root, const std::u16string& key, const std::u16string& name) {
        std::u16string out;
        host::RegistryGetText(root, key, name, &out);
        return out;
    }

    TempFolder dir;
    std::string home;
    std::u16string program;
    const std::u16string productKey = u"Software\\Quenstar\\Korvane";
    const std::u16string uninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane";
};

}  // namespace

TEST_F(InInstallTest, InstallCopiesTheProgramRegistersItPerUserAndStartsIt) {
    // The folder name mixes spaces, a dollar sign, backquotes, quotes and a percent sign, which a
    // shell or an Exec line would treat specially if left unescaped.
    const std::string folder = dir.Native("My $HOME `games` \"x\" 100%");
    const std::u16string target = dir.Path("My $HOME `games` \"x\" 100%/korvane");
    ASSERT_EQ(InInstall(nullptr, 0, target.c_str(), 1), 1u);
    EXPECT_EQ(dir.Read("My $HOME `games` \"x\" 100%/korvane"), "the running program's image");
    EXPECT_EQ(fs::status(folder + "/korvane").permissions() & fs::perms::all, fs::perms(0755));
    // The paths it keeps are written as this system writes them.
    const auto native = [](const std::string& path) { return std::u16string(path.begin(), path.end()); };
    EXPECT_EQ(Text(host::RegRoot::User, productKey, u"Path"), native(folder + "/korvane"));
    EXPECT_EQ(Text(host::RegRoot::User, productKey, u"Src"), native(dir.Native("running")));
    EXPECT_EQ(Text(host::RegRoot::User, uninstallKey, u"DisplayName"), u"Korvane Test");
    EXPECT_EQ(Text(host::RegRoot::User, uninstallKey, u"UninstallString"),
              u"\"" + native(folder + "/korvane") + u"\" -uninstall");
    EXPECT_FALSE(host::RegistryKeyExists(host::RegRoot::Machine, productKey));
    // The installed copy is started, without the password, with the image switch.
    EXPECT_EQ(g_spawned, (std::vector<std::string>{folder + "/korvane", "-windowed", "-image"}));
    // Menu and desktop entries start exactly that file, whatever its folder is called.
    const std::string menu = home + "/data/applications/Korvane Test/";
    for (const std::string& entry : {menu + "Korvane Test.desktop", home + "/Desktop/Korvane Test.desktop"}) {
        SCOPED_TRACE(entry);
        std::ifstream in(entry);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
        EXPECT_EQ(ExecArguments(text), std::vector<std::string>{folder + "/korvane"});
        EXPECT_NE(text.find("\nIcon=applications-games\n"), std::string::npos);
        EXPECT_NE(text.find("\nCategories=Game;RolePlaying;\n"), std::string::npos);
    }
    // The desktop starts only an entry marked executable; the menu's need not be.
    EXPECT_EQ(fs::status(home + "/Desktop/Korvane Test.desktop").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(fs::status(menu + "Korvane Test.desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
    std::ifstream link(menu + "Wiki.desktop");
    std::string text((std::istreambuf_iterator<char>(link)), {});
    EXPECT_NE(text.find("Type=Link\nName=Wiki\nURL=https://wiki.invalid/\nIcon=web-browser\n"), std::string::npos);

    // The folder and the installed path for the other services.
    char16_t out[260];
    InGetDefaultInstallFolder(260, out);
    EXPECT_EQ(std::u16string(out), dir.Path("My $HOME `games` \"x\" 100%") + u"\\");
    InSetChapter(2);
    EXPECT_EQ(Text(host::RegRoot::User, productKey, u"Chapter 2"), u"1");
    host::RegistrySetText(host::RegRoot::User, productKey, u"CD", u"\\media\\disc");
    InGetCd(out, 260);
    EXPECT_EQ(std::u16string(out), u"\\media\\disc");
}

TEST_F(InInstallTest, InstallingOverTheRunningProgramWritesItsPatchCopy) {
    // The target is the running file itself, so the image goes to running.tmp and that copy is
    // started, while the registry already names the final path.
    ASSERT_EQ(InInstall(nullptr, 0, program.c_str(), 0), 1u);
    EXPECT_EQ(dir.Read("running.tmp"), "the running program's image");
    EXPECT_EQ(g_spawned, (std::vector<std::string>{dir.Native("running.tmp"), "-windowed"}));
    const std::string running = dir.Native("running");
    EXPECT_EQ(Text(host::RegRoot::User, productKey, u"Path"), std::u16string(running.begin(), running.end()));
    char16_t out[260];
    InGetInstallPath(260, out);
    EXPECT_EQ(std::u16string(out), program);
}

TEST_F(InInstallTest, AFailingStepUndoesTheEarlierOnes) {
    host::RegistrySetFailWrites(true);
    EXPECT_EQ(InInstall(nullptr, 0, dir.Path("new/deeper/korvane").c_str(), 0), 0u);
    EXPECT_FALSE(dir.Exists("new/deeper/korvane"));
    // Both folder levels were created by the install, so undoing it takes away new as well as
    // new/deeper.
    EXPECT_FALSE(dir.Exists("new"));
    EXPECT_TRUE(g_spawned.empty());
}

TEST_F(InInstallTest, UninstallRemovesOnlyWhatIsOurs) {
    const std::u16string target = dir.Path("game/korvane");
    ASSERT_EQ(InInstall(nullptr, 0, target.c_str(), 0), 1u);
    // notes.log lies beside two logs that are removed, which shows that uninstalling goes by name
    // and not by the .log ending.
    for (const char* name : {"Kv.dat", "korvane.tmp", "Quenstar.log", "NetworkDiag.log", "notes.log", "saves.dat"})
        dir.Write(std::string("game/") + name, "x");
    // Discards messages from the install so that the later comparison sees the uninstall's message
    // alone.
    host::MessageTakeShown();
    ASSERT_EQ(InUninstall(), 1u);
    for (const char* gone : {"korvane", "Kv.dat", "korvane.tmp", "Quenstar.log", "NetworkDiag.log"})
        EXPECT_FALSE(dir.Exists(std::string("game/") + gone)) << gone;
    for (const char* kept : {"notes.log", "saves.dat"}) EXPECT_TRUE(dir.Exists(std::string("game/") + kept)) << kept;
    EXPECT_FALSE(host::RegistryKeyExists(host::RegRoot::User, productKey));
    EXPECT_FALSE(host::RegistryKeyExists(host::RegRoot::User, uninstallKey));
    EXPECT_FALSE(fs::exists(home + "/Desktop/Korvane Test.desktop"));
    EXPECT_EQ(host::MessageTakeShown(), std::vector<std::string>{"Korvane Test: Korvane was uninstalled."});
    // Not installed any more: nothing to do.
    EXPECT_EQ(InUninstall(), 0u);
}

TEST_F(InInstallTest, TheFolderCheckWantsAWritableFolderWithRoom) {
    struct Case {
        const char* name;
        u64 freeBytes;
        bool usable;
        const char* message;
    };
    // Megabytes are counted in millions: 3600000000 bytes just meet the 3600 MB needed, while
    // 3500999999 / 1000000 is cut down to 3500 in the message.
    const Case cases[] = {
        {"room", 3600000000ull, true, ""},
        {"too little", 3500999999ull, false, "Not enough room: 3600 MB needed, 3500 MB free."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InSetFreeSpaceForTest(c.freeBytes);
        std::u16string chosen = dir.Path("pick/sub");
        char16_t path[260];
        std::copy(chosen.begin(), chosen.end() + 1, path);
        EXPECT_EQ(InChooseFolder(260, path), c.usable ? 1u : 0u);
        auto shown = host::MessageTakeShown();
        if (c.usable) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            // Caption text 4.
            EXPECT_EQ(shown[0], std::string("Folder not found:: ") + c.message);
        }
        // What the check created is gone again.
        EXPECT_FALSE(dir.Exists("pick"));
    }
    // An empty path fails too; here text 4 is both the caption and the start of the message, which
    // closes with a number in brackets.
    char16_t empty[260] = {};
    EXPECT_EQ(InCheckInstallFolder(260, empty), 0u);
    auto shown = host::MessageTakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Folder not found:: Folder not found: ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[0].substr(shown[0].size() - 4), " (3)");
}
