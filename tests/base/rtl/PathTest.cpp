/*
 * Pins down how paths are split, joined, combined, compared and given extensions, mostly through
 * tables of inputs with their expected outputs. Results go to buffers of the caller, whose size
 * counts the terminator and where output that is too long is cut. PathMake, PathGetDir,
 * PathStripExt and PathSetExt write backslashes even when given slashes, while splitting and
 * combining keep the separators they find. Misuse ends the process, which the death tests check in
 * a child process.
 */
#include "base/rtl/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Turns a string into an object so that EXPECT_EQ compares the text; two char16_t pointers would
// be compared as addresses.
std::u16string S(const char16_t* s) { return s; }
}  // namespace

TEST(Path, SplitFindsRootFolderNameAndExtension) {
    struct Case {
        const char16_t* path;
        const char16_t *root, *folder, *name, *ext;
    };
    // The last dot after the last separator starts the extension: F.tar.gz splits into F.tar and
    // .gz, the dot in dir.x is ignored, and .profile is all extension with an empty name. A
    // network root takes both the server and the share.
    const Case cases[] = {
        {u"\\\\S\\H\\D\\F.tar.gz", u"\\\\S\\H", u"\\D\\", u"F.tar", u".gz"},
        {u"C:name", u"C:", u"", u"name", u""},
        {u"C:\\dir.x\\file", u"C:", u"\\dir.x\\", u"file", u""},
        {u"a/b\\c.", u"", u"a/b\\", u"c", u"."},
        {u".profile", u"", u"", u"", u".profile"},
        {u"\\\\server", u"\\\\server", u"", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        char16_t root[kPathMax], folder[kPathMax], name[kPathMax], ext[kPathMaxExt + 1];
        PathSplit(c.path, root, folder, name, ext);
        EXPECT_EQ(S(c.root), S(root)) << S(c.path).size();
        EXPECT_EQ(S(c.folder), S(folder));
        EXPECT_EQ(S(c.name), S(name));
        EXPECT_EQ(S(c.ext), S(ext));
    }
    char16_t name[kPathMax];
    PathSplit(u"C:\\a\\b.c", nullptr, nullptr, name, nullptr);  // outputs are optional
    EXPECT_EQ(S(u"b"), S(name));
    // PathSplit refuses an output that is also its input, unlike PathCombine and PathSetExt below.
    char16_t path[16] = u"C:\\a";
    EXPECT_DEATH(PathSplit(path, path, nullptr, nullptr, nullptr), "Path");
}

TEST(Path, MakeJoinsTheParts) {
    char16_t out[kPathMax];
    // The name brings its own separator, so none is added, while the extension gets the dot it
    // lacks.
    PathMake(out, kPathMax, u"C:", u"/games/kv", u"\\data", u"bin");
    EXPECT_EQ(S(u"C:\\games\\kv\\data.bin"), S(out));
    PathMake(out, kPathMax, nullptr, u"dir\\", u"f", u".txt");
    EXPECT_EQ(S(u"dir\\f.txt"), S(out));
    PathMake(out, kPathMax, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(S(u""), S(out));
    // Nine units hold the eight characters of C:\abc\d and the terminator.
    PathMake(out, 9, u"C:", u"\\abc\\", u"defgh", nullptr);  // stops at the size
    EXPECT_EQ(S(u"C:\\abc\\d"), S(out));
    EXPECT_DEATH(PathMake(out, kPathMax, u"C:\\", nullptr, u"x", nullptr), "Path");
}

TEST(Path, CombineUsesOneSeparator) {
    struct Case {
        const char16_t *dir, *file, *out;
    };
    const Case cases[] = {
        {u"C:\\a", u"b.txt", u"C:\\a\\b.txt"},
        {u"C:\\a\\", u"b.txt", u"C:\\a\\b.txt"},
        {u"a/", u"b", u"a/b"},
        {u"", u"b", u"b"},
        {u"a", u"", u"a\\"},
    };
    for (const Case& c : cases) {
        char16_t out[kPathMax];
        PathCombine(out, c.dir, c.file, kPathMax);
        EXPECT_EQ(S(c.out), S(out));
    }
    // The output may be either input.
    char16_t buf[kPathMax] = u"dir";
    PathCombine(buf, buf, u"file", kPathMax);
    EXPECT_EQ(S(u"dir\\file"), S(buf));
    char16_t file[kPathMax] = u"file";
    PathCombine(file, u"dir", file, kPathMax);
    EXPECT_EQ(S(u"dir\\file"), S(file));
    char16_t small[6];
    PathCombine(small, u"dir", u"file", 6);
    EXPECT_EQ(S(u"dir\\f"), S(small));
}

TEST(Path, SameTakesBothSeparatorsAsOneAndCaseAsIs) {
    EXPECT_TRUE(PathIsSame(u"/opt/k/korvane", u"\\opt\\k/korvane"));
    EXPECT_TRUE(PathIsSame(u"", u""));
    EXPECT_FALSE(PathIsSame(u"/opt/k/korvane", u"/opt/k/Korvane"));
    // A trailing separator counts as a difference, whichever side has it.
    EXPECT_FALSE(PathIsSame(u"/opt/k", u"/opt/k/"));
    EXPECT_FALSE(PathIsSame(u"/opt/k/", u"/opt/k"));
}

TEST(Path, DirectoryAndExtensionForms) {
    struct Case {
        const char16_t *path, *dir, *stripped, *withExt, *defaultExt;
    };
    // Extension argument: "dat".
    const Case cases[] = {
        {u"C:\\x\\y.txt", u"C:\\x\\", u"C:\\x\\y", u"C:\\x\\y.dat", u"C:\\x\\y.txt"},
        {u"y", u"", u"y", u"y.dat", u"y.dat"},
        {u"C:y.a.b", u"C:", u"C:y.a", u"C:y.a.dat", u"C:y.a.b"},
        {u"a/b/c", u"a\\b\\", u"a\\b\\c", u"a\\b\\c.dat", u"a\\b\\c.dat"},
        {u"a/b.e", u"a\\", u"a\\b", u"a\\b.dat", u"a/b.e"},  // kept as given
    };
    // PathSetDefaultExt leaves a path that has an extension untouched, slashes included, so a/b.e
    // stays as it is, while a/b/c is rebuilt as a\b\c.dat.
    for (const Case& c : cases) {
        char16_t out[kPathMax];
        PathGetDir(out, c.path, kPathMax);
        EXPECT_EQ(S(c.dir), S(out));
        PathStripExt(out, c.path, kPathMax);
        EXPECT_EQ(S(c.stripped), S(out));
        PathSetExt(out, c.path, u"dat", kPathMax);
        EXPECT_EQ(S(c.withExt), S(out));
        PathSetExt(out, c.path, u".dat", kPathMax);
        EXPECT_EQ(S(c.withExt), S(out));
        PathSetDefaultExt(out, c.path, u"dat", kPathMax);
        EXPECT_EQ(S(c.defaultExt), S(out));
    }
    char16_t inPlace[kPathMax] = u"C:\\x\\y.txt";
    PathSetExt(inPlace, inPlace, u"bak", kPathMax);
    EXPECT_EQ(S(u"C:\\x\\y.bak"), S(inPlace));
    PathStripExt(inPlace, inPlace, kPathMax);
    EXPECT_EQ(S(u"C:\\x\\y"), S(inPlace));
    // The path may share the output buffer, but the extension may not.
    EXPECT_DEATH(PathSetExt(inPlace, u"a.b", inPlace, kPathMax), "Path");
    EXPECT_DEATH(PathGetDir(inPlace, u"a", 0), "Path");
}

TEST(Path, ModuleDirAndProductNames) {
    char16_t dir[kPathMax];
    PathGetModuleDir(dir, kPathMax);
    std::u16string d = dir;
    ASSERT_FALSE(d.empty());
    // An absolute path starts at the root slash, which is returned as a backslash. The search
    // below needs the test program to lie under a directory named tests.
    EXPECT_EQ(u'\\', d.front());
    EXPECT_EQ(u'\\', d.back());
    EXPECT_NE(std::u16string::npos, d.find(u"\\tests\\"));
    EXPECT_DEATH(PathGetModuleDir(nullptr, kPathMax), "Path");
    EXPECT_EQ(S(u"Korvane"), S(PathGetProductName()));
    EXPECT_EQ(S(u"Kv"), S(PathGetProductShortName()));
}
