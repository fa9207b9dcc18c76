/*
 * Runs the store window as a state machine: a navigation record holds the current state with its
 * next and back links, and Refresh makes the child pages match it from a table. Requests go out
 * through Ask, which notes the awaited reply; the replies come back as posted events that move the
 * link state and the page. Pages report through child notifications to PageAction and share one
 * cart owned by the frame. Forms with personal data are filled by the pages just before sending
 * and wiped right after.
 */
#include "ui/store/Store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlBuild.h"
#include "models/ModelApi.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcStore.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiLanguage.h"
#include "ui/UiRoot.h"
#include "ui/account/UiInterfaceState.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/StoreAccount.h"
#include "ui/store/StoreCheckout.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreFile.h"
#include "ui/store/StorePhone.h"
#include "ui/store/StoreStart.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStore {

// Wire message codes of the store requests (what the request hook sees).
enum : u32 {
    kMsgOpen = 0x1D,
    kMsgCatalogue = 0x27,
    kMsgCatalogueUnlinked = 0x30,
    kMsgLink = 0x24,
    kMsgCreate = 0x1F,
    kMsgOrder = 0x36,
    kMsgCancel = 0x2D,
};

// Link states.
enum : u32 { kUnlinked = 0, kLinking = 1, kLinked = 2 };


constexpr u32 kEventOpen = kGcStoreEventResult;
constexpr u32 kEventCatalogue = kGcStoreEventCatalogue;
constexpr u32 kEventOrder = kGcStoreEventCheckout;
constexpr u32 kEventPhoneOrder = kGcStoreEventPhoneOrder;
constexpr u32 kEventPhoneQuery = kGcStoreEventPhoneQuery;

u32 LogoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
u32 TopBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
u32 WarningProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

// One child page, its row index being its child id. The states mask decides when it is shown: the
// logo's 0xfffffeff leaves out only bit 8, the state of the StartPage row.
struct PageRow {
    const char16_t* name;
    FrProc proc;     // null: a text button
    u32 label;       // the text button's label
    u32 buttonStyle;
    u32 states;
    s32 layer;
    // Nonzero: the page takes the focus at a refresh when it does not have it.
    u32 focus;
    // Nonzero: the button is enabled only while the navigation has a next link.
    u32 nextEnabled;
    // Nonzero: StorePanelProc is pushed on top of the page's own handler.
    u32 panel;
};

// Builds a states mask at compile time: S({4, 5}) is 1 << 4 | 1 << 5 = 0x30.
constexpr u32 S(std::initializer_list<u32> states) {
    u32 mask = 0;
    for (u32 s : states) mask |= 1u << s;
    return mask;
}

// The page table: one row per child id.
constexpr PageRow kPages[kStorePageCount] = {
    {u"BtnCancel", nullptr, 24, 0x800, S({4, 5}), 1, 0, 0, 0},
    {u"BtnNext", nullptr, 28, 0x1000, S({3, 4}), 1, 0, 1, 0},
    {u"BtnPrev", nullptr, 27, 0x800, S({0, 2, 3, 6}), 1, 0, 0, 0},
    {u"BtnShopPrev", nullptr, 27, 0x800, S({9, 10}), 1, 0, 0, 0},
    {u"Categories", StoreCategoriesProc, 0, 0, S({7, 9, 10}), 2, 0, 0, 0},
    {u"Checkout", StoreCheckoutProc, 0, 0, S({0}), 0, 1, 0, 1},
    {u"CheckoutNext", nullptr, 37736, 0x1000, S({0}), 0, 0, 1, 0},
    {u"Confirm", StoreConfirmProc, 0, 0, S({1}), 0, 1, 0, 1},
    {u"CreateLogin", StoreCreateLoginProc, 0, 0, S({2}), 0, 1, 0, 1},
    {u"CreateNew", StoreCreateNewProc, 0, 0, S({3}), 0, 1, 0, 1},
    {u"NewNext", nullptr, 28, 0x1000, S({2}), 0, 0, 1, 0},
    {u"LinkExisting", StoreLinkExistingProc, 0, 0, S({4, 5}), -1, 1, 0, 1},
    {u"LoginNext", nullptr, 28, 0x1000, S({5}), 1, 0, 1, 0},
    {u"Logo", LogoProc, 0, 0, 0xfffffeffu, 5, 0, 0, 0},
    {u"PhonePayment", StorePhonePaymentProc, 0, 0, S({6}), 1, 1, 0, 0},
    {u"Promo", StorePromoProc, 0, 0, S({7}), 2, 1, 0, 0},
    {u"NavBar", StoreNavBarProc, 0, 0, S({7, 8, 9, 10}), 4, 0, 0, 0},
    {u"StartPage", StoreStartPageProc, 0, 0, S({8}), 1, 1, 0, 0},
    {u"Store", StoreShowcaseProc, 0, 0, S({9, 10}), 0, 0, 0, 0},
    {u"TopBar", TopBarProc, 0, 0, S({7, 8, 9, 10}), -1, 0, 0, 0},
    {u"Warning", WarningProc, 0, 0, S({0, 6, 9, 10}), 0, 0, 0, 0},
};

// Read when a page is created, so a page that already exists keeps its handler.
FrProc s_pageOverride[kStorePageCount] = {};
void (*s_requestHook)(u32) = nullptr;

// A backdrop: an index into the five backdrop models and a clear colour with channels from 0 to
// 255.
struct Preset {
    u32 model;
    float colour[3];
};
// Indexed by state, so the rows must keep the order of the states.
constexpr Preset kStatePresets[kStoreStateCount] = {
    {0, {4, 16, 97}},   {4, {95, 66, 22}}, {0, {42, 41, 71}}, {0, {4, 16, 97}},
    {0, {0, 51, 153}},  {0, {37, 75, 43}}, {0, {0, 51, 153}}, {2, {60, 25, 39}},
    {0, {77, 37, 26}},  {1, {95, 66, 22}}, {4, {37, 75, 43}},
};

struct CategoryPreset {
    Preset preset;
    u32 music;
};
// The product category of a store entry, or null.
const CategoryPreset* CategoryOf(u32 entry) {
    static constexpr CategoryPreset kCategories[4] = {
        {{0, {4, 16, 97}}, 0xa916deda},
        {{1, {95, 66, 22}}, 0x41bdbc26},
        {{3, {113, 63, 106}}, 0x6838b489},
        {{2, {60, 25, 39}}, 0xf1145736},
    };
    // Entry 28 gives the second category. Entry 30 falls in no range and gives null, which makes
    // ApplyPreset use the state's own preset.
    if (entry <= 6 || entry == 27 || (entry >= 31 && entry <= 36) || (entry >= 43 && entry <= 48)) return &kCategories[0];
    if ((entry >= 7 && entry <= 13) || entry == 28) return &kCategories[1];
    if (entry == 14 || entry == 15 || entry == 29) return &kCategories[2];
    if (entry == 16 || entry == 17) return &kCategories[3];
    return nullptr;
}

constexpr u32 kBackdropModels[5] = {193159, 193156, 296983, 272066, 200569};
constexpr u32 kOverlayTexture = 200556;
constexpr u32 kLogoTexture = 134737;
constexpr u32 kTopBarTexture = 200563;
constexpr u32 kWaitText = 41250;
constexpr u32 kStoreCodes[] = {STORE_MSG_CART_ADDED, STORE_MSG_GOTO_KIND, STORE_MSG_GET_CART, STORE_MSG_PRODUCT_SHOWN,
                               STORE_MSG_PAY_BY_PHONE, STORE_MSG_BUSY, STORE_MSG_CART_REMOVED, STORE_MSG_SHOW_PROMO,
                               STORE_MSG_CART_COUNT};

// A child on its way to destruction counts as absent, so a new one can be made under its id.
u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

void Destroy(u32 f, u32 id) {
    if (const u32 c = Child(f, id)) FrameDestroy(c);
}

// A message to a page that has not been created yet is dropped without notice.
void Send(u32 f, u32 id, u32 code, uintptr_t w = 0) {
    if (const u32 c = Child(f, id)) FrameSendMessage(c, code, w, 0);
}

// Writes the terminator into the last unit of every text field of a form.
template <size_t... N>
void Terminate(char16_t (&... fields)[N]) {
    ((fields[N - 1] = 0), ...);
}

// False means that the test hook took the message and the caller must not send it.
bool Request(u32 message) {
    return StoreRequestAllowed(message);
}

// The store window. It owns the models, the overlay, the cart and the forms. Pages receive the
// cart's address, not a copy, so they may use it only while this frame lives.
class StoreFrame final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (q && q->style) *q->style |= FR_STYLE_FILL;
    }
    // Wipes the forms here too, so no way of ending the object leaves their contents in freed
    // memory.
    ~StoreFrame() override { WipeForms(); }

    void OnAttach(uintptr_t w) override {
        // The argument points to a slot that holds the record's address, hence the two steps.
        // Without a record the members keep their zero defaults.
        const auto* record = w ? reinterpret_cast<const StoreOpenRecord*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        if (record) {
            storeArgument = record->storeArgument;
            cart.offerFlags = record->offerFlags;
            promotion = record->promotion;
        }
        const float origin[3] = {};
        // A model that fails to load stays null and is skipped when drawing and releasing.
        for (u32 i = 0; i < 5; ++i) {
            char16_t name[16] = {};
            FileIdToName(kBackdropModels[i], name);
            models[i] = ModelCreate(name, origin, 130, nullptr);
        }
        const u32 f = frameId;
        // Registered before OpenStore sends the first request, because its reply arrives as a
        // posted message.
        for (u32 code : {u32(FrMsgTick), u32(FrMsgFontsChanged), u32(FrMsgPosted), u32(FrMsgDraw), UI_MSG_LEAVE_WORLD})
            FrameRegisterNotify(f, code);
        for (u32 code : kStoreCodes) FrameRegisterNotify(f, code);
        FrameEnableCacheDraw(f, 1);
        // Until this request is answered, the window shows only the waiting frame with its cancel
        // button.
        OpenStore();
        CheckLanguage();
    }

    // Undoes what the window changed outside itself, the language preview and the music parameter,
    // then frees its resources and empties the forms.
    void OnDetach() override {
        UiLanguageEndPreview();
        ReleaseOverlay();
        for (HModel& m : models)
            if (m) HandleClose(m), m = nullptr;
        StoreFileReleaseAll();
        // Not awaited; after the connection API has stopped (the program's
        // end) there is nobody to tell.
        if (Request(kMsgCancel) && GcApiIsStarted()) GcStoreRequest();
        // ApplyPreset may have left a category's music value in this parameter.
        SndSetMusicParams(4, kStoreMusicDefault);
        cart.lines.clear();
        nav.links.clear();
        WipeForms();
    }

    // Moves the shown colour and model weights towards the targets ApplyPreset set. The velocities
    // are kept between ticks, so a target that changes midway does not restart the motion.
    void OnTick(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTickMsg*>(w);
        if (!t) return;
        const float dt = t->smoothed;
        for (u32 i = 0; i < 3; ++i) colour[i] = StoreSmoothStep(colour[i], colourTarget[i], &colourVelocity[i], 1.0f, dt);
        for (Weight& m : weights) m.value = StoreSmoothStep(m.value, m.target, &m.velocity, 0.25f, dt);
    }

    void OnFontsChanged(uintptr_t) override { StoreCartSwapLanguage(&cart); }

    // Rebuilds the overlay at each paint, which is why the old one is released first, even in the
    // promotion and start states that have none. With a client height of 768 a browsing state gets
    // an overlay 663 high; below 105 the height stops at 0.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        ReleaseOverlay();
        const u32 state = State();
        if (state == STORE_STATE_PROMO || state == STORE_STATE_START) return;
        // Browsing states keep a band of 105 units at the top for the bars.
        const float top = state >= STORE_STATE_SHOWCASE_0 ? std::max(0.0f, p->clientHeight - 105) : p->clientHeight;
        char16_t name[16];
        FileIdToName(kOverlayTexture, name);
        HHandle texture = GrTextureLoad(name, 48);
        if (!texture) return;
        const u32 op = 7, stage = 402;
        HHandle material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
        HandleClose(texture);
        if (!material) return;
        // The overlay handle stays with this object until ReleaseOverlay closes it.
        FrameAddImageModel(frameId, {0, 0, p->clientWidth, top}, material, {0, 0}, {1, 1}, 0, &overlay);
        HandleClose(material);
    }

    // Draws the backdrop: clears to the eased colour, then renders the models weighted by alpha so
    // that a change of model is a cross-fade.
    void OnCacheDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrCacheDrawMsg*>(w);
        if (!d) return;
        // Clamped after rounding, because a value outside 0 to 255 would spill into the
        // neighbouring channel when shifted.
        auto byte = [](float v) { return u32(std::clamp(std::lround(v), 0L, 255L)); };
        // The colour {4, 16, 97} becomes 0xFF041061.
        const u32 clear = 0xFF000000u | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
        FrameSetPerspective(frameId, 1.309f, 1000);
        // The camera stands 60 units from the origin, where OnAttach placed the models, with
        // negative z as up.
        const float eye[3] = {-60, 0, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        GrTransIdentity(GR_TRANS_VIEW);
        GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
        GrDeviceClear(nullptr, 3, &clear);
        for (u32 i = 0; i < 5; ++i) {
            if (!models[i]) continue;
            // ModelRender appends to the shared list. The mark tells where this model's entries
            // begin, so the alpha below does not touch those of the models before it.
            const size_t mark = list.size();
            ModelRender(models[i], &list, d->seconds, 0);
            // A weight of 1 gives alpha 102 and a weight of 0.5 gives 51. The clamp keeps an
            // overshooting weight from wrapping the unsigned value.
            const u32 alpha = u32(std::clamp(weights[i].value, 0.0f, 1.0f) * 102);
            for (size_t k = mark; k < list.size(); ++k) GrModelSetAlpha(list[k], alpha);
        }
        if (!list.empty()) {
            GrModelsSetView(u32(list.size()), list.data());
            GrDeviceRender(nullptr, u32(list.size()), list.data(), 0);
            GrDeviceFlush(nullptr);
        }
        // The list is a member used again at the next draw, which must not find this frame's
        // entries in it.
        list.clear();
    }

    // The start page asks for both kinds ahead of the player's choice, a showcase only for its
    // own.
    void OnDraw(uintptr_t) override {
        const u32 state = State();
        if (state == STORE_STATE_START) {
            StoreFilePreloadKind(0);
            StoreFilePreloadKind(1);
        } else if (state == STORE_STATE_SHOWCASE_0 || state == STORE_STATE_SHOWCASE_1) {
            StoreFilePreloadKind(state - STORE_STATE_SHOWCASE_0);
        }
    }

    // Entry point of the server's replies. An awaited event is taken once; the same event again is
    // ignored until another request has asked for it.
    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m) return;
        const u8* data = static_cast<const u8*>(m->data);
        // Null data counts as length 0, which the open and order handlers refuse before they read
        // a byte.
        const u32 length = data ? m->length : 0;
        // Replies reach every store frame; one this store did not ask for
        // (a closed store's, still on its way) is not its to read.
        const u32 bit = AwaitedBit(m->code);
        if (bit && !(awaiting & bit)) {
            LogPrintA(2, "Store: event %u not awaited, ignored", m->code);
            return;
        }
        // Cleared before the handler runs, so that a request made inside the handler can set its
        // own bit and keep it.
        awaiting &= ~bit;
        switch (m->code) {
            case kEventOpen: OnOpenReply(data, length); break;
            case kEventCatalogue: OnCatalogue(data, length); break;
            case kEventOrder:
            case kEventPhoneOrder: OnOrderReply(m->code, data, length); break;
            default: break;
        }
    }

    // The reply event a request of the store frame's own is answered by.
    static u32 AwaitedBit(u32 event) {
        switch (event) {
            case kEventOpen: return 1;
            case kEventCatalogue: return 2;
            case kEventOrder: return 4;
            // The phone order event ends here. This frame sends no such request, so its reply is
            // handled without having been noted.
            default: return 0;
        }
    }
    // Opening, linking and creating an account share one bit, because the same event answers them.
    // The bit is set before the hook is asked, so a reply posted by a test is accepted although
    // nothing was sent.
    bool Ask(u32 message) {
        switch (message) {
            case kMsgOpen:
            case kMsgLink:
            case kMsgCreate: awaiting |= 1; break;
            case kMsgOrder: awaiting |= 4; break;
            default: awaiting |= 2; break;
        }
        return Request(message);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n) PageAction(n->childId, n->code, n->wparam);
    }

    // Messages from pages and other frames. The codes registered at attach end here, and unknown
    // ones go to the default handler.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_LEAVE_WORLD: Close(); return 0;
            case STORE_MSG_CART_ADDED:
            case STORE_MSG_CART_REMOVED:
            case STORE_MSG_CART_COUNT: CartChanged(); return 0;
            case STORE_MSG_GET_CART:
                if (auto** out = reinterpret_cast<StoreCart**>(w)) *out = &cart;
                return 0;
            case STORE_MSG_PRODUCT_SHOWN:
                // The product now shown picks the backdrop and the music until another one is
                // shown.
                category = u32(w);
                ApplyPreset();
                return 0;
            case STORE_MSG_PAY_BY_PHONE: BeginPhoneCheckout(); return 0;
            case STORE_MSG_BUSY:
                // The whole window stays disabled until a handler enables it again; the box made
                // here is removed by OnOrderReply.
                FrameEnable(frameId, 0);
                Waiting(kStoreWaitOrder, 0);
                return 0;
            case STORE_MSG_GOTO_KIND: {
                // Only kinds 0 and 1 exist, and the value is added to a state number below.
                if (w > 1) return 0;
                // The promotion is left first, so that it does not stay on the way back from the
                // showcase.
                if (State() == STORE_STATE_PROMO) Back();
                Goto(STORE_STATE_SHOWCASE_0 + u32(w));
                CartChanged();
                // Comes after Goto, whose refresh creates the showcase page if this is its first
                // use.
                FrameBroadcast(STORE_MSG_SHOW_KIND, w, 0);
                return 0;
            }
            case STORE_MSG_SHOW_PROMO:
                UiInterfaceStateSetCurrent(nav, STORE_STATE_PROMO);
                // The promotion can be called up from other states, so its way back is fixed to
                // the start page.
                UiInterfaceStateSetBackOf(nav, STORE_STATE_PROMO, STORE_STATE_START);
                Refresh();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // Read by the accessors.
    u32 State() const { return u32(nav.current); }
    // The current state with its next and back links. A next link of -1 means none;
    // kStoreStateCount is also used as a link that names no state but still enables the next
    // buttons.
    UiInterfaceState nav = UiInterfaceStateCreateAt(kStoreStateCount, STORE_STATE_LINK);
    // Unlinked, linking or linked. Linking lasts from sending an account form until the catalogue
    // arrives.
    u32 linkState = kUnlinked;
    float colourTarget[3] = {1, 0, 0};
    // Index of the model whose weight is heading for 1.
    u32 shownModel = 0;
    // True when each byte of the three forms is zero, which is how a test sees that the wiping
    // took place.
    bool FormsZero() const {
        auto zero = [](const void* p, size_t n) {
            const u8* b = static_cast<const u8*>(p);
            return std::all_of(b, b + n, [](u8 x) { return x == 0; });
        };
        return zero(&linkForm, sizeof linkForm) && zero(&accountForm, sizeof accountForm) &&
               zero(&orderForm, sizeof orderForm);
    }

private:
    struct Weight {
        float value = 0, target = 0, velocity = 0;
    };

    void WipeForms() {
        // explicit_bzero is used because a compiler may drop a plain memset of memory that is not
        // read afterwards.
        explicit_bzero(&linkForm, sizeof linkForm);
        explicit_bzero(&accountForm, sizeof accountForm);
        explicit_bzero(&orderForm, sizeof orderForm);
    }

    void ReleaseOverlay() {
        if (overlay) HandleClose(overlay);
        overlay = nullptr;
    }

    // Switches to the system language as a preview when the chosen text language is not allowed
    // here. The player is told, with the language's name, only for the in-store reason. OnDetach
    // ends the preview.
    void CheckLanguage() {
        const s32 chosen = UiLanguageGet(kUiLanguageText);
        if (chosen < 0) return;
        u32 reason = 0;
        if (UiLanguageIsAllowed(u32(chosen), kUiLanguageText, &reason)) return;
        UiLanguagePreviewSystem();
        if (reason == kUiLanguageInStore) {
            const u16* text = TextFormat(40930, {TextCoded(10, TextGet(LangGetNameText(u32(chosen))))});
            UiErrorFrameCreate(0, 0, text, 0, 0);
        }
    }

    // ---- Navigation ----

    void Goto(u32 state) {
        // A Replace that returns false causes no refresh.
        if (UiInterfaceStateReplace(nav, s32(state))) Refresh();
    }
    // The early return is essential: Refresh makes pages report, and a report can lead back here.
    // Without it, an unchanged link would refresh again and again.
    void SetNext(s32 next) {
        if (next == nav.current || UiInterfaceStateGetNext(nav) == next) return;
        UiInterfaceStateSetNext(nav, next);
        Refresh();
    }
    // Refreshes even when there was no link to clear, so code that answers a report made during a
    // refresh has to test the link before calling this.
    void ClearNext() {
        if (UiInterfaceStateGetNext(nav) != -1) UiInterfaceStateSetNext(nav, -1);
        Refresh();
    }
    void Back() {
        // A page may ask for Back where the way has none: stay.
        if (!UiInterfaceStateIsValid(nav, UiInterfaceStateGetBack(nav))) return;
        UiInterfaceStateGoBack(nav);
        Refresh();
        // The next link depends on the cart, so it is worked out again on return to a showcase.
        if (State() == STORE_STATE_SHOWCASE_0 || State() == STORE_STATE_SHOWCASE_1) CartChanged();
    }
    void Forward() {
        // A link of -1 or kStoreStateCount leads nowhere; buttons that rely on the latter have
        // their own action in PageAction.
        if (!UiInterfaceStateIsValid(nav, UiInterfaceStateGetNext(nav))) return;
        UiInterfaceStateGoNext(nav);
        Refresh();
    }

    // Makes the window match the current state. Pages are created the first time a state needs
    // them and afterwards only faded and disabled, so they keep what the player entered. It must
    // follow each change of the state or of its links.
    void Refresh() {
        const u32 state = State();
        KV_ASSERTM(state < kStoreStateCount, "Store: state");
        ApplyPreset();
        const u32 f = frameId;
        for (u32 i = 0; i < kStorePageCount; ++i) {
            const PageRow& row = kPages[i];
            u32 child = IStore::Child(f, i);
            // The remainder keeps the shift within the mask's 32 bits.
            if (!(row.states & (1u << (state % 32)))) {
                if (child) {
                    FrameFade(child, 1, 0, 0.25f, 0);
                    FrameEnable(child, 0);
                }
                continue;
            }
            if (child) {
                FrameFade(child, 0, 1, 0.25f, 0);
            } else {
                child = CreatePage(i);
                // A page that could not be made is left out, and the next refresh tries again.
                if (!child) continue;
            }
            if (row.focus && !FrameHasFocus(child)) FrameSetFocus(child);
            // Other pages are enabled without a condition, which undoes the disabling above when
            // they come back into view.
            FrameEnable(child, row.nextEnabled ? UiInterfaceStateGetNext(nav) != -1 : 1);
        }
        // Sent after the loop, when the link page exists. It may answer by notifying this frame,
        // which re-enters the navigation code.
        if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN) FrameBroadcast(STORE_MSG_LINK_SHOWN, 0, 0);
        // The common layout goes first, so that the state's own can override parts of it.
        FrameApplyLayout(f, u"Store-Base");
        if (kStoreStateLayouts[state]) FrameApplyLayout(f, kStoreStateLayouts[state]);
        FrameClearContent(f);
    }

    // Makes the page of one row. A test override comes first; a row without a handler becomes a
    // text button with the interface's button look. Returns 0 on failure.
    u32 CreatePage(u32 i) {
        const PageRow& row = kPages[i];
        const u32 f = frameId;
        u32 child;
        if (FrProc proc = s_pageOverride[i]) {
            child = FrameCreate(f, 0, i, proc, 0, row.name);
        } else if (!row.proc) {
            child = FrameCreate(f, row.buttonStyle, i, CtlBtnProc, 0, row.name);
            FramePushHandler(child, UiCtlBtnProc, 0);
            CtlBtnSetText(child, TextChars(TextGet(row.label)));
        } else {
            child = FrameCreate(f, 0, i, row.proc, 0, row.name);
        }
        if (!child) return 0;
        FrameSetLayer(child, row.layer);
        FrameFade(child, 0, 1, 0.25f, FR_FADE_JUMP);
        if (row.panel) FramePushHandler(child, StorePanelProc, 0);
        return child;
    }

    // Chooses the backdrop: the shown product's category wins over the state's preset, except on
    // the start page. Entry 8 in a showcase gives model 1 and colour {95, 66, 22}. Only targets
    // are set here; OnTick does the moving.
    void ApplyPreset() {
        const u32 state = State();
        const CategoryPreset* c = state == STORE_STATE_START ? nullptr : CategoryOf(category);
        const Preset& p = c ? c->preset : kStatePresets[state];
        // State presets carry no music, so the last category's value keeps playing.
        if (c) SndSetMusicParams(4, c->music);
        for (u32 i = 0; i < 3; ++i) colourTarget[i] = p.colour[i];
        // One weight heads for 1 and the others for 0, which is what makes the cross-fade.
        for (Weight& m : weights) m.target = 0;
        weights[p.model].target = 1;
        shownModel = p.model;
    }

    // ---- Cart ----

    void CartChanged() {
        // Brings the next link and the bar's cart mark in line with the cart. Run it after a
        // change to the cart and on entering a state where the player browses. Other states than
        // checkout and browsing are left alone.
        const u32 state = State(), f = frameId;
        const bool browsing = state >= STORE_STATE_START && state <= STORE_STATE_SHOWCASE_1;
        if (StoreCartIsReady(&cart)) {
            if (state == STORE_STATE_CHECKOUT) {
                Send(f, kStoreCheckout, STORE_PAGE_REFRESH);
            } else if (browsing) {
                Send(f, kStoreNavBar, kStoreNavBarCartFilled, 1);
                if (linkState == kLinked) {
                    SetNext(STORE_STATE_CHECKOUT);
                } else {
                    // An account has to be linked before paying, so the next step is the login,
                    // started afresh.
                    loginComplete = 0;
                    Send(f, kStoreLinkExisting, STORE_PAGE_FILL);
                    SetNext(STORE_STATE_LINK);
                }
            }
            return;
        }
        if (state == STORE_STATE_CHECKOUT) {
            // An empty cart ends the checkout. One that has lines but is not ready stays there
            // with the next button off. Send still reaches the page after Back, since it is only
            // faded out.
            if (cart.lines.empty()) Back();
            Send(f, kStoreCheckout, STORE_PAGE_REFRESH);
            ClearNext();
            Send(f, kStoreNavBar, kStoreNavBarCartFilled, 0);
        } else if (browsing) {
            ClearNext();
            Send(f, kStoreNavBar, kStoreNavBarCartFilled, 0);
        }
    }

    // ---- Requests ----

    void Waiting(u32 id, u32 style) {
        // Removes an older box with the same id, so a repeated request never stacks two. The reply
        // handlers find the box by this id.
        Destroy(frameId, id);
        const u32 wait = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr);
        CtlTextSetText(wait, TextChars(TextGet(kWaitText)));
        FramePushHandler(wait, UiCtlDlgProc, 0);
    }

    // Also the retry after a failed open. The cancel notice of the waiting frame closes the store.
    void OpenStore() {
        Destroy(frameId, kStoreNetWait);
        FrameCreate(frameId, 0, kStoreNetWait, DlgNetCancelProc, 0, nullptr);
        if (Ask(kMsgOpen)) GcStoreSendValue(storeArgument);
    }

    // The link state picks the request, so it must be set before this is called.
    void RequestCatalogue() {
        if (linkState == kLinked) {
            if (Ask(kMsgCatalogue)) GcStoreReadCatalogue();
        } else if (Ask(kMsgCatalogueUnlinked)) {
            GcStoreReadCatalogue2();
        }
    }

    // Sends the login the player typed. The page writes into linkForm through the pointer it is
    // given, and the form holds data only within this call.
    void RequestLink() {
        const u32 f = frameId;
        FrameEnable(f, 0);
        explicit_bzero(&linkForm, sizeof linkForm);
        Send(f, kStoreLinkExisting, STORE_PAGE_REFRESH, uintptr_t(&linkForm));
        // Ends the texts by force, in case the page filled a field to its last unit.
        Terminate(linkForm.account, linkForm.password);
        Waiting(kStoreWaitAccount, 48);
        // The texts must have been taken when this call returns, because the form is wiped on the
        // next line.
        if (Ask(kMsgLink)) GcStoreSendText(linkForm.account, linkForm.password);
        explicit_bzero(&linkForm, sizeof linkForm);
        // Tells OnCatalogue to continue to payment instead of the start page.
        linkState = kLinking;
    }

    // Creates an account from two pages, which fill the same form one after the other. Each may
    // write only its own fields, or it would undo the other's.
    void RequestCreateAccount() {
        const u32 f = frameId;
        FrameEnable(f, 0);
        StoreNewAccountForm& a = accountForm;
        explicit_bzero(&a, sizeof a);
        Send(f, kStoreCreateNew, STORE_PAGE_FILL, uintptr_t(&a));
        Send(f, kStoreCreateLogin, STORE_PAGE_FILL, uintptr_t(&a));
        Waiting(kStoreWaitAccount, 8240);
        Terminate(a.account, a.password, a.longText, a.shortText, a.firstName, a.lastName, a.street1, a.street2,
                  a.city, a.stateCode, a.otherState, a.country, a.region, a.postalCode, a.phone, a.email);
        // The texts carry no names and are told apart by position, so their order must not change.
        const char16_t* const texts[16] = {a.account, a.password, a.longText, a.shortText, a.firstName, a.lastName,
                                           a.street1, a.street2,  a.city,     a.stateCode, a.otherState, a.country,
                                           a.region,  a.postalCode, a.phone, a.email};
        if (Ask(kMsgCreate)) GcStoreSendOrder(a.birthYear, a.birthMonth, a.birthDay, a.choice, a.checkBox, texts);
        explicit_bzero(&a, sizeof a);
        linkState = kLinking;
    }

    // Collects the order from the checkout page, sends it and wipes the form. A retry runs all of
    // this again, as nothing is kept from the first attempt.
    void PlaceOrder() {
        const u32 f = frameId;
        FrameEnable(f, 0);
        StoreOrderForm& o = orderForm;
        explicit_bzero(&o, sizeof o);
        Send(f, kStoreCheckout, STORE_PAGE_FILL, uintptr_t(&o));
        Waiting(kStoreWaitOrder, 0);
        Terminate(o.securityCode, o.cardholder, o.street, o.city, o.stateCode, o.otherState, o.country, o.region,
                  o.cardNumber, o.postalCode, o.expiry, o.bankA, o.bankB, o.bankC);
        // The card number and the security code travel only inside the
        // credential block.
        const char16_t* const texts[14] = {o.cardholder, o.street,     o.city,   o.stateCode, o.country,
                                           o.cardNumber, o.postalCode, o.expiry, o.otherState, o.region,
                                           o.bankA,      o.bankB,      o.bankC,  o.securityCode};
        // The line count comes from the page and is capped at the form's limit before it is used
        // as an array length.
        const u32 count = std::min(o.lineCount, kStoreOrderLines);
        if (Ask(kMsgOrder))
            GcStoreCheckout(count, o.productCodes, o.quantities, o.paymentKind, o.issueNumber, o.startMonth,
                            o.startYear, 0, texts);
        explicit_bzero(&o, sizeof o);
    }

    // Starts paying by card. An unlinked player goes through the login first, and OnCatalogue
    // takes up the way from there.
    void BeginCheckout() {
        payByPhone = 0;
        if (linkState == kLinked) {
            // Forward follows the next link, so the link has to be set first.
            SetNext(STORE_STATE_CHECKOUT);
            Forward();
            Send(frameId, kStoreCheckout, STORE_PAGE_REFRESH);
        } else {
            loginComplete = 0;
            SetNext(STORE_STATE_LINK);
            Forward();
        }
    }

    void BeginPhoneCheckout() {
        // Remembered across the login, where OnCatalogue uses it to choose between phone payment
        // and checkout.
        payByPhone = 1;
        if (linkState == kLinked) {
            SetNext(STORE_STATE_PHONE_PAY);
        } else {
            loginComplete = 0;
            Send(frameId, kStoreLinkExisting, STORE_PAGE_FILL);
            SetNext(STORE_STATE_LINK);
        }
        Forward();
    }

    void Close() {
        const u32 f = frameId;
        // Disabled at once, so the player cannot act on a window that is still fading out. The
        // fade then destroys the frame.
        FrameEnable(f, 0);
        FrameFade(f, 1, 0, 0.25f, FR_FADE_DESTROY);
        FrameNotifyParent(f, kStoreNotifyClosed, 0, 0);
    }

    // ---- Replies ----

    // A reply the store cannot use: one log line, the catalogue error frame,
    // and nothing else changes.
    void BadReply(u32 event, const char* what, u32 value) {
        LogPrintA(2, "Store: event %u refused (%s %u)", event, what, value);
        const u32 f = frameId;
        // The reply could belong to different requests, so whichever waiting box is up is removed.
        for (u32 id : {kStoreNetWait, kStoreWaitOrder, kStoreWaitAccount}) Destroy(f, id);
        u8 record[4];
        // Packed as a four-byte result like the ones replies carry, because the error display
        // takes a record of that form.
        LePut32(record, kStoreResultBadReply);
        UiErrorShowFor(f, kStoreErrorCatalogue, {event, record, 4, nullptr, 0});
    }

    // Answers opening, linking and creating an account. Result 0 leads to the catalogue, 176 opens
    // the store without a linked account, and other values show an error.
    void OnOpenReply(const u8* data, u32 length) {
        if (length != 4 && length != 8) return BadReply(kEventOpen, "length", length);
        const u32 f = frameId;
        Destroy(f, kStoreNetWait);
        Destroy(f, kStoreWaitAccount);
        const u32 result = LeGet32(data);
        LogPrintA(3, "Store: event %u result %u in state %u", kEventOpen, result, State());
        if (result == 0) {
            // The linking state is kept until the catalogue arrives, as OnCatalogue needs it to
            // send the player on to payment.
            if (linkState != kLinking) linkState = kLinked;
            if (Ask(kMsgCatalogue)) GcStoreReadCatalogue();
        } else if (result == 176) {
            linkState = kUnlinked;
            RequestCatalogue();
        } else {
            // The child id chosen here decides what follows in PageAction: an account error offers
            // a retry, an open error only gives the window back.
            UiErrorShowFor(f, result == 11 ? kStoreErrorOpen : kStoreErrorAccount, {kEventOpen, data, length, nullptr, 0});
        }
    }

    void OnCatalogue(const u8* data, u32 length) {
        const char* why = nullptr;
        u32 value = 0;
        // Checked before the result is read, since the data may be too short to hold one.
        if (!StoreCatalogueUsable(data, length, &why, &value)) return BadReply(kEventCatalogue, why, value);
        const u32 result = LeGet32(data), f = frameId;
        LogPrintA(3, "Store: event %u result %u in state %u", kEventCatalogue, result, State());
        if (result != 0) {
            UiErrorShowFor(f, kStoreErrorCatalogue, {kEventCatalogue, data, length, nullptr, 0});
            return;
        }
        // Taken before any page change, because the pages work from this cart.
        StoreCartTakeCatalogue(&cart, data);
        if (linkState == kLinking) {
            const u32 to = payByPhone ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
            Goto(to);
            // Back from payment leads to the start page, not to the login that has just been
            // completed.
            UiInterfaceStateSetBackOf(nav, s32(to), STORE_STATE_START);
            linkState = kLinked;
        } else {
            Goto(STORE_STATE_START);
        }
        // A promotion passed at opening is shown once, with the first usable catalogue; later
        // catalogues find the value cleared.
        if (promotion == 1) {
            FrameBroadcast(STORE_MSG_SHOW_PROMO, 0, 0);
            promotion = 0;
        }
        // The calls above run other handlers, so the frame is checked before it is used again.
        if (!FrameIsValid(f)) return;
        FrameEnable(f, 1);
        // Runs last, because the next link depends on the state and link state set above.
        CartChanged();
    }

    // Takes the result of both card and phone orders. On failure the page stays and an error
    // offers a retry; on success the confirmation is shown and the window enabled again.
    void OnOrderReply(u32 event, const u8* data, u32 length) {
        if (length != kStoreOrderReplyBytes) return BadReply(event, "length", length);
        const u32 f = frameId, result = LeGet32(data);
        Destroy(f, kStoreWaitOrder);
        LogPrintA(3, "Store: event %u result %u in state %u", event, result, State());
        if (result != 0) {
            UiErrorShowFor(f, kStoreErrorOrder, {kEventOrder, data, length, nullptr, 0});
            // The value 0 reports a failed order to the other frames, 1 below a successful one.
            FrameBroadcast(STORE_MSG_ORDER_DONE, 0, 0);
            return;
        }
        // The order is placed: a currency past the tables must not turn it
        // into a failure the player would retry. The totals take the cart's.
        u8 reply[kStoreOrderReplyBytes];
        // Copied because the posted data is read-only here and the currency at byte 8 may have to
        // be replaced.
        std::memcpy(reply, data, sizeof reply);
        if (const u32 currency = LeGet32(reply + 8); currency >= kStoreCurrencyCount) {
            LogPrintA(2, "Store: event %u currency %u past the tables; the cart's is shown", event, currency);
            LePut32(reply + 8, cart.currency);
        }
        // Creates the confirmation page before the message below, which would be lost without it.
        Goto(STORE_STATE_CONFIRM);
        SetNext(kStoreStateCount);
        Send(f, kStoreConfirm, STORE_PAGE_FILL, uintptr_t(reply));
        StoreCartNotePurchase(&cart, reply);
        MsCliResetChapterAccess();
        FrameEnable(f, 1);
        FrameBroadcast(STORE_MSG_ORDER_DONE, 1, 0);
    }

    // ---- Page actions ----

    void PageAction(u32 child, u32 code, uintptr_t value) {
        // One place for what children report, chosen by child id and then by code. The state is
        // read once on entry, so it still means the old one after a Goto or Back in the same case.
        const u32 state = State(), f = frameId;
        switch (child) {
            case kStoreBtnCancel:
            case kStoreBtnPrev:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) Back(), StorePlayClick();
                break;
            case kStoreBtnNext:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) Forward(), StorePlayClick();
                break;
            case kStoreBtnShopPrev:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) Goto(STORE_STATE_START), StorePlayClick();
                break;
            case kStoreCheckout:
                // A faded page still exists and may report; only the page in front may change the
                // next link.
                if (state != STORE_STATE_CHECKOUT) break;
                if (code == STORE_NOTIFY_ACTION) {
                    // A nonzero value means that the page is complete. kStoreStateCount then
                    // enables the button, whose press places the order instead of following the
                    // link.
                    if (value) SetNext(kStoreStateCount);
                    else ClearNext();
                } else if (code == STORE_NOTIFY_CHOICE) {
                    // Hides the page behind a notice; its button closes the store.
                    if (const u32 page = IStore::Child(f, kStoreCheckout)) FrameFade(page, 1, 0, 0.25f, 0);
                    const u32 box = FrameCreate(f, 139312, kStoreTimeoutNotice, UiCtlMsgBoxProc,
                                                uintptr_t(TextGet(41252)), nullptr);
                    FramePushHandler(box, UiCtlDlgProc, 0);
                    DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
                }
                break;
            case kStoreCheckoutNext:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) PlaceOrder(), StorePlayClick();
                break;
            case kStoreConfirm:
                if (code == STORE_NOTIFY_ACTION) {
                    Close();
                } else if (code == STORE_NOTIFY_CHOICE) {
                    // Shopping goes on after an order: the cart is emptied, the start page becomes
                    // current and the next link left by the order reply is dropped.
                    StoreCartClear(&cart);
                    UiInterfaceStateSetCurrent(nav, STORE_STATE_START);
                    ClearNext();
                    Refresh();
                    Send(f, kStoreShowcase, STORE_PAGE_FILL);
                }
                break;
            case kStoreCreateLogin:
                if (code == STORE_NOTIFY_ACTION && state == STORE_STATE_CREATE_LOGIN) value ? SetNext(kStoreStateCount) : ClearNext();
                break;
            case kStoreCreateNew:
                // The second account page becomes reachable only when this one reports itself
                // complete.
                if (code == STORE_NOTIFY_ACTION && state == STORE_STATE_CREATE_NEW) value ? SetNext(STORE_STATE_CREATE_LOGIN) : ClearNext();
                break;
            case kStoreNewNext:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) RequestCreateAccount(), StorePlayClick();
                break;
            case kStoreLinkExisting:
                // A nonzero choice is the existing account, zero a new one. The next button
                // follows the login's completeness for the first and leads to the account pages
                // for the second.
                if (code == STORE_NOTIFY_CHOICE && value) {
                    Goto(STORE_STATE_LINK_LOGIN);
                    loginComplete ? SetNext(kStoreStateCount) : ClearNext();
                } else if (code == STORE_NOTIFY_CHOICE) {
                    Goto(STORE_STATE_LINK);
                    SetNext(STORE_STATE_CREATE_NEW);
                } else if (code == STORE_NOTIFY_ACTION) {
                    // The page reports on every refresh of the link states:
                    // only a change may refresh again.
                    loginComplete = value ? 1 : 0;
                    if (state != STORE_STATE_LINK_LOGIN) Goto(STORE_STATE_LINK_LOGIN);
                    if (loginComplete) SetNext(kStoreStateCount);
                    else if (UiInterfaceStateGetNext(nav) != -1) ClearNext();
                }
                break;
            case kStoreLoginNext:
                if (code == CTL_BTN_NOTIFY_ACTIVATED) RequestLink(), StorePlayClick();
                break;
            case kStoreLogo:
            case kStorePromo:
                if (code != STORE_NOTIFY_ACTION) break;
                // The logo and the promotion share this: a click ends the promotion, or leaves a
                // showcase for the start page.
                if (state == STORE_STATE_PROMO) Back();
                else if (state == STORE_STATE_SHOWCASE_0 || state == STORE_STATE_SHOWCASE_1) Goto(STORE_STATE_START);
                break;
            case kStorePhonePayment:
                if (code == STORE_NOTIFY_ACTION) {
                    Back();
                    u8 record[4];
                    // The page's value is shown as if it were a reply's result, after the page has
                    // been left.
                    LePut32(record, u32(value));
                    UiErrorShowFor(f, kStorePhoneNotice, {kEventPhoneQuery, record, 4, nullptr, 0});
                }
                break;
            case kStoreNavBar:
                if (code == kStoreNavBarNotifyCheckout) {
                    BeginCheckout();
                } else if (code == kStoreNavBarNotifyLeave && !cart.lines.empty()) {
                    const u32 box = FrameCreate(f, 610352, kStoreLeaveConfirm, UiCtlMsgBoxProc,
                                                uintptr_t(TextGet(38537)), nullptr);
                    FramePushHandler(box, UiCtlDlgProc, 0);
                    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
                    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
                } else if (code == kStoreNavBarNotifyLeave) {
                    Close();
                }
                break;
            case kStoreShowcase:
                // The value is the address of the sender's rectangle, filled in before the
                // notification returns.
                if (code == STORE_NOTIFY_ACTION && value) FlyTarget(reinterpret_cast<FrRectF*>(value));
                break;
            case kStoreLeaveConfirm:
                if (code == DLG_MSG_NOTIFY_BUTTON6) {
                    // Confirming empties the cart and folds the bar, but leaves the window open.
                    StoreCartClear(&cart);
                    Send(f, kStoreNavBar, kStoreNavBarFold);
                }
                break;
            case kStoreNetWait:
                if (code == kDlgNetCancelNotify) Close();
                break;
            case kStoreTimeoutNotice:
                if (code == DLG_MSG_NOTIFY_BUTTON5) Close();
                break;
            case kStoreErrorAccount:
                if (code == kUiErrorNotifyClosed) {
                    // In the link states there is nothing behind the error to return to, so the
                    // store closes; elsewhere the player gets the form back to correct it.
                    if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN) Close();
                    else FrameEnable(f, 1);
                } else if (code == kUiErrorNotifyRetry) {
                    // The state tells which request failed, so the retry must come before the
                    // state changes.
                    if (state == STORE_STATE_CREATE_LOGIN) RequestCreateAccount();
                    else if (state == STORE_STATE_LINK) OpenStore();
                    else if (state == STORE_STATE_LINK_LOGIN) RequestLink();
                }
                break;
            case kStoreErrorCatalogue:
                if (code == kUiErrorNotifyClosed) Close();
                else if (code == kUiErrorNotifyRetry) RequestCatalogue();
                break;
            case kStoreErrorOrder:
                // The window was disabled when the order was sent and is given back here.
                if (code == kUiErrorNotifyClosed) FrameEnable(f, 1);
                else if (code == kUiErrorNotifyRetry) PlaceOrder();
                break;
            case kStoreErrorOpen:
                if (code == kUiErrorNotifyClosed) FrameEnable(f, 1);
                break;
            default: break;
        }
    }

    // The showcase flies a product picture to NavBar's cart button.
    void FlyTarget(FrRectF* rect) {
        // Answers with the cart button in the showcase's coordinates: the corner is mapped and the
        // size kept. A button {10, 5, 42, 37} whose corner maps to (300, 20) gives {300, 20, 332,
        // 52}. If either page is absent, the rectangle is left as it was.
        const u32 nav = IStore::Child(frameId, kStoreNavBar), showcase = IStore::Child(frameId, kStoreShowcase);
        if (!nav || !showcase) return;
        FrRectF button{};
        FrameSendMessage(nav, kStoreNavBarCartRect, uintptr_t(&button), 0);
        FrPointF corner;
        FrameMapPoint(&corner, nav, {button.x0, button.y0}, showcase);
        *rect = {corner.x, corner.y, corner.x + (button.x1 - button.x0), corner.y + (button.y1 - button.y0)};
    }

    HModel models[5] = {};
    float colour[3] = {1, 0, 0}, colourVelocity[3] = {};
    StoreCart cart;
    u32 storeArgument = 0;
    u32 awaiting = 0;  // bits of the replies asked for: 1 open or account, 2 catalogue, 4 order
    Weight weights[5];
    u32 category = kStoreNoEntry;
    // Whether the login page last reported complete input; cleared when a new way to payment
    // begins.
    u32 loginComplete = 0;
    HHandle overlay = nullptr;
    u32 payByPhone = 0;
    u32 promotion = 0;
    StoreLinkForm linkForm{};
    StoreNewAccountForm accountForm{};
    StoreOrderForm orderForm{};
    // Working list of OnCacheDraw, empty between draws.
    ModelRenderList list;
};

// Checks that the frame really runs the store's handler before its instance is used as a
// StoreFrame.
StoreFrame* Object(u32 store) {
    KV_ASSERTM(FrameHasHandler(store, StoreFrameProc), "Store: not a store frame");
    return UiCtlInstanceOf<StoreFrame>(store, StoreFrameProc);
}

// ---- The small pages ----

void PaintTexture(u32 frame, const FrPaintInfo* p, u32 file, FrSizeF size) {
    if (!p || !(p->layers & 1)) return;
    char16_t name[16];
    FileIdToName(file, name);
    FrameAddTexture(frame, p->client, name, size, {0, 0}, size, 7, 0, 0, nullptr);
}

// The store's logo: a click is the store's action.
class CLogo final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 text = FrameCreate(frameId, 4864, 0, CtlTextProc, 0, nullptr);
        FrameSetFont(text, 7);
        static constexpr u32 kWhite = 0xFFFFFFFF;
        CtlTextSetColor(text, &kWhite);
        CtlTextSetStyleFlags(text, 64);
        CtlTextSetText(text, TextChars(TextGet(33141)));
        // Mouse messages are asked for here; without them OnMouseDown would not see the click.
        FrameSetMouseFlags(frameId, FR_MOUSE_LEFT, 0);
    }
    void OnPaint(uintptr_t w) override {
        PaintTexture(frameId, reinterpret_cast<const FrPaintInfo*>(w), kLogoTexture, {512, 128});
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) {
            FrameNotifyParent(frameId, STORE_NOTIFY_ACTION, 0, 0);
            StorePlayClick();
        }
    }
    void OnSize(uintptr_t) override {
        if (const u32 text = Child(0)) {
            FrRectF r{};
            MarginsGetContentRect(frameId, 3, &r, nullptr);
            // A logo smaller than its margins gives the text a size of 0, not a negative one.
            FrameSetRect(text, {r.x0, r.y0}, {std::max(0.0f, r.x1 - r.x0), std::max(0.0f, r.y1 - r.y0)});
        }
    }
};

class CTopBar final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        PaintTexture(frameId, reinterpret_cast<const FrPaintInfo*>(w), kTopBarTexture, {256, 8});
    }
};

class CWarning final : public UiCtlInstance {
public:
    // Names the text control as the base, which is why OnAttach can set a text on the frame
    // itself.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    void OnAttach(uintptr_t) override { CtlTextSetText(frameId, TextChars(TextGet(40542))); }
};

u32 LogoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLogo>::Proc(info, w, l);
}

u32 TopBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTopBar>::Proc(info, w, l);
}

u32 WarningProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWarning>::Proc(info, w, l);
}

}  // namespace IStore

using namespace IStore;

u32 StoreFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<StoreFrame>::Proc(info, w, l);
}

u32 StoreGetState(u32 store) {
    return Object(store)->State();
}

// Returns -1 without a next link, and kStoreStateCount when the button is enabled but names no
// state.
s32 StoreGetNextLink(u32 store) {
    return UiInterfaceStateGetNext(Object(store)->nav);
}

s32 StoreGetBackLink(u32 store) {
    return UiInterfaceStateGetBack(Object(store)->nav);
}

u32 StoreGetLinkState(u32 store) {
    return Object(store)->linkState;
}

bool StoreFormsAreZero(u32 store) {
    return Object(store)->FormsZero();
}

// Gives the values the backdrop is heading for, so a test need not wait for the easing.
void StoreGetBackdropTarget(u32 store, float colour[3], u32* model) {
    const StoreFrame* s = Object(store);
    for (u32 i = 0; i < 3; ++i) colour[i] = s->colourTarget[i];
    *model = s->shownModel;
}

// Set this before the page is first shown; null brings back the handler of the table.
void StoreSetPageProcForTest(u32 child, FrProc proc) {
    KV_ASSERTM(child < kStorePageCount, "Store: page");
    s_pageOverride[child] = proc;
}

// With a hook set, the hook receives the message code and the answer is false, so nothing goes to
// the server.
bool StoreRequestAllowed(u32 message) {
    if (!s_requestHook) return true;
    s_requestHook(message);
    return false;
}

void StoreSetRequestHooksForTest(void (*hook)(u32 message)) {
    s_requestHook = hook;
}
