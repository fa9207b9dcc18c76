/*
 * Runs the world view's frame: it builds the heads-up children on attach, moves the camera, draws
 * the world and answers the messages sent to the view. CView passes each toolkit message to a free
 * function, and these share s_view and the camera in s_eye, s_target and s_fov. The update
 * computes the camera, the draw uses it and leaves model lists and fog behind, and the
 * post-processing reads those. Child visibility is kept as hide reasons in s_view, so a cinematic,
 * the world map and the player's customising can each hide a child without undoing the others.
 */
#include "ui/world/GmView.h"

#include "ui/game/compass/Compass.h"
#include "ui/game/windows/GmHelpGuide.h"
#include "ui/game/worldmap/GmMapWorld.h"

#include <bit>
#include <cmath>
#include <vector>

#include "avatars/AvApi.h"
#include "net/gc/GcApi.h"
#include "base/rtl/EdAssert.h"
#include "platform/storage/File.h"
#include "ui/world/GmApi.h"
#include "client/MsnTeam.h"
#include "frames/FrCache.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "base/rtl/Time.h"
#include "client/CiCliApi.h"
#include "client/CtChatEdit.h"
#include "client/MsCliApi.h"
#include "client/MsCliProgress.h"
#include "const/ConstMission.h"
#include "engine/map/Map.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrRect.h"
#include "frames/FrContent.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProcManager.h"
#include "models/ModelApi.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "client/GuCliApi.h"
#include "client/CommCli.h"
#include "client/ChCliCmd.h"
#include "ui/UiApi.h"
#include "engine/controls/CtlTextBtn.h"
#include "ui/UiFrameQueue.h"
#include "ui/UiIcon.h"
#include "ui/UiRoot.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/options/DlgCustomize.h"
#include "ui/store/DnStat.h"
#include "ui/hud/GmSkMonitor.h"
#include "ui/hud/GmAgentSelection.h"
#include "ui/hud/GmAgentStatus.h"
#include "ui/hud/GmBundle.h"
#include "ui/hud/GmDmgMonitor.h"
#include "ui/hud/GmEffect.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmCinematicEffects.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmMatch.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/hud/GmPerf.h"
#include "ui/hud/GmSkBar.h"
#include "ui/hud/GmWeaponBar.h"
#include "ui/world/GmCam.h"
#include "ui/overhead/AtBase.h"
#include "ui/game/controls/GmCtlSkListContext.h"
#include "ui/game/observer/ObserveHud.h"
#include "ui/world/GmPerson.h"
#include "ui/world/GmViewInput.h"
#include "ui/world/GmViewNotify.h"
#include "ui/world/GmViewNotifyItems.h"
#include "ui/world/GmViewWindows.h"
#include "ui/world/GmWalk.h"
#include "avatars/AvAgent.h"
#include "avatars/AvManager.h"
#include "client/ChCliApi.h"
#include "client/ItCliApi.h"
#include "client/ChCliBuff.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/hud/GmProgress.h"
#include "ui/hud/GmStartMenu.h"
#include "ui/hud/GmStartMenuBase.h"

namespace {

// Child ids index View::hide directly, so the count is the last id plus one.
constexpr u32 kChildCount = kGmChildLast + 1;
constexpr u32 kPerfSwitch = 19;
constexpr float kFar = 48000.0f;
// The largest absolute coordinate that GmViewFrustumValid accepts for a frustum corner.
constexpr float kFrustumLimit = 1000000.0f;
// Seconds for the world map's fade and also for the timer that marks it open. The two must stay
// equal, or the heads-up children would vanish before or after the fade has ended.
constexpr float kMapFade = 0.3f;
// Played when a player's view detaches and also when the own agent gets up again.
constexpr u32 kLeaveSound = 265626;
constexpr u32 kDownSound = 265625;

// CreateHudChild passes the addresses of these as creation parameters, so they have to be objects
// with static storage and not plain literals.
constexpr u32 kQueueNotices = 0, kQueueHints = 2, kQueueDialogue = 3;

// The heads-up children, common ones first.
constexpr GmViewHudRow kHud[] = {
    {12, u"Chat", GmChatProc, 0, 0, false, 845, kGmHudAlways},
    {14, u"DamageMonitor", GmDmgMonitorProc, 0, 1, true, 51742, kGmHudAlways},
    {75, u"District", UiCtlDistrictProc, 2048, 0, false, 736, kGmHudDistrict},
    {76, u"DnStat", DnStatProc, 0, 0, false, 57883, kGmHudAlways},
    {84, u"MissionStatus", UiPlacementContainerProc, 0, 4, true, 59866, kGmHudAlways},
    {95, u"NotifyText", UiFrameQueueProc, 0, 0, false, 51771, kGmHudAlways},
    {7, u"Perf", GmPerfProc, 0, 8, true, kGmNoText, kGmHudPerf},
    {101, u"SkillMonitor", GmSkMonitorProc, 0, 1, true, 746, kGmHudAlways},
    {109, u"StartMenuBar", GmStartMenuProc, 32, 7, true, 749, kGmHudAlways},
    {110, u"Target", GmAgentSelectionProc, 0, 0, false, 750, kGmHudAlways},
    {85, u"ObserveAuto", ObserveAutoProc, 0, 0, false, 743, kGmHudObserver},
    {87, u"ObservedPartiesHud", ObservedPartiesHudProc, 0, -3, true, 744, kGmHudObserver},
    {91, u"NpcDialogue1", UiFrameQueueProc, 0, 0, false, 731, kGmHudPlayer},
    {92, u"NpcDialogue2", UiFrameQueueProc, 0, 0, false, 732, kGmHudPlayer},
    {11, u"Bundle", GmBundleProc, 0, 2, true, 734, kGmHudPlayer},
    {13, u"Compass", CompassProc, 0, -1, true, 735, kGmHudPlayer},
    {74, u"Effects", GmEffectProc, 1024, -2, true, 737, kGmHudPlayer},
    {94, u"Hint", UiFrameQueueProc, 0, 0, false, 741, kGmHudPlayer},
    {78, u"LevelProgress", GmLevelProgressProc, 0, 0, false, 739, kGmHudPlayer},
    {83, u"MissionProgress", GmMissionProgressProc, 0, 0, false, 742, kGmHudPlayer},
    {100, u"SkillBar", GmSkBarProc, 0x3000, 0, false, 745, kGmHudPlayer},
    {103, u"SkillWarmup", GmSkWarmupProc, 0, 1, true, 747, kGmHudPlayer},
    {102, u"SkillUpkeep", GmEffectProc, 3072, 0, false, 748, kGmHudPlayer},
    {107, u"StatEnergy", GmAgentStatusProc, 0x24800, 1, true, 738, kGmHudPlayer},
    {108, u"StatHealth", GmAgentStatusProc, 0x28800, 1, true, 740, kGmHudPlayer},
    {111, u"BtnTrade", CtlTextBtnProc, 0x8000, 0, false, 39368, kGmHudPlayer},
    {112, u"WeaponBar", GmWeaponBarProc, 0, 0, false, 752, kGmHudWeapons},
};

// Each row holds the child id, whether the child shows regardless of its record, and the
// preference slot of its placement. A child in both tables has a slot in each, for example Chat
// with 4 here and 5 for an observer, so the two arrangements are saved apart.
constexpr GmViewPlacementRow kPlayerPlaces[] = {
    {11, 1, 3},   {12, 0, 4},   {13, 0, 6},   {14, 0, 7},   {75, 0, 9},   {76, 0, 10},
    {74, 0, 11},  {78, 0, 28},  {83, 0, 13},  {84, 1, 14},  {91, 0, 0},   {92, 0, 1},
    {94, 0, 12},  {95, 0, 16},  {100, 0, 19}, {101, 0, 20}, {102, 0, 22}, {103, 0, 23},
    {109, 1, 25}, {107, 0, 27}, {108, 0, 29}, {110, 0, 30}, {111, 0, 32}, {112, 0, 33},
};
constexpr GmViewPlacementRow kObserverPlaces[] = {
    {12, 0, 5}, {14, 0, 8}, {84, 0, 15}, {85, 0, 17}, {87, 0, 18}, {101, 0, 21}, {103, 0, 24}, {109, 1, 26}, {110, 0, 31},
};
// GmViewHudPlacementTable repeats 24 and 9 as literals; a row added to a table needs the number
// changed there as well.
static_assert(sizeof kPlayerPlaces / sizeof *kPlayerPlaces == 24);
static_assert(sizeof kObserverPlaces / sizeof *kObserverPlaces == 9);
// OnWindowList stops copying at kUiWindowListMax but reports the full row count, so the longer
// table has to fit.
static_assert(sizeof kPlayerPlaces / sizeof *kPlayerPlaces <= kUiWindowListMax);

// Checks at compile time that every placed child has a row in kHud and an id that fits View::hide.
// Without it a mistyped id would go unnoticed, since placing a child that does not exist does
// nothing.
constexpr bool PlacesAreHudChildren(const GmViewPlacementRow* rows, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        bool found = false;
        for (const GmViewHudRow& h : kHud) found = found || h.id == rows[i].child;
        if (!found || rows[i].child > kGmChildLast) return false;
    }
    return true;
}

// The state of the one world view. OnAttach replaces it with a fresh View, and a frame of 0 means
// that no view stands, which Child and GmViewGet rely on.
struct View {
    u32 frame = 0;
    u32 flags = 0;
    u32 fogColour = 0;  // the map's fog colour, 0xAARRGGBB: the picture's background
    // Bit r of a child's byte means hidden for reason r, 0 to 3. The child shows only while the
    // whole byte is 0.
    u8 hide[kChildCount] = {};
    float width = 0, height = 0;
    float mouseX = 0, mouseY = 0;
    u32 hoverType = 0;
    u32 hoverCalls = 0;
    // Filled by OnDraw and read again by PostProcess, so both lists have to outlive the draw
    // message.
    TArray<HModel> models{64}, transformed{64};
    // The agent views' entries of models: each holds a reference of its own.
    u32 viewsFirst = 0, viewsCount = 0;
    u32 vendorAgent = 0;
    u32 lastTradeMs = 0;
    // Raised from outside through GmViewInteractionAdd; OnTick wears it down by the smoothed time
    // and stops it at 0.
    float interaction = 0;
    u32 observer = 0;
    u32 nameMask = 0, autoMask = 0;
    // The creation parameter of the view. Bit 0 announces a cinematic on entry, which OnAttach
    // then waits for.
    u32 connectFlags = 0;
    // The notification codes OnDetach has to unregister.
    std::vector<u32> registered;
};
View s_view;
// Written by OnUpdate and read by the draw and by each later camera application. They start out
// equal, which stands for no camera yet: an eye on its target gives no direction and is not
// applied.
Vec3 s_eye{}, s_target{};
float s_fov = 1.3089969f;
void (*s_drawRecorder)(const char*) = nullptr;

void Record(const char* call) {
    if (s_drawRecorder) s_drawRecorder(call);
}

HGrDevice Device() {
    return static_cast<HGrDevice>(IUiApi::Device());
}

void PlayFile(u32 file, u32 flags) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    SndPlay(name, flags);
}

// Gives 0 without a view as well as without the child, so callers need a single test for both.
u32 Child(u32 id) {
    return s_view.frame ? FrameGetChild(s_view.frame, id) : 0;
}

// Null when the map id lies outside the mission table, so the row has to be tested before a word
// of it is read.
const u32* MissionRow() {
    const u32 map = MsCliGetMapId();
    return map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

// A word of the current map's mission row; 0 without a map.
u32 RowWord(u32 word) {
    const u32* row = MissionRow();
    return row ? row[word] : 0;
}

// kGmNoText marks a row without a title, such as Perf; it must not reach TextGet.
void ShowTitle(u32 frame, u32 title) {
    if (title != kGmNoText) FrameSetTitle(frame, TextGet(title));
}

// Creates one child from its table row, then sets layer and title, tells it the agent or district
// it stands for, and last applies its visibility. It returns 0 if the frame could not be made, and
// nothing is sent in that case.
u32 CreateHudChild(const GmViewHudRow& row) {
    uintptr_t param = 0;
    // The row's style holds except for the skill bar in instance type 0, which gets 0x3800 in
    // place of 0x3000.
    u32 style = row.style;
    if (row.id == 95) param = uintptr_t(&kQueueNotices);
    else if (row.id == 94) param = uintptr_t(&kQueueHints);
    else if (row.id == 91 || row.id == 92) param = uintptr_t(&kQueueDialogue);
    // A link text button: the product's web link would open a page, not tell the view.
    else if (row.id == 111) param = uintptr_t(TextGet(1094));
    else if (row.id == 100 && MsCliGetInstanceType() == 0) style = 0x3800;
    const u32 f = FrameCreate(s_view.frame, style, row.id, row.proc, param, row.name);
    if (!f) return 0;
    if (row.hasLayer) FrameSetLayer(f, row.layer);
    ShowTitle(f, row.title);
    const u32 own = ChCliGetOwnAgentId();
    switch (row.id) {
        case 75: {
            // The selector's own record of the player's district.
            const UiDistrictRecord r{s32(MsCliGetMapId()), s32(GcGetDistrictLanguage()), s32(MsCliGetDistrictRegion()),
                                     MsCliGetDistrict()};
            FrameSendMessage(f, UI_DISTRICT_MSG_SET, uintptr_t(&r), 0);
            break;
        }
        case 84: UiPlacementContainerAddChild(f, {0, 0, GmMissionStatusProc, 0}); break;
        case 111:
            // The trade button starts hidden for its own reason, so it stays out of sight until
            // that reason is cleared, even when no other applies.
            GmViewChildSetHidden(s_view.frame, 111, 0, kGmHideOwn);
            break;
        // Effects and SkillUpkeep run the same procedure and differ by style, 1024 against 3072,
        // so both take the same message.
        case 74: case 102: FrameSendMessage(f, GM_EFFECT_MSG_SET_AGENT, own, 0); break;
        case 107: case 108: FrameSendMessage(f, GM_STATUS_MSG_AGENT, own, 0); break;
        case 100: FrameSendMessage(f, GM_SKBAR_MSG_AGENT, own, 0); break;
        default: break;
    }
    // A hide reason can be set while the child does not exist yet; the new frame picks it up here.
    if (!GmViewChildVisible(row.id)) FrameShow(f, 0);
    return f;
}

// Walks kHud once and creates the rows whose set fits the session. The choice is made on entry
// only, so a child left out here does not appear later through a visibility change.
void HudCreate() {
    const u32 instance = MsCliGetInstanceType();
    for (const GmViewHudRow& row : kHud) {
        bool make = false;
        switch (row.set) {
            case kGmHudAlways: make = true; break;
            case kGmHudObserver: make = s_view.observer; break;
            case kGmHudPlayer: make = !s_view.observer; break;
            // Needs both instance type 0 and a district number above 0.
            case kGmHudDistrict: make = instance == 0 && MsCliGetDistrict() > 0; break;
            case kGmHudPerf: make = ParamGetSwitch(kPerfSwitch) != 0; break;
            // A player has the weapon bar unless the instance type is 1 and mission word 0 is 5.
            // RowWord gives 0 without a mission row, so the bar is then created.
            case kGmHudWeapons: make = !s_view.observer && !(instance == 1 && RowWord(0) == 5); break;
            default: break;
        }
        if (make) CreateHudChild(row);
    }
}

// Brings the view and the modules it drives to their starting state, with the player's preferences
// applied. OnAttach must call it before the children are created, because it clears the hide bytes
// that CreateHudChild reads, and after the observer field is set, because several steps depend on
// it.
void ResetState() {
    View& v = s_view;
    v.flags = 0;
    v.vendorAgent = 0;
    // Dates the last trade a minute back, so the time since then already reads 60000 ms on entry.
    // A clock below 60000 wraps around, and an unsigned difference still comes out right.
    v.lastTradeMs = TimeGetMs() - 60000;
    v.nameMask = 0;
    AvSelectSetOptionA(PrGetFlag(57));
    AvSelectSetOptionB(PrGetFlag(58));
    AvSetDisplayFlag(PrGetFlag(17));
    // With the flags cleared above, the name-key mask is 0 and equals the stored one, so this call
    // stamps only the automatic mask on the agent views.
    GmViewSetNameDisplay();
    if (!FrameIsDisplayed(v.frame)) AvHideAll();
    for (u8& h : v.hide) h = 0;
    UiIconSharedImageCreate();
    AtInit();
    GmCamSetTargetAgent(AvGetFocusAgent());
    GmCamReset();
    GmCamSetRequest(6, v.observer);
    GmCamSetRequest(7, v.observer && PrGetFlag(24));
    GmCamSetRequest(8, MsCliGetInstanceType() == 0);
    // An observer without the automatic follow tells the server so.
    if (v.observer && !PrGetFlag(24)) ChCliSendMsg38(0);
    GmCamSetInvertY(PrGetFlag(22));
    SkListContextSyncAll();
    GmWalkShutdown();
    GmWalkSetDoubleTap(PrGetFlag(66));
    // The shutdown above forgets the player: it is set after it, or the
    // movement keys would steer nobody.
    if (!v.observer) GmWalkSetPlayer(MsCliGetPlayerId());
    // The two click flags are negative: a preference that is off sets the flag. OnPrefChanged
    // inverts the value in the same way.
    if (!PrGetFlag(23)) v.flags |= kGmViewNoClickWalk;
    if (!PrGetFlag(21)) v.flags |= kGmViewNoClickAction;
    // Bit 0x20000 of mission word 4 makes OnDraw include the collected models in the reflection
    // pass.
    if (MsCliGetInstanceType() == 1 && (RowWord(4) & 0x20000)) v.flags |= kGmViewAgentModelPass;
}

void PlayerMarkersCreate() {
    // The markers must be made before the party child exists, so the order of calls in OnAttach
    // matters here.
    KV_ASSERTM(!Child(kGmChildParty), "GmView");
    if (!GmViewPlayerMarkersAllowed()) return;
    TArray<u32> views;
    // The player's mask is the observer's 0x100 plus 0x2000000, a bit that HoverUpdate also adds
    // for players only. Agents without an owner get no marker.
    AvCollectViews(s_view.observer ? 256 : 0x2000100, &views);
    for (u32 i = 0; i < views.Count(); ++i)
        if (const u32 owner = GmApiAgentOwner(views[i])) GmViewPlayerMarkerCreate(s_view.frame, owner);
}

// Creates the match display at most once per attach. It runs on attach, or at the end of the
// cinematic when one is awaited.
void MatchIntroOnce() {
    if (s_view.flags & kGmViewMatchShown) return;
    const u32 type = RowWord(3);
    if (MsCliGetInstanceType() == 1 && (type == 3 || type == 12 || type == 16) && MsCliGetTeamCount() > 1)
        GmMatchCreate(s_view.frame);
    // Set even when the map has no match to show, so the question is settled for the rest of the
    // stay and a later cinematic does not raise it again.
    s_view.flags |= kGmViewMatchShown;
}

// The guild's waiting counts on entering a town: each as a chat line.
void GuildCountersShow() {
    if (MsCliGetInstanceType() != 0) return;
    // Counters 2, 0 and 1, on chat channel 10 as the client's other notices.
    constexpr struct {
        u32 counter, text;
    } kCounters[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    // A counter at 0 gives no line.
    for (const auto& c : kCounters)
        if (const u32 count = GuCliGetCounter(c.counter)) CommCliShowText(10, TextFormat(c.text, {TextNum(1, count)}));
}

// Builds the view in an order that matters: fresh state, children, layout, saved placements, then
// keys and notifications. Registering last lets the registered messages meet children that already
// stand.
void OnAttach(u32 f, uintptr_t param) {
    s_view = View{};
    // Set before anything else, because Child, GmViewGet and the creation of the children all work
    // from this id.
    s_view.frame = f;
    s_view.connectFlags = u32(param);
    // Fixed for the life of the view: it picks the heads-up rows, the placement table and the
    // masks, all of which have to agree.
    s_view.observer = MsCliIsObserving();
    CtChatEditEnableNames();
    FrameUpdateFlags(FrFrameFromId(f), 0, 0, 0);
    ResetState();
    PlayerMarkersCreate();
    HudCreate();
    GmViewStartMenuIconsCreate(f);
    GmViewWindowsRestore(f);
    FrameApplyLayout(f, u"GmView");
    // Comes after the layout so that the anchors the player saved win over it.
    GmViewHudPlacementsApply();
    GmViewRegisterKeys(f);
    GmViewRegisterNotifications(f);
    FrameSetMouseFlags(f, 47, 0);
    const u32* row = MissionRow();
    // Mission word 3 equal to 4 holds the map title back until this flag is cleared.
    if (row && row[3] == 4) s_view.flags |= kGmViewBannerAwaitsGuild;
    else s_view.flags &= ~kGmViewBannerAwaitsGuild;
    u32 style = 128;
    // With a cinematic announced, the children are hidden for reason 1, the title and the match
    // display wait, and the cinematic child gets style 1152, which is 128 plus 1024.
    // GmViewCinematicStart ends the pending state and GmViewCinematicEnd brings the children back.
    if (s_view.connectFlags & 1) {
        s_view.flags |= kGmViewBannerAwaitsCinematic | kGmViewCinematicPending;
        GmViewHudShowAll(f, 1, 0);
        style = 1152;
    } else {
        s_view.flags &= ~kGmViewBannerAwaitsCinematic;
        MatchIntroOnce();
    }
    if (const u32 c = FrameCreate(f, style, kGmChildCinematic, GmCinematicEffectsProc, 0, nullptr)) {
        FrameSetLayer(c, 5);
        // It covers the view: the mouse goes through it to the world.
        FrameSetMouseFlags(c, 0, ~0u);
    }
    // Both waits must be over. After an awaited cinematic GmViewCinematicEnd makes the same check
    // for the guild flag.
    if (!(s_view.flags & (kGmViewBannerAwaitsCinematic | kGmViewBannerAwaitsGuild))) GmLabelShowMapTitle(f);
    GuildCountersShow();
    GmViewHeroRemindersShow(f);
    // A map without a mission row is reported to the guide too; only word 3 equal to 14 keeps it
    // out.
    if (!row || row[3] != 14) GmHelpGuideMapEntered(MsCliGetMapId(), MsCliGetInstanceType());
    // Items the server handed over wait in the auxiliary bag (6) to be accepted.
    if (ItCliHasOwnInventory() && ItCliGetBagUsedCount(6)) GmViewWindowShow(f, kGmRowInvAuxiliary, 1, 0);
    FrameRegisterNotify(f, FrMsgUpdateAll);
    FrameRegisterNotify(f, FrMsgTick);
    FrameRegisterNotify(f, FrMsgDraw);
    // The toolkit tells only registered frames of a new key map: without it
    // the windows' key texts would keep the old keys.
    FrameRegisterNotify(f, FrMsgKeyMapChanged);
    // Cache drawing brings the message in which PostProcess runs; without it the world would stay
    // unprocessed.
    FrameEnableCacheDraw(f, 1);
}

// Gives back the references that come with the agent views' entries, and only those: with first 10
// and count 3 it closes models 10, 11 and 12. It has to run before the list is truncated or
// destroyed, as the handles would be lost. Clearing the range makes a second call harmless.
void CloseViewModels() {
    for (u32 i = s_view.viewsFirst; i < s_view.viewsFirst + s_view.viewsCount && i < s_view.models.Count(); ++i)
        HandleClose(s_view.models[i]);
    s_view.viewsFirst = s_view.viewsCount = 0;
}

// Takes down what OnAttach set up, with the modules stopped before the leave broadcast goes out.
// The frame id is cleared last, so code reached from here can still find the view.
void OnDetach(u32 f) {
    if (!s_view.observer) PlayFile(kLeaveSound, 65);
    CtChatEditDisableNames();
    GmViewDevKeysRelease();
    GmWalkShutdown();
    GmCamReset();
    AtShutdown();
    UiIconReleaseAll();
    for (u32 code : s_view.registered) FrameUnregisterNotify(f, code);
    const u32 ab[2] = {0, 0};
    FrameBroadcast(UI_MSG_LEAVE_WORLD, uintptr_t(ab), 0);
    s_view.width = s_view.height = 0;
    // The references go before Destroy drops the list that holds their handles.
    CloseViewModels();
    s_view.models.Destroy();
    s_view.transformed.Destroy();
    s_view.frame = 0;
}

// Movement and agents follow the smoothed time, while the mission client gets the raw time. An
// observer steers nobody, so the walk update is left out.
void OnTick(const FrTickMsg* m) {
    if (!m) return;
    if (!s_view.observer) GmWalkUpdate(m->smoothed);
    AvFrameUpdate(m->smoothed);
    MsCliTick(m->raw);
    s_view.interaction = std::max(0.0f, s_view.interaction - m->smoothed);
}

// Computes the camera once per frame, then applies it and hands it to the agents before the
// overhead avoidance runs, so they work with this frame's view. A missing message counts as zero
// seconds, which leaves the person delays where they are.
void OnUpdate(u32 f, const FrUpdateAllMsg* m) {
    UiRootRunServices(m);
    GmCamUpdate(m ? m->smoothed : 0, &s_eye, &s_target, &s_fov);
    GmViewApplyCamera(f, s_eye, s_target, s_fov);
    AvSetCamera(s_eye, s_target);
    AtAvoidUpdate();
    GmPersonTick(m ? m->smoothed : 0);
}

// Finds the agent under the mouse and from it sets the hovered agent and the cursor. During a
// cinematic it clears the cursor and forgets the type, so the first pick that finds an agent
// afterwards loads the cursor anew.
void HoverUpdate(u32 f) {
    if (CiCliIsPlaying()) {
        FrameClearCursor(f);
        s_view.hoverType = 0;
        return;
    }
    // Works on one call in four to spare picks. The counter is read before it is raised, so calls
    // 0, 4 and 8 go through and the first draw already picks.
    if (s_view.hoverCalls++ % 4) return;
    u32 picked = 0;
    if (s_view.flags & kGmViewMouseOver) {
        // A drag picks with the single bit 0x200, other movement with the wider mask; for a player
        // both get 0x2000000 added.
        u32 mask = s_view.flags & kGmViewDragOver ? 0x200 : 0x40026DB;
        if (!s_view.observer) mask |= 0x2000000;
        picked = AvPickAgent(mask, s_view.mouseX, s_view.mouseY);
        // The hovered agent changes only after the mouse has moved, with no hold in force and no
        // button down, so dragging with a button leaves it alone. The cursor below follows the
        // pick in any case.
        if ((s_view.flags & kGmViewMouseMoved) && !(s_view.flags & kGmViewHoverHeld) && !FrameIsMouseButtonDown(0) &&
            !FrameIsMouseButtonDown(1) && !FrameIsMouseButtonDown(2))
            AvSetHover(picked);
    }
    const u32 type = picked ? AvGetType(picked) : 0;
    // The cursor is loaded on a change of type and not on every pick.
    if (type == s_view.hoverType) return;
    s_view.hoverType = type;
    if (!type) {
        FrameClearCursor(f);
        return;
    }
    // The low byte of the type is the agent's kind. Only a character of allegiance 3 gets the foe
    // cursor; other picks get the common one.
    const bool foe = (type & 0xFF) == kAvKindChar && GmApiAgentAllegiance(picked) == 3;
    char16_t name[8] = {};
    FileIdToName(foe ? kGmCursorFoe : kGmCursorAgent, name);
    FrameLoadCursor(f, name);
}

// Draws the world in a fixed order: model clock, map view, agent models, reflection, map, flush.
// Each step is reported through Record, so tests can see the order change. Without a current map
// only the model clock moves on.
void OnDraw(u32 f, const FrDrawMsg* m) {
    const float seconds = m ? m->seconds : 0;
    const u32 clock = TimeGetMs();
    ModelAdvanceClock(seconds);
    Record("ModelAdvanceClock");
    if (!MapGetCurrent()) return;
    Vec3 direction{0, 1, 0};
    const Vec3 up{0, 0, -1};
    MapUpdateView(s_eye, s_target, clock, up, &direction);
    Record("MapUpdateView");
    ModelViewChanged(s_eye.x, s_eye.y, s_eye.z, direction.x, direction.y, direction.z);
    Record("ModelViewChanged");
    // The references from the last draw are released before Truncate forgets their handles.
    CloseViewModels();
    s_view.models.Truncate(0);
    s_view.transformed.Truncate(0);
    u32 first = 0, count = 0;
    // Adds the models to the list and reports which stretch of it belongs to the agent views; that
    // stretch must be kept for CloseViewModels.
    AvRender(&s_view.models, &first, seconds, &count);
    s_view.viewsFirst = first, s_view.viewsCount = count;
    Record("AvRender");
    if (count) GrModelsSetDefaultLightZone(count, s_view.models.Ptr() + first);
    HoverUpdate(f);
    // The reflection pass runs between push and pop, so that the main view is back in force for
    // MapDraw.
    ModelPushView();
    Record("ModelPushView");
    if (s_view.flags & kGmViewAgentModelPass) {
        MapDrawReflection(s_view.models.Count(), s_view.models.Ptr(), clock);
        Record("MapDrawReflection+agents");
    } else {
        MapDrawReflection(0, nullptr, clock);
        Record("MapDrawReflection");
    }
    ModelPopView();
    Record("ModelPopView");
    u32 fog = 0;
    u8 fogColour[4] = {};
    MapDraw(&s_view.models, &s_view.transformed, MapDrawArgs{clock, &fog, fogColour});
    Record("MapDraw");
    // Kept as a flag because PostProcess runs in a later message and passes it on.
    if (fog) s_view.flags |= kGmViewPostInput;
    else s_view.flags &= ~kGmViewPostInput;
    // Packs the bytes with the last one highest: 10, 20, 30, FF in hex become 0xFF302010.
    s_view.fogColour = u32(fogColour[3]) << 24 | u32(fogColour[2]) << 16 | u32(fogColour[1]) << 8 | fogColour[0];
    GrDeviceFlush(Device());
    Record("GrDeviceFlush");
}

// Works on the lists, flag and colour the last OnDraw left. It is skipped while the fully opened
// world map covers the view, and while an announced cinematic has not yet begun.
void PostProcess() {
    if ((s_view.flags & kGmViewWorldMapOpen) && GmViewChildVisible(kGmChildWorldMap) && Child(kGmChildWorldMap)) return;
    if (s_view.flags & kGmViewCinematicPending) return;
    PostProcRender(s_view.models.Count(), s_view.models.Ptr(), s_view.transformed.Count(), s_view.transformed.Ptr(),
                   s_view.flags & kGmViewPostInput ? 1 : 0, &s_view.fogColour);
    Record("PostProcRender");
}

void OnSize(u32 f, const FrSizeMsg* m) {
    if (!m) return;
    if (const u32 score = Child(kGmChildScore)) {
        // The score takes 40 percent of the width, centred: 1000 wide gives 400 at x 300. Its top
        // lies 95 above the bottom edge, or 195 while a cinematic is pending, so a height of 800
        // gives 705 or 605.
        const float w = 0.4f * m->clientWidth;
        const float top = m->clientHeight - 95 - (s_view.flags & kGmViewCinematicPending ? 100 : 0);
        FrameSetRect(score, {(m->clientWidth - w) / 2, top}, {w, 0});
    }
    const HGrDevice d = Device();
    // Device mode 0 selects the full-screen layout; a missing device falls back to the windowed
    // one.
    FrameApplyLayout(f, d && GrDeviceGetMode(d) == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
    s_view.width = m->clientWidth;
    s_view.height = m->clientHeight;
}

// Runs when the fade-in has ended. The open flag and hide reason 2 are set only now, so the
// heads-up children stay visible under the map while it is still translucent.
void WorldMapOpened(u32 f) {
    const u32 map = Child(kGmChildWorldMap);
    KV_ASSERTM(map != 0, "GmView");
    FrameSetUserValue(map, kGmMapOpen);
    s_view.flags |= kGmViewWorldMapOpen;
    GmViewHudShowAll(f, 2, 0);
}

void OnTimer(u32 f, const FrTimerMsg* t) {
    if (!t) return;
    if (t->id == kGmViewTimerError) {
        const u32 error = Child(kGmChildError);
        KV_ASSERTM(error != 0, "GmView");
        FrameFade(error, 1, 0, 1.5f, 1);
    } else if (t->id == kGmViewTimerWorldMap) {
        // Killed on its first firing, so that WorldMapOpened runs once for each opening.
        FrameKillTimer(f, kGmViewTimerWorldMap);
        WorldMapOpened(f);
    }
}

void OnPrefRecordChanged(uintptr_t w, uintptr_t l) {
    // The record pointer is only tested. The placement is read again from the preferences by its
    // slot, so the store must already hold the new values.
    if (!l) {
        LogPrintA(2, "GmView: a window record change without its record");
        return;
    }
    GmViewHudPlacementChanged(u32(w));
}

// Fills the asker's record in place from the placement table that fits the session, which lets the
// customising side list the movable children without knowing the view.
void OnWindowList(uintptr_t w) {
    auto* list = reinterpret_cast<UiWindowList*>(w);
    if (!list) {
        LogPrintA(2, "GmView: a window-list query without its record");
        return;
    }
    u32 n = 0;
    const GmViewPlacementRow* rows = GmViewHudPlacementTable(s_view.observer, &n);
    list->owner = s_view.frame;
    list->count = n;
    for (u32 i = 0; i < n && i < kUiWindowListMax; ++i) {
        list->ids[i] = rows[i].child;
        list->flags[i] = rows[i].always;
        list->records[i] = rows[i].slot;
    }
    list->firstPlaceId = kGmViewFirstPlaceId;
}

// The value words of the shake records are float bits.
float Bits(u32 word) {
    return std::bit_cast<float>(word);
}

// Computes the view afresh and leaves s_eye and s_target alone, so asking does not move the
// camera. The eye and look-at outputs are required; the field of view is written only if it was
// asked for.
void OnCameraQuestion(uintptr_t w) {
    auto* ask = reinterpret_cast<CiCliCameraAsk*>(w);
    if (!ask || !ask->lookAt || !ask->eye) {
        LogPrintA(2, "GmView: a camera question without its outputs");
        return;
    }
    Vec3 eye, target;
    float fov = 0;
    GmCamComputeView(&eye, &target, &fov);
    ask->lookAt[0] = target.x, ask->lookAt[1] = target.y, ask->lookAt[2] = target.z;
    ask->eye[0] = eye.x, ask->eye[1] = eye.y, ask->eye[2] = eye.z;
    if (ask->fov) *ask->fov = fov;
}

void OnEffectAdded(uintptr_t w) {
    const auto* added = GmViewPayload<ChCliBuffAdded>(w, "an effect");
    if (!added || !added->entry) return;
    // The camera reacts to effects on the player's own agent only.
    if (added->agent != ChCliGetOwnAgentId()) return;
    const auto* e = static_cast<const ChCliTargetEffect*>(added->entry);
    GmCamEffectAdded({e->skill, e->value, e->buffId});
}

void OnOwnStopped(u32 f) {
    const u32 vendor = s_view.vendorAgent;
    // The windows stay open while the vendor agent is still hovered or selected. With no vendor
    // noted they close whenever the agent stops.
    if (!vendor || (AvGetHover() != vendor && AvGetSelected() != vendor)) GmViewNpcWindowsClose(f);
    GmWalkBeginPointWalk();
}

// The preference store sends the flag's index and its new value as words.
void OnPrefChanged(uintptr_t index, uintptr_t l) {
    const u32 value = u32(l);
    // Applies a changed preference at once, without entering the world again. A preference that
    // should act during play needs a case here as well as its reading in ResetState.
    switch (u32(index)) {
        case 21: GmViewSetFlagBits(kGmViewNoClickAction, !value); break;
        case 22: GmCamSetInvertY(value); break;
        case 23: GmViewSetFlagBits(kGmViewNoClickWalk, !value); break;
        case 59: GmViewSetNameDisplay(); break;
        case 66: GmWalkSetDoubleTap(value); break;
        case 17: AvSetDisplayFlag(value); break;
        case 57: AvSelectSetOptionA(value); break;
        case 58: AvSelectSetOptionB(value); break;
        default: break;
    }
}

// Returns 1 when the message is answered, and OnControl then keeps it from the default procedure.
// A payload that GmViewPayload turns down skips the action but still counts as answered. Codes
// without a case go to the notification module first and to the items module only if that one
// declines.
u32 OnNotification(u32 f, u32 code, uintptr_t w, uintptr_t l) {
    switch (code) {
        case UI_MSG_CINEMATIC_CAMERA: OnCameraQuestion(w); return 1;
        case UI_MSG_OBSERVED_AGENT_CHANGED:
            if (const auto* o = GmViewPayload<AvObservedAgent>(w, "an observed agent")) GmCamSetMarkerAgent(o->agentId);
            return 1;
        case UI_MSG_CINEMATIC_BLUR:
            // In spite of its code this starts a camera shake from two float words; the next case
            // takes three for the smooth one.
            if (const u32* r = GmViewPayload<u32>(w, "a shake")) GmCamShake(Bits(r[0]), Bits(r[1]));
            return 1;
        case UI_MSG_CINEMATIC_SHAKE:
            if (const u32* r = GmViewPayload<u32>(w, "a shake")) GmCamShakeSmooth(Bits(r[0]), Bits(r[1]), Bits(r[2]));
            return 1;
        case UI_MSG_SERVER_VALUE_71:
            // The first two words are float bits, but the third is the agent id and must not be
            // converted.
            if (const u32* r = GmViewPayload<u32>(w, "a shake")) GmCamShakeAtAgent(Bits(r[0]), Bits(r[1]), r[2]);
            return 1;
        case UI_MSG_SERVER_VALUE_72:
            if (const auto* p = GmViewPayload<CharMsgPlaced>(w, "a shake"))
                GmCamShakeAtPoint(Bits(p->value1), Bits(p->value2), p->position.x, p->position.y);
            return 1;
        case UI_MSG_BUFF_TARGET_ADDED: OnEffectAdded(w); return 1;
        case UI_MSG_BUFF_TARGET_REMOVED: GmCamEffectRemoved(u32(w)); return 1;
        case UI_MSG_OWN_AGENT_DOWN:
            // Camera request 1 stands until the own agent is up again. An observer gets the camera
            // change without the screen effect and sound.
            GmCamSetRequest(1, 1);
            if (!s_view.observer) {
                const u8 black[3] = {0, 0, 0};
                PostProcEffectStart(4.0f);
                PostProcSetEffectColor(black, 0.4f, 1.0f);
                PlayFile(kDownSound, 65);
            }
            return 1;
        case UI_MSG_OWN_AGENT_UP:
            GmCamSetRequest(1, 0);
            // Stops automatic running, so that an agent just back up does not carry on with a run
            // from before.
            GmWalkStopAutoRun();
            if (!s_view.observer) {
                PostProcEffectFade(1.0f);
                PlayFile(kLeaveSound, 65);
            }
            return 1;
        case UI_MSG_CONTROLLED_PLAYER:
            if (const u32* r = GmViewPayload<u32>(w, "a controlled player"); r && !s_view.observer) GmWalkSetPlayer(*r);
            return 1;
        case UI_MSG_CONTROLLED_STOPPED: OnOwnStopped(f); return 1;
        case UI_MSG_PREF_CHANGED: OnPrefChanged(w, l); return 1;
        case UI_MSG_SELECT_AGENT:
            if (const u32* r = GmViewPayload<u32>(w, "a selection")) GmViewSelectAgentRequest(r[0], r[1]);
            return 1;
        case UI_MSG_SELECT_PLAYER:
            if (const u32* r = GmViewPayload<u32>(w, "a selection")) GmViewSelectPlayerRequest(r[0], r[1]);
            return 1;
        case UI_MSG_AGENT_VIEW_REMOVED: GmCamOnAgentGone(u32(w)); return 1;
        case UI_MSG_FOCUS_AGENT_CHANGED:
            if (const u32* agent = GmViewPayload<u32>(w, "a focus change")) GmCamSetTargetAgent(*agent);
            return 1;
        case UI_MSG_CINEMATIC_PLAYING: GmViewCinematicStart(f); return 1;
        case UI_MSG_CINEMATIC_ENDED: GmViewCinematicEnd(f); return 1;
        case UI_MSG_WINDOW_PLACEMENT_CHANGED: GmViewWindowPlacementSave(f, u32(w)); return 1;
        case UI_MSG_PREF_RECORD_CHANGED: OnPrefRecordChanged(w, l); return 1;
        case UI_MSG_WINDOW_LIST: OnWindowList(w); return 1;
        case UI_MSG_HERO_SKILL_TOGGLE_QUERY:
            // Writes the masked flag itself and not 0 or 1, so the asker should test for nonzero.
            if (u32* out = reinterpret_cast<u32*>(w)) *out = s_view.flags & kGmViewActionHeld;
            return 1;
        default:
            if (GmViewNotifyRoute(f, code, w, l)) return 1;
            return GmViewNotifyItemsRoute(f, code, w, l);
    }
}

// Sorts what the children report. The compass question is answered first and goes no further;
// everything else is shown to the input and items handlers, after which a start menu icon may
// claim it. What remains concerns the world map or a window.
void OnChildNotify(u32 f, const FrNotifyInfo* n) {
    if (!n) return;
    if (n->childId == kGmChildCompass && n->code == COMPASS_NOTIFY_VIEW_DIRECTION) {
        if (n->wparam) *reinterpret_cast<Vec3*>(n->wparam) = GmCamGetViewDirection();
        return;
    }
    GmViewInputChildNotify(f, n);
    GmViewNotifyItemsChildNotify(f, n);
    if (GmViewStartMenuIconNotify(f, n)) return;
    // The world map closes itself (its Close button, or after a travel).
    if (n->childId == kGmChildWorldMap && n->code == 6) {
        const u32 map = Child(kGmChildWorldMap);
        // Toggling a map that is already closing would open it again, so its close report is
        // ignored in that state.
        if (map && FrameGetUserValue(map) != kGmMapClosing) GmViewWorldMapToggle(f);
        return;
    }
    // Window children have consecutive ids, so the id less kGmChildWindowFirst is the window's
    // row.
    if (n->childId >= kGmChildWindowFirst && n->childId < kGmChildWindowFirst + kGmWindowCount)
        GmViewWindowChildNotify(f, n->childId - kGmChildWindowFirst, n);
}

// The codes the view answers itself. Each needs a case in OnNotification and a row in
// kDescriptors; a code missing here is never registered by the view, whatever the other two say.
constexpr u32 kCodes[] = {UI_MSG_AGENT_VIEW_REMOVED,       UI_MSG_FOCUS_AGENT_CHANGED, UI_MSG_CINEMATIC_PLAYING,
                          UI_MSG_CINEMATIC_ENDED,          UI_MSG_WINDOW_PLACEMENT_CHANGED,
                          UI_MSG_PREF_RECORD_CHANGED,      UI_MSG_WINDOW_LIST,
                          UI_MSG_CINEMATIC_CAMERA,         UI_MSG_OBSERVED_AGENT_CHANGED,
                          UI_MSG_CINEMATIC_BLUR,           UI_MSG_CINEMATIC_SHAKE,
                          UI_MSG_SERVER_VALUE_71,          UI_MSG_SERVER_VALUE_72,
                          UI_MSG_BUFF_TARGET_ADDED,        UI_MSG_BUFF_TARGET_REMOVED,
                          UI_MSG_OWN_AGENT_DOWN,           UI_MSG_OWN_AGENT_UP,
                          UI_MSG_CONTROLLED_PLAYER,        UI_MSG_CONTROLLED_STOPPED,
                          UI_MSG_PREF_CHANGED,             UI_MSG_SELECT_AGENT,
                          UI_MSG_SELECT_PLAYER,            UI_MSG_HERO_SKILL_TOGGLE_QUERY};

// Tells what each code's payload is and how many bytes it has. The sizes match what OnNotification
// reads: the blur code has 8 bytes for two floats, the shake code 12 for three.
constexpr GmViewNotifyDescriptor kDescriptors[] = {
    {UI_MSG_AGENT_VIEW_REMOVED, kGmPayAgent, 0},
    {UI_MSG_FOCUS_AGENT_CHANGED, kGmPayRecord, 4},
    {UI_MSG_CINEMATIC_PLAYING, kGmPayRecord, 4},
    {UI_MSG_CINEMATIC_ENDED, kGmPayNone, 0},
    {UI_MSG_WINDOW_PLACEMENT_CHANGED, kGmPayFrame, 0},
    {UI_MSG_PREF_RECORD_CHANGED, kGmPaySlot, sizeof(PrWindowPos)},
    {UI_MSG_WINDOW_LIST, kGmPayRecord, sizeof(UiWindowList)},
    {UI_MSG_CINEMATIC_CAMERA, kGmPayPointers, sizeof(CiCliCameraAsk)},
    {UI_MSG_OBSERVED_AGENT_CHANGED, kGmPayRecord, sizeof(AvObservedAgent)},
    {UI_MSG_CINEMATIC_BLUR, kGmPayRecord, 8},
    {UI_MSG_CINEMATIC_SHAKE, kGmPayRecord, 12},
    {UI_MSG_SERVER_VALUE_71, kGmPayRecord, 12},
    {UI_MSG_SERVER_VALUE_72, kGmPayRecord, sizeof(CharMsgPlaced)},
    {UI_MSG_BUFF_TARGET_ADDED, kGmPayPointers, sizeof(ChCliBuffAdded)},
    {UI_MSG_BUFF_TARGET_REMOVED, kGmPayAgent, 0},
    {UI_MSG_OWN_AGENT_DOWN, kGmPayNone, 0},
    {UI_MSG_OWN_AGENT_UP, kGmPayNone, 0},
    {UI_MSG_CONTROLLED_PLAYER, kGmPayRecord, 4},
    {UI_MSG_CONTROLLED_STOPPED, kGmPayNone, 0},
    {UI_MSG_PREF_CHANGED, kGmPayAgent, 0},
    {UI_MSG_SELECT_AGENT, kGmPayRecord, 8},
    {UI_MSG_SELECT_PLAYER, kGmPayRecord, 8},
    {UI_MSG_HERO_SKILL_TOGGLE_QUERY, kGmPayRecord, 4},
};

// Registers a code and notes it for OnDetach in one step, so the two cannot drift apart.
void RegisterCode(u32 view, u32 code) {
    FrameRegisterNotify(view, code);
    s_view.registered.push_back(code);
}

}  // namespace

u32 GmViewGet() {
    return s_view.frame;
}

u32 GmViewGetFlags() {
    return s_view.flags;
}

// Notes where the mouse is and whether it is over the view or dragging. The over and drag flags
// are set anew on each call, while the moved flag is only ever raised here, and only by a real
// change of position, so a repeated message at the same point does not count as movement.
void GmViewStoreMouse(float x, float y, u32 over, u32 drag) {
    View& v = s_view;
    if (x != v.mouseX || y != v.mouseY) {
        v.mouseX = x;
        v.mouseY = y;
        v.flags |= kGmViewMouseMoved;
    }
    v.flags &= ~u32(kGmViewMouseOver | kGmViewDragOver);
    if (over) v.flags |= kGmViewMouseOver;
    if (drag) v.flags |= kGmViewDragOver;
}

void GmViewGetMouse(float* x, float* y) {
    *x = s_view.mouseX;
    *y = s_view.mouseY;
}

void GmViewSetFlagBits(u32 bits, u32 on) {
    if (on) s_view.flags |= bits;
    else s_view.flags &= ~bits;
}

// Returns the new sum: adding 2 to 1.5 gives 3.5, and a later tick of 0.5 leaves 3.
float GmViewInteractionAdd(float amount) {
    return s_view.interaction += amount;
}

void GmViewInteractionSet(float value) {
    s_view.interaction = value;
}

u32 GmViewVendorAgent() {
    return s_view.vendorAgent;
}

void GmViewSetVendorAgent(u32 agent) {
    s_view.vendorAgent = agent;
}

u32 GmViewLastTradeMs() {
    return s_view.lastTradeMs;
}

u32 GmViewLastTradeSet() {
    return s_view.lastTradeMs = TimeGetMs();
}

u32 GmViewHoverType() {
    return s_view.hoverType;
}

void GmViewSetDrawHooksForTest(void (*recorder)(const char*)) {
    s_drawRecorder = recorder;
}

u32 GmViewChildVisible(u32 id) {
    KV_ASSERTM(id <= kGmChildLast, "GmView");
    return s_view.hide[id] == 0;
}

// The third argument is the visibility, so 0 sets the reason's bit and anything else clears it. A
// child hidden for reasons 1 and 2 has byte 6; clearing reason 2 leaves 2 and the child stays
// hidden. Without a view or child only the bit is kept, and CreateHudChild applies it later.
void GmViewChildSetHidden(u32 view, u32 id, u32 visible, u32 reason) {
    KV_ASSERTM(id <= kGmChildLast && reason <= 3, "GmView");
    if (visible) s_view.hide[id] &= u8(~(1u << reason));
    else s_view.hide[id] |= u8(1u << reason);
    if (const u32 child = view ? FrameGetChild(view, id) : 0) FrameShow(child, GmViewChildVisible(id));
}

// Answers as a visibility: 0 while the child is hidden for this reason, 1 otherwise, even if
// another reason hides it.
u32 GmViewChildHiddenFor(u32 id, u32 reason) {
    KV_ASSERTM(id <= kGmChildLast && reason <= 3, "GmView");
    return s_view.hide[id] & (1u << reason) ? 0 : 1;
}

u32 GmViewChildIdFromKey(u32 base, u32 key) {
    KV_ASSERTM(key < 0x1000000, "GmView");
    return base + key;
}

// Hides or shows the whole id range for one reason, and kind is that reason: 1 for a cinematic, 2
// for the world map. As the bits are separate, a cinematic ending does not uncover children under
// an open map.
void GmViewHudShowAll(u32 view, u32 kind, u32 visible) {
    KV_ASSERTM(kind == 1 || kind == 2, "GmView");
    // The map's range is narrower, 11 to 130 against 10 to 132, so children 10, 131 and 132 stay
    // out of its reach.
    const u32 first = kind == 1 ? 10 : 11, last = kind == 1 ? 132 : 130;
    for (u32 id = first; id <= last; ++id) GmViewChildSetHidden(view, id, visible, kind);
    // The observed party windows follow the party child, so they are set again once its visibility
    // has been settled above.
    if (s_view.observer && view) {
        const u32 party = FrameGetChild(view, kGmChildParty);
        GmViewObservedPartiesShow(view, party && FrameIsVisible(party));
    }
}

void GmViewObservedPartiesShow(u32 view, u32 shown) {
    if (!view) return;
    // Every observed party window shares one id: walk the children.
    for (u32 c = FrameGetRelative(view, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(view, FR_REL_NEXT_SIBLING, c))
        if (FrameGetChildId(c) == kGmChildObservedParty) FrameShow(c, shown);
}

void GmViewGetSize(float* width, float* height) {
    if (width) *width = s_view.width;
    if (height) *height = s_view.height;
}

// Opens or closes the world map by the state in its user value. A missing or closing map starts
// opening, and the timer then makes it open; an opening or open map starts closing. Toggling
// during a fade is allowed, and a map that is still closing is reused and not created twice.
void GmViewWorldMapToggle(u32 view) {
    const u32 map = FrameGetChild(view, kGmChildWorldMap);
    // No map counts as closing, so both cases take the opening branch.
    const u32 state = map ? FrameGetUserValue(map) : kGmMapClosing;
    if (state == kGmMapClosing) {
        // Opening.
        u32 child = map;
        if (!child) {
            const u32* row = MissionRow();
            child = FrameCreate(view, 160, kGmChildWorldMap, GmMapWorldProc, row ? row[1] : 0, nullptr);
            if (!child) return;
            // A new map starts transparent; otherwise it could show at full strength before the
            // fade begins.
            FrameSetAlpha(child, 0);
        }
        FrameSetUserValue(child, kGmMapOpening);
        FrameFade(child, 0, 1, kMapFade, 0);
        // WorldMapOpened runs from this timer, once the fade has had its time.
        FrameSetTimer(view, kGmViewTimerWorldMap, kMapFade);
        FrameSendMessage(child, GM_WORLD_MAP_MSG_OPEN, 1, 0);
        return;
    }
    KV_ASSERTM(state == kGmMapOpening || state == kGmMapOpen, "GmView");
    // A map closed during its fade-in has not hidden anything yet. Only its timer must go, or it
    // would mark the closing map as open.
    if (state == kGmMapOpening) FrameKillTimer(view, kGmViewTimerWorldMap);
    else {
        s_view.flags &= ~kGmViewWorldMapOpen;
        GmViewHudShowAll(view, 2, 1);
    }
    FrameSendMessage(map, GM_WORLD_MAP_MSG_OPEN, 0, 0);
    FrameSetUserValue(map, kGmMapClosing);
    FrameFade(map, 1, 0, kMapFade, 1);
}

// Only a fully open map blocks input; during both fades the world still takes it.
u32 GmViewWorldMapBlocksInput() {
    const u32 map = Child(kGmChildWorldMap);
    return map && FrameGetUserValue(map) == kGmMapOpen ? 1 : 0;
}

// Checks that all eight corners are finite and within a million units. The range test is negated
// so that NaN fails too: 999999 passes, 1000001 and NaN do not. A failure logs the whole camera.
bool GmViewFrustumValid(const Vec3& eye, const Vec3& target, float fov, const Vec3 corners[8]) {
    bool valid = true;
    for (u32 i = 0; i < 8 && valid; ++i)
        for (float c : {corners[i].x, corners[i].y, corners[i].z})
            if (!(c >= -kFrustumLimit && c <= kFrustumLimit)) valid = false;
    if (valid) return true;
    LogPrintA(2, "Invalid frustum:");
    LogPrintA(2, "Fov = %f", double(fov));
    LogPrintA(2, "Position = %f, %f, %f", double(eye.x), double(eye.y), double(eye.z));
    LogPrintA(2, "Target = %f, %f, %f", double(target.x), double(target.y), double(target.z));
    LogPrintA(2, "Fov = %f", double(fov));
    for (u32 i = 0; i < 8; ++i)
        LogPrintA(2, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y), double(corners[i].z));
    return false;
}

// Sets the view transform and perspective from the given camera, then tests the frustum that
// results. An invalid view or an eye on its target leaves the previous camera in force.
void GmViewApplyCamera(u32 view, const Vec3& eye, const Vec3& target, float fov) {
    if (!view || !FrameIsValid(view)) return;
    if (eye.x == target.x && eye.y == target.y && eye.z == target.z) return;
    // A cinematic's script gives the field of view: a zero one skips the camera.
    if (!(fov > 0) || !std::isfinite(fov)) {
        LogPrintA(2, "GmView: a field of view of %f is not applied", double(fov));
        return;
    }
    // Up is negative z, as in OnDraw; the two must agree or the map would be viewed with another
    // orientation than the frame.
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANS_VIEW);
    GrTransLookAt(GR_TRANS_VIEW, e, t, up);
    FrameSetPerspective(view, fov, kFar);
    Vec3 corners[8];
    u32 i = 0;
    // Corners 0 to 3 lie at depth 0 and 4 to 7 at depth 1, with x changing fastest: corner 5 is
    // depth 1, y -1, x 1.
    for (u32 depth = 0; depth < 2; ++depth)
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f}) {
                float p[3];
                GrTransScreenToWorld(p, depth, x, y);
                corners[i++] = {p[0], p[1], p[2]};
            }
    // A broken frustum is not kept: the view transform falls back to identity until a later camera
    // passes.
    if (!GmViewFrustumValid(eye, target, fov, corners)) GrTransIdentity(GR_TRANS_VIEW);
}

// Builds the mask of agents whose names show. In instance type 1 a player with bits 0x8000 and
// 0x4000 gets 0x2008 joined with 0xA000693, which is 0xA00269B; with strip the bits 0x600 drop out
// and 0xA00209B remains. Strip touches only the part from 0x4000, so bit 0x2000 still brings 0x600
// in.
u32 GmViewNameDisplayMask(u32 bits, u32 strip) {
    const u32 instance = MsCliGetInstanceType();
    u32 mask = 0;
    if (bits & 0x8000) mask = instance == 1 ? 0x2008 : 0x2000001;
    if (bits & 0x4000) {
        u32 add = instance != 1 ? 0x6A0 : MsCliIsObserving() ? 0x8000693 : 0xA000693;
        if (strip) add &= ~0x600u;
        mask |= add;
    }
    if (bits & 0x2000) mask |= 0x1000600;
    return mask;
}

// The wide mask needs preference 59, instance type 1 and bit 0x40000 of mission word 4 together.
// The observer's version lacks 0x2000000. The result is never 0, so the first call after an attach
// counts as a change.
u32 GmViewAutoNameMask() {
    if (PrGetFlag(59) && MsCliGetInstanceType() == 1 && (RowWord(4) & 0x40000))
        return MsCliIsObserving() ? 0x800249F : 0xA00249F;
    return 0x404;
}

namespace {
// Agent-view flag `bit` on every view, set where the view matches the mask.
void MatchAllViews(u32 mask, u32 bit) {
    TArray<u32> views;
    AvCollectViews(~0u, &views);
    for (u32 i = 0; i < views.Count(); ++i)
        if (AgentView* v = AvGetView(views[i])) {
            // Match requires this output, but the flag depends only on its yes or no.
            float weight = 0;
            v->SetFlag(bit, v->Match(mask, &weight) ? 1 : 0);
        }
}
}  // namespace

// Works out both name masks and goes through the agent views only for one that changed, since that
// touches every view. Flag 1024 carries the name-key mask and 4096 the automatic one.
void GmViewSetNameDisplay() {
    const u32 mask = GmViewNameDisplayMask(s_view.flags & (kGmViewNameKeyA | kGmViewNameKeyB), 0);
    if (mask != s_view.nameMask) {
        s_view.nameMask = mask;
        MatchAllViews(mask, 1024);
    }
    const u32 autoMask = GmViewAutoNameMask();
    if (autoMask != s_view.autoMask) {
        s_view.autoMask = autoMask;
        MatchAllViews(autoMask, 4096);
    }
}

const GmViewHudRow* GmViewHudTable(u32* count) {
    *count = u32(sizeof kHud / sizeof *kHud);
    return kHud;
}

const GmViewPlacementRow* GmViewHudPlacementTable(u32 observer, u32* count) {
    static_assert(PlacesAreHudChildren(kPlayerPlaces, 24) && PlacesAreHudChildren(kObserverPlaces, 9));
    *count = observer ? 9 : 24;
    return observer ? kObserverPlaces : kPlayerPlaces;
}

// Takes an index into the current placement table, not a child id or slot. It turns the saved
// record into anchors and sets the customising hide reason from it.
void GmViewHudPlacementApply(u32 row) {
    u32 n = 0;
    const GmViewPlacementRow* rows = GmViewHudPlacementTable(s_view.observer, &n);
    KV_ASSERTM(row < n, "GmView");
    const GmViewPlacementRow& r = rows[row];
    const u32 child = Child(r.child);
    // The table also names children that this session did not create, such as District without a
    // district.
    if (!child) return;
    PrWindowPos record{};
    PrGetWindowPos(r.slot, &record);
    FrAnchor anchors{};
    PrWindowPosToPlacement(&record, &anchors);
    FrameSetAnchors(child, &anchors);
    // Without kPrWindowSet in its record Chat is hidden, while Bundle, whose row says always,
    // still shows.
    GmViewChildSetHidden(s_view.frame, r.child, r.always || (record.flags & kPrWindowSet), kGmHideCustomise);
}

void GmViewHudPlacementsApply() {
    u32 n = 0;
    GmViewHudPlacementTable(s_view.observer, &n);
    for (u32 i = 0; i < n; ++i) GmViewHudPlacementApply(i);
}

// Finds the row that uses the slot and applies it again. A slot that belongs to the other table or
// to no heads-up child matches nothing and is ignored.
void GmViewHudPlacementChanged(u32 slot) {
    u32 n = 0;
    const GmViewPlacementRow* rows = GmViewHudPlacementTable(s_view.observer, &n);
    // The test comes before the decrement, so row 0 is still visited and the unsigned index does
    // not wrap inside the loop.
    for (u32 i = n; i-- > 0;)
        if (rows[i].slot == slot) {
            GmViewHudPlacementApply(i);
            return;
        }
}

// Clears the stage for a cinematic: the camera is requested, running stops, and children, agents
// and labels go away. The children may already be hidden for reason 1 from the attach, which does
// no harm, as the bit is simply set again.
void GmViewCinematicStart(u32 view) {
    if (s_view.flags & kGmViewCinematicPending) {
        // Ending the pending state also lets PostProcess run again and moves the score back down
        // at the next size message.
        s_view.flags &= ~kGmViewCinematicPending;
        FrameApplyLayout(view, u"GmView");
    }
    GmCamSetRequest(0, 1);
    GmWalkStopAutoRun();
    GmViewHudShowAll(view, 1, 0);
    AvHideAll();
    GmLabelFadeAll();
    GmViewNotifyCinematic(view, 1);
}

// Undoes the start and then catches up on what the attach had put off, namely the match display
// and the map title. Children with another hide reason stay hidden.
void GmViewCinematicEnd(u32 view) {
    GmCamSetRequest(0, 0);
    GmViewNotifyCinematic(view, 0);
    GmViewHudShowAll(view, 1, 1);
    MatchIntroOnce();
    AvShowAll();
    if (s_view.flags & kGmViewBannerAwaitsCinematic) {
        // Cleared before the guild check, so the title's only remaining condition is the guild
        // flag.
        s_view.flags &= ~kGmViewBannerAwaitsCinematic;
        if (!(s_view.flags & kGmViewBannerAwaitsGuild)) GmLabelShowMapTitle(view);
    }
}

void GmViewRegisterNotifications(u32 view) {
    for (u32 code : kCodes) RegisterCode(view, code);
    // This module registers its own codes, so they are only noted below for the detach. The items
    // module takes RegisterCode as a callback, which does both.
    GmViewNotifyRegister(view);
    u32 n = 0;
    const GmViewNotifyDescriptor* rows = GmViewNotifyRows(&n);
    for (u32 i = 0; i < n; ++i) s_view.registered.push_back(rows[i].code);
    GmViewNotifyItemsRegister(view, RegisterCode);
}

// Joins the three descriptor tables into one on the first call. The list is static and does not
// change afterwards, so the returned pointer stays good.
const GmViewNotifyDescriptor* GmViewNotifyDescriptors(u32* count) {
    static const std::vector<GmViewNotifyDescriptor> all = [] {
        std::vector<GmViewNotifyDescriptor> v(std::begin(kDescriptors), std::end(kDescriptors));
        for (auto table : {GmViewNotifyRows, GmViewNotifyItemsRows}) {
            u32 n = 0;
            const GmViewNotifyDescriptor* rows = table(&n);
            v.insert(v.end(), rows, rows + n);
        }
        return v;
    }();
    *count = u32(all.size());
    return all.data();
}

// The pointer is good only until another code is registered or the view attaches again.
const u32* GmViewRegisteredCodes(u32* count) {
    *count = u32(s_view.registered.size());
    return s_view.registered.data();
}

namespace {

// The world view is the base-most entry of its frame: what it answers goes no
// further. Its client area takes the render cache's scene slot (the draw
// message that post-processes the world) and its mouse points arrive in -1..1.
class CView final : public UiCtlSceneInstance {
public:
    // The message points at the creation parameter and does not hold it; null counts as no flags.
    // The leading colons reach the free functions, which the members of the same name would
    // otherwise hide.
    void OnAttach(uintptr_t w) override { ::OnAttach(frameId, w ? *reinterpret_cast<const uintptr_t*>(w) : 0); }
    void OnDetach() override { ::OnDetach(frameId); }
    // The camera catches up before every message but the frame's update; the
    // messages without a slot are answered here.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 f = frameId, code = info->code;
        // The update is left out because OnUpdate computes and applies a new camera itself. The
        // frame test fails before the attach and after the detach, when there is no camera to
        // catch up.
        if (s_view.frame == f && code != FrMsgUpdateAll)
            if (s_eye.x != s_target.x || s_eye.y != s_target.y || s_eye.z != s_target.z)
                GmViewApplyCamera(f, s_eye, s_target, s_fov);
        switch (code) {
            case FrMsgMouseDelta: GmViewOnCameraDrag(f, reinterpret_cast<const FrMouseMsg*>(w)); return true;
            case FrMsgWheel: GmViewOnWheel(f, reinterpret_cast<const FrMouseMsg*>(w)); return true;
            case FrMsgKeyUp: GmViewOnKeyUp(f, reinterpret_cast<const FrKeyMsg*>(w)); return true;
            default: return false;
        }
    }
    void OnMouseMove(uintptr_t w) override { GmViewOnMouseMove(frameId, reinterpret_cast<const FrMouseMsg*>(w)); }
    void OnMouseDown(uintptr_t w) override { GmViewOnMouseDown(frameId, reinterpret_cast<const FrMouseMsg*>(w)); }
    void OnMouseUp(uintptr_t w) override { GmViewOnMouseUp(frameId, reinterpret_cast<const FrMouseMsg*>(w)); }
    void OnDragOver(uintptr_t w) override { GmViewOnDragOver(frameId, reinterpret_cast<const FrDragMsg*>(w)); }
    void OnDrop(uintptr_t w) override { GmViewOnDrop(frameId, reinterpret_cast<const FrDragMsg*>(w)); }
    void OnKey24(uintptr_t w) override { GmViewOnKeyDown(frameId, reinterpret_cast<const FrKeyMsg*>(w)); }
    void OnChildNotify(uintptr_t w) override { ::OnChildNotify(frameId, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnCacheDraw(uintptr_t) override { PostProcess(); }
    void OnSize(uintptr_t w) override { ::OnSize(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnTimer(uintptr_t w) override { ::OnTimer(frameId, reinterpret_cast<const FrTimerMsg*>(w)); }
    void OnUpdateAll(uintptr_t w) override { ::OnUpdate(frameId, reinterpret_cast<const FrUpdateAllMsg*>(w)); }
    void OnTick(uintptr_t w) override { ::OnTick(reinterpret_cast<const FrTickMsg*>(w)); }
    void OnKeyMapChanged() override { GmViewWindowTitlesRefresh(frameId); }
    void OnDraw(uintptr_t w) override { ::OnDraw(frameId, reinterpret_cast<const FrDrawMsg*>(w)); }
    // Only codes from FrMsgUiBase on are offered to OnNotification. Answered ones return 0, and
    // all others go to the default procedure.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code >= FrMsgUiBase && OnNotification(frameId, info->code, w, l)) return 0;
        return FrameDefProc(info, w, l);
    }
};

}  // namespace

u32 GmViewProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CView>::Proc(info, w, l);
}
