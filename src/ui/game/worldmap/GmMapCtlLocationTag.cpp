/*
 * Draws a location marker of the world map as two nested frames: a tag with an optional label, and
 * an icon that stacks picture layers. Composer turns the mission row, progress, state and hover
 * into a list of layers; Apply compares it with the list on display and rebuilds only what
 * differs. Pictures come from s_images, which is filled when the icon class starts and is
 * addressed by row number. State messages go from the tag to the icon, and clicks go from the icon
 * through the tag to its parent. Layer i of the list belongs to child kGmMapIconLayerFirst + i.
 */
#include "ui/game/worldmap/GmMapCtlLocationTag.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstColor.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/world/GmApi.h"

namespace IGmMapCtlLocationTag {

constexpr const char* kWho = "GmMapCtlLocationTag";
constexpr u32 kRedirect = 0x8000000, kPortList = 0x10000, kPartyIcon = 0x10000000;
constexpr u32 kCursor = 36880;
constexpr u32 kGreen = 0xFF00FF00;
constexpr u32 kBlinkUp = 0, kBlinkDown = 1;

// {texture w, h; cell w, h; cells; margins left, top, right, bottom; anchor x, y}.
struct Style {
    // The cells must fit the texture: style 2 cuts 128 x 128 into 16 cells of 32 x 32. The margins
    // are the part of a cell that does not count towards the icon's size, and the anchor is the
    // point of the cell that is put on the icon's centre.
    u16 texture[2], cell[2], count;
    u8 margins[4];
    u16 anchor[2];
};
// Styles 0, 2 and 22 are fixed by the pictures' layout; the others are the
// content set's own choice, each cutting its pictures into their cells;
// styles 13 and 14 (and 17 and 18) share pictures, so they share sizes.
constexpr Style kStyles[23] = {
    {{256, 128}, {128, 128}, 2, {40, 27, 40, 27}, {64, 64}},  // 0
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 1
    {{128, 128}, {32, 32}, 16, {2, 0, 2, 0}, {16, 2}},        // 2
    {{128, 64}, {64, 64}, 2, {16, 16, 16, 16}, {32, 32}},     // 3
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 4
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 5
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 6
    {{64, 32}, {32, 32}, 2, {4, 4, 4, 4}, {16, 16}},          // 7
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 8
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 9
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 10
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 11
    {{64, 32}, {32, 32}, 2, {4, 4, 4, 4}, {16, 16}},          // 12
    {{64, 32}, {32, 32}, 2, {4, 4, 4, 4}, {16, 16}},          // 13
    {{64, 32}, {32, 32}, 2, {4, 4, 4, 4}, {16, 16}},          // 14
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 15
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 16
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 17
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 18
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 19
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     // 20
    {{64, 32}, {32, 32}, 2, {4, 4, 4, 4}, {16, 16}},          // 21
    {{256, 128}, {256, 64}, 2, {0, 0, 0, 0}, {128, 56}},      // 22
};

// A row's position in kSources is the image number that Composer passes to I, so rows can't be
// moved or inserted without changing those numbers. With oneCell set, the whole picture is a
// single cell of the style's cell size, and only cell 0 exists.
struct Source {
    u32 file;
    u8 style;
    u8 oneCell;
};

// The 58 pictures in row order.
constexpr Source kSources[] = {
    {55410, 1, 0},   {79517, 2, 0},   {79518, 2, 0},   {164508, 4, 0},  {164510, 5, 0},  {164512, 0, 0},
    {337393, 1, 0},  {175139, 0, 0},  {175141, 0, 1},  {175143, 0, 1},  {175145, 0, 1},  {175147, 1, 0},
    {175149, 3, 0},  {175151, 1, 0},  {175153, 6, 0},  {175155, 8, 0},  {175157, 7, 0},  {175159, 7, 1},
    {175161, 7, 1},  {175163, 7, 1},  {175165, 7, 1},  {175167, 8, 0},  {175169, 9, 0},  {175171, 7, 0},
    {265592, 12, 1}, {265594, 13, 1}, {265596, 13, 0}, {265594, 14, 1}, {265596, 14, 0}, {229446, 11, 0},
    {229448, 12, 0}, {229452, 12, 1}, {229454, 12, 1}, {229456, 12, 1}, {229458, 12, 0}, {205483, 15, 0},
    {205485, 16, 0}, {275558, 10, 0}, {229462, 11, 0}, {229464, 12, 0}, {229468, 12, 1}, {229470, 12, 1},
    {229472, 12, 1}, {205487, 15, 0}, {205489, 16, 0}, {329775, 17, 0}, {329775, 18, 0}, {329777, 19, 0},
    {329776, 20, 0}, {284001, 22, 0}, {284003, 21, 0}, {284005, 21, 1}, {284007, 21, 1}, {284009, 21, 1},
    {284011, 21, 1}, {284013, 21, 0}, {329779, 19, 0}, {329778, 20, 0},
};

struct Image {
    float anchor[2];
    u32 count;
    float cell[2];
    HFrameImageList list;
    float margins[4];
};

// Shared by all icons and indexed like kSources. Each row owns its image list until FreeImages
// closes it.
std::vector<Image> s_images;

void BuildImages() {
    for (const Source& src : kSources) {
        const Style& s = kStyles[src.style];
        Image row{};
        row.anchor[0] = s.anchor[0], row.anchor[1] = s.anchor[1];
        row.cell[0] = s.cell[0], row.cell[1] = s.cell[1];
        for (u32 i = 0; i < 4; ++i) row.margins[i] = s.margins[i];
        char16_t name[8] = {};
        FileIdToName(src.file, name);
        if (src.oneCell) {
            row.count = 1;
            // The texture size equals the cell size here: style 7 gives 32 x 32 for both, instead
            // of a 64 x 32 texture with two cells.
            row.list = FrameImageListLoad(2, 7, 18, {row.cell[0], row.cell[1]}, {row.cell[0], row.cell[1]}, name, 1);
        } else {
            row.count = s.count;
            row.list = FrameImageListLoad(2, 7, 18, {row.cell[0], row.cell[1]},
                                          {float(s.texture[0]), float(s.texture[1])}, name, s.count);
        }
        s_images.push_back(row);
    }
    // Catches a row added to or dropped from kSources without the matching change of the constant,
    // on which the image numbers depend.
    KV_ASSERTM(s_images.size() == kGmMapLocationImages, kWho);
}

void FreeImages() {
    for (Image& row : s_images)
        if (row.list) HandleClose(row.list);
    // Emptied as well as closed, because BuildImages appends: a second class start on top of old
    // rows would give 116 instead of 58 and fail its assertion.
    s_images.clear();
}

// One bit per number, 32 to a word: 837 is bit 5 of word 26. A number past the end of the array
// reads as not set, so short or empty arrays need no special case.
bool Bit(const std::vector<u32>& bits, u32 n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32) & 1);
}

bool PartyMode() {
    return (PyCliGetFlags() & kPyCliFlagOption) != 0;
}

// A snapshot of one map's progress in the current mode. m is the party option flag and selects
// which set the rest comes from: the A arrays and state when it is set, the B ones otherwise. in1
// and in2 are the map's bits in the two arrays, and d is a number that Steps compares with 0, 1
// and 2.
struct Progress {
    bool m, in1, in2;
    u32 d;
};

Progress ProgressOf(u32 map) {
    Progress p{};
    p.m = PartyMode();
    p.in1 = Bit(p.m ? ChCliGetMapBitsA1() : ChCliGetMapBitsB1(), map);
    p.in2 = Bit(p.m ? ChCliGetMapBitsA2() : ChCliGetMapBitsB2(), map);
    p.d = p.m ? ChCliGetMapStateA(map) : ChCliGetMapStateB(map);
    return p;
}

// The composition of one icon.
class Composer {
public:
    Composer(u32 map, u32 state, u32 hover, std::vector<GmMapLocationLayer>* out)
        : m_map(map), m_row(ConstMissionGet(map)), m_h(hover), m_out(out), m_p(ProgressOf(map)) {
        m_t = GmApiMapDisplayType(map);
        // Two independent bits: bit 0 is set for state 1, bit 1 for a row with kPortList. A value
        // of 3 means both, and Hall tests for any of them at once.
        m_f = ((m_row[4] & kPortList) ? 2u : 0u) | (state == 1 ? 1u : 0u);
        m_available = GmMapLocationAvailable(map) != 0;
    }

    void Run() {
        // The redirect flag is tested before the kind in m_row[1], so these rows never reach the
        // switch. Only the listed map numbers have pictures here; other redirect rows get the
        // placeholder.
        if (m_row[4] & kRedirect) {
            if (m_map == 374 || m_map == 383) {
                // A fixed lower picture with the hover picture above it. Both change with state 1,
                // the lower one from 25 to 27 and the upper one from 26 to 28.
                I(m_f & 1 ? 27 : 25, 0);
                I(m_f & 1 ? 28 : 26, m_h);
            } else if (m_map >= 756 && m_map <= 758) {
                I(m_f & 1 ? 46 : 45, m_h);
            } else {
                P();
            }
            return;
        }
        switch (m_row[1]) {
            case 0: case 1: case 3: Basic(); return;
            case 2: Hall(); return;
            case 4: case 5: ProgressComposer(m_row[1]); return;
            default: P(); return;
        }
    }

private:
    // The order of the calls is the stacking order, as Apply uses a layer's index as its frame
    // layer. cell must exist in the picture: a one-cell row takes only 0, while a two-cell row can
    // take m_h. A nonzero blink makes the layer pulse.
    void I(u32 image, u32 cell, u32 blink = 0) { m_out->push_back({kGmMapLayerPicture, image, cell, blink}); }
    void P() { m_out->push_back({kGmMapLayerPlaceholder, 0, m_h, 0}); }
    void HallLayers() {
        m_out->push_back({kGmMapLayerStanding, 0, m_h, 0});
        m_out->push_back({kGmMapLayerEmblem, 0, m_h, 0});
    }

    void Basic() {
        // The port list bit wins over state and display type: image 3 normally, image 4 in state
        // 1.
        if (m_f & 2) {
            I(3 + (m_f & 1), m_h);
            return;
        }
        const bool m = m_p.m;
        if (m_f & 1) {
            // State 1 uses the 16-cell pictures 1 and 2. Each group of types owns a run of cells,
            // and the map number picks one of them, so a map keeps the same cell every time. For
            // type 1, map 378 gives 10 + 378 % 5 = 13. The blinking layer uses the same cell of
            // picture 2 so that it matches the one below. Types outside the groups leave the list
            // empty.
            u32 first = 0, length = 0;
            switch (m_t) {
                case 1: case 12: case 15: first = 10, length = 5; break;
                case 4: first = 15, length = 1; break;
                case 5: case 6: case 7: case 9: first = 0, length = 5; break;
                case 13: case 19: first = 5, length = 5; break;
                default: return;
            }
            const u32 cell = first + m_map % length;
            I(1, cell);
            if (m_available) I(2, cell, 1);
            return;
        }
        switch (m_t) {
            case 1: case 12: case 15: I(11, m_h); return;
            case 2:
                // Cell 0 for a map of the character's mission set; the
                // character client keeps no such set, so no map is in it.
                if (m) I(49, 1);
                return;
            case 4: I(0, m_h); return;
            case 5:
                // The markers for in2 and in1 go below the main picture and the blinking layer
                // above it. With m set, the main picture is 55 if both bits are set and 50
                // otherwise; without m it is always 7.
                if (m_p.in2) I(m ? 53 : 10, 0);
                if (m_p.in1) I(m ? 52 : 9, 0);
                I(m ? (m_p.in1 && m_p.in2 ? 55 : 50) : 7, m_h);
                if (m_available) I(m ? 51 : 8, 0, 1);
                return;
            case 10: I(12, m_h); return;
            case 11: I(5, m_h); return;
            case 13: I(13, m_h); return;
            // For types 17 and 18 the cell tells whether in1 is set, so these pictures do not
            // react to hover.
            case 17: I(m ? 56 : 47, m_p.in1 ? 1 : 0); return;
            case 18: I(m ? 57 : 48, m_p.in1 ? 1 : 0); return;
            case 19: I(6, m_h); return;
            default: P(); return;
        }
    }

    // Kinds 5 and 6 of the hall composer and the progress composers.
    // pictures: first (without m), the three progress steps, the available one.
    void Steps(u32 first, const u32 steps[3], u32 available, bool hall) {
        // Without m the main picture is pushed first and lies at the bottom; with m it is pushed
        // last and lies on top. Each step picture shows once d exceeds its index: for d = 2 in the
        // progress composer of kind 4 without m, the list is 30, 31, 32. The blinking picture
        // needs d = 0, so it does not appear together with steps.
        const bool m = m_p.m;
        if (!m) I(first, m_h);
        if (hall && GmMapGetStanding(m_map) != 4) HallLayers();
        const u32 withM[3] = {52, 53, 54};
        for (u32 k = 0; k < 3; ++k)
            if (m_p.d > k) I(m ? withM[k] : steps[k], 0);
        if (m_available) I(m ? 51 : available, 0, 1);
        if (m) I(m_p.d < 3 ? 50 : 55, m_h);
    }

    void Hall() {
        // Both flag bits and types 2 and 18 look the same as for an ordinary map, so they share
        // Basic. Below this line m_f is 0.
        if (m_f || m_t == 2 || m_t == 18) {
            Basic();
            return;
        }
        const bool held = GmMapGetStanding(m_map) != 4;
        switch (m_t) {
            // Cases that return here get no standing or emblem layers; those that break get them
            // after the switch, unless the standing is 4.
            case 1: case 12: case 15: I(21, m_h); return;
            case 7: case 9: I(15, m_h); break;
            case 10: I(22, m_h); break;
            case 13: I(23, m_h); break;
            case 5: case 6: {
                const u32 steps[3] = {18, 19, 20};
                Steps(16, steps, 17, true);
                return;
            }
            default: P(); return;
        }
        if (held) HallLayers();
    }

    void ProgressComposer(u32 word) {
        // Kinds 4 and 5 use parallel picture sets that don't cover the same types: type 1 has a
        // picture only for kind 4 and type 8 only for kind 5. Type 18 goes to Basic for kind 4 but
        // ends at the placeholder for kind 5. m_f has an effect here only by way of Basic.
        const bool four = word == 4;
        if (m_t == 2 || (four && m_t == 18)) {
            Basic();
            return;
        }
        switch (m_t) {
            case 1:
                if (four) I(34, m_h);
                else P();
                return;
            case 5: {
                const u32 steps4[3] = {31, 32, 33}, steps5[3] = {40, 41, 42};
                Steps(four ? 30 : 39, four ? steps4 : steps5, 24, false);
                return;
            }
            case 8:
                if (four) P();
                else I(37, m_h);
                return;
            case 9: I(four ? 29 : 38, m_h); return;
            case 10: I(four ? 35 : 43, m_h); return;
            case 13: I(four ? 36 : 44, m_h); return;
            default: P(); return;
        }
    }

    const u32 m_map;
    const u32* m_row;
    const u32 m_h;
    std::vector<GmMapLocationLayer>* m_out;
    const Progress m_p;
    u32 m_t = 0, m_f = 0;
    bool m_available = false;
};

// ---- The icon ----

struct Icon : UiCtlInstance {
    u32 map = kGmMapNone;
    // The layers as last applied. Apply compares against this list to decide what to rebuild, so
    // it must change together with the child frames.
    std::vector<GmMapLocationLayer> layers;
    u32 state = 0;
    u32 hover = 0;
    // Counts calls of Make, so a caller can tell how many layer pictures were rebuilt.
    u32 makes = 0;
    // The size at the last layout request, kept to notice when a new set of layers needs another
    // one.
    FrSizeF preferred{};
};

bool Blinks(const std::vector<GmMapLocationLayer>& layers) {
    return std::any_of(layers.begin(), layers.end(), [](const GmMapLocationLayer& l) { return l.blink != 0; });
}

HHandle ColourMaterial(u32 argb) {
    // Reorders the packed value into red, green, blue, alpha bytes: 0xFFB000B0 becomes B0, 00, B0,
    // FF. The caller closes the returned material, which may be null.
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    HHandle texture = FrGr().GrTextureCreateColorEx(rgba, 0);
    const u32 op = 7, stage = 0;
    HHandle material = texture ? FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0) : nullptr;
    HandleClose(texture);
    return material;
}

HHandle TextureMaterial(HHandle texture) {
    const u32 op = 7, stage = 0;
    return texture ? FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0) : nullptr;
}

// Where a layer's picture sits and how big it is: anchor and cell size.
void Geometry(const GmMapLocationLayer& l, float anchor[2], float size[2], float margins[4]) {
    std::fill(margins, margins + 4, 0.0f);
    switch (l.kind) {
        case kGmMapLayerPlaceholder:
            anchor[0] = anchor[1] = 32;
            size[0] = size[1] = 64;
            return;
        case kGmMapLayerEmblem:
            anchor[0] = anchor[1] = 12;
            size[0] = size[1] = 24;
            return;
        default: {
            // The standing layer has no image number of its own and borrows row 14; Make draws it
            // from the same row, so the two must agree.
            const Image& row = s_images[l.kind == kGmMapLayerStanding ? 14 : l.image];
            anchor[0] = row.anchor[0], anchor[1] = row.anchor[1];
            size[0] = row.cell[0], size[1] = row.cell[1];
            std::copy(row.margins, row.margins + 4, margins);
        }
    }
}

// The picture of a layer into its image control.
void Make(Icon& icon, u32 child, const GmMapLocationLayer& l) {
    ++icon.makes;
    float anchor[2], size[2], margins[4];
    if (l.kind == kGmMapLayerPicture) {
        // Checked before Geometry, which indexes s_images with the same number.
        KV_ASSERTM(l.image < s_images.size() && l.cell < s_images[l.image].count, kWho);
    }
    Geometry(l, anchor, size, margins);
    HHandle material = nullptr;
    FrUv scale{1, 1}, origin{0, 0};
    switch (l.kind) {
        case kGmMapLayerPicture: {
            FrUv half{};
            if (HHandle t = FrameImageListGetEntryRect(s_images[l.image].list, l.cell, &scale, &half)) {
                material = TextureMaterial(t);
                HandleClose(t);
                origin = half;
            }
            break;
        }
        case kGmMapLayerStanding: {
            FrUv half{};
            const Image& row = s_images[14];
            // l.cell carries the hover value, 0 or 1; the clamp keeps it within the row's cells.
            if (HHandle t = FrameImageListGetEntryRect(row.list, std::min(l.cell, row.count - 1), &scale, &half)) {
                const float* tint = ConstColorGetTeamRow(GmMapStandingToIcon(GmMapGetStanding(icon.map)));
                GrTextureAdjust(t, tint[0], tint[1], tint[2], tint[3], tint[4]);
                material = TextureMaterial(t);
                HandleClose(t);
                origin = half;
            }
            break;
        }
        case kGmMapLayerEmblem: {
            // No hall known for the map: the layer stays empty.
            const GuildHallEntry* hall = GuCliFindGuildHall(icon.map);
            if (!hall) break;
            char16_t name[8] = {};
            FileIdToName(ConstWorldGetEntry(hall->secondValue)[0], name);
            if (HHandle t = FrGr().GrTextureLoad(name, 80)) {
                // Hover raises the first factor from 0.7 to 0.9, since the emblem is one texture
                // without a separate hover cell.
                GrTextureAdjust(t, l.cell ? 0.9f : 0.7f, 1, 0, 1, 1);
                material = TextureMaterial(t);
                HandleClose(t);
            }
            break;
        }
        default: material = ColourMaterial(l.cell ? 0xFFFF00FF : 0xFFB000B0); break;
    }
    // Without a material the image is still set, to nothing: a child that Apply reuses loses its
    // old picture, and the layer keeps its size.
    if (material) CtlImgSetImage(child, material, scale, origin, {size[0], size[1]});
    else CtlImgSetImage(child, nullptr, {1, 1}, {0, 0}, {size[0], size[1]});
    HandleClose(material);
    // Set for both cases because a reused child may have been blinking before. 0.2 is where the
    // fade in Blink starts.
    FrameSetAlpha(child, l.blink ? 0.2f : 1.0f);
}

// The largest layer decides, after its margins are taken off: a style 0 picture counts as 128 - 40
// - 40 = 48 wide and 128 - 27 - 27 = 74 high. An empty list gives 0 x 0.
FrSizeF Preferred(const Icon& icon) {
    FrSizeF s{};
    for (const GmMapLocationLayer& l : icon.layers) {
        float anchor[2], size[2], margins[4];
        Geometry(l, anchor, size, margins);
        s.w = std::max(s.w, size[0] - margins[0] - margins[2]);
        s.h = std::max(s.h, size[1] - margins[1] - margins[3]);
    }
    return s;
}

// Positions that both lists have keep their child and are remade only if the layer differs; new
// positions get a child and surplus children are destroyed. When hover changes {30 cell 0, 24 cell
// 0} to {30 cell 1, 24 cell 0}, only the first picture is made again. The old list is needed until
// all three loops are done, so it is replaced after them.
void Apply(Icon& icon, std::vector<GmMapLocationLayer> next) {
    const bool blinkedBefore = Blinks(icon.layers);
    const size_t common = std::min(icon.layers.size(), next.size());
    for (size_t i = 0; i < common; ++i)
        if (!(icon.layers[i] == next[i]))
            if (const u32 c = FrameGetChild(icon.frameId, kGmMapIconLayerFirst + u32(i))) Make(icon, c, next[i]);
    for (size_t i = common; i < next.size(); ++i) {
        const u32 c = FrameCreate(icon.frameId, 768, kGmMapIconLayerFirst + u32(i), CtlImgProc, 0, nullptr);
        if (!c) continue;
        FrameSetMouseFlags(c, 0, ~0u);
        FrameSetLayer(c, s32(i));
        Make(icon, c, next[i]);
    }
    for (size_t i = next.size(); i < icon.layers.size(); ++i)
        if (const u32 c = FrameGetChild(icon.frameId, kGmMapIconLayerFirst + u32(i))) FrameDestroy(c);
    icon.layers = std::move(next);
    const bool blinks = Blinks(icon.layers);
    if (blinks && !blinkedBefore) {
        // Started only when blinking begins, so a hover change does not restart the rhythm. The
        // random delay is scaled by 1.3, one full cycle of Blink, so that icons created together
        // do not pulse in step.
        FrameSetTimer(icon.frameId, kBlinkUp, RandomFloat() * 1.3f);
    } else if (!blinks) {
        // Either timer can be the pending one, depending on the half of the cycle, so both are
        // stopped.
        FrameKillTimer(icon.frameId, kBlinkUp);
        FrameKillTimer(icon.frameId, kBlinkDown);
    }
    const FrSizeF s = Preferred(icon);
    // Skips the layout request when the size is the same up to rounding, as in a hover change
    // between two cells of one picture.
    if (std::fabs(s.w - icon.preferred.w) > 0.01f || std::fabs(s.h - icon.preferred.h) > 0.01f) {
        icon.preferred = s;
        FrameInvalidateLayout(icon.frameId);
    }
}

void Compose(Icon& icon) {
    std::vector<GmMapLocationLayer> next;
    GmMapLocationCompose(icon.map, icon.state, icon.hover, &next);
    Apply(icon, std::move(next));
}

// The two timers take turns: kBlinkUp fades from 0.2 to 0.5 in 0.2 and arms kBlinkDown, which
// fades back in 1.1 and arms kBlinkUp again. Each delay equals the length of its fade, so the next
// one starts where the last ended.
void Blink(Icon& icon, u32 timer) {
    const bool up = timer == kBlinkUp;
    for (size_t i = 0; i < icon.layers.size(); ++i) {
        if (!icon.layers[i].blink) continue;
        if (const u32 c = FrameGetChild(icon.frameId, kGmMapIconLayerFirst + u32(i)))
            FrameFade(c, up ? 0.2f : 0.5f, up ? 0.5f : 0.2f, up ? 0.2f : 1.1f, 0);
    }
    FrameSetTimer(icon.frameId, up ? kBlinkDown : kBlinkUp, up ? 0.2f : 1.1f);
}

// Puts each layer's anchor on the icon's centre, so layers of different sizes line up. In a 48 x
// 74 icon, a style 0 cell starts at 24 - 64 = -40 and 37 - 64 = -27, which leaves exactly its
// margins outside the icon.
void Place(const Icon& icon, float width, float height) {
    for (size_t i = 0; i < icon.layers.size(); ++i) {
        const u32 c = FrameGetChild(icon.frameId, kGmMapIconLayerFirst + u32(i));
        if (!c) continue;
        float anchor[2], size[2], margins[4];
        Geometry(icon.layers[i], anchor, size, margins);
        FrameSetRect(c, {width / 2 - anchor[0], height / 2 - anchor[1]}, {size[0], size[1]});
    }
}

// Each code here needs a case in CIcon::OnControl, or it falls through to FrameDefProc.
const u32 kIconNotes[] = {UI_MSG_GUILD_HALLS_READY, UI_MSG_PARTY_OPTION_CHANGED, UI_MSG_QUEST_REMOVED,
                          UI_MSG_LIST_SHOW, UI_MSG_SERVER_RECORD_152};

// ---- The tag ----

struct Tag : UiCtlInstance {
    u32 map = kGmMapNone;
};

// A known map always has an icon. Otherwise the row needs both value 2 in column 3 and kPartyIcon,
// and then the icon comes and goes with the party option.
bool IconWanted(const Tag& t) {
    const u32* row = ConstMissionGet(t.map);
    return (GmMapGetTagState(t.map) & kGmMapTagKnown) ||
           (row[3] == 2 && (row[4] & kPartyIcon) && PartyMode());
}

// Can be called repeatedly: it creates or destroys the icon only if its presence doesn't match
// IconWanted, and leaves an existing one alone.
void UpdateIcon(const Tag& t) {
    const u32 icon = FrameGetChild(t.frameId, kGmMapTagIcon);
    if (!IconWanted(t)) {
        if (icon) FrameDestroy(icon);
        return;
    }
    if (icon) return;
    const u32 c = FrameCreate(t.frameId, 768, kGmMapTagIcon, GmMapCtlLocationIconProc, t.map, nullptr);
    if (!c) return;
    FrameSetLayer(c, 0);
    const u32 state = GmMapGetTagState(t.map);
    // Known but not shown means that OnAttach made no label, so the name goes into the icon's
    // tooltip instead.
    if ((state & kGmMapTagKnown) && !(state & kGmMapTagShown)) {
        const u16* text = TextGet(ConstMissionGet(t.map)[29]);
        if (text) FrameSetTooltip(c, 0, UiTipProc, text, u32(TextEnd(text) - text) * sizeof(u16));
    }
}

void LabelColour(const Tag& t) {
    const u32 label = FrameGetChild(t.frameId, kGmMapTagLabel);
    if (!label) return;
    const u32 quest = GmMapGetActiveQuestMap();
    // Map 17 is also marked when the active quest's map is 837, in addition to the plain match.
    const u32 colour = quest == t.map || (t.map == 17 && quest == 837) ? kGreen : 0;
    CtlTextSetColor(label, &colour);
}

class CIcon : public Icon {
public:
    static void OnClassInit() { BuildImages(); }
    static void OnClassExit() { FreeImages(); }

    void OnAttach(uintptr_t w) override {
        const uintptr_t given = w ? *reinterpret_cast<const uintptr_t*>(w) : kGmMapNone;
        // A missing creation parameter was turned into kGmMapNone above, so this one check covers
        // both that and a number out of range. All later row lookups rely on it.
        KV_ASSERTM(given < kGmMapNone, kWho);
        map = u32(given);
        if (GmMapGetTagState(map) & kGmMapTagTravel) {
            char16_t name[8] = {};
            FileIdToName(kCursor, name);
            static const u32 kHot[2] = {0, 0};
            FrameSetCursor(frameId, name, kHot);
        }
        Compose(*this);
        for (u32 code : kIconNotes) FrameRegisterNotify(frameId, code);
    }

    void OnMouseDown(uintptr_t w) override {
        if (const auto* e = reinterpret_cast<const FrMouseMsg*>(w); e && e->button == 0)
            FrameNotifyParent(frameId, e->doubleClick ? 7 : 6, map, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        hover = w ? 1 : 0;
        Compose(*this);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Place(*this, s->clientWidth, s->clientHeight);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, Preferred(*this)); }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w)) Blink(*this, t->id);
    }

    // The hit test has no slot: the procedure asks here first -> whether it answered.
    // A point outside the icon's picture misses it: nothing below is asked.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) { return info->code == FrMsgHitTestClient && Miss(w); }
    // Returns true only after writing 0 as the hit result. Display type 2 misses in any state;
    // state 1 misses unless the row has the redirect or port list flag.
    bool Miss(uintptr_t w) const {
        const u32* row = ConstMissionGet(map);
        const auto* h = reinterpret_cast<const FrHitTestMsg*>(w);
        const bool miss = GmApiMapDisplayType(map) == 2 || (state == 1 && !(row[4] & (kRedirect | kPortList)));
        if (!miss || !h || !h->result) return false;
        *h->result = 0;
        return true;
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32* row = ConstMissionGet(map);
        switch (info->code) {
            case GM_MAP_TAG_MSG_MAP: return map;
            case GM_MAP_TAG_MSG_STATE:
                if (u32(w) != state) {
                    state = u32(w);
                    Compose(*this);
                    // Child positions are set only in Place, which runs from OnSize. Apply
                    // requests a layout just for a changed size, so this one covers new layers in
                    // an icon of equal size.
                    FrameQueueLayout(frameId);
                }
                return 0;
            case UI_MSG_GUILD_HALLS_READY:
                if (!row[10]) return 0;
                // Standing and emblem layers compare equal before and after the halls arrive, so
                // Apply would keep the old pictures. Destroying the children and clearing the list
                // together forces all of them to be made again; clearing also lets the blink timer
                // start afresh.
                for (size_t i = 0; i < layers.size(); ++i)
                    if (const u32 c = Child(kGmMapIconLayerFirst + u32(i))) FrameDestroy(c);
                layers.clear();
                Compose(*this);
                return 0;
            case UI_MSG_PARTY_OPTION_CHANGED: Compose(*this); return 0;
            case UI_MSG_QUEST_REMOVED:
                // Recomposes only if the removed quest is the one in this row's column 14 and its
                // bit is set in the marker array.
                if (w && *reinterpret_cast<const u32*>(w) == row[14] && Bit(ChCliGetMapMarkerArray(), row[14])) Compose(*this);
                return 0;
            case UI_MSG_LIST_SHOW:
            case UI_MSG_SERVER_RECORD_152:
                if (MsCliGetMapId() == map) Compose(*this);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CTag : public Tag {
public:
    void OnAttach(uintptr_t w) override {
        const uintptr_t given = w ? *reinterpret_cast<const uintptr_t*>(w) : kGmMapNone;
        KV_ASSERTM(given < kGmMapNone, kWho);
        map = u32(given);
        FrameSetMouseFlags(frameId, 0, ~0u);
        const u32 state = GmMapGetTagState(map);
        if (state & kGmMapTagShown) {
            const auto* text = reinterpret_cast<const char16_t*>(TextGet(ConstMissionGet(map)[29]));
            // The label exists only for a shown map, so other methods must expect it to be absent.
            // It gets layer 1, above the icon's layer 0.
            if (const u32 label = FrameCreate(frameId, 768, kGmMapTagLabel, CtlTextProc, uintptr_t(text), nullptr)) {
                FrameSetLayer(label, 1);
                FrameSetFont(label, (state & kGmMapTagKnown) ? 8 : 7);
            }
        }
        UpdateIcon(*this);
        LabelColour(*this);
        for (u32 code : {UI_MSG_PARTY_OPTION_CHANGED, UI_MSG_QUEST_ACTIVATED, UI_MSG_QUEST_ACTIVE_CLEARED})
            FrameRegisterNotify(frameId, code);
    }

    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->childId == kGmMapTagIcon && (n->code == 6 || n->code == 7))
            FrameNotifyParent(frameId, n->code, n->wparam, n->lparam);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Holds the height already used. The label comes first at 0 and the icon follows it, each
        // centred across: in a tag 100 wide, a 60 x 12 label goes to (20, 0) and a 48 wide icon to
        // (26, 12).
        float bottom = 0;
        for (u32 id : {kGmMapTagLabel, kGmMapTagIcon}) {
            const u32 c = Child(id);
            if (!c) continue;
            const FrSizeF m = FrameMeasure(c, {s->clientWidth, s->clientHeight - bottom});
            FrameSetRect(c, {(s->clientWidth - m.w) / 2, bottom}, m);
            bottom += m.h;
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // With an icon, the label's height is counted twice so that the icon's centre is the tag's
        // centre. A label 12 high and an icon 74 high give 98; OnSize puts the icon from 12 to 86,
        // with its middle at 49. Without an icon the tag is just the label's size.
        const u32 icon = Child(kGmMapTagIcon), label = Child(kGmMapTagLabel);
        const FrSizeF a = icon ? FrameMeasure(icon, {m->availableWidth, m->availableHeight}) : FrSizeF{};
        const FrSizeF b = label ? FrameMeasure(label, {m->availableWidth, m->availableHeight}) : FrSizeF{};
        *m->out = icon ? FrSizeF{std::max(a.w, b.w), 2 * b.h + a.h} : b;
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_MAP_TAG_MSG_MAP: return map;
            case GM_MAP_TAG_MSG_STATE:
                // Any nonzero state hides the label, while the icon receives the value itself and
                // draws state 1 differently.
                if (const u32 label = Child(kGmMapTagLabel)) FrameShow(label, w == 0 ? 1 : 0);
                if (const u32 icon = Child(kGmMapTagIcon)) FrameSendMessage(icon, GM_MAP_TAG_MSG_STATE, w, 0);
                return 0;
            case UI_MSG_PARTY_OPTION_CHANGED: UpdateIcon(*this); return 0;
            case UI_MSG_QUEST_ACTIVATED:
            case UI_MSG_QUEST_ACTIVE_CLEARED: LabelColour(*this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmMapCtlLocationTag

using namespace IGmMapCtlLocationTag;

// Decides which icons blink. Kind 0 looks at the in1 bit, kinds 2, 4 and 5 at d being 0, and other
// kinds are never available. A map number out of range gives 0 here, whereas GmMapLocationCompose
// asserts.
u32 GmMapLocationAvailable(u32 map) {
    if (map >= kGmMapNone) return 0;
    const u32 t = GmApiMapDisplayType(map);
    const Progress p = ProgressOf(map);
    switch (ConstMissionGet(map)[1]) {
        case 0: return t == 5 && !p.in1;
        case 2: return (t == 5 || t == 6) && p.d == 0;
        case 4: case 5: return t == 5 && p.d == 0;
        default: return 0;
    }
}

void GmMapLocationCompose(u32 map, u32 state, u32 hover, std::vector<GmMapLocationLayer>* out) {
    out->clear();
    KV_ASSERTM(map < kGmMapNone, kWho);
    // hover is reduced to 0 or 1 because Composer uses it directly as a cell number; a 5 would
    // fail the assertion in Make for a two-cell picture.
    Composer(map, state, hover ? 1 : 0, out).Run();
}

// The pointer leads to the icon's own list, not a copy: the next composition changes its contents,
// and it must not be used after the icon is gone.
const std::vector<GmMapLocationLayer>* GmMapLocationIconLayers(u32 icon) {
    const CIcon* i = UiCtlInstanceOf<CIcon>(icon, GmMapCtlLocationIconProc);
    return i ? &i->layers : nullptr;
}

u32 GmMapLocationIconMakes(u32 icon) {
    const CIcon* i = UiCtlInstanceOf<CIcon>(icon, GmMapCtlLocationIconProc);
    return i ? i->makes : 0;
}

// 58 while the icon class is loaded, and 0 before BuildImages or after FreeImages.
u32 GmMapLocationImageRows() {
    return u32(s_images.size());
}

u32 GmMapCtlLocationIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CIcon>::Proc(info, w, l);
}

u32 GmMapCtlLocationTagProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CTag>::Proc(info, w, l); }
