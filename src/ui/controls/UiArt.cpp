/*
 * Maps art pieces to archive files and texel sizes, and draws the shared looks built from them.
 * Most helpers resolve a piece through UiArtGet and UiArtName, then hand name and size to the
 * frame calls that add textures, image lists or models to a content layer. Two handlers complete
 * the set: a toggle drawn over the engine button and a yes-or-no message box. The toggle's image
 * list is the one piece of shared state that changes.
 */
#include "ui/controls/UiArt.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "gen/content/ContentIds.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"

namespace IUiArt {

// Blend of the art's textures: alpha blending.
constexpr u32 kBlend = 7;
// The glow doubles what lies beneath it. Its layer blends through the vertex
// colour (0x100000), which the material rules accept only with a colour
// source and never with the constant colour: the vertex colour (0x20).
constexpr u32 kGlowBlend = 14;
constexpr u32 kGlowFlags = 0x100000 | 0x20;

// Indexed directly by UiArtPiece, so rows must follow the enum's order. A row left out still
// compiles: later pieces shift by one and the last becomes zero.
const UiArtInfo kArt[UI_ART_COUNT] = {
    {ContentIds::UiDlgBody, {128, 128}},
    {ContentIds::UiDlgBodySize3, {128, 128}},
    {ContentIds::UiDlgBodySize4, {128, 128}},
    {ContentIds::UiDlgBodySize34, {128, 128}},
    {ContentIds::UiDlgBodyFilled, {128, 128}},
    {ContentIds::UiDlgBackground, {128, 128}},
    {ContentIds::UiDlgTitle, {128, 32}},
    {ContentIds::UiDlgClose, {64, 16}},
    {ContentIds::UiBtnNormal, {32, 32}},
    {ContentIds::UiBtnPressed, {32, 32}},
    {ContentIds::UiBtnNormalAlt, {32, 32}},
    {ContentIds::UiBtnPressedAlt, {32, 32}},
    {ContentIds::UiBtnDisabled, {32, 32}},
    {ContentIds::UiBtnSmallNormal, {32, 32}},
    {ContentIds::UiBtnSmallPressed, {32, 32}},
    {ContentIds::UiBtnSmallDisabled, {32, 32}},
    {ContentIds::UiBtnGlow, {32, 32}},
    {ContentIds::UiBtnCheck, {128, 32}},
    {ContentIds::UiToggle, {64, 32}},
    {ContentIds::UiTipFrame, {32, 32}},
    {ContentIds::UiTipFrameColoured, {32, 32}},
    {ContentIds::UiTipClose, {64, 16}},
    {ContentIds::UiTipSeparator, {512, 32}},
    {ContentIds::UiBorderDefault, {32, 32}},
    {ContentIds::UiBorderBit1, {32, 32}},
    {ContentIds::UiBorderBit2, {32, 32}},
    {ContentIds::UiBorderBit4, {32, 32}},
    {ContentIds::UiBorderAlt, {32, 32}},
    {ContentIds::UiBorderSecond, {32, 32}},
    {ContentIds::UiArtBorderCell0, {16, 16}},
    {ContentIds::UiArtBorderCell1, {16, 16}},
    {ContentIds::UiArtBorderCell2, {16, 16}},
    {ContentIds::UiArtBanner, {256, 64}},
    {ContentIds::UiArtMarker, {16, 16}},
    {ContentIds::UiCaptionButtons, {128, 32}},
    {ContentIds::UiArtPanel, {128, 128}},
    {ContentIds::UiArtBand, {256, 64}},
    {ContentIds::UiEditNormal, {32, 16}},
    {ContentIds::UiEditFocused, {32, 16}},
    {ContentIds::UiEditImeSheet, {128, 128}},
    {ContentIds::UiListFrame, {32, 32}},
    {ContentIds::UiPageFrame, {32, 32}},
    {ContentIds::UiPageTab, {32, 32}},
    {ContentIds::UiPageTabSelected, {32, 32}},
    {ContentIds::UiHintFrame, {32, 32}},
    {ContentIds::UiHintFrame2, {32, 32}},
    {ContentIds::UiHintFrame4, {32, 32}},
    {ContentIds::UiHintClose, {32, 16}},
    {ContentIds::UiDropBox, {128, 32}},
    {ContentIds::UiDropBoxOpen, {128, 32}},
    {ContentIds::UiDropBoxDisabled, {128, 32}},
    {ContentIds::UiScrollArrowsH, {64, 16}},
    {ContentIds::UiScrollArrowsV, {64, 16}},
    {ContentIds::UiScrollTrackH, {16, 16}},
    {ContentIds::UiScrollTrackV, {16, 16}},
    {ContentIds::UiScrollThumbH, {16, 16}},
    {ContentIds::UiScrollThumbV, {16, 16}},
    {ContentIds::UiExpandPressed, {32, 32}},
    {ContentIds::UiExpandHover, {32, 32}},
    {ContentIds::UiExpandPicture, {64, 64}},
    {ContentIds::UiExpandArrow, {32, 32}},
};

// One strip shared by all toggles, loaded at the first draw and closed when the class exits.
HFrameImageList s_toggle = nullptr;

// The band's ends: 384 units over three quarters of the art's usable width.
constexpr float kBandEnd = 384, kBandScale = 0.75f;
// Texture coordinates stay one 256th inside the art's edges.
constexpr float kBandEdge = 1.0f / 256;

constexpr u32 kQuestionStyle = 0xA5000;
constexpr u32 kQuestionYesText = 25, kQuestionNoText = 26;

}  // namespace IUiArt

using namespace IUiArt;

UiArtInfo UiArtGet(UiArtPiece piece) {
    KV_ASSERTM(piece < UI_ART_COUNT, "UiArt: no such piece");
    return kArt[piece];
}

void UiArtName(UiArtPiece piece, char16_t* name) {
    FileIdToName(UiArtGet(piece).fileId, name);
}

// Empty or inverted rectangles are dropped, and the negated test rejects NaN as well. In that case
// outModel is not written, so the caller should initialise it.
void UiArtThirds(u32 frame, UiArtPiece piece, FrRectF rect, u32 layer, HHandle* outModel) {
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[4];
    UiArtName(piece, name);
    FrameAddTextureThirds(frame, rect, name, UiArtGet(piece).size, kBlend, 0, layer, outModel);
}

// Unlike UiArtThirds this does not test for an empty rectangle, and it hands back no model.
void UiArtGlow(u32 frame, FrRectF rect, u32 layer) {
    char16_t name[4];
    UiArtName(UI_ART_BTN_GLOW, name);
    FrameAddTextureThirds(frame, rect, name, UiArtGet(UI_ART_BTN_GLOW).size, kGlowBlend, kGlowFlags, layer, nullptr);
}

// The sheet size comes from the table while the cell size comes from the caller, so the two must
// agree: the 64 x 32 toggle art holds 32 x 16 cells two across and two down, enough for its three.
HFrameImageList UiArtLoadCells(UiArtPiece piece, FrSizeF cell, u32 count) {
    char16_t name[4];
    UiArtName(piece, name);
    return FrameImageListLoad(0, kBlend, 0, cell, UiArtGet(piece).size, name, count);
}

// Active alone picks cell 0, highlighted alone cell 1, both cell 2. With neither flag the call
// returns before touching outModel.
void UiArtDrawBorder(u32 frame, FrRectF rect, u32 layer, u32 highlighted, u32 active, HHandle* outModel) {
    if (!highlighted && !active) return;
    const UiArtPiece cell = highlighted ? (active ? UI_ART_BORDER_CELL2 : UI_ART_BORDER_CELL1) : UI_ART_BORDER_CELL0;
    // The border lies 2 units outside the rectangle on every side: {10, 10, 50, 30} is drawn as
    // {8, 8, 52, 32}.
    UiArtThirds(frame, cell, {rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2}, layer, outModel);
}

// The width is read through the pointer, which must not be null; the height is fixed at the art's
// 64. The last parameter is ignored.
void UiArtDrawBanner(u32 frame, const float* width, u32) {
    UiArtThirds(frame, UI_ART_BANNER, {0, 0, *width, 64}, 7);
}

void UiArtMarkerPaint(u32 frame, const FrPaintInfo* paint) {
    if (!(paint->layers & 1)) return;
    // With y growing upwards, y1 is the top edge. For x0 = 0 and y1 = 100 the 16 x 16 marker
    // covers x from -16 to 0 and y from 88 to 104, so it rises 4 units above the frame.
    const FrRectF& r = paint->outer;
    // Paint bit 0 rebuilds content layer 0, which is drawn in the parent's
    // area: the marker sits left of the frame.
    UiArtThirds(frame, UI_ART_MARKER, {r.x0 - 16, r.y1 - 12, r.x0, r.y1 + 4}, 0);
}

void UiArtBuildBandModel(u32 frame, FrSizeF size, u32 layer) {
    if (!(size.w > 0 && size.h > 0)) return;
    float end = kBandEnd, scale = kBandScale;
    // True below a width of 768, where two full ends would overlap. At 600 each end becomes 300
    // wide and the middle section shrinks to nothing.
    if (size.w - kBandEnd < kBandEnd) {
        end = size.w / 2;
        scale = end / kBandEnd;
    }
    // A width of 1000 gives edges at 0, 384, 616 and 1000. Snapping the shared edges once keeps
    // neighbouring sections free of gaps.
    const float xs[4] = {0, FrameSnapCoord(end), FrameSnapCoord(size.w - end), FrameSnapCoord(size.w)};
    const float outer = kBandEdge, inner = kBandEdge + scale * (1 - 2 * kBandEdge);
    // The right end reads the same art as the left, mirrored. Both inner edges use one coordinate,
    // so the middle repeats a single column: at scale 0.75 that is 1/256 + 0.75 * 254/256, about
    // 0.748.
    const float us[4] = {outer, inner, inner, outer};
    const float top = FrameSnapCoord(size.h);
    // v runs from the art's upper edge down; each section is two triangles.
    FrModelVertex v[18];
    for (u32 s = 0; s < 3; ++s) {
        const FrModelVertex lowLeft{xs[s], 0, 0, us[s], 1 - kBandEdge};
        const FrModelVertex lowRight{xs[s + 1], 0, 0, us[s + 1], 1 - kBandEdge};
        const FrModelVertex upLeft{xs[s], top, 0, us[s], kBandEdge};
        const FrModelVertex upRight{xs[s + 1], top, 0, us[s + 1], kBandEdge};
        // Both triangles run clockwise with y upwards; keep the winding the same if the corners
        // are reordered.
        const FrModelVertex quad[6] = {lowLeft, upLeft, lowRight, lowRight, upLeft, upRight};
        for (u32 i = 0; i < 6; ++i) v[s * 6 + i] = quad[i];
    }
    // No vertices are shared between triangles, so the indices simply count through 3 sections of
    // 6.
    u16 indices[18];
    for (u16 i = 0; i < 18; ++i) indices[i] = i;
    char16_t name[4];
    UiArtName(UI_ART_BAND, name);
    HHandle material = FrModelTextureMaterial(name, kBlend, 0x180);
    HHandle model = FrModelBuild(v, 18, indices, 18, material);
    HandleClose(material);
    FrameAddContent(frame, 1, &model, layer);
    // Only the local handle is given up here; the model was added to the frame's content just
    // before.
    HandleClose(model);
}

// Each step is added to its own point and does not accumulate. For count 3 there are 4 vertices
// and the index triples 0 1 1, 1 2 2, 2 3 3 and 3 0 0, the last closing the loop.
HHandle UiArtBuildOutline(FrPointF start, u32 count, const FrPointF* steps, const FrPointF* points) {
    if (count == 0) return nullptr;
    // The start adds one vertex, so count may reach 65534: the highest index is then 65534 and
    // still fits u16.
    KV_ASSERTM(count < 0xFFFF, "UiArt: outline of too many points");
    TArray<FrModelVertex> v(count + 1);
    TArray<u16> indices(3 * (count + 1));
    v.Add({start.x, start.y, 0, 0, 0});
    for (u32 i = 0; i < count; ++i) v.Add({points[i].x + steps[i].x, points[i].y + steps[i].y, 0, 0, 0});
    for (u32 i = 0; i <= count; ++i) {
        const u16 a = u16(i), b = u16(i == count ? 0 : i + 1);
        indices.Add(a);
        indices.Add(b);
        indices.Add(b);
    }
    return FrGr().GrGeosetCreate(v.Count(), kFrModelFormat, v.Ptr(), indices.Count(), indices.Ptr(), 0);
}

namespace {

// An on-off switch drawn from one strip of three cells.
class CToggle final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassExit() {
        HandleClose(s_toggle);
        // Cleared so that a later draw loads the strip again instead of using a closed handle.
        s_toggle = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgUpdate: {
                const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
                if (u->a != 0) return false;
                if (!s_toggle) s_toggle = UiArtLoadCells(UI_ART_TOGGLE, {32, 16}, 3);
                // Cell 2 is the disabled look and wins over the rest. Hovered, checked and pressed
                // share cell 1, so a hovered toggle looks the same whether it is on or off.
                u32 cell = 2;
                if (FrameIsEnabled(frameId))
                    cell = FrameIsMouseOver(frameId) || CtlBtnIsChecked(frameId) || CtlBtnIsPressed(frameId) ? 1 : 0;
                FrameAddImage(frameId, u->rect, s_toggle, cell, u->c, reinterpret_cast<HHandle*>(u->d));
                return true;
            }
            case FrMsgMeasure: *reinterpret_cast<const FrMeasureMsg*>(w)->out = {32, 16}; return true;
            case FrMsgGetMargins: *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0}; return true;
            default: return false;
        }
    }
};

// A message box asking yes or no.
class CQuestionBox final : public UiCtlInstance {
public:
    // Builds on the product message box and adds style bits to those already in the query, hence
    // the OR.
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), UiCtlMsgBoxProc);
        *q->style |= kQuestionStyle;
    }
    void OnAttach(uintptr_t w) override {
        DlgMsgSetButton4Text(frameId, TextChars(TextGet(kQuestionNoText)));
        DlgMsgSetButton6Text(frameId, TextChars(TextGet(kQuestionYesText)));
        // The creation parameter is the address of a text pointer, not the text itself. If either
        // is null, no message is set here.
        if (const auto* text = w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr) DlgMsgSetText(frameId, text);
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        if (info->code != FrMsgCreate) return false;
        // The dialog's look goes on top once the chain is attached.
        FramePushHandler(frameId, UiCtlDlgProc, 0);
        // Create counts as answered only if the frame is gone after the push; otherwise it is left
        // unanswered.
        return !FrameIsValid(frameId);
    }
};

}  // namespace

u32 UiArtToggleProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CToggle>::Proc(info, wparam, lparam);
}

u32 UiArtQuestionBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CQuestionBox>::Proc(info, wparam, lparam);
}
