// The vote window on the running client: the option table, what a stored
// choice shows and sends (an unavailable or unknown choice shows and sends
// option 0), the preference kept on every click, and the width floor; and
// the announcement window: a new text replaces the open one, none opens
// nothing.

#include "../../GameUi.h"

#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "ui/game/windows/GmAnnouncement.h"
#include "ui/game/windows/GmVote.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

class GmVoteTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, kOwn);
        ASSERT_NE(View(), 0u);
        ForgetSent();
    }
    u32 Open(u32 flag, const char16_t* name) {
        const CharMsgValueText record{flag, name, 0, 0};
        Notify(UI_MSG_SERVER_NAME_255, uintptr_t(&record));
        return Find(u"Vote");
    }
    void SetStored(u32 value) {
        Do([&] { PrSetNumber(kGmVotePref, value); });
    }
    u32 Stored() {
        u32 v = 0;
        Do([&] { v = PrGetNumber(kGmVotePref); });
        return v;
    }
    void Click(u32 window, u32 child) {
        Do([&] { CtlBtnClick(FrameGetChild(window, child)); });
    }
    // The checked options' children.
    std::vector<u32> Checked(u32 window) {
        std::vector<u32> out;
        Do([&] {
            for (u32 i = 0; i < kGmVoteOptionCount; ++i)
                if (CtlBtnIsChecked(FrameGetChild(window, kGmVoteOption0 + i))) out.push_back(i);
        });
        return out;
    }
    std::u16string Description(u32 window) {
        TArray<char16_t> text;
        Do([&] { CtlTextMlGetSourceText(FrameGetChild(window, kGmVoteDescription), &text); });
        return std::u16string(text.Ptr(), text.Count() && text[text.Count() - 1] == 0 ? text.Count() - 1 : text.Count());
    }
    std::u16string Coded(u32 id) {
        std::u16string s;
        Do([&] { s = TextChars(TextGet(id)); });
        return s;
    }
};

TEST(GmVoteTable, StoredValuesAndOptionsMapBothWays) {
    constexpr u32 kOptionOfValue[6] = {3, 1, 0, 5, 2, 4};
    for (u32 v = 0; v < 6; ++v) {
        EXPECT_EQ(GmVoteOptionOfValue(v), kOptionOfValue[v]) << v;
        EXPECT_EQ(GmVoteValueOfOption(GmVoteOptionOfValue(v)), v) << v;
    }
    EXPECT_EQ(GmVoteOptionOfValue(6), kGmVoteOptionCount);
    EXPECT_EQ(GmVoteOptionOfValue(0xFFFFFFFF), kGmVoteOptionCount);
}

// What the window shows for a stored choice and what confirming sends.
TEST_F(GmVoteTest, TheShownOptionIsTheOneSent) {
    struct Case {
        u32 flag, stored;
        u32 shown;      // the checked option
        u32 sent;       // the value confirming sends
        u32 described;  // the description's text
    };
    const Case cases[] = {
        {1, 3, 5, 3, 77616},
        {1, 0, 3, 0, 77609},
        {1, 5, 4, 5, 83741},
        // The last option is unavailable: option 0 shows and is what is sent.
        {0, 3, 0, 2, 77614},
        // An edited preference file: no option stands for 7.
        {1, 7, 0, 2, 77614},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", stored " << c.stored);
        SetStored(c.stored);
        const u32 w = Open(c.flag, u"Mirela");
        ASSERT_NE(w, 0u);
        EXPECT_EQ(Checked(w), std::vector<u32>{c.shown});
        EXPECT_EQ(Description(w), Coded(c.described));
        u32 enabled = 1;
        Do([&] { enabled = FrameIsEnabled(FrameGetChild(w, kGmVoteOption0 + 5)); });
        EXPECT_EQ(enabled, c.flag ? 1u : 0u);
        Click(w, kGmVoteConfirm);
        const std::vector<loopsrv::Msg> out = Sent();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].code, 104u);
        ASSERT_GE(out[0].fields.size(), 2u);
        EXPECT_EQ(out[0].fields[0].text, u"Mirela");
        EXPECT_EQ(out[0].fields[1].num, c.sent);
        EXPECT_EQ(Find(u"Vote"), 0u);
        // Confirming does not touch the preference.
        EXPECT_EQ(Stored(), c.stored);
        ForgetSent();
    }
}

TEST_F(GmVoteTest, AClickIsStoredAtOnceAndCancelSendsNothing) {
    SetStored(1);
    const u32 w = Open(1, u"Mirela");
    ASSERT_NE(w, 0u);
    Click(w, kGmVoteOption0 + 2);
    EXPECT_EQ(Stored(), 4u);
    EXPECT_EQ(Checked(w), std::vector<u32>{2});
    EXPECT_EQ(Description(w), Coded(77618));
    Click(w, kGmVoteCancel);
    EXPECT_EQ(Find(u"Vote"), 0u);
    EXPECT_FALSE(WasSent(104));
    EXPECT_EQ(Stored(), 4u);
    // The next vote starts on the stored choice.
    const u32 again = Open(1, u"Bren");
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Checked(again), std::vector<u32>{2});
}

TEST_F(GmVoteTest, AVoteWithoutANameOpensNothing) {
    EXPECT_EQ(Open(1, nullptr), 0u);
    Notify(UI_MSG_SERVER_NAME_255, 0);
    EXPECT_EQ(Find(u"Vote"), 0u);
}

TEST_F(GmVoteTest, TheWindowIsNeverNarrowerThanItsFloor) {
    const u32 w = Open(1, u"M");
    ASSERT_NE(w, 0u);
    FrSizeF size{};
    float line = 0;
    Do([&] {
        size = FrameMeasure(w, {0, 0});
        line = FrameGetTextHeight(w);
    });
    EXPECT_GE(size.w, 506 + line / 2);
    EXPECT_GT(size.h, 80.0f);
}

class GmAnnouncementTest : public GmVoteTest {
protected:
    std::u16string Literal(const std::u16string& text) {
        std::u16string s;
        Do([&] { s = TextChars(TextFormat(8, {TextStr(7, text.c_str())})); });
        return s;
    }
    std::u16string Shown() {
        TArray<char16_t> text;
        Do([&] {
            const u32 w = Find(u"Announcement");
            const u32 view = w ? FrameGetChild(w, kGmAnnouncementView) : 0;
            if (view) CtlTextMlGetSourceText(CtlViewGetContent(view), &text);
        });
        return std::u16string(text.Ptr(), text.Count() && text[text.Count() - 1] == 0 ? text.Count() - 1 : text.Count());
    }
};

TEST_F(GmAnnouncementTest, ANewTextReplacesTheOpenWindowAndNoTextOpensNothing) {
    Notify(UI_MSG_SERVER_NOTICE_53, 0);
    EXPECT_EQ(Find(u"Announcement"), 0u);
    const std::u16string first = u"The arena opens at dusk.", second = u"Bring torches.";
    Notify(UI_MSG_SERVER_NOTICE_53, uintptr_t(first.c_str()));
    const u32 one = Find(u"Announcement");
    ASSERT_NE(one, 0u);
    EXPECT_EQ(Shown(), Literal(first));
    Notify(UI_MSG_SERVER_NOTICE_53, uintptr_t(second.c_str()));
    ASSERT_NE(Find(u"Announcement"), 0u);
    bool oldLive = true;
    Do([&] { oldLive = FrameIdIsLive(one) != 0 && !FrameIsDestroying(one); });
    EXPECT_FALSE(oldLive);
    EXPECT_EQ(Shown(), Literal(second));
    // A record without a text leaves the open window as it was.
    Notify(UI_MSG_SERVER_NOTICE_53, 0);
    EXPECT_EQ(Shown(), Literal(second));
    // An empty text opens the window empty.
    const std::u16string empty;
    Notify(UI_MSG_SERVER_NOTICE_53, uintptr_t(empty.c_str()));
    EXPECT_NE(Find(u"Announcement"), 0u);
    EXPECT_EQ(Shown(), Literal(u""));
}

}  // namespace
}  // namespace kvtest
