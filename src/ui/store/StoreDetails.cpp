/*
 * Runs the store's product detail panel and the product list panel, each a frame class bound to
 * its messages by a proc at the end. The detail panel keeps one shown entry: Show fills text,
 * prices and pictures for it, Buttons derives what can be bought from the cart, and cart messages
 * run these again. The list panel holds a kind and slides its view out, refills it while it is out
 * of sight, and slides it back in. The two share no state here; both read the product table and
 * react to store-wide messages, so a panel must exist before its query functions at the end are
 * called.
 */
#include "ui/store/StoreDetails.h"

#include <algorithm>
#include <initializer_list>

#include "base/rtl/Handle.h"
#include "const/ConstStore.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreError.h"
#include "ui/store/StoreFile.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreSkillList.h"
#include "ui/store/StoreStates.h"

namespace IStoreDetails {

// Private codes behind StoreDetailsShown and StoreProductListItems: each panel answers its own one
// from OnControl.
constexpr u32 kShownQuery = 0x7FFF0004, kItemsQuery = 0x7FFF0005;
// The list panel's header: message 64 (catalogue kind) shows the kind.
constexpr u32 kHeaderShowKind = 64;
constexpr u32 kBulletFile = 200559;
// The catalogue kinds are 0 and 1, so 2 stands for none chosen. Sent to the header pane, it fades
// the caption out.
constexpr u32 kNoKind = 2;
constexpr u32 kReasonColour = 0xFF3B42FC;

// Sort rank by entry number, so the order of the values must follow the entry numbers of the
// product table. Ranks may repeat: entries 8 and 19 both have 10.
constexpr u8 kRanks[kStoreEntryCount] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10, 99, 99, 99, 99, 99,
    99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 59, 60, 29, 50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45,
    46, 0,  32, 33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
};

// ---- Detail panel ----

class Details final : public UiCtlInstance {
public:
    // Builds the children first and calls Buttons last, because Buttons looks them up by id.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameCreate(f, 0, kStoreDetailsPicture, CtlImgProc, 0, nullptr);
        FrameCreate(f, 0, kStoreDetailsText, CtlTextMlProc, 0, nullptr);
        FrameCreate(f, 0, 5, StorePictureTileProc, 0, nullptr);
        FrameCreate(f, 0, 6, StorePictureTileProc, 1, nullptr);
        const u32 skills = FrameCreate(f, 0, kStoreDetailsSkills, StoreSkillListProc, 0, nullptr);
        // The skill list is an overlay: it gets a dialog handler, sits in layer 1 and starts
        // hidden until the skill button toggles it. Its close request comes back through
        // OnChildNotify.
        FramePushHandler(skills, UiCtlDlgProc, 1);
        FrameSetLayer(skills, 1);
        FrameShow(skills, 0);
        StoreCreateButton(f, kStoreDetailsSkillButton, 8961, 54218);
        StoreCreateButton(f, kStoreDetailsAdd, 33538, 32948);
        StoreCreateButton(f, kStoreDetailsPhone, 33538, 71948);
        const u32 reason = StoreCreateText(f, kStoreDetailsReason, 769, 54242, 7);
        CtlTextSetColor(reason, &kReasonColour);
        const u32 price = FrameCreate(f, 0, kStoreDetailsPrice, StorePriceTextProc, 0, nullptr);
        FrameSetFont(price, 7);
        // Gives the price control a zero amount in the cart's currency, so that it holds a valid
        // record before the first product is shown.
        if (const StoreCart* cart = StoreGetCart()) {
            StorePriceRecord zero{};
            zero.currency = cart->currency;
            FrameSendMessage(price, kStorePriceSet, uintptr_t(&zero), 0);
        }
        for (u32 id : std::initializer_list<u32>{kStoreDetailsPicture, kStoreDetailsSkillButton, 5u, 6u}) StoreShowChild(f, id, false);
        // These codes are broadcast by the cart rather than sent to this frame, so without the
        // registration OnControl would not get them and the panel would go stale.
        for (u32 code : std::initializer_list<u32>{STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT, STORE_MSG_CART_VARIANT,
                         STORE_MSG_CART_VARIANTS_DONE})
            FrameRegisterNotify(f, code);
        // With shown still -1 this disables Add and Phone and hides the phone button, the price
        // and the reason.
        Buttons();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        switch (n->childId) {
            case kStoreDetailsAdd:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED || shown < 0) break;
                // Asks the cart again at the click instead of relying on the button's enabled
                // state, which dates from the last Buttons call.
                if (StoreCart* cart = StoreGetCart(); cart && StoreCartCanAdd(cart, u32(shown)) == kStoreAddOk) {
                    // The record handed to the parent: picture, then position and size of the text
                    // block. The rectangle stays zero when the text child is absent. It lives on
                    // the stack, so the parent must copy what it needs during the notification.
                    StoreDetailsAdded added{ConstStoreGet(u32(shown))->pictures[0], 0, 0, 0, 0};
                    if (const u32 text = StoreChild(f, kStoreDetailsText)) {
                        FrPointF at;
                        FrSizeF size, parent;
                        FrameGetGeometry(text, &at, &size, &parent, nullptr);
                        added = {added.picture, at.x, at.y, size.w, size.h};
                    }
                    FrameNotifyParent(f, kStoreDetailsNotifyAdded, uintptr_t(&added), 0);
                    // The parent's handler may destroy this panel. The check uses the local copy
                    // f, since the object itself may be gone, and returns before touching any
                    // member; the product is then not added.
                    if (!FrameIsValid(f)) return;
                    StoreCartAdd(cart, u32(shown));
                    Buttons();
                    StorePlayClick();
                }
                break;
            case kStoreDetailsPhone:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED || shown < 0) break;
                if (StoreCart* cart = StoreGetCart()) StoreCartSetPhoneProduct(cart, u32(shown));
                StorePlayClick();
                break;
            case kStoreDetailsSkillButton:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) break;
                if (const u32 skills = StoreChild(f, kStoreDetailsSkills)) FrameShow(skills, !FrameIsVisible(skills));
                FrameQueueLayout(f);
                StorePlayClick();
                break;
            case kStoreDetailsSkills:
                // Closing through the dialog bypasses the skill button, so its checked state is
                // cleared here to match the hidden list.
                if (n->code == FrNotifyCloseRequest) {
                    StoreShowChild(f, kStoreDetailsSkills, false);
                    if (const u32 b = StoreChild(f, kStoreDetailsSkillButton)) CtlBtnSetChecked(b, 0);
                }
                break;
            case kStoreDetailsText:
                if (n->code == CTL_TEXT_ML_NOTIFY_LINK) Link(u32(n->wparam));
                break;
            default: break;
        }
    }

    // Stacks the visible parts top-down with a margin of half a text height. With a text height of
    // 16 and a client width of 300, gap is 8 and width 284, so the text gets 254 and the price
    // 142.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float gap = FrameGetTextHeight(f) / 2, width = std::max(0.0f, s->clientWidth - 2 * gap);
        float y = gap;
        // Measures the child at the given width, places it at the current y and returns its
        // height, or 0 when it is absent or hidden. It does not advance y; the caller does, which
        // lets two children share one row.
        auto row = [&](u32 id, float x, float w) {
            const u32 c = StoreChild(f, id);
            if (!c || !FrameIsVisible(c)) return 0.0f;
            const FrSizeF m = FrameMeasure(c, {w, 0});
            FrameSetRect(c, {x, y}, {w, m.h});
            return m.h;
        };
        y += row(kStoreDetailsText, gap, std::max(0.0f, width - 30)) + gap;
        if (const u32 picture = StoreChild(f, kStoreDetailsPicture); picture && FrameIsVisible(picture)) {
            FrameSetRect(picture, {gap, y}, {128, 128});
            if (const u32 b = StoreChild(f, kStoreDetailsSkillButton)) FrameSetRect(b, {gap + 128 + gap, y}, FrameMeasure(b, {0, 0}));
            y += 128 + gap;
        }
        // Price and reason occupy the same place. Buttons shows the price only when the product
        // can be added and the reason only when it cannot, so at most one is visible and the
        // larger height is that one's.
        const float h1 = std::max(row(kStoreDetailsPrice, gap, width / 2), row(kStoreDetailsReason, gap, width / 2));
        y += h1 + gap;
        float x = gap;
        for (u32 id : std::initializer_list<u32>{kStoreDetailsAdd, kStoreDetailsPhone}) {
            const u32 b = StoreChild(f, id);
            if (!b || !FrameIsVisible(b)) continue;
            const FrSizeF m = FrameMeasure(b, {0, 0});
            FrameSetRect(b, {x, y}, m);
            x += m.w + gap;
        }
        // The overlay covers the middle 80 percent of the panel, on top of the other parts: a
        // client area of 500 by 400 puts it at 50, 40 with size 400 by 320. It is placed even
        // while hidden.
        if (const u32 skills = StoreChild(f, kStoreDetailsSkills))
            FrameSetRect(skills, {s->clientWidth * 0.1f, s->clientHeight * 0.1f}, {s->clientWidth * 0.8f, s->clientHeight * 0.8f});
    }

    // Takes whatever space is offered; the content does not influence the panel's size.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {m->availableWidth, m->availableHeight};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kStoreDetailsShow:
                // Show indexes the product table without a check of its own, so entry numbers from
                // outside are bounded here and in the variant case below.
                if (w < kStoreEntryCount) Show(u32(w));
                return 0;
            case STORE_MSG_CART_ADDED:
            case STORE_MSG_CART_REMOVED:
            case STORE_MSG_CART_COUNT:
                // Shows the same product afresh, since a change in the cart can alter its discount
                // as well as its buttons.
                if (shown >= 0) Show(u32(shown));
                return 0;
            case STORE_MSG_CART_VARIANT:
                // The message carries a pair of entries, old and new. The panel follows only when
                // the old one is the product it shows, and so keeps displaying the variant that
                // the cart now deals with.
                if (const auto* pair = reinterpret_cast<const u32*>(w); pair && s32(pair[0]) == shown && pair[1] < kStoreEntryCount)
                    Show(pair[1]);
                return 0;
            case STORE_MSG_CART_VARIANTS_DONE: CheckLanguage(); return 0;
            // With no product, -1 travels as 0xFFFFFFFF and StoreDetailsShown casts it back.
            case kShownQuery: return u32(shown);
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Makes e the shown product and rebuilds the panel for it. Requires e below kStoreEntryCount.
    // shown is set before Buttons, which reads it.
    void Show(u32 e) {
        const u32 f = frameId;
        shown = s32(e);
        Buttons();
        const StoreCart* cart = StoreGetCart();
        const ConstStoreRow* row = ConstStoreGet(e);
        StorePriceRecord record{};
        record.currency = cart ? cart->currency : 0;
        StorePricesOf(e, record.prices);
        // The struck price stays 0, which shows none, unless a discount applies. For most entries
        // prices already hold what is to be paid and the struck price is computed from it. Entry
        // 63 works the other way round: its normal price becomes the struck one and the half
        // prices replace it, but only if the second check, with true, also passes.
        if (cart && StoreCartIsDiscounted(cart, e, false)) {
            // The mask keeps the index within the four prices whatever the currency value is.
            const float full = record.prices[record.currency & 3];
            if (e == 63) {
                if (StoreCartIsDiscounted(cart, e, true)) {
                    record.struck = full;
                    StoreHalfPricesOf(e, record.prices);
                }
            } else {
                record.struck = StoreCartListPrice(cart, full);
            }
        }
        StoreShowChild(f, 5, false);
        StoreShowChild(f, 6, false);
        if (const u32 price = StoreChild(f, kStoreDetailsPrice)) FrameSendMessage(price, kStorePriceSet, uintptr_t(&record), 0);
        for (u32 file : row->pictures)
            if (file) StoreFileIsReady(file);
        const u32 text = StoreChild(f, kStoreDetailsText);
        switch (row->value2) {
            case 0:
            case 1:
                if (text)
                    CtlTextMlSetText(text, TextChars(TextFormat(row->text3, {TextNum(1, row->pictures[0]), TextNum(2, row->pictures[1]),
                                                                       TextNum(3, row->pictures[2]), TextCoded(10, TextGet(row->text2))})));
                StoreShowChild(f, kStoreDetailsSkillButton, false);
                StoreShowChild(f, kStoreDetailsPicture, false);
                break;
            case 3: {
                // The skill list writes its two counts through this pointer while it is being
                // filled, so the fill must come before the text is formatted. Counts of 12 and 3
                // give 15, 12 and 3 in slots 3, 4 and 5. Without a list they stay 0.
                u32 counts[2] = {};
                if (const u32 skills = StoreChild(f, kStoreDetailsSkills)) FrameSendMessage(skills, kStoreSkillListFill, e, uintptr_t(counts));
                if (text)
                    CtlTextMlSetText(text, TextChars(TextFormat(row->text3, {TextNum(1, row->pictures[0]), TextNum(2, row->pictures[1]),
                                                                       TextNum(3, counts[0] + counts[1]), TextNum(4, counts[0]),
                                                                       TextNum(5, counts[1]), TextNum(6, row->pictures[2]),
                                                                       TextCoded(10, TextGet(row->text2))})));
                StoreShowChild(f, kStoreDetailsSkillButton, true);
                // Each product starts with its skill list closed: the button is unchecked here and
                // the list hidden below.
                if (const u32 b = StoreChild(f, kStoreDetailsSkillButton)) CtlBtnSetChecked(b, 0);
                BigPicture(row->pictures[3]);
                break;
            }
            default: break;
        }
        StoreShowChild(f, kStoreDetailsSkills, false);
        FrameClearContent(f);
        // Text and visibility have changed, and with them the heights that OnSize stacks.
        FrameQueueLayout(f);
    }

    void BigPicture(u32 file) {
        const u32 picture = StoreChild(frameId, kStoreDetailsPicture);
        if (!picture) return;
        if (file) {
            char16_t name[16];
            FileIdToName(file, name);
            // Both handles are owned here. The texture handle is closed whether or not the
            // material could be made, and the material handle once the image control has been
            // given it.
            if (HHandle texture = GrTextureLoad(name, 48)) {
                const u32 op = 7, stage = 402;
                HHandle material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
                HandleClose(texture);
                if (material) {
                    CtlImgSetImage(picture, material, {1, 1}, {0, 0}, {128, 128});
                    HandleClose(material);
                }
            }
        }
        FrameShow(picture, 1);
    }

    // Derives the state of the buttons, price and reason from one answer of the cart. It must run
    // again whenever shown or the cart changes. No product or no cart counts as not available.
    void Buttons() {
        const u32 f = frameId;
        const StoreCart* cart = StoreGetCart();
        const u32 reason = shown < 0 || !cart ? kStoreAddNotAvailable : StoreCartCanAdd(cart, u32(shown));
        StoreEnableChild(f, kStoreDetailsAdd, reason == kStoreAddOk);
        StoreEnableChild(f, kStoreDetailsPhone, reason == kStoreAddOk);
        StoreShowChild(f, kStoreDetailsPhone, shown >= 0 && StoreProductPhoneOffered(u32(shown)));
        StoreShowChild(f, kStoreDetailsPrice, reason == kStoreAddOk);
        // A product already in the cart may be refused too, but then no reason is shown, as
        // nothing is wrong.
        const bool inCart = cart && shown >= 0 && StoreCartIndexOf(cart, u32(shown)) >= 0;
        const bool why = shown >= 0 && reason != kStoreAddOk && !inCart;
        StoreShowChild(f, kStoreDetailsReason, why);
        if (!why) return;
        const u32 text = StoreChild(f, kStoreDetailsReason);
        if (!text) return;
        const u16* coded;
        switch (reason) {
            case kStoreAddNeedsCampaign: coded = TextGet(78980); break;
            case kStoreAddNeedsFirstCampaign: coded = TextGet(57695); break;
            case kStoreAddNeedsItsCampaign: {
                // Entries 51, 52 and 53 have a name text of their own; the rest share one. The
                // name is put into slot 10 of the sentence.
                const u32 name = shown == 51 ? 32950 : shown == 52 ? 51655 : shown == 53 ? 71951 : 82763;
                coded = TextFormat(78935, {TextCoded(10, TextGet(name))});
                break;
            }
            default: coded = TextGet(54242); break;
        }
        CtlTextSetText(text, TextChars(coded));
    }

    // Opens the web page for a link number in the product text. Link 1 is the same for all
    // products and depends on the district language; links 2 and 3 depend on the shown entry, and
    // other numbers open nothing.
    void Link(u32 v) {
        if (shown < 0) return;
        const u32 e = u32(shown);
        if (v == 1) {
            UiOpenUrlById(GcGetDistrictLanguage() == 2 ? 49 : 48);
            return;
        }
        struct Pages {
            u32 first, last, page2, page3;
        };
        // Ranges of entries, both ends included, with the pages for links 2 and 3; 0 means no
        // page. The ranges do not overlap, so the first hit ends the search. Entry 70 falls in 68
        // to 86: link 2 opens page 50 and link 3 nothing.
        static constexpr Pages kPages[] = {
            {58, 58, 41, 46}, {59, 59, 42, 46}, {60, 60, 43, 45}, {61, 61, 40, 0},
            {62, 62, 44, 47}, {68, 86, 50, 0},  {90, 99, 50, 0},  {87, 89, 51, 0},
        };
        for (const Pages& p : kPages) {
            if (e < p.first || e > p.last) continue;
            const u32 page = v == 2 ? p.page2 : v == 3 ? p.page3 : 0;
            if (page) UiOpenUrlById(page);
            return;
        }
    }

    // Moves to the row of the shown product that fits the store language, once the cart has
    // finished changing variants. It does nothing when the row already matches. A row value of 0
    // is accepted for any language.
    void CheckLanguage() {
        if (shown < 0) return;
        const ConstStoreRow* row = ConstStoreGet(u32(shown));
        const u32 language = StoreLanguage();
        if (row->value == language) return;
        const ConstStoreKindRange rows = ConstStoreKindRows(row->type);
        if (!rows.first) return;
        const u32 code = StoreGetProductCode(row->entry);
        // The range is inclusive: last points at the final row, not past it. The first row with
        // the same product code and a fitting language wins, so table order decides between
        // several.
        for (auto it = rows.first; it <= rows.last; ++it)
            if (StoreGetProductCode((*it)->entry) == code && ((*it)->value == language || (*it)->value == 0))
                return Show((*it)->entry);
        // No row of this product fits, so the first row of the kind with the shown row's own
        // language, or with 0, is taken.
        for (auto it = rows.first; it <= rows.last; ++it)
            if ((*it)->value == row->value || (*it)->value == 0) return Show((*it)->entry);
    }

    // Entry of the shown product, or -1 before the first Show. Code that uses it as an index must
    // test for the negative value first.
    s32 shown = -1;
};

// ---- Product list panel ----

class HeaderPane final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 text = StoreCreateText(f, 0, 0, 0, 8);
        // The caption starts transparent, as it has no text until a kind is shown.
        FrameFade(text, 0, 0, 0, 4);
        const u32 img = FrameCreate(f, 0, 1, CtlImgProc, 0, nullptr);
        char16_t name[16];
        FileIdToName(kBulletFile, name);
        if (HHandle m = StoreLoadArtMaterial(name, 0)) {
            CtlImgSetImage(img, m, {1, 1}, {0, 0}, {16, 16});
            HandleClose(m);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (const u32 img = StoreChild(frameId, 1)) FrameSetRect(img, {0, 0}, {16, 16});
        // The text starts at 20, which leaves 4 beside the 16 wide bullet; the clamp keeps its
        // width from going negative in a narrow pane.
        if (const u32 text = StoreChild(frameId, 0)) FrameSetRect(text, {20, 0}, {std::max(0.0f, s->clientWidth - 20), s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {m->availableWidth, std::max(16.0f, FrameGetTextHeight(frameId))};
    }
    // The caption is replaced before it fades in, and it is left in place during a fade-out so the
    // old words vanish gradually. Values above 2 are ignored.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kHeaderShowKind) return FrameDefProc(info, w, l);
        const u32 text = StoreChild(frameId, 0);
        if (!text) return 0;
        if (w == kNoKind) {
            FrameFade(text, 1, 0, 0.125f, 0);
        } else if (w < 2) {
            CtlTextSetText(text, TextChars(TextGet(w == 0 ? 32943 : 32944)));
            FrameFade(text, 0, 1, 0.125f, 0);
        }
        return 0;
    }
};

u32 HeaderPaneProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<HeaderPane>::Proc(info, w, l);
}

// Asks a tile for its product. The tile writes through the pointer, and one that does not answer
// leaves kStoreNoEntry.
u32 TileEntry(u32 tile) {
    u32 entry = kStoreNoEntry;
    FrameSendMessage(tile, kStoreTileGetEntry, uintptr_t(&entry), 0);
    return entry;
}

// Comparison for the frame list: nonzero when a ranks above b in number, so ranks 5 and 2 give 1
// while 2 and 5, or equal ranks, give 0.
u32 ByRank(u32 a, u32 b) {
    return StoreProductRank(TileEntry(a)) > StoreProductRank(TileEntry(b));
}

class ProductList final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        const u32 view = FrameCreate(f, 0x8300, 0, UiCtlViewProc, uintptr_t(&content), nullptr);
        CtlViewCreatePane(view, 0, HeaderPaneProc, 0);
        // Set while the list is still empty, so that the tiles Refill adds later are subject to
        // it.
        if (const u32 list = CtlViewGetContent(view)) CtlFrameListSetSortProc(list, ByRank);
        for (u32 code : std::initializer_list<u32>{STORE_MSG_SHOW_KIND, STORE_MSG_PRODUCT_SHOWN, STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED,
                         STORE_MSG_CART_COUNT, STORE_MSG_CART_VARIANTS_DONE, UI_MSG_CHAPTER_ACCESS_CHANGED, u32(FrMsgDraw)})
            FrameRegisterNotify(f, code);
    }

    // Moves the slide one step per draw and swaps the list's contents at the turning point. value
    // and target both start at 0, so the first draw already counts as slid out and starts the way
    // in.
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d) return;
        value = StoreSmoothStep(value, target, &velocity, 0.125f, d->seconds);
        // The step approaches 0 without reaching it exactly, hence the threshold. Refilling here,
        // with the view almost a full parent height away, hides the exchange of tiles.
        if (target == 0 && value < 0.01f) {
            target = 1;
            Refill(false);
            // The tiles are new after a refill and have not heard which product is shown, so each
            // is told. Items are found by key, which is the entry number.
            if (const u32 list = List())
                for (u32 key = 0; key < kStoreEntryCount; ++key)
                    if (const u32 item = CtlFrameListGetItem(list, key)) FrameSendMessage(item, kStoreTileShown, u32(highlighted), 0);
        }
        if (const u32 view = StoreChild(frameId, 0)) {
            FrPointF at;
            FrSizeF size, parent;
            FrameGetGeometry(frameId, &at, &size, &parent, nullptr);
            // value 1 puts the view at the top and 0 one parent height above it: with a parent 600
            // high, 0.25 gives -450.
            FrameSetRect(view, {10, (value - 1) * parent.h}, {std::max(0.0f, size.w - 10), size.h});
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case STORE_MSG_SHOW_KIND:
                if (u32(w) == kind) return 0;
                kind = u32(w);
                // A new kind only starts the slide out; OnDraw refills later. If the slide is
                // already on its way out, changing kind is enough, because Refill reads it at the
                // turning point.
                if (target != 0) {
                    target = 0;
                    if (const u32 pane = Pane()) FrameSendMessage(pane, kHeaderShowKind, kNoKind, 0);
                }
                return 0;
            case STORE_MSG_PRODUCT_SHOWN: highlighted = s32(w); return 0;
            case STORE_MSG_CART_ADDED:
            case STORE_MSG_CART_REMOVED:
            case STORE_MSG_CART_COUNT:
            case STORE_MSG_CART_VARIANTS_DONE:
            // The same kind with other offers or states: refilled at once, without a slide and
            // without losing the scroll position.
            case UI_MSG_CHAPTER_ACCESS_CHANGED: Refill(true); return 0;
            case kItemsQuery: {
                const u32 list = List();
                return list ? u32(CtlFrameListIsEmpty(list) ? 0 : Count(list)) : 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 List() const {
        const u32 view = StoreChild(frameId, 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    u32 Pane() const {
        const u32 view = StoreChild(frameId, 0);
        return view ? CtlViewGetPane(view) : 0;
    }
    // Walks the list using the key of the last item as the cursor; the walk ends when no further
    // item is returned.
    static u32 Count(u32 list) {
        u32 n = 0, item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        while (item) {
            ++n;
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key);
        }
        return n;
    }
    // Rebuilds the tiles of the current kind from the products on offer. keepToggle true keeps the
    // vertical scroll position, false returns to the top. With no kind chosen the list is left
    // untouched.
    void Refill(bool keepToggle) {
        const u32 list = List(), view = StoreChild(frameId, 0);
        if (!list || kind == kNoKind) return;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        if (view && !keepToggle) CtlViewSetVertPos(view, 0);
        const ConstStoreKindRange rows = ConstStoreKindRows(kind);
        // A kind without rows has a null first and leaves the list empty. Otherwise last is
        // included, and each entry serves both as the item's key and as the tile's parameter.
        if (rows.first)
            for (auto it = rows.first; it <= rows.last; ++it)
                if (StoreProductOffered((*it)->entry))
                    CtlFrameListAddItem(list, 0, (*it)->entry, StoreProductTileProc, (*it)->entry);
        if (const u32 pane = Pane()) FrameSendMessage(pane, kHeaderShowKind, kind, 0);
    }

    // Slide position, the end it moves to (0 out, 1 in) and the speed that StoreSmoothStep carries
    // from one draw to the next.
    float value = 0, target = 0, velocity = 0;
    u32 kind = kNoKind;
    s32 highlighted = -1;
};

}  // namespace IStoreDetails

using namespace IStoreDetails;

u32 StoreDetailsPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Details>::Proc(info, w, l);
}

u32 StoreProductListPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ProductList>::Proc(info, w, l);
}

// An entry outside the table gets 255, which is greater than the ranks in it.
u32 StoreProductRank(u32 entry) {
    return entry < kStoreEntryCount ? kRanks[entry] : 255;
}

s32 StoreDetailsShown(u32 panel) {
    return s32(FrameSendMessage(panel, kShownQuery, 0, 0));
}

u32 StoreProductListItems(u32 panel) {
    return FrameSendMessage(panel, kItemsQuery, 0, 0);
}
