/*
 * Checks how keyboard input finds its frame: bindings against the focus, modifiers, repeats,
 * releases, the key map, modal frames, characters and input-method events. Tests queue events, run
 * a step to deliver them, and look at what the frames received. The fixture's react callback
 * records key, character and focus messages in seen, which Of and Downs then filter by frame. The
 * key map outlives both the toolkit and a test, so the fixture puts it back afterwards.
 */
#include "frames/FrTestUtil.h"

#include <cstring>

namespace kvtest {
namespace {

constexpr u32 kF5 = 36;
constexpr u32 kKeyA = 65;

// One recorded message. The last field holds the key for presses and releases, the character for
// FrMsgChar, and the message's own value, 1 or 0, for FrMsgFocus.
struct KeySeen {
    u32 frame;
    u32 code;
    u32 key;
};

class KeyTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        Frames().react = [this](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
            const u32 c = info->code;
            if (c == FrMsgKeyDown || c == FrMsgKeyUp || c == FrMsgChar)
                seen.push_back({info->frameId, c, reinterpret_cast<FrKeyMsg*>(w)->key});
            // For focus messages w is the value itself, not a pointer to a record as it is for
            // keys.
            if (c == FrMsgFocus) seen.push_back({info->frameId, c, u32(w)});
            return 0;
        };
    }
    void TearDown() override {
        // A changed map survives even a toolkit restart, so each key is mapped to itself again to
        // keep one test's map out of the next.
        u32 identity[kFrKeyCount];
        for (u32 i = 0; i < kFrKeyCount; ++i) identity[i] = i;
        FrameSetKeyMap(kFrKeyCount, identity);
        FrameTest::TearDown();
    }
    // Queues a press and a release and delivers both in a single step, so the key is no longer
    // held when Tap returns.
    void Tap(u32 key, u32 modifiers = 0) {
        Key(EVT_KEY_DOWN, key, modifiers);
        Key(EVT_KEY_UP, key, modifiers);
        Step();
    }
    std::vector<std::pair<u32, u32>> Of(u32 frame, u32 code) const {
        std::vector<std::pair<u32, u32>> out;
        for (const KeySeen& s : seen)
            if (s.frame == frame && s.code == code) out.push_back({s.code, s.key});
        return out;
    }
    u32 Downs(u32 frame) const { return u32(Of(frame, FrMsgKeyDown).size()); }
    // Frames that fill their parent: laid out, a frame needs an area to be
    // displayed, and only displayed frames take keys and the focus.
    u32 Create(u32 parent = 0, u32 style = 0) { return FrameTest::Create(parent, style | FR_STYLE_FILL); }
    std::vector<KeySeen> seen;
};

TEST_F(KeyTest, ABoundFunctionKeyBeatsTheFocusButALetterGoesToTheFocus) {
    const u32 edit = Create();
    const u32 bound = Create();
    ASSERT_TRUE(FrameSetFocus(edit));
    FrameRegisterKey(bound, kF5, 0);
    FrameRegisterKey(bound, kKeyA, 0);
    // The two keys must split: F5 only to the bound frame and A only to the focus, although the
    // first frame has a binding for both.
    Tap(kF5);
    Tap(kKeyA);
    EXPECT_EQ(Of(bound, FrMsgKeyDown), (std::vector<std::pair<u32, u32>>{{FrMsgKeyDown, kF5}}));
    EXPECT_EQ(Of(edit, FrMsgKeyDown), (std::vector<std::pair<u32, u32>>{{FrMsgKeyDown, kKeyA}}));
    // With the priority flag the binding beats the focus for any key.
    FrameUnregisterKey(bound, kKeyA, 0);
    FrameRegisterKey(bound, kKeyA, FR_KEY_PRIORITY);
    Tap(kKeyA);
    // Nothing was cleared in between, so this counts the earlier F5 and the A just pressed.
    EXPECT_EQ(Downs(bound), 2u);
}

TEST_F(KeyTest, ABindingOfAKeyPastTheTableIsIgnored) {
    const u32 bound = Create();
    for (u32 key : {kFrKeyCount, kFrKeyCount + 1, 0xFFFFFFFFu}) {
        FrameRegisterKey(bound, key, 0);
        FrameUnregisterKey(bound, key, 0);
    }
    // Whatever the out-of-range calls did, an ordinary binding made after them must still fire
    // exactly once.
    FrameRegisterKey(bound, kF5, 0);
    Tap(kF5);
    EXPECT_EQ(Downs(bound), 1u);
}

// Between two bindings of a function key, the focus frame's own wins over a
// frame drawn above it, whichever was bound first.
TEST_F(KeyTest, TheFocusFramesOwnBindingBeatsOneDrawnAboveIt) {
    for (bool focusFirst : {true, false}) {
        seen.clear();
        // Both frames cover the same rectangle, and the other is raised to layer 1, so only the
        // focus can decide in favour of this one.
        const u32 edit = Placed(0, 10, 10, 100, 20);
        const u32 above = Placed(0, 10, 10, 100, 20);
        FrameSetLayer(above, 1);
        ASSERT_TRUE(FrameSetFocus(edit));
        if (focusFirst) FrameRegisterKey(edit, kF5, 0);
        FrameRegisterKey(above, kF5, 0);
        if (!focusFirst) FrameRegisterKey(edit, kF5, 0);
        Tap(kF5);
        EXPECT_EQ(Downs(edit), 1u) << focusFirst;
        EXPECT_EQ(Downs(above), 0u) << focusFirst;
        FrameDestroy(edit);
        FrameDestroy(above);
    }
}

TEST_F(KeyTest, ModifierMatches) {
    // Modifiers must match exactly unless the binding accepts any: a Ctrl binding stays quiet for
    // Ctrl+Shift, and a binding without modifiers stays quiet for Shift.
    struct Case {
        u32 key, flags, modifiers;
        bool fires;
    } cases[] = {
        {kKeyA, FR_KEY_CTRL, EVT_MOD_CTRL, true},
        {kKeyA, FR_KEY_CTRL, EVT_MOD_CTRL | EVT_MOD_SHIFT, false},
        {kKeyA, FR_KEY_ANY_MODIFIERS, EVT_MOD_CTRL | EVT_MOD_SHIFT, true},
        {kKeyA, 0, EVT_MOD_SHIFT, false},
        {kKeyA, FR_KEY_ALT | FR_KEY_SHIFT, EVT_MOD_ALT | EVT_MOD_SHIFT, true},
        {1, 0, EVT_MOD_CTRL, true},  // the Ctrl key's own binding expects the Ctrl bit
        {1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.flags << " " << c.modifiers);
        seen.clear();  // ids come back after a tick
        const u32 f = Create();
        FrameRegisterKey(f, c.key, c.flags);
        Tap(c.key, c.modifiers);
        EXPECT_EQ(Downs(f), c.fires ? 1u : 0u);
        FrameDestroy(f);
    }
}

TEST_F(KeyTest, RepeatsReachTheFocusAndOnlyBindingsThatAskForThem) {
    const u32 edit = Create();
    const u32 plain = Create();
    const u32 repeating = Create();
    ASSERT_TRUE(FrameSetFocus(edit));
    FrameRegisterKey(plain, kF5, 0);
    FrameRegisterKey(repeating, 37, FR_KEY_REPEATS);
    // Each key sends one press and two repeats. The focus gets all three for A, the plain binding
    // takes only F5's press, and the repeating binding gets all three for 37. F5's repeats do not
    // fall through to the focus, whose count stays at 3.
    for (u32 key : {kKeyA, kF5, 37u}) {
        Key(EVT_KEY_DOWN, key);
        Key(EVT_KEY_DOWN, key, 0, EVT_KEY_REPEAT);
        Key(EVT_KEY_DOWN, key, 0, EVT_KEY_REPEAT);
        Key(EVT_KEY_UP, key);
    }
    Step();
    EXPECT_EQ(Downs(edit), 3u);
    EXPECT_EQ(Downs(plain), 1u);
    EXPECT_EQ(Downs(repeating), 3u);
    // A second press without a release is ignored.
    Key(EVT_KEY_DOWN, kKeyA);
    Key(EVT_KEY_DOWN, kKeyA);
    Key(EVT_KEY_UP, kKeyA);
    Step();
    EXPECT_EQ(Downs(edit), 4u);
}

TEST_F(KeyTest, AReleaseReachesTheFrameThatGotThePressAfterTheFocusMoved) {
    const u32 first = Create();
    const u32 second = Create();
    ASSERT_TRUE(FrameSetFocus(first));
    Key(EVT_KEY_DOWN, kKeyA);
    Step();
    // The key is still held here. Its release must follow the press to the first frame, which
    // would otherwise never learn that the key went up.
    ASSERT_TRUE(FrameSetFocus(second));
    EXPECT_FALSE(FrameHasFocus(first));
    EXPECT_TRUE(FrameHasFocus(second));
    Key(EVT_KEY_UP, kKeyA);
    Step();
    EXPECT_EQ(Of(first, FrMsgKeyUp), (std::vector<std::pair<u32, u32>>{{FrMsgKeyUp, kKeyA}}));
    EXPECT_TRUE(Of(second, FrMsgKeyUp).empty());
}

TEST_F(KeyTest, AMappedKeyArrivesAsItsLogicalKeyAndIsReleasedAsIt) {
    u32 map[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, map);
    // The index is the physical key and the value is the logical one, so pressing A now arrives as
    // 66. Key 66 still maps to itself, which gives 66 two physical sources.
    map[kKeyA] = 66;
    FrameSetKeyMap(kFrKeyCount, map);
    const u32 f = Create();
    FrameRegisterKey(f, 66, 0);
    Tap(kKeyA);
    EXPECT_EQ(Of(f, FrMsgKeyDown), (std::vector<std::pair<u32, u32>>{{FrMsgKeyDown, 66}}));
    EXPECT_EQ(Of(f, FrMsgKeyUp), (std::vector<std::pair<u32, u32>>{{FrMsgKeyUp, 66}}));
    u32 index = 0, physical = 0;
    // index carries the search position from one call to the next, so it must start at 0 and be
    // left alone between calls. The calls find 65, then 66, then nothing.
    EXPECT_TRUE(FrameFindKeyMapping(66, &index, &physical));
    EXPECT_EQ(physical, kKeyA);
    EXPECT_TRUE(FrameFindKeyMapping(66, &index, &physical)) << "66 itself";
    EXPECT_EQ(physical, 66u);
    EXPECT_FALSE(FrameFindKeyMapping(66, &index, &physical));
}

TEST_F(KeyTest, AKeyMappedToAnActionReachesTheActionsBinding) {
    // Actions (128 and up) are what the player's key map names.
    u32 map[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, map);
    map[kKeyA] = 141;
    FrameSetKeyMap(kFrKeyCount, map);
    const u32 f = Create();
    FrameRegisterKey(f, 141, 4);
    FrameRegisterKey(f, kFrKeyBindingCodes, 0);  // past every code: ignored
    Tap(kKeyA);
    EXPECT_EQ(Of(f, FrMsgKeyDown), (std::vector<std::pair<u32, u32>>{{FrMsgKeyDown, 141}}));
    EXPECT_EQ(Of(f, FrMsgKeyUp), (std::vector<std::pair<u32, u32>>{{FrMsgKeyUp, 141}}));
}

TEST_F(KeyTest, TheKeyMapSurvivesAToolkitStart) {
    u32 map[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, map);
    map[10] = 11;
    FrameSetKeyMap(kFrKeyCount, map);
    FrShutdown();
    Gr().bound = nullptr;
    FrInit(Gr().device);
    u32 after[kFrKeyCount];
    // Reading 11 back shows that starting the toolkit does not reset the map.
    FrameGetKeyMap(kFrKeyCount, after);
    EXPECT_EQ(after[10], 11u);
}

TEST_F(KeyTest, AModalFrameClearsTheFocusAndRestoresItOnClose) {
    const u32 edit = Create();
    const u32 outside = Create();
    ASSERT_TRUE(FrameSetFocus(edit));
    FrameRegisterKey(outside, kF5, 0);
    // Creating the modal frame is enough to clear the focus; no step is needed, and destroying it
    // below gives the focus back just as directly.
    const u32 modal = Create(0, FR_STYLE_TOPLEVEL | FR_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);
    Tap(kF5);
    EXPECT_EQ(Downs(outside), 0u) << "bindings outside the modal frame do not fire";
    const u32 inside = Create(modal);
    FrameRegisterKey(inside, kF5, 0);
    Tap(kF5);
    EXPECT_EQ(Downs(inside), 1u);
    FrameDestroy(modal);
    EXPECT_EQ(FrameGetFocus(), edit);
    Tap(kF5);
    // The count is 1 rather than 3, because the two taps made while the modal frame was up never
    // reached this binding.
    EXPECT_EQ(Downs(outside), 1u);
    // A saved focus that dies while the modal frame is up is not restored.
    const u32 second = Create(0, FR_STYLE_TOPLEVEL | FR_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // The saved focus is destroyed before the modal frame closes, so there is nothing valid to
    // restore and the focus stays 0. The outside binding works again all the same.
    FrameDestroy(edit);
    FrameDestroy(second);
    EXPECT_EQ(FrameGetFocus(), 0u);
    Tap(kF5);
    EXPECT_EQ(Downs(outside), 2u);
}

TEST_F(KeyTest, CharactersGoToReceiversOrToAFocusHoldingAKey) {
    const u32 edit = Create();
    ASSERT_TRUE(FrameSetFocus(edit));
    auto typeChar = [&](u16 unit) {
        const EvtCharPayload c{unit, 0, 0, 0};
        Queue(EVT_CHAR, sizeof c, &c);
    };
    typeChar(u'x');  // no key held: dropped
    Key(EVT_KEY_DOWN, kKeyA);
    typeChar(u'a');
    Key(EVT_KEY_UP, kKeyA);
    // A single step delivers all four events in queue order, so whether a key is held is judged at
    // each character's place in the queue: 'x' comes before the press, 'a' between press and
    // release.
    Step();
    EXPECT_EQ(Of(edit, FrMsgChar), (std::vector<std::pair<u32, u32>>{{FrMsgChar, u'a'}}));
    const u32 receiver = Create();
    // A receiver gets characters without having the focus and without any key being held.
    FrameAddKeyReceiver(receiver, 0);
    typeChar(u'b');
    Step();
    EXPECT_EQ(Of(receiver, FrMsgChar), (std::vector<std::pair<u32, u32>>{{FrMsgChar, u'b'}}));
}

TEST_F(KeyTest, HidingTheFocusClearsItAndARefusedFrameKeepsTheOld) {
    const u32 a = Create();
    const u32 hidden = Create(0, FR_STYLE_HIDDEN);
    ASSERT_TRUE(FrameSetFocus(a));
    EXPECT_FALSE(FrameSetFocus(hidden));
    EXPECT_EQ(FrameGetFocus(), a);
    FrameShow(a, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // One message for gaining the focus and one for losing it; the refused change in between sent
    // this frame nothing.
    EXPECT_EQ(Of(a, FrMsgFocus), (std::vector<std::pair<u32, u32>>{{FrMsgFocus, 1}, {FrMsgFocus, 0}}));
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Input-method events reach the focus frame as their messages, with pointers
// into the event's payload where the records carry data.
TEST_F(KeyTest, InputMethodEventsReachAnEligibleFocusOnly) {
    const u32 edit = Create();
    struct Got {
        u32 code;
        std::u16string text;
        u32 word;
    };
    std::vector<Got> got;
    // Replaces the fixture's callback, so seen stays empty in this test and got takes its place.
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->frameId != edit || info->code < FrMsgImeCandidates ||
            info->code > FrMsgImeComposition)
            return 0;
        Got g{info->code, u"", 0};
        if (info->code == FrMsgImeComposition) {
            // The layout that w points to for a composition message. Its text carries a separate
            // length, so it must not be read as a terminated string.
            struct Record {
                u32 word[5];
                const char16_t* text;
                u32 length;
                const u8* attributes;
                u32 attributeWord;
            };
            const auto* r = reinterpret_cast<const Record*>(w);
            // Copied at once, because the pointer leads into the event's payload and is not to be
            // kept after the callback.
            g.text.assign(r->text, r->length);
            g.word = r->attributes ? r->attributes[0] : 0xFFu;
        } else if (info->code == FrMsgImeStatus) {
            g.word = reinterpret_cast<const u32*>(w)[1];
        }
        got.push_back(g);
        return 0;
    };
    // Composition: words 0 to 8, the text at offset 36 (word 6 its bytes), then attributes.
    std::vector<u8> composition(36);
    const char16_t text[] = u"\u65E5\u672C";
    // Word 6 is 4: two characters of two bytes each, without the terminator. With the 36-byte
    // header and one attribute byte the payload comes to 41 bytes.
    const u32 words[9] = {1, 2, 3, 4, 5, 1, sizeof text - 2, 0, 0};
    std::memcpy(composition.data(), words, sizeof words);
    const u8* t = reinterpret_cast<const u8*>(text);
    composition.insert(composition.end(), t, t + sizeof text - 2);
    composition.push_back(7);  // the attribute of the first unit
    const EvtImeStatus status{0, 1, 0x411};
    // The third value, 0x411, is the one expected back, both as the message's second word and as
    // the input language.
    Queue(EVT_IME_COMPOSITION, u32(composition.size()), composition.data());
    Step();
    EXPECT_TRUE(got.empty()) << "no focus";
    ASSERT_TRUE(FrameSetFocus(edit));
    Queue(EVT_IME_COMPOSITION, u32(composition.size()), composition.data());
    Queue(EVT_IME_RESET, 0, nullptr);
    Queue(EVT_IME_CANDIDATE_CLOSE, 0, nullptr);
    Queue(EVT_IME_STATUS, sizeof status, &status);
    Step();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, u32(FrMsgImeComposition));
    EXPECT_EQ(got[0].text, u"\u65E5\u672C");
    EXPECT_EQ(got[0].word, 7u);
    EXPECT_EQ(got[1].code, u32(FrMsgImeReset));
    EXPECT_EQ(got[2].code, u32(FrMsgImeCandidatesClosed));
    EXPECT_EQ(got[3].code, u32(FrMsgImeStatus));
    EXPECT_EQ(got[3].word, 0x411u);
    EXPECT_EQ(FrKeyGetInputLanguage(), 0x411u);
    // A composition whose text runs past the payload is dropped.
    std::vector<u8> cut(composition.begin(), composition.begin() + 38);
    Queue(EVT_IME_COMPOSITION, u32(cut.size()), cut.data());
    Step();
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(KeyTest, ANewKeyMapIsBroadcast) {
    const u32 f = Create();
    FrameRegisterNotify(f, FrMsgKeyMapChanged);
    Frames().log.clear();
    u32 map[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, map);
    // The map goes back unchanged, so the broadcast follows from the call itself and not from a
    // difference in the map.
    FrameSetKeyMap(kFrKeyCount, map);
    EXPECT_EQ(Logged(f, {FrMsgKeyMapChanged}).size(), 1u);
}

}  // namespace
}  // namespace kvtest
