// The guild status page over the real guild client: who may edit the
// message of the day, what Edit, Cancel and Submit do, texts that arrive
// while editing, and the history in the server's order.

#include <string>
#include <vector>

#include "GuildFixture.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "ui/game/guild/GuildStatus.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// The status page sends nothing through the queue.
class GuildStatusTest : public GuildUi {
protected:
    // The false argument keeps the fixture from making the request queue. A submit works without
    // it and carries zero as its request id.
    GuildStatusTest() : GuildUi(false) {}
    // The message of the day and two history events arrive before a page exists, so the page must
    // show what the client has stored. The rank is left to each test.
    void SetUp() override {
        GuildUi::SetUp();
        OwnRecord();
        ASSERT_TRUE(Recv(307, {Text(u"Meet at noon"), Text(u"Bryn")}));
        ASSERT_TRUE(Recv(291, {Num(3), Text(u"Bryn joined")}));
        ASSERT_TRUE(Recv(291, {Num(4), Text(u"Cale joined")}));
    }
    // Both ids are kept for the helpers and are good until the page is destroyed.
    void Open() {
        Do([&] {
            page = FrameCreate(View(), 0, 7400, GuildStatusProc, 0, nullptr);
            motd = FrameGetChild(page, kGuildStatusMotd);
        });
        ForgetSent();
    }
    // Doesn't enter Do itself, so callers use it inside their own.
    u32 Child(u32 id) { return FrameGetChild(motd, id); }
    bool Shown(u32 id) {
        bool v = false;
        Do([&] { v = FrameIsVisible(Child(id)) != 0; });
        return v;
    }
    bool Enabled(u32 id) {
        bool v = false;
        Do([&] { v = FrameIsEnabled(Child(id)) != 0; });
        return v;
    }
    void Click(u32 id) {
        Do([&] { CtlBtnClick(Child(id)); });
    }
    std::u16string EditText() {
        char16_t buffer[300] = {};
        Do([&] { CtlEditGetText(Child(kGuildMotdEdit), 300, buffer); });
        return buffer;
    }
    // Replaces the whole text in the edit without sending a change notification.
    void Type(const std::u16string& text) {
        Do([&] { CtlEditSetText(Child(kGuildMotdEdit), text.c_str()); });
    }
    // The array's count can include terminators. They are stripped so that the result compares
    // equal to what Coded gives, which stops at the first zero.
    std::u16string Author() {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetSourceText(Child(kGuildMotdAuthor), &t);
            out.assign(t.Ptr(), t.Count());
            while (!out.empty() && out.back() == 0) out.pop_back();
        });
        return out;
    }
    // A null pointer gives an empty string.
    std::u16string Coded(const u16* coded) {
        std::u16string out;
        for (const u16* p = coded; p && *p; ++p) out.push_back(char16_t(*p));
        return out;
    }
    u32 page = 0, motd = 0;
};

TEST_F(GuildStatusTest, OnlyOfficersEdit) {
    struct Case {
        u32 memberType;
        bool buttons;
    } cases[] = {{1, false}, {3, false}, {4, true}, {5, true}};
    for (const Case& c : cases) {
        Join(c.memberType);
        Open();
        for (u32 id : {kGuildMotdBtnEdit, kGuildMotdBtnSubmit, kGuildMotdBtnCancel})
            EXPECT_EQ(Shown(id), c.buttons) << c.memberType << " " << id;
        bool readOnly = false;
        Do([&] { readOnly = CtlEditIsReadOnly(Child(kGuildMotdEdit)) != 0; });
        // Even an officer starts with a read-only text; the Edit button has to be clicked first.
        EXPECT_TRUE(readOnly) << c.memberType;
        EXPECT_EQ(EditText(), u"Meet at noon");
        // Open uses a fixed child id, so the page goes before the next rank is tried.
        Do([&] { FrameDestroy(page); });
    }
}

TEST_F(GuildStatusTest, EditCancelAndSubmit) {
    Join(4);
    Open();
    EXPECT_TRUE(Enabled(kGuildMotdBtnEdit));
    EXPECT_FALSE(Enabled(kGuildMotdBtnSubmit));
    Click(kGuildMotdBtnEdit);
    EXPECT_FALSE(Enabled(kGuildMotdBtnEdit));
    EXPECT_TRUE(Enabled(kGuildMotdBtnSubmit));
    Do([&] { EXPECT_FALSE(CtlEditIsReadOnly(Child(kGuildMotdEdit))); });
    std::u16string editing;
    // While the player edits, the author line shows text 578 in place of the author.
    Do([&] { editing = Coded(TextGet(578)); });
    EXPECT_EQ(Author(), editing);
    Type(u"Changed");
    Click(kGuildMotdBtnCancel);
    EXPECT_EQ(EditText(), u"Meet at noon") << "cancel restores the stored text";
    EXPECT_FALSE(WasSent(198));
    Click(kGuildMotdBtnEdit);
    Type(u"Raid at nine");
    // Nothing is received between this click and the author check below, so the page puts in the
    // player's own name without waiting for the server.
    Click(kGuildMotdBtnSubmit);
    const std::vector<loopsrv::Msg> sent = AllSent(198);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].fields.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].num, 0u) << "no request id";
    EXPECT_EQ(sent[0].fields[1].text, u"Raid at nine");
    std::u16string byline;
    Do([&] {
        // The name can be null, in which case the byline is built with an empty one.
        const char16_t* own = GuCliGetOwnName();
        byline = Coded(TextFormat(579, {TextStr(7, own ? own : u"")}));
    });
    EXPECT_EQ(Author(), byline) << "the player's own name";
    // That Edit works again here shows that the submit ended the editing state.
    Click(kGuildMotdBtnEdit);
    Type(u"");
    Click(kGuildMotdBtnSubmit);
    std::u16string blank;
    Do([&] { blank = Coded(TextGet(0)); });
    EXPECT_EQ(Author(), blank) << "an empty text clears the author line";
}

TEST_F(GuildStatusTest, ADemotionOrANewTextWhileEditing) {
    Join(4);
    Open();
    Click(kGuildMotdBtnEdit);
    Type(u"Draft");
    ASSERT_TRUE(Recv(307, {Text(u"From the leader"), Text(u"Bryn")}));
    EXPECT_EQ(EditText(), u"Draft") << "not shown while editing";
    // Rank 3 may not edit, so the draft is dropped. The cancel brings back the stored text, which
    // by now is the leader's new one and not the one shown when editing began.
    ASSERT_TRUE(Recv(289, {Num(3)}));
    EXPECT_EQ(EditText(), u"From the leader") << "the demotion cancels the edit";
    EXPECT_FALSE(Shown(kGuildMotdBtnEdit));
    Do([&] { EXPECT_TRUE(CtlEditIsReadOnly(Child(kGuildMotdEdit))); });
}

TEST_F(GuildStatusTest, HistoryKeepsTheServersOrder) {
    Join(3);
    Open();
    // This event comes while the page is open and has to join the two stored ones at the end.
    ASSERT_TRUE(Recv(291, {Num(5), Text(u"Dane left")}));
    std::vector<std::u16string> shown, want;
    Do([&] {
        const u32 view = FrameGetChild(FrameGetChild(page, kGuildStatusHistory), kGuildHistoryList);
        const u32 list = CtlViewGetContent(view);
        u32 item = 0, key = 0;
        // The walk asks for the first item and then for the one after the last key; it ends when
        // no item comes back.
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        while (item) {
            TArray<char16_t> t;
            CtlTextGetSourceText(item, &t);
            std::u16string s(t.Ptr(), t.Count());
            while (!s.empty() && s.back() == 0) s.pop_back();
            shown.push_back(s);
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key);
        }
        // The expected texts come from the page's own formatter, so the comparison rests on order
        // and not on wording.
        want = {Coded(GuildHistoryEventText(3, u"Bryn joined")), Coded(GuildHistoryEventText(4, u"Cale joined")),
                Coded(GuildHistoryEventText(5, u"Dane left"))};
    });
    EXPECT_EQ(shown, want);
}

}  // namespace
}  // namespace kvtest
