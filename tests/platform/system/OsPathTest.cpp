/*
 * Fixes the results of the path functions, some on plain strings and some on a real folder made
 * anew for each test. The fixture holds that folder in two spellings: m_dir with slashes for the
 * helpers, which go to the system directly, and m_prog with backslashes for the functions under
 * test. Keeping the two apart lets the helpers confirm on disk what the functions report. Results
 * are compared as UTF-16 strings, and lengths and codes as exact numbers.
 */
#include "platform/system/OsPath.h"

#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Widens byte by byte, which is right for ASCII names such as those used here and not for other
// UTF-8 text.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A temporary folder, spelled both ways.
class OsPathTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kvpathXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        char16_t program[260];
        OsPathFromNative(program, tmpl, 260);
        m_prog = program;
    }
    void TearDown() override {
        std::string rm = "rm -rf '" + m_dir + "'";
        std::system(rm.c_str());
    }
    // Writes a single byte, which the search test later expects as the size.
    void Touch(const std::string& rel) {
        FILE* f = std::fopen((m_dir + "/" + rel).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("x", f);
        std::fclose(f);
    }
    void Mkdir(const std::string& rel) { ASSERT_EQ(mkdir((m_dir + "/" + rel).c_str(), 0755), 0); }
    bool IsDir(const std::string& rel) {
        struct stat st;
        return stat((m_dir + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::u16string P(const std::string& rel) const { return m_prog + u"\\" + U(rel); }

    std::string m_dir;
    std::u16string m_prog;
};

TEST(OsPathForms, PointersIntoPaths) {
    const char16_t* path = u"\\\\srv\\share\\dir\\F.tar.gz";
    EXPECT_EQ(std::u16string(PathFindFileName(path)), u"F.tar.gz");
    // The extension starts at the last dot of the file name: .gz and not .tar.gz, and a dot in a
    // folder name does not count.
    EXPECT_EQ(std::u16string(PathFindExt(path)), u".gz");
    EXPECT_EQ(std::u16string(PathFindExt(u"a.b\\noext")), u"");
    EXPECT_EQ(std::u16string(PathNextSeparator(u"one/two\\three")), u"two\\three");
    EXPECT_EQ(std::u16string(PathNextSeparator(u"last")), u"");
    EXPECT_EQ(PathIsRelative(u""), 1u);
    EXPECT_EQ(PathIsRelative(u"a\\b"), 1u);
    EXPECT_EQ(PathIsRelative(u"\\tmp"), 0u);
    EXPECT_EQ(PathIsRelative(u"C:x"), 0u);
}

TEST(OsPathForms, CommonRootAndRelativePaths) {
    EXPECT_EQ(PathCommonRootLength(u"C:\\a\\b\\f", u"C:\\a\\c\\x.txt"), 4u);
    EXPECT_EQ(PathCommonRootLength(u"C:\\b", u"C:\\c"), 3u);
    EXPECT_EQ(PathCommonRootLength(u"C:\\a", u"D:\\a"), 0u);
    EXPECT_EQ(PathCommonRootLength(u"ab\\x", u"abc\\x"), 0u);
    EXPECT_EQ(PathCommonRootLength(u"\\home\\a", u"\\tmp\\a"), 1u);
    EXPECT_EQ(PathCommonRootLength(u"\\home\\A", u"\\home\\a"), 5u);  // names keep their case

    // Without the flag the last name of base is a file and is dropped: C:\a\b\f.txt starts from
    // C:\a\b, climbs once to the shared C:\a and goes down to c\x.txt. With kPathBaseIsFolder
    // nothing is dropped, so C:\a\b\d climbs twice.
    struct Case {
        u32 flags;
        const char16_t* base;
        const char16_t* target;
        const char16_t* result;
    } cases[] = {
        {0, u"C:\\a\\b\\f.txt", u"C:\\a\\c\\x.txt", u"..\\c\\x.txt"},
        {0, u"C:\\a\\f.txt", u"C:\\a\\c\\x.txt", u".\\c\\x.txt"},
        {kPathBaseIsFolder, u"C:\\a\\b\\d", u"C:\\a\\c", u"..\\..\\c"},
        {kPathBaseIsFolder, u"\\home\\me", u"\\home\\me", u"."},
        {0, u"\\home\\me\\f", u"\\tmp\\x", u"..\\..\\tmp\\x"},
    };
    for (const Case& c : cases) {
        char16_t out[260];
        EXPECT_EQ(PathMakeRelative(out, c.flags, c.base, c.target, 260), 1u);
        EXPECT_EQ(std::u16string(out), c.result);
    }
    char16_t out[260];
    // Different drives share no root, so there is no relative path to give.
    EXPECT_EQ(PathMakeRelative(out, 0, u"C:\\a\\f", u"D:\\a\\g", 260), 0u);
}

TEST_F(OsPathTest, FullPathsAreResolvedWithoutChangingTheCurrentDirectory) {
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    Mkdir("base");
    char16_t out[260];
    // sub and x do not exist, so the dots are resolved on the text and not by following folders.
    EXPECT_EQ(PathGetFullPathFrom(out, u"sub\\..\\x\\.\\y.txt", 260, P("base").c_str()), 1u);
    EXPECT_EQ(std::u16string(out), P("base\\x\\y.txt"));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    // An absolute path ignores the base; a base that is no folder fails.
    EXPECT_EQ(PathGetFullPathFrom(out, u"\\etc\\x", 260, P("base").c_str()), 1u);
    EXPECT_EQ(std::u16string(out), u"\\etc\\x");
    EXPECT_EQ(PathGetFullPathFrom(out, u"x", 260, P("missing").c_str()), 0u);
    EXPECT_EQ(out[0], 0);
    // In place, and too small.
    char16_t inPlace[260] = u"\\a\\.\\b\\..\\c";
    EXPECT_EQ(PathGetFullPath(inPlace, inPlace, 260), 1u);
    EXPECT_EQ(std::u16string(inPlace), u"\\a\\c");
    char16_t small[4];
    // The result needs 7 characters and a terminator, so 4 are too few; the buffer comes back
    // empty instead of cut short.
    EXPECT_EQ(PathGetFullPath(small, u"\\abcdef", 4), 0u);
    EXPECT_EQ(small[0], 0);
}

// Whatever text comes in, a full path that is given out expands to itself, as
// the I/O layer asserts; names that cannot are refused.
TEST(OsPathForms, FullPathsAreFixedPointsOrRefused) {
    const char16_t* refused[] = {u"//x", u"/\\", u"\\\\x", u"//"};
    for (const char16_t* name : refused) {
        // A non-empty start makes the later check prove that a refusal clears the buffer.
        char16_t out[260] = u"z";
        EXPECT_EQ(PathGetFullPath(out, name, 260), 0u) << std::string(name, name + StrLenW(name));
        EXPECT_EQ(out[0], 0);
    }
    const char16_t* kept[] = {u"//server/share/file", u"/a//b", u"\\\\s\\t\\", u"/"};
    for (const char16_t* name : kept) {
        char16_t out[260], again[260];
        ASSERT_EQ(PathGetFullPath(out, name, 260), 1u) << std::string(name, name + StrLenW(name));
        ASSERT_NE(OsGetFullPathName(out, 260, again, nullptr), 0u);
        EXPECT_TRUE(PathIsSame(out, again)) << std::string(name, name + StrLenW(name));
    }
}

TEST_F(OsPathTest, CreateDirectoryCodes) {
    // Code 0 also covers a folder that already exists, unless kPathCreateMustBeNew turns that into
    // 4. A file in the way gives 3 and a missing parent 1.
    EXPECT_EQ(PathCreateDirectory(P("one").c_str(), 0), 0u);
    EXPECT_TRUE(IsDir("one"));
    EXPECT_EQ(PathCreateDirectory(P("one").c_str(), 0), 0u);
    EXPECT_EQ(PathCreateDirectory(P("one").c_str(), kPathCreateMustBeNew), 4u);
    Touch("file");
    EXPECT_EQ(PathCreateDirectory(P("file").c_str(), 0), 3u);
    EXPECT_EQ(PathCreateDirectory(P("a\\b\\c").c_str(), 0), 1u);
    EXPECT_EQ(PathCreateDirectory(P("a\\b\\c").c_str(), kPathCreateParents), 0u);
    EXPECT_TRUE(IsDir("a/b/c"));
    // kPathNamesFile drops name.txt before creating, so the folders end at d\e.
    EXPECT_EQ(PathCreateDirectory(P("d\\e\\name.txt").c_str(), kPathCreateParents | kPathNamesFile), 0u);
    EXPECT_TRUE(IsDir("d/e"));
    EXPECT_FALSE(IsDir("d/e/name.txt"));
    EXPECT_EQ(PathCreateDirectory(P("one").c_str(), kPathCreateOsError | kPathCreateMustBeNew),
              kOsErrAlreadyExists);
}

TEST_F(OsPathTest, RemoveDirectoryWithEmptyParents) {
    Mkdir("a");
    Mkdir("a/b");
    Mkdir("a/b/c");
    Touch("a/keep");
    PathRemoveDirectory(P("a\\b\\c").c_str(), 0);
    EXPECT_FALSE(IsDir("a/b/c"));
    EXPECT_TRUE(IsDir("a/b"));
    Mkdir("a/b/c");
    // file.txt need not exist: the name is dropped, c and then the emptied b are removed, and
    // climbing stops at a because it holds keep.
    PathRemoveDirectory(P("a\\b\\c\\file.txt").c_str(), kPathCreateParents | kPathNamesFile);
    EXPECT_FALSE(IsDir("a/b"));
    EXPECT_TRUE(IsDir("a"));  // not empty: it stays
    EXPECT_EQ(PathIsFile(P("a\\keep").c_str()), 1u);
    EXPECT_EQ(PathIsFile(P("a").c_str()), 0u);
    EXPECT_EQ(PathDeleteFile(P("a\\keep").c_str()), 1u);
    EXPECT_EQ(PathIsFile(P("a\\keep").c_str()), 0u);
}

std::vector<std::u16string> Found(const TArray<PathFindEntry>& found, const std::u16string& prefix, u32* kinds) {
    std::vector<std::u16string> names;
    *kinds = 0;
    for (const PathFindEntry& e : found) {
        std::u16string path = e.path;
        // Cuts off the prefix and the separator after it, so prefix must be the folder without a
        // closing backslash.
        names.push_back(path.substr(prefix.size() + 1));
        *kinds |= e.kind;
    }
    // Sorted so that the comparison does not depend on the order in which the search lists its
    // finds.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(OsPathTest, FindFilesDirectlyAndBelow) {
    Touch("a.txt");
    Touch("b.dat");
    Touch(".hidden.txt");
    Mkdir("sub");
    Touch("sub/c.txt");
    Mkdir("sub/deeper");
    Touch("sub/deeper/d.txt");
    u32 kinds;

    TArray<PathFindEntry> txt(64);
    PathFindFiles(txt, P("*.txt").c_str(), kPathFindFile);
    EXPECT_EQ(Found(txt, m_prog, &kinds), (std::vector<std::u16string>{u"a.txt"}));

    TArray<PathFindEntry> hidden(64);
    PathFindFiles(hidden, P("*.txt").c_str(), kPathFindFile | kPathFindHidden);
    EXPECT_EQ(Found(hidden, m_prog, &kinds), (std::vector<std::u16string>{u".hidden.txt", u"a.txt"}));
    // kinds merges the kinds of both entries, so this shows that at least one is marked hidden.
    EXPECT_EQ(kinds, kPathFindFile | kPathFindHidden);

    TArray<PathFindEntry> all(64);
    // The ** pattern reaches into subfolders without kPathFindRecurse, and the dot file is still
    // left out.
    PathFindFiles(all, P("**").c_str(), kPathFindFile | kPathFindDirectory);
    EXPECT_EQ(Found(all, m_prog, &kinds),
              (std::vector<std::u16string>{u"a.txt", u"b.dat", u"sub", u"sub\\c.txt", u"sub\\deeper",
                                           u"sub\\deeper\\d.txt"}));

    TArray<PathFindEntry> below(64);
    PathFindFiles(below, P("*.txt").c_str(), kPathFindFile | kPathFindRecurse);
    EXPECT_EQ(Found(below, m_prog, &kinds),
              (std::vector<std::u16string>{u"a.txt", u"sub\\c.txt", u"sub\\deeper\\d.txt"}));
    EXPECT_EQ(below[0].size, 1u);
    EXPECT_NE(below[0].lastWriteTime, 0u);

    TArray<PathFindEntry> none(64);
    PathFindFiles(none, P("missing\\*.txt").c_str(), kPathFindFile);
    EXPECT_EQ(none.Count(), 0u);
}

TEST(OsPathFolders, FoldersAreReadable) {
    char16_t out[260];
    GetProgramModuleName(out, 260);
    EXPECT_NE(std::u16string(out).find(u"kv_platform_tests"), std::u16string::npos);
    GetDir(out, 260);
    EXPECT_EQ(out[0], u'\\');
    EXPECT_GT(PathGetTempDir(out, 260), 0u);
    EXPECT_EQ(out[std::char_traits<char16_t>::length(out) - 1], u'\\');
    char16_t tiny[2];
    // A result of 0 reports that the path does not fit into two characters with its terminator.
    EXPECT_EQ(PathGetTempDir(tiny, 2), 0u);
    GetModuleName(reinterpret_cast<const void*>(1), out, 260);  // other modules have no name here
    EXPECT_EQ(out[0], 0);
}

}  // namespace
