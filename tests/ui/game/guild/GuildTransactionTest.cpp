// The guild request queue: the guild client's own refusals answered inside
// the send, results shown as chat lines or error boxes, and results nobody
// waits for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuildFixture.h"
#include "client/CommCli.h"
#include "client/CliUiMsg.h"
#include "frames/FrMsg.h"
#include "ui/UiRoot.h"
#include "ui/game/guild/GuildTransaction.h"

namespace kvtest {
namespace {

// Sends guild requests to the queue and feeds results back as UI notifications, which a listener
// frame hands to GuildTransactionOnResult. The same frame collects the notice chat lines in
// s_chat, so a test reads success there and failure from the text ids the graphics fixture
// decoded. s_chat is file-wide because the frame procedure is a plain function, and SetUp clears
// it for each test. ErrorsChooseTheirTexts bypasses this path and asks for the error text
// directly.
std::vector<std::u16string> s_chat;

// A null pointer gives an empty string, and copying stops before the first zero unit, so the
// result can be compared and searched as a whole.
std::u16string Units(const u16* coded) {
    std::u16string out;
    for (const u16* p = coded; p && *p; ++p) out.push_back(char16_t(*p));
    return out;
}

// Stands for the guild window: it hands the results to the queue.
u32 ListenerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_GUILD_REQUEST_RESULT) {
        GuildTransactionOnResult(reinterpret_cast<const u32*>(w));
        return 0;
    }
    if (info->code == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(w);
        if (line && line->kind == kCommKindNotice) s_chat.push_back(Units(line->text));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GuildTransactionTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_chat.clear();
        EnterWorld(12, 0, 40);
        Do([] {
            const u32 f = FrameCreate(FrameGetChild(UiRootGet(), kUiRootGame), 0, 301, ListenerProc, 0, nullptr);
            FrameRegisterNotify(f, UI_MSG_GUILD_REQUEST_RESULT);
            FrameRegisterNotify(f, UI_MSG_CHAT_LINE);
            GuildTransactionCreate();
        });
        // Drops what was recorded while entering the world, so a test sees only what its own
        // requests send.
        ForgetSent();
    }
    void TearDown() override {
        Do([] { GuildTransactionDestroy(); });
        GameUi::TearDown();
    }
    u32 Send(u32 type, uintptr_t argument, const char16_t* name) {
        u32 id = 0;
        Do([&] { id = GuildTransactionSend(type, argument, name); });
        return id;
    }
    void Result(u32 id, u32 result) {
        // Word 0 is the request id and word 1 the result, where 0 is success. The array is a
        // local, so it must be read before Notify returns.
        const u32 r[2] = {id, result};
        Notify(UI_MSG_GUILD_REQUEST_RESULT, uintptr_t(r));
    }
    bool Decoded(u32 text) { return GuildDecoded(graphics, text); }
    std::u16string Coded(u32 id) {
        std::u16string out;
        Do([&] { out = Units(TextGet(id)); });
        return out;
    }
};

TEST_F(GuildTransactionTest, ARefusedRequestIsAnsweredInsideTheSend) {
    // Without a guild the member type is 0: every checked request is refused.
    graphics.decodes.clear();
    EXPECT_EQ(Send(GUILD_REQ_INVITE_MEMBER, uintptr_t(u"Dara"), u"Dara"), 0u);
    Run(32);
    EXPECT_FALSE(WasSent(188));
    EXPECT_TRUE(Decoded(632)) << "the refusal's error box";
    EXPECT_TRUE(s_chat.empty());
}

TEST_F(GuildTransactionTest, SuccessShowsAChatLineWithTheCutName) {
    // Forty units exceed the 31 that are kept. As they are one repeated letter, finding a run of
    // 31 and no run of 32 pins the cut exactly.
    const std::u16string longName(40, u'x');
    const u32 id = Send(GUILD_REQ_DISBAND, 0, longName.c_str());
    ASSERT_NE(id, 0u);
    ExpectSent(195, {id});
    Result(id + 7, 0);
    Result(0, 0);
    EXPECT_TRUE(s_chat.empty()) << "results nobody waits for are ignored";
    Result(id, 0);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].compare(0, Coded(27934).size(), Coded(27934)), 0);
    EXPECT_NE(s_chat[0].find(std::u16string(31, u'x')), std::u16string::npos);
    EXPECT_EQ(s_chat[0].find(std::u16string(32, u'x')), std::u16string::npos) << "cut to 31";
    Result(id, 0);
    EXPECT_EQ(s_chat.size(), 1u) << "a request leaves the queue with its result";
    const u32 next = Send(GUILD_REQ_LEAVE_GUILD, 0, nullptr);
    EXPECT_EQ(next, id + 1) << "ids are never reused";
}

TEST_F(GuildTransactionTest, ErrorsChooseTheirTexts) {
    struct Case {
        u32 type, result, text;
    } cases[] = {
        {1, 25, 619},   {1, 29, 621},   {2, 26, 623},     {3, 10, 1852},  {3, 19, 643},   {3, 99, 641},
        {4, 3, 34372},  {7, 17, 642},   {5, 17, 1835},    {8, 17, 1835},  {6, 4, 32230},  {6, 25, 632},
        {9, 12, 629},   {10, 26, 633},  {11, 19, 643},    {13, 26, 635},  {12, 13, 28239}, {14, 20, 28240},
        {15, 20, 28241}, {16, 29, 639}, {17, 25, 1839},   {18, 17, 27928},
        // Unlisted: 11 has its own text, the rest the generic one.
        {1, 11, 71292}, {12, 11, 71292}, {4, 25, 0},      {6, 2, 0},       {14, 25, 0},
    };
    // The text depends on the pair, not on the result alone: 17 gives 642 for type 7 but 1835 for
    // types 5 and 8. A returned 0 means the pair has no text of its own.
    for (const Case& c : cases) EXPECT_EQ(GuildTransactionErrorText(c.type, c.result), c.text) << c.type << " " << c.result;
}

TEST_F(GuildTransactionTest, AnUnlistedResultNamesTheRequestAndItsCode) {
    const u32 id = Send(GUILD_REQ_LEAVE_GUILD, 0, u"Hollow Oak");
    ASSERT_NE(id, 0u);
    // Cleared after the send, so a decoded 617 can come only from the result.
    graphics.decodes.clear();
    Result(id, 42);
    Run(32);
    EXPECT_TRUE(Decoded(617));
    EXPECT_TRUE(s_chat.empty());
}

TEST_F(GuildTransactionTest, ResultsWithoutAQueueAreNotShown) {
    const u32 id = Send(GUILD_REQ_DISBAND, 0, u"Hollow Oak");
    // The request is still waiting when the queue goes, so its id is a real one that no longer has
    // anything to match it.
    Do([] { GuildTransactionDestroy(); });
    Result(id, 0);
    EXPECT_TRUE(s_chat.empty());
    // TearDown destroys the queue, so one is put back for it.
    Do([] { GuildTransactionCreate(); });
}

}  // namespace
}  // namespace kvtest
