// The quest log: the start selection, the detail pane per selection and the
// requests it causes, the giver line, the abandon button and box, the
// objectives pane, the layout, and the task lines of an objectives text.

#include "QuestFixture.h"

#include <algorithm>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "const/ConstMission.h"
#include <cstring>
#include "frames/FrTooltip.h"

namespace kvtest {
namespace {

// Drives the quest log through the fixture and reads back what its child frames show. Most tests
// fill the client's quest and objective store, open the log, then select, click or notify, and
// compare the list's key, the detail pane, the abandon button and the requests sent. The helpers
// look the child frames up again on each call, because panes and boxes come and go while the log
// stays open. The last test needs no window and checks the splitting of task lines alone.
class QuestLogTest : public QuestFixture {
protected:
    // Asks the detail pane itself for its key, where Selected() gives the list's side, so
    // comparing both shows that list and pane agree. Without a pane the key stays kQuestNoKey.
    QuestKey Shown() {
        QuestKey key = kQuestNoKey;
        Do([&] {
            if (const u32 pane = CtlViewGetContent(FrameGetChild(Log(), kQuestLogDetail)))
                FrameSendMessage(pane, QUEST_DETAIL_MSG_KEY, 0, uintptr_t(&key));
        });
        return key;
    }
    u32 Button() { return FrameGetChild(Log(), kQuestLogAbandon); }
    u32 Box() { return FrameGetChild(Log(), kQuestLogAbandonBox); }
    // Turns position and size into edges: a frame at {100, 100} sized {400, 500} gives {100, 100,
    // 500, 600}. y1 is therefore the upper edge.
    FrRectF Rect(u32 frame) {
        FrRectF r{};
        Do([&] {
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(frame, &at, &size, nullptr, nullptr);
            r = {at.x, at.y, at.x + size.w, at.y + size.h};
        });
        return r;
    }
    // Counts by walking from the first item to the one after the last key seen, until the list
    // hands back frame 0. The key must be carried along, as it is the walk's only position.
    u32 Lines(u32 list) {
        u32 n = 0;
        Do([&] {
            u32 f = 0, key = 0;
            for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &f, &key); f;
                 CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &f, &key))
                ++n;
        });
        return n;
    }
    // The array's count can take in the terminator, which would make a comparison with a literal
    // fail, so the text is cut at the first null. Without one, find gives npos and the whole text
    // stays.
    std::u16string Source(u32 text) {
        TArray<char16_t> out;
        Do([&] { CtlTextGetSourceText(text, &out); });
        std::u16string s(out.Ptr(), out.Count());
        return s.substr(0, s.find(u'\0'));
    }
};

TEST_F(QuestLogTest, TheStartSelectionPrefersTheObjectivesOverAnUnmarkedActiveQuest) {
    Enter();
    Quest(1, 0, 1);
    Quest(2, 0, 1);
    Activate(2, false);
    Objective(1, 1);
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(Selected(), kQuestMissionKey);
    EXPECT_EQ(Shown(), kQuestMissionKey);
    // The start selection is made on opening, so the log is closed before the quest is activated
    // again. Otherwise the new key could come from a notification to the open window.
    Close();
    Activate(2, true);
    ASSERT_NE(Open(), 0u);
    EXPECT_EQ(Selected(), (QuestKey{kQuestKeyQuest, 2}));
    EXPECT_EQ(Shown(), (QuestKey{kQuestKeyQuest, 2}));
}

TEST_F(QuestLogTest, SelectionsAskForDetailsOnceAndSetTheActiveQuest) {
    Enter();
    Quest(5, 0, 1);
    Quest(6, 0, 1);
    Objective(1, 1);
    // Drops what entering the world sent, so the 21 below belongs to opening the log on the
    // objectives.
    ForgetSent();
    ASSERT_NE(Open(), 0u);
    ExpectSent(21);
    Select({kQuestKeyQuest, 6});
    ExpectSent(20, {6});
    ExpectSent(23, {6});
    const u32 pane = Detail();
    Select({kQuestKeyQuest, 6});
    EXPECT_EQ(Detail(), pane);  // the same entry: the pane stays
    // Holds only because ExpectSent used up the first 20 above; a second one here would mean that
    // selecting the same entry asks again.
    EXPECT_FALSE(WasSent(20));
    Select(kQuestMissionKey);
    ExpectSent(21);
    EXPECT_EQ(Shown(), kQuestMissionKey);
    Select(kQuestNoKey);
    EXPECT_EQ(Detail(), 0u);
}

TEST_F(QuestLogTest, ThePaneFillsWhenTheDetailsArriveAndShowsTheirTaskLines) {
    Enter();
    Quest(5, 0, 1);
    ASSERT_NE(Open(), 0u);
    Select({kQuestKeyQuest, 5});
    // The frame id is kept to prove below that arriving texts fill this pane and do not replace
    // it.
    const u32 pane = Detail();
    ASSERT_NE(pane, 0u);
    const u32 description = FrameGetChild(pane, kQuestDetailDescription);
    EXPECT_EQ(Source(FrameGetChild(pane, kQuestDetailGiver)), u"");
    Do([] { ChCliQuestSetTexts(5, TextChars(TextGet(9100)), TextChars(TextGet(9101))); });
    EXPECT_EQ(Detail(), pane);
    TArray<char16_t> text;
    Do([&] { CtlTextMlGetSourceText(description, &text); });
    // Only the first four characters are compared, so whatever may follow the description in the
    // control does not matter.
    EXPECT_EQ(std::u16string(text.Ptr()).substr(0, 4), std::u16string(TextChars(TextGet(9100))).substr(0, 4));
    // The decoded objectives text becomes the task lines.
    const FrTextReadyMsg decoded{0, u"{s}Find the key{sc}Open the door"};
    // Sent by hand, so the lines depend on this literal alone and not on when the objectives text
    // is decoded: {s} opens the first line, {sc} the second.
    Do([&] { FrMsgSend(FrFrameFromId(pane), FrMsgTextReady, uintptr_t(&decoded), 0); });
    EXPECT_EQ(Lines(FrameGetChild(pane, kQuestDetailTasks)), 2u);
    const FrTextReadyMsg none{0, u""};
    // An empty text must clear the two lines from before, which shows that each decoded text
    // replaces the list and is not appended.
    Do([&] { FrMsgSend(FrFrameFromId(pane), FrMsgTextReady, uintptr_t(&none), 0); });
    EXPECT_EQ(Lines(FrameGetChild(pane, kQuestDetailTasks)), 0u);
}

TEST_F(QuestLogTest, TheGiverLineNamesTheGiverAndTheMap) {
    // The giver's map gets a name.
    u32 row[kConstMissionWords] = {};
    // Starts from the real row so that only word 29 differs.
    std::memcpy(row, ConstMissionGet(kMap), sizeof row);
    row[29] = 5000;
    ConstMissionSetForTest(kMap, row);
    struct Restore {
        // A destructor also runs when an ASSERT leaves the test early, so the changed row cannot
        // leak into later tests. The row is declared first and so outlives this object.
        ~Restore() { ConstMissionSetForTest(kMap, nullptr); }
    } restore;
    Enter();
    struct Case {
        const char* what;
        bool giver;
        u32 map;
        u32 text;  // 0: hidden
    };
    // Text 1127 takes two names and 1126 takes one, whether that is the giver or the map. With
    // neither there is nothing to name and the line is hidden.
    const Case cases[] = {{"giver and map", true, kMap, 1127},
                          {"map only", false, kMap, 1126},
                          {"giver only", true, kNoMap, 1126},
                          {"neither", false, kNoMap, 0}};
    u32 id = 10;
    for (const Case& c : cases) {
        Do([&] {
            ChCliQuestAdd(id, 0, Place(1), TextChars(TextGet(9000)), c.giver ? TextChars(TextGet(9200)) : nullptr, c.map);
            ChCliQuestSetTexts(id, TextChars(TextGet(9100)), nullptr);
        });
        // The first case opens the log with its quest already stored; the later quests, 11 to 13,
        // reach a log that is already open.
        if (!Log()) {
            ASSERT_NE(Open(), 0u);
        }
        Select({kQuestKeyQuest, id});
        const u32 giver = FrameGetChild(Detail(), kQuestDetailGiver);
        Do([&] {
            EXPECT_EQ(FrameIsVisible(giver) != 0, c.text != 0) << c.what;
            if (c.text) {
                const u16* expected = c.giver && c.map != kNoMap
                                          ? TextFormat(1127, {TextCoded(10, TextGet(9200)), TextCoded(11, QuestMapName(c.map))})
                                      : c.giver ? TextFormat(1126, {TextCoded(10, TextGet(9200))})
                                                : TextFormat(1126, {TextCoded(10, QuestMapName(c.map))});
                EXPECT_EQ(Source(giver), std::u16string(TextChars(expected))) << c.what;
            }
        });
        ++id;
    }
}

TEST_F(QuestLogTest, AQuestWithoutDescriptionShowsTextOne) {
    Enter();
    Quest(5, 0, 1);
    // Null texts still count as details that arrived, which is why the selection below sends no
    // 20.
    Do([] { ChCliQuestSetTexts(5, nullptr, nullptr); });
    ASSERT_NE(Open(), 0u);
    ForgetSent();
    Select({kQuestKeyQuest, 5});
    EXPECT_FALSE(WasSent(20));
    TArray<char16_t> text;
    Do([&] { CtlTextMlGetSourceText(FrameGetChild(Detail(), kQuestDetailDescription), &text); });
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextChars(TextGet(1))));
}

TEST_F(QuestLogTest, TheAbandonButtonFollowsTheQuestsFlagsAndTheInstance) {
    Enter();
    struct Case {
        QuestKey key;
        u32 flags, instance;
        QuestAbandonState state;
    };
    // Flag 0x10 hides the button and wins over 0x08, as 0x18 shows. Flag 0x08 shows it disabled
    // with tooltip 73947, and wins over the instance: quest 5 has both and gets 73947, while quest
    // 4, with instance 1 alone, gets 1119. Only a stored quest with neither is enabled.
    const Case cases[] = {
        {{kQuestKeyQuest, 1}, 0x10, 0, {0, 0, 0}},     {{kQuestKeyQuest, 2}, 0x08, 0, {1, 0, 73947}},
        {{kQuestKeyQuest, 3}, 0x18, 0, {0, 0, 0}},     {{kQuestKeyQuest, 4}, 0, 1, {1, 0, 1119}},
        {{kQuestKeyQuest, 5}, 0x08, 1, {1, 0, 73947}}, {{kQuestKeyQuest, 6}, 0, 0, {1, 1, 0}},
        {kQuestMissionKey, 0, 0, {0, 0, 0}},            {kQuestNoKey, 0, 0, {0, 0, 0}},
        {{kQuestKeyQuest, 99}, 0, 0, {0, 0, 0}},  // not in the store
    };
    for (const Case& c : cases) {
        if (c.key.kind == kQuestKeyQuest && c.key.id != 99) Quest(c.key.id, c.flags, 1);
        Do([&] {
            const QuestAbandonState s = QuestLogAbandonState(c.key, c.instance);
            EXPECT_EQ(s.visible, c.state.visible) << c.key.id;
            EXPECT_EQ(s.enabled, c.state.enabled) << c.key.id;
            EXPECT_EQ(s.tooltip, c.state.tooltip) << c.key.id;
        });
    }
    // The window's button follows its selection.
    ASSERT_NE(Open(), 0u);
    Select({kQuestKeyQuest, 2});
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(Button()));
        EXPECT_FALSE(FrameIsEnabled(Button()));
        EXPECT_TRUE(FrameHasTooltip(Button()));
    });
    Select({kQuestKeyQuest, 1});
    Do([&] { EXPECT_FALSE(FrameIsVisible(Button())); });
    // Coming from the hidden button of quest 1, this also checks that the button returns and that
    // quest 2's tooltip has not stuck to it.
    Select({kQuestKeyQuest, 6});
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(Button()));
        EXPECT_TRUE(FrameIsEnabled(Button()));
        EXPECT_FALSE(FrameHasTooltip(Button()));
    });
}

TEST_F(QuestLogTest, TheAbandonBoxSendsForItsQuestAndCloseswhenTheQuestGoes) {
    Enter();
    Quest(7, 0, 1);
    Quest(8, 0, 1);
    ASSERT_NE(Open(), 0u);
    Select({kQuestKeyQuest, 7});
    ForgetSent();
    Do([&] { CtlBtnClick(Button()); });
    ASSERT_NE(Box(), 0u);
    Do([&] { CtlBtnClick(FrameGetChild(Box(), DLG_MSG_CHILD_BUTTON5)); });
    ExpectSent(19, {7});
    EXPECT_EQ(Box(), 0u);

    // Sending 19 does not remove the quest from the store, so its button can open the box a second
    // time.
    Do([&] { CtlBtnClick(Button()); });
    ASSERT_NE(Box(), 0u);
    Do([] { ChCliQuestRemove(7); });
    EXPECT_EQ(Box(), 0u);
    EXPECT_FALSE(WasSent(19));

    // Another quest's removal leaves the box.
    Select({kQuestKeyQuest, 8});
    Do([&] { CtlBtnClick(Button()); });
    Quest(9, 0, 2);
    // Adding quest 9 can move the selection, so quest 8 is chosen again and the removal concerns
    // neither the selected quest nor the box's.
    Select({kQuestKeyQuest, 8});
    Do([] { ChCliQuestRemove(9); });
    EXPECT_NE(Box(), 0u);
}

TEST_F(QuestLogTest, NoAbandonBoxOutsideAnOutpost) {
    Enter(1);
    Quest(7, 0, 1);
    ASSERT_NE(Open(), 0u);
    Select({kQuestKeyQuest, 7});
    Do([&] {
        EXPECT_FALSE(FrameIsEnabled(Button()));
        // Notifies the log directly, past the disabled button, so the log itself has to refuse the
        // box.
        FrameNotifyParent(Button(), CTL_BTN_NOTIFY_ACTIVATED, 0, 0);
    });
    EXPECT_EQ(Box(), 0u);
}

TEST_F(QuestLogTest, TheObjectivesPaneAddsMarksAndRetextsItsLines) {
    Enter();
    Objective(1, 1);
    Objective(2, 0);
    ASSERT_NE(Open(), 0u);
    const u32 pane = Detail();
    ASSERT_NE(pane, 0u);
    u32 lines = 0;
    // The lines sit in the content of a view inside the pane. This id is used to the end, so later
    // changes must reach the same list and not a rebuilt one.
    Do([&] { lines = CtlViewGetContent(FrameGetChild(pane, 0)); });
    EXPECT_EQ(Lines(lines), 2u);
    Do([&] {
        // Items are keyed by objective id. Objective 1 was added with 1 and has a bullet,
        // objective 2 with 0 and has none.
        EXPECT_NE(FrameGetChild(CtlFrameListGetItem(lines, 1), kQuestTaskBullet), 0u);
        EXPECT_EQ(FrameGetChild(CtlFrameListGetItem(lines, 2), kQuestTaskBullet), 0u);
    });
    Objective(3, 3);
    EXPECT_EQ(Lines(lines), 3u);
    Do([] {
        ChCliLogEntryMark(2);
        ChCliLogEntrySetText(1, TextChars(TextGet(8500)));
        ChCliLogEntryMark(40);  // unknown: nothing
    });
    // Marking and retexting work on existing lines, and the unknown id 40 must not create one, so
    // the count stays at three.
    EXPECT_EQ(Lines(lines), 3u);
    TArray<char16_t> text;
    Do([&] { CtlTextMlGetSourceText(FrameGetChild(CtlFrameListGetItem(lines, 1), kQuestTaskText), &text); });
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextChars(TextGet(8500))));
}

TEST_F(QuestLogTest, TheLayoutStacksHeaderListRowAndPane) {
    Enter();
    Quest(7, 0, 1);
    const u32 log = Open();
    ASSERT_NE(log, 0u);
    Select({kQuestKeyQuest, 7});
    Do([&] { FrameSetRect(log, {100, 100}, {400, 500}); });
    Run(16);
    const FrRectF header = Rect(FrameGetChild(log, kQuestLogHeader)), list = Rect(FrameGetChild(log, kQuestLogList)),
                  caption = Rect(FrameGetChild(log, kQuestLogCaption)),
                  button = Rect(FrameGetChild(log, kQuestLogAbandon)), pane = Rect(FrameGetChild(log, kQuestLogDetail));
    // Frame coordinates grow upward: the header on top, the pane at the bottom.
    const float rest = header.y0 - 4;
    EXPECT_NEAR(list.y1, rest, 0.5f);
    // The list takes two fifths of the height below the header, but at least 80. With a rest of
    // 466 it is 186.4 high; below a rest of 200 the minimum takes over.
    EXPECT_NEAR(list.y1 - list.y0, std::max(80.0f, rest * 0.4f), 0.5f);
    // Child rectangles are relative to the log: it stands at x 100, yet the list begins at 2.
    EXPECT_NEAR(list.x0, 2, 0.5f);
    EXPECT_NEAR(caption.y1, list.y0 - 4, 0.5f);
    EXPECT_NEAR(button.y1, caption.y1, 0.5f);
    EXPECT_GE(button.x1 - button.x0, 100.0f);
    EXPECT_LE(caption.x1, button.x0 + 0.5f);
    // The pane starts below the taller of caption and button. With heights 20 and 24, its top is
    // 24 + 5 = 29 below the caption's top.
    const float row = std::max(caption.y1 - caption.y0, button.y1 - button.y0);
    EXPECT_NEAR(pane.y1, caption.y1 - row - 5, 0.5f);
    EXPECT_NEAR(pane.y0, 0, 0.5f);
}

TEST(QuestTasks, TheMarkersSplitTheObjectivesText) {
    struct Case {
        std::u16string_view text;
        std::vector<std::pair<std::u16string_view, u32>> lines;
    };
    // A brace ends the running line even when no known marker follows: "{s}a{b" gives "a", then
    // "{b" with its brace kept and done 0. Right after a marker the line has no text yet, so a
    // brace there does not end it, and "{s}{sc}" keeps "{sc}" as text.
    const Case cases[] = {
        {u"{s}word{sc}second", {{u"word", 0}, {u"second", 1}}},
        {u"no markers", {{u"no markers", 0}}},
        {u"{s}word{s}", {{u"word", 0}}},  // a marker at the end makes no line
        {u"{s}", {}},
        {u"", {}},
        {u"{", {{u"{", 0}}},
        {u"{s}{sc}", {{u"{sc}", 0}}},  // the line starts after the first marker
        {u"{s}a{b", {{u"a", 0}, {u"{b", 0}}},
        {u"{sc}", {}},
        {u"x{", {{u"x", 0}, {u"{", 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<QuestTaskLine> lines = QuestChallengeParseTasks(c.text);
        // Stops the test on a wrong count, because the loop below indexes the expected lines by
        // the parsed ones and could run past their end.
        ASSERT_EQ(lines.size(), c.lines.size()) << std::string(c.text.begin(), c.text.end());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i].first);
            EXPECT_EQ(lines[i].done, c.lines[i].second);
        }
    }
}

}  // namespace
}  // namespace kvtest
