#pragma once
// Small helpers the book's windows share: children shown or docked by id, a
// face on its page base, a slot whose press becomes a drag.

#include "base/rtl/Types.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrCursor.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkToc.h"

namespace IBkFace {

constexpr u32 kTransparent = ~0u;  // every mouse flag cleared
constexpr u32 kAcceptsDrops = 0x8;
constexpr u32 kCipherKind = 1;

inline u32 Child(u32 frame, u32 id) { return FrameGetChild(frame, id); }

// -> whether the visibility changed.
inline bool Show(u32 frame, u32 id, bool shown) {
    const u32 c = Child(frame, id);
    if (!c || bool(FrameIsVisible(c)) == shown) return false;
    FrameShow(c, shown);
    return true;
}
inline bool Shown(u32 frame, u32 id) {
    const u32 c = Child(frame, id);
    return c && FrameIsVisible(c);
}

inline void SetText(u32 frame, u32 id, const u16* coded) {
    if (const u32 c = Child(frame, id); c && coded) CtlTextSetText(c, TextChars(coded));
}

inline void Dock(u32 frame, u32 id, u32 flags, FrRectF* r, MarginsSpec* spec = nullptr) {
    if (const u32 c = Child(frame, id)) MarginsGetContentRect(c, flags, r, spec);
}

inline float HalfLine(u32 frame) { return FrameGetTextHeight(frame) / 2; }

inline FrRectF Client(uintptr_t w) {
    const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
    return s ? FrRectF{0, 0, s->clientWidth, s->clientHeight} : FrRectF{0, 0, 0, 0};
}

inline u32 Create(u32 parent, u32 style, u32 id, FrProc proc) { return FrameCreate(parent, style, id, proc, 0, nullptr); }

inline u32 Kind() { return BkContextExists() ? BkContextGet()->kind : kBkNoKind; }

// A text of a page in a scrolled view (-> the markup frame inside it).
inline u32 CreateBody(u32 face, u32 id) {
    const u32 view = Create(face, 0x8100, id, BkArtViewProc);
    return view ? CtlViewCreateContent(view, 0, BkArtMarkupProc, 0) : 0;
}
// The body's text, its view shown only with a text.
inline void SetBody(u32 face, u32 id, u32 body, const char16_t* text) {
    if (text && body) CtlTextMlSetText(body, TextChars(BkPlainText(text)));
    Show(face, id, text != nullptr);
}

// A face on the page base. The base paints the page before the face adds
// its corner over it (PaintOver), so the face answers the paint itself and
// sends it down first.
class CFace : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), BkPageBaseProc); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgPaint) return false;
        FrameDefProc(info, w, l);
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) PaintOver(*p);
        return true;
    }

protected:
    virtual void PaintOver(const FrPaintInfo&) {}
};

// A slot whose left press becomes a drag once the pointer moved three units
// away; the drag's cursor follows the answer of the place below it.
class CPressSlot : public UiCtlInstance {
public:
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !MayPress()) return;
        press = {m->x, m->y};
        pressed = 1;
    }
    void OnMouseMove(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || !pressed) return;
        const float dx = m->x - press.x, dy = m->y - press.y;
        if (dx * dx + dy * dy < 9 || !MayDrag()) return;
        pressed = 0;
        Drag();
    }
    void OnMouseUp(uintptr_t) override { pressed = 0; }
    void DragFinished(const FrDragMsg* m) {
        if (m && m->accepted) DraggedAway();
        FrameClearCursor(frameId);
    }
    void DragMoved(const FrDragMsg* m) {
        if (m && m->kind == dragKind) BkButtonDragCursor(frameId, m->accepted != 0);
    }
    // The drag's notices reach the slot alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgDragFinished) DragFinished(reinterpret_cast<const FrDragMsg*>(w));
        else if (info->code == FrMsgDragMove) DragMoved(reinterpret_cast<const FrDragMsg*>(w));
        else return false;
        return true;
    }

protected:
    explicit CPressSlot(u32 kind) : dragKind(kind) {}
    virtual bool MayPress() const = 0;
    virtual bool MayDrag() const = 0;
    virtual void Drag() = 0;
    virtual void DraggedAway() {}

private:
    FrPointF press{0, 0};
    u32 pressed = 0;
    u32 dragKind;
};


}  // namespace IBkFace
