#include "ui/game/book/BkAlbum.h"

#include <cmath>

#include "base/rtl/Handle.h"
#include "base/rtl/Array.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "text/TextEncode.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkFace.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/book/BkToc.h"
#include "ui/game/book/BkUtil.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/controls/GmTipItem.h"

namespace {

using namespace IBkFace;

constexpr u32 kAlbumDialogFlags = UI_DLG_CLOSE_BUTTON | UI_DLG_TITLE_BAR;
constexpr u32 kAlbumStageValue = 18;
constexpr u32 kAnswerAccept = 3;

struct SlotState {
    u32 frame;
    FrPointF press{0, 0};
    u32 pressed = 0;
    s32 page = -1;
};

// An image child showing an archive picture outside the art set.
u32 CreateFileImage(u32 parent, u32 id, u32 file, FrSizeF size, FrUv scale) {
    const u32 image = Create(parent, 0x300, id, CtlImgProc);
    if (!image) return 0;
    HHandle material = BkArtLoadFile(file, kAlbumStageValue);
    CtlImgSetImage(image, material, scale, {0, 0}, size);
    HandleClose(material);
    return image;
}

FrSizeF FirstSlotSize(const TArray<u32>& items) {
    return items.Count() ? FrameMeasure(items[0], {0, 0}) : FrSizeF{0, 0};
}

void GridLayout(const TArray<u32>& items, const FrSizeF* size) {
    const FrSizeF slot = FirstSlotSize(items);
    for (u32 i = 0; i < items.Count(); ++i)
        FrameSetRect(items[i], BkAlbumSlotPosition(i, slot, size ? size->h : 0), slot);
}

void GridMeasure(const TArray<u32>& items, const FrMeasureMsg* m) {
    if (!m || !m->out) return;
    *m->out = BkContextExists() ? BkAlbumGridSize(BkContextGet()->slotCount, FirstSlotSize(items)) : FrSizeF{0, 0};
}

BkPicture PictureOf(const BkPageInfo& info) {
    return {(info.entry->value & BK_ENTRY_UI_TEXTURE) ? 0u : 1u, info.entry->fileId, BK_PICTURE_ICON, info.present ? 0u : 1u};
}

void SlotTooltip(u32 slot, const BkPageInfo& info) {
    const u16* text = info.present && info.texts.title ? BkPlainText(info.texts.title) : nullptr;
    if (!info.present && info.item) {
        const u16* name = nullptr;
        const u16* body = nullptr;
        ItCliDescribeItem(info.item, 0, 0, 0, &name, &body);
        text = name;
    }
    if (text) {
        const u32 units = u32(TextEnd(text) - text);
        FrameSetTooltip(slot, 0, UiTipProc, text, units * sizeof(u16));
    } else if (info.item) {
        const GmTipItemRecord record{info.item, 255};
        FrameSetTooltip(slot, 0, GmTipItemProc, &record, sizeof record);
    } else {
        FrameClearTooltipPlacement(slot);
    }
}

void SlotSet(SlotState* s, u32 page) {
    s->page = s32(page);
    if (page == 0 || page >= BkContextGet()->slotCount) return;
    const BkPageInfo info = BkUtilGetPageInfo(page);
    if (const u32 picture = Child(s->frame, BK_ALBUM_SLOT_PICTURE)) {
        const BkPicture p = PictureOf(info);
        FrameSendMessage(picture, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
        FrameSetAlpha(picture, info.present ? 1.0f : 0.5f);
    }
    SlotTooltip(s->frame, info);
}

bool Removable(const SlotState* s) {
    if (s->page <= 0 || u32(s->page) >= BkContextGet()->slotCount) return false;
    const BkPageInfo info = BkUtilGetPageInfo(u32(s->page));
    return info.present && (info.entry->value & BK_ENTRY_REMOVABLE);
}

void SlotMove(SlotState* s, const FrMouseMsg* m) {
    if (!s->pressed || !Removable(s)) return;
    const float dx = m->x - s->press.x, dy = m->y - s->press.y;
    if (dx * dx + dy * dy < 9) return;
    s->pressed = 0;
    const BkPageInfo info = BkUtilGetPageInfo(u32(s->page));
    if (const u32 cursor = FrameCreateDragImage(0, BkPictureProc, 0, {64, 64}, {32, 32})) {
        const BkPicture p = PictureOf(info);
        FrameSendMessage(cursor, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
    }
    const InvBookEntry entry{BkContextGet()->bookItem, u32(s->page) - 1};
    FrameBeginDrag(s->frame, 0, 0, kInvDragBookEntry, &entry, sizeof entry);
}

// The page of a dragged item that this album lacks (-1: none).
s32 MissingPageOf(const FrDragMsg* m) {
    if (!m || m->kind != kInvDragItem) return -1;
    const s32 page = BkUtilFindPageOfItem(u32(m->data));
    return page > 0 && !BkUtilIsPagePresent(u32(page)) ? page : -1;
}

void FillGrid(u32 album) {
    if (const u32 grid = Child(album, BK_ALBUM_GRID)) {
        FrameEnable(grid, 1);
        FrameSendMessage(grid, BK_ALBUM_GRID_MSG_FILL, 0, 0);
    }
}

}  // namespace

FrPointF BkAlbumSlotPosition(u32 index, FrSizeF slot, float height) {
    return {float(index % 3) * slot.w, height - float(index / 3 + 1) * slot.h};
}

FrSizeF BkAlbumGridSize(u32 slotCount, FrSizeF slot) {
    const float rows = std::ceil(float(slotCount ? slotCount - 1 : 0) * 0.33333334f);
    return {3 * slot.w, rows * slot.h};
}

u32 BkAlbumProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            if (const auto* q = reinterpret_cast<FrClassQuery*>(w); q && q->outFlags) *q->outFlags |= 0x20;
            return 0;
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            BkArtLoadSet(2);
            Create(frame, 0x300, BK_ALBUM_GRID, BkAlbumGridProc);
            if (const u32 image = CreateFileImage(frame, BK_ALBUM_BACKGROUND, kBkAlbumBackgroundFile, {256, 512}, {1, 0.5f}))
                FrameSetMouseFlags(image, 0, kTransparent);
            FramePushHandler(frame, UiCtlDlgProc, kAlbumDialogFlags);
            FrameSetMouseFlags(frame, kAcceptsDrops, 0);
            return r;
        }
        case FrMsgCloseQuery:
            // The album's close is the whole book's.
            if (l) *reinterpret_cast<u32*>(l) = 1;
            FrameNotifyParent(frame, BK_NOTIFY_CLOSE, 0, 0);
            return 0;
        case FrMsgDrop:
            if (const s32 page = MissingPageOf(reinterpret_cast<const FrDragMsg*>(w)); page > 0)
                FrameNotifyParent(frame, BK_NOTIFY_INSERT, u32(page), 0);
            return 0;
        case FrMsgDragOver:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->accepted && MissingPageOf(m) > 0)
                *reinterpret_cast<u32*>(m->accepted) = kAnswerAccept;
            return 0;
        case FrMsgSize: {
            FrRectF r = Client(w);
            FrRectF all = r;
            Dock(frame, BK_ALBUM_BACKGROUND, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &all);
            Dock(frame, BK_ALBUM_GRID, MARGINS_CENTER, &r);
            return FrameDefProc(info, w, l);
        }
        case FrMsgMeasure: return FrameAnswerMeasure(w, {256, 256});
        case BK_CONTENT_MSG_OPENED:
            FrameSetTitle(frame, BkUtilGetBookName());
            FillGrid(frame);
            return 0;
        case BK_CONTENT_MSG_CHANGED:
        case BK_CONTENT_MSG_INVENTORY: FillGrid(frame); return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 BkAlbumGridProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            if (const u32 list = Create(frame, 0x300, 0, CtlFrameListProc)) {
                FrameSendMessage(list, CTL_FLIST_MSG_SET_LAYOUT, uintptr_t(&GridLayout), 0);
                FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(&GridMeasure), 0);
            }
            return r;
        }
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
                if (const u32 list = Child(frame, 0)) FrameSetRect(list, {0, 0}, {s->clientWidth, s->clientHeight});
            return FrameDefProc(info, w, l);
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
                const u32 list = Child(frame, 0);
                *m->out = list ? FrameMeasure(list, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
            }
            return 0;
        case BK_ALBUM_GRID_MSG_FILL: {
            const u32 list = Child(frame, 0);
            if (!list || !BkContextExists()) return 0;
            FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
            for (u32 page = 1; page < BkContextGet()->slotCount; ++page)
                if (const u32 slot = CtlFrameListAddItem(list, 0x300, page, BkAlbumSlotProc, 0))
                    FrameSendMessage(slot, BK_ALBUM_SLOT_MSG_SET, page, 0);
            FrameQueueLayout(frame);
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}

u32 BkAlbumSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    SlotState* s = Obj<SlotState>(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            Make<SlotState>(info);
            if (const u32 image = CreateFileImage(frame, BK_ALBUM_SLOT_FRAME, kBkAlbumSlotFile, {64, 64}, {1, 1})) {
                FrameSetLayer(image, 0);
                FrameSetMouseFlags(image, 0, kTransparent);
            }
            if (const u32 p = Create(frame, 0x300, BK_ALBUM_SLOT_PICTURE, BkPictureProc)) {
                FrameSetLayer(p, 1);
                FrameSetMouseFlags(p, 0, kTransparent);
            }
            return r;
        }
        case FrMsgDetach: Free<SlotState>(info); return FrameDefProc(info, w, l);
        default: break;
    }
    if (!s) return FrameDefProc(info, w, l);
    switch (info->code) {
        case FrMsgMouseDown:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && Removable(s)) {
                s->press = {m->x, m->y};
                s->pressed = 1;
            }
            return FrameDefProc(info, w, l);
        case FrMsgMouseMove:
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) SlotMove(s, m);
            return FrameDefProc(info, w, l);
        case FrMsgMouseUp: s->pressed = 0; return FrameDefProc(info, w, l);
        case FrMsgDragFinished: FrameClearCursor(frame); return 0;
        case FrMsgDragMove:
            if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->kind == kInvDragBookEntry)
                BkButtonDragCursor(frame, m->accepted != 0);
            return 0;
        case FrMsgSize: {
            FrRectF r = Client(w);
            FrRectF all = r;
            Dock(frame, BK_ALBUM_SLOT_FRAME, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &all);
            if (Shown(frame, BK_ALBUM_SLOT_PICTURE)) Dock(frame, BK_ALBUM_SLOT_PICTURE, MARGINS_CENTER, &r);
            return FrameDefProc(info, w, l);
        }
        case FrMsgMeasure: return FrameAnswerMeasure(w, {64, 64});
        case BK_ALBUM_SLOT_MSG_SET: SlotSet(s, u32(w)); return 0;
        default: return FrameDefProc(info, w, l);
    }
}
