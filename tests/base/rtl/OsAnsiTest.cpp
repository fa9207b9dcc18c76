/*
 * Tests Windows-style path, search, attribute and file calls as they behave on Linux. The fixture
 * makes a fresh folder under /tmp and knows it by two spellings: tests prepare and inspect files
 * through the native one, and call the functions under test with the backslash one, so results are
 * checked by independent means. Failures are reported by the return value plus OsGetLastError,
 * which is read right after the call, before another can change it. Tests that alter environment
 * variables put them back, since these belong to the whole process.
 */
#include "base/rtl/OsStr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary folder, known by its native and its program spelling.
class OsFiles : public testing::Test {
protected:
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array.
    // A failed ASSERT here keeps the test body from running without a folder.
    void SetUp() override {
        char tmpl[] = "/tmp/kvos-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        native_ = tmpl;
        char16_t buf[300];
        ASSERT_GT(OsPathFromNative(buf, tmpl, 300), 0);
        dir_ = buf;
    }
    // The mode is reset first so that the folder can be listed and emptied whatever a test did to
    // its permissions.
    void TearDown() override {
        chmod(native_.c_str(), 0700);
        fs::remove_all(native_);
    }
    std::u16string P(const std::u16string& rel) const { return dir_ + u"\\" + rel; }
    // Creates the file or cuts an existing one. The stream is a temporary, so the data is written
    // and the file closed before the function returns.
    void Touch(const std::string& rel, const std::string& data = "") const {
        std::ofstream(native_ + "/" + rel, std::ios::binary) << data;
    }

    std::string native_;
    // The same folder as native_ with backslashes and no drive letter.
    std::u16string dir_;
};

std::u16string Str(const char16_t* s) { return s; }

}  // namespace

TEST(OsPaths, FullPathIsResolvedWithoutMovingTheCurrentDirectory) {
    // The current directory belongs to the whole process, so resolving a path by changing into it
    // would disturb other code. The comparison at the end of the test rules that out.
    char cwdBefore[4096];
    ASSERT_TRUE(getcwd(cwdBefore, sizeof cwdBefore));
    char16_t cwd[300];
    ASSERT_GT(OsGetCurrentDirectory(300, cwd), 0u);

    // A ".." at the root has nothing left to remove, so \x\..\..\y becomes \y. Only the relative
    // path takes the current directory in front, with a backslash added unless that directory is
    // the root and already ends in one. A path that ends in a separator has no file part.
    struct Case {
        const char16_t* in;
        std::u16string out;
        const char16_t* filePart;  // null: none
    };
    const Case cases[] = {
        {u"C:\\a\\.\\b\\..\\c.txt", u"C:\\a\\c.txt", u"c.txt"},
        {u"C:/a//b/", u"C:\\a\\b\\", nullptr},
        {u"\\x\\..\\..\\y", u"\\y", u"y"},
        {u"\\\\srv\\share\\d\\..\\f", u"\\\\srv\\share\\f", u"f"},
        {u"rel\\f.bin", Str(cwd) + (Str(cwd) == u"\\" ? u"" : u"\\") + u"rel\\f.bin", u"f.bin"},
        {u"C:\\", u"C:\\", nullptr},
    };
    for (const Case& c : cases) {
        char16_t out[300];
        char16_t* file = nullptr;
        // On success the result counts characters without the terminator.
        EXPECT_EQ(c.out.size(), OsGetFullPathName(c.in, 300, out, &file)) << c.out.size();
        EXPECT_EQ(c.out, Str(out));
        if (c.filePart) {
            ASSERT_NE(nullptr, file);
            EXPECT_EQ(Str(c.filePart), Str(file));
        } else {
            EXPECT_EQ(nullptr, file);
        }
    }
    // Too small: the size needed with its terminator.
    char16_t small[4];
    // The resolved path has 11 characters, so 12 with the terminator. A result not below the given
    // size thus tells the caller that the buffer was too small.
    EXPECT_EQ(12u, OsGetFullPathName(u"C:\\a\\c.txt\\", 4, small, nullptr));
    // An empty path is an error and gives 0.
    EXPECT_EQ(0u, OsGetFullPathName(u"", 4, small, nullptr));

    char cwdAfter[4096];
    ASSERT_TRUE(getcwd(cwdAfter, sizeof cwdAfter));
    EXPECT_STREQ(cwdBefore, cwdAfter);
}

TEST(OsPaths, ModuleTempAndDocumentFolders) {
    char16_t out[300];
    u32 n = OsGetModuleFileName(nullptr, out, 300);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(u'\\', out[0]);
    // Depends on the test program's file name containing kv_base_tests.
    EXPECT_NE(std::u16string::npos, Str(out).find(u"kv_base_tests"));
    EXPECT_EQ(n + 1, OsGetModuleFileName(nullptr, out, 3));  // too small
    // Only the running program, named by null, is looked up here with success; another module
    // handle gives 0.
    EXPECT_EQ(0u, OsGetModuleFileName(reinterpret_cast<void*>(1), out, 300));

    const char* savedTmp = getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards
    // savedTmp only tells whether the variable was set.
    std::string keepTmp = savedTmp ? savedTmp : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(9u, OsGetTempPath(300, out));
    EXPECT_EQ(Str(u"\\var\\tmp\\"), Str(out));
    unsetenv("TMPDIR");
    // The comma operator makes the call fill out before Str reads it. Without TMPDIR the folder
    // falls back to /tmp.
    EXPECT_EQ(Str(u"\\tmp\\"), (OsGetTempPath(300, out), Str(out)));
    if (savedTmp) setenv("TMPDIR", keepTmp.c_str(), 1);
}

TEST_F(OsFiles, DocumentsFolderComesFromTheXdgList) {
    std::string keepHome = getenv("HOME") ? getenv("HOME") : "";
    const char* savedXdg = getenv("XDG_CONFIG_HOME");
    std::string keepXdg = savedXdg ? savedXdg : "";
    setenv("HOME", native_.c_str(), 1);
    // The cfg folder does not exist yet, so the first call finds no list and has to fall back to
    // Documents under HOME.
    setenv("XDG_CONFIG_HOME", (native_ + "/cfg").c_str(), 1);

    char16_t out[300];
    u32 n = OsGetPersonalFolder(300, out);
    EXPECT_EQ(P(u"Documents"), Str(out));
    EXPECT_EQ(Str(out).size(), n);
    EXPECT_TRUE(fs::is_directory(native_ + "/Documents"));  // created

    fs::create_directories(native_ + "/cfg");
    // The list is written by a temporary stream that is closed at the end of the statement, before
    // the next call reads it. The comment line and the desktop entry must be passed over, and
    // $HOME expanded to the test folder.
    std::ofstream(native_ + "/cfg/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    OsGetPersonalFolder(300, out);
    EXPECT_EQ(P(u"Dokumente"), Str(out));
    // A buffer of 259 characters is a fatal caller error, while the 300 used above is accepted.
    EXPECT_DEATH(OsGetPersonalFolder(259, out), "OsAnsi");

    setenv("HOME", keepHome.c_str(), 1);
    if (savedXdg) {
        setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(OsFiles, SearchMatchesPatternsWithoutCase) {
    Touch("a.txt", "12345");
    Touch("B.TXT");
    Touch("readme");
    Touch(".hidden");
    fs::create_directory(native_ + "/sub.d");

    // Gathers the names matching a pattern, or an empty set when nothing matches. The first call
    // already delivers a match, hence the do loop. A set is used because a directory has no fixed
    // listing order.
    auto find = [&](const std::u16string& pattern) {
        std::set<std::u16string> names;
        OsFindData data;
        HOsFind h = OsFindFirstFile(pattern.c_str(), &data);
        if (!h) return names;
        do {
            names.insert(data.fileName);
        } while (OsFindNextFile(h, &data));
        // The end of the listing also returns false, and only this code tells it from a real
        // failure.
        EXPECT_EQ(kOsErrNoMoreFiles, OsGetLastError());
        OsFindClose(h);
        return names;
    };
    using Set = std::set<std::u16string>;
    EXPECT_EQ((Set{u"a.txt", u"B.TXT"}), find(P(u"*.txt")));
    // The pattern *.* matches everything, even readme, which has no dot, and the entries "." and
    // "..".
    EXPECT_EQ((Set{u".", u"..", u"a.txt", u"B.TXT", u"readme", u".hidden", u"sub.d"}),
              find(P(u"*.*")));
    EXPECT_EQ((Set{u"readme"}), find(P(u"read??")));
    EXPECT_EQ((Set{u"a.txt"}), find(P(u"A.TXT")));

    OsFindData data;
    // An existing folder without a match and a missing folder give different errors.
    EXPECT_EQ(nullptr, OsFindFirstFile(P(u"*.none").c_str(), &data));
    EXPECT_EQ(kOsErrFileNotFound, OsGetLastError());
    EXPECT_EQ(nullptr, OsFindFirstFile(P(u"missing\\*").c_str(), &data));
    EXPECT_EQ(kOsErrPathNotFound, OsGetLastError());

    HOsFind h = OsFindFirstFile(P(u"a.txt").c_str(), &data);
    ASSERT_NE(nullptr, h);
    // Touch wrote the five bytes "12345". The size comes in two 32-bit halves, so a small file
    // leaves the high one at 0.
    EXPECT_EQ(5u, data.sizeLow);
    EXPECT_EQ(0u, data.sizeHigh);
    EXPECT_EQ(kOsAttrNormal, data.attributes);
    // The time counts 100 ns steps from 1601: 1.3e17 steps are 1.3e10 seconds, about 412 years.
    EXPECT_GT(data.lastWriteTime, 130000000000000000ull);  // after 2012
    OsFindClose(h);
    h = OsFindFirstFile(P(u"sub.d").c_str(), &data);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(kOsAttrDirectory, data.attributes);
    OsFindClose(h);
}

TEST_F(OsFiles, Attributes) {
    Touch(".hidden");
    Touch("locked");
    // The leading dot alone makes a file hidden.
    EXPECT_EQ(kOsAttrHidden, OsGetFileAttributes(P(u".hidden").c_str()));
    EXPECT_EQ(kOsAttrDirectory, OsGetFileAttributes(dir_.c_str()));
    ASSERT_TRUE(OsSetFileAttributes(P(u"locked").c_str(), kOsAttrReadOnly));
    EXPECT_EQ(kOsAttrReadOnly, OsGetFileAttributes(P(u"locked").c_str()));
    // Setting the normal attribute takes read-only away again.
    ASSERT_TRUE(OsSetFileAttributes(P(u"locked").c_str(), kOsAttrNormal));
    EXPECT_EQ(kOsAttrNormal, OsGetFileAttributes(P(u"locked").c_str()));
    // The link points back at its own folder. Its attributes combine the target's directory flag
    // with the mark of a link.
    fs::create_directory_symlink(native_, native_ + "/link");
    EXPECT_EQ(kOsAttrDirectory | kOsAttrReparsePoint, OsGetFileAttributes(P(u"link").c_str()));
    EXPECT_EQ(kOsAttrInvalid, OsGetFileAttributes(P(u"missing").c_str()));
    EXPECT_EQ(kOsErrFileNotFound, OsGetLastError());
}

TEST_F(OsFiles, DirectoriesAndMoves) {
    EXPECT_TRUE(OsCreateDirectory(P(u"d").c_str(), nullptr));
    EXPECT_FALSE(OsCreateDirectory(P(u"d").c_str(), nullptr));
    EXPECT_EQ(kOsErrAlreadyExists, OsGetLastError());
    Touch("d/f");
    // Only an empty directory can be removed, and f is still inside.
    EXPECT_FALSE(OsRemoveDirectory(P(u"d").c_str()));
    EXPECT_EQ(kOsErrDirNotEmpty, OsGetLastError());

    Touch("other", "x");
    // A move never replaces what is there.
    EXPECT_FALSE(OsMoveFile(P(u"other").c_str(), P(u"d\\f").c_str()));
    EXPECT_EQ(kOsErrAlreadyExists, OsGetLastError());
    // This also shows that the refused move left its source in place.
    EXPECT_TRUE(OsMoveFile(P(u"other").c_str(), P(u"d\\g").c_str()));
    EXPECT_TRUE(fs::exists(native_ + "/d/g"));

    // Deleting a file does not work on a directory, and the error is access denied, not file not
    // found.
    EXPECT_FALSE(OsDeleteFile(P(u"d").c_str()));
    EXPECT_EQ(kOsErrAccessDenied, OsGetLastError());
    EXPECT_TRUE(OsDeleteFile(P(u"d\\f").c_str()));
    EXPECT_TRUE(OsDeleteFile(P(u"d\\g").c_str()));
    EXPECT_FALSE(OsDeleteFile(P(u"d\\g").c_str()));
    EXPECT_EQ(kOsErrFileNotFound, OsGetLastError());
    EXPECT_TRUE(OsRemoveDirectory(P(u"d").c_str()));
}

TEST_F(OsFiles, CreateFileDispositionsAndSharing) {
    std::u16string f = P(u"data.bin");
    // Failure is -1 throughout this test, since 0 is a valid descriptor.
    const u32 rw = kOsAccessRead | kOsAccessWrite;
    EXPECT_EQ(-1, OsCreateFile(f.c_str(), rw, 0, nullptr, kOsOpenExisting, 0, -1));
    EXPECT_EQ(kOsErrFileNotFound, OsGetLastError());

    int fd = OsCreateFile(f.c_str(), rw, 0, nullptr, kOsCreateNew, 0, -1);
    ASSERT_GE(fd, 0);
    // A successful open sets the error code as well: success for a new file, already exists when
    // kOsOpenAlways finds one.
    EXPECT_EQ(kOsErrSuccess, OsGetLastError());
    ASSERT_EQ(4, write(fd, "abcd", 4));
    // Held without sharing: nobody else opens it, and it is not cut.
    EXPECT_EQ(-1, OsCreateFile(f.c_str(), rw, 0, nullptr, kOsCreateAlways, 0, -1));
    EXPECT_EQ(kOsErrSharingViolation, OsGetLastError());
    // kOsCreateAlways would empty the file, so the sharing check has to come before the cut. The
    // four bytes must survive the refused open.
    EXPECT_EQ(4u, fs::file_size(native_ + "/data.bin"));
    // Closing the descriptor ends the hold; the next failure comes from the file's existence, not
    // from sharing.
    close(fd);

    EXPECT_EQ(-1, OsCreateFile(f.c_str(), rw, 0, nullptr, kOsCreateNew, 0, -1));
    EXPECT_EQ(kOsErrAlreadyExists, OsGetLastError());

    fd = OsCreateFile(f.c_str(), rw, kOsShareRead, nullptr, kOsOpenAlways, 0, -1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kOsErrAlreadyExists, OsGetLastError());  // opened what was there
    int reader = OsCreateFile(f.c_str(), kOsAccessRead, kOsShareRead, nullptr, kOsOpenExisting,
                              0, -1);
    EXPECT_GE(reader, 0);  // two shared openers
    // An opener that shares nothing is refused while others have the file open, just as it would
    // keep them out.
    EXPECT_EQ(-1, OsCreateFile(f.c_str(), rw, 0, nullptr, kOsOpenExisting, 0, -1));
    close(reader);
    close(fd);

    fd = OsCreateFile(f.c_str(), rw, 0, nullptr, kOsCreateAlways, 0, -1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0u, fs::file_size(native_ + "/data.bin"));  // truncated once it was ours
    close(fd);

    // A directory exists but cannot be opened as a file, so the error is access denied.
    EXPECT_EQ(-1, OsCreateFile(dir_.c_str(), kOsAccessRead, kOsShareRead, nullptr,
                               kOsOpenExisting, 0, -1));
    EXPECT_EQ(kOsErrAccessDenied, OsGetLastError());

    // The returned descriptor blocks as usual.
    fd = OsCreateFile(f.c_str(), kOsAccessRead, kOsShareRead, nullptr, kOsOpenExisting, 0, -1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
}

// Only files are opened, and nothing waits in the open: a FIFO without a
// writer or a device is refused at once.
TEST_F(OsFiles, CreateFileRefusesFifosAndDevices) {
    ASSERT_EQ(mkfifo((native_ + "/pipe").c_str(), 0600), 0);
    // The pipe is tried with both a read-only and a read-write open. Opening a FIFO for reading
    // normally waits for a writer, so a plain open would hang the test here.
    struct Case {
        std::u16string path;
        u32 access;
        u32 disposition;
    } cases[] = {
        {P(u"pipe"), kOsAccessRead, kOsOpenExisting},
        {P(u"pipe"), kOsAccessRead | kOsAccessWrite, kOsOpenAlways},
        {u"\\dev\\null", kOsAccessRead, kOsOpenExisting},
        {u"\\dev\\zero", kOsAccessRead, kOsOpenExisting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-1, OsCreateFile(c.path.c_str(), c.access, kOsShareRead, nullptr, c.disposition, 0, -1));
        // The names exist, yet the error is the one for a missing file.
        EXPECT_EQ(kOsErrFileNotFound, OsGetLastError());
    }
}

TEST_F(OsFiles, DiskFreeSpace) {
    // The folder is asked for with and without a trailing backslash, and both forms must be
    // accepted.
    u64 a = OsGetDiskFreeSpace(dir_.c_str());
    u64 b = OsGetDiskFreeSpace((dir_ + u"\\").c_str());
    EXPECT_GT(a, 0u);
    // Other tests write meanwhile; the two readings agree within a few MiB.
    EXPECT_LT(a > b ? a - b : b - a, 64ull << 20);
    // "C:" and "C:\" name the same volume.
    EXPECT_EQ(OsGetDiskFreeSpace(u"C:") != 0, OsGetDiskFreeSpace(u"C:\\") != 0);
    // A path that does not exist gives 0, which the caller cannot tell from a full disk by the
    // number alone.
    EXPECT_EQ(0u, OsGetDiskFreeSpace(P(u"missing\\deeper").c_str()));
}

