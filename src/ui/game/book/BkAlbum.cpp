/*
 * Shows a book as an album: a background with a grid of page pictures, three to a row. When the
 * book is opened or changes, the album tells the grid to fill; the grid clears its list and adds
 * one slot per page from page 1 on, and each slot looks up its page to set picture and tooltip.
 * Pages leave by being dragged out of a slot, and a dropped item whose page is missing is passed
 * to the parent as a request to insert it. The album itself doesn't change the book.
 */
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
#include "ui/controls/UiMake.h"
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


// An image child showing an archive picture outside the art set.
u32 CreateFileImage(u32 parent, u32 id, u32 file, FrSizeF size, FrUv scale) {
    const u32 image = Create(parent, 0x300, id, CtlImgProc);
    // Leaving before the picture is loaded means there is no handle to close on this path.
    if (!image) return 0;
    HHandle material = BkArtLoadFile(file, kAlbumStageValue);
    CtlImgSetImage(image, material, scale, {0, 0}, size);
    // The handle from the load is closed here once the image has been given the material; only the
    // image frame is returned.
    HandleClose(material);
    return image;
}

// The first slot stands for all of them, so the grid relies on slots of equal size. An empty list
// gives a size of zero.
FrSizeF FirstSlotSize(const TArray<u32>& items) {
    return items.Count() ? FrameMeasure(items[0], {0, 0}) : FrSizeF{0, 0};
}

void GridLayout(const TArray<u32>& items, const FrSizeF* size) {
    const FrSizeF slot = FirstSlotSize(items);
    // The list's height is needed because rows are counted down from its top edge; without a size
    // it is taken as 0.
    for (u32 i = 0; i < items.Count(); ++i)
        FrameSetRect(items[i], BkAlbumSlotPosition(i, slot, size ? size->h : 0), slot);
}

void GridMeasure(const TArray<u32>& items, const FrMeasureMsg* m) {
    // The number of rows comes from the book's slot count rather than from the items. Without a
    // book context there is nothing to count, and the size is zero.
    if (!m || !m->out) return;
    *m->out = BkContextExists() ? BkAlbumGridSize(BkContextGet()->slotCount, FirstSlotSize(items)) : FrSizeF{0, 0};
}

BkPicture PictureOf(const BkPageInfo& info) {
    // The texture flag of the entry selects 0 or 1 for the first field. The last field is 1 for a
    // missing page, so the picture can be shown differently.
    return {(info.entry->value & BK_ENTRY_UI_TEXTURE) ? 0u : 1u, info.entry->fileId, BK_PICTURE_ICON, info.present ? 0u : 1u};
}

// Picks one of three outcomes. A present page with a title shows that title, and a missing page
// with an item shows the item's name. If neither gives a text, the full item tooltip is used when
// there is an item, otherwise the slot's tooltip placement is cleared.
void SlotTooltip(u32 slot, const BkPageInfo& info) {
    const u16* text = info.present && info.texts.title ? BkPlainText(info.texts.title) : nullptr;
    if (!info.present && info.item) {
        const u16* name = nullptr;
        const u16* body = nullptr;
        ItCliDescribeItem(info.item, 0, 0, 0, &name, &body);
        text = name;
    }
    if (text) {
        UiSetTipCoded(slot, text);
    } else if (info.item) {
        const GmTipItemRecord record{info.item, 255};
        FrameSetTooltip(slot, 0, GmTipItemProc, &record, sizeof record);
    } else {
        FrameClearTooltipPlacement(slot);
    }
}

// A page's picture in the grid; a page that can be taken out drags out of it.
class CSlot final : public CPressSlot {
public:
    CSlot() : CPressSlot(kInvDragBookEntry) {}
    void OnAttach(uintptr_t) override {
        if (const u32 image = CreateFileImage(frameId, BK_ALBUM_SLOT_FRAME, kBkAlbumSlotFile, {64, 64}, {1, 1})) {
            // The frame picture lies on layer 0 and the page's picture on layer 1.
            FrameSetLayer(image, 0);
            FrameSetMouseFlags(image, 0, kTransparent);
        }
        if (const u32 p = Create(frameId, 0x300, BK_ALBUM_SLOT_PICTURE, BkPictureProc)) {
            FrameSetLayer(p, 1);
            FrameSetMouseFlags(p, 0, kTransparent);
        }
    }
    void OnSize(uintptr_t w) override {
        FrRectF r = Client(w);
        // The rectangle is copied so that docking the frame picture over the whole area takes
        // nothing from the space in which the page's picture is centred.
        FrRectF all = r;
        Dock(frameId, BK_ALBUM_SLOT_FRAME, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &all);
        if (Shown(frameId, BK_ALBUM_SLOT_PICTURE)) Dock(frameId, BK_ALBUM_SLOT_PICTURE, MARGINS_CENTER, &r);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {64, 64}); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_ALBUM_SLOT_MSG_SET) return FrameDefProc(info, w, l);
        Set(u32(w));
        return 0;
    }

private:
    bool Removable() const {
        // The range is tested before the page is looked up: -1 means not set yet, and page 0 has
        // no slot. The context is read without a check, so a book must be open once a page is set.
        if (page <= 0 || u32(page) >= BkContextGet()->slotCount) return false;
        const BkPageInfo info = BkUtilGetPageInfo(u32(page));
        return info.present && (info.entry->value & BK_ENTRY_REMOVABLE);
    }
    // Pressing and dragging follow the same rule, a page that is present and marked removable.
    bool MayPress() const override { return Removable(); }
    bool MayDrag() const override { return Removable(); }
    void Drag() override {
        const BkPageInfo info = BkUtilGetPageInfo(u32(page));
        // The picture under the cursor is optional: if it can't be created, the drag still starts.
        if (const u32 cursor = FrameCreateDragImage(0, BkPictureProc, 0, {64, 64}, {32, 32})) {
            const BkPicture p = PictureOf(info);
            FrameSendMessage(cursor, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
        }
        // Pages count from 1 but the dragged entry from 0, so page 1 becomes entry 0. Page 0 would
        // wrap around here; Removable turns it down.
        const InvBookEntry entry{BkContextGet()->bookItem, u32(page) - 1};
        FrameBeginDrag(frameId, 0, 0, kInvDragBookEntry, &entry, sizeof entry);
    }
    void Set(u32 shown) {
        // Stored before the range check, so even a page out of range replaces the old one, and
        // Removable then refuses to let it be dragged.
        page = s32(shown);
        if (shown == 0 || shown >= BkContextGet()->slotCount) return;
        const BkPageInfo info = BkUtilGetPageInfo(shown);
        if (const u32 picture = Child(BK_ALBUM_SLOT_PICTURE)) {
            const BkPicture p = PictureOf(info);
            FrameSendMessage(picture, BK_PICTURE_MSG_SET, uintptr_t(&p), 0);
            // Pages the album lacks are shown at half strength.
            FrameSetAlpha(picture, info.present ? 1.0f : 0.5f);
        }
        SlotTooltip(frameId, info);
    }

    s32 page = -1;
};

// The page of a dragged item that this album lacks (-1: none).
s32 MissingPageOf(const FrDragMsg* m) {
    // Only dragged items count here, so a page dragged out of a book is not accepted by this
    // route.
    if (!m || m->kind != kInvDragItem) return -1;
    // Page 0 and negative results are both turned into -1, so callers need only test for a value
    // above 0.
    const s32 page = BkUtilFindPageOfItem(u32(m->data));
    return page > 0 && !BkUtilIsPagePresent(u32(page)) ? page : -1;
}

void FillGrid(u32 album) {
    if (const u32 grid = Child(album, BK_ALBUM_GRID)) {
        // The grid is enabled each time it is filled.
        FrameEnable(grid, 1);
        FrameSendMessage(grid, BK_ALBUM_GRID_MSG_FILL, 0, 0);
    }
}

// The album: its background, the grid of pages, and the drops of pages it
// lacks. It has no base.
class CAlbum : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (q->outFlags) *q->outFlags |= 0x20;
    }
    void OnAttach(uintptr_t) override {
        BkArtLoadSet(2);
        // The grid gets its slots only later, when an opened or changed message leads to FillGrid.
        Create(frameId, 0x300, BK_ALBUM_GRID, BkAlbumGridProc);
        if (const u32 image = CreateFileImage(frameId, BK_ALBUM_BACKGROUND, kBkAlbumBackgroundFile, {256, 512}, {1, 0.5f}))
            FrameSetMouseFlags(image, 0, kTransparent);
        FramePushHandler(frameId, UiCtlDlgProc, kAlbumDialogFlags);
        FrameSetMouseFlags(frameId, kAcceptsDrops, 0);
    }
    // The album's close is the whole book's.
    void OnCloseQuery(uintptr_t l) override {
        if (l) *reinterpret_cast<u32*>(l) = 1;
        FrameNotifyParent(frameId, BK_NOTIFY_CLOSE, 0, 0);
    }
    void OnDrop(uintptr_t w) override {
        // The page is worked out again from the drop itself and does not depend on an earlier
        // drag-over. The parent gets its number and is left to insert it.
        if (const s32 page = MissingPageOf(reinterpret_cast<const FrDragMsg*>(w)); page > 0)
            FrameNotifyParent(frameId, BK_NOTIFY_INSERT, u32(page), 0);
    }
    void OnDragOver(uintptr_t w) override {
        // The answer is written only for a page the album lacks; in other cases the value it holds
        // is left alone.
        if (const auto* m = reinterpret_cast<const FrDragMsg*>(w); m && m->accepted && MissingPageOf(m) > 0)
            *reinterpret_cast<u32*>(m->accepted) = kAnswerAccept;
    }
    void OnSize(uintptr_t w) override {
        FrRectF r = Client(w);
        // The background fills a copy of the area, which leaves the whole of it for centring the
        // grid.
        FrRectF all = r;
        Dock(frameId, BK_ALBUM_BACKGROUND, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &all);
        Dock(frameId, BK_ALBUM_GRID, MARGINS_CENTER, &r);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {256, 256}); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Only opening sets the title from the book's name; later changes of content or
            // inventory just fill the grid again.
            case BK_CONTENT_MSG_OPENED:
                FrameSetTitle(frameId, BkUtilGetBookName());
                FillGrid(frameId);
                return 0;
            case BK_CONTENT_MSG_CHANGED:
            case BK_CONTENT_MSG_INVENTORY: FillGrid(frameId); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The grid: a frame list of the album's slots, three to a row.
class CGrid : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 list = Create(frameId, 0x300, 0, CtlFrameListProc)) {
            // The list is handed both functions, so its arrangement and its size come from the
            // same grid arithmetic.
            FrameSendMessage(list, CTL_FLIST_MSG_SET_LAYOUT, uintptr_t(&GridLayout), 0);
            FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(&GridMeasure), 0);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 list = Child(0)) FrameSetRect(list, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) {
            const u32 list = Child(0);
            FrameAnswerMeasure(w, list ? FrameMeasure(list, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0});
        }
    }
    // Rebuilds all slots instead of updating them. Without a list or a book context the message is
    // swallowed and the old slots stay.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_ALBUM_GRID_MSG_FILL) return FrameDefProc(info, w, l);
        const u32 list = Child(0);
        if (!list || !BkContextExists()) return 0;
        // The pages serve as the items' keys, so the old items must go before the same numbers are
        // added again.
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        // Page 0 gets no slot, which is why the grid size is worked out from slotCount less one.
        for (u32 page = 1; page < BkContextGet()->slotCount; ++page)
            if (const u32 slot = CtlFrameListAddItem(list, 0x300, page, BkAlbumSlotProc, 0))
                FrameSendMessage(slot, BK_ALBUM_SLOT_MSG_SET, page, 0);
        // The number of rows may have changed with the book.
        FrameQueueLayout(frameId);
        return 0;
    }
};

}  // namespace

FrPointF BkAlbumSlotPosition(u32 index, FrSizeF slot, float height) {
    // The y axis points up, so each further row lowers y. With slots of 64 by 64 and a height of
    // 192, index 4 is column 1 of the second row: x is 64 and y is 192 - 2 * 64 = 64.
    return {float(index % 3) * slot.w, height - float(index / 3 + 1) * slot.h};
}

FrSizeF BkAlbumGridSize(u32 slotCount, FrSizeF slot) {
    // Page 0 is left out and a started row counts in full: 8 slots make 7 pages and so 3 rows,
    // which with slots of 64 gives 192 by 192. The test for 0 keeps the unsigned subtraction from
    // wrapping.
    const float rows = std::ceil(float(slotCount ? slotCount - 1 : 0) * 0.33333334f);
    return {3 * slot.w, rows * slot.h};
}

u32 BkAlbumProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAlbum>::Proc(info, w, l);
}

u32 BkAlbumGridProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGrid>::Proc(info, w, l);
}

u32 BkAlbumSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}
