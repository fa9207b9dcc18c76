// The input-method layer: degraded on this host, and its records with a
// scripted input method whose notifications are injected through the host.

#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/Heap.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostIme.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"
#include "platform/input/ImeTestRecords.h"

using namespace host;
using namespace imetest;

namespace {

// A scripted input method: the tests set the public fields, the input layer reads them through the
// overrides, and act and associate record what the layer asks for.
class FakeIme : public CImeService {
public:
    u32 layout() override { return layoutHandle; }
    bool isOpen() override { return open; }
    u32 conversionMode() override { return mode; }
    std::u16string resultString() override { return result; }
    std::u16string compositionString() override { return comp; }
    std::vector<u8> compositionAttributes() override { return attrs; }
    std::vector<u32> compositionClauses() override { return clauses; }
    u32 cursorPos() override { return cursor; }
    bool candidates(ImeCandidates& out) override {
        out = list;
        // Reports success even for an empty list, so a test has to fill list before it injects a
        // candidate message.
        return true;
    }
    std::string fileName() override { return "test.ime"; }
    u32 fileVersion() override { return 0x00010000; }
    bool readingString(std::u16string&, s32&, bool&) override { return false; }
    // Without a reading string of its own, the input method leaves the layer only the composition
    // text, which the status test expects to arrive as a reading.
    bool hasReadingString() override { return false; }
    u32 processedKey() override { return processed; }
    void act(ImeAction a, u32, u32 value) override { acts.push_back({a, value}); }
    void associate(WinId, bool on) override { associated = on; }

    u32 layoutHandle = 0x04090409;
    bool open = true;
    u32 mode = 1;
    std::u16string result, comp;
    std::vector<u8> attrs;
    std::vector<u32> clauses;
    u32 cursor = 0;
    ImeCandidates list;
    u32 processed = 0;
    std::vector<std::pair<ImeAction, u32>> acts;
    bool associated = true;
};

std::vector<u32> g_dispatched;

intptr_t GameProc(WinId w, u32 msg, uintptr_t wp, intptr_t lp) {
    // Recorded before the input layer sees the message, so the list holds the key presses that
    // reached the window procedure at all, whether or not they were then consumed.
    if (msg == MsgKeyDown) g_dispatched.push_back(u32(wp));
    if (OsInputMessage(w, msg, wp, lp)) return 0;
    return WinDefaultProc(w, msg, wp, lp);
}

class ImeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostReset();
        g_dispatched.clear();
        ASSERT_TRUE(WinRegisterClass("QuenstarIme", GameProc));
        win = WinCreate("QuenstarIme", u"Game", StyleVisible, Rect{0, 0, 200, 100});
    }
    // The service goes in first, so that it can answer whatever the layer asks while it is
    // created, attached and enabled. The last call empties the record queue, leaving a test only
    // the records it causes itself.
    void Start(CImeService* service) {
        ImeServiceInstall(service);
        ImeInputCreate();
        ImeInputAttach(win);
        ImeInputEnable(win);
        Records();
    }
    void TearDown() override {
        Records();
        for (int i = 0; i < 3; i++) OsInputWindowDestroyed(win);
        ImeInputDestroy(win);
        // Comes after ImeInputDestroy, so the layer can still reach the service while it shuts
        // down, and before the fixture destroys fake.
        ImeServiceInstall(nullptr);
        HostReset();
    }
    WinId win = 0;
    FakeIme fake;   // outlives TearDown, which still talks to it
};

TEST_F(ImeInputTest, WithoutAnInputMethodOnlyLayoutStatusRecordsArrive) {
    Start(nullptr);
    EXPECT_EQ(ImeIsTsfInUse(), 0);
    InjectMessage(win, MsgInputLangChange, 0, 0x04090409);
    InjectMessage(win, MsgImeNotify, 5, 1);   // a candidate list: nothing to read
    auto rs = Records();
    // Two messages, one record: the language change yields a status of zero, and the candidate
    // message yields nothing without a service to ask.
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_STATUS);
    EXPECT_EQ(rs[0].r.value, 0u);
    EXPECT_EQ(rs[0].r.flags, 0u);
    // Plain keyboard input goes on as before.
    InjectText(win, u"x");
    rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].r.kind, OS_INPUT_CHAR);
}

TEST_F(ImeInputTest, KoreanCompositionIsInterimAndResultReplacesTheRange) {
    FakeIme& ime = fake;
    ime.layoutHandle = 0xE0010412;
    Start(&ime);
    ImeCompositionSetText(u"ab", 2);
    // The range 1 to 1 is empty and lies between "a" and "b", so the composition is inserted
    // there.
    ImeSetRange(1, 1, 1);
    ime.comp = u"\uD55C";
    ime.cursor = 1;
    // With 0x8 the layer takes the composition text; the 0x800 used further down makes it take the
    // result.
    InjectMessage(win, MsgImeComposition, 0, 0x8);
    auto rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    ASSERT_EQ(rs[0].r.kind, OS_INPUT_IME_COMPOSITION);
    const auto& d = rs[0].data;
    EXPECT_EQ(Word(d.data(), 0), 1u);   // start
    EXPECT_EQ(Word(d.data(), 1), 2u);   // end
    // The range starts at 1 and the input method's cursor is 1, which puts the caret at 2.
    EXPECT_EQ(Word(d.data(), 2), 2u);   // caret
    EXPECT_EQ(Word(d.data(), 3), 1u);   // composing
    EXPECT_EQ(Word(d.data(), 4), 1u);   // interim
    // Four UTF-16 units of two bytes each.
    EXPECT_EQ(Word(d.data(), 6), 8u);   // "a", the syllable, "b", terminator
    // The text starts at byte 32, so its second unit is at 34. The syllable D55C is stored low
    // byte first: 5C, then D5.
    EXPECT_EQ(d[32 + 2], 0x5C);
    EXPECT_EQ(d[32 + 3], 0xD5);

    ime.result = u"\uD55C\uAE00";
    InjectMessage(win, MsgImeComposition, 0, 0x800);
    Records();
    const ImeComposition* c = ImeGetComposition();
    EXPECT_EQ(std::u16string(c->text.Ptr(), c->Length()), u"a\uD55C\uAE00b");
    // The two result characters replace the composed one at position 1, so the caret lands at 1 +
    // 2 = 3 and nothing is left composing.
    EXPECT_EQ(c->caret, 3u);
    EXPECT_EQ(c->composing, 0u);

    // Korean candidates carry no selection.
    ime.list = ImeCandidates{3, 1, 0, 9, {u"\u97D3", u"\u6F22", u"\u5BD2"}};
    InjectMessage(win, MsgImeNotify, 5, 1);
    rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_CANDIDATE_OPEN);
    // The list names candidate 1 as selected, yet the record must say -1. The cast is needed
    // because the words are read as unsigned.
    EXPECT_EQ(s32(Word(rs[0].data.data(), 3)), -1);
    EXPECT_EQ(Word(rs[0].data.data(), 6), 3u);
}

TEST_F(ImeInputTest, JapaneseCandidatePagesAndClauseRuns) {
    FakeIme& ime = fake;
    ime.layoutHandle = 0xE0010411;
    Start(&ime);
    std::vector<std::u16string> many(30, u"\u5019 \u88DC");
    // A page start of 20 with pages of nine is moved back to 18, the start of the page that holds
    // candidate 23. A page size of 12 is cut to 10.
    struct Case {
        u32 pageSize, selection, pageStart, wantStart, wantSize;
    } cases[] = {{9, 23, 18, 18, 9}, {9, 23, 20, 18, 9}, {12, 0, 0, 0, 10}};
    for (const Case& k : cases) {
        ime.list = ImeCandidates{30, k.selection, k.pageStart, k.pageSize, many};
        InjectMessage(win, MsgImeNotify, 3, 1);
        auto rs = Records();
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_CANDIDATE_CHANGE);
        const u8* d = rs[0].data.data();
        EXPECT_EQ(Word(d, 0), 1u);   // vertical
        EXPECT_EQ(Word(d, 3), k.selection);
        EXPECT_EQ(Word(d, 4), k.wantStart);
        EXPECT_EQ(Word(d, 5), k.wantSize);
        // A page holds no more than the candidates left from its start: from 18 there are 12 left,
        // so the full nine are sent.
        EXPECT_EQ(Word(d, 6), std::min(k.wantSize, 30 - k.wantStart));
        EXPECT_EQ(d[32 + 2], 0xDC);   // the space was dropped: second character follows
    }

    ImeCompositionSetText(u"", 0);
    // Resets the range, so that the positions below count from the start of the new text.
    ImeSetRange(0, 0, 0);
    ime.comp = u"abcdef";
    // One attribute per character, while the clauses list only their starts. The last clause
    // therefore has to end at the text length, 6, and its attribute 9 is expected to come out as
    // 0.
    ime.attrs = {1, 1, 2, 2, 2, 9};
    ime.clauses = {0, 2, 5};
    ime.cursor = 2;
    InjectMessage(win, MsgImeComposition, 0, 0x8);
    auto rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    const u8* d = rs[0].data.data();
    ASSERT_EQ(Word(d, 5), 3u);
    // The runs follow the text: 32 bytes of header, then six letters and a terminator at two bytes
    // each, 14 in all. Each run is three words: start, end, attribute.
    const u8* runs = d + 32 + 14;
    u32 want[3][3] = {{0, 2, 1}, {2, 5, 2}, {5, 6, 0}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(Word(runs, u32(i * 3 + j)), want[i][j]) << i << "," << j;
}

TEST_F(ImeInputTest, KeysTheInputMethodKeepsAreNotDispatched) {
    FakeIme& ime = fake;
    ime.layoutHandle = 0xE0010404;
    Start(&ime);
    InjectVk(win, KeyControl, true);
    // Drops the record of the Ctrl press. The press itself stays in g_dispatched, which is why the
    // expected list begins with KeyControl.
    Records();
    ime.processed = 0x79;   // Ctrl+F10: kept
    // The message carries only KeyProcess; the real key comes from processedKey, so the field must
    // be set before each message.
    InjectMessage(win, MsgKeyDown, KeyProcess, 0x00440001);
    ime.processed = 0x78;   // Ctrl+F9: kept too
    InjectMessage(win, MsgKeyDown, KeyProcess, 0x00430001);
    Records();
    ime.processed = 0x41;
    InjectMessage(win, MsgKeyDown, KeyProcess, 0x001E0001);
    // Taken before Ctrl is released, so the records belong to the last processed key alone.
    auto rs = Records();
    InjectVk(win, KeyControl, false);
    // Only the unkept key was dispatched; no key record for the processed keys.
    EXPECT_EQ(g_dispatched, (std::vector<u32>{KeyControl, KeyProcess}));
    for (auto& r : rs) EXPECT_NE(r.r.kind, OS_INPUT_KEY_DOWN);

    ImeCandidatePage(1, 18);
    ImeCompositionCancel();
    // One act comes before the two checked by name; it is counted but not identified. The others
    // must follow in the order of the calls.
    ASSERT_EQ(ime.acts.size(), 3u);
    EXPECT_EQ(ime.acts[1].first, ImeAction::SetPageStart);
    EXPECT_EQ(ime.acts[2].first, ImeAction::CancelComposition);
    ImeInputDisable(win);
    EXPECT_FALSE(ime.associated);
}

TEST_F(ImeInputTest, StatusFollowsOpenStateAndConversionMode) {
    FakeIme& ime = fake;
    ime.layoutHandle = 0xE0050404;   // traditional Chinese, input method 5
    Start(&ime);
    InjectMessage(win, MsgImeNotify, 8, 0);
    auto rs = Records();
    ime.mode = 0;                    // alphanumeric: counts as closed
    InjectMessage(win, MsgImeNotify, 6, 0);
    auto more = Records();
    rs.insert(rs.end(), more.begin(), more.end());
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_STATUS);
    // The input method's number stands in the upper 16 bits and the open state in the lowest: 5
    // and open give 0x50001.
    EXPECT_EQ(rs[0].r.value, (5u << 16) | 1);
    EXPECT_EQ(rs[0].r.flags, u32(IME_LANG_CHT));
    // When closed the whole value is 0, so the number 5 disappears along with the open state.
    EXPECT_EQ(rs[1].r.value, 0u);

    // An unidentified traditional-Chinese input method sends its composition as a reading.
    ime.comp = u"\u3105\u3106";
    InjectMessage(win, MsgImeComposition, 0, 0x8);
    rs = Records();
    ASSERT_EQ(rs.size(), 2u);   // the reading, then the (unchanged) composition
    EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_READING);
    EXPECT_EQ(Word(rs[0].data.data(), 0), 1u);
    EXPECT_EQ(Word(rs[0].data.data(), 1), 2u);
    EXPECT_EQ(s32(Word(rs[0].data.data(), 2)), -1);
}

}  // namespace
