#pragma once
// The own inventory on the running client for the inventory windows' tests:
// five carried bags formed by bag items, the equipment bag, and items of the
// kinds the windows treat apart. A recorder frame keeps the notifications
// and child notifications it hears.

#include "../../GameUiContent.h"
#include "../../UiContent.h"

#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "client/ChCliHero.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/storage/File.h"
#include "client/ItCliApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/game/inventory/InvSlot.h"

namespace kvtest {

using loopsrv::Num;
using loopsrv::Text;

// A sheet of w x h into archive file id: cells of cw x ch, each a colour of
// its own from a small palette inside a dark outline; with `frame` only the
// outline of the whole sheet, clear inside (a border drawn in thirds).
inline void InvWriteSheet(u32 id, u32 w, u32 h, u32 cw, u32 ch, bool frame = false) {
    static const u32 kPalette[] = {0xFFC04030, 0xFF40A050, 0xFF4060C0, 0xFFD0A030, 0xFF9050B0, 0xFF30A0A0,
                                   0xFFE07020, 0xFF808080, 0xFF60C0E0, 0xFFB0D040, 0xFFE050A0, 0xFF705030};
    u8** image = ImgMemCreate(A8R8G8B8, {w, h}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    const u32 columns = w / cw ? w / cw : 1;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 cx = x % cw, cy = y % ch;
            const bool edge = cx < 2 || cy < 2 || cx >= cw - 2 || cy >= ch - 2;
            const u32 cell = (y / ch) * columns + x / cw;
            p[y * w + x] = frame ? (edge ? 0xFFE0E0E0u : 0u) : edge ? 0xFF202020u : kPalette[(cell + id) % 12];
        }
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"sheet.dds", image, nullptr, A8R8G8B8, {w, h}, 1));
    MemFree(image);
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

struct InvHeard {
    u32 code;
    u32 child;
    uintptr_t w;
    std::vector<u32> words;
};

inline std::vector<InvHeard>& InvRecorded() {
    static std::vector<InvHeard> s;
    return s;
}

// Keeps child notifications (with a move drop's record read out) and the
// notifications it registered (their first four words).
inline u32 InvRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        InvHeard h{n->code, n->childId, n->wparam, {}};
        if (n->code == INV_SLOT_NOTIFY_MOVE && n->wparam) {
            const auto* m = reinterpret_cast<const InvMoveDrop*>(n->wparam);
            h.words = {m->item, m->split};
        }
        InvRecorded().push_back(h);
        return 0;
    }
    if (info->code >= FrMsgUiBase) {
        InvHeard h{info->code, 0, w, {}};
        // The words of the records the inventory broadcasts; other codes keep none.
        size_t words = 0;
        switch (info->code) {
            case UI_MSG_ITEM_MOVE_REQUEST:
            case UI_MSG_UPGRADE_REQUEST: words = 4; break;
            case UI_MSG_ITEM_DROP_ON_AGENT:
            case UI_MSG_DYE_OPEN:
            case UI_MSG_SALVAGE_KIT: words = 2; break;
            default: break;
        }
        if (w) h.words.assign(reinterpret_cast<const u32*>(w), reinterpret_cast<const u32*>(w) + words);
        InvRecorded().push_back(h);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class InvFixture : public GameUiContent {
protected:
    static constexpr u32 kOwn = 40, kEquipBag = 50, kAuxBag = 56;
    // Bag i is formed by item kBagItem + i and has id kBagId + i.
    static constexpr u32 kBagItem = 100, kBagId = 41;
    static constexpr u32 kUsable = 0x1000000;

    void SetUp() override {
        GameUiContent::SetUp();
        InvRecorded().clear();
        EnterWorld(12, 0, kOwn);
        ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
        ASSERT_TRUE(Bag(2, 0, kEquipBag, 9, 0));
        for (u32 i = 0; i < 5; ++i) {
            Item(kBagItem + i, 3, 0, 1, {}, bagModel);
            ASSERT_TRUE(Bag(1, i, kBagId + i, i == 1 ? 20 : 10, kBagItem + i));
        }
        Run(16);
        ForgetSent();
    }
    void TearDown() override {
        InvRecorded().clear();
        GameUiContent::TearDown();
    }
    bool Bag(u32 kind, u32 index, u32 bagId, u32 slots, u32 item) {
        return Recv(323, {Num(kOwn), Num(kind), Num(index), Num(bagId), Num(slots), Num(item)});
    }
    // An item of a type with its info flags, quantity, modifiers and model.
    void Item(u32 item, u32 type, u32 flags = 0, u32 quantity = 1, std::vector<u32> modifiers = {}, u32 model = 77) {
        // Row 1 of the item table: an item with a row may yield materials.
        ASSERT_TRUE(Recv(355, {Num(item), Num(model), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}));
        std::vector<loopsrv::Field> info = {Num(item), Num(0), Num(quantity), Text(u"Thing"), Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(Num(m));
        ASSERT_TRUE(Recv(357, info));
    }
    static u32 Modifier(u32 id, u32 value) { return (id << 20) | (value << 8); }
    // Into a carried bag (by index) at a slot, or onto an equipment position.
    void Put(u32 item, u32 bag, u32 slot) { ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(kBagId + bag), Num(slot)})); }
    void Equip(u32 item, u32 position) { ASSERT_TRUE(Recv(322, {Num(kOwn), Num(item), Num(kEquipBag), Num(position)})); }
    // The server moves a placed item: into a carried bag, or onto a position.
    void Move(u32 item, u32 bag, u32 slot) { ASSERT_TRUE(Recv(335, {Num(kOwn), Num(item), Num(kBagId + bag), Num(slot)})); }
    void MoveToEquip(u32 item, u32 position) {
        ASSERT_TRUE(Recv(335, {Num(kOwn), Num(item), Num(kEquipBag), Num(position)}));
    }
    // Hero 3 "Koss" joins with agent and inventory `hero` and an equipment bag.
    void Hero(u32 hero, u32 equipBag) {
        Do([&] {
            ChCliHeroData data{};
            data.hero = 3;
            data.name = u"Koss";
            HeroDataAdd(&data);
            HeroActivate(3, hero, hero, 0);
        });
        ASSERT_TRUE(Recv(328, {Num(hero), Num(1)}));
        ASSERT_TRUE(Recv(323, {Num(hero), Num(2), Num(0), Num(equipBag), Num(9), Num(0)}));
    }
    void Destroy(u32 item) { ASSERT_TRUE(Recv(354, {Num(0), Num(item)})); }

    // A recorder under the game frame, listening to the codes.
    u32 Recorder(std::initializer_list<u32> codes = {}) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(game, 0, 300 + u32(recorders++), InvRecorderProc, 0, nullptr);
            for (u32 c : codes) FrameRegisterNotify(f, c);
        });
        return f;
    }
    std::vector<InvHeard> Heard(u32 code) {
        std::vector<InvHeard> out;
        for (const InvHeard& h : InvRecorded())
            if (h.code == code) out.push_back(h);
        return out;
    }
    u32 Send(u32 frame, u32 code, uintptr_t w = 0, uintptr_t l = 0) {
        u32 r = 0;
        Do([&] { r = FrMsgSend(FrFrameFromId(frame), code, w, l); });
        return r;
    }
    // A drag of kind carrying data over a frame: the query's answer.
    u32 Query(u32 frame, u32 kind, u32 data) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, kind, data, uintptr_t(&answer), 0, 0};
        Send(frame, FrMsgDragOver, uintptr_t(&d));
        return answer;
    }
    // The drop as the toolkit delivers it, with the answer the query gave.
    void DropOn(u32 frame, u32 kind, u32 data, u32 answer, u32 modifiers = 0) {
        const FrDragMsg d{1, 1, kind, data, uintptr_t(&answer), modifiers, 0};
        Send(frame, FrMsgDrop, uintptr_t(&d));
    }
    InvSlotView SlotView(u32 frame) {
        InvSlotView v{};
        Do([&] { EXPECT_TRUE(InvSlotGetView(frame, &v)); });
        return v;
    }

    int recorders = 0;
    // The model of the items that form the carried bags (set by a fixture's
    // constructor).
    u32 bagModel = 77;
};

}  // namespace kvtest
