/*
 * Turns a frame message into a call of one virtual slot on the object bound to the frame.
 * UiCtlBind::Proc creates that object, keeps its pointer in the message's data word and passes
 * messages here; the code picks a branch from a table, the branch picks the slot, and FrameDefProc
 * then finishes the message. On detach the binding deletes the object after the dispatch returns.
 */
#include "ui/UiCtlInstance.h"

#include "frames/FrRelation.h"

namespace IUiCtlInstance {

// Branch per message code 1..61; 0 calls no slot.
enum Branch : u8 {
    B_NONE, B_UPDATE, B_CHAR, B_CLOSE_QUERY, B_PAINT, B_ATTACH, B_DETACH, B_ENABLE, B_MARGINS,
    B_KEY, B_MOUSE_DOWN, B_MOUSE_HOVER, B_MOUSE_MOVE, B_MOUSE_UP, B_CHILD_NOTIFY, B_NOTIFY,
    B_MSG42, B_CACHE_DRAW, B_SHOW, B_SIZE, B_MEASURE, B_TEXT, B_TIMER, B_UPDATE_ALL, B_TICK,
    B_KEY_MAP, B_FONTS, B_POSTED, B_DRAW, B_DROP, B_DRAG_OVER, B_HOVER_CHANGED,
};

// Indexed by code - 1: message 9 reads entry 8, B_ATTACH. The entries follow message order, not
// the order of the slots in the class.
constexpr u8 kBranches[61] = {
    B_UPDATE, B_NONE, B_CHAR, B_NONE, B_NONE, B_NONE, B_CLOSE_QUERY, B_PAINT, B_ATTACH, B_NONE,  // 1..10
    B_DETACH, B_ENABLE, B_MARGINS, B_NONE, B_NONE, B_NONE, B_NONE, B_NONE, B_NONE, B_NONE,      // 11..20
    B_NONE, B_NONE, B_NONE, B_KEY, B_NONE, B_NONE, B_NONE, B_MOUSE_DOWN, B_MOUSE_HOVER, B_NONE,  // 21..30
    B_NONE, B_DROP, B_NONE, B_DRAG_OVER, B_NONE, B_MOUSE_MOVE, B_NONE, B_MOUSE_UP, B_NONE,       // 31..39
    B_CHILD_NOTIFY, B_NOTIFY, B_MSG42, B_CACHE_DRAW, B_SHOW, B_SIZE, B_MEASURE, B_NONE, B_TEXT,  // 40..48
    B_TIMER, B_NONE, B_NONE, B_NONE, B_NONE, B_UPDATE_ALL, B_TICK, B_NONE, B_KEY_MAP, B_FONTS,   // 49..58
    B_HOVER_CHANGED, B_POSTED, B_DRAW,                                                           // 59..61
};

}  // namespace IUiCtlInstance

using namespace IUiCtlInstance;

u32 UiCtlInstance::Child(u32 id) const {
    // frameId is still 0 while the constructor runs, as the binding sets it afterwards, so Child
    // answers 0 there.
    return frameId ? FrameGetChild(frameId, id) : 0;
}

UiCtlInstance* UiCtlInstanceObject(const FrMsgInfo* info) {
    KV_ASSERTM(info->data != nullptr, "UiCtlInstance.h: no data word");
    KV_ASSERTM(*info->data != 0, "UiCtlInstance.h: no object");
    // The word was stored as a UiCtlInstance pointer, so it must be read back as that type before
    // a cast to the derived class.
    return reinterpret_cast<UiCtlInstance*>(*info->data);
}

u32 UiCtlDispatch(UiCtlInstance* o, const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 code = info->code;
    // The lower bound keeps code 0 from wrapping to a huge index.
    const u8 branch = code >= 1 && code <= 61 ? kBranches[code - 1] : u8(B_NONE);
    switch (branch) {
        case B_UPDATE: o->OnUpdate(w); break;
        case B_CHAR: o->OnChar(w); break;
        // Close query and margins answer through lparam, so those two slots get l in place of w.
        case B_CLOSE_QUERY: o->OnCloseQuery(l); break;
        case B_PAINT: o->OnPaint(w); break;
        case B_ATTACH: o->OnAttach(w); break;
        case B_DETACH: o->OnDetach(); break;
        case B_ENABLE: o->OnEnable(w); break;
        case B_MARGINS: o->OnGetMargins(l); break;
        case B_KEY: o->OnKey24(w); break;
        case B_MOUSE_DOWN: o->OnMouseDown(w); break;
        case B_MOUSE_HOVER: o->OnMouseHover(w); break;
        case B_MOUSE_MOVE: o->OnMouseMove(w); break;
        case B_MOUSE_UP: o->OnMouseUp(w); break;
        case B_CHILD_NOTIFY: o->OnChildNotify(w); break;
        case B_NOTIFY: o->OnNotify(w, l); break;
        case B_MSG42: o->OnMsg42(w); break;
        case B_CACHE_DRAW: o->OnCacheDraw(w); break;
        case B_SHOW: o->OnShow(w); break;
        case B_SIZE: o->OnSize(w); break;
        case B_MEASURE: o->OnMeasure(w); break;
        case B_TEXT: o->OnText(w); break;
        case B_TIMER: o->OnTimer(w); break;
        case B_UPDATE_ALL: o->OnUpdateAll(w); break;
        case B_TICK: o->OnTick(w); break;
        case B_KEY_MAP: o->OnKeyMapChanged(); break;
        case B_FONTS: o->OnFontsChanged(w); break;
        case B_POSTED: o->OnPosted(w); break;
        case B_DRAW: o->OnDraw(w); break;
        case B_DROP: o->OnDrop(w); break;
        case B_DRAG_OVER: o->OnDragOver(w); break;
        case B_HOVER_CHANGED: o->OnHoverChanged(w); break;
        default: break;
    }
    // Runs for codes without a slot too. Slots return nothing, so the message's result is that of
    // the default processing.
    return FrameDefProc(info, w, l);
}
