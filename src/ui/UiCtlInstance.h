#pragma once
// The binding of the product's window classes to their frames. A class
// derives from UiCtlInstance and overrides the slots it needs; its frame
// procedure is UiCtlBind<Class>::Proc. The binding creates the object when
// its handler is attached (message 9), hands every message to UiCtlDispatch,
// which calls the matching slot and then FrameDefProc, and on detach (11)
// runs OnDetach and deletes the object.
//
// A class may also have, and the binding then routes straight to them
// without any slot or default processing:
//   static void OnClassInit();  static void OnClassExit();
//   u32 OnControl(const FrMsgInfo*, uintptr_t wparam, uintptr_t lparam);
//       (its own control messages from 64 and the UI notifications it
//       registered for; the result is the message's)
//   static void OnClassQuery(FrClassQuery*);
//       (message 4: the class's base, its options and parameter)
//   bool OnAnswer(const FrMsgInfo*, uintptr_t wparam, uintptr_t lparam);
//       (the messages the class answers alone: true ends the message there,
//       result 0, before any slot and before the base, which must not
//       answer it too)
//   std::optional<u32> OnAnswer(const FrMsgInfo*, uintptr_t, uintptr_t);
//       (the same, for answers whose result is read: a value ends the
//       message there with that result)

#include <concepts>
#include <new>
#include <optional>
#include <type_traits>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrMsg.h"
#include "frames/FrTypes.h"

class UiCtlInstance {
public:
    virtual ~UiCtlInstance() = default;
    // Slots in dispatch order; every default does nothing.
    virtual void OnUpdateAll(uintptr_t) {}     // 54
    virtual void OnTick(uintptr_t) {}          // 55
    virtual void OnUpdate(uintptr_t) {}        // 1
    virtual void OnChar(uintptr_t) {}          // 3
    virtual void OnCloseQuery(uintptr_t) {}    // 7, lparam: the out word; nonzero refuses
    virtual void OnPaint(uintptr_t) {}         // 8
    virtual void OnAttach(uintptr_t) {}        // 9
    virtual void OnReserved7() {}
    virtual void OnDetach() {}                 // 11
    virtual void OnEnable(uintptr_t) {}        // 12
    virtual void OnGetMargins(uintptr_t) {}    // 13, lparam: four float margins
    virtual void OnReserved11(uintptr_t) {}
    virtual void OnReserved12(uintptr_t) {}
    virtual void OnKey24(uintptr_t) {}         // 24
    virtual void OnKeyMapChanged() {}          // 57
    virtual void OnHoverChanged(uintptr_t) {}  // 59
    virtual void OnFontsChanged(uintptr_t) {}  // 58
    virtual void OnMouseDown(uintptr_t) {}     // 28
    virtual void OnMouseHover(uintptr_t) {}    // 29
    virtual void OnDrop(uintptr_t) {}          // 32
    virtual void OnDragOver(uintptr_t) {}      // 34
    virtual void OnMouseMove(uintptr_t) {}     // 36
    virtual void OnMouseUp(uintptr_t) {}       // 38
    virtual void OnPosted(uintptr_t) {}        // 60
    virtual void OnChildNotify(uintptr_t) {}   // 40
    virtual void OnNotify(uintptr_t, uintptr_t) {}  // 41
    virtual void OnMsg42(uintptr_t) {}         // 42
    virtual void OnDraw(uintptr_t) {}          // 61
    virtual void OnCacheDraw(uintptr_t) {}     // 43
    virtual void OnShow(uintptr_t) {}          // 44
    virtual void OnSize(uintptr_t) {}          // 45
    virtual void OnMeasure(uintptr_t) {}       // 46
    virtual void OnText(uintptr_t) {}          // 48
    virtual void OnTimer(uintptr_t) {}         // 49

    // The child with that id of the bound frame; 0 when there is none.
    u32 Child(u32 id) const;

    u32 frameId = 0;  // 0 until attached
    // The handler entry's flags as of the message in hand: a look pushed with
    // options reads them in its slots, and they may change after the push.
    u32 handlerFlags = 0;
};

// Calls the slot of the message, then FrameDefProc, whose result it returns.
u32 UiCtlDispatch(UiCtlInstance* object, const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The object in the message's data word; fatal when there is none.
UiCtlInstance* UiCtlInstanceObject(const FrMsgInfo* info);

template <class T>
class UiCtlBind {
    static_assert(std::is_base_of_v<UiCtlInstance, T>);

public:
    static u32 Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        switch (info->code) {
            case FrMsgClassInit:
                if constexpr (requires { T::OnClassInit(); }) T::OnClassInit();
                return 0;
            case FrMsgClassExit:
                if constexpr (requires { T::OnClassExit(); }) T::OnClassExit();
                return 0;
            case FrMsgClassQuery:
                if constexpr (requires(FrClassQuery* q) { T::OnClassQuery(q); })
                    T::OnClassQuery(reinterpret_cast<FrClassQuery*>(wparam));
                return 0;
            case FrMsgAttach: {
                KV_ASSERTM(info->data && *info->data == 0, "UiCtlInstance.h: second attach");
                T* object = new (MemAlloc(sizeof(T), 0, "UiCtlInstance.h", __LINE__)) T();
                *info->data = reinterpret_cast<uintptr_t>(static_cast<UiCtlInstance*>(object));
                object->frameId = info->frameId;
                break;
            }
            default:
                if constexpr (requires(T t) { { t.OnAnswer(info, wparam, lparam) } -> std::same_as<bool>; }) {
                    if (info->code != FrMsgDetach && info->data && *info->data &&
                        static_cast<T*>(UiCtlInstanceObject(info))->OnAnswer(info, wparam, lparam))
                        return 0;
                } else if constexpr (requires(T t) {
                                         { t.OnAnswer(info, wparam, lparam) } -> std::same_as<std::optional<u32>>;
                                     }) {
                    if (info->code != FrMsgDetach && info->data && *info->data)
                        if (const std::optional<u32> answer =
                                static_cast<T*>(UiCtlInstanceObject(info))->OnAnswer(info, wparam, lparam))
                            return *answer;
                } else if constexpr (requires { &T::OnAnswer; }) {
                    static_assert(sizeof(T) == 0, "OnAnswer returns bool or std::optional<u32>");
                }
                if constexpr (requires(T t) { t.OnControl(info, wparam, lparam); }) {
                    if (info->code >= FrMsgFirstControl)
                        return static_cast<T*>(UiCtlInstanceObject(info))->OnControl(info, wparam, lparam);
                }
                break;
        }
        if (!info->data || !*info->data) return 0;
        UiCtlInstance* object = reinterpret_cast<UiCtlInstance*>(*info->data);
        object->handlerFlags = info->flags;
        const u32 result = UiCtlDispatch(object, info, wparam, lparam);
        if (info->code == FrMsgDetach) {
            UiCtlInstance* done = UiCtlInstanceObject(info);
            T* derived = static_cast<T*>(done);
            derived->~T();
            MemFree(derived);
            *info->data = 0;
        }
        return result;
    }
};

// The object bound to the frame by its procedure proc (the window's own, which
// may wrap UiCtlBind<T>::Proc); null when the frame has no such entry, is gone
// or is id 0. Tests read a window's state through it.
template <class T>
T* UiCtlInstanceOf(u32 frame, FrProc proc = UiCtlBind<T>::Proc) {
    static_assert(std::is_base_of_v<UiCtlInstance, T>);
    if (!FrameIdIsLive(frame)) return nullptr;
    return static_cast<T*>(reinterpret_cast<UiCtlInstance*>(FrameGetHandlerData(frame, proc)));
}
