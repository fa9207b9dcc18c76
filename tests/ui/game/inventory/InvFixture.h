#pragma once
// The world entered with an own inventory: a carried bag, storage panes and
// the item records the inventory windows' tests build on, a parent frame
// that keeps what its children answer, and helpers to make items.

#include "../../GameUi.h"

#include "client/ItCliApi.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {

// A frame that keeps every child notification {child, code, wparam}.
struct InvAnswer {
    u32 child, code;
    uintptr_t wparam;
    bool operator==(const InvAnswer&) const = default;
};
inline std::vector<InvAnswer>& InvAnswers() {
    static std::vector<InvAnswer> s;
    return s;
}
inline u32 InvParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify)
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) InvAnswers().push_back({n->childId, n->code, n->wparam});
    return FrameDefProc(info, w, l);
}

class InvFixture : public GameUi {
protected:
    static constexpr u32 kAgent = 40;
    static constexpr u32 kBag1 = 41, kStorage = 48;
    static constexpr u32 kStorageIndex = 8;

    void SetUp() override {
        GameUi::SetUp();
        InvAnswers().clear();
        EnterWorld(12, 1, kAgent);
        ASSERT_NE(View(), 0u);
        ASSERT_TRUE(Recv(328, {loopsrv::Num(kAgent), loopsrv::Num(0)}));
        Bag(1, 1, kBag1, 20);
        Bag(4, kStorageIndex, kStorage, 20);
        Run(16);
        ForgetSent();
    }
    // A bag of the own inventory: its kind, index, id and slot count.
    void Bag(u32 kind, u32 index, u32 id, u32 slots) {
        ASSERT_TRUE(Recv(323, {loopsrv::Num(kAgent), loopsrv::Num(kind), loopsrv::Num(index), loopsrv::Num(id),
                               loopsrv::Num(slots), loopsrv::Num(0)}));
    }
    // An item with its flags and stack; modifiers as the server codes them
    // (Modifier).
    void Item(u32 item, u32 flags = 0, u32 quantity = 1, std::vector<u32> modifiers = {},
              const char16_t* name = u"Sword", u32 type = 2) {
        ASSERT_TRUE(Recv(355, {loopsrv::Num(item), loopsrv::Num(77), loopsrv::Num(type), loopsrv::Num(0),
                               loopsrv::Num(0), loopsrv::Num(1), loopsrv::Num(0), loopsrv::Num(flags),
                               loopsrv::Num(0)}));
        std::vector<loopsrv::Field> f{loopsrv::Num(item), loopsrv::Num(0), loopsrv::Num(quantity), loopsrv::Text(name),
                                      loopsrv::Num(u32(modifiers.size()))};
        for (u32 m : modifiers) f.push_back(loopsrv::Num(m));
        ASSERT_TRUE(Recv(357, f));
    }
    void Place(u32 item, u32 bagId, u32 slot) {
        ASSERT_TRUE(Recv(322, {loopsrv::Num(kAgent), loopsrv::Num(item), loopsrv::Num(bagId), loopsrv::Num(slot)}));
    }
    static u32 Modifier(u32 id, u32 value) { return (id << 20) | (value << 8); }
    u32 Child(u32 id) { return FrameGetChild(View(), id); }
    u32 Row(u32 row) { return Child(kGmChildWindowFirst + row); }
    // A parent that keeps its children's answers.
    u32 Parent() {
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), 0, 250, InvParentProc, 0, u"InvTestParent"); });
        return f;
    }
    std::vector<u32> SentCodes() {
        std::vector<u32> out;
        for (const loopsrv::Msg& m : Sent()) out.push_back(m.code);
        return out;
    }
};

}  // namespace kvtest
