// The cart's view: its lines, the list that holds them and the navigation
// bar with the cart panel. They follow the cart through the store
// broadcasts and keep no copy of it.

#include <algorithm>
#include <initializer_list>

#include "base/rtl/Handle.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreCartView {

// Style bit for the reduced form. The list passes it on to its lines, which then hide their remove
// button, while the list itself makes no buttons.
constexpr u32 kCompact = 1024;
constexpr u32 kBulletFile = 200559;
constexpr u32 kGrey = 0xFFF0F0F0, kRed = 0xFFFF0000;

// The image frame is made even if the material fails to load; it then simply stays without a
// picture. A loaded handle belongs to this function, which closes it after use.
void Bullet(u32 parent, u32 id) {
    const u32 img = FrameCreate(parent, 768, id, CtlImgProc, 0, nullptr);
    char16_t name[16];
    FileIdToName(kBulletFile, name);
    if (HHandle m = StoreLoadArtMaterial(name, 0)) {
        CtlImgSetImage(img, m, {1, 1}, {0, 0}, {16, 16});
        HandleClose(m);
    }
}

// ---- Cart line ----

class Line final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // w points at the creation parameter, and that parameter is the entry number itself, as
        // passed by AddLine, not a pointer to it.
        entry = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        StoreCreateButton(f, 0, 0x8300, 40824);
        // The range is checked before the table lookup; an entry outside it gets text id 0 as its
        // name.
        const ConstStoreRow* row = entry < kStoreEntryCount ? ConstStoreGet(entry) : nullptr;
        StoreCreateText(f, 2, 768, row ? row->name : 0, 0);
        const UiCtlLabelEditParam quantity{0x200000, TextGet(34888)};
        const u32 box = FrameCreate(f, 0, 1, UiCtlLabelEditProc, uintptr_t(&quantity), nullptr);
        // The filter is pushed on the inner edit box, where the typing arrives, not on the
        // labelled frame around it.
        if (const u32 edit = StoreChild(box, kUiLabelEditBox)) FramePushHandler(edit, StoreCharFilterProc, 0);
        // Three characters cap the quantity at 999, which also keeps the parsing in OnChildNotify
        // far from overflow.
        FrameSendMessage(box, CTL_EDIT_MSG_SET_MAX_LENGTH, 3, 0);
        const StoreCart* cart = StoreGetCart();
        ShowCount(cart ? StoreCartCountOf(cart, entry) : 0);
        // The price child starts from a zero record and Price replaces it at once. Without a cart
        // or with an entry out of range, the zero record stays.
        const StorePriceRecord zero{};
        FrameCreate(f, 8960, 3, StorePriceTextProc, uintptr_t(&zero), nullptr);
        Price();
        Bullet(f, 4);
        for (u32 code : std::initializer_list<u32>{STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_VARIANT}) FrameRegisterNotify(f, code);
    }

    // Second half of ShowCount: the formatted count arrives here as text 1 and is put into the
    // quantity box. The comparison leaves the box alone when it already shows the same text, so a
    // count the user has just typed is not written back over the typing.
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        if (!t || t->index != 1 || !t->text) return;
        char16_t shown[8];
        StoreFieldText(frameId, 1, shown, 8);
        if (StrCmpW(shown, t->text) != 0) StoreFieldSet(frameId, 1, t->text);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || (n->code != CTL_EDIT_NOTIFY_CHANGED && n->code != CTL_BTN_NOTIFY_ACTIVATED)) return;
        const u32 f = frameId;
        if (n->childId == 1) {
            char16_t text[5];
            StoreFieldText(f, 1, text, 5);
            // Reads the text as decimal: "12" gives 1, then 12. Empty text or any character that
            // is not a digit gives 0.
            u32 count = 0;
            for (u32 i = 0; text[i]; ++i) {
                if (text[i] < u'0' || text[i] > u'9') {
                    count = 0;
                    break;
                }
                count = count * 10 + u32(text[i] - u'0');
            }
            // The cart is changed only if it still holds the entry and the count differs, so a
            // notification that brings no new number has no effect on it.
            if (StoreCart* cart = StoreGetCart(); cart && StoreCartIndexOf(cart, entry) >= 0 && StoreCartCountOf(cart, entry) != count)
                StoreCartSetCount(cart, entry, count);
            // Changing the cart can set off handlers that destroy this line, so the copied frame
            // id is tested before the instance is used again.
            if (FrameIsValid(f)) Colour(count);
        } else if (n->childId == 0) {
            // Both controls are disabled before the removal, because the line stays visible while
            // it fades out and must not take another click or edit. Nothing after StoreCartRemove
            // uses the instance.
            StoreEnableChild(f, 0, false);
            StoreEnableChild(f, 1, false);
            if (StoreCart* cart = StoreGetCart(); cart && StoreCartIndexOf(cart, entry) >= 0) StoreCartRemove(cart, entry);
            StorePlayClick();
        }
    }

    // Lays out bullet, name, quantity, price and remove button from left to right, with the name
    // taking what is left. At width 500 and gap 8 the name gets 500 - 16 - 60 - 80 - 60 - 32 =
    // 252, and the remove button ends exactly at 500.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float gap = FrameGetTextHeight(f) / 2, h = s->clientHeight;
        const bool compact = FrameTestStyle(f, kCompact);
        float x = 0;
        // Moves x on even when the child is missing, so the other columns keep their places.
        auto place = [&](u32 id, float width) {
            if (const u32 c = StoreChild(f, id)) FrameSetRect(c, {x, 0}, {std::max(0.0f, width), h});
            x += width + gap;
        };
        place(4, 16);
        const float remove = compact ? 0 : 60, quantity = 60, price = 80;
        place(2, std::max(0.0f, s->clientWidth - 16 - quantity - price - remove - 4 * gap));
        place(1, quantity);
        place(3, price);
        if (!compact) place(0, remove);
        else StoreShowChild(f, 0, false);
    }

    // Takes the full width offered and one text height plus 12.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {m->availableWidth, FrameGetTextHeight(frameId) + 12};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kStoreCartLineGetEntry:
                if (auto* out = reinterpret_cast<u32*>(w)) *out = entry;
                return 0;
            case kStoreCartLineShowCount: ShowCount(u32(w)); return 0;
            // Each addition or removal in the cart refreshes this line's price, whichever entry it
            // concerned.
            case STORE_MSG_CART_ADDED:
            case STORE_MSG_CART_REMOVED: Price(); return 0;
            case STORE_MSG_CART_VARIANT:
                // The pair is the old entry and the new one. The line changes its entry in place
                // and keeps its position in the list; the entry is updated first because Price and
                // the name lookup both read it. The range check protects that lookup.
                if (const auto* pair = reinterpret_cast<const u32*>(w); pair && pair[0] == entry && pair[1] < kStoreEntryCount) {
                    entry = pair[1];
                    Price();
                    if (const u32 name = StoreChild(frameId, 2)) CtlTextSetText(name, TextChars(TextGet(ConstStoreGet(entry)->name)));
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Sets the count as a text of the line's own frame; OnText then carries it into the quantity
    // box. The colour follows at once.
    void ShowCount(u32 count) {
        FrTextSetString(FrFrameFromId(frameId), TextFormat(4, {TextNum(1, count)}), 1);
        Colour(count);
    }

    // A count of 0 turns the name red; the line itself stays in the list.
    void Colour(u32 count) {
        const u32 colour = count > 0 ? kGrey : kRed;
        if (const u32 name = StoreChild(frameId, 2)) CtlTextSetColor(name, &colour);
    }

    void Price() {
        const StoreCart* cart = StoreGetCart();
        if (!cart || entry >= kStoreEntryCount) return;
        // The record is built on the stack and sent by address, so it is valid only during the
        // send. The currency comes from the cart; prices and the struck flag come from
        // StoreCartLinePrice.
        StorePriceRecord record{};
        record.currency = cart->currency;
        StoreCartLinePrice(cart, entry, record.prices, &record.struck);
        if (const u32 price = StoreChild(frameId, 3)) FrameSendMessage(price, kStorePriceSet, uintptr_t(&record), 0);
    }

    u32 entry = 0;
};

// ---- Cart list ----

class List final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        // Read once here and kept. It has to be set before the first AddLine, which hands the
        // style on to each line.
        compact = FrameTestStyle(f, kCompact) != 0;
        const CtlViewCreate content{768, CtlFrameListProc, 0};
        // The view must exist before any line is added, because Items finds the list through it.
        FrameCreate(f, compact ? 0x8300 : 0x28300, 0, UiCtlViewProc, uintptr_t(&content), nullptr);
        // Lines already in the cart are added without notifying the parent, which hears only about
        // later changes.
        if (const StoreCart* cart = StoreGetCart())
            for (const StoreCartLine& line : cart->lines) AddLine(line.row->entry, false);
        if (!compact) {
            const StoreCart* cart = StoreGetCart();
            // The style given here is only a starting point; EnableCheckout below sets the state
            // from the cart's readiness.
            StoreCreateButton(f, 1, cart && !cart->lines.empty() ? 0x8300 : 0x8302, 38536);
            StoreCreateButton(f, 2, 0x8300, 40);
            EnableCheckout();
        }
        for (u32 code : std::initializer_list<u32>{STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT}) FrameRegisterNotify(f, code);
        FramePushHandler(f, StorePanelProc, compact ? 0 : 2);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED || compact) return;
        if (n->childId == 1 || n->childId == 2) {
            StorePlayClick();
            // Button ids are turned into the list's own notification codes, so the parent need not
            // know the ids of these children.
            FrameNotifyParent(frameId, n->childId == 1 ? kStoreCartListNotifyCheckout : kStoreCartListNotifyClose, 0, 0);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        // Written as a negated comparison so that a size that is not a number is rejected along
        // with zero and negative ones.
        if (!s || !(s->clientWidth > 0) || !(s->clientHeight > 0)) return;
        const u32 f = frameId, view = StoreChild(f, 0);
        if (compact) {
            if (view) FrameSetRect(view, {10, 10}, {std::max(0.0f, s->clientWidth - 10), std::max(0.0f, s->clientHeight - 10)});
            return;
        }
        // Places the buttons from the right edge inwards, checkout first. At width 375 a checkout
        // button 100 wide starts at 265, and a close button 60 wide starts at 195. The taller of
        // the two sets the height of the row.
        float x = s->clientWidth - 10, buttonHeight = 0;
        for (u32 id : std::initializer_list<u32>{1u, 2u}) {
            const u32 b = StoreChild(f, id);
            if (!b) continue;
            const FrSizeF m = FrameMeasure(b, {0, 0});
            x -= m.w;
            FrameSetRect(b, {x, 10}, m);
            x -= 10;
            buttonHeight = std::max(buttonHeight, m.h);
        }
        // The view begins 10 below the button row and ends 10 above the bottom. With a height of
        // 370 and buttons 30 high it starts at 50 and is 310 tall.
        if (view)
            FrameSetRect(view, {10, 10 + buttonHeight + 10},
                         {std::max(0.0f, s->clientWidth - 20), std::max(1.0f, s->clientHeight - 20 - buttonHeight - 10)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case STORE_MSG_CART_ADDED: AddLine(u32(w), true); return 0;
            case STORE_MSG_CART_REMOVED: RemoveLine(u32(w)); return 0;
            case STORE_MSG_CART_COUNT:
                // The pair is the entry and its new count. Only the line is told; it updates its
                // own box and colour.
                if (const auto* pair = reinterpret_cast<const u32*>(w))
                    if (const u32 line = Find(pair[0])) FrameSendMessage(line, kStoreCartLineShowCount, pair[1], 0);
                // A changed count can alter whether the cart is ready, so the button is set again
                // even if no line was found.
                EnableCheckout();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 Items() const {
        const u32 view = StoreChild(frameId, 0);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Asks each item for its entry until one matches, and returns 0 if none does. A variant change
    // inside a line is picked up automatically, because the entry is read from the line and not
    // from the list's key.
    u32 Find(u32 entry) const {
        const u32 items = Items();
        if (!items) return 0;
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(items, CTL_FLIST_FIRST, 0, &item, &key);
        while (item) {
            // Reset for each item, so one that is being destroyed or does not answer cannot match
            // with the previous item's value.
            u32 e = ~0u;
            if (!FrameIsDestroying(item)) FrameSendMessage(item, kStoreCartLineGetEntry, uintptr_t(&e), 0);
            if (e == entry) return item;
            CtlFrameListGetNextItem(items, CTL_FLIST_AFTER, key, &item, &key);
        }
        return 0;
    }

    // Ignores entries outside the table. The key comes from a counter that is never turned back,
    // so a line added again does not reuse the key of one that is still fading.
    void AddLine(u32 entry, bool announce) {
        const u32 items = Items();
        if (!items || entry >= kStoreEntryCount) return;
        const u32 line = CtlFrameListAddItem(items, compact ? kCompact : 0, nextKey++, StoreCartLineProc, entry);
        if (line) FrameFade(line, 0, 1, 0.25f, 4);
        if (announce && !compact) Announce();
    }

    // Starts a fade from 1 to 0 and makes no other call to take the item out. The parent is told
    // even if no line was found, since the message means the cart itself has changed.
    void RemoveLine(u32 entry) {
        if (const u32 line = Find(entry)) FrameFade(line, 1, 0, 0.25f, 1);
        if (!compact) Announce();
    }

    // Sends 1 while the cart has lines and 0 once it is empty or missing; the navigation bar opens
    // or closes the panel on this value.
    void Announce() {
        const StoreCart* cart = StoreGetCart();
        FrameNotifyParent(frameId, kStoreCartListNotifyFilled, cart && !cart->lines.empty() ? 1 : 0, 0);
        EnableCheckout();
    }

    // Readiness is decided by StoreCartIsReady, so having lines is not by itself the test.
    void EnableCheckout() {
        const StoreCart* cart = StoreGetCart();
        StoreEnableChild(frameId, 1, cart && StoreCartIsReady(cart));
    }

    u32 nextKey = 0;
    bool compact = false;
};

// ---- Navigation bar ----

class NavBar final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        FrameCreate(f, 4864, 0, StoreTabButtonProc, uintptr_t(TextGet(32947)), u"TabCart");
        const u32 checkout = FrameCreate(f, 8960, 1, StoreTabButtonProc, uintptr_t(TextGet(38536)), u"TabCheckout");
        // Checkout starts disabled and is enabled when the bar learns that the cart is filled.
        FrameEnable(checkout, 0);
        FrameCreate(f, 2816, 2, StoreTabButtonProc, uintptr_t(TextGet(38551)), u"TabLeave");
        // The bar's own creation parameter is passed straight on to the cart list.
        const u32 list = FrameCreate(f, 768, 3, StoreCartListProc, w ? *reinterpret_cast<const uintptr_t*>(w) : 0, u"CartPanel");
        // A fade from 0 to 0 in no time hides the panel at once, matching the initial value of
        // fadingOut.
        FrameFade(list, 0, 0, 0, 4);
        FrameSetLayer(list, 2);
        FrameSetMouseFlags(f, 0, ~0u);
        // The open and close motion runs in OnDraw, so the bar needs the draw message to move at
        // all.
        FrameRegisterNotify(f, FrMsgDraw);
        FrameRegisterNotify(f, STORE_MSG_RESET_CART_PANEL);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        switch (n->childId) {
            case 0:
                // Flips the panel. Only the exact values 0 and 1 are ever stored in target, so
                // comparing floats for equality works here.
                if (n->code == kStoreTabNotifyPressed) target = target == 0 ? 1.0f : 0.0f;
                break;
            case 1:
                if (n->code == kStoreTabNotifyPressed) FrameNotifyParent(f, kStoreNavBarNotifyCheckout, 0, 0);
                break;
            case 2:
                if (n->code == kStoreTabNotifyPressed) FrameNotifyParent(f, kStoreNavBarNotifyLeave, 0, 0);
                break;
            case 3:
                if (n->code == kStoreCartListNotifyCheckout) {
                    // The panel's checkout button leads to the same notification as the checkout
                    // tab.
                    FrameNotifyParent(f, kStoreNavBarNotifyCheckout, 0, 0);
                } else if (n->code == kStoreCartListNotifyClose) {
                    target = 0;
                    if (const u32 c = StoreChild(f, 0)) FrameClearContent(c);
                } else if (n->code == kStoreCartListNotifyFilled) {
                    if (const u32 c = StoreChild(f, 0)) FrameSendMessage(c, kStoreTabGlow, n->wparam, 0);
                    StoreEnableChild(f, 1, n->wparam != 0);
                    if (const u32 c = StoreChild(f, 1)) FrameClearContent(c);
                    // A filled cart opens the panel and an empty one closes it, so adding an item
                    // brings the panel up without a click.
                    target = n->wparam ? 1.0f : 0.0f;
                }
                break;
            default: break;
        }
    }

    // Moves openness towards target by the time since the last draw, then sizes the panel from it.
    // At 0.5 the height is 185 and y is -246, so the far edge stays at -61 while the panel grows
    // or shrinks.
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d) return;
        openness = StoreSmoothStep(openness, target, &velocity, 0.25f, d->seconds);
        const u32 f = frameId, list = StoreChild(f, 3);
        if (!list) return;
        FrPointF at;
        FrSizeF size, parent;
        FrameGetGeometry(f, &at, &size, &parent, nullptr);
        const float height = std::max(0.0f, openness * 370);
        FrameSetRect(list, {size.w - 375 - 10, -height - 61}, {375, height});
        // Fades start only when openness passes 0.15 in the wanted direction. The flag makes each
        // fade start once instead of on every draw, and a change of target before the threshold
        // starts none.
        if (target == 0 && openness < 0.15f && !fadingOut) {
            FrameFade(list, 1, 0, 0.125f, 0);
            fadingOut = true;
        } else if (target == 1 && openness > 0.15f && fadingOut) {
            FrameFade(list, 0, 1, 0.125f, 0);
            fadingOut = false;
        }
    }

    // Places leave, cart and checkout from the right edge inwards, each at least 64 wide. The
    // panel is left out because OnDraw positions it.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float gap = FrameGetTextHeight(f) / 2;
        float x = s->clientWidth - gap;
        for (u32 id : std::initializer_list<u32>{2u, 0u, 1u}) {
            const u32 c = StoreChild(f, id);
            if (!c) continue;
            const float width = std::max(64.0f, FrameMeasure(c, {0, 32}).w);
            x -= width;
            FrameSetRect(c, {x, 0}, {width, 32});
            x -= gap;
        }
    }

    // Must use the same minimum width and gap as OnSize, or the tabs would not fit the width
    // reported. With a gap of 8 and three tabs at 64 the result is 16 + 3 * 72 = 232.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId;
        const float gap = FrameGetTextHeight(f) / 2;
        float width = 2 * gap;
        for (u32 id : std::initializer_list<u32>{2u, 0u, 1u})
            if (const u32 c = StoreChild(f, id)) width += std::max(64.0f, FrameMeasure(c, {0, 32}).w) + gap;
        *m->out = {width, 32};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            // Returns the cart tab's corners, not its size. The caller's rectangle is left
            // unchanged if the tab is missing.
            case kStoreNavBarCartRect:
                if (auto* r = reinterpret_cast<FrRectF*>(w); r)
                    if (const u32 c = StoreChild(f, 0)) {
                        FrPointF at;
                        FrSizeF size, parent;
                        FrameGetGeometry(c, &at, &size, &parent, nullptr);
                        *r = {at.x, at.y, at.x + size.w, at.y + size.h};
                    }
                return 0;
            // Presses the leave tab instead of notifying the parent directly.
            case kStoreNavBarFold:
                if (const u32 c = StoreChild(f, 2)) FrameSendMessage(c, kStoreTabPress, 0, 0);
                return 0;
            // Sets the glow and the checkout tab as the list's own notification does, but leaves
            // the panel where it is.
            case kStoreNavBarCartFilled:
                if (const u32 c = StoreChild(f, 0)) FrameSendMessage(c, kStoreTabGlow, w, 0);
                StoreEnableChild(f, 1, w != 0);
                return 0;
            // Closes the panel and ends the glow; the checkout tab keeps its state.
            case STORE_MSG_RESET_CART_PANEL:
                target = 0;
                if (const u32 c = StoreChild(f, 0)) FrameSendMessage(c, kStoreTabGlow, 0, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // openness is the panel's current position, target where it is heading, and velocity the
    // smoothing state that must survive from one draw to the next.
    float openness = 0, target = 0, velocity = 0;
    // True while the panel is faded out or fading. It starts true because the panel is created
    // hidden; with false, the first opening would never fade it in.
    bool fadingOut = true;
};

}  // namespace IStoreCartView

using namespace IStoreCartView;

u32 StoreCartLineProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Line>::Proc(info, w, l);
}

u32 StoreCartListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<List>::Proc(info, w, l);
}

u32 StoreNavBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<NavBar>::Proc(info, w, l);
}

// Gives 0 or 1 for a navigation bar, and -1 for a frame that has no such instance.
float StoreNavBarPanelTarget(u32 navBar) {
    const NavBar* bar = UiCtlInstanceOf<NavBar>(navBar, StoreNavBarProc);
    return bar ? bar->target : -1;
}
