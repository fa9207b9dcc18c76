// Values from the server or from stored preferences that the modules cannot
// use: each case writes its log line (when it has one) and leaves the module
// as it was, where the plain reading would have stopped the program.

#include "AvKit.h"

#include "avatars/AvFlag.h"
#include "avatars/AvPrefs.h"
#include "avatars/AvProj.h"
#include "avatars/AvSelect.h"
#include "avatars/AvShadow.h"
#include "avatars/AvSound.h"
#include "avatars/AvStreak.h"
#include "net/LogCapture.h"

#include <functional>

using namespace avtest;

namespace {

// Hands avatar modules values they cannot use and checks what is left behind. One table drives it:
// the cases run in order on the same views, streaks and projectiles, so whatever one call leaves
// is still there for the next. A case passes when its call returns, its log line, if it names one,
// was written exactly once, and its predicate holds.
class AvFaultTest : public AvTest {};

TEST_F(AvFaultTest, ValuesTheModulesCannotUse) {
    Agent(1, 0, 100);
    AvCreateCharView(1, 1);
    // Selection and hover both start at agent 1, so the 0 that the first two predicates expect
    // shows the call cleared them, not that they were never set.
    AvSelectSelect(1);
    AvSelectSetHover(1);
    AvSetShadowQuality(2);
    constexpr float inf = __builtin_inff();
    HModel model = MakeModel(920);
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* line;  // null: no line
        // Compares with a fixed value, not with a reading taken before the call. Where it just
        // returns true, the case rests on the log line or on the call returning.
        std::function<bool()> unchanged;
    } cases[] = {
        {"hover of an agent without a view", [] { AvSelectSetTargets(77, 0); }, "agent 77 has no view",
         [] { return AvSelectGetHover() == 0; }},
        {"selection of an agent without a view", [] { AvSelectSelect(78); }, "agent 78 has no view",
         [] { return AvSelectGetSelected() == 0; }},
        {"shadow quality 4 from the preferences", [] { AvPrefSet(0, 4); }, "shadow quality 4 is out of range",
         [] { return AvGetShadowQuality() == 2; }},
        {"flag 4", [] { AvFlagPlace(4, {}); }, "AvFlagPlace: no flag 4", [] { return AvFlagCount() == 0; }},
        {"streak kind 12", [model] { AvStreakCreate(12, model, 1, 0); }, "AvStreakCreate: kind 12",
         [] { return AvStreakCount() == 0; }},
        {"streak of 60 s", [model] { AvStreakCreate(1, model, 60, 0); }, "AvStreakCreate: kind 1 for 60",
         [] { return AvStreakCount() == 0; }},
        {"projectile with a z of infinity", [] { AvProjLaunch(u"x", {0, 0, inf}, {100, 0, 0}, 1, 0); },
         "AvProjLaunch: a flight that cannot be flown", [] { return AvProjActiveCount() == 0; }},
        {"projectile with no flight time", [] { AvProjLaunch(u"x", {0, 0, 0}, {100, 0, 0}, 0, 0); },
         "AvProjLaunch: a flight that cannot be flown", [] { return AvProjActiveCount() == 0; }},
        {"stepped sound with b = 0", [model] { AvSoundPlayStepped(model, 0, 1, 0, {}, 0); },
         "AvSoundPlayStepped: step count 0", [] { return true; }},
        {"impact mask past the material table", [] { AvSoundPlayImpact(nullptr, 0, 0x400, {}, 0, 0, 0, 0); },
         nullptr, [] { return true; }},
        {"a priority shadow that is a permanent blob", [this] {
             AvShadowDestroy(AvShadowCreate(MakeModel(921, 200, 300), {}, 1));
         },
         nullptr, [] { return AvShadowRanked().Count() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in the loop, so that the count of 1 covers this case's call alone.
        kvtest::LogCapture log;
        c.call();
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        EXPECT_TRUE(c.unchanged());
    }
}

}  // namespace
