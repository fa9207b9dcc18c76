/*
 * Lets the player rearrange the game's windows and choose which are shown. On attach the page
 * collects the windows by broadcast, remembers their stored positions and creates a placement
 * frame for each under the windows' owner. Edits go straight to the preferences, and the change
 * notice that comes back updates the check boxes and the two buttons. Defaults resets the records,
 * while Restore writes back the positions found on opening.
 */
#include "ui/options/DlgCustomize.h"

#include <cmath>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrNonclient.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlPlace.h"

namespace IDlgCustomize {

// One window under edit: its child id in the owner, its preference record, and the position and
// flags found when the page opened, which Restore writes back.
struct Window {
    u32 id;
    u32 record;
    PrWindowPos saved;
};

struct Page : UiCtlInstance {
    s32 firstPlaceId = -1;
    TArray<Window> windows{9};
    u32 owner = 0;
};

// Stored coordinates from a file may be anything: compared as doubles.
bool Same(const PrWindowPos& a, const PrWindowPos& b) {
    // Flags count as well as coordinates, so showing or hiding a window is a change even if it has
    // not moved. Coordinates are rounded first: 99.8 and 100.2 are the same, 100.4 and 100.6 are
    // not.
    if (a.flags != b.flags) return false;
    for (u32 i = 0; i < 4; ++i)
        if (std::nearbyint(double(a.c[i])) != std::nearbyint(double(b.c[i]))) return false;
    return true;
}

// True for an empty list too, which leaves the Defaults button disabled when there is nothing to
// reset.
bool AllDefault(const Page* p) {
    for (u32 i = 0; i < p->windows.Count(); ++i)
        if (!PrIsWindowPosDefault(p->windows[i].record)) return false;
    return true;
}

bool AllSaved(const Page* p) {
    for (u32 i = 0; i < p->windows.Count(); ++i) {
        PrWindowPos now{};
        PrGetWindowPos(p->windows[i].record, &now);
        if (!Same(now, p->windows[i].saved)) return false;
    }
    return true;
}

u32 Text(u32 frame, u32 id, u32 text) {
    const u32 t = FrameCreate(frame, 256, id, CtlTextProc, 0, nullptr);
    CtlTextSetText(t, TextChars(TextGet(text)));
    return t;
}

u32 Button(u32 frame, u32 id, u32 text) {
    const u32 b = FrameCreate(frame, 0x8100, id, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

// The window list lives on this stack frame. The check list receives a pointer to it and reads it
// while the view is being created, so nothing may keep that pointer afterwards.
void Attach(Page* p) {
    const u32 f = p->frameId;
    UiWindowList list{};
    FrameBroadcast(UI_MSG_WINDOW_LIST, reinterpret_cast<uintptr_t>(&list), 0);
    // The count comes from whoever answered the broadcast; the clamp keeps the loops below inside
    // the fixed arrays.
    if (list.count > kUiWindowListMax) list.count = kUiWindowListMax;
    Button(f, kDlgCustomizeDefaults, 41930);
    // Nothing has changed yet, so there is nothing to restore.
    FrameEnable(Button(f, kDlgCustomizeRestore, 41982), 0);
    Text(f, 2, 758);
    Text(f, 3, 760);
    FrameSetFont(Text(f, 4, 38704), 8);
    CtlViewCreate content{0, DlgCustomizeListProc, reinterpret_cast<uintptr_t>(&list)};
    const u32 view = FrameCreate(f, 0x8000, kDlgCustomizeList, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    if (view) FramePushHandler(view, UiCtlBorderProc, 0);
    p->firstPlaceId = s32(list.firstPlaceId);
    p->owner = list.owner;
    // The positions are saved before the placement frames exist, so nothing done through those can
    // get into the saved state.
    for (u32 i = 0; i < list.count; ++i) {
        Window w{list.ids[i], list.records[i], {}};
        PrGetWindowPos(w.record, &w.saved);
        p->windows.Add(w);
    }
    // The placement frames are children of the windows' owner, not of this page, with consecutive
    // ids from firstPlaceId. Without an owner none are made.
    for (u32 i = 0; i < list.count && list.owner; ++i) {
        const UiPlaceParam param{list.ids[i], list.records[i]};
        FrameCreate(list.owner, 1, list.firstPlaceId + i, UiCtlPlaceProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    }
    if (AllDefault(p)) FrameEnable(FrameGetChild(f, kDlgCustomizeDefaults), 0);
    FrameRegisterNotify(f, UI_MSG_PREF_RECORD_CHANGED);
}

// Ignores records of windows not listed here. Otherwise both buttons are judged over the whole
// list, as one change can complete or break either state: moving the last changed window back by
// hand disables Restore again.
void OnRecordChanged(Page* p, u32 index) {
    bool mine = false;
    for (u32 i = 0; i < p->windows.Count() && !mine; ++i) mine = p->windows[i].record == index;
    if (!mine) return;
    FrameEnable(FrameGetChild(p->frameId, kDlgCustomizeDefaults), !AllDefault(p));
    FrameEnable(FrameGetChild(p->frameId, kDlgCustomizeRestore), !AllSaved(p));
}

// Lays out from the full height down towards 0: the header first, then the two texts in a column
// 210 wide at the right. The list gets what is left of that column and below the header. In a
// client 600 wide the column starts at 390.
void Size(Page* p, const FrSizeMsg* s) {
    const u32 f = p->frameId;
    const float line = FrameGetTextHeight(f);
    const float W = s->clientWidth, H = s->clientHeight;
    float top = H;
    if (const u32 header = FrameGetChild(f, 4)) {
        const FrSizeF m = FrameMeasure(header, {W, H});
        FrameSetRect(header, {0, top - m.h}, {W, m.h});
        top -= m.h + line / 2;
    }
    const float column = 210;
    // Clamped so that a client narrower than the column does not give the list a negative width.
    const float cx = W - column > 0 ? W - column : 0;
    float y = top;
    for (u32 id : {2u, 3u}) {
        if (const u32 t = FrameGetChild(f, id)) {
            const FrSizeF m = FrameMeasure(t, {column, y});
            FrameSetRect(t, {cx, y - m.h}, {column, m.h});
            y -= m.h + line;
        }
    }
    const float bw = column / 2 > 140 ? column / 2 : 140;
    for (u32 id : {kDlgCustomizeDefaults, kDlgCustomizeRestore}) {
        if (const u32 b = FrameGetChild(f, id)) {
            const FrSizeF m = FrameMeasure(b, {bw, y});
            FrameSetRect(b, {cx + (id == kDlgCustomizeRestore ? bw : 0), y - m.h}, {bw, m.h});
        }
    }
    if (const u32 view = FrameGetChild(f, kDlgCustomizeList)) FrameSetRect(view, {0, 0}, {cx, top > 0 ? top : 0});
}

void OnChild(Page* p, const FrNotifyInfo* n) {
    if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
    // The checks after the loops use this copy of the id, so they need not read it through p once
    // the preference changes have run.
    const u32 frame = p->frameId;
    if (n->childId == kDlgCustomizeDefaults) {
        // Testing before the decrement lets the unsigned index stop at 0, and an empty list runs
        // no pass.
        for (u32 i = p->windows.Count(); i-- > 0;) PrResetWindowPos(p->windows[i].record);
        if (FrameIsValid(frame)) FrameEnable(FrameGetChild(frame, kDlgCustomizeDefaults), 0);
    } else if (n->childId == kDlgCustomizeRestore) {
        // The whole saved record is written, so a window's shown or hidden state comes back
        // together with its place.
        for (u32 i = 0; i < p->windows.Count(); ++i) PrSetWindowPos(p->windows[i].record, &p->windows[i].saved);
        if (FrameIsValid(frame)) FrameEnable(FrameGetChild(frame, kDlgCustomizeRestore), 0);
    }
}

// The check list.
void ListAttach(u32 f, const UiWindowList* list) {
    if (!list || !list->owner) return;
    for (u32 i = 0; i < list->count && i < kUiWindowListMax; ++i) {
        // Windows with flag bit 0, and those not present in the owner, get no box. The page still
        // has them in its own list, so Defaults and Restore apply to them all the same.
        if (list->flags[i] & 1) continue;
        const u32 window = FrameGetChild(list->owner, list->ids[i]);
        if (!window) continue;
        KV_ASSERTM(FrameGetChild(f, list->records[i]) == 0, "DlgCustomize: a window listed twice");
        // The box's child id is the record number; OnChildNotify and OnControl rely on this to get
        // from box to record and back without a table.
        const u32 box = FrameCreate(f, 0x2300, list->records[i], UiCtlBtnProc, 0, nullptr);
        if (const char16_t* title = FrameGetTitle(window))
            CtlBtnSetText(box, TextChars(TextFormat(8, {TextStr(7, title)})));
        CtlBtnSetChecked(box, PrIsWindowPosSet(list->records[i]));
    }
    FrameRegisterNotify(f, UI_MSG_PREF_RECORD_CHANGED);
}

// Serves both measuring and placing, so the size reported and the layout made from it agree. With
// height 300 and boxes 20 high, the first is placed at 280 and the next at 260. When place is
// false, height is not used.
FrSizeF ListStack(u32 f, float width, bool place, float height) {
    float y = 0, widest = 0;
    TArray<u32> boxes(16);
    for (u32 c = FrameGetRelative(f, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(f, FR_REL_NEXT_SIBLING, c)) boxes.Add(c);
    for (u32 i = 0; i < boxes.Count(); ++i) {
        // The height offered is practically unlimited, so each box reports what it needs at this
        // width.
        const FrSizeF m = FrameMeasure(boxes[i], {width, 1e6f});
        if (place) FrameSetRect(boxes[i], {0, height - y - m.h}, {width, m.h});
        y += m.h;
        if (m.w > widest) widest = m.w;
    }
    return {widest, y};
}

// Set while a box is being brought in line with its record. The box's own check notice is then
// ignored and not written back as if the player had clicked.
bool s_listSetting = false;

class CPage : public Page {
public:
    void OnAttach(uintptr_t) override { Attach(this); }
    // The placement frames belong to the windows' owner and would outlive this page, so they are
    // told to close.
    void OnDetach() override { FrameBroadcast(UI_MSG_PLACE_CLOSE, 0, 0); }
    void OnChildNotify(uintptr_t w) override { OnChild(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override { Size(this, reinterpret_cast<const FrSizeMsg*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PREF_RECORD_CHANGED) OnRecordChanged(this, u32(w));
        return FrameIsValid(frameId) ? FrameDefProc(info, w, l) : 0;
    }
};

// The check list inside the view: a click writes the record's shown flag, and a changed record
// updates its box.
class CList : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The creation argument points to a slot that holds the list pointer. Either may be null,
        // and the list then stays empty.
        ListAttach(frameId, reinterpret_cast<const UiWindowList*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!s_listSetting && (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED))
            PrSetWindowPosFlags(n->childId, n->code == CTL_BTN_NOTIFY_CHECKED);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        ListStack(frameId, s->clientWidth, true, s->clientHeight);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        FrameAnswerMeasure(w, ListStack(frameId, m->availableWidth, false, 0));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Here w is the record number, hence also the box's id, and l the new position. Records
        // without a box and notices without a position are passed over.
        if (info->code == UI_MSG_PREF_RECORD_CHANGED)
            if (const u32 box = Child(u32(w)); box && l) {
                s_listSetting = true;
                CtlBtnSetChecked(box, reinterpret_cast<const PrWindowPos*>(l)->flags & kPrWindowSet);
                s_listSetting = false;
            }
        return FrameIsValid(frameId) ? FrameDefProc(info, w, l) : 0;
    }
};

}  // namespace IDlgCustomize

using namespace IDlgCustomize;

u32 DlgCustomizeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CPage>::Proc(info, wparam, lparam);
}

u32 DlgCustomizeListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CList>::Proc(info, wparam, lparam);
}
