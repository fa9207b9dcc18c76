#pragma once
// Binds an engine control's state object to its frame: CtlInstance<T>::Proc is
// T's frame procedure. The object lives in the handler's data word from
// message 9 to message 11. T has a default constructor and `u32 frameId` as
// its first member; every other member below is optional and, when T lacks
// it, compiles to nothing. Members never stop a message: it always goes on
// to FrameDefProc afterwards.
//
//   static void OnClassQuery(FrClassQuery*);  static void OnClassInit();
//   static void OnClassExit();
//   void OnAttach(const FrMsgInfo*, uintptr_t param);  // the creation parameter
//   void OnMeasure(const FrMsgInfo*, FrMeasureMsg*);  // after the default size
//   void On<Message>(const FrMsgInfo*, uintptr_t wparam, uintptr_t lparam);
//   void OnControl(const FrMsgInfo*, uintptr_t wparam, uintptr_t out);  // the rest

#include <new>
#include <type_traits>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrMsg.h"
#include "frames/FrTypes.h"

// The object in the message's data word; fatal when there is none.
void* CtlInstanceObject(const FrMsgInfo* info);
// Detach for a class with a trivial destructor: frees the object, clears the word.
void CtlInstanceDeleteTrivial(const FrMsgInfo* info);

// Per-message members of a bound class, by frame message code.
#define KV_CTL_INSTANCE_MEMBERS(X)                  \
    X(FrMsgUpdate, OnUpdate)                      \
    X(FrMsgChar, OnChar)                          \
    X(FrMsgCloseQuery, OnCloseQuery)             \
    X(FrMsgPaint, OnPaint)                        \
    X(FrMsgEnable, OnEnable)                      \
    X(FrMsgGetMargins, OnGetMargins)             \
    X(FrMsgKeyDown, OnKeyDown)                   \
    X(FrMsgMouseDown, OnMouseDown)               \
    X(FrMsgMouseHover, OnMouseHover)             \
    X(FrMsgDragFinished, OnDragFinished)         \
    X(FrMsgDragMove, OnDragMove)                 \
    X(FrMsgDrop, OnDrop)                          \
    X(FrMsgDropTarget, OnDropTarget)             \
    X(FrMsgDragOver, OnDragOver)                 \
    X(FrMsgMouseMove, OnMouseMove)               \
    X(FrMsgMouseUp, OnMouseUp)                   \
    X(FrMsgChildNotify, OnChildNotify)           \
    X(FrMsgNotify, OnNotify)                      \
    X(FrMsgPlaced, OnPlaced)                      \
    X(FrMsgCacheDraw, OnCacheDraw)               \
    X(FrMsgShow, OnShow)                          \
    X(FrMsgSize, OnSize)                          \
    X(FrMsgTextReady, OnText)                    \
    X(FrMsgTimer, OnTimer)                        \
    X(FrMsgUpdateAll, OnUpdateAll)               \
    X(FrMsgTick, OnTick)                          \
    X(FrMsgKeyMapChanged, OnKeyMapChanged)      \
    X(FrMsgFontsChanged, OnFontsChanged)         \
    X(FrMsgHoverChanged, OnHoverChanged)         \
    X(FrMsgPosted, OnPosted)                      \
    X(FrMsgDraw, OnDraw)

template <class T>
class CtlInstance {
    static_assert(std::is_same_v<decltype(T::frameId), u32>, "a bound class keeps its frame id");

public:
    static u32 Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        switch (info->code) {
            case FrMsgClassQuery:
                if constexpr (requires(FrClassQuery* q) { T::OnClassQuery(q); })
                    T::OnClassQuery(reinterpret_cast<FrClassQuery*>(wparam));
                break;
            case FrMsgClassInit:
                if constexpr (requires { T::OnClassInit(); }) T::OnClassInit();
                break;
            case FrMsgClassExit:
                if constexpr (requires { T::OnClassExit(); }) T::OnClassExit();
                break;
            case FrMsgAttach: Attach(info, wparam); break;
            case FrMsgDetach: Detach(info); break;
            case FrMsgMeasure: {
                const u32 result = FrameDefProc(info, wparam, lparam);
                if constexpr (requires(T t, FrMeasureMsg* m) { t.OnMeasure(info, m); })
                    Object(info)->OnMeasure(info, reinterpret_cast<FrMeasureMsg*>(wparam));
                return result;
            }
#define KV_CTL_CASE(code, member)                                                   \
    case code:                                                                      \
        if constexpr (requires(T t) { t.member(info, wparam, lparam); })            \
            Object(info)->member(info, wparam, lparam);                             \
        break;
                KV_CTL_INSTANCE_MEMBERS(KV_CTL_CASE)
#undef KV_CTL_CASE
            default:
                // Control messages, notifications and broadcasts; a handler
                // entry without a data word (a class message) sees nothing.
                if (info->data) {
                    KV_ASSERTM(*info->data != 0, "CtlInstance.h: control message without an object");
                    if constexpr (requires(T t) { t.OnControl(info, wparam, lparam); })
                        Object(info)->OnControl(info, wparam, lparam);
                }
                break;
        }
        return FrameDefProc(info, wparam, lparam);
    }

private:
    static T* Object(const FrMsgInfo* info) { return static_cast<T*>(CtlInstanceObject(info)); }

    static void Attach(const FrMsgInfo* info, uintptr_t wparam) {
        KV_ASSERTM(info->data != nullptr, "CtlInstance.h: attach without a data word");
        KV_ASSERTM(*info->data == 0, "CtlInstance.h: second attach");
        T* object = new (MemAlloc(sizeof(T), MEM_ZERO, "CtlInstance.h", __LINE__)) T();
        *info->data = reinterpret_cast<uintptr_t>(object);
        object->frameId = info->frameId;
        if constexpr (requires(T t) { t.OnAttach(info, uintptr_t{}); })
            object->OnAttach(info, wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
    }

    static void Detach(const FrMsgInfo* info) {
        if constexpr (std::is_trivially_destructible_v<T>) {
            CtlInstanceDeleteTrivial(info);
        } else {
            T* object = Object(info);
            object->~T();
            MemFree(object);
            *info->data = 0;
        }
    }
};

// The object bound to the frame by proc (the control's own procedure, which may
// wrap CtlInstance<T>::Proc); null when the frame has no such entry, is gone or
// is id 0.
template <class T>
T* CtlInstanceOf(u32 frame, FrProc proc = CtlInstance<T>::Proc) {
    if (!FrameIdIsLive(frame)) return nullptr;
    return reinterpret_cast<T*>(FrameGetHandlerData(frame, proc));
}
