/*
 * Runs the book viewer: a request to open an item is checked, copied into the shared book context
 * and passed on to one content frame, child 0, chosen by the book's kind. Notices from that child
 * come back as item requests to the server or as a close, and item changes reported by the client
 * refresh the child or close the viewer. The context lives exactly as long as the frame is
 * attached, so the handlers here may read it without testing that it exists.
 */
#include "ui/game/book/BkMain.h"

#include <bit>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "avatars/AvApiEvent.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/book/BkAlbum.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkCipherBook.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkPictureBook.h"
#include "ui/game/book/BkUtil.h"

namespace {

constexpr u32 kCloseKey = 9;
constexpr u32 kMaxPageIndex = 18;  // the take-out request carries 0..17

struct Main : UiCtlInstance {
    u32 kind = kBkNoKind;  // of the content frame
};

// Id 0 means silence. Otherwise the archive id is turned into a file name and played on the
// player's own agent.
void PlaySound(u32 sound) {
    if (!sound) return;
    char16_t name[8] = {};
    FileIdToName(sound, name);
    AvPlayCharSound(ChCliGetOwnAgentId(), name, 4);
}

// Whether the server's item can be shown as a book; the reason is logged.
bool Openable(u32 item) {
    // The row and the modifier are read from the item below, so an unknown or incomplete item has
    // to stop here.
    if (!ItCliItemExists(item) || !ItCliItemIsComplete(item)) {
        LogPrintA(2, "Book: item %u is unknown; the book does not open", item);
        return false;
    }
    const u32 book = ItCliGetBookRow(item);
    // Rows 0 to 32 pass. The test comes before the row lookup, so a value past the books never
    // reaches it.
    if (book >= kBkNoBook) {
        LogPrintA(2, "Book: item %u is not a book (%u)", item, book);
        return false;
    }
    const ConstItemBookRow* row = ConstItemGetBookRow(book);
    // value1 becomes the kind, which indexes the four procedures of BkMainKindProc, so anything
    // above 3 is refused here.
    if (row->book != book || row->value1 > 3) {
        LogPrintA(2, "Book: item %u names the empty book row %u", item, book);
        return false;
    }
    const u32 pages = BkUtilRowPageCount(*row);
    const u32 mask = ItCliGetModifier648(item);
    // Bit n - 1 stands for page n. With 5 pages a mask of 0x1F shifts to 0 and passes, while 0x20
    // shifts to 1 and is refused. The test for fewer than 32 pages avoids a shift by the full
    // width of the mask, which C++ leaves undefined.
    if (pages < 32 && (mask >> pages) != 0) {
        LogPrintA(2, "Book: item %u holds pages 0x%x that book %u with %u pages lacks", item, mask, book, pages);
        return false;
    }
    return true;
}

void Content(u32 frame, u32 message) {
    if (const u32 c = FrameGetChild(frame, 0)) FrameSendMessage(c, message, 0, 0);
}

// -> false when the item could not be shown (nothing changed).
bool Open(Main* m, u32 item, bool toggle, u32 sound) {
    if (!Openable(item)) return false;
    BkContext* c = BkContextGet();
    // Asking again for the book on show closes it. This returns true because the request was met,
    // so the caller does not take it for a failed open.
    if (toggle && c->bookItem == item) {
        FrameClose(m->frameId);
        return true;
    }
    PlaySound(sound);
    const u32 book = ItCliGetBookRow(item);
    const ConstItemBookRow* row = ConstItemGetBookRow(book);
    // The context is filled before the content is created or messaged, because the faces read the
    // book from it.
    c->book = book;
    c->bookItem = item;
    c->flags = row->value2;
    c->kind = row->value1;
    c->title = row->text;
    c->picture = row->fileId;
    // The extra slot is page 0, the contents: a book of 5 pages has 6 slots, numbered 0 to 5.
    c->slotCount = BkUtilGetPageCount() + 1;
    c->pageMask = ItCliGetModifier648(item);
    KV_ASSERTM(u32(std::popcount(c->pageMask)) <= c->slotCount, "BkMain: more pages than slots");
    u32 content = FrameGetChild(m->frameId, 0);
    // A book of the same kind reuses the content frame. Another kind needs another procedure, so
    // the old child is destroyed first and the new one takes over id 0.
    if (!content || m->kind != c->kind) {
        if (content) FrameDestroy(content);
        m->kind = c->kind;
        content = FrameCreate(m->frameId, 0x200, 0, BkMainKindProc(c->kind), 0, nullptr);
        FrameQueueLayout(m->frameId);
    }
    // A reader's open starts the book from its beginning, while an item update keeps the page
    // being read.
    if (content) FrameSendMessage(content, toggle ? BK_CONTENT_MSG_OPENED : BK_CONTENT_MSG_CHANGED, 0, 0);
    return true;
}

// Pages count from 1 and the server's index from 0, so page 1 becomes 0 and page 18 becomes 17,
// the last index a take-out sends.
u32 PageToIndex(u32 page) {
    KV_ASSERTM(page != 0, "BkMain: the contents is no page of the book");
    KV_ASSERTM(page < BkContextGet()->slotCount, "BkMain: a page past the book");
    return page - 1;
}

void FromContent(Main* m, const FrNotifyInfo* n) {
    const BkContext* c = BkContextGet();
    switch (n->code) {
        case BK_NOTIFY_CLOSE: FrameClose(m->frameId); return;
        case BK_NOTIFY_BOOK_ACTION:
            if (ItCliItemExists(c->bookItem)) ItCliSendMsg107(c->bookItem);
            return;
        case BK_NOTIFY_TAKE_OUT: {
            const u32 page = u32(n->wparam), index = PageToIndex(page);
            // A page that already left the book is not asked for again.
            if (BkUtilIsPagePresent(page) && index < kMaxPageIndex && ItCliItemExists(c->bookItem))
                ItCliSendMsg109(c->bookItem, index, -1, 0xFFFFFFFFu);
            else
                Content(m->frameId, BK_CONTENT_MSG_INVENTORY);
            return;
        }
        case BK_NOTIFY_INSERT: {
            const u32 page = u32(n->wparam), index = PageToIndex(page);
            // The page item may have left the inventory since the button was drawn, so it is
            // looked up again. Without it no request goes out and the content is told that the
            // inventory changed.
            const u32 item = BkUtilFindPageItem(page);
            if (item && ItCliItemExists(c->bookItem))
                ItCliSendMsg108(c->bookItem, item, index);
            else
                Content(m->frameId, BK_CONTENT_MSG_INVENTORY);
            return;
        }
        default: return;
    }
}

u32 Notification(Main* m, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    const BkContext* c = BkContextGet();
    switch (code) {
        case BK_MAIN_MSG_OPEN: {
            const auto* open = reinterpret_cast<const BkOpenRecord*>(w);
            if (!open) return 0;
            // A book that cannot open leaves no empty viewer behind.
            if (!Open(m, open->item, true, open->sound) && c->book == kBkNoBook) FrameClose(m->frameId);
            return 0;
        }
        case UI_MSG_ITEM_ADDED: Content(m->frameId, BK_CONTENT_MSG_INVENTORY); return 0;
        // The removal record holds the item in its second word, while the update record below
        // holds it in its first.
        case UI_MSG_ITEM_REMOVED:
            if (r && r[1] == c->bookItem)
                FrameClose(m->frameId);
            else
                Content(m->frameId, BK_CONTENT_MSG_INVENTORY);
            return 0;
        case UI_MSG_BOOK_CLOSE:
            PlaySound(r ? r[0] : 0);
            FrameClose(m->frameId);
            return 0;
        case UI_MSG_ITEM_UPDATED:
            // An update refreshes without toggling, since a toggle would close the book on each
            // change to it. The zero test keeps an update from opening a book when none is open.
            if (r && c->bookItem && r[0] == c->bookItem) Open(m, r[0], false, 0);
            return 0;
        case UI_MSG_PREF_CHANGED:
            if (u32(w) == UI_PREF_NO_CLOSE_KEY) UiCtlDlgApplyCloseKey(m->frameId, 1, 1);
            return 0;
        default: return 0;
    }
}

}  // namespace

FrProc BkMainKindProc(u32 kind) {
    static const FrProc kProcs[4] = {BkBookProc, BkCipherBookProc, BkAlbumProc, BkPictureBookProc};
    KV_ASSERTM(kind <= 3, "BkMain: a book kind past the table");
    return kProcs[kind];
}

namespace {

class CMain final : public Main {
public:
    // The context comes first because the notices registered below are answered through
    // BkContextGet, which asserts without one.
    void OnAttach(uintptr_t) override {
        BkContextCreate();
        for (u32 code : {UI_MSG_ITEM_ADDED, UI_MSG_ITEM_REMOVED, UI_MSG_BOOK_CLOSE, UI_MSG_ITEM_UPDATED, UI_MSG_PREF_CHANGED})
            FrameRegisterNotify(frameId, code);
        UiCtlDlgApplyCloseKey(frameId, 1, 1);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnDetach() override {
        // The content frames load the art set but leave it loaded; it is released here, together
        // with the viewer.
        BkArtFreeSet();
        BkContextFree();
    }
    void OnKey24(uintptr_t w) override {
        if (const auto* k = reinterpret_cast<const FrKeyMsg*>(w); k && k->key == kCloseKey && !PrGetFlag(UI_PREF_NO_CLOSE_KEY))
            FrameClose(frameId);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->childId == 0) FromContent(this, n);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 c = Child(0)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 c = Child(0);
        if (m) FrameAnswerMeasure(w, c ? FrameMeasure(c, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Interface messages end here even when Notification ignores their code; the others go to
        // the default procedure.
        if (info->code >= FrMsgUiBase || info->code == BK_MAIN_MSG_OPEN) return Notification(this, info->code, w);
        return FrameDefProc(info, w, l);
    }
};

}  // namespace

u32 BkMainProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMain>::Proc(info, w, l);
}
