// Installation from discs: a two-disc set made by the archive writer, the
// disc prompts answered by injected input, the chapter recorded.
#include "net/dn/DnArchive.h"

#include "host/registry/Registry.h"
#include "host/win/HostDisplay.h"
#include "net/dn/DnDlg.h"
#include "net/LogCapture.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::u16string kProductKey = u"Software\\Quenstar\\Korvane";

// Called by OnModal for each disc prompt, after the count has gone up, so a handler sees 1 in
// g_prompts at the first prompt. While it is empty, prompts are counted but not answered.
std::function<void(DnDlg*)> g_prompt;
u32 g_prompts = 0;

// The modal hook SetUp installs. The cast gives null for windows of other types, so those are
// neither counted nor answered.
void OnModal(OsWindow* w) {
    auto* d = dynamic_cast<DnDlg*>(w);
    if (!d || !d->FindId(1)) return;  // only the disc prompt has the OK button
    ++g_prompts;
    if (g_prompt) g_prompt(d);
    if (g_prompts > 20) host::InjectClose(OsWindowGetHandle(w));  // never hang a test
}

class DnArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        setenv("XDG_RUNTIME_DIR", dir.Native("").c_str(), 1);
        host::RegistrySetFolders(dir.Native("reg/user"), dir.Native("reg/machine"));
        std::filesystem::create_directories(dir.Native("disc/content"));
        host::RegistryCreateKey(host::RegRoot::User, kProductKey);
        // "CD" names the content folder, while Describe writes CDROM.ini one level above it, in
        // disc/.
        host::RegistrySetText(host::RegRoot::User, kProductKey, u"Path", dir.Path("game/korvane"));
        host::RegistrySetText(host::RegRoot::User, kProductKey, u"CD", dir.Path("disc/content"));
        // Both discs' archives lie in the one content folder throughout, so a test changes discs
        // just by rewriting CDROM.ini.
        MakeDisc("disc/content/Kv.dat", 0x5001, "first disc");
        MakeDisc("disc/content/Kv2.dat", 0x5002, "second disc");
        // Kept as a member because its c_str() is handed to DnArchiveSetPathForTest; the text
        // outlives the test body, and TearDown resets the path before the fixture is destroyed.
        installed = dir.Path("Kv.dat");
        DnArchiveSetPathForTest(installed.c_str());
        DnDlgSetKeepOpen(true);
        DnDlgSetModalHooksForTest(OnModal);
        g_prompts = 0;
    }
    void TearDown() override {
        DnDlgSetModalHooksForTest(nullptr);
        DnDlgSetKeepOpen(false);
        // A test's lambda may capture the fixture, so it must be dropped before the fixture goes
        // away.
        g_prompt = nullptr;
        DnArchiveSetPathForTest(nullptr);
        host::RegistrySetFolders("", "");
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Writes an archive holding one stream under the given id. The stream is closed before the
    // archive is released. A failed ASSERT_NE leaves only this function, not SetUp.
    void MakeDisc(const std::string& name, u32 id, const std::string& content) {
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(dir.Path(name).c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr);
        u32 opened = 0;
        ExeFileWriteStream(a, id, 0, content.data(), u32(content.size()), 0, &opened);
        ExeFileCloseStream(a, id, 0, &opened);
        ExeFileReleaseArchive(a);
    }
    // The disc description beside the content folder (UTF-16 with its mark).
    void Describe(const std::string& text) {
        std::string bytes = "\xFF\xFE";
        // Each character becomes its byte and then a zero, so "[" is stored as 5B 00. This holds
        // for ASCII text only.
        for (char c : text) bytes.push_back(c), bytes.push_back(0);
        dir.Write("disc/CDROM.ini", bytes);
    }
    // Gives an empty string when the stream can't be opened, which is how the tests check that a
    // file was not installed. Call it between DnArchiveOpen and DnArchiveClose.
    std::string Read(u32 id) {
        ExeArchiveFile* a = DnArchiveGet();
        u32 opened = 0;
        if (!ExeFileOpenStream(a, id, 0, kExeFileRead, &opened)) return {};
        u32 size = 0;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        std::string out(reinterpret_cast<const char*>(data), size);
        ExeFileFreeData(data);
        ExeFileCloseStream(a, id, 0, &opened);
        return out;
    }
    // Builds the value name from a single digit, so n must be 0 to 9: 4 reads "Chapter 4".
    std::u16string Chapter(u32 n) {
        std::u16string out;
        host::RegistryGetText(host::RegRoot::User, kProductKey, u"Chapter " + std::u16string(1, char16_t(u'0' + n)),
                              &out);
        return out;
    }
    static void PressOk(DnDlg* d) {
        const host::WinId w = OsWindowGetHandle(d);
        host::InjectVk(w, host::KeyReturn, true);
        host::InjectVk(w, host::KeyReturn, false);
    }
    filetest::TempFolder dir;
    std::u16string installed;
};

TEST_F(DnArchiveTest, OneDiscOfOneCopiesOnceAndRecordsTheChapter) {
    Describe("[CDROM]\nBytes=10,10\nDisc=1,1\nChapter=4\n");
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnInstallFromDisc(), 1u);
    EXPECT_EQ(g_prompts, 0u);
    EXPECT_EQ(Read(0x5001), "first disc");
    // Kv2.dat is in the folder too, but a set of one disc must not bring in its stream.
    EXPECT_EQ(Read(0x5002), "");
    EXPECT_EQ(Chapter(4), u"1");
    DnArchiveClose();
}

TEST_F(DnArchiveTest, TwoDiscsAskedForInTurnTheWrongOneAskedForAgain) {
    // Disc 2 is in the drive when disc 1 is wanted.
    Describe("[CDROM]\nBytes=500,1000\nDisc=2,2\nChapter=3\n");
    // Prompt 1: OK with the wrong disc still in (asked again); prompt 2: disc 1;
    // prompt 3 (for disc 2): disc 2.
    g_prompt = [&](DnDlg* d) {
        // The description is rewritten before OK is pressed, so the new disc is already in place
        // when the install goes on. Prompt 1 changes nothing and leaves disc 2 in.
        if (g_prompts == 2) Describe("[CDROM]\nBytes=500,1000\nDisc=1,2\nChapter=3\n");
        if (g_prompts == 3) Describe("[CDROM]\nBytes=500,1000\nDisc=2,2\nChapter=3\n");
        PressOk(d);
    };
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnInstallFromDisc(), 1u);
    EXPECT_EQ(g_prompts, 3u);
    EXPECT_EQ(Read(0x5001), "first disc");
    EXPECT_EQ(Read(0x5002), "second disc");
    EXPECT_EQ(Chapter(3), u"1");
    DnArchiveClose();
}

TEST_F(DnArchiveTest, AClosedPromptCancelsAndADescriptionWithoutBytesStillInstalls) {
    // No description at all: the prompt comes, and closing it cancels.
    g_prompt = [](DnDlg* d) { host::InjectClose(OsWindowGetHandle(d)); };
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnInstallFromDisc(), 0u);
    EXPECT_EQ(Read(0x5001), "");
    // The description written below has no Chapter line, and its install is recorded under chapter
    // 0, so that value must be empty first.
    EXPECT_EQ(Chapter(0), u"");
    // Without "Bytes" the disc counts one byte of one.
    Describe("[CDROM]\nDisc=1,1\n");
    g_prompt = nullptr;
    // Runs on the archive still open from the cancelled attempt, so a cancel must leave it usable.
    EXPECT_EQ(DnInstallFromDisc(), 1u);
    EXPECT_EQ(Read(0x5001), "first disc");
    EXPECT_EQ(Chapter(0), u"1");
    DnArchiveClose();
}

std::vector<u32> g_bar;  // the repair window's fraction bar, each time it shows

// Takes the place of OnModal in the repair test. Having id 2 but no id 1 tells the repair window
// from the disc prompt.
void WatchRepair(OsWindow* w) {
    auto* d = dynamic_cast<DnDlg*>(w);
    if (d && d->FindId(2) && !d->FindId(1)) g_bar.push_back(d->FindId(2)->Value());
}

TEST_F(DnArchiveTest, ARepairShowsItsWindowAndKeepsOnlyTheSoundFiles) {
    std::string good(6000, 'g'), bad(6000, 'b');
    // The patterns step by 13 or 14 and by 29 per byte (modulo 256), so the start of bad can't be
    // found inside good.
    for (size_t i = 0; i < good.size(); ++i) good[i] = char(i * 13 + (i >> 7)), bad[i] = char(i * 29 + 5);
    u32 error = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(installed.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    u32 opened = 0;
    // Stored raw so that the bytes can be found in the file by a plain search below.
    ExeFileWriteStream(a, 0x6001, 0, good.data(), u32(good.size()), kExeFileStoreRaw, &opened);
    ExeFileCloseStream(a, 0x6001, 0, &opened);
    ExeFileWriteStream(a, 0x6002, 0, bad.data(), u32(bad.size()), kExeFileStoreRaw, &opened);
    ExeFileCloseStream(a, 0x6002, 0, &opened);
    ExeFileReleaseArchive(a);
    // The file is read and rewritten directly next, so the archive must have let go of it first.
    ASSERT_TRUE(filetest::WaitClosed(installed));
    // One stream damaged, and the header's mark that every stream is checked at the next open.
    std::string bytes = dir.Read("Kv.dat");
    const size_t at = bytes.find(bad.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // Offset 100 is inside the 6000 bytes of stream 0x6002. The byte there is 0x59 (100 * 29 + 5,
    // modulo 256) and becomes 0x0C.
    bytes[at + 100] ^= 0x55;
    bytes[28] |= 2;
    dir.Write("Kv.dat", bytes);

    g_bar.clear();
    // Set before the open, because the repair runs inside DnArchiveOpen.
    DnDlgSetModalHooksForTest(WatchRepair);
    kvtest::LogCapture log;
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(log.Count("Repairing corrupt archive"), 1u);
    ASSERT_FALSE(g_bar.empty());
    // The bar may stand still between two showings but must not go back.
    for (size_t i = 1; i < g_bar.size(); ++i) EXPECT_GE(g_bar[i], g_bar[i - 1]) << i;
    EXPECT_LT(g_bar.front(), 4096u);
    EXPECT_EQ(Read(0x6001), good);
    // The damaged stream is dropped whole, not kept in part.
    EXPECT_EQ(Read(0x6002), "");
    DnArchiveClose();
}

}  // namespace
