#pragma once
// The vendor pages on the running client: the own inventory of the
// inventory windows' fixture (five bags), goods the item client knows with
// their values, and service records handed to the world view as the
// character client broadcasts them.

#include "../inventory/InvFixture.h"

#include <bit>
#include <string>
#include <vector>

#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "sound/SndMain.h"
#include "ui/game/controls/GmGold.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnItem.h"
#include "ui/game/merchant/VnMerchant.h"
#include "ui/game/merchant/VnPlayerInventory.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

inline std::vector<std::u16string>& VnSounds() {
    static std::vector<std::u16string> s;
    return s;
}

class VnFixture : public InvFixture {
protected:
    static constexpr u32 kMerchant = 60;
    static constexpr u32 kStackable = 0x80000;

    void SetUp() override {
        InvFixture::SetUp();
        VnSounds().clear();
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { VnSounds().push_back(name); });
    }
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        VnSounds().clear();
        InvFixture::TearDown();
    }

    // An item with its value in gold (the general record's last word).
    void Goods(u32 item, u32 type, u32 value, u32 flags = 0, u32 quantity = 1) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(value)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(quantity), Text(u"Thing"), Num(0)}));
    }
    // The server adds (324) or takes (339) gold until the amount is carried.
    void SetGold(u32 gold) {
        const u32 now = ItCliGetGoldCharacter();
        if (gold > now) {
            ASSERT_TRUE(Recv(324, {Num(kOwn), Num(gold - now)}));
        } else if (gold < now) {
            ASSERT_TRUE(Recv(339, {Num(kOwn), Num(now - gold)}));
        }
    }
    // A toolkit message as the toolkit delivers it.
    void Deliver(u32 frame, u32 code, uintptr_t w) {
        ASSERT_NE(frame, 0u);
        Do([&] { FrMsgSend(FrFrameFromId(frame), code, w, 0); });
    }

    // The records of the merchant's two pages, as the server's 204 and 197
    // make them.
    void OpenMerchant(std::vector<u32> goods, float factor = 1.0f, bool withSell = true) {
        offered = goods;
        ChCliTransaction buy{};
        buy.kind = kVnKindBuy;
        buy.agent = kMerchant;
        buy.isNew = 1;
        buy.values[0] = std::bit_cast<u32>(factor);
        buy.count = u32(offered.size());
        buy.list = offered.data();
        Notify(UI_MSG_TRANSACTION, uintptr_t(&buy));
        if (!withSell) return;
        ChCliTransaction sell{};
        sell.kind = kVnKindSell;
        sell.agent = kMerchant;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&sell));
    }
    void Record(u32 kind, u32 isNew = 0) {
        ChCliTransaction t{};
        t.kind = kind;
        t.agent = kMerchant;
        t.isNew = isNew;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }

    u32 Window() { return FrameGetChild(View(), u32(kGmChildWindowFirst) + u32(kGmRowVendor)); }
    u32 Pages() { return Window() ? FrameGetChild(Window(), kVnFrameChildPages) : 0; }
    u32 Page(u32 id) { return Pages() ? CtlPageGetPage(Pages(), s32(id)) : 0; }
    u32 BuyPage() { return Page(0); }
    u32 SellPage() { return Page(1); }
    u32 Of(u32 page, u32 child) { return page ? FrameGetChild(page, child) : 0; }
    u32 BuyList() { return Of(BuyPage(), kVnBuyList) ? CtlViewGetContent(Of(BuyPage(), kVnBuyList)) : 0; }
    u32 Pane() { return Of(SellPage(), kVnSellInventory); }

    // The item a row (or the detail row) holds.
    u32 ItemOf(u32 row) {
        u32 item = 0;
        if (row) Do([&] { FrameSendMessage(row, VN_ITEM_MSG_GET_ITEM, uintptr_t(&item), 0); });
        return item;
    }
    static std::u16string Number(u32 n) {
        std::u16string s;
        for (const u16* p = TextFormat(4, {TextNum(1, n)}); p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
    static std::u16string Coded16(const u16* t) {
        std::u16string s;
        for (const u16* p = t; p && *p; ++p) s.push_back(char16_t(*p));
        return s;
    }
    std::u16string Shown(u32 text) {
        TArray<char16_t> out;
        Do([&] { CtlTextGetSourceText(text, &out); });
        std::u16string s;
        for (u32 i = 0; i < out.Count() && out[i]; ++i) s.push_back(out[i]);
        return s;
    }
    // Whether a gold display shows the amount (platinum only when there is some).
    bool GoldIs(u32 display, u32 amount) {
        if (!display) return false;
        const u32 plat = FrameGetChild(display, kGmGoldTextPlat), gold = FrameGetChild(display, kGmGoldTextGold);
        if (Shown(gold) != Number(amount % 1000)) return false;
        if (amount < 1000) return !plat || !FrameIsVisible(plat);
        return plat && FrameIsVisible(plat) && Shown(plat) == Number(amount / 1000);
    }
    bool RowGoldIs(u32 row, u32 amount) { return row && GoldIs(FrameGetChild(row, kVnRowGold), amount); }
    u32 Quantity(u32 row, u32 entryId) {
        u32 v = 0;
        if (const u32 e = row ? FrameGetChild(row, entryId) : 0) v = VnQuantityGet(e);
        return v;
    }
    // A button clicked as the user would (ignored while disabled).
    void Click(u32 button) {
        ASSERT_NE(button, 0u);
        Do([&] { FrameSendMessage(button, 64, 0, 0); });
    }
    size_t Sounded(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        size_t n = 0;
        for (const std::u16string& s : VnSounds()) n += s == name;
        return n;
    }
    void Result(u32 code, std::vector<u32> words) {
        words.resize(4);
        Notify(code, uintptr_t(words.data()));
    }
    // The bytes of a sent message's array field as words or bytes.
    static std::vector<u32> Words(const loopsrv::Field& f) {
        std::vector<u32> out(f.bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), f.bytes.data(), out.size() * 4);
        return out;
    }

    std::vector<u32> offered;
};

}  // namespace kvtest
