/*
 * Opens and closes the exit menu and the options window on the root's keys and notifications, and
 * takes screenshots in two steps. CScreen keeps no window ids: it looks its windows up under the
 * root by child id each time, so a window closed elsewhere leaves no stale state. For a shot,
 * UiScreenPrepare must come first; it stores the detail settings in s_shot and raises them. After
 * a frame is drawn that way, UiScreenCapture picks a free name, writes the picture, reports to the
 * chat and puts the settings back. The chat and folder calls go through a table of functions that
 * can be replaced.
 */
#include "ui/options/UiScreen.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "avatars/AvShadow.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "const/ConstKey.h"
#include "engine/controls/DlgMsg.h"
#include "engine/map/MapDetail.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrCursor.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "graphics/core/GrDev.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "models/ModelApi.h"
#include "platform/system/OsPath.h"
#include "platform/system/Param.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiRoot.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/options/UiOptions.h"

namespace IUiScreen {

constexpr u32 kModeFull = 0, kModeWindowed = 2;
constexpr u32 kSettingTextureLod = 13, kSettingWidth = 10, kSettingHeight = 11;
constexpr u32 kTextSaved = 1862, kTextNoName = 1863;
constexpr u32 kNumbers = 1000;

// What UiScreenCapture needs to undo UiScreenPrepare. The stored levels mean something only while
// prepared is true.
struct Shot {
    bool prepared = false;
    bool interfaceHidden = false;
    u32 reflections = 0, terrain = 0, shadows = 0;
    u32 textureLod[2] = {};  // modes 0 and 2
};
Shot s_shot;

UiScreenServices s_services{};
bool s_servicesSet = false;

// Fills the table on first use, unless UiScreenSetHooksForTest has set it before; the flag keeps
// the real functions from overwriting those hooks.
const UiScreenServices& Services() {
    if (!s_servicesSet) s_services = UiScreenRealServices(), s_servicesSet = true;
    return s_services;
}

// Builds the path without creating it; UiScreenMakeName creates the folder when a name is needed.
void RealFolder(u32 capacity, char16_t* out) {
    char16_t personal[260];
    GetPersonalDir(personal, 260);
    char16_t product[260];
    PathCombine(product, personal, PathGetProductName(), 260);
    PathCombine(out, product, u"Screens", capacity);
}

HGrDevice Device() {
    return static_cast<HGrDevice>(IUiApi::Device());
}

void SetTextureLod(HGrDevice d, u32 mode, u32 value) {
    if (d) GrDeviceSetSetting(d, mode, kSettingTextureLod, value);
}

// The three digits before the extension of a name like "kv123.jpg": the
// number, or kNumbers when they are not digits.
u32 NumberOf(const char16_t* name) {
    const char16_t* ext = PathFindExt(name);
    const u32 stem = u32(ext - name);
    // "kv123.jpg" has a stem of 5, so the digits are read at 2 to 4. A stem such as "kv12" is
    // turned away here, which also keeps stem - 3 from wrapping below zero on very short names.
    if (stem <= 4) return kNumbers;
    u32 n = 0;
    for (u32 i = stem - 3; i < stem; ++i) {
        const char16_t c = name[i];
        if (c < u'0' || c > u'9') return kNumbers;
        n = n * 10 + u32(c - u'0');
    }
    return n;
}

// Builds the box afresh each time: an open one is destroyed and replaced, so its buttons fit the
// current screen. Asking for the menu twice therefore does not close it.
void ShowExitMenu(u32 root) {
    const u32 screen = UiGetScreen();
    if (screen == kUiScreenAccount || screen == kUiScreenLogin || screen == kUiScreenLoad ||
        screen == kUiScreenWorldLeaving)
        return;
    if (const u32 old = FrameGetChild(root, kUiRootExitMenu)) FrameDestroy(old);
    const bool world = screen == kUiScreenWorld;
    const u32 box = FrameCreate(root, world ? 0xd5400 : 0xd5000, kUiRootExitMenu, UiCtlMsgBoxProc,
                                uintptr_t(TextGet(1145)), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    // Button 4 changes its meaning with the screen: text 26 is on button 2 in the world but on
    // button 4 elsewhere. OnExitMenuAnswer makes the same distinction, so the two must change
    // together.
    if (world) {
        DlgMsgSetButton4Text(box, TextChars(TextGet(58772)));
        DlgMsgSetButton2Text(box, TextChars(TextGet(26)));
    } else {
        DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
    }
}

// Button 6 leaves with {1, 0} on the screens let through here, and button 4 in the world leaves
// with {1, 1}. Button 2, and button 4 outside the world, just close the box. Other codes leave it
// open.
void OnExitMenuAnswer(u32 root, u32 box, u32 code) {
    const u32 screen = UiGetScreen();
    if (screen == kUiScreenLogin || screen == kUiScreenLoad || screen == kUiScreenWorldLeaving) return;
    const bool world = screen == kUiScreenWorld;
    const bool logOut = code == DLG_MSG_NOTIFY_BUTTON6;
    const bool toSelect = world && code == DLG_MSG_NOTIFY_BUTTON4;
    if (code != DLG_MSG_NOTIFY_BUTTON6 && code != DLG_MSG_NOTIFY_BUTTON4 && code != DLG_MSG_NOTIFY_BUTTON2) return;
    FrameDestroy(box);
    if (!logOut && !toSelect) return;
    if (toSelect) MsCliResetChapterAccess();
    // The pair lives on the stack for the length of the broadcast, so a receiver that needs it
    // later has to copy it.
    const u32 leave[2] = {1, toSelect ? 1u : 0u};
    FrameBroadcast(UI_MSG_LEAVE_WORLD, reinterpret_cast<uintptr_t>(leave), 0);
    // Receivers of the broadcast may have destroyed the root, so it is checked before its options
    // child is looked up.
    if (FrameIsValid(root))
        if (const u32 options = FrameGetChild(root, kUiRootOptions)) FrameDestroy(options);
}

// Either key closes an open window, whichever key opened it. The customize key works in the world
// alone, where its style 0x820 is the plain 32 with the bit 0x800 added.
void ToggleOptions(u32 root, u32 key) {
    const u32 screen = UiGetScreen();
    if (screen == kUiScreenLoad || screen == kUiScreenNone) return;
    u32 style = 0;
    if (screen == kUiScreenWorld) style = key == kUiKeyCustomize ? 0x820 : 32;
    else if (key == kUiKeyCustomize) return;
    else style = 0x420;
    if (const u32 options = FrameGetChild(root, kUiRootOptions)) {
        FrameDestroy(options);
        return;
    }
    const u32 f = FrameCreate(root, style, kUiRootOptions, UiOptionsProc, 0, u"Options");
    if (!f) return;
    FramePushHandler(f, UiCtlDlgProc, 89);
    FrameSetTitle(f, TextGet(1345));
    u32 index = 0, physical = 0;
    // Without a mapping for the options key, the window keeps no key name in its frame.
    if (FrameFindKeyMapping(kUiKeyOptions, &index, &physical)) FrameSetKeyText(f, ConstKeyGetName(physical));
    FrameApplyLayout(root, u"UiOptions");
    // A field keeping the focus behind the window would take Escape, which
    // closes it (the focus wins over key bindings): the keys go to the
    // bindings, the window's close key and the options key among them.
    FrameSetFocus(0);
}

// Attach and detach both walk these two lists, so an entry added here is registered and
// unregistered alike.
constexpr u32 kKeys[] = {kUiKeyCustomize, kUiKeyOptions, kUiKeyExitMenu};
constexpr u32 kNotices[] = {UI_MSG_GAME_CONNECTING, UI_MSG_EXIT_MENU, UI_MSG_OPTIONS};

class CScreen : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        for (u32 key : kKeys) FrameRegisterKey(frameId, key, 4);
        for (u32 code : kNotices) FrameRegisterNotify(frameId, code);
    }
    void OnDetach() override {
        for (u32 key : kKeys) FrameUnregisterKey(frameId, key, 4);
        for (u32 code : kNotices) FrameUnregisterNotify(frameId, code);
    }
    // The keys and the answers of its own children stop here; the root
    // below would act on them too.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgKeyDown) {
            const u32 key = reinterpret_cast<const FrKeyMsg*>(w)->key;
            if (key == kUiKeyExitMenu) ShowExitMenu(frameId);
            else if (key == kUiKeyOptions || key == kUiKeyCustomize) ToggleOptions(frameId, key);
            else return false;
            // The key counts as handled even when the current screen refused the window, so the
            // root does not act on it either.
            return true;
        }
        if (info->code == FrMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            // Codes up to 5 from the exit menu fall through to the test below, which is false for
            // that child, and so travel on to the next handler.
            if (n->childId == kUiRootExitMenu && n->code > 5) {
                OnExitMenuAnswer(frameId, n->frameId, n->code);
                return true;
            }
            return n->childId == kUiRootOptions;
        }
        return false;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_EXIT_MENU: ShowExitMenu(frameId); break;
            case UI_MSG_OPTIONS: ToggleOptions(frameId, kUiKeyOptions); break;
            case UI_MSG_GAME_CONNECTING:
                // Both windows belong to the screen being left, so they go when a game connection
                // starts.
                for (u32 child : {kUiRootExitMenu, kUiRootOptions})
                    if (const u32 f = Child(child)) FrameDestroy(f);
                break;
            default: break;
        }
        // Opening or destroying windows can end with this frame gone; the default handler must not
        // run on a dead id.
        if (!FrameIsValid(frameId)) return 0;
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IUiScreen

using namespace IUiScreen;

UiScreenServices UiScreenRealServices() {
    return {CommCliShowText, RealFolder};
}

void UiScreenSetHooksForTest(const UiScreenServices* services) {
    s_services = services ? *services : UiScreenRealServices();
    s_servicesSet = true;
}

void UiScreenGetFolder(u32 capacity, char16_t* out) {
    Services().GetFolder(capacity, out);
}

void UiScreenPrepare(u32 keepInterface) {
    // A second call before the capture would store the raised levels as the player's own: a
    // terrain level of 1 would be saved as 3 and stay there.
    if (s_shot.prepared) return;
    if (!keepInterface) {
        s_shot.interfaceHidden = true;
        FrCacheShowInterface(0);
    }
    FrameShowCursor(0);
    ModelDisableImpostors(1);
    HGrDevice d = Device();
    s_shot.reflections = MapGetDetailLevel(kMapDetailReflections);
    s_shot.terrain = MapGetDetailLevel(kMapDetailTerrain);
    s_shot.shadows = AvGetShadowQuality();
    // Both display modes get a new texture setting below, so both old values are kept, not just
    // that of the active mode.
    s_shot.textureLod[0] = d ? GrDeviceGetModeSetting(d, kModeFull, kSettingTextureLod) : 0;
    s_shot.textureLod[1] = d ? GrDeviceGetModeSetting(d, kModeWindowed, kSettingTextureLod) : 0;
    MapSetDetailLevel(kMapDetailTerrain, 3);
    MapSetDetailLevel(kMapDetailReflections, 3);
    AvSetShadowQuality(3);
    SetTextureLod(d, kModeFull, 0);
    SetTextureLod(d, kModeWindowed, 0);
    MapApplyDetailLevels();
    s_shot.prepared = true;
}

u32 UiScreenIsPrepared() {
    return s_shot.prepared;
}

// Takes the picture while the raised settings still hold, then restores them whether or not a file
// was written. Clearing prepared at the end allows the next shot.
void UiScreenCapture() {
    KV_ASSERTM(s_shot.prepared, "UiScreen: capture without a prepared shot");
    char16_t path[260];
    // A missing name and a written file each give a chat line; a failed save is reported in the
    // log alone. UiScreenSave may change the extension in path, so the line names the file really
    // written.
    if (!UiScreenMakeName(260, path)) {
        Services().ChatShow(kUiScreenChatKind, TextGet(kTextNoName));
    } else if (UiScreenSave(260, path)) {
        Services().ChatShow(kUiScreenChatKind, TextFormat(kTextSaved, {TextStr(7, path)}));
    }
    // Undone just when UiScreenPrepare hid the interface, so a shot that kept it does not touch
    // its state.
    if (s_shot.interfaceHidden) {
        FrCacheShowInterface(1);
        s_shot.interfaceHidden = false;
    }
    FrameShowCursor(1);
    ModelDisableImpostors(0);
    HGrDevice d = Device();
    MapSetDetailLevel(kMapDetailReflections, s_shot.reflections);
    MapSetDetailLevel(kMapDetailTerrain, s_shot.terrain);
    AvSetShadowQuality(s_shot.shadows);
    SetTextureLod(d, kModeFull, s_shot.textureLod[0]);
    SetTextureLod(d, kModeWindowed, s_shot.textureLod[1]);
    MapApplyDetailLevels();
    s_shot.prepared = false;
}

// Takes the number after the highest in use, and looks for a gap once 999 is taken. Returns 0 when
// the folder is empty or cannot be created, or when no number is found.
u32 UiScreenMakeName(u32 capacity, char16_t* out) {
    char16_t folder[260];
    UiScreenGetFolder(260, folder);
    if (!folder[0] || PathCreateDirectory(folder, kPathCreateParents) != 0) return 0;
    char16_t pattern[260];
    // The extension is left open so that "kv012.bmp" also reserves 12; a shot may end up as either
    // kind of file.
    PathCombine(pattern, folder, u"kv???.???", 260);
    TArray<PathFindEntry> found(16);
    PathFindFiles(found, pattern, kPathFindFile);
    bool used[kNumbers] = {};
    s32 largest = -1;
    for (u32 i = 0; i < found.Count(); ++i) {
        const u32 n = NumberOf(PathFindFileName(found[i].path));
        if (n >= kNumbers) continue;
        used[n] = true;
        if (s32(n) > largest) largest = s32(n);
    }
    // With no files largest is -1 and the first name is "kv000.jpg"; with 7 as the highest it is
    // "kv008.jpg", even if lower numbers are free.
    u32 number = u32(largest + 1);
    if (number >= kNumbers) {
        number = 0;
        // 0 stands for "nothing found yet", so the search begins at 1 and stops at the first gap:
        // with 0 to 4, 6 and 999 in use it gives 5.
        for (u32 n = 1; n < kNumbers && !number; ++n)
            if (!used[n]) number = n;
        if (!number) return 0;
    }
    char16_t name[16];
    StrPrintfW(name, 16, u"kv%03u.jpg", number);
    PathCombine(out, folder, name, capacity);
    return 1;
}

// path is both input and output: it holds the JPEG name at first, and the ".bmp" name after the
// fallback, even when that write fails.
u32 UiScreenSave(u32 capacity, char16_t* path) {
    HGrDevice d = Device();
    if (!d) return 0;
    const u32 mode = GrDeviceGetMode(d);
    const u32 size[2] = {GrDeviceGetModeSetting(d, mode, kSettingWidth), GrDeviceGetModeSetting(d, mode, kSettingHeight)};
    if (!size[0] || !size[1]) {
        LogPrintA(2, "UI: no screenshot: the display mode has no size");
        return 0;
    }
    u8** image = ImgMemCreate(X8R8G8B8, {size[0], size[1]}, 1, nullptr);
    GrDeviceCapture(d, X8R8G8B8, size, image[0]);
    // The switch is tested first, so with it set no JPEG is attempted. A failed JPEG does not
    // return; it goes on to the bitmap with the same captured image.
    if (!ParamGetSwitch(kParamBmp) && GrImageSaveFile(path, image, nullptr, X8R8G8B8, {size[0], size[1]}, 1)) {
        MemFree(image);
        return 1;
    }
    char16_t bmp[260];
    PathSetExt(bmp, path, u".bmp", 260);
    StrCopyW(path, bmp, capacity);
    // The bitmap is written from a copy with three bytes per pixel. The captured image is the
    // source of that copy and must live until the blit is done.
    u8** rgb = ImgMemCreate(R8G8B8, {size[0], size[1]}, 1, nullptr);
    GrImageBlt(rgb, nullptr, R8G8B8, image, nullptr, X8R8G8B8, {size[0], size[1]}, 1, 0);
    const bool ok = GrImageSaveFile(path, rgb, nullptr, R8G8B8, {size[0], size[1]}, 1);
    MemFree(rgb);
    MemFree(image);
    if (!ok) LogPrintA(2, "UI: the screenshot could not be written");
    return ok ? 1 : 0;
}

u32 UiScreenProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CScreen>::Proc(info, wparam, lparam);
}
