// The store frame's replies: events 55, 56, 59 and 201 of any length and
// content, and the pages' own, 60 (the checkout's price check, its payment
// panel and totals) and 190 (the phone page's details), in every state the
// input can reach, while requests wait; mixed
// with page notifications, store broadcasts, cart changes and drawn frames.
// Nothing may crash, read out of bounds or assert; bad records end in the
// error frames.
// Input: a sequence of operations, each a byte op then its operands:
//   0 opening reply: u8 length selector, u32 result
//   1 catalogue: u8 length selector, u32 result, currency, mode, count, then
//     the rest of the record cycled from the input
//   2 order reply (59 or 201 by a flag): u8 length selector, u32 result,
//     currency, then five floats as words
//   3 page notification: u8 child, u8 code, u8 value
//   4 store broadcast: u8 which, u8 value
//   5 cart: u8 entry (add, or remove when present and the flag is set)
//   6 a drawn frame (at most two per input)
//   7 the store closed and opened again
//   8 price check reply: u8 length selector, u32 result, currency, count,
//     then the rest cycled from the input
//   9 phone details: u8 length selector, u32 result, value, then the texts
//     cycled from the input
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/Prop.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcStore.h"
#include "prefs/PrApi.h"
#include "ui/store/Store.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() { return n ? (--n, *p++) : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

class Scene : public kvtest::UiTextScene {
public:
    void TestBody() override {}
    void Start() {
        SetUp();
        PrInit();
        StoreSetRequestHooksForTest([](u32) {});
        GcSetAccountStateForTest(1, 0, nullptr, 0, 0);
        dialog = Dialog(0, 0, 800, 600);
    }
    void Step() { Frame(); }
    // The harness thread works in the scene's context for one input and
    // leaves it after: at exit the process tears down its default context,
    // which it may only do from that one.
    void Resume() { Enter(); }
    // As the frame loop hands a posted event on, without a drawn frame; the
    // record is an exact-size copy so that a read past it is seen.
    void Post(u32 code, const std::vector<u8>& record) {
        const FrPostedMsg m{code, 0, u32(record.size()), record.empty() ? nullptr : record.data()};
        FrMsgBroadcast(FrMsgPosted, uintptr_t(&m), 0);
    }
    u32 Open() {
        const StoreOpenRecord record{1, 0x14, 0};
        return FrameCreate(dialog, 64, 4, StoreFrameProc, uintptr_t(&record), nullptr);
    }
    u32 dialog = 0;
};

Scene* s_scene = nullptr;

struct InScene {
    explicit InScene(Scene& scene) { scene.Resume(); }
    ~InScene() { PropSetContextTable(nullptr); }
};

// The scene stays up to the end: torn down at exit it would free what the
// statics' destructors free again.
Scene& TheScene() {
    if (!s_scene) {
        s_scene = new Scene;
        s_scene->Start();
    }
    return *s_scene;
}

// Mostly the right size, sometimes short, long or empty.
u32 Length(u32 selector, u32 exact) {
    switch (selector % 8) {
        case 0: return 0;
        case 1: return selector % exact;
        case 2: return exact + 1 + selector;
        default: return exact;
    }
}

std::vector<u8> Record(Reader& in, u32 length, std::initializer_list<u32> words) {
    std::vector<u8> r(length, 0);
    u32 at = 0;
    for (u32 w : words)
        for (u32 k = 0; k < 4 && at < length; ++k) r[at++] = u8(w >> (8 * k));
    // The rest cycles through what the input still holds.
    const uint8_t* rest = in.p;
    const size_t n = in.n;
    for (u32 i = at; n && i < length; ++i) r[i] = rest[(i - at) % n];
    return r;
}

constexpr u32 kPriceReplyBytes = 168, kPhoneReplyBytes = 92;

constexpr u32 kBroadcasts[] = {STORE_MSG_GOTO_KIND, STORE_MSG_SHOW_PROMO, STORE_MSG_PRODUCT_SHOWN, STORE_MSG_BUSY,
                               STORE_MSG_PAY_BY_PHONE};

}  // namespace

// The scene stays up for the whole run (see TheScene), so the leak check at
// exit would report all it holds; libFuzzer still checks each input for leaks.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scene& scene = TheScene();
    const InScene inScene(scene);
    Reader in{data, size};
    u32 store = scene.Open();
    u32 frames = 0;
    while (in.n) {
        if (!FrameIsValid(store) || FrameIsDestroying(store)) {
            if (FrameIsValid(store)) FrameDestroy(store);
            store = scene.Open();
        }
        const u32 op = in.Byte() % 10;
        switch (op) {
            case 0: {
                const u32 length = Length(in.Byte(), 8);
                scene.Post(kGcStoreEventResult, Record(in, length, {in.Word() % 4 == 0 ? 176u : in.Word() % 13}));
                break;
            }
            case 1: {
                const u32 length = Length(in.Byte(), kGcStoreCatalogueBytes);
                const u32 result = in.Byte() % 4 ? 0 : in.Word();
                const u32 currency = in.Byte() % 6, mode = in.Byte() % 6, count = in.Byte();
                scene.Post(kGcStoreEventCatalogue, Record(in, length, {result, currency, mode, count}));
                break;
            }
            case 2: {
                const u32 flag = in.Byte();
                const u32 length = Length(flag >> 1, kGcStorePricedBytes);
                const u32 result = in.Byte() % 3 ? 0 : in.Word();
                const u32 currency = in.Byte() % 6;
                scene.Post(flag & 1 ? kGcStoreEventPhoneOrder : kGcStoreEventCheckout,
                           Record(in, length, {result, 0, currency, in.Word(), in.Word(), in.Word(), in.Word()}));
                break;
            }
            case 3: {
                const u32 child = in.Byte() % 32, code = in.Byte() % 8 + 6, value = in.Byte() & 1;
                const u32 c = FrameGetChild(store, child);
                if (!c || FrameIsDestroying(c)) break;
                FrRectF rect{0, 0, 10, 10};
                const bool showcase = child == kStoreShowcase;
                const bool navBar = child == kStoreNavBar;
                FrameNotifyParent(c, navBar ? 64 + code % 2 : code, showcase ? uintptr_t(&rect) : value, 0);
                break;
            }
            case 4: {
                const u32 which = kBroadcasts[in.Byte() % 5];
                FrameBroadcast(which, in.Byte() % 110, 0);
                break;
            }
            case 5: {
                StoreCart* cart = nullptr;
                FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
                const u32 entry = in.Byte();
                if (!cart) break;
                const u32 e = entry % kStoreEntryCount;
                if ((entry & 0x80) && StoreCartIndexOf(cart, e) >= 0) StoreCartRemove(cart, e);
                else if (StoreCartCanAdd(cart, e) == kStoreAddOk) StoreCartAdd(cart, e);
                break;
            }
            case 6:
                if (frames++ < 2) scene.Step();
                break;
            case 8: {
                const u32 length = Length(in.Byte(), kPriceReplyBytes);
                const u32 pick = in.Byte();
                const u32 result = pick % 4 == 0 ? 34 : pick % 4 == 1 ? in.Word() : 0;
                const u32 currency = in.Byte() % 6, count = in.Byte() % 18;
                scene.Post(kGcStoreEventCart, Record(in, length, {result, 0, currency, in.Word(), in.Word(), in.Word(),
                                                                  in.Word(), in.Word(), in.Word(), count}));
                break;
            }
            case 9: {
                const u32 length = Length(in.Byte(), kPhoneReplyBytes);
                const u32 result = in.Byte() % 3 ? 0 : in.Word();
                scene.Post(kGcStoreEventPhoneQuery, Record(in, length, {result, in.Byte() % 6}));
                break;
            }
            default:
                FrameDestroy(store);
                store = scene.Open();
                break;
        }
    }
    if (FrameIsValid(store)) FrameDestroy(store);
    return 0;
}
