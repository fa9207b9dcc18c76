/*
 * Lets the player change the display mode, refresh rate, multisample level, interface scale and
 * overall quality, and acts on each choice as it is made. On attach the lists are filled and set
 * to the current state, and the selected entries are kept as the confirmed ones in the user values
 * of the lists. A later choice goes through OnChild to Apply, which writes the device settings,
 * and then to AfterApply, which reverts, asks for confirmation or stores the new entries.
 * Positions in the resolution list double as indices into the page's mode table, so both must be
 * filled in the same order.
 */
#include "ui/options/DlgOptGr.h"

#include <algorithm>

#include "avatars/AvShadow.h"
#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "const/ConstTxtEmb.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "engine/map/MapDetail.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/PostProcManager.h"
#include "net/dn/Alert.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiMake.h"
#include "ui/options/DlgGraphics.h"
#include "ui/options/DlgTimeout.h"

namespace IDlgOptGr {

constexpr u32 kModeFull = 0, kModeWindowed = 2;
constexpr u32 kSettingMsFullOnly = 2, kSettingMultiSample = 5, kSettingRefresh = 8, kSettingShader = 9;
constexpr u32 kSettingWidth = 10, kSettingHeight = 11, kSettingFilter = 12, kSettingLod = 13, kSettingCaps = 18;
constexpr u32 kNumberRefresh = 13, kNumberTextureLod = 22, kNumberFilter = 23;
constexpr u32 kChoiceMultiSample = 1, kChoiceReflections = 2, kChoiceShader = 3, kChoiceShadow = 4,
              kChoiceTerrain = 5, kChoiceUiScale = 6;
constexpr u32 kFlagPostProcess = 44, kFlagPlayerResolution = 82;
constexpr u32 kConfirmSeconds = 15;
constexpr u32 kFatalAlertRow = 60;

// Bits, not exclusive values: Apply can return both, and AfterApply tests the refusal first, so a
// refused size change is never put to the player for confirmation.
enum : u32 {
    kApplyRefused = 1,
    kApplySizeChanged = 2,
};

// One entry of the resolution list. Its refresh rates are the rateCount values of Page::rates from
// firstRate on, and the first of them is 0.
struct Mode {
    u32 mode;  // 2 windowed, 0 full screen
    u32 width, height;
    u32 firstRate, rateCount;
};

struct Page : UiCtlInstance {
    // List position of each multisample level 0 to 3; a level the device lacks keeps 0, the entry
    // of level 0.
    u32 msEntry[4] = {};
    TArray<u32> rates{64};
    TArray<Mode> modes{12};
};

// Filled on first use by Services unless DlgOptGrSetHooksForTest came before; s_servicesSet keeps
// that first use from overwriting the hooks.
DlgOptGrServices s_services{};
bool s_servicesSet = false;

const DlgOptGrServices& Services() {
    if (!s_servicesSet) s_services = DlgOptGrRealServices(), s_servicesSet = true;
    return s_services;
}

u32 RealEnum(u32 index, u32* width, u32* height, u32* bits, u32* refresh) {
    return GrDeviceEnumDisplayModes(GrDeviceGetApi(nullptr), 0, index, width, height, bits, refresh);
}

void RealFatal() {
    AlertShow(ConstTxtEmbGet(kFatalAlertRow), 0);
    EvtStop();
}

s32 Selection(u32 list) {
    return list ? CtlDropListGetSelection(list) : -1;
}

// An index out of range leaves the selection as it was, so the -1 that Selection gives for a
// missing list can be passed on without a check.
void Select(u32 list, s32 index) {
    if (list && index >= 0 && u32(index) < CtlDropListGetCount(list)) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, u32(index), 0);
}

void AddEntry(u32 list, const u16* coded, u32 value) {
    CtlDropListAddItem(list, TextChars(coded), value);
}

// Set while the page moves its own controls: their notifications are not the player's.
bool s_syncing = false;

// Silences OnChild for the life of a scope. The earlier value is put back instead of false so that
// scopes can nest: when Synchronise ends inside Attach, the flag stays true until Attach is done.
struct Syncing {
    bool was = s_syncing;
    Syncing() { s_syncing = true; }
    ~Syncing() { s_syncing = was; }
};

// Builds the mode table and the resolution list together. The sizes are first gathered into groups
// with their rates, then laid out as slices of p->rates. The windowed mode owns rates[0], so a
// first group with 60 and 75 becomes {0, 60, 75} at firstRate 1 with rateCount 3, and the next
// group starts at 4.
void FillModes(Page* p) {
    const u32 list = p->Child(kDlgOptGrResolution);
    // Must stay the first entry: Synchronise searches the full-screen sizes from 1 on and falls
    // back on 0.
    p->modes.Add({kModeWindowed, 0, 0, p->rates.Count(), 1});
    p->rates.Add(0);
    AddEntry(list, TextGet(1351), 0);
    struct Group {
        u32 width, height;
        TArray<u32> rates{8};
    };
    TArray<Group*> groups(16);
    for (u32 i = 0;; ++i) {
        u32 w = 0, h = 0, bits = 0, rate = 0;
        if (!Services().EnumModes(i, &w, &h, &bits, &rate)) break;
        // 800 x 600 itself passes, as do 24 and 32 bits; 16-bit modes are dropped.
        if (bits <= 23 || w < 800 || h < 600) continue;
        Group* g = nullptr;
        for (u32 k = 0; k < groups.Count() && !g; ++k)
            if (groups[k]->width == w && groups[k]->height == h) g = groups[k];
        if (!g) {
            g = new Group{w, h};
            // Sorts to the front later, so list position 0 is the same choice for each size and no
            // group is without a rate.
            g->rates.Add(0);
            groups.Add(g);
        }
        g->rates.Add(rate);
    }
    TArray<Mode> full(12);
    for (u32 k = 0; k < groups.Count(); ++k) {
        Group* g = groups[k];
        std::sort(g->rates.Ptr(), g->rates.Ptr() + g->rates.Count());
        full.Add({kModeFull, g->width, g->height, p->rates.Count(), g->rates.Count()});
        for (u32 r = 0; r < g->rates.Count(); ++r) p->rates.Add(g->rates[r]);
        delete g;
    }
    // Orders by width, then height: 1280 x 720 comes before 1280 x 1024. The records can move
    // because each carries its own slice of p->rates.
    std::sort(full.Ptr(), full.Ptr() + full.Count(), [](const Mode& a, const Mode& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    for (u32 k = 0; k < full.Count(); ++k) {
        const Mode& m = full[k];
        p->modes.Add(m);
        char16_t size[32];
        StrPrintfW(size, 32, u"%u x %u", m.width, m.height);
        AddEntry(list, TextFormat(1352, {TextStr(7, size)}), p->modes.Count() - 1);
    }
}

// Rebuilds the refresh list for one mode entry and selects its first rate, 0. A caller that wants
// another rate has to select it afterwards.
void FillRefresh(Page* p, s32 entry) {
    const u32 list = p->Child(kDlgOptGrRefresh);
    KV_ASSERTM(entry >= 0 && u32(entry) < p->modes.Count(), "DlgOptGr: no such mode entry");
    const Mode& m = p->modes[u32(entry)];
    KV_ASSERTM(m.rateCount > 0, "DlgOptGr: a mode without rates");
    Syncing quiet;
    FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 i = 0; i < m.rateCount; ++i) {
        const u32 r = p->rates[m.firstRate + i];
        AddEntry(list, r ? TextFormat(1354, {TextNum(1, r)}) : TextGet(1355), r);
    }
    Select(list, 0);
    FrameEnable(list, m.mode == kModeFull);
}

// The level is the data word of its entry, since positions close up when a level is missing. With
// caps 0x500 the levels 0, 1 and 3 are added and msEntry becomes {0, 1, 0, 2}.
void FillMultiSample(Page* p) {
    const u32 list = p->Child(kDlgOptGrMultiSample);
    const u32 caps = GrDeviceGetSetting(nullptr, kSettingCaps);
    static const u32 kTexts[4] = {1360, 1361, 1362, 1363};
    static const u32 kBits[4] = {0, 0x100, 0x200, 0x400};
    u32 count = 0;
    for (u32 level = 0; level < 4; ++level) {
        p->msEntry[level] = 0;
        if (kBits[level] && !(caps & kBits[level])) continue;
        p->msEntry[level] = count++;
        AddEntry(list, TextGet(kTexts[level]), level);
    }
}

// Needs the entries of the scale list in place. At a width up to 800 or a height up to 600, or
// while the scale is automatic, the list is locked to entry 0, whose data word is -1. At 1024 x
// 768 the current level is looked up by its data word instead.
void UpdateScale(Page* p) {
    const u32 list = p->Child(kDlgOptGrScale);
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 w = GrDeviceGetModeSetting(nullptr, mode, kSettingWidth), h = GrDeviceGetModeSetting(nullptr, mode, kSettingHeight);
    Syncing quiet;
    if (w < 801 || h < 601 || FrameIsUiScaleAutomatic()) {
        Select(list, 0);
        FrameEnable(list, 0);
    } else {
        DlgGraphicsSelectData(list, u32(FrameRefreshUiScale()));
        FrameEnable(list, 1);
    }
}

// Finds the entry through msEntry, so FillMultiSample has to run first. A level of 4 or more has
// no slot there and leaves the selection alone.
void SyncMultiSample(Page* p) {
    const u32 list = p->Child(kDlgOptGrMultiSample);
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 level = GrDeviceGetModeSetting(nullptr, mode, kSettingMultiSample);
    Syncing quiet;
    if (level < 4) Select(list, s32(p->msEntry[level]));
    // The same setting makes Apply skip the full-screen level, so the list is disabled in the mode
    // where a choice would not be written.
    FrameEnable(list, !(mode == kModeFull && GrDeviceGetModeSetting(nullptr, kModeFull, kSettingMsFullOnly)));
}

// Makes the entries now shown the ones Revert returns to. They are list positions, and the refresh
// position has a meaning only together with the stored resolution, so the three are stored as a
// set.
void StoreConfirmed(Page* p) {
    for (u32 id : {kDlgOptGrResolution, kDlgOptGrRefresh, kDlgOptGrMultiSample})
        if (const u32 list = p->Child(id)) FrameSetUserValue(list, u32(Selection(list)));
}

void Synchronise(Page* p) {
    Syncing quiet;
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 w = GrDeviceGetModeSetting(nullptr, mode, kSettingWidth), h = GrDeviceGetModeSetting(nullptr, mode, kSettingHeight);
    s32 entry = 0;
    if (mode != kModeWindowed)
        for (u32 i = 1; i < p->modes.Count(); ++i)
            if (p->modes[i].width == w && p->modes[i].height == h) entry = s32(i);
    Select(p->Child(kDlgOptGrResolution), entry);
    FillRefresh(p, entry);
    // Has to follow FillRefresh, which puts the rates of this mode into the list. A rate not found
    // there falls back on entry 0.
    const s32 rate = DlgGraphicsFindData(p->Child(kDlgOptGrRefresh), GrDeviceGetModeSetting(nullptr, mode, kSettingRefresh));
    Select(p->Child(kDlgOptGrRefresh), rate >= 0 ? rate : 0);
    SyncMultiSample(p);
    const u32 terrain = MapGetDetailLevel(kMapDetailTerrain);
    s32 position = 0;
    if (terrain >= 1 && terrain <= 3) {
        position = s32(terrain) - 1;
    } else {
        // The level comes from the preference file: show the lowest step.
        LogPrintA(2, "Options: terrain level %u is not 1 to 3", terrain);
    }
    // The slider is derived from a few marks of the presets. Terrain 2 gives step 1, active post
    // processing lifts it to 2, and reflections 3 with shadows 3 make it 3 whatever came before.
    // These marks follow the table in ApplyPreset and must change with it.
    if (position < 2 && PostProcGetState()) position = 2;
    if (MapGetDetailLevel(kMapDetailReflections) == 3 && AvGetShadowQuality() == 3) position = 3;
    CtlSliderSetValue(p->Child(kDlgOptGrQuality), position);
}

// The device keeps a value for each mode; writing both lets the quality survive a switch between
// windowed and full screen.
void SetBoth(u32 setting, u32 value) {
    GrDeviceSetSetting(nullptr, kModeWindowed, setting, value);
    GrDeviceSetSetting(nullptr, kModeFull, setting, value);
}

// Takes the selections of the three lists to the device, writing just what differs, and returns
// kApply bits. The lists must be set before the call. Going from windowed to 1280 x 1024 while
// full screen still has 1024 x 768 writes width and height, switches the mode and returns
// kApplySizeChanged if the device agrees.
u32 Apply(Page* p) {
    u32 result = 0;
    const s32 entry = Selection(p->Child(kDlgOptGrResolution));
    KV_ASSERTM(entry >= 0 && u32(entry) < p->modes.Count(), "DlgOptGr: no mode selected");
    const s32 ms = Selection(p->Child(kDlgOptGrMultiSample));
    KV_ASSERTM(ms >= 0, "DlgOptGr: no multisample level selected");
    const Mode m = p->modes[u32(entry)];
    const s32 r = Selection(p->Child(kDlgOptGrRefresh));
    // Without a valid selection the first rate of the slice is taken, which is 0.
    const u32 rate = p->rates[m.firstRate + u32(r >= 0 && u32(r) < m.rateCount ? r : 0)];
    const u32 level = CtlDropListGetItemData(p->Child(kDlgOptGrMultiSample), ms);
    // Every current value is read before any is set: a read applies pending settings.
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 fullW = GrDeviceGetModeSetting(nullptr, kModeFull, kSettingWidth);
    const u32 fullH = GrDeviceGetModeSetting(nullptr, kModeFull, kSettingHeight);
    const u32 fullRate = GrDeviceGetModeSetting(nullptr, kModeFull, kSettingRefresh);
    const u32 currentLevel = GrDeviceGetModeSetting(nullptr, mode, kSettingMultiSample);
    const u32 fullOnly = GrDeviceGetModeSetting(nullptr, kModeFull, kSettingMsFullOnly);
    // The windowed entry carries 0 x 0 as its size, which must not reach the device.
    if (m.mode == kModeFull) {
        if (m.width != fullW) {
            GrDeviceSetSetting(nullptr, kModeFull, kSettingWidth, m.width);
            result |= kApplySizeChanged;
        }
        if (m.height != fullH) {
            GrDeviceSetSetting(nullptr, kModeFull, kSettingHeight, m.height);
            result |= kApplySizeChanged;
        }
        // A new rate sets the size bit too, so it goes through the same confirmation.
        if (rate != fullRate) {
            GrDeviceSetSetting(nullptr, kModeFull, kSettingRefresh, rate);
            PrSetNumber(kNumberRefresh, rate);
            result |= kApplySizeChanged;
        }
    }
    if (m.mode != mode) {
        GrDeviceSetModeCurrent(nullptr, m.mode);
        // Going to windowed sets no bit and is therefore confirmed without the countdown.
        if (m.mode == kModeFull) result |= kApplySizeChanged;
    }
    if (level != currentLevel) {
        GrDeviceSetSetting(nullptr, kModeWindowed, kSettingMultiSample, level);
        if (!fullOnly) GrDeviceSetSetting(nullptr, kModeFull, kSettingMultiSample, level);
        PrSetChoice(kChoiceMultiSample, s32(level));
    }
    if (!GrDeviceApplySettings(nullptr)) result |= kApplyRefused;
    return result;
}

// Back to the confirmed entries; 1 when the device took them.
bool Revert(Page* p) {
    {
        // The guard covers the list moves and ends before Apply. FillRefresh selects entry 0, so
        // the stored rate can be selected only after it.
        Syncing quiet;
        const u32 res = p->Child(kDlgOptGrResolution);
        const s32 entry = s32(FrameGetUserValue(res));
        Select(res, entry);
        FillRefresh(p, entry);
        Select(p->Child(kDlgOptGrRefresh), s32(FrameGetUserValue(p->Child(kDlgOptGrRefresh))));
        Select(p->Child(kDlgOptGrMultiSample), s32(FrameGetUserValue(p->Child(kDlgOptGrMultiSample))));
    }
    // The size bit is ignored here, so going back asks for no second confirmation.
    if (Apply(p) & kApplyRefused) {
        Services().Fatal();
        return false;
    }
    return true;
}

// Decides what follows a change: a refusal reverts and shows the failure box, a new size or rate
// starts the countdown, and the rest is confirmed at once. Until button 6 is pressed the stored
// entries stay those of the old mode, which Revert needs.
void AfterApply(Page* p, u32 result) {
    // Copied because the page may be gone after Revert, while its id can still be tested.
    const u32 frame = p->frameId;
    if (result & kApplyRefused) {
        if (!Revert(p) || !FrameIsValid(frame)) return;
        if (const u32 old = p->Child(kDlgOptGrFailure)) FrameDestroy(old);
        char16_t text[256];
        const u16* coded = TextGet(1356);
        u32 n = 0;
        for (; coded[n] && n < 255; ++n) text[n] = char16_t(coded[n]);
        text[n] = 0;
        const u32 box = FrameCreate(frame, 0x22020, kDlgOptGrFailure, UiCtlMsgBoxProc, reinterpret_cast<uintptr_t>(text), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
        return;
    }
    if (result & kApplySizeChanged) {
        if (const u32 old = p->Child(kDlgOptGrConfirm)) FrameDestroy(old);
        const u32 box = FrameCreate(frame, 32, kDlgOptGrConfirm, DlgTimeoutProc, reinterpret_cast<uintptr_t>(TextGet(1373)), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton4Text(box, TextChars(TextGet(30)));
        DlgMsgSetButton6Text(box, TextChars(TextGet(1374)));
        // The timer id is the number of seconds, and the delay of 0 asks for the first count
        // without a wait; DlgTimeout goes on from there.
        FrameSetTimer(box, kConfirmSeconds, 0.0f);
        return;
    }
    StoreConfirmed(p);
}

// Sets the quality values of one slider step and stores each as a preference. Step 2, for example,
// gives terrain 3, reflections 2, shader 3, filter 0, shadows 2, lod 0 and post processing on.
void ApplyPreset(Page* p, s32 position) {
    KV_ASSERTM(position >= 0 && position <= 3, "DlgOptGr: no such quality step");
    struct Preset {
        u32 terrain, reflections, shader, filter, shadows, lod, post, player;
    };
    static const Preset kPresets[4] = {
        {1, 0, 1, 0, 1, 1, 0, 0}, {2, 1, 2, 0, 2, 0, 0, 0}, {3, 2, 3, 0, 2, 0, 1, 0}, {3, 3, 3, 1, 3, 0, 1, 1}};
    const Preset& q = kPresets[position];
    MapSetDetailLevel(kMapDetailTerrain, q.terrain);
    PrSetChoice(kChoiceTerrain, s32(q.terrain));
    MapSetDetailLevel(kMapDetailReflections, q.reflections);
    PrSetChoice(kChoiceReflections, s32(q.reflections));
    SetBoth(kSettingShader, q.shader);
    PrSetChoice(kChoiceShader, s32(q.shader));
    SetBoth(kSettingFilter, q.filter);
    PrSetNumber(kNumberFilter, q.filter);
    AvSetShadowQuality(q.shadows);
    PrSetChoice(kChoiceShadow, s32(q.shadows));
    SetBoth(kSettingLod, q.lod);
    PrSetNumber(kNumberTextureLod, q.lod);
    if (q.post) PostProcEnable();
    else PostProcDisable();
    PrSetFlag(kFlagPostProcess, q.post);
    PrSetFlag(kFlagPlayerResolution, q.player);
    // Comes after both map levels are set, so that one call covers terrain and reflections.
    MapApplyDetailLevels();
    if (const u32 advanced = p->Child(kDlgOptGrAdvanced)) FrameSendMessage(advanced, DLG_GRAPHICS_MSG_SYNC, 0, 0);
}

// The order matters: children, then list entries, then selections. Synchronise needs the modes and
// msEntry, UpdateScale needs the scale entries, and StoreConfirmed has to see the final
// selections.
void Attach(Page* p) {
    const u32 f = p->frameId;
    Syncing quiet;
    UiMakeText(f, 3, 0, 1349, u"TxtHeader", 8);
    UiMakeText(f, 4, 0, 1350, u"TxtResolution");
    FrameCreate(f, 0, kDlgOptGrResolution, UiCtlDropListProc, 0, u"DropResolution");
    UiMakeText(f, 6, 0, 1353, u"TxtRefresh");
    FrameCreate(f, 0, kDlgOptGrRefresh, UiCtlDropListProc, 0, u"DropRefresh");
    UiMakeText(f, 8, 0, 1364, u"TxtMultiSample");
    FrameCreate(f, 0, kDlgOptGrMultiSample, UiCtlDropListProc, 0, u"DropMultiSample");
    UiMakeText(f, 14, 0, 1395, u"TxtScale");
    FrameCreate(f, 0, kDlgOptGrScale, UiCtlDropListProc, 0, u"DropScale");
    UiMakeText(f, 10, 0, 1357, u"TxtQualityLabel");
    UiMakeText(f, 11, 0, 1358, u"TxtQualityLow");
    UiMakeText(f, 12, 0x2000, 1359, u"TxtQualityHigh");
    FrameCreate(f, 0x400, kDlgOptGrQuality, UiCtlSliderProc, 0, u"SliderQuality");
    FrameCreate(f, 0, kDlgOptGrAdvanced, DlgGraphicsProc, 0, u"Advanced");
    FrameRegisterNotify(f, FrMsgInputLanguage);
    FrameRegisterNotify(f, FrMsgScreenSize);
    FrameApplyLayout(f, u"Options-Graphics");
    CtlSliderSetRange(p->Child(kDlgOptGrQuality), 0, 3);
    FillModes(p);
    const u32 scale = p->Child(kDlgOptGrScale);
    AddEntry(scale, TextGet(1397), u32(-1));
    AddEntry(scale, TextGet(1396), 0);
    AddEntry(scale, TextGet(1398), 1);
    AddEntry(scale, TextGet(1399), 2);
    UpdateScale(p);
    FillMultiSample(p);
    Synchronise(p);
    StoreConfirmed(p);
}

void OnChild(Page* p, const FrNotifyInfo* n) {
    if (s_syncing) return;
    switch (n->childId) {
        case kDlgOptGrConfirm:
            if (n->code == DLG_MSG_NOTIFY_BUTTON6) StoreConfirmed(p);
            else if (n->code == DLG_MSG_NOTIFY_BUTTON4) Revert(p);
            break;
        case kDlgOptGrAdvanced:
            if (n->code == DLG_GRAPHICS_NOTIFY_APPLIED) Synchronise(p);
            break;
        case kDlgOptGrResolution:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) {
                // The refresh list must belong to the new mode before Apply reads it. It starts
                // again at rate 0, so a new size does not keep the old rate.
                FillRefresh(p, s32(n->wparam));
                AfterApply(p, Apply(p));
            }
            break;
        case kDlgOptGrRefresh:
        case kDlgOptGrMultiSample:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) AfterApply(p, Apply(p));
            break;
        case kDlgOptGrQuality:
            if (n->code == CTL_SLIDER_NOTIFY_CHANGED) ApplyPreset(p, s32(u32(n->wparam)));
            break;
        case kDlgOptGrScale:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) {
                const s32 value = s32(CtlDropListGetItemData(p->Child(kDlgOptGrScale), s32(n->wparam)));
                FrameSetUiScaleLevel(value);
                PrSetChoice(kChoiceUiScale, value);
            }
            break;
        default: break;
    }
}

}  // namespace IDlgOptGr

using namespace IDlgOptGr;

DlgOptGrServices DlgOptGrRealServices() {
    return {RealEnum, RealFatal};
}

void DlgOptGrSetHooksForTest(const DlgOptGrServices* services) {
    s_services = services ? *services : DlgOptGrRealServices();
    s_servicesSet = true;
}

namespace IDlgOptGr {

class CPage : public Page {
public:
    void OnAttach(uintptr_t) override { Attach(this); }
    void OnChildNotify(uintptr_t w) override { OnChild(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t) override {
        Synchronise(this);
        // While the confirmation box is open the mode shown is not yet accepted; storing it on a
        // resize would leave Revert nothing to go back to.
        if (!Child(kDlgOptGrConfirm)) StoreConfirmed(this);
    }
    // The input language and screen size have no slot of the binding; the
    // base hears them after, unless the page went with them.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Read first, as the page may be destroyed while the message is handled; the result is
        // then true and the base does not hear it.
        const u32 frame = frameId;
        if (info->code == FrMsgScreenSize) UpdateScale(this);
        else if (info->code != FrMsgInputLanguage) return false;
        else if (reinterpret_cast<const FrInputLanguageMsg*>(w)->newLanguage == 3) SyncMultiSample(this);
        return !FrameIsValid(frame);
    }
};

}  // namespace IDlgOptGr

u32 DlgOptGrProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IDlgOptGr::CPage>::Proc(info, wparam, lparam);
}
