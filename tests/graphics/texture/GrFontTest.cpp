/*
 * Exercises the font code at three depths: raw glyph records, text measuring, and text models
 * turned into textured geometry. The measuring tests go through one helper that calls the font
 * with a huge width limit, so widths come out in the font's own pixels. The range tests write a
 * glyph file into a temporary directory and drive time by hand, since unloading depends on idle
 * time. The model tests either hook material creation and page vertices, collecting copies in
 * globals that each test clears before use, or replay the commands a recording back end received.
 */
#include "graphics/texture/GrFont.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/RecordingBackEnd.h"
#include "base/rtl/Log.h"
#include "graphics/FakeServices.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrStage.h"
#include "graphics/texture/GrTexture.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrFontBuiltIn.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexSheet.h"
#include "image/FntColor.h"
#include "image/FntRle.h"

namespace {

// Walks the table by adding each record's parsed size to the offset, so one wrong size derails
// every record after it. The assertion on a zero size also keeps the loop from spinning in place.
// Glyph rows must end within 21 and widths within 18, the metrics the default font reports.
TEST(GrFontBuiltIn, HoldsOneRecordPerCharacterFrom33To126) {
    u32 offset = 0, records = 0;
    FntGlyph g;
    while (offset < GrFontBuiltInSize) {
        const u32 bytes = FntGlyphParse(&g, GrFontBuiltInData, GrFontBuiltInSize, offset, 0);
        ASSERT_NE(bytes, 0u);
        const FntSize s = FntGlyphBounds(&g, GrFontBuiltInData, GrFontBuiltInSize);
        FntRleReader r;
        FntRleOpen(&r, GrFontBuiltInData + offset, GrFontBuiltInData + GrFontBuiltInSize);
        EXPECT_LE(r.top + s.height, 21u);
        EXPECT_LE(s.width, 18u);
        offset += bytes;
        ++records;
    }
    // 126 - 33 + 1 = 94. The loop leaves once the offset reaches the table size, so a short or
    // surplus record shows up here.
    EXPECT_EQ(records, 94u);
}

// Measures on one line without any cut: the limit of 1e9 is beyond any test string, and a height
// of 21 equals the font's own cell height, so the scale is 1. The count is the number of source
// characters consumed, escapes included.
float Width(HGrFont f, const std::u16string& text, u32 flags = 0, u32* count = nullptr) {
    float w = 0;
    u32 c = 0;
    GrFontMeasureText(f, text.c_str(), u32(text.size()), 1e9f, 21.0f, flags, &c, &w);
    if (count) *count = c;
    return w;
}

TEST(GrFont, DefaultFontMeasures) {
    HGrFont f = GrFontCreateDefault();
    u32 m[2];
    GrFontGetMetrics(m, f);
    EXPECT_EQ(m[0], 18u);
    EXPECT_EQ(m[1], 21u);
    // Characters without a glyph (space, 127 and above) take the space width 6.
    EXPECT_EQ(Width(f, u" "), 6.0f);
    EXPECT_EQ(Width(f, u"\x7F"), 6.0f);
    EXPECT_EQ(Width(f, u"\x100"), 6.0f);
    for (char16_t c = 33; c <= 126; ++c) EXPECT_GT(Width(f, std::u16string(1, c)), 0.0f) << int(c);
    EXPECT_GT(Width(f, u"AB"), Width(f, u"A"));
    // Underscore escapes: "A_B" counts 3 and measures as "AB"; "A__B" as "A_B".
    u32 count;
    EXPECT_EQ(Width(f, u"A_B", GR_FONT_ESCAPES, &count), Width(f, u"AB"));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Width(f, u"A__B", GR_FONT_ESCAPES), Width(f, u"A_B"));
    // A limit below the first glyph: nothing fits.
    float w = 1;
    // Both outputs hold nonzero values going in (count is 3 from the escape check, w is 1), so the
    // zeros below prove that the call writes them even when nothing fits.
    GrFontMeasureText(f, u"W", 1, 1.0f, 21.0f, 0, &count, &w);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(w, 0.0f);
    // Units scale with the height.
    EXPECT_FLOAT_EQ(Width(f, u"W") * 2, [&] {
        float w2;
        GrFontMeasureText(f, u"W", 1, 1e9f, 42.0f, 0, nullptr, &w2);
        return w2;
    }());
    HandleClose(f);
}

std::vector<std::u16string> g_log;
void Sink(u32, const char16_t* text) { g_log.push_back(text); }
u32 g_now = 0;
// Replaces the font's time source, so a test moves time by assigning g_now and no test has to
// wait.
u32 Clock() { return g_now; }

// Gives each test its own directory and the manual clock. Teardown puts the default clock back,
// because the setting outlives the test, and deletes range.fnt first, because rmdir only removes
// an empty directory.
class GrFontRanges : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/grfontXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        GrFontSetClock(Clock);
    }
    void TearDown() override {
        GrFontSetClock(nullptr);
        std::remove((dir + "/range.fnt").c_str());
        rmdir(dir.c_str());
    }
    // Widens byte by byte, which is correct as long as the path is plain ASCII, as the temporary
    // directory's is.
    std::u16string Name(const std::string& file) {
        std::string p = dir + "/" + file;
        return std::u16string(p.begin(), p.end());
    }
    std::string dir;
};

// Follows a range through its states as the checks see them: 2 before its first use, 0 once
// measuring has loaded it, 4 after being freed for idleness, and 0 again on the next use. A range
// whose file cannot be opened ends in state 1.
TEST_F(GrFontRanges, MissingFileIsLoggedOnceAndIdleRangesReload) {
    // The built-in records again, as a range file for 0x100 onwards.
    FILE* out = std::fopen((dir + "/range.fnt").c_str(), "wb");
    std::fwrite(GrFontBuiltInData, 1, GrFontBuiltInSize, out);
    std::fclose(out);
    const u32 metrics[2] = {18, 21};
    HGrFont f = GrFontCreate(0, metrics);
    GrFontAddRange(f, 0x100, 0x100 + 94, Name("range.fnt").c_str());
    GrFontAddRange(f, 0x200, 0x300, Name("missing.fnt").c_str());
    g_log.clear();
    LogAddSink(Sink);
    // Two characters of the failed range at the space width of 6 give 12. The second measurement
    // then hits the same range again, and the single log line counted below shows that a failed
    // range is not retried.
    EXPECT_EQ(Width(f, u"\x200\x201"), 12.0f);
    EXPECT_EQ(Width(f, u"\x202"), 6.0f);
    LogRemoveSink(Sink);
    // Counts only lines with this range's message, so other log output cannot disturb the result.
    u32 failures = 0;
    for (const auto& l : g_log) failures += l.find(u"Failed to load font range 0x200 - 0x300") != std::u16string::npos;
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(GrFontRangeState(f, 1), 1u);

    // The range is used while the clock stands at 1000. At 301000 it has been idle for exactly
    // 300000 ms and stays; one millisecond later it goes.
    g_now = 1000;
    GrFontFrameUpdate();
    EXPECT_EQ(GrFontRangeState(f, 0), 2u);
    const float a = Width(f, u"\x120");  // character 33 + 0x20 of the block: 'A'
    EXPECT_EQ(GrFontRangeState(f, 0), 0u);
    EXPECT_GT(a, 0.0f);
    g_now = 1000 + 300000;
    GrFontFrameUpdate();
    GrFontFreeIdleRanges();
    EXPECT_EQ(GrFontRangeState(f, 0), 0u);  // exactly 300000 ms: kept
    g_now += 1;
    GrFontFrameUpdate();
    GrFontFreeIdleRanges();
    EXPECT_EQ(GrFontRangeState(f, 0), 4u);
    // Loads the range again from disk, so range.fnt has to exist until here. Equal widths show
    // that the reloaded glyphs match the first load.
    EXPECT_EQ(Width(f, u"\x120"), a);
    EXPECT_EQ(GrFontRangeState(f, 0), 0u);
    HandleClose(f);
}

// Both ranges read the same cut file. The first needs all 94 records and fails as a whole, so even
// 0x100, whose record is intact, falls back to the space width. The second covers only 10
// characters, finds them before the cut and loads; 0x409 is its last one.
TEST_F(GrFontRanges, DamagedRangeFailsAndRecordsPastTheEndAreIgnored) {
    std::vector<u8> data(GrFontBuiltInData, GrFontBuiltInData + GrFontBuiltInSize);
    data.resize(data.size() - 1);  // the last record is cut
    FILE* out = std::fopen((dir + "/range.fnt").c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    const u32 metrics[2] = {18, 21};
    HGrFont f = GrFontCreate(1, metrics);
    GrFontAddRange(f, 0x100, 0x100 + 94, Name("range.fnt").c_str());
    GrFontAddRange(f, 0x400, 0x400 + 10, Name("range.fnt").c_str());  // the file holds 93 more
    EXPECT_EQ(Width(f, u"\x100"), 6.0f);
    EXPECT_EQ(GrFontRangeState(f, 0), 1u);
    EXPECT_GT(Width(f, u"\x409"), 0.0f);
    EXPECT_EQ(GrFontRangeState(f, 1), 0u);
    HandleClose(f);
}

// Each placed page's A4R4G4B4 pixels, read back from its sheet.
std::vector<std::vector<u16>> g_images;
u32 g_imageWidth = 0;
// Copies the page's rectangle (left, top, right, bottom) out of its 256 x 256 sheet; the pitch of
// 512 is 256 pixels of 2 bytes. It is a separate void function because ASSERT macros cannot be
// used in one that returns a value.
void RecordPage(CRefObject* texture) {
    u32 rect[4];
    ASSERT_EQ(GrTextureSheetPieceGetRect(texture, rect), 1u);
    const u32 w = rect[2] - rect[0];
    std::vector<u16> sheet(256 * 256), pixels;
    DdiTextureBlt(ObjGetInnerId(texture), sheet.data(), A4R4G4B4, 512, 0);
    for (u32 row = rect[1]; row < rect[3]; ++row)
        pixels.insert(pixels.end(), sheet.begin() + row * 256 + rect[0],
                      sheet.begin() + row * 256 + rect[2]);
    g_images.push_back(pixels);
    g_imageWidth = w;
}
u32 g_materials = 0;
// Captures the page at the moment its material is requested, when its texture is already filled.
// The checked arguments must be the same for every page. The reference added here belongs to the
// caller.
CRefObject* MaterialCreate(CRefObject* texture, u32 op, u32 arg, u32 flags, u32 sort) {
    RecordPage(texture);
    EXPECT_EQ(op, 7u);
    EXPECT_EQ(arg, 410u);
    EXPECT_EQ(flags, 0x3E0u);
    EXPECT_EQ(sort, 0u);
    ++g_materials;
    FakeMaterial* m = new FakeMaterial;
    m->AddRef();
    return m;
}

std::vector<std::vector<float>> g_pages;
// A vertex is five floats: a position of three, then u and v. They are copied, so the checks do
// not depend on the font's buffer living on.
void PageVertices(const float* v, u32 count) { g_pages.emplace_back(v, v + 5 * count); }

// The hook table is a local, so the hooks have to be reset before the test returns. Materials,
// model parts and recorded vertex pages must agree in number, one of each per page.
TEST(GrFontModel, OneMaterialAndGeosetPerPageWithInsetCoordinates) {
    FakeServices materials;
    const GrFontServices fakes = {MaterialCreate, PageVertices};
    g_pages.clear();
    GrFontSetHooksForTest(&fakes);
    HGrFont f = GrFontCreateDefault();
    const float pos[3] = {10, 20, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    std::u16string text(60, u'W');  // several slices
    g_materials = 0;
    HHandle model = GrFontBuildModel(f, text.c_str(), u32(text.size()), 21.0f, pos, clip,
                                     0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    GrModel* m = GrModelFromHandle(model);
    EXPECT_EQ(m->parts.size(), size_t(g_materials));
    EXPECT_GE(g_materials, 1u);
    ASSERT_EQ(g_pages.size(), size_t(g_materials));
    // Quads of neighbouring slices meet; left vertices are inset by +1/512 and
    // right ones by -1/512 in u, all by +1/512 in v.
    const std::vector<float>& v = g_pages[0];
    // Two quads of four vertices with five floats each make 40. Vertex 1 is on the right edge of
    // quad 0 and vertex 4 on the left edge of quad 1.
    ASSERT_GE(v.size(), 40u);
    EXPECT_EQ(v[5 * 1 + 0], v[5 * 4 + 0]);
    const float u0 = v[5 * 0 + 3], u1 = v[5 * 1 + 3];
    // Takes the inset back out. 1/512 is half a texel of a 256-texel sheet, so u1 is stored as
    // 511/512 and becomes 1, which is column 256.
    const float placedU0 = u0 - 1.0f / 512, placedU1 = u1 + 1.0f / 512;
    EXPECT_FLOAT_EQ(placedU0, 0.0f);  // slice 0 starts at the sheet's left edge
    EXPECT_FLOAT_EQ(placedU1 * 256, 256.0f);  // and is a full 256 columns wide
    EXPECT_FLOAT_EQ(v[5 * 0 + 4], v[5 * 1 + 4]);
    EXPECT_FLOAT_EQ((v[5 * 0 + 4] - 1.0f / 512) * 256, 0.0f);
    EXPECT_FLOAT_EQ((v[5 * 4 + 4] - 1.0f / 512) * 256, 32.0f);  // slice 1: one band (22 rows, 32) below
    HandleClose(model);
    // Short text: one slice, the page's rows cut to what was drawn.
    g_materials = 0;
    model = GrFontBuildModel(f, u"Hi", 2, 21.0f, pos, clip, 0xFF00FF00, GR_FONT_UNDERLINE);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(g_materials, 1u);
    HandleClose(model);
    // Underscore escapes: "A__B" draws as "A_B" does without escapes; "A_B"
    // draws "AB" with B underlined on the last line row.
    auto draw = [&](const char16_t* t, u32 flags) {
        // Clearing first leaves only this call's pages in the list. The pixels were copied while
        // the model was built, so it can be closed before they are compared.
        g_images.clear();
        HHandle mdl = GrFontBuildModel(f, t, u32(std::u16string(t).size()), 21.0f, pos, clip,
                                       0xFFFFFFFF, flags);
        HandleClose(mdl);
        EXPECT_EQ(g_images.size(), 1u);
        return g_images.empty() ? std::vector<u16>() : g_images[0];
    };
    EXPECT_EQ(draw(u"A__B", GR_FONT_ESCAPES), draw(u"A_B", 0));
    const std::vector<u16> plain = draw(u"AB", 0), marked = draw(u"A_B", GR_FONT_ESCAPES);
    ASSERT_EQ(plain.size(), marked.size());
    // The break leaves a row at its first differing pixel, so changedRows counts rows, not pixels.
    u32 changedRows = 0, lastChangedRow = 0;
    for (u32 row = 0; row < plain.size() / g_imageWidth; ++row)
        for (u32 col = 0; col < g_imageWidth; ++col)
            if (plain[row * g_imageWidth + col] != marked[row * g_imageWidth + col]) {
                ++changedRows;
                lastChangedRow = row;
                break;
            }
    EXPECT_EQ(changedRows, 1u);
    EXPECT_EQ(lastChangedRow, 20u);  // line row 20 of 21
    HandleClose(f);
    GrFontSetHooksForTest(nullptr);
    // With its own services the text gets real sheets and materials (the
    // real material services too, not the fakes above).
    const GrMaterialLightServices* fakeMaterials = GrSetMaterialLightHooksForTest(nullptr);
    HGrFont g = GrFontCreateDefault();
    HHandle own = GrFontBuildModel(g, u"Hi", 2, 21.0f, pos, clip, 0xFFFFFFFF, 0);
    EXPECT_NE(own, nullptr);
    HandleClose(own);
    HandleClose(g);
    GrSetMaterialLightHooksForTest(fakeMaterials);
    FntColorSweep(1);
}

}  // namespace

// A text model drawn on the recording back end: everything the back end asks
// through the callback table resolves to the page's real texture and pass.
TEST(GrFontModel, ADrawnTextModelResolvesItsTexturesPassAndPixels) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(back.callbacks, nullptr);
    for (u32 kind = 0; kind < 2; ++kind) GrTransIdentity(kind);
    GrTransMultPerspective(GR_TRANS_PROJECTION, 1.2f, 1000);
    GrTransIdentity(GR_TRANS_MODEL);
    HGrFont font = GrFontCreateDefault();
    const float pos[3] = {-10, -10, 100}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    HHandle model = GrFontBuildModel(font, u"Hi", 2, 21.0f, pos, clip, 0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    GrModelSetView(model);
    // Drops what setup recorded, so that the batch found below can only come from this render.
    back.Clear();
    GrDeviceRender(device, 1, &model, 0);
    GrDeviceFlush(device);

    const auto batches = back.Find(DDI_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    u32 shading = 0xFFFFFFFF, textureSet = 0xFFFFFFFF, draws = 0;
    const std::vector<u8>& bytes = batches[0].bytes;
    // Commands follow the batch header back to back with differing sizes, so each one's own size
    // leads to the next. The bytes are copied out because a command need not be aligned in the
    // byte buffer.
    for (u32 at = sizeof(GrDdiDrawBatch); at < bytes.size();) {
        GrDdiCommand cmd;
        std::memcpy(&cmd, bytes.data() + at, sizeof cmd);
        if (cmd.opcode == DDI_BATCH_SET_MATERIAL)
            shading = GrDdiRead<GrDdiBatchSetMaterial>(bytes.data() + at).kind;
        else if (cmd.opcode == DDI_BATCH_SET_DATA)
            textureSet = GrDdiRead<GrDdiBatchSetData>(bytes.data() + at).dataId;
        else
            ++draws;
        at += cmd.size;
    }
    // Every opcode other than the two setters was counted as a draw, so 1 also means that the
    // batch holds no other kind of command.
    EXPECT_EQ(draws, 1u);
    const GrDdiCallbacks& cb = *back.callbacks;

    // Slot 0: the page's texture set.
    u32 count = 0;
    const u32* ids = nullptr;
    cb.DdiTextureSetGetIds(textureSet, &count, &ids);
    ASSERT_EQ(count, 1u);
    // Slot 23: one pass sampling texture slot 0.
    u32 limits[8] = {8, 8, 8, 8, 8, 8, 8, 8};
    GrStageRecord records[8];
    u32 flags = 0, last = 0;
    ASSERT_EQ(cb.DdiMaterialBind(shading, 0, limits, records, &flags, &last), 1u);
    EXPECT_EQ(last, 1u);
    ASSERT_GE(limits[0], 2u);
    EXPECT_EQ(records[0].textureSlot, 0);
    // Slots 34 and 31: the page's pixels hold the glyphs.
    GrDdiSize size{};
    u32 levels = 0, textureFlags = 0;
    cb.DdiTextureGetData(ids[0], &size, &levels, &textureFlags);
    ASSERT_EQ(size.width, 256u);
    std::vector<u32> pixels(size.width * size.height);
    cb.DdiTextureBlt(ids[0], pixels.data(), A8R8G8B8, size.width * 4, 0);
    u32 inked = 0;
    // The top byte of A8R8G8B8 is alpha, so this counts pixels that are not fully transparent.
    for (u32 p : pixels) inked += (p >> 24) != 0;
    EXPECT_GT(inked, 20u);

    HandleClose(model);
    HandleClose(font);
    HandleFree(device);
    FntColorSweep(1);
}
