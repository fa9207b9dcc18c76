/*
 * Edits a table that maps each key code to an action, with a list of actions on one side and the
 * keys of the chosen action on the other. Choosing an action runs ShowAction, which scans the
 * table for its keys; a key pressed in the capture field arrives as a notification and becomes
 * current_, the candidate for binding. Bind, unbind, defaults and undo each change working_,
 * refresh the controls through BindingLine or Rebuild, and store the whole table. The capture
 * field is a separate class built on the edit control that turns key presses into notifications.
 */
#include "ui/options/DlgKey.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "const/ConstKey.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrKey.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/controls/UiCtlSmall.h"

namespace IDlgKey {

constexpr u32 kKeys = kFrKeyCount;
// Both ends are included. An action's number also serves as its child id in the action list, so a
// selection there reports the action directly.
constexpr u32 kFirstAction = 128, kLastAction = 261;
constexpr u32 kLabelColour = 0xFFFFEAB8;

class CKeyPage : public UiCtlInstance {
public:
    // Compares the whole table byte by byte, so the map passed in must hold at least kKeys
    // entries.
    bool DiffersFrom(const u32* map) {
        return std::memcmp(working_, map, sizeof working_) != 0;
    }

    void Store() {
        PrSetKeyBindings(kKeys, working_);
    }

    u32 Text(u32 id, u32 style, u32 textId, bool coloured) {
        const u32 t = UiMakeText(frameId, id, style, textId);
        if (coloured) CtlTextSetColor(t, &kLabelColour);
        return t;
    }

    // The key code travels as the cell's value, from which SelectedKey reads it back; the name is
    // for display only.
    void AddKeyItem(u32 key) {
        CtlListCellDesc d{};
        d.flags = CTL_LIST_CELL_VALUE | CTL_LIST_CELL_TEXT;
        d.row = -1;
        d.value = key;
        d.text = const_cast<char16_t*>(TextChars(ConstKeyGetName(key)));
        FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&d), 0);
    }

    // Brings the Bind button and the line about the captured key up to date. Pass refresh as true
    // after working_ has changed: only then can the Defaults and Undo buttons need a new state.
    void BindingLine(bool refresh) {
        if (refresh) {
            FrameEnable(Child(kDlgKeyDefaults), DiffersFrom(ConstKeyGetDefaultMap()));
            FrameEnable(Child(kDlgKeyUndo), DiffersFrom(opening_));
        }
        const s32 c = current_;
        // Bind is offered only for a valid captured key that does not already have the chosen
        // action. This also keeps the bind step from adding the same key to the list twice.
        FrameEnable(Child(kDlgKeyBind),
                    c >= 0 && u32(c) != kDlgKeyNever && u32(c) < kKeys && s32(working_[c]) != action_);
        const u32 line = Child(kDlgKeyBinding);
        if (c < 0 || u32(c) >= kKeys) {
            CtlTextSetText(line, TextChars(TextGet(1)));
            return;
        }
        const u32 bound = working_[c];
        TextBuffer what;
        // A key that maps to its own code is unbound, so it gets a fixed text instead of an
        // action's name.
        if (bound == u32(c)) TextBufferSet(&what, 165);
        else TextBufferConcat(&what, ConstKeyGetName(bound));
        CtlTextSetText(line, TextChars(TextFormat(164, {TextCoded(10, what.Ptr())})));
    }

    void ShowAction(u32 action) {
        action_ = s32(action);
        CtlTextSetText(Child(kDlgKeyDescription), TextChars(ConstKeyGetName2(action)));
        // Clearing the list takes the selected row away, so there is nothing left to unbind until
        // the player selects again.
        FrameEnable(Child(kDlgKeyUnbind), 0);
        FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_CLEAR, 0, 0);
        // The table runs from key to action, so finding an action's keys takes a full scan.
        // Several keys may share one action, and an action with none leaves the list empty.
        for (u32 k = 0; k < kKeys; ++k)
            if (working_[k] == action) AddKeyItem(k);
        // The map is unchanged here, but whether Bind is allowed depends on the action just
        // chosen.
        BindingLine(false);
    }

    // For use after the whole table has been replaced: the key list is made again for the same
    // action, then all button states are refreshed. The captured key is kept.
    void Rebuild() {
        if (action_ >= 0) ShowAction(u32(action_));
        BindingLine(true);
    }

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32* stored = PrGetKeyBindings();
        std::memcpy(working_, stored, sizeof working_);
        // This second copy is not written again while the page lives, so Undo can return to it
        // after any number of stored changes.
        std::memcpy(opening_, stored, sizeof opening_);
        FrameSetFont(Text(0, 256, 38703, false), 8);
        Text(1, 256, 167, true);
        CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        const u32 view =
            FrameCreate(f, 0x8000, kDlgKeyActions, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
        FramePushHandler(view, UiCtlBorderProc, 0);
        // The name is handed over as coded text and may be decoded later, which is why the list is
        // sorted again item by item when a decoded notification arrives.
        for (u32 a = kFirstAction; a <= kLastAction; ++a)
            CtlFrameListAddItem(view, 4096, a, UiCtlImeRowTextProc, reinterpret_cast<uintptr_t>(ConstKeyGetName(a)));
        CtlFrameListSetSortProc(view, CtlTextSelectableSortGreater);
        Text(kDlgKeyDescription, 0x10100, UI_NO_TEXT, false);
        FrameCreate(f, 256, kDlgKeyCapture, DlgKeyCaptureProc, 0, nullptr);
        Text(6, 256, 168, true);
        Text(kDlgKeyBinding, 0x10100, UI_NO_TEXT, true);
        Text(4, 256, 169, true);
        const CtlListCreate columns{1, nullptr, nullptr};
        const u32 keys = FrameCreate(f, 0, kDlgKeyKeys, UiCtlListProc, reinterpret_cast<uintptr_t>(&columns), nullptr);
        FramePushHandler(keys, UiCtlBorderProc, 0);
        UiMakeButton(f, kDlgKeyBind, 0x89102, 20);
        UiMakeButton(f, kDlgKeyUnbind, 0x88102, 21);
        UiMakeButton(f, kDlgKeyDefaults, 0x88100, 41930);
        // Undo starts disabled because working_ and opening_ have just been filled from the same
        // table.
        FrameEnable(UiMakeButton(f, kDlgKeyUndo, 0x88100, 41982), 0);
        CtlFrameListGroupSet(view, kFirstAction);
        // Has to follow the creation of the children, since it writes to the description, the key
        // list, the binding line and the buttons.
        ShowAction(kFirstAction);
        FrameEnable(Child(kDlgKeyDefaults), DiffersFrom(ConstKeyGetDefaultMap()));
    }

    // Returns -1 when no row is selected or when the list hands the cell back with row -1.
    s32 SelectedKey() {
        s32 row = -1;
        FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_GET_SELECTION, 0, reinterpret_cast<uintptr_t>(&row));
        if (row < 0) return -1;
        CtlListCellDesc d{};
        d.flags = CTL_LIST_CELL_VALUE;
        d.row = row;
        FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&d), 0);
        return d.row == -1 ? -1 : s32(d.value);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kDlgKeyCapture:
                if (n->code == DLG_KEY_NOTIFY_CAPTURED) {
                    // A cleared field is sent as u32(-1), which can arrive as 4294967295 in a
                    // wider wparam; narrowing to u32 and then to s32 makes it -1 again.
                    current_ = s32(u32(n->wparam));
                    BindingLine(false);
                }
                break;
            case kDlgKeyKeys:
                if (n->code == CTL_LIST_NOTIFY_SELECTED) FrameEnable(Child(kDlgKeyUnbind), s32(u32(n->wparam)) != -1);
                break;
            case kDlgKeyActions:
                if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    ShowAction(u32(n->wparam));
                } else if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                    // The list wraps a notification from one of its items: the outer wparam points
                    // to the item's own notification, whose childId is the action number.
                    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (item && item->code == CTL_SELTEXT_NOTIFY_DECODED && item->wparam == 0)
                        CtlFrameListResortItem(Child(kDlgKeyActions), item->childId);
                }
                break;
            case kDlgKeyBind:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    KV_ASSERTM(action_ >= 0, "DlgKey: bind without an action");
                    KV_ASSERTM(current_ >= 0 && u32(current_) < kKeys, "DlgKey: bind without a key");
                    // A key holds one action, so this replaces whatever it did before. Other keys
                    // with the same action keep it.
                    working_[current_] = u32(action_);
                    AddKeyItem(u32(current_));
                    CtlEditSetText(Child(kDlgKeyCapture), u"");
                    // Forgotten before BindingLine runs, so that Bind is disabled until another
                    // key is captured.
                    current_ = -1;
                    BindingLine(true);
                    Store();
                }
                break;
            case kDlgKeyUnbind:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    // The key must be read before its row is removed below.
                    const s32 key = SelectedKey();
                    KV_ASSERTM(key >= 0 && u32(key) < kKeys, "DlgKey: unbind without a key");
                    // Unbinding writes the key's own code: key 40 becomes working_[40] = 40.
                    working_[key] = u32(key);
                    FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_REMOVE, u32(-1), 0);
                    FrameEnable(Child(kDlgKeyUnbind), 0);
                    // The unbound key may also be the one captured, in which case its line changes
                    // and Bind may become available.
                    BindingLine(true);
                    Store();
                }
                break;
            case kDlgKeyDefaults:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    std::memcpy(working_, ConstKeyGetDefaultMap(), sizeof working_);
                    Rebuild();
                    Store();
                }
                break;
            case kDlgKeyUndo:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                    std::memcpy(working_, opening_, sizeof working_);
                    Rebuild();
                    Store();
                }
                break;
            default: break;
        }
    }

    // Lays the page out from the top edge downwards in coordinates where y grows upwards, so each
    // step subtracts a height. The lists take whatever is left at the bottom.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight;
        const float line = FrameGetTextHeight(frameId), half = line / 2;
        float top = H;
        // Takes the top edge and turns it into the lower one that the rectangle needs. A missing
        // child is skipped, and a negative height becomes 0.
        auto place = [](u32 f, float x, float topY, float w, float h) {
            if (f) FrameSetRect(f, {x, topY - h}, {w, h > 0 ? h : 0});
        };
        if (const u32 header = Child(0)) {
            const FrSizeF m = FrameMeasure(header, {W, H});
            place(header, 0, top, W, m.h);
            top -= m.h;
        }
        float column = 162;
        for (u32 id : {4u, 7u, 6u})
            if (const u32 t = Child(id)) {
                const FrSizeF m = FrameMeasure(t, {W, H});
                if (m.w > column) column = m.w;
            }
        // The column holds two buttons side by side, each at least 130 wide: a
        // narrower column put half of them past the page's right edge.
        if (column < 2 * 130) column = 2 * 130;
        // The left side gets what the right column leaves: a width of 600 and a column of 260 give
        // cx 340 and bw 130. On a page narrower than the column cx stops at 0.
        const float cx = W - column > 0 ? W - column : 0, bw = column / 2;
        // A button is as high as it measures: a line and a half left its
        // margins no room for the label.
        float button = line * 1.5f;
        // All four buttons take the tallest measured height, so both rows stay aligned.
        for (u32 id : {kDlgKeyUndo, kDlgKeyDefaults, kDlgKeyUnbind, kDlgKeyBind})
            if (const u32 b = Child(id)) button = std::max(button, FrameMeasure(b, {bw, H}).h);
        float y = top;
        place(Child(4), cx, y, column, line);
        y -= line;
        place(Child(kDlgKeyUndo), cx, y, bw, button);
        place(Child(kDlgKeyDefaults), cx + bw, y, bw, button);
        y -= button + half;
        place(Child(kDlgKeyUnbind), cx, y, bw, button);
        place(Child(kDlgKeyBind), cx + bw, y, bw, button);
        y -= button + half;
        place(Child(kDlgKeyBinding), cx, y, column, line * 2.5f);
        y -= line * 2.5f + half;
        place(Child(kDlgKeyCapture), cx, y, bw, line * 1.5f);
        place(Child(6), cx + bw, y, bw, line * 1.5f);
        y -= line * 1.5f + half;
        // A height equal to y reaches down to the bottom edge. With a line of 20 and buttons of
        // 30, the rows above use 20 + 40 + 40 + 60 + 40 = 200, so a top of 400 leaves 200 for the
        // list.
        place(Child(kDlgKeyKeys), cx, y, column, y);
        float ly = top;
        place(Child(1), 0, ly, cx, line);
        ly -= line;
        place(Child(kDlgKeyDescription), 0, ly, cx, line * 4.5f);
        ly -= line * 4.5f;
        place(Child(kDlgKeyActions), 0, ly, cx, ly);
    }

private:
    // Indexed by key code; the value is an action number, or the key's own code when it is
    // unbound.
    u32 working_[kKeys] = {};
    u32 opening_[kKeys] = {};
    // The captured key waiting to be bound, or -1 for none.
    s32 current_ = -1;
    s32 action_ = -1;
};

// The edit box that captures a key: it shows the key's name and tells the
// page; typed characters and the text the edit would draw never reach it.
class CCapture final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlEditProc); }
    // Returning true ends the message here; returning false lets the edit control have it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 frame = frameId;
        switch (info->code) {
            case FrMsgChar: return true;
            case FrMsgKeyDown: {
                const u32 k = reinterpret_cast<const FrKeyMsg*>(w)->key;
                // Codes past the table never come from the keyboard; none is captured.
                if (k == kDlgKeyNever || k >= kKeys) return true;
                const bool hasText = CtlEditGetTextLength(frame) != 0;
                // With a name showing, key 18 empties the field and reports -1. In an empty field
                // it is captured like any other key.
                if (k == 18 && hasText) {
                    CtlEditSetText(frame, u"");
                    FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, u32(-1), 0);
                    return true;
                }
                // These three are captured only while the field is empty; once it shows a key they
                // go on to the edit control.
                if ((k == 9 || k == 20 || k == 22) && hasText) return false;
                // The name comes back as a text-ready message with index 0, where it is put into
                // the field.
                FrTextSetString(FrFrameFromId(frame), ConstKeyGetName(k), 0);
                if (FrameIsValid(frame)) FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, k, 0);
                return true;
            }
            case FrMsgTextReady: {
                const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
                if (t->index == 0 && t->text) CtlEditSetText(frame, t->text);
                return true;
            }
            case FrMsgFocus:
                if (w) {
                    // The keys are claimed only while the field has the focus. The release below
                    // has to name the same codes and the same last argument, so change both
                    // together.
                    FrameRegisterKey(frame, 9, 1);
                    for (u32 k = 32; k <= 43; ++k) FrameRegisterKey(frame, k, 4);
                } else {
                    FrameUnregisterKey(frame, 9, 1);
                    for (u32 k = 32; k <= 43; ++k) FrameUnregisterKey(frame, k, 4);
                }
                // If the frame has gone, the message ends here rather than reaching the edit
                // control.
                return !FrameIsValid(frame);
            default: return false;
        }
    }
};

}  // namespace IDlgKey

using namespace IDlgKey;

u32 DlgKeyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CKeyPage>::Proc(info, wparam, lparam);
}

u32 DlgKeyCaptureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CCapture>::Proc(info, wparam, lparam);
}
