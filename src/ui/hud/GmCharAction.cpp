/*
 * Runs a button whose press opens a list of actions below it and reports the chosen one to the
 * parent. CButton hands a message to the base button first and then reacts in After; CItem draws
 * one entry and turns a left release into a notification. A choice has two paths: a click on an
 * entry comes back to the button as a nested child notification, while a drag from the button is
 * followed by the button itself with hit tests. On both paths the menu is destroyed before the
 * choice is reported.
 */
#include "ui/hud/GmCharAction.h"

#include <optional>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlTip.h"

namespace IGmCharAction {

constexpr u32 kTexts[kGmCharActionCount] = {443, 439, 440, 441, 442};
constexpr u32 kMenuStyle = 0x1028;
constexpr u32 kItemText = 0;
constexpr u32 kOn = 0xFFFFEAB8, kOff = 0xFFF0F0F0;
constexpr u32 kBorderLayer = 5;
constexpr float kDragStart = 16;  // squared distance before a drag begins
constexpr u32 BTN_MSG_PRESSED = 65;  // the button's pressed look

struct State : UiCtlInstance {
    // The entry lit by a drag, or kGmCharActionCount for none. Hovering lights an entry without
    // changing this.
    u32 highlighted = kGmCharActionCount;
    u32 mask = 0;
    float pressX = 0, pressY = 0;
    bool dragging = false;
    std::u16string name;
};

// Lives on OpenMenu's stack, so CItem has to take what it needs from it while attaching.
struct ItemCreate {
    u32 index;
    const char16_t* name;
};

struct ItemState : UiCtlInstance {
    u32 flags = 0;  // bit 0 highlighted
    u32 index = 0;
};

u32 Menu(const State& s) {
    return FrameGetChild(s.frameId, kGmCharActionMenu);
}

void OpenMenu(State& s) {
    // Bits above the five actions are ignored, and with none of the five set no menu opens. A mask
    // of 18 (bits 1 and 4) gives two entries, keyed 1 and 4.
    if (!(s.mask & ((1u << kGmCharActionCount) - 1))) return;
    const u32 menu = FrameCreate(s.frameId, kMenuStyle, kGmCharActionMenu, CtlFrameListProc, 0, nullptr);
    if (!menu) return;
    FramePushHandler(menu, UiCtlTipProc, 0);
    for (u32 i = 0; i < kGmCharActionCount; ++i)
        if (s.mask & (1u << i)) {
            const ItemCreate create{i, s.name.c_str()};
            CtlFrameListAddItem(menu, 0, i, GmCharActionItemProc, uintptr_t(&create));
        }
    // A new menu has nothing lit. An entry left over from an earlier menu would make Highlight
    // take the same entry for unchanged and skip it.
    s.highlighted = kGmCharActionCount;
    FrameInvalidateLayout(s.frameId);
}

// The entry under a point of the menu: low edges in, high edges out.
u32 HitTest(u32 menu, FrPointF p) {
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(menu, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(item, &at, &size, nullptr, nullptr);
        if (p.x >= at.x && p.x < at.x + size.w && p.y >= at.y && p.y < at.y + size.h) return key;
        // key is the place to go on from and also an output, so its old value is copied first.
        const u32 previous = key;
        CtlFrameListGetNextItem(menu, CTL_FLIST_AFTER, previous, &item, &key);
    }
    return kGmCharActionCount;
}

// Unlights the old entry before lighting the new one, both by message, so a drag lights one at a
// time. Passing kGmCharActionCount just unlights.
void Highlight(State& s, u32 menu, u32 entry) {
    if (entry == s.highlighted) return;
    if (s.highlighted < kGmCharActionCount)
        if (const u32 old = CtlFrameListGetItem(menu, s.highlighted))
            FrameSendMessage(old, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 0, 0);
    s.highlighted = entry;
    if (entry < kGmCharActionCount)
        if (const u32 now = CtlFrameListGetItem(menu, entry)) FrameSendMessage(now, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, 1, 0);
}

void Report(State& s, u32 entry) {
    FrameNotifyParent(s.frameId, GM_CHAR_ACTION_NOTIFY_CHOSEN, entry, 0);
}

class CButton : public State {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (!q) return;
        if (q->style) *q->style |= q->param ? 0xE000 : 0xE004;
        // The base button has no label: its parameter is not the record.
        if (q->outParam) *q->outParam = 0;
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc);
    }
    // The button below has every message first: the menu opens on its press
    // and the choice follows its release.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        const u32 result = FrameDefProc(info, w, l);
        // The base handler may have destroyed the frame and this object with it. The id was copied
        // to a local beforehand, and no member is touched before this check.
        if (!FrameIsValid(frame) || !info->data || !*info->data) return result;
        return After(info->code, w, result);
    }
    void OnAttach(uintptr_t w) override {
        if (const auto* create = w ? *reinterpret_cast<const GmCharActionCreate* const*>(w) : nullptr) {
            mask = create->mask;
            // Copied because the menu is built on later presses, when the creation record may be
            // gone.
            name = GmCharActionName(create->name);
        }
    }
    // Runs after the button below has had the message; result is its answer.
    u32 After(u32 code, uintptr_t w, u32 result) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        const u32 menu = Menu(*this);
        switch (code) {
            case FrMsgMouseDown:
                if (!m || m->button != 0) break;
                // A press while the menu is open closes it. The press point is stored either way,
                // as the origin for the drag distance.
                if (menu) FrameDestroy(menu);
                else OpenMenu(*this);
                pressX = m->x;
                pressY = m->y;
                dragging = false;
                break;
            case FrMsgMouseMove: {
                if (!m || !(m->pressed & 1) || !menu) break;
                const float dx = m->x - pressX, dy = m->y - pressY;
                // A move of 3 and 2 gives 13 and still counts as a press; 4 and 0 gives 16 and
                // begins the drag. Once begun, coming back near the start does not end it.
                if (!dragging && dx * dx + dy * dy < kDragStart) break;
                FrPointF p{};
                FrameMapPoint(&p, frameId, {m->x, m->y}, menu);
                Highlight(*this, menu, HitTest(menu, p));
                dragging = true;
                break;
            }
            case FrMsgMouseUp: {
                // Without a drag this release belongs to the press that opened the menu, so the
                // menu stays open for a click.
                if (!m || m->button != 0 || !menu || !dragging) break;
                FrPointF p{};
                FrameMapPoint(&p, frameId, {m->x, m->y}, menu);
                const u32 entry = HitTest(menu, p);
                // A release outside the entries leaves the menu open and reports nothing.
                // Otherwise the report comes last, after the button's own work is done.
                if (entry < kGmCharActionCount) {
                    FrameDestroy(menu);
                    Report(*this, entry);
                }
                break;
            }
            case FrMsgChildNotify: {
                const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                if (!n || n->childId != kGmCharActionMenu) break;
                if (n->code == 3) {
                    FrameSendMessage(frameId, BTN_MSG_PRESSED, 0, 0);
                } else if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    // The list wraps the entry's own notification in wparam. Code 6 is what
                    // CItem::OnMouseUp sends, and childId is the key given in OpenMenu, which is
                    // the action.
                    if (!item || item->code != 6 || item->childId >= kGmCharActionCount) break;
                    FrameDestroy(menu);
                    Report(*this, item->childId);
                }
                break;
            }
            case GM_CHAR_ACTION_MSG_HIGHLIGHTED: return highlighted;
            case FrMsgSize:
                if (menu) {
                    const FrSizeF size = FrameMeasure(menu, {0, 0});
                    // y grows upward, so a menu 80 high is placed at -80 and its top edge meets
                    // the button's bottom edge.
                    FrameSetRect(menu, {0, -size.h}, size);
                }
                break;
            default: break;
        }
        return result;
    }
};

class CItem : public ItemState {
public:
    void OnAttach(uintptr_t w) override {
        const auto* create = w ? *reinterpret_cast<const ItemCreate* const*>(w) : nullptr;
        KV_ASSERTM(create && create->index < kGmCharActionCount, "GmCharAction: entry");
        index = create->index;
        if (const u32 t = FrameCreate(frameId, 0x8280, kItemText, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextChars(TextFormat(kTexts[create->index], {TextStr(7, create->name)})));
            CtlTextSetColor(t, &kOff);
            FrameSetMouseFlags(t, 0, ~0u);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && (p->layers & (1u << kBorderLayer))) UiArtDrawBorder(frameId, p->client, kBorderLayer, flags & 1, 1, nullptr);
    }
    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {1, 0, 1, 2};
    }
    void OnMouseHover(uintptr_t w) override { Light(w); }
    void OnMouseUp(uintptr_t w) override {
        // Another button's release is no choice.
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) FrameNotifyParent(frameId, 6, 0, 0);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) {
            const u32 t = Child(kItemText);
            FrameAnswerMeasure(w, t ? FrameMeasure(t, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0});
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT) return FrameDefProc(info, w, l);
        Light(w);
        return 0;
    }

private:
    void Light(uintptr_t on) {
        flags = on ? 1 : 0;
        if (const u32 t = Child(kItemText)) CtlTextSetColor(t, on ? &kOn : &kOff);
        // Drops the drawn border so that the next paint draws it anew with the changed flag.
        FrameClearContentLayer(frameId, 1u << kBorderLayer);
    }
};

}  // namespace IGmCharAction

using namespace IGmCharAction;

std::u16string GmCharActionName(const char16_t* name) {
    std::u16string out = name ? name : u"";
    if (out.size() >= kGmCharActionNameUnits) {
        // A name of 25 units is cut to 19; if the unit at index 18 is a high surrogate, 18 remain.
        size_t keep = kGmCharActionNameUnits - 1;
        // A high surrogate at the cut would lose its partner.
        if (out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) --keep;
        out.resize(keep);
    }
    return out;
}

u32 GmCharActionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButton>::Proc(info, w, l);
}

u32 GmCharActionHighlighted(u32 button) {
    return FrameIsValid(button) ? FrameSendMessage(button, GM_CHAR_ACTION_MSG_HIGHLIGHTED, 0, 0) : kGmCharActionCount;
}

u32 GmCharActionItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CItem>::Proc(info, w, l);
}
