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
    X(FR_MSG_UPDATE, OnUpdate)                      \
    X(FR_MSG_CHAR, OnChar)                          \
    X(FR_MSG_CLOSE_QUERY, OnCloseQuery)             \
    X(FR_MSG_PAINT, OnPaint)                        \
    X(FR_MSG_ENABLE, OnEnable)                      \
    X(FR_MSG_GET_MARGINS, OnGetMargins)             \
    X(FR_MSG_KEY_DOWN, OnKeyDown)                   \
    X(FR_MSG_MOUSE_DOWN, OnMouseDown)               \
    X(FR_MSG_MOUSE_HOVER, OnMouseHover)             \
    X(FR_MSG_DRAG_FINISHED, OnDragFinished)         \
    X(FR_MSG_DRAG_MOVE, OnDragMove)                 \
    X(FR_MSG_DROP, OnDrop)                          \
    X(FR_MSG_DROP_TARGET, OnDropTarget)             \
    X(FR_MSG_DRAG_OVER, OnDragOver)                 \
    X(FR_MSG_MOUSE_MOVE, OnMouseMove)               \
    X(FR_MSG_MOUSE_UP, OnMouseUp)                   \
    X(FR_MSG_CHILD_NOTIFY, OnChildNotify)           \
    X(FR_MSG_NOTIFY, OnNotify)                      \
    X(FR_MSG_PLACED, OnPlaced)                      \
    X(FR_MSG_CACHE_DRAW, OnCacheDraw)               \
    X(FR_MSG_SHOW, OnShow)                          \
    X(FR_MSG_SIZE, OnSize)                          \
    X(FR_MSG_TEXT_READY, OnText)                    \
    X(FR_MSG_TIMER, OnTimer)                        \
    X(FR_MSG_UPDATE_ALL, OnUpdateAll)               \
    X(FR_MSG_TICK, OnTick)                          \
    X(FR_MSG_KEY_MAP_CHANGED, OnKeyMapChanged)      \
    X(FR_MSG_FONTS_CHANGED, OnFontsChanged)         \
    X(FR_MSG_HOVER_CHANGED, OnHoverChanged)         \
    X(FR_MSG_POSTED, OnPosted)                      \
    X(FR_MSG_DRAW, OnDraw)

template <class T>
class CtlInstance {
    static_assert(std::is_same_v<decltype(T::frameId), u32>, "a bound class keeps its frame id");

public:
    static u32 Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        switch (info->code) {
            case FR_MSG_CLASS_QUERY:
                if constexpr (requires(FrClassQuery* q) { T::OnClassQuery(q); })
                    T::OnClassQuery(reinterpret_cast<FrClassQuery*>(wparam));
                break;
            case FR_MSG_CLASS_INIT:
                if constexpr (requires { T::OnClassInit(); }) T::OnClassInit();
                break;
            case FR_MSG_CLASS_EXIT:
                if constexpr (requires { T::OnClassExit(); }) T::OnClassExit();
                break;
            case FR_MSG_ATTACH: Attach(info, wparam); break;
            case FR_MSG_DETACH: Detach(info); break;
            case FR_MSG_MEASURE: {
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
