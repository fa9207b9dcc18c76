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
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace IDlgKey {

constexpr u32 kKeys = kFrKeyCount;
constexpr u32 kFirstAction = 128, kLastAction = 261;
constexpr u32 kLabelColour = 0xFFFFEAB8;

struct State {
    bool open = false;
    u32 frame = 0;
    u32 working[kKeys] = {};
    u32 opening[kKeys] = {};
    s32 current = -1;
    s32 action = -1;
};
State s_page;

u32 Child(u32 id) {
    return FrameGetChild(s_page.frame, id);
}

bool DiffersFrom(const u32* map) {
    return std::memcmp(s_page.working, map, sizeof s_page.working) != 0;
}

void Store() {
    PrSetKeyBindings(kKeys, s_page.working);
}

u32 Text(u32 id, u32 style, const u16* coded, bool coloured) {
    const u32 t = FrameCreate(s_page.frame, style, id, CtlTextProc, 0, nullptr);
    if (coded) CtlTextSetText(t, TextChars(coded));
    if (coloured) CtlTextSetColor(t, &kLabelColour);
    return t;
}

u32 Button(u32 id, u32 style, u32 text) {
    const u32 b = FrameCreate(s_page.frame, style, id, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

void AddKeyItem(u32 key) {
    CtlListCellDesc d{};
    d.flags = CTL_LIST_CELL_VALUE | CTL_LIST_CELL_TEXT;
    d.row = -1;
    d.value = key;
    d.text = const_cast<char16_t*>(TextChars(ConstKeyGetName(key)));
    FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&d), 0);
}

void BindingLine(bool refresh) {
    if (refresh) {
        FrameEnable(Child(kDlgKeyDefaults), DiffersFrom(ConstKeyGetDefaultMap()));
        FrameEnable(Child(kDlgKeyUndo), DiffersFrom(s_page.opening));
    }
    const s32 c = s_page.current;
    FrameEnable(Child(kDlgKeyBind), c >= 0 && u32(c) != kDlgKeyNever && u32(c) < kKeys && s32(s_page.working[c]) != s_page.action);
    const u32 line = Child(kDlgKeyBinding);
    if (c < 0 || u32(c) >= kKeys) {
        CtlTextSetText(line, TextChars(TextGet(1)));
        return;
    }
    const u32 bound = s_page.working[c];
    TextBuffer what;
    if (bound == u32(c)) TextBufferSet(&what, 165);
    else TextBufferConcat(&what, ConstKeyGetName(bound));
    CtlTextSetText(line, TextChars(TextFormat(164, {TextCoded(10, what.Ptr())})));
}

void ShowAction(u32 action) {
    s_page.action = s32(action);
    CtlTextSetText(Child(kDlgKeyDescription), TextChars(ConstKeyGetName2(action)));
    FrameEnable(Child(kDlgKeyUnbind), 0);
    FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_CLEAR, 0, 0);
    for (u32 k = 0; k < kKeys; ++k)
        if (s_page.working[k] == action) AddKeyItem(k);
    BindingLine(false);
}

void Rebuild() {
    if (s_page.action >= 0) ShowAction(u32(s_page.action));
    BindingLine(true);
}

void Attach(u32 f) {
    KV_ASSERTM(!s_page.open, "DlgKey: a second page");
    s_page = State{};
    s_page.open = true;
    s_page.frame = f;
    const u32* stored = PrGetKeyBindings();
    std::memcpy(s_page.working, stored, sizeof s_page.working);
    std::memcpy(s_page.opening, stored, sizeof s_page.opening);
    FrameSetFont(Text(0, 256, TextGet(38703), false), 8);
    Text(1, 256, TextGet(167), true);
    CtlViewCreate content{0, CtlFrameListGroupProc, 0};
    const u32 view = FrameCreate(f, 0x8000, kDlgKeyActions, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    FramePushHandler(view, UiCtlBorderProc, 0);
    for (u32 a = kFirstAction; a <= kLastAction; ++a)
        CtlFrameListAddItem(view, 4096, a, UiCtlImeRowTextProc, reinterpret_cast<uintptr_t>(ConstKeyGetName(a)));
    CtlFrameListSetSortProc(view, CtlTextSelectableSortGreater);
    Text(kDlgKeyDescription, 0x10100, nullptr, false);
    FrameCreate(f, 256, kDlgKeyCapture, DlgKeyCaptureProc, 0, nullptr);
    Text(6, 256, TextGet(168), true);
    Text(kDlgKeyBinding, 0x10100, nullptr, true);
    Text(4, 256, TextGet(169), true);
    const CtlListCreate columns{1, nullptr, nullptr};
    const u32 keys = FrameCreate(f, 0, kDlgKeyKeys, UiCtlListProc, reinterpret_cast<uintptr_t>(&columns), nullptr);
    FramePushHandler(keys, UiCtlBorderProc, 0);
    Button(kDlgKeyBind, 0x89102, 20);
    Button(kDlgKeyUnbind, 0x88102, 21);
    Button(kDlgKeyDefaults, 0x88100, 41930);
    FrameEnable(Button(kDlgKeyUndo, 0x88100, 41982), 0);
    CtlFrameListGroupSet(view, kFirstAction);
    ShowAction(kFirstAction);
    FrameEnable(Child(kDlgKeyDefaults), DiffersFrom(ConstKeyGetDefaultMap()));
}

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

void OnChild(const FrNotifyInfo* n) {
    switch (n->childId) {
        case kDlgKeyCapture:
            if (n->code == DLG_KEY_NOTIFY_CAPTURED) {
                s_page.current = s32(u32(n->wparam));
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
                const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                if (item && item->code == CTL_SELTEXT_NOTIFY_DECODED && item->wparam == 0)
                    CtlFrameListResortItem(Child(kDlgKeyActions), item->childId);
            }
            break;
        case kDlgKeyBind:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                KV_ASSERTM(s_page.action >= 0, "DlgKey: bind without an action");
                KV_ASSERTM(s_page.current >= 0 && u32(s_page.current) < kKeys, "DlgKey: bind without a key");
                s_page.working[s_page.current] = u32(s_page.action);
                AddKeyItem(u32(s_page.current));
                CtlEditSetText(Child(kDlgKeyCapture), u"");
                s_page.current = -1;
                BindingLine(true);
                Store();
            }
            break;
        case kDlgKeyUnbind:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                const s32 key = SelectedKey();
                KV_ASSERTM(key >= 0 && u32(key) < kKeys, "DlgKey: unbind without a key");
                s_page.working[key] = u32(key);
                FrameSendMessage(Child(kDlgKeyKeys), CTL_LIST_MSG_REMOVE, u32(-1), 0);
                FrameEnable(Child(kDlgKeyUnbind), 0);
                BindingLine(true);
                Store();
            }
            break;
        case kDlgKeyDefaults:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                std::memcpy(s_page.working, ConstKeyGetDefaultMap(), sizeof s_page.working);
                Rebuild();
                Store();
            }
            break;
        case kDlgKeyUndo:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                std::memcpy(s_page.working, s_page.opening, sizeof s_page.working);
                Rebuild();
                Store();
            }
            break;
        default: break;
    }
}

void Size(const FrSizeMsg* s) {
    const float W = s->clientWidth, H = s->clientHeight;
    const float line = FrameGetTextHeight(s_page.frame), half = line / 2;
    float top = H;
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
    const float cx = W - column > 0 ? W - column : 0, bw = column / 2;
    // A button is as high as it measures: a line and a half left its
    // margins no room for the label.
    float button = line * 1.5f;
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
    place(Child(kDlgKeyKeys), cx, y, column, y);
    float ly = top;
    place(Child(1), 0, ly, cx, line);
    ly -= line;
    place(Child(kDlgKeyDescription), 0, ly, cx, line * 4.5f);
    ly -= line * 4.5f;
    place(Child(kDlgKeyActions), 0, ly, cx, ly);
}

}  // namespace IDlgKey

using namespace IDlgKey;

u32 DlgKeyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgAttach:
            Attach(frame);
            break;
        case FrMsgDetach:
            KV_ASSERTM(s_page.open && s_page.frame == frame, "DlgKey: detach of a page that is not open");
            s_page = State{};
            return 0;
        case FrMsgChildNotify:
            if (s_page.open && s_page.frame == frame) OnChild(reinterpret_cast<const FrNotifyInfo*>(wparam));
            break;
        case FrMsgSize:
            if (s_page.open) Size(reinterpret_cast<const FrSizeMsg*>(wparam));
            break;
        default: break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

u32 DlgKeyCaptureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = UiCtlEditProc;
            return 0;
        case FrMsgChar:
            return 0;
        case FrMsgKeyDown: {
            const u32 k = reinterpret_cast<const FrKeyMsg*>(wparam)->key;
            // Codes past the table never come from the keyboard; none is captured.
            if (k == kDlgKeyNever || k >= kKeys) return 0;
            const bool hasText = CtlEditGetTextLength(frame) != 0;
            if (k == 18 && hasText) {
                CtlEditSetText(frame, u"");
                FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, u32(-1), 0);
                return 0;
            }
            if ((k == 9 || k == 20 || k == 22) && hasText) break;
            FrTextSetString(FrFrameFromId(frame), ConstKeyGetName(k), 0);
            if (FrameIsValid(frame)) FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, k, 0);
            return 0;
        }
        case FrMsgTextReady: {
            const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
            if (t->index == 0 && t->text) CtlEditSetText(frame, t->text);
            return 0;
        }
        case FrMsgFocus:
            if (wparam) {
                FrameRegisterKey(frame, 9, 1);
                for (u32 k = 32; k <= 43; ++k) FrameRegisterKey(frame, k, 4);
            } else {
                FrameUnregisterKey(frame, 9, 1);
                for (u32 k = 32; k <= 43; ++k) FrameUnregisterKey(frame, k, 4);
            }
            break;
        default: break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}
