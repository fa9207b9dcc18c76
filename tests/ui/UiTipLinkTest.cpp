// The shared tooltip windows and the web link, on the frame scene.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/controls/UiScene.h"
#include "const/ConstMission.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlWebLink.h"
#include "ui/UiTip.h"

namespace kvtest {
namespace {

// An empty default archive: the art draws as the transparent placeholder.
class UiTipScene : public UiScene {
protected:
    // The archive becomes the default before the scene starts, and TearDown stops the scene before
    // it closes the archive, so the scene has it throughout.
    void SetUp() override {
        char pattern[] = "/tmp/kvtipXXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and is copied to folder only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiScene::SetUp();
    }
    void TearDown() override {
        UiScene::TearDown();
        // The default is cleared before the handle is closed, so it does not name a closed
        // archive. The folder goes last, once the file is reported closed.
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        filetest::WaitClosed(path);
        std::filesystem::remove_all(folder);
    }
    // A markup text as the text system hands it over.
    const char16_t* Coded(const char16_t* text) {
        // The plain text is recorded in decoded under its coded form, so that the scene can turn
        // the coded text back into words.
        const u16* coded = TextFormat(8, {TextStr(7, text)});
        decoded[TextChars(coded)] = text;
        return TextChars(coded);
    }
    std::string folder;
    char16_t path[1024];
    HHandle archive = nullptr;
};

// 1000 characters, enough to fill a line at the widest cap. The string is static because callers
// keep only the pointer.
const char16_t* LongText() {
    static std::u16string text;
    if (text.empty())
        for (int i = 0; i < 200; ++i) text += u"word ";
    return text.c_str();
}

TEST_F(UiTipScene, WidthFollowsTheStyleCap) {
    const u32 dialog = Dialog(0, 0, 1000, 700);
    struct Case {
        u32 style;
        float cap;
    } cases[] = {{UI_TIP_NARROW, 200}, {UI_TIP_WIDE, 600}, {0, 400}};
    for (const Case& c : cases) {
        const u32 tip = FrameCreate(dialog, c.style, 0, UiTipProc, reinterpret_cast<uintptr_t>(Coded(LongText())), nullptr);
        Frame();
        // 900 is wider than every cap, so the cap decides. The lower bound of half the cap shows
        // that the text fills the width: a narrow tip must come out above 100 and at most 200.
        const FrSizeF size = FrameMeasure(tip, {900, 700});
        EXPECT_LE(size.w, c.cap) << c.style;
        EXPECT_GT(size.w, c.cap / 2) << c.style;
        // With 150 on offer, less than the smallest cap, the space decides instead.
        EXPECT_LE(FrameMeasure(tip, {150, 700}).w, 150.0f) << c.style;
        FrameDestroy(tip);
    }
    // An available width of 0 counts as no limit from the space, so the style's cap is returned
    // whole.
    EXPECT_FLOAT_EQ(UiTipWidthLimit(UI_TIP_WIDE, 0), 600.0f);
}

// The source lists both codes in CollectItems but accepts only kAffects in IsAffectedBy, so a
// refresh on kIgnored would mean that the second question was not asked.
constexpr u32 kAffects = 0x10000500, kIgnored = 0x10000501;

struct CountingSource : UiTipSource {
    // The counters are static because the tip creates the source through MakeSource and the test
    // never holds a pointer to it.
    static inline int texts = 0, alive = 0;
    CountingSource() { ++alive; }
    ~CountingSource() override { --alive; }
    const char16_t* GetText() override {
        ++texts;
        return u"Strength 12";
    }
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t, uintptr_t) override { return info->code == kAffects; }
    void CollectItems(std::vector<u32>* codes) override {
        codes->push_back(kAffects);
        codes->push_back(kIgnored);
    }
};

// Ownership passes to the tip: the source is deleted with the frame, which the alive count of 0
// confirms at the end.
UiTipSource* MakeSource(const UiTipSourceRequest*) { return new CountingSource; }

TEST_F(UiTipScene, ASourcedTipRefreshesOnlyWhenItsSourceSaysSo) {
    const u32 dialog = Dialog(0, 0, 1000, 700);
    static const UiTipSourceRequest request{MakeSource};
    CountingSource::texts = 0;
    const u32 tip = FrameCreate(dialog, 0, 0, UiTipTextProc, reinterpret_cast<uintptr_t>(&request), nullptr);
    // The text is read once while the frame is created, before any message is broadcast.
    EXPECT_EQ(CountingSource::texts, 1);
    FrameBroadcast(kIgnored, 0, 0);
    EXPECT_EQ(CountingSource::texts, 1);
    FrameBroadcast(kAffects, 0, 0);
    EXPECT_EQ(CountingSource::texts, 2);
    FrameDestroy(tip);
    EXPECT_EQ(CountingSource::alive, 0);
}

TEST(UiWebLinkUrl, WikiPagesAndTheirGuards) {
    OsUrlSetLanguage(kOsLangEnglish);
    char wiki[256];
    OsUrlBuildText(20, "X", sizeof wiki, wiki);
    // The page is built with the one-letter name X and that letter is cut off, which leaves the
    // common start of every wiki address below.
    const std::string base = std::string(wiki, std::string(wiki).size() - 1);  // up to the page name
    auto url = [](const UiWebLink& link) {
        char out[256];
        UiWebLinkBuildUrl(link, out, sizeof out);
        return std::string(out);
    };
    UiWebLink link;
    struct Case {
        u32 kind;
        uintptr_t value, flag;
        const char* page;
    } cases[] = {
        {UI_WEBLINK_QUEST, 1439, 0, "Game_link:Quest_1439"},
        {UI_WEBLINK_GUILD, uintptr_t(u"A b c"), 0, "Guild:A_b_c"},
        {UI_WEBLINK_GUILD, uintptr_t(u"K\u00e4se \u4e2d"), 0, "Guild:K%C3%A4se_%E4%B8%AD"},
        {UI_WEBLINK_MAP, 876, 0, "Game_link:Outpost_876"},
        {UI_WEBLINK_SKILL, 3409, 0, "Game_link:Skill_3409"},
        {UI_WEBLINK_PROFESSION, 10, 0, "Game_link:Skills_for_profession_10"},
    };
    // The numeric values are the highest ones accepted; the rejected list below goes one past
    // each. In guild names a space becomes an underscore and other characters are percent-encoded
    // as UTF-8, so U+00E4 turns into %C3%A4.
    for (const Case& c : cases) {
        ASSERT_EQ(UiWebLinkSet(&link, c.kind, c.value, c.flag), 1u) << c.page;
        EXPECT_EQ(url(link), base + c.page);
    }
    // Out-of-range values from server data keep the link as it was.
    struct Bad {
        u32 kind;
        uintptr_t value;
    } bad[] = {{UI_WEBLINK_QUEST, 1440},
               {UI_WEBLINK_GUILD, uintptr_t(u"")},
               {UI_WEBLINK_GUILD, 0},
               {UI_WEBLINK_MAP, 877},
               {UI_WEBLINK_SKILL, 3410},
               {UI_WEBLINK_PROFESSION, 11}};
    // The link still holds profession 10 from the last good case, so every rejected value must
    // leave that address unchanged.
    for (const Bad& b : bad) {
        EXPECT_EQ(UiWebLinkSet(&link, b.kind, b.value, 0), 0u) << b.kind;
        EXPECT_EQ(url(link), base + "Game_link:Skills_for_profession_10");
    }
    // A bad page id stops the process instead of returning 0, and so does building an address from
    // a link that was never set.
    EXPECT_DEATH(UiWebLinkSet(&link, UI_WEBLINK_PAGE, 52, 0), "page id");
    EXPECT_DEATH(UiWebLinkBuildUrl(UiWebLink{}, wiki, sizeof wiki), "no link set");
}

TEST(UiWebLinkUrl, AMissionWithFlagZeroIsAnOutpostWhateverItsType) {
    u32 row[kConstMissionWords] = {};
    // Word 3 of the row picks the page name when the flag is 1: 2 gives Explorable and 1 gives
    // Mission. With flag 0 it makes no difference and the name is Outpost.
    row[3] = 2;
    ConstMissionSetForTest(5, row);
    UiWebLink link;
    char out[256];
    UiWebLinkSet(&link, UI_WEBLINK_MAP, 5, 0);
    UiWebLinkBuildUrl(link, out, sizeof out);
    EXPECT_NE(std::string(out).find("Outpost_5"), std::string::npos);
    UiWebLinkSet(&link, UI_WEBLINK_MAP, 5, 1);
    UiWebLinkBuildUrl(link, out, sizeof out);
    EXPECT_NE(std::string(out).find("Explorable_5"), std::string::npos);
    row[3] = 1;
    ConstMissionSetForTest(5, row);
    // The link is not set again here. The new name shows that the row is looked up when the
    // address is built, not when the link is set.
    UiWebLinkBuildUrl(link, out, sizeof out);
    EXPECT_NE(std::string(out).find("Mission_5"), std::string::npos);
    // The row is shared state, so the test's own one is taken out before the next check.
    ConstMissionSetForTest(5, nullptr);
    // A link made by hand past the table reads no row.
    link.id = s32(kConstMissionCount);
    // The id is 877, one past the highest accepted map, and the flag is still 1 from the last set.
    // With no row to read, the name falls back to Mission.
    UiWebLinkBuildUrl(link, out, sizeof out);
    EXPECT_NE(std::string(out).find("Mission_877"), std::string::npos);
}

TEST(UiWebLinkUrl, TheTipShowsTheWikiHostOnly) {
    UiSetWikiHost("wiki.example.org");
    // The scheme is matched in either case and dropped. An address on the wiki host is cut to the
    // host, while one on another host keeps its path.
    EXPECT_EQ(UiWebLinkTipText("HTTP://wiki.example.org/wiki/Guild:A"), "wiki.example.org");
    EXPECT_EQ(UiWebLinkTipText("http://site.example.org/herald/x"), "site.example.org/herald/x");
    UiSetWikiHost(nullptr);
}

std::string s_opened;
// Copies the address out of the message, so the test can read it after the click has returned,
// then passes the message on to the default handling.
u32 UrlRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPEN_URL) s_opened = reinterpret_cast<const char*>(w);
    return FrameDefProc(info, w, l);
}

TEST_F(UiTipScene, AFreshLinkOpensPageFourAndAGuildLinkItsWikiPage) {
    const u32 dialog = Dialog(0, 0, 800, 600);
    FramePushHandler(dialog, UrlRecorder, 0);
    // The recorder is pushed on the dialog, which also has to register for the open message.
    FrameRegisterNotify(dialog, UI_MSG_OPEN_URL);
    const u32 link = Child(dialog, UiCtlWebLinkProc, 0, 10, 10, 300, 30);
    Frame();
    // Starts at 0, so the 1 must have been written by the link: it is set before anyone gives it a
    // target.
    u32 set = 0;
    FrameSendMessage(link, UI_WEBLINK_MSG_IS_SET, uintptr_t(&set), 0);
    EXPECT_EQ(set, 1u);
    s_opened.clear();
    // The click goes to the link's first child, not to the link frame itself.
    Click(FrameGetChild(link, 0));
    char page4[256];
    OsUrlBuild(4, sizeof page4, page4);
    EXPECT_EQ(s_opened, page4);

    FrameSendMessage(link, UI_WEBLINK_MSG_SET_GUILD, uintptr_t(u"A b c"), 0);
    // 5000 is above the highest quest, 1439, so the guild target set just before must survive and
    // be what the next click opens.
    FrameSendMessage(link, UI_WEBLINK_MSG_SET_QUEST, 5000, 0);  // from server data: ignored
    // Cleared so that the address of the first click cannot satisfy the check.
    s_opened.clear();
    Click(FrameGetChild(link, 0));
    EXPECT_NE(s_opened.find("/Guild:A_b_c"), std::string::npos) << s_opened;

    FrameSendMessage(link, UI_WEBLINK_MSG_SET_LABEL, uintptr_t(u"Guild page"), 0);
    std::u16string label;
    // The label is written into the string whose address is passed.
    FrameSendMessage(link, UI_WEBLINK_MSG_GET_LABEL, uintptr_t(&label), 0);
    EXPECT_EQ(label, u"Guild page");
}

}  // namespace
}  // namespace kvtest
