/*
 * Keeps the interface's root frame and the work that belongs to no single panel. UiRootProc binds
 * frame messages to CUiRoot, which passes them to free functions that share s_root, so there can
 * be one root at a time. Attach must run first: it registers the messages, keys and children that
 * the other handlers depend on. The per-frame services run from the update broadcast until an
 * agent message hands them over, and leaving the world takes them back. Web addresses, leave
 * requests, timers and window changes each have their own handler, and window changes are written
 * to the preferences.
 */
#include "ui/UiRoot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/DnStat.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "client/CommCli.h"
#include "client/CliUiMsg.h"
#include "client/CtChatLog.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "net/dn/Alert.h"
#include "net/dn/DnApi.h"
#include "net/gc/GcApi.h"
#include "platform/input/OsWindow.h"
#include "platform/system/Param.h"
#include "platform/io/ExeThread.h"
#include "platform/storage/File.h"
#include "platform/system/OsUrl.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiGame.h"
#include "ui/UiLanguage.h"
#include "ui/hud/GmChatLog.h"
#include "ui/options/UiScreen.h"

namespace IUiRoot {
constexpr u32 kFlagWarnGeneric = 67;
constexpr u32 kFlagWarnWiki = 68;
constexpr u32 kFlagWindowed = 46;
constexpr u32 kNumberScreenX = 14;
constexpr u32 kNumberScreenY = 15;
constexpr u32 kNumberWindowPosX = 30;
constexpr u32 kNumberWindowPosY = 31;
constexpr u32 kNumberWindowSizeX = 32;
constexpr u32 kNumberWindowSizeY = 33;
constexpr u32 kChoiceUiScale = 6;
constexpr u32 kModeFull = 0;
constexpr u32 kModeWindowed = 2;
// Holds the file time of the self-test's last failure.
constexpr u32 kFailureFile = 4;
// Both timers run on the root frame, so OnTimer tells them apart by these ids.
constexpr u32 kRatingTimer = 0, kPlayTimer = 1;
constexpr float kRatingFirstSeconds = 1, kRatingSeconds = 3600, kPlaySeconds = 300, kRatingShownSeconds = 3.5f,
                kFadeSeconds = 0.25f;
constexpr u32 kFlagRating = 18, kRegionKorea = 1, kRatingPicture = 106033;
constexpr u32 kChatNotice = 2, kTextPlayed = 31476, kTextPlayedLong = 31477;
constexpr u32 kChatCodes[] = {UI_MSG_CHAT_LINE, UI_MSG_CHAT_AGENT, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER};

struct State {
    u32 attached = 0;
    u32 frame = 0;
    bool hardwareFailed = false;
    bool interfaceHidden = false;
    bool servicesHere = false;  // registered for the update broadcast
    // Takes the value of the last leave request, becomes 1 when the player confirms, and is read
    // through UI_MSG_LEAVE_FLAG.
    u32 leaveFlag = 0;
    bool running = false;  // the first frame has run
};
State s_root;

UiRootServices s_services{};
// Tells a table that was filled on first use or set by a test from the empty initial one.
bool s_servicesSet = false;

void FlushSends() {
    GcFlushSends();
}

// Fills the table with the real services on first use, unless UiRootSetHooksForTest has already
// set one.
const UiRootServices& Services() {
    if (!s_servicesSet) s_services = UiRootRealServices(), s_servicesSet = true;
    return s_services;
}

HGrDevice Device() {
    return static_cast<HGrDevice>(IUiApi::Device());
}

// Registers the root for the update broadcast and for the two messages that end its turn. The flag
// makes a second call harmless, so leaving a world that was never entered does not register twice.
void TakeServices(u32 frame) {
    if (s_root.servicesHere) return;
    FrameRegisterNotify(frame, FrMsgUpdateAll);
    FrameRegisterNotify(frame, UI_MSG_AGENT_INIT_REPORTING);
    FrameRegisterNotify(frame, UI_MSG_OWN_AGENT_IN_WORLD);
    s_root.servicesHere = true;
}

void GiveServices(u32 frame) {
    if (!s_root.servicesHere) return;
    FrameUnregisterNotify(frame, FrMsgUpdateAll);
    FrameUnregisterNotify(frame, UI_MSG_AGENT_INIT_REPORTING);
    FrameUnregisterNotify(frame, UI_MSG_OWN_AGENT_IN_WORLD);
    s_root.servicesHere = false;
}

// Runs one frame's services in a fixed order, then gives the self-test its turn. It is reached
// from the root's update broadcast and from UiRootRunServices, and both share the state in s_root.
void RunServices(const FrUpdateAllMsg* update) {
    if (!s_root.running) {
        s_root.running = true;
        LogNoticeA(1, "the interface is running");
    }
    const UiRootServices& s = Services();
    s.DownloaderStep();
    // Rounds seconds to whole milliseconds: 0.0166 becomes 17.1 and is cut to 17. Without an
    // update the sum is 0.5, which gives a budget of 0. A negative time gives 0 as well, since
    // converting a negative float to u32 is undefined.
    const float ms = (update ? update->smoothed : 0.0f) * 1000.0f + 0.5f;
    s.TextStep(ms > 0 ? u32(ms) : 0);
    s.TextStep2();
    s.SendFlush();
    s.SoundUpdate();
    if (s_root.hardwareFailed) return;
    // A nonzero result means that nothing was found; zero leads to the failure path, which ends
    // the process.
    if (s.SelfTest(5)) return;
    // Set before the alert, so a call that arrives while the alert is up returns at the check
    // above instead of failing again.
    s_root.hardwareFailed = true;
    LogPrintA(2, "UiRoot: the processor and memory self-test failed");
    if (HGrDevice d = Device()) {
        GrDeviceSetModeCurrent(d, kModeWindowed);
        GrDeviceApplySettings(d);
    }
    u8 stamp[8];
    const u64 now = TimeGetFileTime();
    for (u32 i = 0; i < 8; ++i) stamp[i] = u8(now >> (8 * i));
    u32 error = 0;
    // Attach looks for this file at the next start and passes its presence to ExeSetAppInfo. The
    // content is the current file time, lowest byte first.
    if (HFile file = FileOpenId(kFailureFile, kFileWrite, &error)) {
        FileWrite(file, stamp, sizeof stamp);
        HandleClose(file);
    }
    char text[512];
    char name[128];
    u32 n = 0;
    // Narrows the name to ASCII for the alert. Each unit from 0x80 up becomes '?', and at most 127
    // characters are kept so that the terminator fits.
    for (const char16_t* p = ExeGetAppName(); p && *p && n + 1 < sizeof name; ++p) name[n++] = char(*p < 0x80 ? *p : '?');
    name[n] = 0;
    std::snprintf(text, sizeof text,
                  "%s detected a possible hardware malfunction. This may be due to a faulty or overheating processor "
                  "or memory chip. The application will now terminate.",
                  name);
    AlertShow(text, 0);
    // Ends the process at once, without running static destructors or exit handlers.
    std::_Exit(1);
}

// Minimizes a full-screen window before the address is handed on, then tells the interface that it
// was opened. The pointer must stay valid until the broadcast returns.
void OpenNow(const char* url) {
    if (HGrDevice d = Device())
        if (GrDeviceGetMode(d) == kModeFull) OsWindowMinimize(host::WinId(uintptr_t(GrDeviceGetWindow(d))));
    Services().OpenAddress(url);
    FrameBroadcast(UI_MSG_URL_OPENED, uintptr_t(url), 0);
}

// The web-page question: "Yes" (5) opens the address, and with the check
// box ticked stops the questions; "No" (2) declines it.
std::string s_url;
// The preference that the open box switches off when its check box is ticked: the wiki one or the
// generic one.
u32 s_urlWarnFlag = 0;

void OnUrlBox(const FrNotifyInfo* n) {
    if (n->code == DLG_MSG_NOTIFY_BUTTON5) {
        if (DlgMsgGetChecked(FrameGetChild(UiRootGet(), kUiRootUrlBox))) PrSetFlag(s_urlWarnFlag, 0);
        // Works on a copy, because a listener that destroys the box during the broadcast would
        // have s_url cleared by the destroying notice, and the pointer passed along would lose its
        // text.
        const std::string url = s_url;
        OpenNow(url.c_str());
    } else if (n->code == DLG_MSG_NOTIFY_BUTTON2) {
        const std::string url = s_url;
        FrameBroadcast(UI_MSG_URL_DECLINED, uintptr_t(url.c_str()), 0);
    } else if (n->code == FrNotifyDestroying) {
        s_url.clear();
    }
}

// Opens the address directly when the warning for its kind is switched off. Otherwise it keeps the
// address in s_url and asks; OnUrlBox acts on the answer. Wiki addresses have their own flag and
// an extra paragraph in the question.
void OnOpenUrl(u32 root, const char* url) {
    if (!url || !*url) {
        // Links come from server texts: an empty one is dropped.
        LogPrintA(2, "UiRoot: empty web address ignored");
        return;
    }
    const u32 warnFlag = UiIsWikiUrl(url) ? kFlagWarnWiki : kFlagWarnGeneric;
    if (!PrGetFlag(warnFlag)) {
        OpenNow(url);
        return;
    }
    // The old box must go before s_url is set: its destroying notice clears s_url and would wipe
    // the new address.
    if (const u32 old = FrameGetChild(root, kUiRootUrlBox)) FrameDestroy(old);
    s_url = url;
    s_urlWarnFlag = warnFlag;
    TextBuffer text;
    TextBufferSet(&text, 68604);
    if (UiIsWikiUrl(url)) {
        TextBufferConcat(&text, TextGet(1));
        TextBufferAppend(&text, 69099);
    }
    const u32 box = FrameCreate(root, 0xAC00, kUiRootUrlBox, UiCtlMsgBoxProc, uintptr_t(text.Ptr()), nullptr);
    // The product dialog's panel, as under every other box: without it the
    // screen behind showed through the question.
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetChecked(box, 0);
    DlgMsgSetCheckText(box, TextChars(TextGet(68605)));
    DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
    DlgMsgSetButton2Text(box, TextChars(TextGet(24)));
}

// The leave-game question: "Yes" (5) leaves the world.
void OnLeaveBox(const FrNotifyInfo* n) {
    // Other notices from the box, "No" among them, change nothing here. The broadcast below also
    // reaches the root itself, where OnControl disconnects and takes the services back.
    if (n->code != DLG_MSG_NOTIFY_BUTTON5) return;
    s_root.leaveFlag = 1;
    MsCliResetChapterAccess();
    const u32 ab[2] = {1, 1};
    FrameBroadcast(UI_MSG_LEAVE_WORLD, uintptr_t(ab), 0);
}

// The buttons stand in for a window's own caption, so they show in full-screen mode only. With no
// device they are hidden, and a button that does not exist is skipped.
void ShowCaptionButtons(u32 root) {
    HGrDevice d = Device();
    const u32 full = d && GrDeviceGetMode(d) == kModeFull;
    for (u32 id : {kUiRootBtnExit, kUiRootBtnRestore, kUiRootBtnMin})
        if (const u32 b = FrameGetChild(root, id)) FrameShow(b, full);
}

// Saves the current mode and size to the preferences. Windowed and other sizes go to separate
// numbers, so a change of mode does not overwrite the size kept for the other one.
void OnSize(u32 root) {
    ShowCaptionButtons(root);
    HGrDevice d = Device();
    if (!d) return;
    const u32 mode = GrDeviceGetMode(d);
    // The windowed switch holds for its own run: a window it made is not
    // kept as the next run's choice (every later run opened windowed).
    if (mode != kModeWindowed || !ParamGetSwitch(kParamWindowed)) PrSetFlag(kFlagWindowed, mode == kModeWindowed);
    const u32 w = GrDeviceGetModeSetting(d, mode, 10), h = GrDeviceGetModeSetting(d, mode, 11);
    if (mode == kModeWindowed) {
        PrSetNumber(kNumberWindowSizeX, w);
        PrSetNumber(kNumberWindowSizeY, h);
    } else {
        PrSetNumber(kNumberScreenX, w);
        PrSetNumber(kNumberScreenY, h);
    }
}

void OnScreenSize() {
    HGrDevice d = Device();
    if (!d) return;
    const u32 mode = GrDeviceGetMode(d);
    const u32 w = GrDeviceGetModeSetting(d, mode, 10), h = GrDeviceGetModeSetting(d, mode, 11);
    // A screen at most 800 wide or at most 600 high gets level -1 whatever the player chose: 1024
    // x 600 gets -1, while 1024 x 768 uses the preference.
    const s32 wanted = w < 801 || h < 601 ? -1 : PrGetChoice(kChoiceUiScale);
    FrameSetUiScaleLevel(wanted);
}

void OnWindowMoved(const EvtInfo*, const void*) {
    HGrDevice d = Device();
    // Only a windowed position is kept, so a switch to another mode leaves the last one in place.
    if (!d || GrDeviceGetMode(d) != kModeWindowed) return;
    PrSetNumber(kNumberWindowPosX, GrDeviceGetModeSetting(d, kModeWindowed, 6));
    PrSetNumber(kNumberWindowPosY, GrDeviceGetModeSetting(d, kModeWindowed, 7));
}

// The rating mark: one 256 x 128 picture that lets the mouse through and
// fades out after a few seconds.
class CRating final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        char16_t name[16];
        FileIdToName(kRatingPicture, name);
        if (HFrameImageList list = FrameImageListLoad(0, 7, 0, {256, 128}, {256, 128}, name, 1)) {
            const CtlImageListRecord record{list, 0};
            FrameCreate(frameId, 0, 0, CtlImageListProc, uintptr_t(&record), nullptr);
            HandleClose(list);
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameSetTimer(frameId, 0, kRatingShownSeconds);
    }
    // The fade destroys the frame at its end, so OnRatingTimer has to create a new one for the
    // next showing.
    void OnTimer(uintptr_t) override { FrameFade(frameId, 1, 0, kFadeSeconds, FR_FADE_DESTROY); }
};

// Sets the next hourly run before the checks, so the timer goes on while the mark is not wanted,
// and a later change of region or preference still takes effect. A mark that is still up is reused
// instead of doubled.
void OnRatingTimer(u32 root) {
    FrameSetTimer(root, kRatingTimer, kRatingSeconds);
    if (GcGetAccountCode() != kRegionKorea || !PrGetFlag(kFlagRating)) return;
    u32 overlay = FrameGetChild(root, kUiRootRating);
    if (!overlay) overlay = FrameCreate(root, 0x20, kUiRootRating, UiCtlBind<CRating>::Proc, 0, u"RatingKorea");
    FrameSetLayer(overlay, 1);
    FrameFade(overlay, 0, 1, kFadeSeconds, FR_FADE_JUMP);
    FrameApplyLayout(root, u"UiRoot");
}

// Looks every 300 seconds whether a notice is due. The 60-minute spacing comes from lastNotice, so
// a notice can come up to about five minutes after its hour is full.
void OnPlayTimer(u32 root) {
    FrameSetTimer(root, kPlayTimer, kPlaySeconds);
    UiContext* c = UiContextGet();
    if (!c) return;
    const u32 now = TimeGetMinutes2001();
    if (const u16* notice = UiRootPlayTimeNotice(now, c->created, c->lastNotice)) {
        c->lastNotice = now;
        CommCliShowText(kChatNotice, notice);
    }
}

// The player entered the game (a or b nonzero) or left it.
void OnGameEntered(u32 root, const u32* ab) {
    // Stopping the timer first serves both cases: leaving ends here with no timer, and entering
    // starts a full new interval.
    FrameKillTimer(root, kPlayTimer);
    if (!ab || (!ab[0] && !ab[1])) return;
    for (u32 code : kChatCodes) FrameRegisterNotify(root, code);
    FrameSetTimer(root, kPlayTimer, kPlaySeconds);
}

void OnChatNotice(u32 code, uintptr_t w) {
    // The kind used unless GmChatLogNoticeText writes another; a null text adds no line.
    u32 kind = 7;
    if (const u16* line = GmChatLogNoticeText(code, w, &kind)) CtChatLogAddLine(line, kind);
}

// Handles the root's global keys. A screenshot takes two steps: it is prepared here, with 0 when
// the interface is hidden, and captured in OnAnswer after the next drawing.
void OnKeyDown(u32 f, const FrKeyMsg* key) {
    switch (key->key) {
        case kUiKeyScreenshot:
            UiScreenPrepare(s_root.interfaceHidden ? 0 : 1);
            FrameRegisterNotify(f, FrMsgAfterDraw);
            break;
        case kUiKeyLanguage: UiLanguagePreviewAlternate(); break;
        case kUiKeyHideUi:
            s_root.interfaceHidden = !s_root.interfaceHidden;
            FrCacheShowInterface(!s_root.interfaceHidden);
            break;
        case kUiKeyPerfGraphs:
            if (HGrDevice d = Device()) GrDeviceSetDebugMode(d, GrDeviceGetDebugMode(d) ? 0 : 1);
            break;
        default: break;
    }
}

// Starts from a fresh State and builds the root. The assertion holds until Detach has reset the
// state, so two roots cannot be alive together.
void Attach(u32 f) {
    KV_ASSERTM(s_root.attached == 0, "UiRoot");
    s_root = State{};
    s_root.attached = 1;
    s_root.frame = f;
    EvtRegisterHandler(EVT_WINDOW_MOVED, OnWindowMoved, 0);
    u32 error = 0;
    // Opened only to learn whether the self-test left its failure file in an earlier run.
    HFile earlier = FileOpenId(kFailureFile, 0, &error);
    ExeSetAppInfo(u"Korvane", earlier != nullptr);
    HandleClose(earlier);
    const UiFiles& files = UiFilesGet();
    if (files.messageIcons) {
        char16_t name[16];
        FileIdToName(files.messageIcons, name);
        HFrameImageList icons = FrameImageListLoad(0, 7, 0, {64, 64}, {256, 64}, name, 3);
        if (icons) DlgMsgSetIconList(icons);
        HandleClose(icons);
    }
    // Hot spots by cursor index, as x and y: cursor 1 points from (8, 0), and cursors 2 to 5 from
    // (16, 16). An index without a file is skipped and keeps the cursor it had.
    static constexpr u32 kHotSpots[6][2] = {{0, 0}, {8, 0}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};
    for (u32 i = 0; i < 6; ++i) {
        if (!files.cursors[i]) continue;
        char16_t name[16];
        FileIdToName(files.cursors[i], name);
        FrameSetDefaultCursor(i, name, kHotSpots[i]);
    }
    FrameRegisterKey(f, kUiKeyScreenshot, 5);
    FrameRegisterKey(f, kUiKeyLanguage, 5);
    FrameRegisterKey(f, kUiKeyHideUi, 41);
    FrameRegisterKey(f, kUiKeyPerfGraphs, 33);
    TakeServices(f);
    for (u32 code : {UI_MSG_GAME_ENTERED, UI_MSG_LEAVE_WORLD, UI_MSG_RATING_START, UI_MSG_RATING_STOP,
                     UI_MSG_LEAVE_REQUEST, UI_MSG_LEAVE_FLAG})
        FrameRegisterNotify(f, code);
    DnStatSetWatching(1);
    FrameCreate(f, 0x8000, kUiRootBtnExit, UiCaptionBtnProc, 0, u"BtnExit");
    FrameCreate(f, 0x408000, kUiRootBtnRestore, UiCaptionBtnProc, 0, u"BtnRestore");
    FrameCreate(f, 0x208000, kUiRootBtnMin, UiCaptionBtnProc, 0, u"BtnMin");
    const u32 game = FrameCreate(f, 0, kUiRootGame, UiGameProc, 0, u"Game");
    FrameSetLayer(game, -1);
    FramePushHandler(f, UiScreenProc, 0);
    FrameApplyLayout(f, u"UiRoot");
    FrameRegisterNotify(f, UI_MSG_OPEN_URL);
    FrameRegisterNotify(f, FrMsgScreenSize);
    ShowCaptionButtons(f);
}

// Undoes the event handler and the watching that Attach set up. Clearing s_root makes UiRootGet
// return 0 and lets a new root attach.
void Detach() {
    EvtUnregisterHandler(EVT_WINDOW_MOVED, OnWindowMoved);
    DnStatSetWatching(0);
    s_root = State{};
}

// Acts on a pressed caption button. Exit stops the event loop and needs no device; the other two
// do nothing without one.
void OnCaption(u32 child) {
    HGrDevice d = Device();
    if (child == kUiRootBtnExit) {
        EvtStop();
    } else if (child == kUiRootBtnRestore) {
        if (d) {
            GrDeviceSetModeCurrent(d, kModeWindowed);
            GrDeviceApplySettings(d);
        }
    } else if (child == kUiRootBtnMin) {
        if (d) OsWindowMinimize(host::WinId(uintptr_t(GrDeviceGetWindow(d))));
    }
}
// The root is the base-most entry of its frame: what it hears goes no further.
class CUiRoot final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { Attach(frameId); }
    void OnDetach() override { Detach(); }
    void OnSize(uintptr_t) override { IUiRoot::OnSize(frameId); }
    void OnUpdateAll(uintptr_t w) override { RunServices(reinterpret_cast<const FrUpdateAllMsg*>(w)); }
    void OnKey24(uintptr_t w) override { OnKeyDown(frameId, reinterpret_cast<const FrKeyMsg*>(w)); }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (t && t->id == kRatingTimer) OnRatingTimer(frameId);
        if (t && t->id == kPlayTimer) OnPlayTimer(frameId);
    }
    // The two boxes are matched by child id first because their handlers look at the codes
    // themselves. Caption buttons count only when activated.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId == kUiRootUrlBox) OnUrlBox(n);
        else if (n->childId == kUiRootLeaveBox) OnLeaveBox(n);
        else if (n->code == CTL_BTN_NOTIFY_ACTIVATED &&
                 (n->childId == kUiRootBtnExit || n->childId == kUiRootBtnRestore || n->childId == kUiRootBtnMin))
            OnCaption(n->childId);
    }
    // The screen size, the key release and the frame after a drawing have no slot.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgScreenSize) {
            OnScreenSize();
        } else if (info->code == FrMsgAfterDraw) {
            // One registration serves one screenshot; left in place, this branch would run after
            // each drawing.
            FrameUnregisterNotify(frameId, FrMsgAfterDraw);
            if (UiScreenIsPrepared()) UiScreenCapture();
        } else if (info->code == FrMsgKeyUp) {
            // Ends the preview that the press of the same key began in OnKeyDown, so the other
            // language shows while the key is held.
            if (reinterpret_cast<const FrKeyMsg*>(w)->key == kUiKeyLanguage) UiLanguageEndPreview();
        }
        return false;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
};

// Handles the broadcasts that have no slot of their own. Each message then goes on to
// FrameDefProc, also when a case here has dealt with it.
u32 CUiRoot::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = frameId;
    switch (info->code) {
        case UI_MSG_AGENT_INIT_REPORTING:
        // Either message hands the services over. The one that comes second finds servicesHere
        // already false and changes nothing.
        case UI_MSG_OWN_AGENT_IN_WORLD: GiveServices(f); break;
        case UI_MSG_LEAVE_WORLD:
            MsCliDisconnect();
            TakeServices(f);
            break;
        case UI_MSG_OPEN_URL: OnOpenUrl(f, reinterpret_cast<const char*>(w)); break;
        case UI_MSG_LEAVE_REQUEST:
            // A zero value resets the flag and asks nothing. A nonzero one is stored before the
            // answer is known, and a box left from an earlier request is replaced.
            s_root.leaveFlag = u32(w);
            if (w) {
                if (const u32 old = FrameGetChild(f, kUiRootLeaveBox)) FrameDestroy(old);
                const u32 box = FrameCreate(f, 0x22400, kUiRootLeaveBox, UiCtlMsgBoxProc, uintptr_t(TextGet(87737)), nullptr);
                DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
                DlgMsgSetButton2Text(box, TextChars(TextGet(24)));
            }
            break;
        case UI_MSG_LEAVE_FLAG:
            // The sender passes the address of a u32, and the answer is written there.
            if (w) *reinterpret_cast<u32*>(w) = s_root.leaveFlag;
            break;
        case UI_MSG_GAME_ENTERED: OnGameEntered(f, reinterpret_cast<const u32*>(w)); break;
        case UI_MSG_RATING_START: FrameSetTimer(f, kRatingTimer, kRatingFirstSeconds); break;
        case UI_MSG_RATING_STOP: FrameKillTimer(f, kRatingTimer); break;
        case UI_MSG_CHAT_LINE:
        case UI_MSG_CHAT_AGENT:
        case UI_MSG_CHAT_NAMED:
        case UI_MSG_CHAT_PLAYER: OnChatNotice(info->code, w); break;
        default: break;
    }
    return FrameDefProc(info, w, l);
}
}  // namespace IUiRoot

using namespace IUiRoot;

void UiRootRunServices(const FrUpdateAllMsg* update) {
    RunServices(update);
}

UiRootServices UiRootRealServices() {
    // The values fill the struct by position. Several members have the same function type, so a
    // swapped pair would still compile and run in the wrong order.
    return {DnFlush, TextStep, TextResetBuffers, FlushSends, SndUpdate, ExeSelfTestStep, OsUrlOpen};
}

void UiRootSetHooksForTest(const UiRootServices* services) {
    s_services = services ? *services : UiRootRealServices();
    // Keeps Services() from replacing the table just set with the real one on its next call.
    s_servicesSet = true;
}

const u16* UiRootPlayTimeNotice(u32 now, u32 created, u32 lastNotice) {
    // The second test guards the unsigned subtraction below: a clock behind the creation time
    // would wrap to a huge play time.
    if (now < lastNotice + 60 || now < created) return nullptr;
    const u32 minutes = now - created;
    char16_t played[16];
    // Hours are not padded, minutes are: 125 minutes give "2:05" and the long text, 120 give
    // "2:00" and still the short one. The longest result for a u32 is 11 characters, so 16 hold it
    // with its terminator.
    const std::string t = std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
    for (size_t i = 0; i <= t.size(); ++i) played[i] = char16_t(t[i]);
    return TextFormat(minutes > 120 ? kTextPlayedLong : kTextPlayed, {TextStr(7, played)});
}

// Returns 0 while no root is attached, which callers must expect.
u32 UiRootGet() {
    return s_root.attached ? s_root.frame : 0;
}

// Creates the root under frame 0, the toolkit's own root, then applies the "SCREEN" layout to that
// parent. Attach runs as part of the new frame's life and asserts if a root already exists.
void UiCreateRoot() {
    FrameCreate(0, 0, 0, UiRootProc, 0, u"Root");
    FrameApplyLayout(0, u"SCREEN");
}

u32 UiRootProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CUiRoot>::Proc(info, w, l);
}
