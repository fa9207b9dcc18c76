// The preference store: defaults, setters with their notifications and saves,
// the range rules, window records and the save timing.

#include "PrTestKit.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace prtest;

namespace {

TEST_F(PrTest, InitSetsTheDefaultsWithoutSavingAndOnlyOnce) {
    // These set what the fake device query answers: success, three capability bits and 256 MiB in
    // bytes.
    W().queryOk = 1;
    W().queryCaps = 0x40 | 0x1000 | 0x100000;
    W().queryMemory = 256u << 20;
    PrInit();
    // Flags, numbers, choices and strings of every scope.
    EXPECT_EQ(PrGetFlag(18), 1u);
    EXPECT_EQ(PrGetFlag(22), 0u);
    EXPECT_EQ(PrGetFlag(11), 1u);
    EXPECT_EQ(PrGetFlag(49), 0u);
    EXPECT_EQ(PrGetFlag(19), 1u);
    EXPECT_EQ(PrGetFlag(45), 1u);
    EXPECT_EQ(PrGetNumber(7), 50u);
    EXPECT_EQ(PrGetNumber(14), 1024u);
    EXPECT_EQ(PrGetNumber(27), 75u);
    EXPECT_EQ(PrGetNumber(3), 18u);
    EXPECT_EQ(PrGetNumber(6), 7u);
    EXPECT_EQ(PrGetNumber(10), 3u) << "the system language";
    EXPECT_EQ(PrGetNumber(11), 3u);
    EXPECT_EQ(PrGetChoice(3), 3);
    EXPECT_EQ(PrGetChoice(6), 0) << "UI scale 0 is the second allowed value";
    // A choice is stored as a position in its list of allowed values; PrGetChoice looks up the
    // value and PrGetChoiceIndex returns the position.
    EXPECT_EQ(PrGetChoiceIndex(6), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(PrGetString(0)), "");
    // The graphics recommendation of the back end's description (s = t = 1).
    EXPECT_EQ(PrGetChoice(2), 2);
    EXPECT_EQ(PrGetChoice(5), 3);
    EXPECT_EQ(PrGetChoice(4), 2);
    EXPECT_EQ(PrGetFlag(44), 1u);
    EXPECT_EQ(PrGetNumber(22), 0u);
    // Window records start from their definitions.
    EXPECT_EQ(PrIsWindowPosSet(0), 1u);
    EXPECT_EQ(PrIsWindowPosSet(50), 0u);
    EXPECT_EQ(PrIsWindowPosDefault(69), 1u);
    // The key bindings went to the frames; flags told; nothing saved.
    EXPECT_EQ(W().keyMapCalls, 1u);
    EXPECT_EQ(W().keyMap[5], 5u);
    EXPECT_GT(Count(UI_MSG_PREF_CHANGED), 0u);
    EXPECT_EQ(Count(UI_MSG_PREF_NUMBER_CHANGED) + Count(UI_MSG_PREF_RECORD_CHANGED), 0u);
    // The timers map holds the due time of each scope's save, so an empty map means that no save
    // is waiting.
    EXPECT_TRUE(W().timers.empty());

    PrSetNumber(27, 20);
    PrInit();
    EXPECT_EQ(PrGetNumber(27), 20u) << "a second PrInit does nothing";
}

TEST_F(PrTest, WithoutADeviceDescriptionTheGraphicsDefaultsAreTheLowest) {
    W().queryOk = 0;
    // Capabilities and memory are set high on purpose: once the query has failed they must not
    // count.
    W().queryCaps = 0xFFFFFFFF;
    W().queryMemory = 512u << 20;
    PrInit();
    EXPECT_EQ(PrGetChoice(2), 0);
    EXPECT_EQ(PrGetChoice(5), 1);
    EXPECT_EQ(PrGetChoice(4), 1);
    EXPECT_EQ(PrGetFlag(44), 0u);
    EXPECT_EQ(PrGetNumber(22), 2u);
}

TEST_F(PrTest, TheGraphicsRecommendationFollowsCapabilitiesMemoryAndLevels) {
    struct Case {
        u32 caps, mib, s, t;
        PrGraphicsRecommendation want;  // extended, post, reflections, shadow, terrain, texture
    };
    const u32 all = 0x40 | 0x1000 | 0x100000;
    // Texture detail counts downwards: 2 at 8 MiB, 1 at 16, 0 from 17 on. From 32 MiB reflections
    // are t + 1, at most 3, so t = 0 gives 1 and t = 5 gives 3. The last row lacks the 0x100000
    // bit and gets no post-processing despite 128 MiB.
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, 0, 1, 1, 2}},
        {all, 8, 2, 2, {1, 0, 0, 1, 1, 2}},
        {all, 16, 0, 0, {0, 0, 0, 1, 1, 1}},
        {0x40, 17, 1, 0, {0, 0, 0, 1, 2, 0}},
        {all, 32, 1, 0, {0, 0, 1, 1, 2, 0}},
        {all, 33, 1, 1, {0, 0, 2, 2, 3, 0}},
        {0x40, 64, 1, 5, {0, 0, 3, 2, 2, 0}},
        {all, 64, 1, 1, {0, 1, 2, 2, 3, 0}},
        {all & ~0x100000u, 128, 3, 3, {0, 0, 3, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        // The recommendation reads the device settings by slot: 18 holds the capabilities, 23 the
        // memory in bytes, 19 and 20 the levels s and t.
        W().deviceSettings[18] = c.caps;
        W().deviceSettings[23] = c.mib << 20;
        W().deviceSettings[19] = c.s;
        W().deviceSettings[20] = c.t;
        PrGraphicsRecommendation g;
        PrGetRecommendedGraphics(true, &g);
        EXPECT_EQ(std::memcmp(&g, &c.want, sizeof g), 0)
            << "caps " << c.caps << " MiB " << c.mib << " s " << c.s << " t " << c.t << ": " << g.extendedEffects
            << g.postProcessing << g.reflections << g.shadowQuality << g.terrainQuality << g.textureDetail;
    }
    // Memory is rounded to the nearest MiB: 31.5 MiB counts as 32.
    W().deviceSettings[18] = 0x40;
    W().deviceSettings[23] = (63u << 20) / 2;
    W().deviceSettings[20] = 1;
    PrGraphicsRecommendation g;
    PrGetRecommendedGraphics(true, &g);
    // Slot 19 still holds 3 from the last row. Counted as 32 MiB with t = 1, reflections come to 1
    // + 1 = 2.
    EXPECT_EQ(g.reflections, 2u);
}

TEST_F(PrTest, AFlagNotifiesAndSavesOnlyWhenItsTruthChanges) {
    // PrInit itself sends broadcasts, but none are left recorded after Init, so whatever is
    // counted from here on comes from the calls below.
    Init();
    ASSERT_EQ(PrGetFlag(18), 1u);
    PrSetFlag(18, 5);
    EXPECT_EQ(PrGetFlag(18), 1u) << "5 over 1 is no change";
    EXPECT_TRUE(W().broadcasts.empty());
    EXPECT_TRUE(W().timers.empty());

    PrSetFlag(18, 0);
    EXPECT_EQ(PrGetFlag(18), 0u);
    ASSERT_EQ(W().broadcasts.size(), 1u);
    EXPECT_EQ(W().broadcasts[0].code, UI_MSG_PREF_CHANGED);
    EXPECT_EQ(W().broadcasts[0].wparam, 18u);
    EXPECT_EQ(W().broadcasts[0].lparam, 0u);
    EXPECT_EQ(W().timers.at(kPrScopeAccount), W().now + 3000);

    PrSetFlag(19, 7);  // local, and stored as given
    EXPECT_EQ(PrGetFlag(19), 1u);
    // Going through 0 is needed to store the 7: over the default 1 it is the same truth value and
    // was dropped above.
    PrSetFlag(19, 0);
    PrSetFlag(19, 7);
    EXPECT_EQ(PrGetFlag(19), 7u);
    EXPECT_EQ(W().timers.count(kPrScopeLocal), 1u);
}

TEST_F(PrTest, NumbersAreCheckedAndPrSetNumberAlwaysNotifies) {
    Init();
    PrSetNumber(27, 75);
    ASSERT_EQ(W().broadcasts.size(), 1u) << "unchanged, still told";
    EXPECT_EQ(W().broadcasts[0].code, UI_MSG_PREF_NUMBER_CHANGED);
    EXPECT_EQ(W().broadcasts[0].wparam, 27u);
    EXPECT_EQ(W().broadcasts[0].lparam, 75u);
    // The notification goes out even for an equal value, but a save is armed only by a real
    // change.
    EXPECT_TRUE(W().timers.empty());

    PrSetNumber(14, 40);
    EXPECT_EQ(PrGetNumber(14), 640u);
    // Listeners are told the value after the range check, 640, not the 40 that was passed in.
    EXPECT_EQ(W().broadcasts.back().lparam, 640u);
    EXPECT_EQ(W().timers.count(kPrScopeLocal), 1u);
}

TEST_F(PrTest, TheRangeRules) {
    Init();
    struct Case {
        u32 index, value, stored;
    };
    // Two kinds of bounds appear here. Too small a value is raised to the minimum, as 40 to 640
    // for number 14 and 5 to 20 for number 33. Too large a value becomes 0 and not the maximum, as
    // 150 for number 7, whose limit of 100 is still kept.
    const Case cases[] = {
        {14, 40, 640},    {14, 4000, 4000}, {33, 5, 20},    {7, 150, 0},   {7, 100, 100},   {21, 9, 0},
        {21, 6, 6},       {12, 65536, 0},   {8, 229377, 0}, {1, 0xFFFFFFFF, 0xFFFFFFFF},  {3, 1000, 1000},
        // Language: 0..10 and 17 stay, then 7 becomes 0; others take the system language (3).
        {10, 17, 17},     {10, 10, 10},     {10, 7, 0},     {10, 11, 3},   {10, 0xFFFFFFFF, 3},
        // Audio language: 0..5 and 7 stay, others the system language when supported.
        {11, 7, 7},       {11, 5, 5},       {11, 6, 3},     {11, 17, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(PrCheckNumberRange(c.index, c.value), c.stored) << c.index << " " << c.value;

    // A system language without texts of its own falls back to 0 (English).
    setenv("LC_ALL", "zh_TW.UTF-8", 1);
    // zh_TW makes the system language 6, which the audio rule does not keep, so audio ends at 0
    // while the text language below takes the 6.
    EXPECT_EQ(PrCheckNumberRange(11, 9), 0u);
    EXPECT_EQ(PrCheckNumberRange(10, 12), 6u);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(PrCheckNumberRange(10, 12), 0u) << "7 becomes 0";
    // The same system language 7 that turns into 0 for texts is a supported audio language and
    // stays.
    EXPECT_EQ(PrCheckNumberRange(11, 9), 7u);
}

// The assertion's report carries the newest log line, as the crash log does.
std::string g_lastLog;
// Keeps only the newest line. Each 16-bit unit is cut to a char, which is enough for the plain
// ASCII text expected below.
void KeepLine(u32, const char16_t* text) {
    g_lastLog.clear();
    for (const char16_t* p = text; *p; ++p) g_lastLog += char(*p);
}
// Prints the log line and the assertion message as one line on stderr, where a death test looks,
// so that a single pattern covers both. _exit then ends the process without running exit handlers.
void ReportLastLine(const char* message, const char*, int, const void*) {
    std::fprintf(stderr, "%s | %s\n", g_lastLog.c_str(), message);
    _exit(3);
}

TEST_F(PrTest, AClientValueOutOfRangeLogsAndEndsInTheAssertion) {
    // The "threadsafe" style starts the test program anew for the child and does not merely fork
    // the running one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Init();
    // The sink and the reporter are installed inside the statement, so they exist only in the
    // child process and the parent's logging stays as it was.
    EXPECT_DEATH(
        {
            LogAddSink(KeepLine);
            EdSetAssertReporter(ReportLastLine);
            PrSetNumber(27, 101);
        },
        "Pref: Client value out of range \\(pref: 27, value: 101, clamped: 0\\) \\| PrApi: a client value out of range");
    // In range it is stored.
    PrSetNumber(27, 100);
    EXPECT_EQ(PrGetNumber(27), 100u);
}

TEST_F(PrTest, ChoicesStorePositionsAndStringsCompareByTheirCaseRule) {
    Init();
    // The setter takes a value and finds its position. In this list position 0 holds -1, position
    // 1 holds 0 and position 3 holds 2, so an unknown value such as 9 ends at position 0 and reads
    // back as -1.
    PrSetChoice(6, 2);
    EXPECT_EQ(PrGetChoiceIndex(6), 3u);
    EXPECT_EQ(PrGetChoice(6), 2);
    PrSetChoice(6, 9);
    EXPECT_EQ(PrGetChoiceIndex(6), 0u) << "not in the list";
    EXPECT_EQ(PrGetChoice(6), -1);

    PrSetString(0, u"Me@Example.org");
    // Lets the first string's save run, so a timer seen after the next call can only come from
    // that call.
    Advance(3000);
    W().timers.clear();
    PrSetString(0, u"me@example.ORG");
    EXPECT_TRUE(W().timers.empty()) << "the e-mail ignores case";
    // The spelling stored first stays, because a string that counts as equal is not written.
    EXPECT_EQ(std::u16string(PrGetString(0)), u"Me@Example.org");
    PrSetString(1, u"abc");
    Advance(3000);
    PrSetString(1, u"ABC");
    EXPECT_EQ(std::u16string(PrGetString(1)), u"ABC") << "the slot order does not";
    EXPECT_EQ(W().timers.count(kPrScopeAccount), 1u);

    // 255 characters are kept, the rest cut.
    const std::u16string longText(300, u'x');
    PrSetString(0, longText.c_str());
    EXPECT_EQ(std::u16string(PrGetString(0)), longText.substr(0, 255));
}

TEST_F(PrTest, WindowRecordsCompareRoundedAndNotifyWithTheStoredRecord) {
    Init();
    const PrWindowPos a = Window(kPrWindowSet | kPrWindowLeft, 10.4f, 20, 110, 45);
    PrSetWindowPos(3, &a);
    ASSERT_EQ(Count(UI_MSG_PREF_RECORD_CHANGED), 1u);
    PrWindowPos stored;
    PrGetWindowPos(3, &stored);
    EXPECT_EQ(W().broadcasts[0].wparam, 3u);
    // The notification carries a pointer to the stored record, which keeps 10.4 unrounded;
    // rounding is used only for comparing.
    EXPECT_EQ(reinterpret_cast<const PrWindowPos*>(W().broadcasts[0].lparam)->c[0], 10.4f);
    EXPECT_EQ(W().timers.at(kPrScopeAccount), W().now + 120000) << "the long delay";

    // 10.4 and 9.6 both round to 10, and 20.2 rounds to 20, so this counts as the same window.
    const PrWindowPos same = Window(kPrWindowSet | kPrWindowLeft, 9.6f, 20.2f, 110, 45);
    PrSetWindowPos(3, &same);
    EXPECT_EQ(Count(UI_MSG_PREF_RECORD_CHANGED), 1u) << "rounds to the same";

    // Clearing the flags is a change of its own: the record is no longer set, no longer equals its
    // definition, and is announced once more.
    PrSetWindowPosFlags(3, 0);
    EXPECT_EQ(PrIsWindowPosSet(3), 0u);
    EXPECT_EQ(Count(UI_MSG_PREF_RECORD_CHANGED), 2u);
    EXPECT_EQ(PrIsWindowPosDefault(3), 0u);
    PrResetWindowPos(3);
    EXPECT_EQ(PrIsWindowPosDefault(3), 1u);
    EXPECT_EQ(PrIsWindowPosSet(3), 1u);
}

TEST_F(PrTest, WindowRecordsConvertToAndFromAnchors) {
    Init();
    struct Case {
        u32 record, anchor;
    };
    const Case cases[] = {
        {kPrWindowFromForm, 0x1}, {kPrWindowLeft, 0x2}, {kPrWindowTop, 0x10},
        {kPrWindowRight, 0x8},    {kPrWindowBottom, 0x4}, {kPrWindowLeft | kPrWindowBottom, 0x6},
    };
    for (const Case& c : cases) {
        const PrWindowPos r = Window(c.record, 1, 2, 3, 4);
        FrAnchor a;
        PrWindowPosToPlacement(&r, &a);
        EXPECT_EQ(a.flags, c.anchor);
        // The two types order the numbers differently: the record's second number goes to anchor
        // slot 3 and its fourth to slot 1, while the first and third keep their places.
        EXPECT_EQ(a.a[0], 1.0f);
        EXPECT_EQ(a.a[3], 2.0f);
        EXPECT_EQ(a.a[2], 3.0f);
        EXPECT_EQ(a.a[1], 4.0f);
        PrWindowPos back;
        PrWindowPosFromPlacement(60, &a, &back);  // record 60 is not set
        EXPECT_EQ(back.flags, c.record);
        EXPECT_EQ(std::memcmp(back.c, r.c, sizeof r.c), 0);
    }
    // The stored "set" bit stays.
    const FrAnchor a{0x2, {5, 6, 7, 8}};
    PrWindowPos back;
    PrWindowPosFromPlacement(0, &a, &back);
    EXPECT_EQ(back.flags, kPrWindowSet | kPrWindowLeft);
}

TEST_F(PrTest, KeyBindingsGoToTheFramesAndTheAccountOnlyWhenChanged) {
    Init();
    // The bindings are copied so that the edit below happens in the test's own array and the store
    // still holds the old table to compare with.
    u32 keys[kPrKeyCount];
    std::memcpy(keys, PrGetKeyBindings(), sizeof keys);
    PrSetKeyBindings(kPrKeyCount, keys);
    EXPECT_EQ(W().keyMapCalls, 0u);
    EXPECT_TRUE(W().timers.empty());
    keys[4] = 200;
    PrSetKeyBindings(kPrKeyCount, keys);
    EXPECT_EQ(W().keyMapCalls, 1u);
    EXPECT_EQ(W().keyMap[4], 200u);
    EXPECT_EQ(PrGetKeyBindings()[4], 200u);
    EXPECT_EQ(W().timers.at(kPrScopeAccount), W().now + 3000);
}

TEST_F(PrTest, TheChatFilterLevel) {
    Init();
    struct Case {
        u32 territory, high, off, level;
    };
    // The high flag wins over the off flag: with both set the level is 2. Territories 5 and 6 give
    // 3, for 5 even with off set, while territory 4 follows the flags as territory 0 does.
    const Case cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 0}, {0, 1, 1, 2}, {5, 0, 1, 3}, {6, 0, 0, 3}, {4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        W().accountLanguage = c.territory;
        PrSetFlag(2, c.high);
        PrSetFlag(3, c.off);
        EXPECT_EQ(PrGetChatFilterLevel(), c.level) << c.territory << c.high << c.off;
    }
    W().accountLanguage = 0;
    // The order matters: level 0 needs the off flag set and level 1 needs it clear, so each step
    // also shows that the setter undoes the one before.
    for (u32 level : {0u, 1u, 2u}) {
        PrSetChatFilterLevel(level);
        EXPECT_EQ(PrGetChatFilterLevel(), level);
    }
}

TEST_F(PrTest, ChangesSaveThreeSecondsAfterTheFirstOfThem) {
    Init();
    const u32 start = W().now;
    PrSetFlag(0, 1);
    Advance(1000);
    PrSetFlag(1, 1);
    Advance(1000);
    PrSetFlag(4, 1);
    Advance(5000);
    ASSERT_EQ(W().account.size(), 1u);
    // The changes come at 0, 1000 and 2000 ms. The timer armed by the first is not moved by the
    // others, so one save at 3000 covers all three, and the clock runs on to 7000 without a
    // second.
    EXPECT_EQ(W().account[0].time, start + 3000);
    EXPECT_TRUE(W().timers.empty());
}

TEST_F(PrTest, AShortDelayBringsAPendingWindowSaveForward) {
    Init();
    const PrWindowPos moved = Window(kPrWindowSet | kPrWindowLeft, 1, 2, 3, 4);
    PrSetWindowPos(0, &moved);
    Advance(10000);
    EXPECT_TRUE(W().account.empty());
    const u32 flagTime = W().now;
    PrSetFlag(0, 1);
    // The window change alone would be saved 120000 ms after it was made. The flag set at 10000
    // pulls that forward to 13000, and this wait runs past the old time to show that no second
    // save follows.
    Advance(130000);
    ASSERT_EQ(W().account.size(), 1u);
    EXPECT_EQ(W().account[0].time, flagTime + 3000);

    // A window move does not put off a pending short save.
    PrSetFlag(0, 0);
    Advance(1000);
    // The record still holds these values, so this call changes nothing; the reset after it is the
    // change that asks for the long delay.
    PrSetWindowPos(0, &moved);
    PrResetWindowPos(0);
    Advance(2000);
    EXPECT_EQ(W().account.size(), 2u);
}

TEST_F(PrTest, ResetRestoresTheRemotePreferencesAndDropsTheirSaves) {
    Init();
    PrSetFlag(18, 0);        // account
    PrSetFlag(49, 1);        // character
    PrSetFlag(20, 1);        // local, no default
    PrSetFlag(17, 1);        // account, no default: not reset
    PrSetString(1, u"abc");  // account
    PrSetNumber(27, 10);     // local
    PrSetNumber(3, 1);       // account, reset only at start-up
    const PrWindowPos moved = Window(kPrWindowLeft, 1, 2, 3, 4);
    PrSetWindowPos(5, &moved);
    u32 keys[kPrKeyCount];
    std::memcpy(keys, PrGetKeyBindings(), sizeof keys);
    keys[0] = 99;
    PrSetKeyBindings(kPrKeyCount, keys);
    // PrSetKeyBindings has just raised this counter; clearing it makes the later count show
    // PrReset alone.
    W().keyMapCalls = 0;

    PrReset();
    EXPECT_EQ(PrGetFlag(18), 1u);
    EXPECT_EQ(PrGetFlag(49), 0u);
    // Belonging to the account is not enough to be reset: flag 17 has no default to return to and
    // keeps its 1.
    EXPECT_EQ(PrGetFlag(17), 1u);
    EXPECT_EQ(PrGetFlag(20), 1u);
    EXPECT_EQ(std::u16string(PrGetString(1)), u"");
    EXPECT_EQ(PrGetNumber(27), 10u);
    EXPECT_EQ(PrGetNumber(3), 1u);
    EXPECT_EQ(PrIsWindowPosDefault(5), 1u);
    EXPECT_EQ(PrGetKeyBindings()[0], 0u);
    EXPECT_EQ(W().keyMapCalls, 1u);
    // Only the local save is still armed.
    EXPECT_EQ(W().timers.count(kPrScopeAccount) + W().timers.count(kPrScopeCharacter), 0u);
    EXPECT_EQ(W().timers.count(kPrScopeLocal), 1u);
    // The wait is longer than the 120000 ms window delay, so a window save left armed would show
    // up as well.
    Advance(200000);
    EXPECT_TRUE(W().account.empty());
    EXPECT_TRUE(W().character.empty());
}

TEST_F(PrTest, AtQuitEveryPendingScopeIsSavedAtOnce) {
    PrSavePending();  // before PrInit: nothing
    EXPECT_TRUE(W().account.empty());
    Init();
    PrSavePending();
    EXPECT_TRUE(W().account.empty() && W().character.empty()) << "nothing pending";
    // Flag 0 belongs to the account and flag 11 to the character, so two scopes are waiting and
    // each is saved once.
    PrSetFlag(0, 1);
    PrSetFlag(11, 0);
    PrSavePending();
    EXPECT_EQ(W().account.size(), 1u);
    EXPECT_EQ(W().character.size(), 1u);
    EXPECT_TRUE(W().timers.empty());
    // Saving at once also disarms the timers; otherwise the account would be saved again when its
    // 3000 ms ran out.
    Advance(5000);
    EXPECT_EQ(W().account.size(), 1u);
}

TEST_F(PrTest, LoadAccountReadsTheServersRecordAndHandsOverTheKeys) {
    Init();
    PrLoadAccount(0, nullptr);  // none arrived yet
    // The key bindings go to the frames even when no record has arrived.
    EXPECT_EQ(W().keyMapCalls, 1u);
    PrSetFlag(18, 0);
    u32 keys[kPrKeyCount];
    std::memcpy(keys, PrGetKeyBindings(), sizeof keys);
    keys[7] = 30;
    PrSetKeyBindings(kPrKeyCount, keys);
    // The record is built from the current store, so this has to happen before PrReset puts the
    // defaults back.
    W().serverRecord = Build(kPrScopeAccount);
    W().serverRecordArrived = true;
    // After the reset, flag 18 is 1 and key 7 has its default again, so the 0 and the 30 checked
    // below can only come from the loaded record. The reset also drops the saves armed above,
    // which leaves the timers empty before loading.
    PrReset();
    W().keyMapCalls = 0;
    PrLoadAccount(0, nullptr);
    EXPECT_EQ(PrGetFlag(18), 0u);
    EXPECT_EQ(W().keyMap[7], 30u);
    EXPECT_TRUE(W().timers.empty()) << "loading saves nothing";
}

}  // namespace
