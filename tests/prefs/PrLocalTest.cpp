// The local preferences in archive file 3 of a temporary archive.

#include "PrTestKit.h"

#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

using namespace prtest;

namespace {

// Returning the array builds a string up to its terminator, so the four units must hold both the
// name and the terminator.
std::u16string LocalName() {
    char16_t name[4];
    FileIdToName(kPrLocalFileId, name);
    return name;
}

class PrLocalTest : public PrTest {
protected:
    // PrInit is left to the tests, since some of them must write the local file or close the
    // archive before it runs.
    void SetUp() override {
        PrTest::SetUp();
        OpenArchive();
    }
    void TearDown() override {
        CloseArchive();
        PrTest::TearDown();
    }
    // Making the archive the default lets the tests and the store open the file by its bare name.
    // A failed ASSERT leaves just this function, not the test that called it.
    void OpenArchive() {
        u32 error = 0;
        archive = ArchiveOpen(path.c_str(), kFileRead | kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
    }
    // Does nothing when the archive is already closed, so a test may close it and TearDown can
    // still call this. The wait matters before a reopen of the same path.
    void CloseArchive() {
        if (!archive) return;
        HandleClose(archive);
        archive = nullptr;
        EXPECT_TRUE(filetest::WaitClosed(path));
    }
    // Writes the text as UTF-16 with the low byte first and a byte order mark in front, so the
    // file starts with FF FE.
    void WriteLocal(const std::u16string& text) {
        HFile f = FileOpen(LocalName().c_str(), kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        std::u16string withMark = u"\uFEFF" + text;
        Bytes bytes;
        for (char16_t c : withMark) bytes.push_back(u8(c)), bytes.push_back(u8(c >> 8));
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    std::u16string ReadLocal() {
        HFile f = FileOpen(LocalName().c_str(), kFileRead, nullptr);
        if (!f) return u"(missing)";
        u32 bytes = 0;
        const char16_t* text = FileReadText(f, &bytes);
        // The byte count gives the length, two bytes to a unit. The text is copied before
        // FileFreeData releases the buffer.
        std::u16string out(text, bytes / 2);
        FileFreeData(f, text);
        HandleClose(f);
        return out;
    }
    // Including the line end pins the whole value: "VolMusic=3" does not match a line
    // "VolMusic=33".
    static bool Has(const std::u16string& text, const std::u16string& line) {
        return text.find(line + u"\r\n") != std::u16string::npos;
    }

    filetest::TempFolder dir;
    // `path` is built from `dir`, so `dir` has to be declared first.
    std::u16string path = dir.Path("data.dat");
    HArchive archive = nullptr;
};

TEST_F(PrLocalTest, InitReadsTheLocalKeysOverTheDefaults) {
    WriteLocal(
        u"[Prefs]\r\nVolMusic=40\r\nTerritory=9\r\nShadowQuality=7\r\nUiScale=2\r\nEmail=me@example.org\r\n"
        u"Windowed=1\r\nSoundEax=0\r\nLanguage=7\r\n"
        // Account preferences are not local: their keys are not read.
        u"DistrictLastVisitedLanguage=3\r\nSlotOrder=x\r\n");
    PrInit();
    EXPECT_EQ(PrGetNumber(27), 40u);
    EXPECT_EQ(PrGetNumber(21), 0u) << "out of range";
    EXPECT_EQ(PrGetChoiceIndex(4), 0u) << "no such position";
    // The file holds the choice plus one: 2 reads as 1, and in the next test -1 is written as 0.
    EXPECT_EQ(PrGetChoice(6), 1);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"me@example.org");
    EXPECT_EQ(PrGetFlag(46), 1u);
    EXPECT_EQ(PrGetNumber(10), 0u) << "language 7 reads as 0";
    EXPECT_EQ(PrGetNumber(3), 18u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"");
    EXPECT_EQ(PrGetNumber(19), 2u) << "a missing key keeps its default";
    // Reading the file, rejected values included, must not schedule a save.
    EXPECT_TRUE(W().timers.empty());
}

TEST_F(PrLocalTest, ASavedChangeIsInSectionPrefs) {
    PrInit();
    EXPECT_EQ(ReadLocal(), u"(missing)") << "nothing saved at start-up";
    PrSetNumber(27, 33);
    PrSetChoice(6, -1);
    PrSetString(0, u"a, b; c");
    // Moves the clock far enough for the save timer to fire; nothing is written until then.
    Advance(3000);
    const std::u16string text = ReadLocal();
    // Searching backwards from position 0 can match just the start of the text, so this tests for
    // a prefix.
    EXPECT_EQ(text.rfind(u"\uFEFF[Prefs]\r\n", 0), 0u);
    EXPECT_TRUE(Has(text, u"VolMusic=33"));
    EXPECT_TRUE(Has(text, u"UiScale=0"));
    EXPECT_TRUE(Has(text, u"PostProcess=0"));
    EXPECT_TRUE(Has(text, u"SecurityCharacterName="));
    EXPECT_EQ(text.find(u"SlotOrder"), std::u16string::npos);
    EXPECT_EQ(text.find(u"WindowPos="), std::u16string::npos);

    // A new run reads back what was written, the quoted text included.
    PrSetHooksForTest(&services);
    PrInit();
    EXPECT_EQ(PrGetNumber(27), 33u);
    EXPECT_EQ(PrGetChoice(6), -1);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"a, b; c");
}

TEST_F(PrLocalTest, AQuitRightAfterAChangeStillLeavesItInTheArchive) {
    PrInit();
    PrSetFlag(46, 1);
    PrSavePending();  // at quit, well before the save was due
    // Closing and reopening shows that the value reached the archive on disk and did not just sit
    // in the open handle.
    CloseArchive();
    OpenArchive();
    EXPECT_TRUE(Has(ReadLocal(), u"Windowed=1"));
    PrSetHooksForTest(&services);
    PrInit();
    EXPECT_EQ(PrGetFlag(46), 1u);
}

TEST_F(PrLocalTest, WithoutAnArchiveTheDefaultsStayAndTheFailedSaveIsLogged) {
    // The archive is closed before PrInit, so both the first read and the later save find no
    // archive.
    CloseArchive();
    kvtest::LogCapture log;
    PrInit();
    EXPECT_EQ(PrGetNumber(27), 75u);
    PrSetNumber(27, 30);
    PrSavePending();
    EXPECT_EQ(log.Count("Failed to write preferences file to archive."), 1u);
    // A failed save does not roll the value back in memory.
    EXPECT_EQ(PrGetNumber(27), 30u);
}

}  // namespace
