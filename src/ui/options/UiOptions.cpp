/*
 * Builds the options window: a title line with the build number and a tab control with its pages,
 * plus the sound page and its music status icon. Attach creates the tabs, restores the remembered
 * tab and placement, and broadcasts whether the customize tab is showing. Later tab changes come
 * back through OnChildNotify, and the end of a drag or resize stores the placement in the
 * preferences. The sound page works on its own: its controls set the sound system and the
 * preference together, and Refresh brings them back in line with the sound system.
 */
#include "ui/options/UiOptions.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Path.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "platform/system/Build.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlPlace.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/options/UiOptionsPages.h"

namespace IUiOptions {

constexpr u32 kPlacementWorld = 69, kPlacementOuter = 68;
constexpr u32 kStyleWorld = 1024, kStyleCustomize = 2048;
constexpr u32 kChildTitle = 0, kChildPages = 1;

// The tab shown last, for the program run.
s32 s_lastTab = -1;

struct Tab {
    u32 label;
    FrProc page;
    bool outerToo;  // offered outside the world view
    bool inView;    // the page sits in a scrolling view
};
// Both arrays are indexed by the tab constants, so their order must follow them, and tab must be
// below kUiOptionsTabCount. The two flags come from the same comparison: tabs before
// kUiOptionsTabKeys have both, the later ones neither.
Tab Tabs(u32 tab) {
    static const u32 kLabels[kUiOptionsTabCount] = {38697, 38700, 38701, 38699, 38698};
    const FrProc pages[kUiOptionsTabCount] = {kUiOptionsGeneralPage, kUiOptionsGraphicsPage, UiSoundPageProc,
                                              kUiOptionsKeyPage, kUiOptionsCustomizePage};
    return {kLabels[tab], pages[tab], tab < kUiOptionsTabKeys, tab < kUiOptionsTabKeys};
}

u32 PlacementIndex(u32 frame) {
    return FrameTestStyle(frame, kStyleWorld) ? kPlacementWorld : kPlacementOuter;
}

// page starts at 0, so a request that nobody fills in reads as no page.
u32 PageOf(u32 pages, u32 tab) {
    u32 page = 0;
    FrameSendMessage(pages, CTL_PAGE_MSG_GET_PAGE, tab, reinterpret_cast<uintptr_t>(&page));
    return page;
}

s32 CurrentTab(u32 pages) {
    s32 current = -1;
    FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, 0, reinterpret_cast<uintptr_t>(&current));
    return current;
}

// Any value but the customize tab sends 0, including the -1 that CurrentTab starts from.
void Announce(u32 tab) {
    FrameBroadcast(UI_MSG_PLACE_SHOW, tab == kUiOptionsTabCustomize ? 1 : 0, 0);
}

void Attach(u32 frame) {
    const u32 title = FrameCreate(frame, 0, kChildTitle, CtlTextProc, 0, nullptr);
    CtlTextSetText(title, TextChars(
                              TextFormat(1346, {TextNum(1, kBuildNumber), TextStr(7, PathGetProductShortName())})));
    CtlTextSetStyleFlags(title, 16);
    const u32 pages = FrameCreate(frame, 0x8000, kChildPages, UiCtlPageProc, 0, nullptr);
    const bool worldTabs = !FrameTestStyle(frame, kStyleWorld);
    for (u32 t = 0; t < kUiOptionsTabCount; ++t) {
        const Tab tab = Tabs(t);
        if (!tab.outerToo && !worldTabs) continue;
        const char16_t* label = TextChars(TextGet(tab.label));
        if (tab.inView) {
            // The page is not added directly here: the view holds a frame list and the page
            // becomes its item 0. UiOptionsGetPage undoes this step.
            CtlViewCreate content{0, CtlFrameListProc, 0};
            const u32 view = CtlPageAddPage(pages, label, 0x8000, s32(t), UiCtlViewProc, reinterpret_cast<uintptr_t>(&content));
            if (view && tab.page) CtlFrameListAddItem(view, 0, 0, tab.page, 0);
        } else {
            CtlPageAddPage(pages, label, 0, s32(t), tab.page, 0);
        }
        // A tab without a page procedure is still added, but disabled.
        if (!tab.page) FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB, t, 0);
    }
    s32 show = -1;
    // The customize style wins over the remembered tab. PageOf then guards against a tab this
    // window did not create, which s_lastTab can name when an earlier window had more tabs.
    if (FrameTestStyle(frame, kStyleCustomize)) show = kUiOptionsTabCustomize;
    else if (s_lastTab >= 0) show = s_lastTab;
    if (show >= 0 && PageOf(pages, u32(show))) FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, u32(show), 0);
    // Follows the show message so that the tab announced is the one now current.
    Announce(u32(CurrentTab(pages)));
    PrWindowPos record{};
    PrGetWindowPos(PlacementIndex(frame), &record);
    // 12 and 13 are the values StorePlacement writes. A record with other flags is not used, and
    // the window keeps the anchors it has.
    if (record.flags == 12 || record.flags == 13) {
        FrAnchor anchor{};
        PrWindowPosToPlacement(&record, &anchor);
        anchor.flags = FR_ANCHOR_LEFT | FR_ANCHOR_TOP;
        FrameSetAnchors(frame, &anchor);
    }
}

// Saves under the index that Attach reads. The flags are set after the conversion, which fills the
// record: 12, or 13 when a position was already set for this index.
void StorePlacement(u32 frame) {
    const u32 index = PlacementIndex(frame);
    FrAnchor anchor{};
    FrameGetAnchors(frame, &anchor);
    PrWindowPos record{};
    PrWindowPosFromPlacement(index, &anchor, &record);
    record.flags = 12 | (PrIsWindowPosSet(index) ? 1u : 0u);
    PrSetWindowPos(index, &record);
}

// Vertical positions grow from the bottom. In a client area 600 high, a title of 20 goes to y 580
// and the pages get 0 to 580. A title taller than the window leaves the pages a height of 0, not a
// negative one.
void Size(u32 frame, const FrSizeMsg* s) {
    const u32 title = FrameGetChild(frame, kChildTitle), pages = FrameGetChild(frame, kChildPages);
    const FrSizeF t = title ? FrameMeasure(title, {s->clientWidth, s->clientHeight}) : FrSizeF{0, 0};
    if (title) FrameSetRect(title, {0, s->clientHeight - t.h}, {s->clientWidth, t.h});
    const float rest = s->clientHeight - t.h;
    if (pages) FrameSetRect(pages, {0, 0}, {s->clientWidth, rest > 0 ? rest : 0});
}

// The sound page.
struct Slider {
    u32 child;
    u32 category;  // kQuality for the quality slider
    // Preference number that receives the slider's value as it stands.
    u32 number;
};
constexpr u32 kQuality = 99;
// The child ids must match those created in UiSoundPage::OnAttach. Slider 2, for instance, sets
// category 3 and is stored under number 27.
constexpr Slider kSliders[6] = {{2, 3, 27}, {4, 0, 24}, {6, 1, 26}, {8, 4, 25}, {10, 2, 28}, {15, kQuality, 19}};
constexpr u32 kFlagEax = 54, kFlagGlobalFocus = 55, kFlagHardware3d = 56;
constexpr u32 kBoxFocus = 11, kBoxHardware = 16, kBoxEax = 17, kBtnDefaults = 18, kStatus = 19;

class UiSoundPage : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        Text(0, 1410, 8);
        // Pairs of label id and text. The slider of a label takes the next id, so label 1 goes
        // with slider 2. Stack lays the children out by id, which makes an id a position as well.
        const u32 labels[5][2] = {{1, 1413}, {3, 1411}, {5, 1412}, {7, 38705}, {9, 38706}};
        for (u32 i = 0; i < 5; ++i) {
            Text(labels[i][0], labels[i][1], 0);
            const CtlSliderRange r{0, 100};
            FrameCreate(f, 0x400, labels[i][0] + 1, UiCtlSliderProc, reinterpret_cast<uintptr_t>(&r), nullptr);
        }
        Box(kBoxFocus, 50543);
        Text(12, 1414, 0);
        Text(13, 50541, 0);
        Text(14, 50542, 0);
        const CtlSliderRange q{0, 4};
        FrameCreate(f, 0x400, 15, UiCtlSliderProc, reinterpret_cast<uintptr_t>(&q), nullptr);
        Box(kBoxHardware, 38707);
        Box(kBoxEax, 38708);
        const u32 b = FrameCreate(f, 0x88300, kBtnDefaults, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(b, TextChars(TextGet(22)));
        const u32 status = FrameCreate(f, 768, kStatus, MusicLinkStatusProc, 0, u"MusicLinkStatus");
        FrameSetLayer(status, 1);
        // Comes last because it sets controls that must exist by now.
        Refresh();
    }

    void OnChildNotify(uintptr_t wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        for (const Slider& s : kSliders) {
            if (n->childId != s.child || n->code != CTL_SLIDER_NOTIFY_CHANGED) continue;
            const u32 v = u32(n->wparam);
            if (s.category == kQuality) {
                SndSetQuality(s32(v < 1 ? 0 : v > 3 ? 4 : v));
            } else {
                // The sliders run from 0 to 100 and the sound system takes a fraction: 75 becomes
                // 0.75. The preference keeps the 75.
                SndSetCategoryVolume(s.category, float(v) * 0.01f);
            }
            PrSetNumber(s.number, v);
            return;
        }
        const bool on = n->code == CTL_BTN_NOTIFY_CHECKED, off = n->code == CTL_BTN_NOTIFY_UNCHECKED;
        if (n->childId == kBoxFocus && (on || off)) {
            // The box has the opposite sense of the setting: checking it writes 0. Refresh turns
            // the value round in the same way, and the two must agree.
            SndSetGlobalFocus(off ? 1 : 0);
            PrSetFlag(kFlagGlobalFocus, off ? 1 : 0);
        } else if (n->childId == kBoxHardware && (on || off)) {
            const u32 eax = Child(kBoxEax);
            if (on) {
                SndSetHardware3d(1);
                FrameEnable(eax, SndCanUseEax());
            } else {
                // Box 17 goes with box 16: it is cleared and disabled before the hardware is
                // switched off, and can be enabled again only once box 16 is checked.
                CtlBtnSetChecked(eax, 0);
                FrameEnable(eax, 0);
                SndSetHardware3d(0);
            }
            PrSetFlag(kFlagHardware3d, on ? 1 : 0);
        } else if (n->childId == kBoxEax && (on || off)) {
            SndSetEax(on ? 1 : 0);
            PrSetFlag(kFlagEax, on ? 1 : 0);
        } else if (n->childId == kBtnDefaults && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // The sound system is reset first and then read back, so the preferences receive the
            // values now in force. Refresh then moves the controls to them.
            SndResetOptions();
            PrSetFlag(kFlagHardware3d, SndGetHardware3d());
            PrSetFlag(kFlagEax, SndGetEax());
            PrSetFlag(kFlagGlobalFocus, SndGetGlobalFocus());
            for (const Slider& s : kSliders)
                if (s.category != kQuality) PrSetNumber(s.number, u32(SndGetCategoryVolume(s.category) * 100.0f));
            PrSetNumber(19, SndGetQuality());
            Refresh();
        }
    }

    void OnSize(uintptr_t wparam) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(wparam);
        Stack(s->clientWidth, s->clientHeight, true);
    }

    void OnMeasure(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
        *m->out = Stack(m->availableWidth, m->availableHeight, false);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void Text(u32 id, u32 text, u32 font) {
        const u32 t = FrameCreate(frameId, 0x20000, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(t, TextChars(TextGet(text)));
        if (font) FrameSetFont(t, font);
    }

    void Box(u32 id, u32 text) {
        const u32 b = FrameCreate(frameId, 0x2300, id, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    // Reads the sound system, not the preferences, and limits what it gets to the slider ranges: a
    // volume of 1.2 is shown as 100.
    void Refresh() {
        for (const Slider& s : kSliders) {
            const u32 slider = Child(s.child);
            if (!slider) continue;
            if (s.category == kQuality) CtlSliderSetValue(slider, s32(SndGetQuality() > 4 ? 4 : SndGetQuality()));
            else {
                s32 v = s32(SndGetCategoryVolume(s.category) * 100.0f);
                CtlSliderSetValue(slider, v < 0 ? 0 : v > 100 ? 100 : v);
            }
        }
        CtlBtnSetChecked(Child(kBoxFocus), SndGetGlobalFocus() ? 0 : 1);
        const u32 hw = Child(kBoxHardware), eax = Child(kBoxEax);
        const bool hwOn = SndCanUseHardware3d();
        FrameEnable(hw, hwOn);
        CtlBtnSetChecked(hw, hwOn && SndGetHardware3d());
        // An unusable box is shown unchecked even when its setting is on; the setting itself is
        // not touched.
        const bool eaxOn = SndGetHardware3d() && SndCanUseEax();
        FrameEnable(eax, eaxOn);
        CtlBtnSetChecked(eax, eaxOn && SndGetEax());
    }

    // Children from the top down, a half line after the title, each label
    // and slider pair, box 11 and slider 15; box 17 indented.
    FrSizeF Stack(float width, float height, bool place) {
        // OnMeasure and OnSize share this walk, so the measured height fits the placed children. y
        // counts down from the top edge and is turned into a position from the bottom. With a
        // height of 400, a text height of 16 and a title of 20, the title goes to 380, y becomes
        // 28, and a label 14 high follows at 358.
        const float half = FrameGetTextHeight(frameId) / 2;
        float y = 0, widest = 0;
        // Ids without a child take no space. A new child needs an id up to kStatus to be laid out
        // at all.
        for (u32 id = 0; id <= kStatus; ++id) {
            const u32 c = Child(id);
            if (!c) continue;
            const float indent = id == kBoxEax ? 20.0f : 0.0f;
            FrSizeF s = FrameMeasure(c, {width - indent, height});
            // The button and the status icon keep their measured width; the other children take
            // the full row.
            if (id != kBtnDefaults && id != kStatus) s.w = width - indent;
            if (place) FrameSetRect(c, {indent, height - y - s.h}, {s.w, s.h});
            y += s.h;
            if (s.w + indent > widest) widest = s.w + indent;
            if (id == 0 || (id >= 2 && id <= 10 && id % 2 == 0) || id == kBoxFocus || id == 15) y += half;
        }
        return {widest, y};
    }
};

// Icon with a tooltip for the state of the music add-on. A state other than 1 to 3 creates no
// child, and OnMeasure then gives 0 x 0, so the icon takes no height on the sound page.
class MusicLinkStatus : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 state = SndGetMusicAddOnState();
        u32 text = 0, cell = 0;
        if (state == 1) text = 481, cell = 1;
        else if (state == 2) text = 482, cell = 3;
        else if (state == 3) text = 483, cell = 0;
        else return;
        char16_t name[16];
        FileIdToName(kStatusTexture, name);
        HFrameImageList list = FrameImageListLoad(0, 7, 0, {64, 64}, {128, 128}, name, 4);
        const CtlImageListRecord record{list, cell};
        const u32 image = FrameCreate(frameId, 640, 0, CtlImageListProc, reinterpret_cast<uintptr_t>(&record), nullptr);
        HandleClose(list);
        FrameSetMouseFlags(image, FR_MOUSE_HOVER, 0);
        const u16* tip = TextGet(text);
        FrameSetTooltip(image, 0, UiCtlTipTextProc, tip, 0);
    }
    void OnMeasure(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
        const u32 image = FrameGetChild(frameId, 0);
        *m->out = image ? FrameMeasure(image, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
    }

private:
    static constexpr u32 kStatusTexture = 152016;
};

}  // namespace IUiOptions

using namespace IUiOptions;

u32 UiSoundPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<UiSoundPage>::Proc(info, wparam, lparam);
}

u32 MusicLinkStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<MusicLinkStatus>::Proc(info, wparam, lparam);
}

// Afterwards the next window gets no show message from Attach, unless its style asks for the
// customize tab.
void UiOptionsResetTab() {
    s_lastTab = -1;
}

u32 UiOptionsGetPage(u32 options, u32 tab) {
    const u32 pages = FrameGetChild(options, kChildPages);
    if (!pages) return 0;
    const u32 page = PageOf(pages, tab);
    // The test for 0 comes first, so Tabs is not indexed for a tab without a page. For a tab in a
    // view the page itself is one level down, as item 0.
    if (!page || !Tabs(tab).inView) return page;
    return CtlFrameListGetItem(page, 0);
}

namespace IUiOptions {

class COptions : public UiCtlInstance {
public:
    // The end of a drag or a resize has no slot of the binding.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        if (info->code != FrMsgDragEnd && info->code != FrMsgResizeEnd) return false;
        // Copied before the placement is stored, so that the window can be tested afterwards even
        // if it is gone.
        const u32 frame = frameId;
        StorePlacement(frame);
        return !FrameIsValid(frame);
    }
    void OnAttach(uintptr_t) override { Attach(frameId); }
    void OnSize(uintptr_t w) override { Size(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->childId == kChildPages && n->code == CTL_PAGE_NOTIFY_SHOWN) {
            Announce(u32(n->wparam));
            // A window opened for customizing leaves the remembered tab alone, so the next
            // ordinary one returns to the tab shown before.
            if (!FrameTestStyle(frameId, kStyleCustomize)) s_lastTab = s32(n->wparam);
        }
    }
};

}  // namespace IUiOptions

u32 UiOptionsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IUiOptions::COptions>::Proc(info, wparam, lparam);
}
