// The chat window and its log on the running UI: composed lines and what
// reaches the server, client commands, whispers, recall, insertion, tabs
// that follow the guild, drafts; the log's lines, recycling, fades, history
// mode, links; and notification payloads it must survive.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../GameUi.h"
#include "client/AcctTemplate.h"
#include "client/CharMsg.h"
#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "client/GuCliApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmChatLog.h"
#include "ui/options/DlgOptGeneral.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

// The first character decides the form of the line. Text that already starts with a prefix
// character, "/" or a quote passes through untouched, even on the whisper tab, where "!all"
// ignores the name Bob. Other text gets the tab's own prefix, and tab 5 builds a quote, the name
// and a comma, which stay even when the text is empty.
TEST(GmChatCompose, LinesTakeTheTabPrefixOrGoAsWritten) {
    struct Case {
        u32 tab;
        std::u16string text, name, line;
    } cases[] = {
        {0, u"hi", u"", u"!hi"},       {1, u"hi", u"", u"%hi"},          {2, u"hi", u"", u"@hi"},
        {3, u"hi", u"", u"#hi"},       {4, u"hi", u"", u"$hi"},          {5, u"hi", u"Bob", u"\"Bob,hi"},
        {5, u"!all", u"Bob", u"!all"}, {3, u"/help", u"", u"/help"},     {0, u"@guild", u"", u"@guild"},
        {5, u"", u"Bob", u"\"Bob,"},   {3, u"\"Ann,x", u"", u"\"Ann,x"},
    };
    for (const Case& c : cases) {
        char16_t out[160] = {};
        GmChatComposeLine(c.tab, c.text.c_str(), c.name.c_str(), out, 160);
        EXPECT_EQ(std::u16string(out), c.line) << c.tab;
    }
}

// Every escape in the address is whole and the search decodes to a prefix of
// the words, cut between characters.
TEST(GmChatCompose, WikiSearchIsCutAtACharacterBoundary) {
    std::u16string words;
    // Each pair is six bytes in UTF-8 and eighteen characters once escaped, so sixty pairs need
    // 1080 and cannot fit in 256. The call must still succeed with a shortened search.
    for (int i = 0; i < 60; ++i) words += u"\u00e9\U0001F600";
    char url[256] = {};
    ASSERT_TRUE(GmChatWikiSearchUrl(words.c_str(), url, sizeof url));
    const std::string s = url;
    ASSERT_LT(s.size(), 256u);
    const size_t q = s.find("search=");
    ASSERT_NE(q, std::string::npos);
    std::string decoded;
    for (size_t i = q + 7; i < s.size(); ++i) {
        if (s[i] == '%') {
            // An escape cut off at the end of the buffer would lack one of its two hex digits, and
            // this bound catches it.
            ASSERT_LT(i + 2, s.size()) << s;
            decoded += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += s[i];
        }
    }
    // "é" is two bytes, the face four: whole characters only.
    std::string whole;
    // The expected text grows by whole characters until it is at least as long as the decoded one.
    // Had the cut fallen inside a character, this text would end up longer and the comparison
    // below would fail.
    for (int i = 0; whole.size() < decoded.size(); ++i) whole += (i % 2) ? "\xF0\x9F\x98\x80" : "\xC3\xA9";
    EXPECT_EQ(whole, decoded);
    // An empty search would pass the comparison, because the loop above would not run at all.
    EXPECT_FALSE(decoded.empty());
    // Short words go as they are.
    ASSERT_TRUE(GmChatWikiSearchUrl(u"fire storm", url, sizeof url));
    EXPECT_NE(std::string(url).find("fire"), std::string::npos);
}

// The second value depends on the source: the first 32-bit word of a notification's payload, or
// the child's id for a child notification. The recorder procedure is a plain function, so its
// results live in these two globals, and SetUp empties them for each test.
std::vector<std::pair<u32, u32>> s_heard;  // {code, first word}
std::vector<std::u16string> s_texts;

u32 RecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code >= FrMsgUiBase) {
        // Here the payload is read as a pointer to at least one 32-bit word, which for a chat line
        // is its kind. The help guide message is left out, so its payload is not dereferenced, and
        // a null payload is recorded as 0.
        const u32 first = w && info->code != UI_MSG_HELP_GUIDE_OPEN ? *reinterpret_cast<const u32*>(w) : 0;
        s_heard.push_back({info->code, first});
        if (info->code == UI_MSG_TEMPLATE_OPEN && w) {
            const auto* t = reinterpret_cast<const GmChatTemplateOpen*>(w);
            s_texts.push_back(t->code);
            s_texts.push_back(t->name);
        }
        return 0;
    }
    if (info->code == FrMsgChildNotify && w) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        s_heard.push_back({n->code, n->childId});
        if (n->code == GM_CHATLOG_NOTIFY_WHISPER && n->wparam) s_texts.push_back(reinterpret_cast<const char16_t*>(n->wparam));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class ChatTest : public GameUi {
protected:
    // The preferences are written before the world is entered, because the chat window created
    // there starts from them: closed (state 0) and on tab 3, whose prefix is "#". The recorder is
    // made last and hears only the four codes it registers for.
    void SetUp() override {
        GameUi::SetUp();
        s_heard.clear();
        s_texts.clear();
        Do([] {
            PrSetNumber(kGmChatPrefState, 0);
            PrSetNumber(kGmChatPrefTab, 3);
            PrSetFlag(kGmChatFlagFirstHint, 0);
        });
        EnterWorld(12, 1, 40);
        ASSERT_NE(Chat(), 0u);
        Do([&] {
            recorder = FrameCreate(root, 0, 0x7777, RecorderProc, 0, nullptr);
            for (u32 code : {UI_MSG_HELP_GUIDE_OPEN, UI_MSG_TEMPLATE_OPEN, UI_MSG_CHAT_LINE, UI_MSG_EXAMINE_TOGGLE})
                FrameRegisterNotify(recorder, code);
        });
        ForgetSent();
    }
    u32 Chat() { return Find(u"Chat"); }
    u32 Edit(u32 id = kGmChatChildMessage) { return FrameGetChild(Chat(), id); }
    std::u16string Text(u32 edit) {
        char16_t b[400] = {};
        Do([&] { CtlEditGetText(edit, 400, b); });
        return b;
    }
    // A key pressed in an edit, as its chat procedure reports it.
    void Key(u32 edit, u32 key, u32 modifiers = 0) {
        Do([&] {
            const FrKeyMsg k{key, 0, modifiers};
            // The notification goes straight to the edit's parent, so this exercises the chat
            // window's handling of the key and not the edit's own.
            FrameNotifyParent(edit, 13, reinterpret_cast<uintptr_t>(&k), 0);
        });
    }
    // Text typed into an edit: its text and the change it reports.
    void Type(u32 edit, const std::u16string& text) {
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // A tab key typed into the empty message edit chooses its tab.
    void Tab(u32 key) {
        // The edit is emptied first because a tab key does not switch while the edit holds text; a
        // leftover draft would keep the old tab.
        Type(Edit(), u"");
        Key(Edit(), key, 4);
    }
    // Types a text into the message edit of a tab (a registered tab key
    // chooses it) and presses Enter.
    void Say(u32 tabKey, const std::u16string& text) {
        // The order matters: choosing the tab clears the edit, so the text has to be typed after
        // it and before Enter.
        Tab(tabKey);
        Type(Edit(), text);
        Key(Edit(), 20);
    }
    // Returns the first field of each message 106 sent since the last clearing, in order, with an
    // empty string for a message without fields. It then drops all recorded messages, not just
    // these, so each call reports only what is new.
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> out;
        for (const loopsrv::Msg& m : AllSent(106)) out.push_back(m.fields.empty() ? u"" : m.fields[0].text);
        sent.clear();
        return out;
    }
    u32 Closed() {
        // The window answers through the pointer. If nothing answers, the result stays 0, which
        // reads as open.
        u32 out = 0;
        Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_IS_CLOSED, reinterpret_cast<uintptr_t>(&out), 0); });
        return out;
    }
    // Searches everything recorded since the list was last emptied, so a test that repeats an
    // action clears s_heard first.
    bool Heard(u32 code) {
        for (const auto& h : s_heard)
            if (h.first == code) return true;
        return false;
    }
    u32 recorder = 0;
};

// The tab keys do not follow the tab numbers: keys 49 to 53 choose tabs 0, 2, 3, 4 and 1, which is
// why the guild line is typed with 53. A whisper target such as "Bob [Guild]" is cut before the
// space and bracket.
TEST_F(ChatTest, TypedLinesReachTheServerWithTheirPrefixes) {
    Say(49, u"all");
    Say(53, u"guild");
    Say(50, u"team");
    Say(51, u"trade");
    Say(52, u"alliance");
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Bob [Guild]"), 0); });
    EXPECT_EQ(Text(Edit(kGmChatChildName)), u"Bob");
    Type(Edit(), u"psst");
    Key(Edit(), 20);
    const std::vector<std::u16string> want = {u"!all", u"%guild", u"@team", u"#trade", u"$alliance", u"\"Bob,psst"};
    EXPECT_EQ(Lines(), want);
    // With a three-letter name the message keeps room for 117 characters.
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Bob"), 0); });
    Type(Edit(), std::u16string(130, u'x'));
    // Typed text that is too long is shortened, not refused. The 117 characters and the three
    // letters of the name add up to 120, the same total the insertion test allows on a tab without
    // a name.
    EXPECT_EQ(Text(Edit()).size(), 117u);
}

TEST_F(ChatTest, EmptyLinesAreNeitherSentNorRecalledAndCommandsRunHere) {
    // A slash alone, or a prefix followed only by spaces, counts as empty. Such a line must not
    // enter the recall list either, so the recall below finds nothing.
    Say(51, u"/");
    Say(51, u"#   ");
    EXPECT_TRUE(Lines().empty());
    const char16_t* recalled = nullptr;
    Do([&] { recalled = CtChatEditRecallOlder(); });
    EXPECT_EQ(recalled, nullptr);
    // Without the entry flag the examination words are ordinary lines.
    Say(51, u"/.chatDump");
    // The line starts with a slash, so it leaves without the "#" of the tab.
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"/.chatDump"});
    for (const char16_t* help : {u"/help", u"/HILFE", u"/Aide me"}) {
        // Cleared on each pass; otherwise the first word's message would satisfy the check for the
        // others. The samples also show that capitals and further text after the word are
        // accepted.
        s_heard.clear();
        Say(51, help);
        EXPECT_TRUE(Heard(UI_MSG_HELP_GUIDE_OPEN)) << std::string(help, help + 3).size();
    }
    EXPECT_TRUE(Lines().empty());
    // Up and down walk the sent lines.
    Tab(51);
    // Help commands are not sent to the server but are still remembered, so the first press brings
    // back the newest of them and the second the one before it.
    Key(Edit(), 28);
    EXPECT_EQ(Text(Edit()), u"/Aide me");
    Key(Edit(), 28);
    EXPECT_EQ(Text(Edit()), u"/HILFE");
    // The first press returns to the newest line. The second finds nothing newer and leaves the
    // text as it is.
    Key(Edit(), 31);
    Key(Edit(), 31);
    EXPECT_EQ(Text(Edit()), u"/Aide me");
}

// The warning bubble is a child of the edit and follows its current text: U+FFFF brings it up and
// blocks Enter, and replacing the text with an acceptable one removes it, after which the line is
// sent.
TEST_F(ChatTest, RefusedCharactersAreMarkedAndEnterDoesNothing) {
    Tab(51);
    Type(Edit(), u"bad \uFFFF text");
    ASSERT_TRUE(FrameGetChild(Edit(), kGmChatChildBubble)) << "a warning shows";
    Key(Edit(), 20);
    EXPECT_TRUE(Lines().empty());
    Type(Edit(), u"good text");
    EXPECT_FALSE(FrameGetChild(Edit(), kGmChatChildBubble));
    Key(Edit(), 20);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"#good text"});
}

TEST_F(ChatTest, InsertionIsRefusedPastTheLimit) {
    Tab(51);
    Type(Edit(), std::u16string(100, u'a'));
    const std::u16string twenty(20, u'b');
    // 100 and 20 characters make exactly 120, which is still accepted.
    Notify(UI_MSG_CHAT_INSERT_TEXT, reinterpret_cast<uintptr_t>(twenty.c_str()));
    EXPECT_EQ(Text(Edit()).size(), 120u);
    // One character more makes 121. The insertion is then dropped whole: the edit keeps its 101
    // characters and is not filled up to the limit.
    Type(Edit(), std::u16string(101, u'a'));
    s_heard.clear();
    Notify(UI_MSG_CHAT_INSERT_TEXT, reinterpret_cast<uintptr_t>(twenty.c_str()));
    EXPECT_EQ(Text(Edit()).size(), 101u);
    ASSERT_TRUE(Heard(UI_MSG_CHAT_LINE));
    // The second value is the first word of the line's payload, its kind. Reading the last entry
    // works because the list was emptied just before the insertion.
    EXPECT_EQ(s_heard.back().second, 7u) << "text 63457 shows as a kind-7 line";
}

// Runs as one sequence in which each step relies on the state left by the one before: opened with
// filters (state 1), closed, opened as quick input, then the guild tab, and finally the draft.
TEST_F(ChatTest, StatesTabsAndDraftsAreKept) {
    EXPECT_EQ(Closed(), 1u);
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0); });
    EXPECT_EQ(Closed(), 0u);
    EXPECT_EQ(PrGetNumber(kGmChatPrefState), 1u);
    // Enter and Escape close only the quick input (state 2).
    Key(Edit(), 9);
    EXPECT_EQ(Closed(), 0u);
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_CLOSE, 0, 0); });
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN, 0, 0); });
    Key(Edit(), 9);
    EXPECT_EQ(Closed(), 1u);
    // Losing the guild moves off the guild tab.
    Tab(53);
    EXPECT_EQ(PrGetNumber(kGmChatPrefTab), 1u);
    // The guild tab is number 1. When the guild goes away, the window falls back to tab 0 and
    // stores that choice, and the tab's key then has no effect.
    Notify(UI_MSG_GUILD_CLEARED);
    EXPECT_EQ(PrGetNumber(kGmChatPrefTab), 0u);
    Tab(53);
    EXPECT_EQ(PrGetNumber(kGmChatPrefTab), 0u) << "a disabled tab is not chosen";
    // A tab key typed into an edit holding text does not switch.
    Tab(51);
    Type(Edit(), u"draft");
    Key(Edit(), 52, 4);
    EXPECT_EQ(PrGetNumber(kGmChatPrefTab), 3u);
    // The draft survives the window.
    {
        TArray<char16_t> d(16);
        u32 f = 0;
        // The store is read while the window still exists, which shows that the draft is saved as
        // it is typed and not only when the window is destroyed.
        Do([&] { CtChatEditGetMessageField(&d, &f); });
        EXPECT_EQ(std::u16string(d.Ptr()), u"draft") << "saved";
    }
    u32 again = 0;
    Do([&] {
        // The parent has to be fetched before the window is destroyed, since the replacement is
        // created under the same one.
        const u32 view = FrameGetParent(Chat());
        FrameDestroy(Chat());
        again = FrameCreate(view, 0, 0x7000, GmChatProc, 0, nullptr);
    });
    Run(16);
    char16_t b[64] = {};
    Do([&] { CtlEditGetText(FrameGetChild(again, kGmChatChildMessage), 64, b); });
    EXPECT_EQ(std::u16string(b), u"draft");
}

// The starting tab is chosen when the window is created, so the window from SetUp is replaced
// after the preference is set to 5 and the recipient emptied. The "!" shows that tab 0 was taken;
// the fixture's tab 3 would have given "#".
TEST_F(ChatTest, WhisperTabStartsOnTheFirstTabWithoutAName) {
    u32 again = 0;
    Do([&] {
        PrSetNumber(kGmChatPrefTab, 5);
        CtChatEditSetRecipientField(u"", 0);
        const u32 view = FrameGetParent(Chat());
        FrameDestroy(Chat());
        again = FrameCreate(view, 0, 0x7001, GmChatProc, 0, nullptr);
        FrameSendMessage(again, GM_CHAT_MSG_OPEN, 0, 0);
    });
    const u32 edit = FrameGetChild(again, kGmChatChildMessage);
    Type(edit, u"hello");
    Key(edit, 20);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"!hello"});
}

// The reply key (action 190) opens the whisper tab with the last name that
// whispered, or with an empty name edit before anyone has.
TEST_F(ChatTest, TheReplyKeyWhispersTheLastSender) {
    const auto reply = [&] {
        const FrKeyMsg k{190, 0, 0};
        Do([&] {
            // The key is handed to the view's own handlers, down and then up, so the route from
            // the world view to the chat window is tested as well.
            GmViewOnKeyDown(View(), &k);
            GmViewOnKeyUp(View(), &k);
        });
    };
    reply();
    EXPECT_EQ(Closed(), 0u);
    EXPECT_EQ(PrGetNumber(kGmChatPrefTab), 5u);
    EXPECT_EQ(Text(Edit(kGmChatChildName)), u"");
    Do([] {
        CtChatEditAddRecentName(u"Ann");
        CtChatEditAddRecentName(u"Dee");
    });
    // Closed first, so that the second reply has to open the window again. Dee was added after Ann
    // and is therefore the name offered.
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_CLOSE, 0, 0); });
    reply();
    EXPECT_EQ(Text(Edit(kGmChatChildName)), u"Dee");
    Type(Edit(), u"hi");
    Key(Edit(), 20);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"\"Dee,hi"});
}

// --- The log ---

class ChatLogTest : public ChatTest {
protected:
    u32 Log() { return FrameGetChild(Chat(), kGmChatChildLog); }
    u32 List() { return GmChatLogGetList(Log()); }
    // Walks the list by key from its first item until no next one is found. The order is oldest
    // first, so back() is the newest line and front() the next to be recycled.
    std::vector<u32> Items() {
        std::vector<u32> out;
        Do([&] {
            u32 f = 0, k = 0;
            CtlFrameListGetNextItem(List(), CTL_FLIST_FIRST, 0, &f, &k);
            while (f) {
                out.push_back(f);
                u32 n = 0, nk = 0;
                CtlFrameListGetNextItem(List(), CTL_FLIST_AFTER, k, &n, &nk);
                f = n, k = nk;
            }
        });
        return out;
    }
    void Line(u32 kind, u32 id = 1) {
        Do([&] {
            const CommCliChatLine l{kind, TextGet(id)};
            FrameBroadcast(UI_MSG_CHAT_LINE, reinterpret_cast<uintptr_t>(&l), 0);
        });
    }
    // Virtual time in long frames: the lines' timers and fades only count it.
    void Leap(u32 ms) {
        // Splits the time into steps of at most 500 ms; 3200, for example, becomes six steps of
        // 500 and one of 200.
        while (ms) {
            const u32 step = ms < 500 ? ms : 500;
            StepAfter(step);
            ms -= step;
        }
        Enter();
    }
    float Alpha(u32 f) {
        float a = 0;
        Do([&] { a = FrameGetAlpha(f); });
        return a;
    }
};

TEST_F(ChatLogTest, LinesAreAddedRecycledAndKind7IsNever) {
    const size_t before = Items().size();
    Line(7);
    EXPECT_EQ(Items().size(), before);
    // Starts from the lines already present, since entering the world may have left some, and
    // stops exactly at the limit. The next line must then reuse an item.
    for (u32 i = u32(before); i < kGmChatLogLines; ++i) Line(0);
    const std::vector<u32> full = Items();
    ASSERT_EQ(full.size(), kGmChatLogLines);
    Line(3);
    const std::vector<u32> after = Items();
    ASSERT_EQ(after.size(), kGmChatLogLines);
    EXPECT_EQ(after.back(), full.front()) << "the oldest item is reused";
    u32 key = 99;
    Do([&] { key = FrameGetChildId(after.back()); });
    EXPECT_EQ(key, FrameGetChildId(full.front()));
    u32 kind = 0;
    // The item's user value holds the kind of its line. The reused frame showed another line
    // before, so the 3 proves it was filled anew.
    Do([&] { kind = FrameGetUserValue(after.back()); });
    EXPECT_EQ(kind, 3u);
}

TEST_F(ChatLogTest, NewLinesFadeOutsideHistoryModeAndStayInIt) {
    Line(0);
    const u32 item = Items().back();
    EXPECT_EQ(Alpha(item), 1.0f);
    // A line stays fully visible for at least 18 seconds and is gone at 21.2 seconds, the sum of
    // the two leaps. The fade lies between these points.
    Leap(18000);
    EXPECT_EQ(Alpha(item), 1.0f);
    Leap(3200);
    EXPECT_EQ(Alpha(item), 0.0f);
    u32 old = 0;
    Do([&] { old = FrameSendMessage(item, GM_CHATLINE_MSG_IS_OLD, 0, 0); });
    EXPECT_EQ(old, 1u);
    // Opening the input with its filters shows every line again.
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0); });
    EXPECT_EQ(Alpha(item), 1.0f);
    Line(0);
    const u32 second = Items().back();
    // Longer than the 21.2 seconds after which the first line had vanished, so only history mode
    // can explain why this one is still visible.
    Leap(21500);
    EXPECT_EQ(Alpha(second), 1.0f) << "history mode keeps lines";
    // Closing it hides the old lines.
    Do([&] { FrameSendMessage(Chat(), GM_CHAT_MSG_CLOSE, 0, 0); });
    u32 shown = 1;
    Do([&] { shown = CtlFrameListIsItemVisible(List(), FrameGetChildId(second)); });
    EXPECT_EQ(shown, 0u);
}

TEST_F(ChatLogTest, StoredLinesWaitForHistoryMode) {
    // The line goes into the store before the log exists, so the new log has to pick it up on
    // creation. It gets an item at once but stays transparent until history mode is switched on.
    Do([] { CtChatLogAddLine(TextGet(1), 0); });
    u32 log = 0;
    Do([&] { log = FrameCreate(root, 0, 0x7002, GmChatLogProc, 0, nullptr); });
    std::vector<u32> items;
    Do([&] {
        u32 f = 0, k = 0;
        CtlFrameListGetNextItem(GmChatLogGetList(log), CTL_FLIST_FIRST, 0, &f, &k);
        if (f) items.push_back(f);
    });
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(Alpha(items[0]), 0.0f);
    Do([&] { FrameSendMessage(log, GM_CHATLOG_MSG_HISTORY, 1, 0); });
    EXPECT_EQ(Alpha(items[0]), 1.0f);
}

TEST_F(ChatLogTest, TemplateLinksOpenTheTemplateAndTheSenderStartsAWhisper) {
    Line(0);
    const u32 item = Items().back();
    const u32 markup = FrameGetChild(item, 0);
    ASSERT_NE(markup, 0u);
    // A skill template code the client's decoder accepts.
    AcctSkillTemplate t{};
    t.primary = 1;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    const std::u16string text = u"<a=1>Al</a>: <quote>see [My build;" + std::u16string(code) + u"]";
    TArray<char16_t> a(128);
    for (char16_t c : text) a.Add(c);
    // The terminator is needed because the array is later read back as a plain string.
    a.Add(0);
    Do([&] {
        // The filter step must come first: it rewrites the text in place and records the template
        // behind link 2, which the click in the next call looks up.
        FrameNotifyParent(markup, CTL_TEXT_ML_NOTIFY_FILTER, 0, reinterpret_cast<uintptr_t>(&a));
        FrameNotifyParent(markup, CTL_TEXT_ML_NOTIFY_LINK, 2, 0);
    });
    ASSERT_TRUE(Heard(UI_MSG_TEMPLATE_OPEN));
    ASSERT_EQ(s_texts.size(), 2u);
    EXPECT_EQ(s_texts[0], code);
    EXPECT_EQ(s_texts[1], u"My build");
    const std::u16string rewritten(a.Ptr());
    EXPECT_NE(rewritten.find(u"<a=2 color=@Quest>["), std::u16string::npos) << "the link carries its label";
    // Link 1 is the sender: the chat starts a whisper (the name edit shows).
    Do([&] { FrameNotifyParent(markup, CTL_TEXT_ML_NOTIFY_LINK, 1, 0); });
    u32 shown = 0;
    Do([&] { shown = FrameIsVisible(Edit(kGmChatChildName)); });
    EXPECT_EQ(shown, 1u);
    // The sender's name a line hands up reaches the name edit, cut before
    // its bracketed part.
    Do([&] { FrameNotifyParent(item, 41, reinterpret_cast<uintptr_t>(u"Dee [Guild]"), 0); });
    EXPECT_EQ(Text(Edit(kGmChatChildName)), u"Dee");
}

// Each kind is tried with text that is not coded, with no text, and with names or numbers that
// match nothing. None of these may add a line, and neither may a null payload.
TEST_F(ChatLogTest, HostilePayloadsChangeNothing) {
    const size_t before = Items().size();
    const u32 kinds[] = {7, 15, 0xFFFFFFFF};
    for (u32 kind : kinds) {
        const CommCliChatLine notCoded{kind, reinterpret_cast<const u16*>(u"plain text")};
        Notify(UI_MSG_CHAT_LINE, reinterpret_cast<uintptr_t>(&notCoded));
        const CommCliChatLine empty{kind, nullptr};
        Notify(UI_MSG_CHAT_LINE, reinterpret_cast<uintptr_t>(&empty));
        const CharMsgChatAgent agent{kind, nullptr, u"<a=1>", 0xFFFFFFFF, 0};
        Notify(UI_MSG_CHAT_AGENT, reinterpret_cast<uintptr_t>(&agent));
        const CharMsgChatNamed named{kind, reinterpret_cast<const u16*>(u""), nullptr, nullptr};
        Notify(UI_MSG_CHAT_NAMED, reinterpret_cast<uintptr_t>(&named));
        const CharMsgChatPlayer player{kind, nullptr, 0xFFFFFFFF};
        Notify(UI_MSG_CHAT_PLAYER, reinterpret_cast<uintptr_t>(&player));
    }
    for (u32 code : {UI_MSG_CHAT_LINE, UI_MSG_CHAT_AGENT, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER, UI_MSG_CHAT_NAMES_CHANGED,
                     UI_MSG_CHAT_INSERT_TEXT})
        Notify(code, 0);
    EXPECT_EQ(Items().size(), before);
    // Kinds past the table are shown in the "any other" colours.
    const CharMsgChatPlayer stranger{20, TextGet(1), 0xFFFFFFFF};
    Notify(UI_MSG_CHAT_PLAYER, reinterpret_cast<uintptr_t>(&stranger));
    const CharMsgChatNamed markupName{0, TextGet(1), u"<quote>[x;y]", u"<a=1>"};
    Notify(UI_MSG_CHAT_NAMED, reinterpret_cast<uintptr_t>(&markupName));
    // Exactly two more: the line of unknown kind and the one whose name looks like markup.
    EXPECT_EQ(Items().size(), before + 2);
    for (u32 index : {4u, 10u, 11u, 0xFFFFFFFFu}) Notify(UI_MSG_PREF_CHANGED, index, 1);
    Notify(UI_MSG_CHAT_FILTER_CHANGED, 3);
    Notify(UI_MSG_GUILD_UPDATED);
    Notify(UI_MSG_GUILD_CLEARED);
    // Far beyond the limit, so the insertion is refused as a whole and the edit stays empty.
    const std::u16string overlong(5000, u'z');
    Notify(UI_MSG_CHAT_INSERT_TEXT, reinterpret_cast<uintptr_t>(overlong.c_str()));
    EXPECT_EQ(Text(Edit()).size(), 0u);
    EXPECT_NE(Chat(), 0u);
}

}  // namespace
}  // namespace kvtest
