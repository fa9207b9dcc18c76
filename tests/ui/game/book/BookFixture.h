#pragma once
// A running client whose own inventory holds books of our own small rows of
// the book table, their page items and the page texts, with the viewer
// opened through the world view as the server opens it.

#include "../inventory/InvFixture.h"

#include <string>
#include <vector>

#include "client/CliUiMsg.h"
#include "const/ConstItem.h"
#include "frames/FrApi.h"
#include "sound/SndMain.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/book/BkUtil.h"

namespace kvtest {

inline std::vector<std::u16string>& BookSounds() {
    static std::vector<std::u16string> s;
    return s;
}

class BookFixture : public InvFixture {
protected:
    // Rows: 0 a page-turning book of 3 pages, 1 another of 2, 2 an album of
    // 2, 3 a page-turning book without pages, 4 one of 12 pages without items.
    static constexpr u32 kBookA = 600, kBookB = 601, kAlbum = 602, kEmpty = 603, kLong = 604;
    static constexpr u32 kPage1 = 610, kPage2 = 611, kOther = 612;
    static constexpr u32 kKey1 = 501, kKey2 = 502, kKey3 = 503;
    // Rows a test of its own may set; all are given back.
    static constexpr u32 kRowsSet = 8;

    void SetUp() override {
        InvFixture::SetUp();
        BookSounds().clear();
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { BookSounds().push_back(name ? name : u""); });
        entriesA = {{kKey1, 0, 7, 9001}, {kKey2, 1, 4, 0}, {kKey3, 2, 0, 9003}};
        entriesB = {{kKey1, 0, 0, 0}, {kKey2, 1, 0, 0}};
        entriesLong.clear();
        for (u32 i = 0; i < 12; ++i) entriesLong.push_back({kBkNoKey, i, 0, 0});
        SetRow(0, 0, 2, entriesA);
        SetRow(1, 0, 0, entriesB);
        SetRow(2, 2, 0, entriesB);
        SetRow(3, 0, 0, {});
        SetRow(4, 0, 0, entriesLong);
        BookItem(kBookA, 0, 0b101);
        BookItem(kBookB, 1, 0);
        BookItem(kAlbum, 2, 0b01);
        BookItem(kEmpty, 3, 0);
        BookItem(kLong, 4, 0);
        ValueItem(kPage2, kKey2);
        ValueItem(kOther, 9999);
        Put(kBookA, 0, 0);
        Put(kBookB, 0, 1);
        Put(kAlbum, 0, 2);
        Put(kEmpty, 0, 3);
        Put(kLong, 0, 4);
        Put(kPage2, 0, 5);
        Put(kOther, 0, 6);
        ASSERT_TRUE(Recv(316, {Num(0), Num(0), Text(u"First"), Text(u"Lost1"), Text(u"Body1"), Text(u"c1")}));
        ASSERT_TRUE(Recv(316, {Num(0), Num(1), Text(u"Second"), Text(u"Lost2"), Text(u"Body2"), Text(u"")}));
        Run(16);
        ForgetSent();
    }
    void TearDown() override {
        ISndMain::SetPlayTrace(nullptr);
        for (u32 row = 0; row < kRowsSet; ++row) Do([&] { ConstItemSetBookRowForTest(row, nullptr); });
        InvFixture::TearDown();
    }

    void SetRow(u32 row, u32 kind, u32 flags, const std::vector<ConstItemBookEntry>& entries) {
        ConstItemBookRow r{row, kind, flags, kBkNoTitle, 0, nullptr, nullptr};
        if (!entries.empty()) r.first = entries.data(), r.end = entries.data() + entries.size();
        Do([&] { ConstItemSetBookRowForTest(row, &r); });
    }
    static u32 Wide(u32 id, u32 value) { return (id << 20) | value; }
    void BookItem(u32 item, u32 row, u32 mask) { Item(item, 0, 0, 1, {Wide(647, row), Wide(648, mask)}); }
    // An item with a value (a page item carries its page's key).
    void ValueItem(u32 item, u32 value) {
        ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}));
        ASSERT_TRUE(Recv(357, {Num(item), Num(value), Num(1), Text(u"Page"), Num(0)}));
    }
    // The book item's page mask changes, as the server sends a known item
    // anew.
    void SetMask(u32 item, u32 row, u32 mask) {
        ASSERT_TRUE(Recv(358, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1),
                               Text(u"Thing"), Num(2), Num(Wide(647, row)), Num(Wide(648, mask))}));
        Run(16);
    }

    void Open(u32 item, u32 sound = 0) {
        const u32 r[2] = {item, sound};
        Notify(UI_MSG_BOOK_OPEN, uintptr_t(r));
        Run(16);
    }
    u32 Book() { return Find(u"Book"); }
    u32 Content() {
        u32 c = 0;
        Do([&] { c = Book() ? FrameGetChild(Book(), 0) : 0; });
        return c;
    }
    BkContext Context() {
        BkContext c{};
        Do([&] {
            if (BkContextExists()) c = *BkContextGet();
        });
        return c;
    }
    BkBook State() {
        BkBook b{};
        Do([&] {
            if (const BkBook* s = BkBookGetState()) b = *s;
        });
        return b;
    }
    void FromContent(u32 code, u32 value) {
        const FrNotifyInfo n{Content(), 0, code, value, 0};
        Send(Book(), FrMsgChildNotify, uintptr_t(&n));
        Run(16);
    }
    static std::u16string SoundName(u32 file) {
        char16_t name[8] = {};
        FileIdToName(file, name);
        return name;
    }

    std::vector<ConstItemBookEntry> entriesA, entriesB, entriesLong;
};

}  // namespace kvtest
