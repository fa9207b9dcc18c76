/*
 * Builds a column of drop lists, check boxes and a gamma slider, fills them from the live device,
 * map, shadow and post-processing state, and writes the player's choices back to both that state
 * and the preferences. The path is OnAttach, Build, Synchronise; after that a control's
 * notification reaches OnChild, which marks pending bits where needed and calls Apply. Apply
 * rereads the controls rather than trusting the notification's value. The file-wide s_syncing flag
 * is raised around Build and Synchronise, so the values they set are not applied again as if the
 * player had chosen them.
 */
#include "ui/options/DlgGraphics.h"

#include <cmath>

#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/map/MapDetail.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "frames/FrNonclient.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/PostProcManager.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlStat.h"

namespace IDlgGraphics {

constexpr u32 kModeFull = 0, kModeWindowed = 2;
// These index the device's settings, while the kChoice, kNumber and kFlag constants below index
// the preferences. One quality can have a different number in each: the shader is device setting 9
// but choice 3.
constexpr u32 kSettingGamma = 4, kSettingShader = 9, kSettingFilter = 12, kSettingLod = 13, kSettingVsync = 15;
constexpr u32 kChoiceReflections = 2, kChoiceShader = 3, kChoiceShadow = 4, kChoiceTerrain = 5;
constexpr u32 kNumberGamma = 8, kNumberTextureLod = 22, kNumberFilter = 23;
constexpr u32 kFlagPostProcess = 44, kFlagVsync = 65, kFlagPlayerResolution = 82;
constexpr u32 kLabelColour = 0xFFFFEAB8;

// Bits of Panel::pending. Apply writes shader, gamma, texture detail and vsync only when their bit
// is set; the remaining settings are written on each call.
enum : u32 {
    kPendingGamma = 1,
    kPendingShader = 2,
    kPendingLod = 4,
    kPendingBoxes = 8,
};

struct Panel : UiCtlInstance {
    // Set in OnAttach before Build runs, because Build enables or disables the post-processing box
    // by it.
    u32 postProcessAvailable = 0;
    u32 pending = 0;
};

// One row of a drop list: the id of its text, and the setting value kept as the row's data word.
struct Entry {
    u32 text, value;
};
// A label and its drop list. Only the first count entries are real; the rest are zero, and since 0
// is also a valid setting value the count has to be kept right.
struct ListDef {
    u32 labelId, labelText, listId;
    const char16_t* labelName;
    const char16_t* listName;
    Entry entries[4];
    u32 count;
};
// Row order and setting value are separate things. The texture list holds 2, 1, 0 from the top, so
// a setting of 2 selects row 0; code must go through the data word, not the row number.
const ListDef kLists[] = {
    {1, 1388, kDlgGraphicsTerrain, u"TxtTerrainQlty", u"CboTerrainQlty", {{1389, 1}, {1390, 2}, {1391, 3}}, 3},
    {3, 1383, kDlgGraphicsReflections, u"TxtReflectQlty", u"CboReflectQlty", {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}}, 4},
    {5, 1406, kDlgGraphicsTextures, u"TxtTextureQlty", u"CboTextureQlty", {{1407, 2}, {1408, 1}, {1409, 0}}, 3},
    {7, 1400, kDlgGraphicsShadows, u"TxtShadowQlty", u"CboShadowQlty", {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}}, 4},
    {9, 44168, kDlgGraphicsShaders, u"TxtShaderQlty", u"CboShaderQlty", {{44169, 1}, {44170, 2}, {44171, 3}}, 3},
};


// The fallback is returned when the list is missing or has no selection. Callers pass the setting
// now in force, so Apply then writes back the same value instead of an arbitrary one.
u32 ListValue(const Panel* p, u32 id, u32 fallback) {
    const u32 list = p->Child(id);
    const s32 sel = list ? CtlDropListGetSelection(list) : -1;
    return sel >= 0 ? CtlDropListGetItemData(list, sel) : fallback;
}

u32 Checked(const Panel* p, u32 id) {
    const u32 box = p->Child(id);
    return box ? CtlBtnIsChecked(box) : 0;
}

// Written for windowed and full-screen mode alike, so the choice does not depend on which mode is
// active. Synchronise reads gamma back from the full-screen copy.
void SetBoth(u32 setting, u32 value) {
    GrDeviceSetSetting(nullptr, kModeWindowed, setting, value);
    GrDeviceSetSetting(nullptr, kModeFull, setting, value);
}

u32 Label(u32 frame, u32 id, u32 text, const char16_t* name, u32 style) {
    const u32 t = FrameCreate(frame, style, id, CtlTextProc, 0, name);
    CtlTextSetText(t, TextChars(TextGet(text)));
    return t;
}

u32 Box(u32 frame, u32 id, u32 text, const char16_t* name) {
    const u32 b = FrameCreate(frame, 0x2000, id, UiCtlBtnProc, 0, name);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

void Build(Panel* p) {
    const u32 f = p->frameId;
    FrameSetTitle(f, TextGet(1349));
    FrameSetFont(Label(f, 0, 1366, u"TxtHeader", 0), 8);
    for (const ListDef& d : kLists) {
        const u32 label = Label(f, d.labelId, d.labelText, d.labelName, 0x8000);
        CtlTextSetColor(label, &kLabelColour);
        const u32 list = FrameCreate(f, 0, d.listId, UiCtlDropListProc, 0, d.listName);
        for (u32 i = 0; i < d.count; ++i)
            CtlDropListAddItem(list, TextChars(TextGet(d.entries[i].text)), d.entries[i].value);
    }
    CtlTextSetColor(Label(f, 11, 1368, u"TxtGamma", 0x8000), &kLabelColour);
    // This range is a local passed by address, so the pointer is good only until Build returns.
    const CtlSliderRange gamma{0, 1000};
    FrameCreate(f, 0x400, kDlgGraphicsGamma, UiCtlSliderProc, reinterpret_cast<uintptr_t>(&gamma), u"SliderGamma");
    Box(f, kDlgGraphicsFiltering, 73189, u"ChkForceFiltering");
    // The box is still created without post-processing, only disabled, so code that looks the
    // child up finds it.
    FrameEnable(Box(f, kDlgGraphicsPostProcess, 1365, u"ChkPostProcess"), p->postProcessAvailable);
    Box(f, kDlgGraphicsVsync, 1369, u"ChkVsync");
    Box(f, kDlgGraphicsPlayerResolution, 94122, u"ChkPlayerResolution");
    const u32 detect = FrameCreate(f, 0x88000, kDlgGraphicsAutoDetect, UiCtlBtnProc, 0, u"BtnAutoDetect");
    CtlBtnSetText(detect, TextChars(TextGet(1367)));
    const u32 api = GrDeviceGetApi(nullptr);
    // With any other device interface this line of text is not created, so the child does not
    // exist.
    if (api == GR_API_D3D8 || api == GR_API_D3D9) {
        const u32 t = FrameCreate(f, 0, kDlgGraphicsInterface, UiCtlTextFont3Proc, 0, u"TxtInterface");
        TextBuffer name;
        TextBufferSet(&name, api == GR_API_D3D8 ? 1371 : 1372);
        CtlTextSetText(t, TextChars(TextFormat(1370, {TextCoded(10, name.Ptr())})));
    }
}

void Synchronise(Panel* p) {
    DlgGraphicsSelectData(p->Child(kDlgGraphicsShaders), GrDeviceGetSetting(nullptr, kSettingShader));
    DlgGraphicsSelectData(p->Child(kDlgGraphicsShadows), AvGetShadowQuality());
    DlgGraphicsSelectData(p->Child(kDlgGraphicsTerrain), MapGetDetailLevel(kMapDetailTerrain));
    DlgGraphicsSelectData(p->Child(kDlgGraphicsReflections), MapGetDetailLevel(kMapDetailReflections));
    DlgGraphicsSelectData(p->Child(kDlgGraphicsTextures), GrDeviceGetSetting(nullptr, kSettingLod));
    CtlBtnSetChecked(p->Child(kDlgGraphicsFiltering), GrDeviceGetSetting(nullptr, kSettingFilter) ? 1 : 0);
    // The && binds before the ?:, so the state is not even asked for when post-processing is
    // unavailable, and the box shows unchecked.
    CtlBtnSetChecked(p->Child(kDlgGraphicsPostProcess), p->postProcessAvailable && PostProcGetState() ? 1 : 0);
    CtlBtnSetChecked(p->Child(kDlgGraphicsPlayerResolution), PrGetFlag(kFlagPlayerResolution) ? 1 : 0);
    const u32 raw = GrDeviceGetModeSetting(nullptr, kModeFull, kSettingGamma);
    // Gamma is 16.16 fixed point, so 65536 means 1.0; a raw 0 is taken as 1.0 too. The slider's 0
    // to 1000 spans 0.5 to 3.5: 1.0 gives (1.0 - 0.5) / 3 * 1000 = 166.67, floored to 166.
    const double g = raw ? double(raw) / 65536.0 : 1.0;
    s32 v = s32(std::floor((g - 0.5) / 3.0 * 1000.0));
    // A stored gamma outside 0.5 to 3.5 would fall off the slider, so it is held at the nearer
    // end.
    v = v < 0 ? 0 : v > 1000 ? 1000 : v;
    CtlSliderSetValue(p->Child(kDlgGraphicsGamma), v);
    CtlBtnSetChecked(p->Child(kDlgGraphicsVsync), GrDeviceGetSetting(nullptr, kSettingVsync) ? 1 : 0);
}

// Moves the state of the controls into the engine and the preferences, then tells the parent.
// Calling it with no pending bits is valid and leaves shader, texture detail, vsync and gamma
// alone.
void Apply(Panel* p) {
    if (p->pending & kPendingShader) {
        const u32 shader = ListValue(p, kDlgGraphicsShaders, GrDeviceGetSetting(nullptr, kSettingShader));
        SetBoth(kSettingShader, shader);
        PrSetChoice(kChoiceShader, s32(shader));
    }
    const u32 shadows = ListValue(p, kDlgGraphicsShadows, AvGetShadowQuality());
    AvSetShadowQuality(shadows);
    PrSetChoice(kChoiceShadow, s32(shadows));
    const u32 terrain = ListValue(p, kDlgGraphicsTerrain, MapGetDetailLevel(kMapDetailTerrain));
    MapSetDetailLevel(kMapDetailTerrain, terrain);
    PrSetChoice(kChoiceTerrain, s32(terrain));
    const u32 reflections = ListValue(p, kDlgGraphicsReflections, MapGetDetailLevel(kMapDetailReflections));
    MapSetDetailLevel(kMapDetailReflections, reflections);
    PrSetChoice(kChoiceReflections, s32(reflections));
    if (p->pending & kPendingLod) {
        const u32 lod = ListValue(p, kDlgGraphicsTextures, GrDeviceGetSetting(nullptr, kSettingLod));
        SetBoth(kSettingLod, lod);
        PrSetNumber(kNumberTextureLod, lod);
    }
    const u32 filter = Checked(p, kDlgGraphicsFiltering);
    SetBoth(kSettingFilter, filter);
    PrSetNumber(kNumberFilter, filter);
    // Without post-processing the stored flag is left as it is, so the player's choice survives a
    // run on another device interface.
    if (p->postProcessAvailable) {
        const u32 on = Checked(p, kDlgGraphicsPostProcess);
        if (on) PostProcEnable();
        else PostProcDisable();
        PrSetFlag(kFlagPostProcess, on);
    }
    // Called once, after both terrain and reflection levels have been set above.
    MapApplyDetailLevels();
    // Any of the four check boxes sets this bit, but vsync is the only setting that waits for it.
    if (p->pending & kPendingBoxes) {
        const u32 vsync = Checked(p, kDlgGraphicsVsync);
        SetBoth(kSettingVsync, vsync);
        PrSetFlag(kFlagVsync, vsync);
    }
    if (p->pending & kPendingGamma) {
        const s32 v = CtlSliderGetValue(p->Child(kDlgGraphicsGamma));
        // The inverse of the formula in Synchronise: slider 500 gives 500 * 0.003 + 0.5 = 2.0,
        // stored as 131072.
        const u32 gamma = u32(std::floor((double(v) * 3.0 * 0.001 + 0.5) * 65536.0));
        SetBoth(kSettingGamma, gamma);
        PrSetNumber(kNumberGamma, gamma);
    }
    PrSetFlag(kFlagPlayerResolution, Checked(p, kDlgGraphicsPlayerResolution));
    // The frame id is read and the pending bits cleared before the parent is told, so nothing in
    // the panel is touched after the parent's handler has run.
    const u32 frame = p->frameId;
    p->pending = 0;
    FrameNotifyParent(frame, DLG_GRAPHICS_NOTIFY_APPLIED, 0, 0);
}

// Puts the recommended values into the controls and lets Apply do the writing, so both ways of
// changing a setting share one path. The shader list is not moved; its present selection is
// written again.
void AutoDetect(Panel* p) {
    PrGraphicsRecommendation r{};
    PrGetRecommendedGraphics(true, &r);
    DlgGraphicsSelectData(p->Child(kDlgGraphicsShadows), r.shadowQuality);
    DlgGraphicsSelectData(p->Child(kDlgGraphicsTerrain), r.terrainQuality);
    DlgGraphicsSelectData(p->Child(kDlgGraphicsReflections), r.reflections);
    DlgGraphicsSelectData(p->Child(kDlgGraphicsTextures), r.textureDetail);
    CtlBtnSetChecked(p->Child(kDlgGraphicsFiltering), r.extendedEffects ? 1 : 0);
    CtlBtnSetChecked(p->Child(kDlgGraphicsPostProcess), r.postProcessing && p->postProcessAvailable ? 1 : 0);
    CtlBtnSetChecked(p->Child(kDlgGraphicsVsync), 1);
    CtlBtnSetChecked(p->Child(kDlgGraphicsPlayerResolution), 0);
    // 166 is the slider step just below gamma 1.0 (166 * 0.003 + 0.5 = 0.998), and the place where
    // Synchronise shows 1.0.
    CtlSliderSetValue(p->Child(kDlgGraphicsGamma), 166);
    // All bits are set so that the gated settings are written as well.
    p->pending = ~0u;
    Apply(p);
}

void OnChild(Panel* p, const FrNotifyInfo* n) {
    // Setting the controls from code raises their notifications too; only a
    // change by the player applies (the panel is not synchronising then).
    switch (n->childId) {
        case kDlgGraphicsTerrain:
        case kDlgGraphicsReflections:
        case kDlgGraphicsShadows:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) Apply(p);
            break;
        case kDlgGraphicsTextures:
            // The comma keeps both the marking and the call under the one if; the bit has to be
            // set before Apply looks at it.
            if (n->code == CTL_DROP_NOTIFY_SELECTED) p->pending |= kPendingLod, Apply(p);
            break;
        case kDlgGraphicsShaders:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) p->pending |= kPendingShader, Apply(p);
            break;
        case kDlgGraphicsGamma:
            if (n->code == CTL_SLIDER_NOTIFY_CHANGED) p->pending |= kPendingGamma, Apply(p);
            break;
        case kDlgGraphicsFiltering:
        case kDlgGraphicsPostProcess:
        case kDlgGraphicsVsync:
        case kDlgGraphicsPlayerResolution:
            if (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED) p->pending |= kPendingBoxes, Apply(p);
            break;
        case kDlgGraphicsAutoDetect:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) AutoDetect(p);
            break;
        default: break;
    }
}

// Set while the panel moves its own controls, whose notifications then apply nothing.
bool s_syncing = false;

}  // namespace IDlgGraphics

using namespace IDlgGraphics;

// The first match wins if two rows carry the same value. A null list is accepted, so callers can
// pass the result of a child lookup directly.
s32 DlgGraphicsFindData(u32 list, u32 value) {
    if (!list) return -1;
    const u32 count = CtlDropListGetCount(list);
    for (u32 i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, s32(i)) == value) return s32(i);
    return -1;
}

void DlgGraphicsSelectData(u32 list, u32 value) {
    const s32 i = DlgGraphicsFindData(list, value);
    // With no matching row the old selection stays. The terrain list holds 1 to 3, so a level of 0
    // selects nothing new.
    if (i >= 0) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, u32(i), 0);
}

namespace IDlgGraphics {

class CPanel : public Panel {
public:
    void OnAttach(uintptr_t) override {
        postProcessAvailable = GrDeviceGetApi(nullptr) == GR_API_D3D9 ? 1 : 0;
        // Raised before Build as well as Synchronise, since creating and filling controls may
        // notify too. Synchronise comes last because it needs the children and their rows.
        s_syncing = true;
        Build(this);
        FrameApplyLayout(frameId, u"DlgGraphics");
        Synchronise(this);
        s_syncing = false;
    }
    void OnChildNotify(uintptr_t w) override {
        if (!s_syncing) OnChild(this, reinterpret_cast<const FrNotifyInfo*>(w));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Only the sync message is handled here; everything else goes on to the default frame
        // procedure.
        if (info->code != DLG_GRAPHICS_MSG_SYNC) return FrameDefProc(info, w, l);
        s_syncing = true;
        Synchronise(this);
        s_syncing = false;
        return 0;
    }
};

}  // namespace IDlgGraphics

u32 DlgGraphicsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IDlgGraphics::CPanel>::Proc(info, wparam, lparam);
}
