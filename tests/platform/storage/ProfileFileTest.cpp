// Profile files read and written through the file API: disk files and streams
// of the data archive.

#include "base/rtl/Profile.h"

#include "ArchiveTestUtil.h"
#include "FileTestUtil.h"
#include "platform/storage/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using filetest::TempFolder;
using filetest::WaitClosed;

namespace {

using Strings = std::vector<std::u16string>;

std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

std::u16string Get(HProfile profile, const char16_t* section, const char16_t* key) {
    return ProfileGetString(profile, section, key, u"<none>", 0);
}

Strings Sections(HProfile profile) {
    Strings names;
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    while (const char16_t* n = ProfileSectionEnumNext(e)) names.push_back(n);
    HandleClose(e);
    return names;
}

TEST(ProfileFile, SavedFilesAreUtf16WithTheMarkAndReadBack) {
    TempFolder dir;
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"S", u"k", u"v,w", 0);
    ProfileSetString(profile, u"S", u"n", u"\u4E2D", 0);
    ASSERT_EQ(ProfileSaveFile(profile, dir.Path("out.ini").c_str()), 1u);
    ASSERT_TRUE(WaitClosed(dir.Path("out.ini")));
    EXPECT_EQ(dir.Read("out.ini"), Utf16Le(u"\uFEFF[S]\r\nk=\"v,w\"\r\nn=\u4E2D\r\n\r\n"));

    HProfile loaded = ProfileCreate();
    EXPECT_EQ(ProfileAddFile(loaded, dir.Path("OUT.ini").c_str()), 1u);  // names from data may differ in case
    EXPECT_EQ(Get(loaded, u"S", u"k"), u"v,w");
    EXPECT_EQ(Get(loaded, u"S", u"n"), u"\u4E2D");
    HandleClose(loaded);

    EXPECT_EQ(ProfileSaveFile(profile, dir.Path("missing\\out.ini").c_str()), 0u);
    HandleClose(profile);
}

TEST(ProfileFile, AddedFilesMergeInOrderAtTheNextQuery) {
    TempFolder dir;
    dir.Write("le.ini", Utf16Le(u"\uFEFF[S]\r\na=le\r\nb=le"));
    std::string be = "\xFE\xFF";
    for (char16_t c : std::u16string(u"[S]\r\na=be\r\nc=\u00E9")) {
        be.push_back(char(c >> 8));
        be.push_back(char(c & 0xFF));
    }
    dir.Write("be.ini", be);
    dir.Write("utf8.ini", "[T]\r\nd=\xC3\xA9t\xC3\xA9");
    dir.Write("bom8.ini", "\xEF\xBB\xBF[T]\r\ne=1");
    dir.Write("odd.ini", Utf16Le(u"\uFEFF[U]\r\nf=odd") + "\x41");

    archive_test::LogCapture log;
    HProfile profile = ProfileCreate();
    for (const char* name : {"le.ini", "be.ini", "utf8.ini", "bom8.ini", "odd.ini"})
        EXPECT_EQ(ProfileAddFile(profile, dir.Path(name).c_str()), 1u);
    EXPECT_EQ(ProfileAddFile(profile, dir.Path("absent.ini").c_str()), 0u);
    EXPECT_EQ(Get(profile, u"S", u"a"), u"be");
    EXPECT_EQ(Get(profile, u"S", u"b"), u"le");
    EXPECT_EQ(Get(profile, u"S", u"c"), u"\u00E9");
    EXPECT_EQ(Get(profile, u"T", u"d"), u"\u00E9t\u00E9");
    EXPECT_EQ(Get(profile, u"T", u"e"), u"1");
    EXPECT_EQ(Get(profile, u"U", u"f"), u"odd");  // the odd byte is no character
    EXPECT_EQ(Sections(profile), (Strings{u"S", u"T", u"U"}));
    HandleClose(profile);

    // Files still pending when the profile goes are closed with it.
    HProfile dropped = ProfileCreate();
    EXPECT_EQ(ProfileAddFile(dropped, dir.Path("le.ini").c_str()), 1u);
    HandleClose(dropped);
    EXPECT_TRUE(WaitClosed(dir.Path("le.ini")));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ProfileFile, FilesOfTheDataArchive) {
    TempFolder dir;
    u32 error;
    HArchive archive = ArchiveOpen(dir.Path("data.dat").c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    const char16_t id[] = {0x102, 0x100, 0x101, 0};  // id 3, stream 1

    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"Prefs", u"name", u" two words ", 0);
    ASSERT_EQ(ProfileSaveFile(profile, id), 1u);
    HProfile loaded = ProfileCreate();
    ASSERT_EQ(ProfileAddFile(loaded, id), 1u);
    EXPECT_EQ(Get(loaded, u"Prefs", u"name"), u" two words ");
    const char16_t absent[] = {0x109, 0x100, 0};
    EXPECT_EQ(ProfileAddFile(loaded, absent), 0u);
    HandleClose(loaded);
    HandleClose(profile);
    HandleClose(archive);
    EXPECT_TRUE(WaitClosed(dir.Path("data.dat")));
}

TEST(ProfileFileDeathTest, NullPathsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HProfile profile = ProfileCreate();
    EXPECT_DEATH(ProfileAddFile(profile, nullptr), "null profile path");
    EXPECT_DEATH(ProfileSaveFile(profile, nullptr), "null profile path");
    HandleClose(profile);
}

}  // namespace
