/*
 * Shows one image of an image list in a frame. The state is allocated on attach, hangs from the
 * frame's data word and is freed on detach, so messages that need it must come between the two.
 * The public functions only send control messages, which the procedure passes to Control; a new
 * list or index is stored and the image's content layer cleared, and the paint branch adds the
 * image when that layer is asked for.
 */
#include "engine/controls/CtlImageList.h"

#include <new>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"

namespace ICtlImageList {

enum : u32 {
    MSG_GET_LIST = 64,
    MSG_GET_IMAGE = 65,
    MSG_SET_INDEX = 66,
    MSG_SET_LIST = 67,
};

constexpr u32 kLayer = 5;
// Marks that no image is chosen: painting then adds nothing and the measured size is 0 by 0.
constexpr u32 kNoIndex = ~0u;

// The state owns its list handle: a duplicate is taken when a list is set, and closed when another
// replaces it or the frame detaches.
struct CtlImageListState {
    u32 frameId;
    HFrameImageList list;
    u32 index;
};

CtlImageListState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlImageList: no state");
    return reinterpret_cast<CtlImageListState*>(*info->data);
}

void SetList(u32 frame, CtlImageListState* s, const CtlImageListRecord* r) {
    KV_ASSERTM(r && r->list, "CtlImageList: no list");
    // Duplicate first, close second: the record may carry the very handle held here, and closing
    // it first could release the list before it is duplicated.
    HFrameImageList dup = HandleDuplicate(r->list);
    HandleClose(s->list);
    s->list = dup;
    s->index = r->index;
    FrameClearContentLayer(frame, 1u << kLayer);
}

void Control(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
    CtlImageListState* s = State(info);
    switch (info->code) {
        case MSG_GET_LIST: {
            KV_ASSERTM(out, "CtlImageList: no out record");
            auto* r = reinterpret_cast<CtlImageListRecord*>(out);
            // The caller gets a handle of its own, which stays usable after this control changes
            // its list or goes away.
            r->list = s->list ? HandleDuplicate(s->list) : nullptr;
            r->index = s->index;
            break;
        }
        case MSG_GET_IMAGE:
            KV_ASSERTM(out, "CtlImageList: no out word");
            *reinterpret_cast<u32*>(out) = s->index;
            break;
        case MSG_SET_INDEX:
            KV_ASSERTM(s->list, "CtlImageList: index set before a list");
            s->index = u32(wparam);
            FrameClearContentLayer(info->frameId, 1u << kLayer);
            break;
        case MSG_SET_LIST: SetList(info->frameId, s, reinterpret_cast<const CtlImageListRecord*>(wparam)); break;
        default: break;
    }
}

}  // namespace ICtlImageList

using namespace ICtlImageList;

void CtlImgForwardMouse(const FrMsgInfo* info, uintptr_t wparam) {
    u32 code = 0;
    if (info->code == FrMsgMouseDown) code = 7;
    if (info->code == FrMsgMouseHover) code = 6;
    if (info->code == FrMsgDragFinished) code = 8;
    if (code) FrameNotifyParent(info->frameId, code, wparam, 0);
}

u32 CtlImageListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlImageList: second attach");
            auto* s = new (MemAlloc(sizeof(CtlImageListState), 0, "CtlImageList", __LINE__))
                CtlImageListState{frame, nullptr, kNoIndex};
            *info->data = reinterpret_cast<uintptr_t>(s);
            FrameSetMouseFlags(frame, 0, ~0u);
            // On attach wparam points to the creation parameter, which is itself a pointer to the
            // record, hence the double step. If either is null the control starts with no list and
            // no index, but a record that is given must hold a list.
            if (const auto* r = wparam ? *reinterpret_cast<const CtlImageListRecord* const*>(wparam) : nullptr)
                SetList(frame, s, r);
            break;
        }
        case FrMsgDetach: {
            CtlImageListState* s = State(info);
            HandleClose(s->list);
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            const CtlImageListState* s = State(info);
            if ((p->layers & (1u << kLayer)) && s->list && s->index != kNoIndex)
                FrameAddImage(frame, p->client, s->list, s->index, kLayer, nullptr);
            break;
        }
        case FrMsgMeasure: {
            const CtlImageListState* s = State(info);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            *m->out = s->list && s->index != kNoIndex ? FrameImageListGetImageSize(s->list) : FrSizeF{0, 0};
            break;
        }
        case FrMsgMouseDown:
        case FrMsgMouseHover:
        case FrMsgDragFinished:
            CtlImgForwardMouse(info, wparam);
            // The parent may destroy this frame while handling the notification, so the default
            // procedure runs only if the frame is still there.
            if (!FrameIsValid(frame)) return 0;
            break;
        default:
            // Codes in the control range that Control doesn't know are ignored there; known or
            // not, they go on to the default procedure afterwards.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) Control(info, wparam, lparam);
            break;
    }
    return FrameDefProc(info, wparam, lparam);
}

void CtlImageListGetList(u32 frame, HFrameImageList* outList, u32* outIndex) {
    CtlImageListRecord r{nullptr, 0};
    FrameSendMessage(frame, MSG_GET_LIST, 0, reinterpret_cast<uintptr_t>(&r));
    // The reply carries a duplicate handle, so a caller who wants only the index would leak it
    // unless it is closed here.
    if (outList)
        *outList = r.list;
    else
        HandleClose(r.list);
    if (outIndex) *outIndex = r.index;
}

u32 CtlImageListGetImage(u32 frame) {
    u32 index = 0;
    FrameSendMessage(frame, MSG_GET_IMAGE, 0, reinterpret_cast<uintptr_t>(&index));
    return index;
}

void CtlImageListSetIndex(u32 frame, u32 index) {
    FrameSendMessage(frame, MSG_SET_INDEX, index, 0);
}

void CtlImageListSetList(u32 frame, const CtlImageListRecord* record) {
    KV_ASSERTM(record && record->list, "CtlImageList: no list");
    FrameSendMessage(frame, MSG_SET_LIST, reinterpret_cast<uintptr_t>(record), 0);
}
