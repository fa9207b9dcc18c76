// The view API: the life calls and their modules' order, creating, replacing
// and removing views, the queries, calls while the views are stopped, and the
// tables the start-up hands the clients.

#include "AvKit.h"
#include "base/rtl/LogRepeats.h"

#include "avatars/AvGadget.h"
#include "avatars/AvItem.h"
#include "avatars/AvShadow.h"
#include "client/GdCliApi.h"
#include "client/ItCliApi.h"
#include "engine/agent/AgTimer.h"
#include "net/LogCapture.h"
#include "const/ConstSound.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"

#include <string>
#include <utility>
#include <vector>

using namespace avtest;

namespace {

// Drives the view API the way the client does: a test enters agents into the store with Agent,
// creates, queries or removes their views, and reads the results back. Checks go through four
// channels: the queries' return values, the broadcasts recorded for the interface, the hook names
// the modules leave as they run, and the captured log. A view needs its agent in the store first,
// so Agent comes before the create call. The tests expect the views to be running when they begin,
// and those about start, stop or stopped calls shut them down themselves.
class AvApiTest : public AvTest {};

// Three removals give three messages although only the first finds a view: the second comes after
// it is gone and the third names an agent that was not entered. A listener therefore has to bear a
// removal for an agent it does not know.
TEST_F(AvApiTest, RemovingACharViewAlwaysTellsTheInterface) {
    Agent(3, 0, 0);
    AvCreateCharView(3, 77);
    EXPECT_EQ(AvGetType(3), kAvKindChar);
    ASSERT_EQ(Count(UI_MSG_AGENT_VIEW_ADDED), 1u);
    EXPECT_EQ(Broadcasts().back().w, 3u);
    AvRemoveCharView(3);
    AvRemoveCharView(3);
    AvRemoveCharView(4000);
    EXPECT_EQ(Count(UI_MSG_AGENT_VIEW_REMOVED), 3u);
    EXPECT_EQ(AvGetType(3), 0u);
}

// A view's destruction is broadcast with its agent, for the animation monitor.
TEST_F(AvApiTest, ADestroyedViewIsBroadcastWithItsAgent) {
    Agent(6, 0, 0);
    AvCreateItemView(6, 9);
    // Creation alone must send no destroyed message, so that the one counted below can only come
    // from the removal.
    ASSERT_EQ(Count(UI_MSG_AGENT_VIEW_DESTROYED), 0u);
    AvRemoveItemView(6);
    ASSERT_EQ(Count(UI_MSG_AGENT_VIEW_DESTROYED), 1u);
    for (const Sent& s : Broadcasts())
        if (s.code == UI_MSG_AGENT_VIEW_DESTROYED) EXPECT_EQ(s.w, 6u) << "the agent id, read through the pointer";
}

// Each create call displaces whatever view the agent has, and the log names the old view's type in
// decimal: 512 for the gadget, 1024 for the item, 219 for the player character.
TEST_F(AvApiTest, ACreateOverAnotherViewReplacesIt) {
    GdCliDefineTypeForTest(1, 0, 6, 100);  // a gadget the player may pick
    Agent(5, 0, 0);
    kvtest::LogCapture log;
    AvCreateGadgetView(5, 1);
    EXPECT_EQ(AvGetType(5), kAvKindGadget);
    AvCreateItemView(5, 9);
    EXPECT_EQ(log.Count("Agentview type 512 replaced by item"), 1u);
    EXPECT_EQ(AvGetType(5), kAvKindItem);
    AvCreatePlayerCharView(5, 1, 2);
    EXPECT_EQ(log.Count("Agentview type 1024 replaced by character"), 1u);
    AvCreateGadgetView(5, 1);
    EXPECT_EQ(log.Count("Agentview type 219 replaced by gadget"), 1u);
    TArray<u32> all;
    // The mask has all bits set so that no kind is filtered out. Four views were created for agent
    // 5, and a replaced one still linked in a list would raise the count above 1.
    AvCollectViews(0xFFFFFFFF, &all);
    EXPECT_EQ(all.Count(), 1u) << "the replaced views are gone from the lists";
    AvRemoveGadgetView(5);
    // The first removal takes the gadget view and logs nothing; the second finds none and writes
    // the one line counted below.
    AvRemoveGadgetView(5);
    EXPECT_EQ(log.Count("AvRemoveGadgetView: agent 5 has no gadget view"), 1u);
}

TEST_F(AvApiTest, AgentsTheStoreDoesNotHoldGetNoView) {
    kvtest::LogCapture log;
    // The highest id is entered before the refusals, so the last two lines can show that the limit
    // itself is still a usable id.
    Agent(kAgMaxAgentId, 0, 0);
    AvCreateCharView(12, 1);            // never entered
    AvCreateCharView(kAgMaxAgentId + 5, 1);
    AvCreateCharView(0, 1);
    EXPECT_EQ(Count(UI_MSG_AGENT_VIEW_ADDED), 0u);
    EXPECT_EQ(AvGetViewTableCount(), 0u);
    AvCreateCharView(kAgMaxAgentId, 1);
    EXPECT_EQ(AvGetType(kAgMaxAgentId), kAvKindChar);
}

TEST_F(AvApiTest, QueriesWithoutAViewAnswerZeroAndSayNo) {
    Agent(2, 10, 20, 0, 1);
    AvCreateCharView(2, 1);
    // The outputs start at 9, a value no answer here gives, so a query that leaves its output
    // untouched is noticed.
    Vec3 p = {9, 9, 9};
    float f[2] = {9, 9}, h = 9;
    EXPECT_TRUE(AvGetPosition(&p, 2));
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_TRUE(AvGetFacing(f, 2));
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_TRUE(AvGetHeight(2, &h));
    EXPECT_TRUE(AvSetViewMaxOpacity(2, 9));
    EXPECT_EQ(AvIsAgentValid(2), 1);
    EXPECT_FALSE(AvGetPosition(&p, 3));
    // A failed query overwrites its output: x held 10 from agent 2 and must read 0 now, so a
    // caller that ignores the result does not go on with another agent's position.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_FALSE(AvGetVelocity(&p, 3));
    EXPECT_FALSE(AvGetFacing(f, 3));
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_FALSE(AvGetHeight(3, &h));
    EXPECT_EQ(h, 0.0f);
    EXPECT_FALSE(AvSetViewMaxOpacity(70000, 1));
    EXPECT_EQ(AvIsAgentValid(3), 0);
}

TEST_F(AvApiTest, AZeroSecondFrameChangesNothing) {
    AgAgent* a = Agent(2, 0, 0);
    AvCreateCharView(2, 1);
    // The agent is moved directly in the store. The view still answers 0 until a frame copies the
    // position, which makes x the sign of whether a frame has done its work.
    a->pos.x = 50;
    Face(a, 0, 1);
    const u32 clock = AgApiGetTimer(1)->clock;
    AvFrameUpdate(0);
    EXPECT_EQ(AgApiGetTimer(1)->clock, clock);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    Vec3 p;
    AvGetPosition(&p, 2);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_TRUE(Hooks().empty());
    // The same state with a step above 0 moves the clock, brings x to 50 and runs the per-frame
    // modules in this order, so it was the zero step alone that held them back.
    AvFrameUpdate(0.05f);
    EXPECT_NE(AgApiGetTimer(1)->clock, clock);
    AvGetPosition(&p, 2);
    EXPECT_EQ(p.x, 50.0f);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"AvCharShowPendingEffects", "AvDecalUpdate", "AvMusicUpdate",
                                                  "AvSelectTick", "AvShadowCommitSwaps"}));
}

TEST_F(AvApiTest, RenderAppendsTheViewsBetweenTheModulesModels) {
    TArray<HModel> list;
    // Both start at 9 to show that AvRender writes them even when there is no view to draw.
    u32 first = 9, count = 9;
    AvRender(&list, &first, 0.1f, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"AvShadowAssign", "AvFootprintCollect", "GhostsRender",
                                                  "MannequinRender", "AvProjRender", "AvStreaksFrame"}));
}

// Holds one entry per module hook: what the store answered about agent 3 when that hook ran. It is
// static storage because the hook lambda captures nothing and so cannot reach a local of the test.
std::vector<u32>& Known() {
    static std::vector<u32> known;
    return known;
}

TEST_F(AvApiTest, StartupAndShutdownRunTheirModulesInOrderAndEmptyTheStoreFirst) {
    Agent(2, 0, 0);
    AvCreateCharView(2, 1);
    // The views are already running, so they are stopped first; the hooks of that stop are then
    // cleared, leaving only those of the start in the list.
    AvShutdown();
    Hooks().clear();
    AvStartup();
    EXPECT_EQ(Hooks(), (std::vector<std::string>{"AvDecalStartup", "AvFootprintStartup", "AvShadowStartup",
                                                  "AvCharStartup", "AvSelectStart", "AvSoundStart",
                                                  "AvMusicStart"}));
    EXPECT_TRUE(AvIsRunning());
    Agent(3, 0, 0);
    AvCreateCharView(3, 1);
    Hooks().clear();
    Known().clear();
    // This hook replaces the recording one and has to keep pushing the names itself. Both lists
    // grow together, so entry 0 of Known belongs to the first module shut down.
    AvSetModuleHooksForTest([](const char* hook) {
        Hooks().push_back(hook);
        Known().push_back(AgIsAgentKnown(3));
    });
    // Without this check a 0 in Known could also mean that agent 3 had not been entered at all.
    ASSERT_TRUE(AgIsAgentKnown(3));
    AvShutdown();
    // The order is not simply the start reversed. Music, sound and selection stop in reverse, as
    // do shadow, footprint and decal, but the character pools go last of all, after the modules
    // started before the characters.
    EXPECT_EQ(Hooks(), (std::vector<std::string>{
                           "GhostsShutdown", "AvStreakShutdown", "AvProjShutdown", "AvMusicStop",
                           "AvSoundStop", "AvSelectStop", "AvFlagStop", "AvItemShutdown",
                           "AvGadgetShutdown", "AvCharShutdown", "AvMannequinShutdown", "AvGadgetStaticsShutdown",
                           "AvShadowShutdown", "AvFootprintShutdown", "AvDecalShutdown", "AvCharPoolsShutdown"}));
    ASSERT_FALSE(Known().empty());
    EXPECT_EQ(Known()[0], 0u) << "the agent model was emptied before the first module";
    EXPECT_FALSE(AvIsRunning());
    EXPECT_EQ(AvGetViewMode(), 2u);
    EXPECT_EQ(AvGetDisplayFlags(), 0u);
    EXPECT_EQ(AvGetMissionWord2(), 0u);
}

TEST_F(AvApiTest, CallsWhileStoppedDoNothing) {
    AvShutdown();
    // The agent is entered so that the refusals below come from the stopped views and not from an
    // unknown agent.
    Agent(2, 0, 0);
    // The counts of exactly 1 below need a log that does not remember the same lines from an
    // earlier test.
    LogForgetRepeatsForTest();
    kvtest::LogCapture log;
    AvCreateCharView(2, 1);
    AvCreateGadgetView(2, 1);
    AvRemoveCharView(2);
    AvFrameUpdate(0.1f);
    TArray<HModel> list;
    u32 first, count;
    AvRender(&list, &first, 0.1f, &count);
    Vec3 p;
    EXPECT_FALSE(AvGetPosition(&p, 2));
    EXPECT_EQ(AvGetType(2), 0u);
    EXPECT_EQ(AvPickAgent(0xFFFFFFFF, 0.5f, 0.5f), 0u);
    EXPECT_EQ(AvTargetNext(0xFFFFFFFF), 0u);
    // Even the removal message, which is otherwise sent with or without a view, stays away while
    // the views are stopped.
    EXPECT_EQ(Count(UI_MSG_AGENT_VIEW_ADDED) + Count(UI_MSG_AGENT_VIEW_REMOVED), 0u);
    EXPECT_EQ(log.Count("AvCreateCharView: the agent views are not running"), 1u);
    EXPECT_EQ(log.Count("AvGetPosition: the agent views are not running"), 1u);
    AvShutdown();  // twice: nothing more
}

TEST_F(AvApiTest, FocusObserveAndTargetsReachTheInterfaceAndSelection) {
    Agent(1, 0, 0);
    Agent(2, 300, 0);
    GdCliDefineTypeForTest(1, 0, 6, 100);
    AvCreateCharView(1, 1);
    AvCreateGadgetView(2, 1);
    AvSetFocusAgent(1);
    EXPECT_EQ(AvGetFocusAgent(), 1u);
    EXPECT_EQ(Count(UI_MSG_FOCUS_AGENT_CHANGED), 1u);
    // Targeting also moves the hover, which the next two queries read back. Nothing has been
    // selected yet, so the combined query answers with the hovered agent.
    EXPECT_EQ(AvTargetNearest(kAvKindGadget), 2u);
    EXPECT_EQ(AvGetHover(), 2u);
    EXPECT_EQ(AvGetHoverOrSelected(), 2u);
    AvSetSelected(2);
    EXPECT_EQ(AvGetSelected(), 2u);
    AvRemoveCharView(7);
    kvtest::LogCapture log;
    // An observe that fails leaves all three untouched: the focus stays at 1, the observed agent
    // stays 0 and no message goes out.
    AvObserve(1);  // no map marker
    EXPECT_EQ(log.Count("has no map marker"), 1u);
    EXPECT_EQ(AvGetFocusAgent(), 1u) << "unchanged";
    EXPECT_EQ(AvGetObservedAgent(), 0u);
    EXPECT_EQ(Count(UI_MSG_OBSERVED_AGENT_CHANGED), 0u);
}

TEST_F(AvApiTest, PickingUnderTheMouseGoesThroughTheUnprojection) {
    Agent(4, 1000, 0);
    AvCreateCharView(4, 1);
    // The bounds are set by hand to give the view a size the ray can meet. Up is negative z, so
    // the ray at z -50 passes above the agent's feet.
    AvGetView(4)->bounds[1][0] = 20;
    AvGetView(4)->bounds[1][1] = 100;
    AvUpdateViews(0.1f);  // into the partition with its radius
    TArray<HModel> list;
    u32 first, count;
    AvRender(&list, &first, 0.1f, &count);
    // The map double hands these two points to the pick. They give only a direction: the far point
    // lies at x 100, yet the agent at x 1000 is found.
    Map().near = {0, 0, -50};
    Map().far = {100, 0, -50};
    EXPECT_EQ(AvPickAgent(kAvKindChar, 0.5f, 0.5f), 4u);
    Map().far = Map().near;  // no direction
    EXPECT_EQ(AvPickAgent(kAvKindChar, 0.5f, 0.5f), 0u);
}

TEST_F(AvApiTest, TheGadgetAndItemTablesCreateAndRemoveViews) {
    Agent(6, 0, 0);
    Agent(7, 0, 0);
    // The clients reach the views through these tables of functions, so creating and destroying
    // through them must have the same effect as the direct calls.
    const GdCliViews* gadgets = AvGetGadgetViews();
    const ItCliViews* items = AvGetItemViews();
    gadgets->GadgetCreate(6, 3);
    items->CreateItemView(7, 8);
    EXPECT_EQ(AvGetType(6), kAvKindGadget);
    EXPECT_EQ(AvGetType(7), kAvKindItem);
    gadgets->GadgetDestroy(6);
    items->DestroyItemView(7);
    EXPECT_EQ(AvGetViewTableCount(), 0u);
}

TEST_F(AvApiTest, CinematicsHideTheViewsAndDrawThemOpaque) {
    Agent(2, 100, 0);
    AvCreateCharView(2, 1);
    // An opacity of 50 and a shadow quality of 3 both differ from what the cinematic forces, 255
    // and 1, so the restored values can be told from the forced ones.
    AvSetViewMaxOpacity(2, 50);
    AvSetShadowQuality(3);
    AvEnterCinematic();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_TRUE(AvGetView(2)->flags & ViewHidden);
    EXPECT_EQ(AvGetShadowQuality(), 1u);
    // The opacity is worked out in the frame, so one has to run after entering and again after
    // leaving before it can be read. The hidden flag and the shadow quality change at once.
    AvFrameUpdate(0.1f);
    EXPECT_EQ(AvGetView(2)->opacity, 255);
    AvLeaveCinematic();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_FALSE(AvGetView(2)->flags & ViewHidden);
    EXPECT_EQ(AvGetShadowQuality(), 3u);
    AvFrameUpdate(0.1f);
    EXPECT_EQ(AvGetView(2)->opacity, 50);
    EXPECT_EQ(AvPrefGet(0), 3u);
    // Preference 0 is the shadow quality seen from the other side: writing 2 there changes what
    // AvGetShadowQuality answers.
    AvPrefSet(0, 2);
    EXPECT_EQ(AvGetShadowQuality(), 2u);
}

// An interface sound plays the sound file the content gives its number, as
// the interface's own sounds play; a number past the table plays nothing.
std::vector<std::pair<std::u16string, u32>> s_played;

TEST_F(AvApiTest, AnInterfaceSoundPlaysItsNumbersFile) {
    // The trace captures nothing, so it records into the file-level list, which each case clears
    // first.
    ISndMain::SetPlayTrace([](const char16_t* name, u32 flags) { s_played.push_back({name, flags}); });
    struct Case {
        u32 index;
        bool plays;
    };
    // Index 22 is the last with a sound and 23 the first past the table; the largest u32 shows
    // that the bound is tested unsigned.
    for (const Case& c : {Case{0, true}, Case{22, true}, Case{23, false}, Case{0xFFFFFFFF, false}}) {
        s_played.clear();
        AvPlayInterfaceSound(c.index);
        if (!c.plays) {
            EXPECT_TRUE(s_played.empty()) << c.index;
            continue;
        }
        const u32 file = ConstSoundGetInterfaceFile(c.index);
        ASSERT_NE(file, 0u) << c.index << ": the content gives every number a sound";
        char16_t name[16];
        FileIdToName(file, name);
        ASSERT_EQ(s_played.size(), 1u) << c.index;
        EXPECT_EQ(s_played[0].first, std::u16string(name)) << c.index;
        EXPECT_EQ(s_played[0].second, 8258u) << c.index;
    }
    // The trace is set for the whole process and would go on recording in later tests.
    ISndMain::SetPlayTrace(nullptr);
}

}  // namespace
