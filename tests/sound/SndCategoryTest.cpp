// Sound categories, reverb environments and the occlusion of sounds.

#include "SndKit.h"
#include "SndScriptWriter.h"

#include "base/rtl/Handle.h"
#include "sound/SndCache.h"
#include "sound/SndScript.h"
#include "sound/SndSound.h"

#include <algorithm>

using namespace sndtest;

namespace {

// Tests how categories limit sounds, how zones blend reverb and how blocked sight muffles sounds.
// Settings are written as profile text and loaded through the real readers, and results are read
// back from the category and environment records, the log lines or what the mute device was sent.
// Three fixtures build on each other's helpers: the base loads files and counts log lines, one
// adds zone scripts, and one installs a fake map that counts sight tests. State is recomputed by
// SndCategoriesUpdate or by Frame, so tests set their inputs first and then step.
class SndCategoryTest : public SndTest {
protected:
    void Categories(const std::u16string& text) {
        SndLoadCategorySettings(WriteProfile("categories.ini", text).c_str());
    }
    u32 Environments(const std::u16string& text) {
        return SndLoadReverbSettings(WriteProfile("reverb.ini", text).c_str());
    }
    u32 LogCount(const std::string& start) {
        // rfind from position 0 matches only at the start of a line, so a text further along a
        // line does not count.
        return u32(std::count_if(LogLines().begin(), LogLines().end(),
                                 [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
};

TEST(SndCategoryKey, OnlyLowerCaseLettersCount) {
    // ABC gives the key of the empty name because capitals add nothing. The key of defaultx equals
    // that of default, as the eighth character is ignored.
    const struct {
        const char* name;
        u32 key;
    } cases[] = {{"abc", 0x30000439}, {"ABC", 0x30000000}, {"default", 0xD2FA8D3F}, {"music", 0x300A2B5B},
                 {"", 0x30000000},   {"defaultx", 0xD2FA8D3F}};
    for (const auto& c : cases) EXPECT_EQ(SndCategoryKey(c.name), c.key) << c.name;
}

TEST_F(SndCategoryTest, BudgetsFollowTheLoadLevelWithSlack) {
    Categories(u"[abc]\r\nMinSounds=4\r\nMaxSounds=8\r\n");
    SndCategory* c = SndCategoryFind(SndCategoryKey("abc"));
    ASSERT_EQ(c->key, 0x30000439u);
    EXPECT_EQ(c->budget, 8);
    // The steps run on one category, so each starts from the budget the last one left. Between 4
    // and 8 sounds, load 0.5 gives 6; 0.55 and 0.8 would give 6.2 and 7.2, too close to 6 to move
    // it; 1.0 gives 8, which is far enough.
    const struct {
        float load;
        s32 budget;
    } steps[] = {{0.5f, 6}, {0.55f, 6}, {0.8f, 6}, {1.0f, 8}};
    for (const auto& s : steps) {
        ISndMain::SetLoadLevel(s.load);
        SndCategoriesUpdate();
        EXPECT_EQ(c->budget, s.budget) << s.load;
    }
}

TEST_F(SndCategoryTest, OneSoloCategorySilencesTheRestForGood) {
    Categories(u"[lead]\r\nSolo=1\r\nMaxSounds=5\r\n[other]\r\n[muted]\r\nMute=1\r\n");
    SndCategoriesUpdate();
    EXPECT_EQ(SndCategoryFind(SndCategoryKey("lead"))->budget, 5);
    EXPECT_EQ(SndCategoryFind(SndCategoryKey("other"))->budget, 0);
    EXPECT_EQ(SndCategoryFind(SndCategoryKey("muted"))->budget, 0);
    // Loading a file without the solo category does not lift the solo: other still gets no budget.
    Categories(u"[other]\r\n");
    SndCategoriesUpdate();
    EXPECT_EQ(SndCategoryFind(SndCategoryKey("other"))->budget, 0);
}

TEST_F(SndCategoryTest, ValuesAreReadAndBadOnesReplaced) {
    // In the bad section each of the four values is out of range, so each is replaced and logged
    // once, four lines in all. The upside section is valid value by value but has its minimum
    // above its maximum.
    Categories(u"[ui]\r\nVolume=-500\r\nEffects=-200\r\nSoundType=2\r\n3DMode=1\r\n"
               u"[bad]\r\n3DMode=5\r\nSoundType=20\r\nMinSounds=-1\r\nMaxSounds=-3\r\n"
               u"[upside]\r\nMinSounds=9\r\nMaxSounds=3\r\n"
               u"[toolongx]\r\nMaxSounds=1\r\n");
    const SndCategory* ui = SndCategoryFind(SndCategoryKey("ui"));
    EXPECT_EQ(ui->volume, -500);
    EXPECT_EQ(ui->effects, -200);
    EXPECT_EQ(ui->soundType, 2);
    EXPECT_EQ(ui->mode3d, 1);
    EXPECT_STREQ(ui->name, "ui");

    const SndCategory* bad = SndCategoryFind(SndCategoryKey("bad"));
    EXPECT_EQ(bad->mode3d, 0);
    EXPECT_EQ(bad->soundType, 0);
    EXPECT_EQ(bad->minSounds, 4);
    EXPECT_EQ(bad->maxSounds, 8);
    EXPECT_EQ(LogCount("Sound: Category 'bad'"), 4u);
    const SndCategory* upside = SndCategoryFind(SndCategoryKey("upside"));
    // The maximum of 3 is raised to the minimum of 9, so the range between them is never negative.
    EXPECT_EQ(upside->maxSounds, 9);
    EXPECT_GE(upside->budget, 0);

    EXPECT_EQ(LogCount("Sound: Category name 'toolongx' is longer than seven characters"), 1u);
    // The rejected name creates no category, and looking up an unknown key yields the default one.
    EXPECT_EQ(SndCategoryFind(SndCategoryKey("toolongx")), SndCategoryFind(kSndCategoryDefaultKey));
    EXPECT_EQ(SndCategoryFind(kSndCategoryDefaultKey)->budget, 0) << "made after the file: all zero";
}

TEST_F(SndCategoryTest, WithoutAFileNewCategoriesTakeTheFallbackBudgets) {
    SndLoadCategorySettings(u"/no/such/folder/categories.ini");
    EXPECT_EQ(LogCount("Sound: Failed to load category init file"), 1u);
    // Get makes a category for a key not seen before. With no file loaded it starts at budget 8
    // between 4 and 12.
    const SndCategory* c = SndCategoryGet(0x30000001);
    EXPECT_EQ(c->minSounds, 4);
    EXPECT_EQ(c->budget, 8);
    EXPECT_EQ(c->maxSounds, 12);
    EXPECT_EQ(SndLoadReverbSettings(u"/no/such/folder/reverb.ini"), 0u);
    EXPECT_EQ(LogCount("Sound: Failed to load eax init file"), 1u);
    EXPECT_EQ(SndLoadReverbSettings(nullptr), 0u);
}

TEST_F(SndCategoryTest, EnvironmentsTakeTheirKeysOccurrencesAndDefaults) {
    // Sections become environments in file order, so hall is index 0 and plain is 1. ReverbPan
    // names two of its three parts and the third stays 0; plain has no keys and shows the
    // defaults.
    ASSERT_EQ(Environments(u"[hall]\r\nRoomEffect=-5000\r\nDecayTime=2.5\r\nReverbPan=0.5,-0.5\r\n"
                           u"[plain]\r\n"),
              1u);
    ASSERT_EQ(SndEnvironmentCount(), 2u);
    const SndEnvironment* hall = SndEnvironmentGet(0);
    EXPECT_EQ(hall->roomEffect, -5000);
    EXPECT_FLOAT_EQ(hall->decayTime, 2.5f);
    EXPECT_FLOAT_EQ(hall->reverbPan[0], 0.5f);
    EXPECT_FLOAT_EQ(hall->reverbPan[1], -0.5f);
    EXPECT_FLOAT_EQ(hall->reverbPan[2], 0.0f);
    const SndEnvironment* plain = SndEnvironmentGet(1);
    EXPECT_EQ(plain->roomEffectHF, -100);
    EXPECT_EQ(plain->reflections, -2602);
    EXPECT_FLOAT_EQ(plain->airAbsorptionHF, -5.0f);
}

class SndZoneTest : public SndCategoryTest {
protected:
    // A script sound that signals an environment index at its first run.
    HSound Zone(u32 signal) {
        // The signal becomes one digit of the name, so it must lie between 0 and 9, and AddZone
        // must have registered that name first.
        const std::u16string name = u"zone" + std::u16string(1, char16_t(u'0' + signal));
        HSound h = SndPlay(name.c_str(), 0);
        auto* record = static_cast<CSoundHandle*>(HandleGetObject(h, kSndHandleKey));
        EXPECT_TRUE(record && record->sound && record->sound->script);
        return h;
    }
    // A zone script: it signals the environment index, then sleeps 100 ms at a time.
    static void AddZone(const char16_t* name, s32 signal) {
        ScriptWriter w;
        w.Push(signal).Do(ScriptWriter::kSignal);
        // The jump target lies after the signal, so the index is signalled once while the sleep
        // repeats. The script has no end of its own and runs until its handle is closed.
        const u16 loop = w.Here();
        w.Push(100).Do(ScriptWriter::kSleep).Jump(ScriptWriter::kJump, loop);
        ISndCache::AddScript(name, w.Asset());
    }
};

TEST_F(SndZoneTest, TwoZonesOfOneEnvironmentBlendAsTwiceItsRise) {
    AddZone(u"zone0", 0);
    ASSERT_EQ(Environments(u"[hall]\r\nRoomEffect=-5000\r\nDecayTime=2.0\r\nEchoDepth=0.25\r\nReflections=-9000\r\n"), 1u);
    StartMute();
    SndSetEax(1);
    SndSetCategoryVolume(0, 1.0f);  // zones at 0 hundredths of dB weigh 1
    // Cleared after the setup calls, so the count below covers only what the frame sends.
    g_mute.environments.clear();
    HSound a = Zone(0);
    HSound b = Zone(0);
    Frame(100);
    ASSERT_EQ(g_mute.environments.size(), 1u);
    // Each zone adds its value's rise above the silent level. Reflections give -10000 + 2 x 1000 =
    // -8000, and decay time 0.1 + 2 x 1.9 = 3.9. Keys the file leaves out join in with their
    // defaults, such as -100 for roomEffectHF.
    const SndEnvironment& e = g_mute.environments.back();
    EXPECT_EQ(e.roomEffect, 0) << "-10000 + 2 x 5000";
    EXPECT_FLOAT_EQ(e.decayTime, 0.1f + 2 * 1.9f);
    EXPECT_FLOAT_EQ(e.echoDepth, 0.5f);
    EXPECT_EQ(e.reflections, -8000);
    EXPECT_EQ(e.roomEffectHF, 0) << "-10000 + 2 x 9900, clamped";
    EXPECT_FLOAT_EQ(e.decayHFRatio, 0.1f + 2 * (0.83f - 0.1f));

    Frame(100);
    EXPECT_EQ(g_mute.environments.size(), 1u) << "unchanged: not sent again";
    // Switching EAX off sends the silent environment at once, without waiting for a frame.
    SndSetEax(0);
    EXPECT_EQ(g_mute.environments.back().roomEffect, -10000);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndZoneTest, AZoneThatIsNoEnvironmentIsSkippedAndLoggedOnce) {
    AddZone(u"zone7", 7);
    ASSERT_EQ(Environments(u"[hall]\r\nRoomEffect=-5000\r\n"), 1u);
    StartMute();
    SndSetEax(1);
    g_mute.environments.clear();
    HSound bad = Zone(7);
    // The zone stays active through all five frames, so one log line shows that the complaint is
    // not repeated.
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_TRUE(g_mute.environments.empty());
    EXPECT_EQ(LogCount("Sound: zone signal 7"), 1u);
    HandleClose(bad);
    EXPECT_EQ(SndGetStat(2), 0u) << "closing the handle ends the script sound";
}

// The fake map: every line of sight is blocked half way.
u32 s_sightTests = 0;
u32 MapHere() {
    return 1;
}
// Returning 1 reports the line as blocked, with the hit half way along. The counter lets tests
// tell how many sight checks were made.
u32 SightBlocked(const float*, const float*, u32 options, float* fraction) {
    EXPECT_EQ(options, 28u);
    ++s_sightTests;
    *fraction = 0.5f;
    return 1;
}

class SndOcclusionTest : public SndCategoryTest {
protected:
    void SetUp() override {
        SndCategoryTest::SetUp();
        // The counter is shared by all tests in the process, so it starts again from 0 for each
        // one.
        s_sightTests = 0;
        ISndUtility::SetMapServices(MapHere, SightBlocked);
        AddSound(u"far", 10000);
        // Quality 3 and EAX on are both needed before any sight test is made; the last test takes
        // each away in turn.
        SndSetQuality(3);
        StartMute();
        SndSetEax(1);
    }
    // A sound whose distance from the listener's ears (120 below it) is d.
    HSound At(float x, float y) { return SndPlayAt(u"far", 0, {x, y, -120}, 0); }
};

TEST_F(SndOcclusionTest, BlockedSoundsAreMuffledByDistance) {
    // The factor falls from 0.4 to 0.2 as the squared distance grows, reaching 0.2 near 35.9
    // million. So 6000 units lies just past the end of the slope, while 10 million gives 0.4 - 0.2
    // x 0.278, about 0.344.
    const struct {
        float x;
        s32 occlusion;
    } cases[] = {
        {6000.0f, SndVolumeToMb(0.2f)},                                  // d2 36,000,000
        {3162.2776f, SndVolumeToMb(0.4f - 0.2f * (10e6f * 2.7822294e-8f))},  // d2 10,000,000
    };
    for (const auto& c : cases) {
        HSound h = At(c.x, 0);
        // No frame has run yet: the first sight test is made while the sound starts, so its
        // occlusion has already been sent.
        ASSERT_FALSE(g_mute.eax.empty());
        EXPECT_EQ(g_mute.eax.back().occlusion, c.occlusion) << c.x;
        HandleClose(h);
    }
    EXPECT_EQ(s_sightTests, 2u);
}

TEST_F(SndOcclusionTest, NearSoundsAreNeverTested) {
    HSound near = At(200, 0);
    // Two long frames give a repeat test time to fall due, yet at 200 units none is made.
    Frame(2100);
    Frame(2100);
    EXPECT_EQ(s_sightTests, 0u);
    EXPECT_EQ(g_mute.eax.back().occlusion, 0);
    HandleClose(near);
}

TEST_F(SndOcclusionTest, AtMostThreeTestsAFrameBesidesFirstTests) {
    std::vector<HSound> sounds;
    for (int i = 0; i < 5; ++i) sounds.push_back(At(6000, float(i * 100)));
    EXPECT_EQ(s_sightTests, 5u) << "every sound's first test is made";
    // After 2100 ms all five sounds are due again, but this frame tests three, making 8.
    Frame(2100);
    EXPECT_EQ(s_sightTests, 8u);
    Frame(10);
    // The two left over are tested in the next frame, although it lasts only 10 ms, making 10.
    EXPECT_EQ(s_sightTests, 10u);
    for (HSound h : sounds) HandleClose(h);
}

TEST_F(SndOcclusionTest, NoTestsWithoutEaxOrBelowQualityThree) {
    // Quality is still 3 here, so EAX alone holds the test back. The second sound has EAX on and
    // quality 2, so there the quality does.
    SndSetEax(0);
    HSound a = At(6000, 0);
    EXPECT_EQ(g_mute.eax.back().room, -10000);
    SndSetEax(1);
    SndSetQuality(2);
    HSound b = At(6000, 0);
    EXPECT_EQ(s_sightTests, 0u);
    EXPECT_EQ(g_mute.eax.back().occlusion, 0);
    HandleClose(a);
    HandleClose(b);
}

}  // namespace
