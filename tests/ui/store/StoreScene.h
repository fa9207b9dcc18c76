#pragma once
// A store frame in the UI test scene with its real pages, fed fake replies
// through the event queue; the requests it makes go to a hook that records
// their wire message codes. Helpers act as the player does on forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "StoreLog.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/UiScene.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcStore.h"
#include "prefs/PrApi.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace kvtest {

// What the player does on the store's pages, in any scene the store runs in.
template <class Scene>
class StoreActs : public Scene {
protected:
    // Seconds of the scene's clock, then one frame.
    void Wait(float seconds) {
        World().now += u32(seconds * 1000);
        this->Frame();
    }
    u32 Page(u32 id) const { return StoreChild(store, id); }
    void Notify(u32 child, u32 code, uintptr_t value = 0) {
        ASSERT_NE(Page(child), 0u) << "child " << child;
        FrameNotifyParent(Page(child), code, value, 0);
        this->Frame();
    }
    static StoreCart* Cart() {
        StoreCart* cart = nullptr;
        FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
        return cart;
    }
    // The player types into a labelled field (the whole text).
    void Enter(u32 panel, u32 id, const std::u16string& text) {
        const u32 field = StoreChild(panel, id);
        ASSERT_NE(field, 0u) << "field " << id;
        CtlEditSetText(field, text.c_str());
        FrameNotifyParent(StoreChild(field, kUiLabelEditBox), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        this->Frame();
    }
    static std::u16string FieldText(u32 panel, u32 id) {
        char16_t text[300] = {};
        StoreFieldText(panel, id, text, 300);
        return text;
    }
    // The player picks the list's entry whose data word is value.
    void Choose(u32 panel, u32 id, u32 value) {
        const u32 list = StoreChild(panel, id);
        ASSERT_TRUE(StoreDropListSelectData(list, value)) << "list " << id << " value " << value;
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, u32(CtlDropListGetSelection(list)), 0);
        this->Frame();
    }
    static bool Shown(u32 panel, u32 id) {
        const u32 c = StoreChild(panel, id);
        return c && FrameIsVisible(c);
    }

    u32 store = 0;
};

class StoreScene : public StoreActs<UiTextScene> {
protected:
    // The quantity's text: the number alone.
    StoreScene() { strings[4] = u"%num1%"; }

    static inline std::vector<u32> requests;
    static inline StoreLog log;

    static void Sink(u32, const char16_t* text) { log.Add(text); }

    void SetUp() override {
        UiTextScene::SetUp();
        PrInit();
        requests.clear();
        log.Clear();
        StoreSetRequestHooksForTest([](u32 m) { requests.push_back(m); });
        LogAddSink(Sink);
        GcSetAccountStateForTest(1, 0, nullptr, 0, 0);
        StorePricesResetForTest();
    }
    void TearDown() override {
        UiTextScene::TearDown();
        LogRemoveSink(Sink);
        for (u32 id = 0; id < kStorePageCount; ++id) StoreSetPageProcForTest(id, nullptr);
        StoreSetRequestHooksForTest(nullptr);
        GcSetAccountStateForTest(0, 0, nullptr, 0, 0);
        StorePricesResetForTest();
    }

    static std::vector<u8> Result(u32 result, u32 bytes = 4) {
        std::vector<u8> r(bytes, 0);
        LePut32(r.data(), result);
        return r;
    }
    // Entry 19's product (3) at the price, in every currency.
    static std::vector<u8> Catalogue(u32 currency = 1, float price = 9.0f) {
        std::vector<u8> r(kGcStoreCatalogueBytes, 0);
        LePut32(r.data() + 4, currency);
        LePut32(r.data() + 12, 1);
        LePut32(r.data() + 16, 3);
        for (u32 k = 0; k < 4; ++k) std::memcpy(r.data() + 528 + 512 * k, &price, 4);
        return r;
    }

    void Open(u32 openResult = 0) {
        dialog = Dialog(0, 0, 800, 600);
        const StoreOpenRecord record{5, 0, 0};
        store = Child(dialog, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), 4);
        Frame();
        Post(kGcStoreEventResult, Result(openResult));
        Post(kGcStoreEventCatalogue, Catalogue());
    }
    void Post(u32 code, const std::vector<u8>& payload) {
        EvtPost(created, code, 0, u32(payload.size()), payload.data());
        Frame();
    }
    u32 Count(u32 message) const { return u32(std::count(requests.begin(), requests.end(), message)); }
    bool Logged(const std::u16string& text) const {
        const std::vector<std::u16string> lines = log.Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(text) != l.npos; });
    }

    u32 dialog = 0;
};

}  // namespace kvtest
