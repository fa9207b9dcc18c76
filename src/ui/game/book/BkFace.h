#pragma once
// Small helpers the book's frame procedures share: their objects in the
// frame's data word, children shown or docked by id.

#include "base/rtl/Types.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/game/book/BkContext.h"

namespace IBkFace {

constexpr u32 kTransparent = ~0u;  // every mouse flag cleared
constexpr u32 kAcceptsDrops = 0x8;
constexpr u32 kCipherKind = 1;

template <class T>
T* Obj(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<T*>(*info->data) : nullptr;
}
template <class T>
T* Make(const FrMsgInfo* info) {
    if (!info->data) return nullptr;
    T* o = new T{info->frameId};
    *info->data = uintptr_t(o);
    return o;
}
template <class T>
void Free(const FrMsgInfo* info) {
    delete Obj<T>(info);
    if (info->data) *info->data = 0;
}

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

}  // namespace IBkFace
