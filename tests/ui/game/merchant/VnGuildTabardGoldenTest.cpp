// The tabard designer's pickers as the player sees them, laid out by the
// content's own forms: the three colour radio buttons with the palette of the
// targeted part and the brightness slider, the pattern arrows, and the
// emblem strip in two rows with the guild's emblem selected and scrolled to.
// Emblems with a picture show a white diamond turned a quarter; the others
// show the bare cell. The figure is hidden, so the picture does not follow
// the composite's art. To make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='VnTabardGolden.*'

#include "VnFixture.h"

#include "base/rtl/Random.h"
#include "client/GuCliApi.h"
#include "const/ConstWorld.h"
#include "frames/FrForm.h"
#include "ui/game/merchant/VnGuildTabard.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"

namespace kvtest {
namespace {

constexpr u32 kTabardForms = 0x4206;

// An image of w x h into archive file id, pixel by pixel (A8R8G8B8).
template <class Pixel>
void WriteImage(u32 id, u32 w, u32 h, Pixel pixel) {
    u8** image = ImgMemCreate(A8R8G8B8, {w, h}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) p[y * w + x] = pixel(x, y);
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"image.dds", image, nullptr, A8R8G8B8, {w, h}, 1));
    MemFree(image);
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

// Within `width` of a cell's edge.
bool Edge(u32 x, u32 y, u32 cell, u32 width) {
    const u32 cx = x % cell, cy = y % cell;
    return cx < width || cy < width || cx >= cell - width || cy >= cell - width;
}

// The art the pickers draw over each other, with its clear parts: a white
// diamond of 128 x 128 (the cell takes its second level) with a dark notch on its left point (the notch shows which way the
// cell turns the picture); the emblem cell's light frame, amber selection
// ring and blue background; the swatch's frames and its white shape.
void WriteTabardArt() {
    for (u32 e = 0; e < ConstWorldGetCount(); ++e)
        if (const u32 file = *ConstWorldGetEntry(e))
            WriteImage(file, 128, 128, [](u32 x, u32 y) {
                const s32 dx = s32(x) - 64, dy = s32(y) - 64;
                const bool inside = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 52;
                return !inside ? 0u : x < 32 ? 0xFF202020u : 0xFFFFFFFFu;
            });
    WriteImage(61201, 256, 64, [](u32 x, u32 y) {
        switch (x / 64) {
            case 0: return Edge(x, y, 64, 2) ? 0xFFE0E0E0u : 0u;
            case 1: return Edge(x, y, 64, 6) && !Edge(x, y, 64, 2) ? 0xFFDCAA3Cu : 0u;
            case 2: return 0xFF34405Au;
            default: return 0u;
        }
    });
    WriteImage(175123, 128, 32, [](u32 x, u32 y) {
        switch (x / 32) {
            case 0: return Edge(x, y, 32, 2) ? 0xFF808080u : 0u;
            case 1: return Edge(x, y, 32, 3) ? 0xFFDCAA3Cu : 0u;
            case 2: return Edge(x, y, 32, 3) ? 0xFFFFFFFFu : 0u;
            default: return Edge(x, y, 32, 4) ? 0u : 0xFFFFFFFFu;
        }
    });
}

class VnTabardGolden : public VnFixture {
protected:
    VnTabardGolden() { layOut = true; }
    void SetUp() override {
        VnFixture::SetUp();
        if (HasFatalFailure()) return;
        InvWriteSheet(111776, 128, 64, 21, 21);
        WriteTabardArt();
        const std::u16string forms = ContentForms("VnGuild") + ContentForms("VnGuld") + ContentForms("GmView-Vendor");
        ASSERT_NE(forms.find(u"[VnGuildTabard-Full]"), std::u16string::npos) << "the content's forms";
        WriteText(kTabardForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kTabardForms, name);
            FrameLoadForms(name);
        });
    }
};

TEST_F(VnTabardGolden, ThePickersShowTheGuildsTabard) {
    // Emblem 120 has a picture; so do 1 to 4 at the strip's start.
    std::vector<loopsrv::Field> f = {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Text(u"Iron Order"), Text(u"IRN"),
                                     Num(50)};
    for (u32 w : {0x3Au, 0x52u, 0xF1u, 4u, 17u, 120u, 77u, 3u, 10u, 0u}) f.push_back(Num(w));
    ASSERT_TRUE(Recv(292, f));
    ASSERT_TRUE(Recv(284, {Num(4), loopsrv::Bytes(std::vector<u8>(16, 0xA1)), Num(5)}));
    SetGold(1000);
    Do([] { RandomSeed(7, 11); });
    ChCliTransaction t{};
    t.kind = kVnKindTabard;
    t.agent = kMerchant;
    t.isNew = 1;
    t.value = 500;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    const u32 page = Page(0);
    ASSERT_NE(page, 0u);
    Do([&] { FrameShow(FrameGetChild(page, kVnTabDoll), 0); });
    // The background targeted: its palette at brightness 10, hue 3 chosen.
    Click(Of(Of(page, kVnTabColor), kVnColorBackground));
    Run(400);
    const u32 emblems = Of(Of(page, kVnTabEmblem), kVnEmblemView);
    CtlViewBarState s{};
    Do([&] { CtlViewGetHorzState(emblems, &s); });
    ASSERT_GT(s.position, 0) << "scrolled to the guild's emblem";
    bool arrows = false, cells = false;
    for (const GameUiDrawItem& d : DrawList(page)) {
        arrows |= d.file == 111776;
        cells |= d.frame && FrameGetParent(d.frame) == CtlViewGetContent(emblems);
    }
    EXPECT_TRUE(arrows) << "the pattern arrows";
    EXPECT_TRUE(cells) << "the emblem cells";
    Golden("tabard-designer", 8, 400);
}

}  // namespace
}  // namespace kvtest
