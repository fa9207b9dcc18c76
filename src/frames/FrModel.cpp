/*
 * Turns rectangles, texture names and image-list entries into models and hands them to a frame's
 * content layers. The shape builders compute vertices and texture coordinates and end in
 * FrModelBuild, with named textures coming from one shared cache that keeps them until it is
 * cleared. Image lists number their cells; the number alone fixes page and position, page textures
 * are made on first use, and one material per page is cached. The handle functions resolve a list
 * and forward to it, while the FrameAdd functions check the layer and frame, snap the rectangle,
 * build the model and pass it on through Add.
 */
#include "frames/FrModel.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "graphics/material/GrStage.h"
#include "image/ImgFmt.h"

#include <cmath>
#include <new>

namespace {

using Vertex = FrModelVertex;

// One cached texture. The entry owns both its copy of the name and its texture handle, and
// FrModelClearTextures releases them together with the node.
struct TextureEntry {
    THashNode node;
    char16_t* name;
    HHandle texture;
};

struct ModelState {
    THash<TextureEntry> textures{HashNodeOffset(&TextureEntry::node), 8};
};

ModelState& State() {
    static ModelState s;
    return s;
}

}  // namespace

HHandle FrModelCreate(u32 count, const HHandle* geosets, const HHandle* materials, const u32* drawFlags,
                      const u32* colours) {
    const FrGraphicsServices& gr = FrGr();
    HHandle model = gr.GrModelCreate(count, geosets, materials, drawFlags, colours);
    if (!model) return nullptr;
    gr.GrTransIdentity(2);
    gr.GrModelSetTransform(model, 0);
    return model;
}

HHandle FrModelBuild(const FrModelVertex* vertices, u32 vertexCount, const u16* indices,
                     u32 indexCount, HHandle material) {
    const FrGraphicsServices& gr = FrGr();
    HHandle geoset =
        gr.GrGeosetCreate(vertexCount, kFrModelFormat, vertices, indexCount, indices, 0);
    HHandle model = FrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The local geoset reference is dropped whether or not the model was made; the material is
    // left alone because it belongs to the caller.
    HandleClose(geoset);
    KV_ASSERTM(model != nullptr, "FrModel: the device could not make the model");
    gr.GrModelSetUserValue(model, kFrModelUserValue);
    gr.GrModelSetLayer(model, kFrModelLayer);
    return model;
}

namespace {

// The device refuses the vertex-colour blend without a colour source. Callers
// that name only the blend (hover lights, icon lists) mean the colour and
// alpha the vertices carry; a source the caller names stands.
u32 WithBlendSource(u32 flags) {
    constexpr u32 kSources = GR_LAYER_COLOUR_CONSTANT | GR_LAYER_ALPHA_CONSTANT |
                             GR_LAYER_COLOUR_VERTEX | GR_LAYER_ALPHA_VERTEX;
    // One named source of either kind is enough to leave the flags alone: naming just the constant
    // colour adds no alpha source.
    if ((flags & GR_LAYER_VC_BLEND) && !(flags & kSources))
        flags |= GR_LAYER_COLOUR_VERTEX | GR_LAYER_ALPHA_VERTEX;
    return flags;
}

HHandle CachedTexture(const char16_t* name) {
    KV_ASSERTM(name != nullptr, "FrModel: no texture name");
    ModelState& s = State();
    const u32 hash = StrHashW(name);
    // The hash only narrows the search; the string comparison decides, so two names with equal
    // hashes keep separate entries.
    TextureEntry* e = HashFind(s.textures, hash, [name](const TextureEntry* t) {
        return StrCmpW(t->name, name) == 0;
    });
    if (!e) {
        HHandle texture = FrGr().GrTextureLoad(name, 48);
        KV_ASSERTM(texture != nullptr, "FrModel: texture not loaded");
        // The entry is built in MemAlloc storage, which is why clearing calls the destructor by
        // hand and then MemFree. The returned handle stays the cache's, so callers must not close
        // it.
        e = new (MemAlloc(sizeof(TextureEntry), 0, "FrModel", __LINE__)) TextureEntry;
        e->name = StrDupW(name);
        e->texture = texture;
        HashInsert(s.textures, e, hash);
    }
    return e->texture;
}

// Half-texel mapping of a texture coordinate into [h, 1 - h].
float Inset(float u, float size) {
    // Keeps samples on the centres of the outermost texels, so filtering does not reach past the
    // border. With size 4, h is 0.125: u = 0 becomes 0.125, 0.5 stays, and 1 becomes 0.875.
    const float h = 0.5f / size;
    return h + (1 - 2 * h) * u;
}

// The four grid lines of one axis and their texture coordinates (texture
// coordinates run from the low edge, the caller flips v).
void SliceAxis(float a0, float a1, float inLow, float inHigh, float size, float* pos, float* tex) {
    const float span = std::fabs(a1 - a0);
    // An axis may run backwards; dir then makes both insets point inwards from their own ends.
    const float dir = a1 >= a0 ? 1.0f : -1.0f;
    float low = inLow, high = inHigh;
    // When the insets do not fit, they share the span in proportion and the middle part vanishes.
    // A span of 30 with insets 20 and 40 gives low = 30 * 20 / 60 = 10 and high = 20, so pos[1]
    // and pos[2] coincide.
    if (span < inLow + inHigh) {
        const float total = inLow + inHigh;
        low = total > 0 ? span * inLow / total : 0;
        high = span - low;
    }
    pos[0] = a0;
    pos[1] = a0 + dir * low;
    pos[2] = a1 - dir * high;
    pos[3] = a1;
    tex[0] = 0;
    // Uses the reduced insets, so a border that is too large is cropped rather than squeezed: it
    // keeps about one texel per unit.
    tex[1] = low / size;
    tex[2] = 1 - high / size;
    tex[3] = 1;
}

}  // namespace

HHandle FrModelQuad(FrRectF r, FrUv a, FrUv b, HHandle material) {
    // The lower edge takes b.v because y grows upward while v grows down the texture. Both
    // triangles share the diagonal from vertex 1 to 2 and wind the same way.
    const Vertex v[4] = {
        {r.x0, r.y0, 0, a.u, b.v},
        {r.x1, r.y0, 0, b.u, b.v},
        {r.x0, r.y1, 0, a.u, a.v},
        {r.x1, r.y1, 0, b.u, a.v},
    };
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return FrModelBuild(v, 4, kIndices, 6, material);
}

HHandle FrModelTextureMaterial(const char16_t* name, u32 blend, u32 flags) {
    HHandle texture = CachedTexture(name);
    // The conditional binds more loosely than & and |, so the test is on GR_LAYER_VC_BLEND alone
    // and 0x12 is added only when that blend is absent.
    flags = flags & GR_LAYER_VC_BLEND ? WithBlendSource(flags) : flags | 0x12;
    return FrGr().GrMaterialCreate(1, &texture, &blend, &flags, nullptr, nullptr, 0x3E0,
                                   blend < 13 ? 0 : 12);
}

HHandle FrModelTextureQuad(FrRectF rect, const char16_t* name, FrSizeF size, FrPointF origin,
                           FrSizeF pixels, u32 blend, u32 flags) {
    HHandle material = FrModelTextureMaterial(name, blend, flags | 0x180);
    const float W = size.w, H = size.h;
    // Both corners are pulled in by half a texel to hit texel centres. With W = 64, origin 16 and
    // 32 pixels, u runs from 16.5 / 64 to 47.5 / 64, the centres of columns 16 and 47.
    const FrUv a{origin.x / W + 0.5f / W, origin.y / H + 0.5f / H};
    const FrUv b{(origin.x + pixels.w) / W - 0.5f / W, (origin.y + pixels.h) / H - 0.5f / H};
    HHandle model = FrModelQuad(rect, a, b, material);
    HandleClose(material);
    return model;
}

HHandle FrModelNineSlice(FrRectF r, const FrRectF& insets, const char16_t* name, FrSizeF size,
                         u32 blend, u32 flags) {
    float xs[4], us[4], ys[4], vs[4];
    SliceAxis(r.x0, r.x1, insets.x0, insets.x1, size.w, xs, us);
    SliceAxis(r.y0, r.y1, insets.y0, insets.y1, size.h, ys, vs);
    Vertex v[16];
    for (u32 row = 0; row < 4; ++row)
        for (u32 col = 0; col < 4; ++col)
            // v runs from the upper edge of the texture down.
            v[row * 4 + col] = {xs[col], ys[row], 0, Inset(us[col], size.w),
                                Inset(1 - vs[row], size.h)};
    u16 indices[54];
    u32 n = 0;
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) {
            // Indices of one patch: q0 is its lower left corner and q2 lies one row up. Row 1,
            // column 2 gives 6, 7, 10 and 11. Nine patches of six indices fill the 54 slots
            // exactly.
            const u16 q0 = u16(row * 4 + col), q1 = u16(q0 + 1), q2 = u16(q0 + 4),
                      q3 = u16(q0 + 5);
            const u16 quad[6] = {q0, q2, q1, q1, q2, q3};
            for (u16 i : quad) indices[n++] = i;
        }
    HHandle material = FrModelTextureMaterial(name, blend, flags | 0x180);
    HHandle model = FrModelBuild(v, 16, indices, 54, material);
    HandleClose(material);
    return model;
}

HHandle FrModelDashedRect(FrRectF r, u32 color, u32 pattern) {
    const FrGraphicsServices& gr = FrGr();
    const u32 size[2] = {32, 32};
    void* image = gr.GrImageAlloc(A8R8G8B8, size, 1, nullptr);
    HHandle texture = nullptr;
    if (image) {
        u32* pixels = *static_cast<u32**>(image);
        // All 32 rows are alike, so v can stay at 0.5 along every edge. Columns whose pattern bit
        // is clear are zero in alpha as well as in colour.
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) pixels[y * 32 + x] = (pattern >> x) & 1 ? color : 0;
        texture = gr.GrTextureCreate(image, A8R8G8B8, size, 1, 0);
        gr.GrImageFree(image);
    }
    const u32 op = 7, layerFlags = 0x400312;
    HHandle material =
        gr.GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    // Lengths are counted in pattern repeats, so an edge of 96 units gets u = 3 and the dashes
    // keep their size whatever the rectangle's. This relies on u wrapping beyond 1.
    const float w = std::fabs(r.x1 - r.x0) / 32, h = std::fabs(r.y1 - r.y0) / 32;
    // Each edge runs from its corner with the pattern's start.
    const Vertex v[8] = {
        {r.x0, r.y0, 0, 0, 0.5f}, {r.x1, r.y0, 0, w, 0.5f},  // lower
        {r.x1, r.y0, 0, 0, 0.5f}, {r.x1, r.y1, 0, h, 0.5f},  // right
        {r.x1, r.y1, 0, 0, 0.5f}, {r.x0, r.y1, 0, w, 0.5f},  // upper
        {r.x0, r.y1, 0, 0, 0.5f}, {r.x0, r.y0, 0, h, 0.5f},  // left
    };
    // Each triangle repeats its last vertex and so collapses to one edge. Corners are stored
    // twice, eight vertices in all, because u starts again at 0 on every edge.
    static const u16 kIndices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HHandle model = FrModelBuild(v, 8, kIndices, 12, material);
    HandleClose(material);
    return model;
}

void FrModelClearTextures() {
    ModelState& s = State();
    // The first entry is fetched afresh each time, so no position in the table outlives a removal.
    // Unlinking has to precede the free because the node lies inside the entry. A name asked for
    // later is simply loaded again.
    while (TextureEntry* e = HashFirst(s.textures)) {
        HashRemove(s.textures, e);
        HandleClose(e->texture);
        MemFree(e->name);
        e->~TextureEntry();
        MemFree(e);
    }
}

void FrModelShutdown() {
    FrModelClearTextures();
}

void FrameClearModelTextures() {
    FrModelClearTextures();
}

// --- Image lists ---

namespace {

constexpr u32 kImgListKey = 0x6C696D66;  // "fmil"

// Smallest power of two not below v: 20 gives 32, 32 stays 32, and 0 gives 1. A v above 0x80000000
// would shift p to zero and loop forever; cell sizes stop at 512.
u32 PowerOfTwo(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// Entries below next are either in use or in freeList. An entry's place follows from its number
// and the cell and page sizes, so those sizes must stay fixed once entries exist. The list owns
// its page textures and cached materials and closes them when destroyed.
class FrImgList : public CRefObject {
public:
    ~FrImgList() override {
        for (Layer& l : layers)
            for (HHandle page : l.pages) HandleClose(page);
        for (HHandle m : materials) HandleClose(m);
    }

    struct Layer {
        u32 format = 0, blend = 0, flags = 0;
        // Indexed by page number; null means the texture has not been made yet.
        TArray<HHandle> pages{64};
    };
    u32 layerCount = 1;
    Layer layers[2];
    // Also indexed by page, one material covering all layers of that page. Null means it must be
    // built at the next request.
    TArray<HHandle> materials{64};
    u32 cellW = 0, cellH = 0, pageW = 0, pageH = 0;
    // One past the highest entry handed out so far; freeing an entry does not lower it.
    u32 next = 0;
    TArray<u32> freeList{64};
    u32 materialFlags = 0, materialKind = 0;
};

namespace {

void CheckEntry(const FrImgList* list, u32 entry) {
    // Together the two checks catch stale entries and double frees. The scan is linear, so every
    // draw or lookup costs more as the free list grows.
    KV_ASSERTM(entry < list->next, "FrImgList: entry beyond the used range");
    for (u32 e : list->freeList) KV_ASSERTM(e != entry, "FrImgList: entry is free");
}

HHandle Page(FrImgList* list, u32 layer, u32 page) {
    FrImgList::Layer& l = list->layers[layer];
    if (page >= l.pages.Count()) {
        const u32 old = l.pages.Count();
        l.pages.SetCount(page + 1);
        // Pages may be asked for out of order, so skipped slots are set to null and filled when
        // their own turn comes.
        for (u32 i = old; i <= page; ++i) l.pages[i] = nullptr;
    }
    if (!l.pages[page]) {
        const u32 size[2] = {list->pageW, list->pageH};
        l.pages[page] = FrGr().GrTextureCreateBlank(l.format, size, 0, 112);
        // A material built before this texture existed cannot refer to it, so it is dropped and
        // FrImgListGetMaterial makes a new one.
        if (page < list->materials.Count() && list->materials[page]) {
            HandleClose(list->materials[page]);
            list->materials[page] = nullptr;
        }
    }
    return l.pages[page];
}

FrImgList* NewList(u32 format, u32 blend, u32 flags, u32 cellW, u32 cellH) {
    KV_ASSERTM(cellW >= 1 && cellW <= kFrImgListMaxCell && cellH >= 1 &&
                   cellH <= kFrImgListMaxCell,
               "FrImgList: cell sizes must be 1 to 512");
    // The page size is still zero here. The caller must set it before any cell is looked up, or
    // FrImgListGetCell asserts that a page holds no cell.
    auto* list = new FrImgList;
    list->layers[0].format = format;
    list->layers[0].blend = blend;
    list->layers[0].flags = WithBlendSource(flags) | 0x180;
    list->cellW = cellW;
    list->cellH = cellH;
    return list;
}

}  // namespace

void FrImgListGetCell(const FrImgList* list, u32 entry, u32* page, u32* x, u32* y) {
    // Cells fill a page row by row, and a strip too narrow for a whole cell stays unused. With 256
    // x 128 pages and 64 x 32 cells, a page holds 4 * 4 = 16, so entry 21 is on page 1 with n = 5,
    // at x = 64, y = 32.
    const u32 perRow = list->pageW / list->cellW;
    const u32 perPage = perRow * (list->pageH / list->cellH);
    KV_ASSERTM(perPage > 0, "FrImgList: a page holds no cell");
    const u32 n = entry % perPage;
    *page = entry / perPage;
    *x = n % perRow * list->cellW;
    *y = n / perRow * list->cellH;
    KV_ASSERTM(*x < list->pageW && *y < list->pageH, "FrImgList: cell outside its page");
}

FrSizeF FrImgListGetPageSize(const FrImgList* list) {
    return {float(list->pageW), float(list->pageH)};
}

FrImgList* FrImgListCreate(u32 format, u32 blend, u32 flags, u32 cellW, u32 cellH) {
    FrImgList* list = NewList(format, blend, flags, cellW, cellH);
    // The page is less than twice the cell in each direction, so it holds exactly one and page
    // number equals entry number. Cells of 20 x 40 get pages of 32 x 64.
    list->pageW = PowerOfTwo(cellW);
    list->pageH = PowerOfTwo(cellH);
    return list;
}

FrImgList* FrImgListLoad(u32 format, u32 blend, u32 flags, u32 cellW, u32 cellH, u32 textureW,
                         u32 textureH, const char16_t* name, u32 entryCount) {
    KV_ASSERTM(name != nullptr, "FrImgList: no texture name");
    KV_ASSERTM(cellW <= textureW && cellH <= textureH, "FrImgList: cell larger than the texture");
    FrImgList* list = NewList(format, blend, flags, cellW, cellH);
    list->pageW = textureW;
    list->pageH = textureH;
    HHandle texture = FrGr().GrTextureLoad(name, 112);
    KV_ASSERTM(texture != nullptr, "FrImgList: texture not loaded");
    // The loaded texture becomes page 0 and the list closes it. Entries 0 to entryCount - 1 count
    // as in use from the start; entries past the end of this page go to blank pages of the same
    // size in the given format.
    list->layers[0].pages.Add(texture);
    list->next = entryCount;
    return list;
}

void FrImgListAddLayer(FrImgList* list, u32 format, u32 blend, u32 flags) {
    KV_ASSERTM(list->layerCount < 2, "FrImgList: a third layer");
    FrImgList::Layer& l = list->layers[list->layerCount++];
    l.format = format;
    l.blend = blend;
    l.flags = WithBlendSource(flags) | 0x180;
    // Materials are made from the pages of every layer.
    for (HHandle& m : list->materials) {
        HandleClose(m);
        m = nullptr;
    }
}

// These values are read when a page's material is made, so set them before the first
// FrImgListGetMaterial for that page.
void FrImgListSetMaterial(FrImgList* list, u32 flags, u32 kind) {
    list->materialFlags = flags;
    list->materialKind = kind;
}

FrSizeF FrImgListGetCellSize(const FrImgList* list) {
    return {float(list->cellW), float(list->cellH)};
}

// Freed entries are used up before the range grows. Nothing clears the cell, so a reused entry
// shows its old pixels until it is drawn again.
u32 FrImgListAlloc(FrImgList* list) {
    if (list->freeList.Count()) return list->freeList.Pop();
    return list->next++;
}

void FrImgListFree(FrImgList* list, u32 entry) {
    // Checked before adding: an entry listed twice would later be handed to two owners.
    CheckEntry(list, entry);
    list->freeList.Add(entry);
}

void FrImgListDrawRegion(FrImgList* list, u32 entry, const s32* offset, HHandle texture,
                         const s32* sourceRect, u32 blend, u32 bits) {
    KV_ASSERTM(offset && sourceRect, "FrImgList: null argument");
    CheckEntry(list, entry);
    const u32 layer = (bits >> 1) & 1;
    KV_ASSERTM(layer < list->layerCount, "FrImgList: no such layer");
    u32 page, x, y;
    FrImgListGetCell(list, entry, &page, &x, &y);
    HHandle dst = Page(list, layer, page);
    // Only the cell's origin is added, with no clipping to the cell. Offset and region together
    // must stay within it, because neighbouring cells may share the page.
    const s32 point[2] = {s32(x) + offset[0], s32(y) + offset[1]};
    FrGr().GrTextureBlt(dst, point, texture, sourceRect, blend, bits & 1);
}

void FrImgListDraw(FrImgList* list, u32 entry, HHandle texture, const s32* origin, u32 blend,
                   u32 bits) {
    KV_ASSERTM(origin != nullptr, "FrImgList: null origin");
    const s32 offset[2] = {0, 0};
    // Left, top, right, bottom, the last two exclusive: origin (10, 20) with a 32 x 16 cell gives
    // {10, 20, 42, 36}.
    const s32 rect[4] = {origin[0], origin[1], origin[0] + s32(list->cellW),
                         origin[1] + s32(list->cellH)};
    FrImgListDrawRegion(list, entry, offset, texture, rect, blend, bits);
}

void FrImgListCopy(FrImgList* list, u32 entry, FrImgList* source, u32 sourceEntry, u32 bits) {
    KV_ASSERTM(source != nullptr, "FrImgList: no source list");
    KV_ASSERTM(list->cellW == source->cellW && list->cellH == source->cellH,
               "FrImgList: cell sizes differ");
    CheckEntry(source, sourceEntry);
    u32 page, x, y;
    FrImgListGetCell(source, sourceEntry, &page, &x, &y);
    // Only layer 0 of the source is read; bits pick the layer and mode on the receiving side. The
    // target entry is checked later, in FrImgListDrawRegion.
    HHandle src = Page(source, 0, page);
    const s32 origin[2] = {s32(x), s32(y)};
    FrImgListDraw(list, entry, src, origin, 0, bits);
}

HHandle FrImgListGetMaterial(FrImgList* list, u32 entry, FrUv* outSize, FrUv* outOrigin) {
    KV_ASSERTM(outSize && outOrigin, "FrImgList: null out pointer");
    CheckEntry(list, entry);
    u32 page, x, y;
    FrImgListGetCell(list, entry, &page, &x, &y);
    HHandle textures[2];
    u32 ops[2], flags[2];
    // The pages have to come before the material lookup, since making a page can drop the cached
    // material.
    for (u32 i = 0; i < list->layerCount; ++i) {
        textures[i] = Page(list, i, page);
        ops[i] = list->layers[i].blend;
        flags[i] = list->layers[i].flags;
    }
    if (page >= list->materials.Count()) {
        const u32 old = list->materials.Count();
        list->materials.SetCount(page + 1);
        for (u32 i = old; i <= page; ++i) list->materials[i] = nullptr;
    }
    // The reference is taken after SetCount, because growing the array may move its elements. If
    // creation fails the slot stays null and the next call tries again.
    HHandle& material = list->materials[page];
    if (!material)
        material = FrGr().GrMaterialCreate(list->layerCount, textures, ops, flags, nullptr,
                                           nullptr, list->materialFlags | 0x3E0,
                                           list->materialKind);
    // The origin moves in by half a texel and the size loses a whole one. A 32-wide cell at x = 32
    // on a 64-wide page gives origin 32.5 / 64 and size 31 / 64, ending at 63.5 / 64, inside the
    // last column.
    const float pw = float(list->pageW), ph = float(list->pageH);
    *outSize = {float(list->cellW) / pw - 1 / pw, float(list->cellH) / ph - 1 / ph};
    *outOrigin = {float(x) / pw + 0.5f / pw, float(y) / ph + 0.5f / ph};
    return material ? HandleDuplicate(material) : nullptr;
}

HHandle FrImgListMakeTexture(FrImgList* list, u32 entry, FrUv* outSize, FrUv* outHalfTexel) {
    KV_ASSERTM(outSize && outHalfTexel, "FrImgList: null out pointer");
    CheckEntry(list, entry);
    u32 page, x, y;
    FrImgListGetCell(list, entry, &page, &x, &y);
    // The copy starts at the corner of its own texture, so callers need just the half texel as
    // origin. A cell width of 20 gives a 32-wide texture and an outSize of 19 / 32. Layers are
    // copied in order, each with its index as the mode, and the new texture is the caller's to
    // close.
    const u32 size[2] = {PowerOfTwo(list->cellW), PowerOfTwo(list->cellH)};
    const FrGraphicsServices& gr = FrGr();
    HHandle texture = gr.GrTextureCreateBlank(A8R8G8B8, size, 0, 112);
    const s32 point[2] = {0, 0};
    const s32 rect[4] = {s32(x), s32(y), s32(x + list->cellW), s32(y + list->cellH)};
    for (u32 i = 0; i < list->layerCount; ++i)
        gr.GrTextureBlt(texture, point, Page(list, i, page), rect, 0, i);
    *outSize = {float(list->cellW - 1) / float(size[0]), float(list->cellH - 1) / float(size[1])};
    *outHalfTexel = {0.5f / float(size[0]), 0.5f / float(size[1])};
    return texture;
}

// --- Public functions ---

namespace {

HFrameImageList NewHandle(FrImgList* list) {
    return HandleCreate(list, "HFrameImageList", kImgListKey);
}

u32 CellSize(float v) {
    // The range is checked before the conversion, because turning a negative or oversized float
    // into u32 is undefined. Fractions are cut off, so 20.7 becomes 20.
    KV_ASSERTM(v >= 1 && v <= float(kFrImgListMaxCell), "FrApi: image-list cell size");
    return u32(v);
}

}  // namespace

FrImgList* FrameImageListFromHandle(HFrameImageList list) {
    KV_ASSERTM(list != nullptr, "FrApi: no image list");
    // The cast holds because kImgListKey is private to this code and NewHandle uses it for
    // FrImgList objects alone.
    return static_cast<FrImgList*>(HandleGetObject(list, kImgListKey));
}

HFrameImageList FrameImageListCreate(u32 format, u32 blend, u32 flags, FrSizeF cell) {
    return NewHandle(FrImgListCreate(format, blend, flags, CellSize(cell.w), CellSize(cell.h)));
}

HFrameImageList FrameImageListLoad(u32 format, u32 blend, u32 flags, FrSizeF cell,
                                   FrSizeF textureSize, const char16_t* name, u32 entryCount) {
    return NewHandle(FrImgListLoad(format, blend, flags, CellSize(cell.w), CellSize(cell.h),
                                   u32(textureSize.w), u32(textureSize.h), name, entryCount));
}

void FrameImageListPush(HFrameImageList list, u32 format, u32 blend, u32 flags) {
    FrImgListAddLayer(FrameImageListFromHandle(list), format, blend, flags);
}

void FrameImageListSetMaterial(HFrameImageList list, u32 flags, u32 kind) {
    FrImgListSetMaterial(FrameImageListFromHandle(list), flags, kind);
}

FrSizeF FrameImageListGetImageSize(HFrameImageList list) {
    return FrImgListGetCellSize(FrameImageListFromHandle(list));
}

u32 FrameImageListAllocEntry(HFrameImageList list) {
    return FrImgListAlloc(FrameImageListFromHandle(list));
}

void FrameImageListFreeEntry(HFrameImageList list, u32 entry) {
    FrImgListFree(FrameImageListFromHandle(list), entry);
}

void FrameImageListSetEntry(HFrameImageList list, u32 entry, HHandle texture, const s32* origin,
                            u32 blend, u32 bits) {
    FrImgListDraw(FrameImageListFromHandle(list), entry, texture, origin, blend, bits);
}

void FrameImageListDrawRegion(HFrameImageList list, u32 entry, const s32* offset,
                              HHandle texture, const s32* sourceRect, u32 blend, u32 bits) {
    FrImgListDrawRegion(FrameImageListFromHandle(list), entry, offset, texture, sourceRect, blend,
                        bits);
}

void FrameImageListCopyEntry(HFrameImageList list, u32 entry, HFrameImageList source,
                             u32 sourceEntry, u32 bits) {
    FrImgListCopy(FrameImageListFromHandle(list), entry, FrameImageListFromHandle(source),
                  sourceEntry, bits);
}

HHandle FrameImageListGetEntry(HFrameImageList list, u32 entry, FrUv* outSize, FrUv* outOrigin) {
    return FrImgListGetMaterial(FrameImageListFromHandle(list), entry, outSize, outOrigin);
}

HHandle FrameImageListGetEntryRect(HFrameImageList list, u32 entry, FrUv* outSize,
                                   FrUv* outHalfTexel) {
    return FrImgListMakeTexture(FrameImageListFromHandle(list), entry, outSize, outHalfTexel);
}

// --- Public functions that add models ---

namespace {

FrRectF Snapped(FrRectF r) {
    // Edges are snapped rather than sizes, so rectangles sharing an edge coordinate still meet
    // afterwards.
    return {FrameSnapCoord(r.x0), FrameSnapCoord(r.y0), FrameSnapCoord(r.x1),
            FrameSnapCoord(r.y1)};
}

bool PowerOfTwoSize(FrSizeF s) {
    const u32 w = u32(s.w), h = u32(s.h);
    // Fractions fail the comparison with the converted value, and zero fails too. The width must
    // also be at least the height: 64 x 32 passes, 32 x 64 does not.
    return float(w) == s.w && float(h) == s.h && w && h && !(w & (w - 1)) && !(h & (h - 1)) &&
           w >= h;
}

void Add(u32 frame, HHandle model, u32 layer, HHandle* outModel) {
    FrFrame* f = FrApiFrame(frame);
    // The last argument is 1 when nobody takes the model and 0 when its handle goes back through
    // outModel.
    FrContentAddModels(f, 1, &model, layer, outModel ? 0 : 1);
    if (outModel) *outModel = model;
}

void CheckLayer(u32 layer) {
    KV_ASSERTM(layer < kFrContentLayers, "FrApi: content layer above 9");
}

}  // namespace

void FrameAddModel(u32 frame, FrRectF rect, HHandle material, FrUv scale, FrUv offset, u32 layer,
                   HHandle* outModel) {
    CheckLayer(layer);
    // The frame is looked up here, with the result unused, so that a bad frame shows up before a
    // model is made; Add looks it up again.
    FrApiFrame(frame);
    const FrUv b{offset.u + scale.u, offset.v + scale.v};
    Add(frame, FrModelQuad(Snapped(rect), offset, b, material), layer, outModel);
}

void FrameAddImageModel(u32 frame, FrRectF rect, HHandle material, FrUv a, FrUv b, u32 layer,
                        HHandle* outModel) {
    CheckLayer(layer);
    FrApiFrame(frame);
    Add(frame, FrModelQuad(Snapped(rect), a, b, material), layer, outModel);
}

void FrameAddImage(u32 frame, FrRectF rect, HFrameImageList list, u32 entry, u32 layer,
                   HHandle* outModel) {
    CheckLayer(layer);
    FrApiFrame(frame);
    FrUv size, origin;
    HHandle material = FrImgListGetMaterial(FrameImageListFromHandle(list), entry, &size, &origin);
    const FrUv b{origin.u + size.u, origin.v + size.v};
    HHandle model = FrModelQuad(Snapped(rect), origin, b, material);
    // Closes the duplicate from FrImgListGetMaterial; the list keeps its own reference for other
    // entries on the page.
    HandleClose(material);
    Add(frame, model, layer, outModel);
}

void FrameAddTexture(u32 frame, FrRectF rect, const char16_t* name, FrSizeF textureSize,
                     FrPointF pixelOrigin, FrSizeF pixelSize, u32 blend, u32 flags, u32 layer,
                     HHandle* outModel) {
    CheckLayer(layer);
    FrApiFrame(frame);
    KV_ASSERTM(PowerOfTwoSize(textureSize), "FrApi: texture size not powers of two");
    const FrRectF r = Snapped(rect);
    // A rectangle that snaps to nothing adds no model and leaves *outModel unwritten, so callers
    // that pass it should set it to null first.
    if (r.x0 == r.x1 || r.y0 == r.y1) return;
    Add(frame,
        FrModelTextureQuad(r, name, textureSize, pixelOrigin, pixelSize, blend, flags | 0x180),
        layer, outModel);
}

void FrameAddTextureEx(u32 frame, FrRectF rect, const FrRectF& insets, const char16_t* name,
                       FrSizeF textureSize, u32 blend, u32 flags, u32 layer, HHandle* outModel) {
    CheckLayer(layer);
    FrApiFrame(frame);
    KV_ASSERTM(PowerOfTwoSize(textureSize), "FrApi: texture size not powers of two");
    Add(frame,
        FrModelNineSlice(Snapped(rect), insets, name, textureSize, blend, flags | 0x180), layer,
        outModel);
}

void FrameAddTextureThirds(u32 frame, FrRectF rect, const char16_t* name, FrSizeF textureSize,
                           u32 blend, u32 flags, u32 layer, HHandle* outModel) {
    // Puts the texture's inner grid lines at one and two thirds. A 64-wide texture gets insets of
    // about 21.3; on a rectangle 30 wide SliceAxis cuts them to 15 each and the middle column
    // disappears.
    const FrRectF insets{textureSize.w / 3, textureSize.h / 3, textureSize.w / 3,
                         textureSize.h / 3};
    FrameAddTextureEx(frame, rect, insets, name, textureSize, blend, flags, layer, outModel);
}
