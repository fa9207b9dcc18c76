/*
 * Covers replacing the program's own file and starting it again. The first test runs real
 * processes made from KV_PATCH_PROG, which work on files in a temporary folder; the others call
 * the functions in the test process, where the relaunch test swaps the process starter for Record.
 * Program path, arguments, starter, lock and environment are process-wide, so a test that changes
 * one clears or restores it before it ends.
 */
#include "platform/system/OsPatch.h"

#include "../storage/ArchiveTestUtil.h"
#include "../storage/FileTestUtil.h"
#include "platform/PlatformTestUtil.h"
#include "platform/input/OsClipboard.h"
#include "platform/system/CmdParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using filetest::TempFolder;

namespace {

std::vector<std::string> g_spawned;

int Record(const char* path, const std::vector<std::string>& args) {
    g_spawned.assign(1, std::string("path ") + path);
    g_spawned.insert(g_spawned.end(), args.begin(), args.end());
    return 0;
}

// Children of the test find their patch lock in the folder given.
std::vector<char*> EnvWith(std::string& entry, const std::string& runtimeDir) {
    // The result points into entry and into environ, so the caller must keep entry alive and
    // unchanged until the child has been started.
    entry = "XDG_RUNTIME_DIR=" + runtimeDir;
    std::vector<char*> env;
    // An inherited value is left out, so the child sees one entry of that name; 16 is the length
    // of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.push_back(*e);
    env.push_back(entry.data());
    env.push_back(nullptr);
    return env;
}

// Returns the child's pid, or -1 if it could not be started. args is taken by value because argv
// needs writable strings that live through the spawn.
pid_t Start(const std::string& path, std::vector<std::string> args, char** env, int stdinFd = -1) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so the child keeps this end
    // although the pipe was opened with O_CLOEXEC.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : pid;
}

}  // namespace

// The whole update over real processes: a patch copy replaces a program that
// is running (moved aside), starts it and ends; the program then empties the
// copy and deletes the moved-aside files up to the first gap.
TEST(OsPatch, APatchCopyPutsItselfInPlaceAndTheProgramCleansUp) {
    TempFolder dir;
    const std::string prog = dir.Native("prog");
    namespace fs = std::filesystem;
    fs::copy_file(KV_PATCH_PROG, prog);
    std::string envEntry;
    std::vector<char*> env = EnvWith(envEntry, dir.Native(""));
    int hold[2];
    // O_CLOEXEC keeps the write end out of the children; a copy held by one of them would stop
    // busy from seeing the end of its input.
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    pid_t busy = Start(prog, {"hold"}, env.data(), hold[0]);
    close(hold[0]);
    ASSERT_GT(busy, 0);
    // There is no prog.001, so the clean-up ends there: prog.000 goes and this file stays.
    dir.Write("prog.002", "after a gap");
    fs::copy_file(KV_PATCH_PROG, dir.Native("prog.tmp"));

    pid_t copy = Start(dir.Native("prog.tmp"), {"-windowed", "-password", "secret", "-fps", "30"}, env.data());
    ASSERT_GT(copy, 0);
    int status = -1;
    ASSERT_EQ(waitpid(copy, &status, 0), copy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The copy ran no further than its own update step.
    EXPECT_FALSE(dir.Exists("prog.tmp.ran"));
    // The started program writes its mark once it has cleaned up.
    for (int i = 0; i < 3000 && !dir.Exists("prog.ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Closed before the ASSERT below, so the held process sees its input end even when the mark
    // never appeared.
    close(hold[1]);
    waitpid(busy, &status, 0);
    ASSERT_TRUE(dir.Exists("prog.ran"));
    EXPECT_EQ(dir.Read("prog.ran"), "-windowed\n-fps\n30\n");
    EXPECT_EQ(dir.Read("prog"), kvtest::ReadFile(KV_PATCH_PROG));
    EXPECT_FALSE(dir.Exists("prog.tmp"));
    EXPECT_FALSE(dir.Exists("prog.000"));
    EXPECT_TRUE(dir.Exists("prog.002"));
    EXPECT_EQ(fs::status(prog).permissions() & fs::perms::all, fs::perms(0755));
}

TEST(OsPatch, ARelaunchPassesTheArgumentsOnWithoutThePassword) {
    TempFolder dir;
    setenv("XDG_RUNTIME_DIR", dir.Native("").c_str(), 1);
    dir.Write("installed", "#");
    // The password appears once with its value as a separate argument and once joined with a
    // colon; both forms must vanish, while the other arguments stay in order.
    const char* argv[] = {"korvane", "-windowed", "-password", "pw", "-email=a@b.c", "/password:x", "-fps", "60"};
    CmdSetProcessArgs(8, const_cast<char**>(argv));
    OsPatchSetSpawn(Record);
    const std::u16string self = dir.Path("running");
    OsPatchSetProgramPath(self.c_str());
    struct Case {
        const char* target;
        u32 image;
        std::string path;
    };
    // A target that exists is started; a missing one falls back to the program path set above. The
    // image flag adds -image at the end.
    for (const Case& c : {Case{"installed", 1, dir.Native("installed")}, Case{"missing", 0, dir.Native("running")}}) {
        g_spawned.clear();
        EXPECT_EQ(OsPatchRelaunch(nullptr, 0, dir.Path(c.target).c_str(), c.image), 1u);
        std::vector<std::string> want{"path " + c.path, c.path, "-windowed", "-email=a@b.c", "-fps", "60"};
        if (c.image) want.push_back("-image");
        EXPECT_EQ(g_spawned, want) << c.target;
    }
    // An image from outside is never written or started.
    archive_test::LogCapture log;
    g_spawned.clear();
    EXPECT_EQ(OsPatchRelaunch("MZ", 2, dir.Path("installed").c_str(), 0), 0u);
    EXPECT_TRUE(g_spawned.empty());
    EXPECT_TRUE(log.Has("OsPatchRelaunch: an executable image from outside is never written or started"));
    EXPECT_EQ(dir.Read("installed"), "#");
    EXPECT_FALSE(dir.Exists("installed.tmp"));
    OsPatchSetSpawn(nullptr);
    OsPatchSetProgramPath(nullptr);
    CmdSetProcessArgs(0, nullptr);
    OsPatchUnlock();
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(OsPatch, AnOrdinaryStartLeavesNoPatchCopyBehind) {
    TempFolder dir;
    setenv("XDG_RUNTIME_DIR", dir.Native("").c_str(), 1);
    dir.Write("prog", "#");
    const std::u16string self = dir.Path("prog");
    OsPatchSetProgramPath(self.c_str());
    EXPECT_EQ(OsPatchApplyPending(), 1u);
    EXPECT_FALSE(dir.Exists("prog.tmp"));
    dir.Write("prog.tmp", "");  // left by an earlier version
    EXPECT_EQ(OsPatchApplyPending(), 1u);
    EXPECT_FALSE(dir.Exists("prog.tmp"));
    OsPatchSetProgramPath(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(OsPatch, TheLockFolderIsMadeWithItsParentsWhenNoRuntimeFolderIsSet) {
    TempFolder dir;
    // Copies the text, because setenv may invalidate what getenv returned, and keeps an unset
    // variable distinct from an empty one for restore.
    auto keep = [](const char* name) { return getenv(name) ? std::optional<std::string>(getenv(name)) : std::nullopt; };
    const auto home = keep("HOME"), config = keep("XDG_CONFIG_HOME"), runtime = keep("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", dir.Native("home").c_str(), 1);  // no such folder yet
    OsPatchLock();
    EXPECT_TRUE(dir.Exists("home/.config/Korvane/QN-Mutex-OsPatch"));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(dir.Native("home/.config")).permissions() & fs::perms::all, fs::perms(0700));
    OsPatchUnlock();
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int timedOut = -1;
    EXPECT_EQ(OsSingleInstanceWait(u"Lock folder test", &timedOut), 0);
    EXPECT_EQ(timedOut, 0);
    OsSingleInstanceRelease();
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    };
    restore("HOME", home);
    restore("XDG_CONFIG_HOME", config);
    restore("XDG_RUNTIME_DIR", runtime);
}
