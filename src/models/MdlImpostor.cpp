/*
 * Replaces distant models by flat quads that show small pictures of them, rendered into shared
 * texture sheets. ModelImpostorCreate gives a slot an image, shared by slots with the same
 * geometry, skeleton, facing sector and flag; an image has eight views, one per viewing direction.
 * ModelImpostorUpdate picks the view, moves the blend, counts the request and renders a missing
 * picture if a sheet has room. ModelImpostorTick lets Schedule take cells from less wanted views
 * and renders pictures again after a device reset. The shared state lives in the one Manager
 * behind M().
 */
#include "models/MdlImpostor.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexSheet.h"
#include "models/MdlAnim.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"
#include "models/ModelApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace IMdlImpostor {

// kSheetSize also fixes the factor 0.00390625 (1/256) in Allocate, so the two must change
// together.
constexpr u32 kSheets = 14, kSheetSize = 256, kViews = 8;
constexpr float kCos15 = 0.9659258f;
constexpr float kCameraRise = 205.4f, kLookRise = 76.0f, kInset = 0.006f;
constexpr s32 kScheduleTicks = 50000;
constexpr u32 kStartSequence = 0x8985FC36;

// These vectors have length 0.9659, the value of kCos15, so scaling by impostorDistance gives the
// same horizontal distance as the eye in Project. Entry k points against the looks of sector k:
// entry 0 is (0.89, -0.37), and a look along (-0.89, 0.37) falls in sector 0. A new order would
// break the choice of view in ModelImpostorUpdate.
const float kViewDirections[kViews][2] = {
    {0.89239901f, -0.36964399f}, {0.36964399f, -0.89239901f}, {-0.36964399f, -0.89239901f},
    {-0.89239901f, -0.36964399f}, {-0.89239901f, 0.36964399f}, {-0.36964399f, 0.89239901f},
    {0.36964399f, 0.89239901f},   {0.89239901f, 0.36964399f}};

// requestCount and highestBlend belong to requestClock; a request under another clock starts them
// again. resident is 1 while a sheet cell is held.
struct View {
    float camera[3] = {};
    s32 requestClock = 0;
    u32 requestCount = 0;
    u32 width = 0, height = 0;
    HGrMaterial material = nullptr;
    HGrTexture cell = nullptr;
    u32 resident = 0;
    float texRect[4] = {};
    s32 highestBlend = 0;
};

// refs counts the slots using the image; at 0 the entry is blank and its index waits in
// freeImages. hash is kept so that ReleaseImage can find the map entry. position and facing are
// those of the slot that first asked for it.
struct Image {
    ModelGeometry* geometry = nullptr;
    ModelSkeleton* skeleton = nullptr;
    u32 sector = 0, flag = 0;
    u32 hash = 0;
    u32 refs = 0, index = 0;
    float position[3] = {}, facing[2] = {};
    float rect[4] = {}, depth = 0;
    u32 kind = 0;
    View views[kViews];
};

// An image of 0 marks a free slot, and a blend of -1 one that has not been updated yet.
struct Slot {
    HGrModel quad = nullptr;
    HGrMaterial material = nullptr;  // the one on the quad, not owned
    u32 alpha = 0;
    u32 image = 0;
    float position[3] = {};
    s32 clock = 0;
    s32 blend = -1;
    float qa[4] = {}, qb[4] = {};
    u32 flag = 0;
    ModelSkeleton* skeleton = nullptr;
};

// Index 0 of the slot and image arrays is reserved: 0 means none.
template <typename T>
std::vector<std::unique_ptr<T>> Dummy() {
    // Elements are held by pointer so that a Slot or Image keeps its address when the vector
    // grows.
    std::vector<std::unique_ptr<T>> v;
    v.push_back(nullptr);
    return v;
}

// A sheet is in room while it fits a 32 by 32 cell, the smallest that ModelImpostorCellSize gives,
// and otherwise in full. Freed slots and images stay in their vectors and are handed out again by
// index.
struct Manager {
    u32 width = kSheetSize, height = kSheetSize;
    u32 enabled = 0, needsScheduling = 0;
    std::vector<HHandle> room, full;
    std::vector<std::unique_ptr<Slot>> slots = Dummy<Slot>();
    std::vector<u32> freeSlots;
    std::vector<std::unique_ptr<Image>> images = Dummy<Image>();
    std::vector<u32> freeImages;
    std::unordered_multimap<u32, u32> hash;
    HGrMaterial blank = nullptr;
    HGrTexture white = nullptr;
    u32 resident = 0;
    s32 lastSchedule = 0;
    u32 lastReset = 0;
    std::vector<const ModelSkeleton*> reported;  // skeletons without a usable picture
};

Manager& M() {
    static Manager m;
    return m;
}

// Without a device no capability is reported, which makes ModelImpostorsCreate leave impostors
// disabled.
u32 DefaultCaps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
}

u32 DefaultReset() {
    return GrDeviceExists() ? GrDeviceGetResetCount(nullptr) : 0;
}

u32 DefaultRender(ModelGeometry* geometry, ModelSkeleton* skeleton, const float* position, const float* facing,
                  u32 flag, const float* camera, const float* rect, float depth, HHandle cell,
                  const float* textureRect, u32 kind);

const MdlImpostorDevice kRealDevice{DefaultCaps, DefaultReset, DefaultRender};
MdlImpostorDevice s_device = kRealDevice;

// A freed slot has image 0, so an old number fails the assertion until the slot is handed out
// again.
Slot& SlotAt(u32 slot) {
    KV_ASSERTM(slot && slot < M().slots.size() && M().slots[slot]->image, "MdlImpostor");
    return *M().slots[slot];
}

Image& ImageAt(u32 image) {
    KV_ASSERTM(image && image < M().images.size() && M().images[image], "MdlImpostor");
    return *M().images[image];
}

// FNV-1a over the low 32 bits of both pointers. Sector and flag are left out, so images with an
// equal hash are normal and GetImage has to compare the full key.
u32 KeyHash(const ModelGeometry* g, const ModelSkeleton* s) {
    // Eight bytes of the two record identities.
    u8 bytes[8];
    const u32 a = u32(reinterpret_cast<uintptr_t>(g)), b = u32(reinterpret_cast<uintptr_t>(s));
    std::memcpy(bytes, &a, 4);
    std::memcpy(bytes + 4, &b, 4);
    u32 h = 2166136261u;
    for (u8 c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

// Facing: the horizontal part of forward, normalised; (0, 1) when it has none.
void Facing(const float* forward, float* out) {
    const float l = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    // Written as !(l > 0) so that a NaN length takes the fallback too. A forward of (3, 4, 7) has
    // l = 5 and gives (0.6, 0.8).
    if (!(l > 0) || !std::isfinite(l)) {
        out[0] = 0, out[1] = 1;
        return;
    }
    out[0] = forward[0] / l, out[1] = forward[1] / l;
}

// Turns the lean of up across the facing (c) and along it (p) into two quaternions, which
// ModelImpostorPlace blends. x * |x| squares but keeps the sign: -0.5 becomes -0.25. One component
// of each is -1 before the division, so the length cannot be zero. An up of (0, 0, -1) gives (0,
// 0, 0, -1) for both.
void Orientation(Slot& s, const float* up, const float* f) {
    const float c = up[0] * f[1] - up[1] * f[0], c2 = c * std::fabs(c);
    const float p = up[0] * f[0] + up[1] * f[1], p2 = p * std::fabs(p);
    float a[4] = {0, c2, 0, -1}, b[4] = {0, p2, 0, -1};
    if (up[2] > 0) {
        const float a2[4] = {0, -1, 0, c2}, b2[4] = {0, -1, 0, p2};
        std::copy(a2, a2 + 4, a);
        std::copy(b2, b2 + 4, b);
    }
    for (float* q : {a, b}) {
        const float l = std::sqrt(q[1] * q[1] + q[3] * q[3]);
        for (u32 k = 0; k < 4; ++k) q[k] /= l;
    }
    std::copy(a, a + 4, s.qa);
    std::copy(b, b + 4, s.qb);
}

// The picture's rectangle and depth; false when a corner lies at or behind
// the camera or a value is not finite.
bool Project(const ModelSkeleton* s, float* rect, float* depth) {
    const float r = s->bounds[0][0], a = s->bounds[0][1], b = s->bounds[0][2], R = s->impostorDistance;
    if (!std::isfinite(r) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(R) || !(R > 0)) return false;
    // Positions are relative to the model, and up is negative z, hence the minus signs on the two
    // rises.
    const float eye[3] = {R * kCos15, 0, -kCameraRise}, target[3] = {0, 0, -kLookRise}, up[3] = {0, 0, -1};
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f) v /= fl;
    // x, y and f become an orthonormal basis, so three dot products turn a box corner into two
    // picture coordinates and a depth.
    float x[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    const float xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (float& v : x) v /= xl;
    const float y[3] = {f[1] * x[2] - f[2] * x[1], f[2] * x[0] - f[0] * x[2], f[0] * x[1] - f[1] * x[0]};
    float corners[8][3];
    u32 n = 0;
    for (float cx : {-r, r})
        for (float cy : {-r, r})
            for (float cz : {-a, -b}) {
                const float d[3] = {cx - eye[0], cy - eye[1], cz - eye[2]};
                corners[n][0] = x[0] * d[0] + x[1] * d[1] + x[2] * d[2];
                corners[n][1] = y[0] * d[0] + y[1] * d[1] + y[2] * d[2];
                corners[n][2] = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
                ++n;
            }
    float dz = -INFINITY;
    // dz ends as the depth of the farthest corner. The test also drops NaN depths and keeps the
    // division below away from zero.
    for (const auto& c : corners) {
        if (!(c[2] > 0)) return false;
        dz = std::max(dz, c[2]);
    }
    rect[0] = rect[1] = INFINITY, rect[2] = rect[3] = -INFINITY;
    for (const auto& c : corners) {
        // Slides the corner along its ray to depth dz: 10 units aside at depth 50 becomes 20 when
        // dz is 100. Rectangle and depth therefore belong together.
        const float px = c[0] * dz / c[2], py = c[1] * dz / c[2];
        rect[0] = std::min(rect[0], px), rect[1] = std::min(rect[1], py);
        rect[2] = std::max(rect[2], px), rect[3] = std::max(rect[3], py);
    }
    *depth = dz;
    return std::isfinite(rect[0]) && std::isfinite(rect[1]) && std::isfinite(rect[2]) && std::isfinite(rect[3]) &&
           rect[2] > rect[0] && rect[3] > rect[1];
}

void RefreshSheets() {
    // Allocating or closing a cell changes what fits, so both lists are sorted afresh. Evict does
    // not do this itself; its callers must before they next look for room.
    Manager& m = M();
    std::vector<HHandle> room, full;
    for (std::vector<HHandle>* list : {&m.room, &m.full})
        for (HHandle sheet : *list) (GrTextureSheetCanFit(sheet, {32, 32}) ? room : full).push_back(sheet);
    m.room = std::move(room);
    m.full = std::move(full);
}

bool Room(u32 width, u32 height) {
    // Sheets in full need no test, as they cannot take even the smallest cell.
    for (HHandle sheet : M().room)
        if (GrTextureSheetCanFit(sheet, {width, height})) return true;
    return false;
}

bool Allocate(View& v) {
    Manager& m = M();
    for (HHandle sheet : m.room) {
        u32 px[4];
        HGrTexture cell = GrTextureSheetAlloc(sheet, {v.width, v.height}, px);
        if (!cell) continue;
        v.cell = cell;
        // Pixels become fractions of the sheet: 64 turns into 0.25.
        for (u32 k = 0; k < 4; ++k) v.texRect[k] = float(px[k]) * 0.00390625f;
        v.resident = 1;
        ++m.resident;
        m.needsScheduling = 1;
        // This replaces m.room, the list being walked, so the loop has to be left right after it.
        RefreshSheets();
        return true;
    }
    return false;
}

// The new handle belongs to the caller: Evict closes a view's material, MakeQuad its private one.
HGrMaterial MaterialFor(HGrTexture texture) {
    const std::vector<u8>& image = MdlTexImpostorImage();
    const u32 transform = 0;  // the quad's texture transform slot
    return GrMaterialCreateFromData(u32(image.size()), image.data(), 1, &texture, 1, &transform, 0);
}

void Render(Image& im, u32 k) {
    View& v = im.views[k];
    // A view may be rendered again only once its old material is closed and cleared, as
    // ModelImpostorTick does; otherwise the handle would be overwritten and lost.
    KV_ASSERTM(v.material == nullptr, "MdlImpostor");
    s_device.render(im.geometry, im.skeleton, im.position, im.facing, im.flag, v.camera, im.rect, im.depth, v.cell,
                    v.texRect, im.kind);
    v.material = MaterialFor(v.cell);
}

// The picture of every slot showing the image goes back to the blank material.
void Evict(Image& im, u32 k) {
    Manager& m = M();
    View& v = im.views[k];
    // Slots are switched before the handles are closed, and only those showing this very view;
    // slots on other views of the image keep their picture.
    for (const auto& s : m.slots)
        if (s && s->image == im.index && s->material == v.material && s->quad) {
            GrModelSetMaterial(s->quad, 0, m.blank);
            s->material = m.blank;
        }
    HandleClose(v.material);
    HandleClose(v.cell);
    v.material = nullptr, v.cell = nullptr;
    if (v.resident) --m.resident;
    v.resident = 0;
    v.requestCount = 0;
}

void ReleaseImage(u32 index) {
    Manager& m = M();
    Image& im = ImageAt(index);
    KV_ASSERTM(im.refs > 0, "MdlImpostor");
    if (--im.refs) return;
    for (u32 k = 0; k < kViews; ++k)
        if (im.views[k].resident || im.views[k].material) Evict(im, k);
    RefreshSheets();
    // Several images can lie under one hash, so just the entry with this index is erased.
    auto range = m.hash.equal_range(im.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == index) {
            m.hash.erase(it);
            break;
        }
    // Clearing sets refs to 0, by which Schedule and ModelImpostorTick skip the entry.
    im = Image{};
    m.freeImages.push_back(index);
}

// The image of the key, found or made; 0 when the skeleton gives no picture.
u32 GetImage(ModelGeometry* g, ModelSkeleton* s, const float* position, const float* facing, u32 flag) {
    // Facings within one 45-degree sector share an image, so small turns need no new picture. The
    // caller owns the reference taken here and gives it back through ReleaseImage.
    Manager& m = M();
    const u32 sector = ModelImpostorSector(facing[0], facing[1]);
    const u32 h = KeyHash(g, s);
    auto range = m.hash.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
        Image& im = *m.images[it->second];
        if (im.geometry == g && im.skeleton == s && im.sector == sector && im.flag == flag) {
            KV_ASSERTM(im.refs != 0, "MdlImpostor");
            ++im.refs;
            return it->second;
        }
    }
    float rect[4], depth;
    if (!Project(s, rect, &depth)) {
        if (std::find(m.reported.begin(), m.reported.end(), s) == m.reported.end()) {
            // Remembered so that a skeleton is logged once, however many models use it.
            m.reported.push_back(s);
            char16_t shown[520];
            ModelFileShownName(s->name, shown, 520);
            LogPrintA(2, "MdlImpostor: '%S' gives no impostor picture (its bounds or distance)", shown);
        }
        return 0;
    }
    u32 index;
    if (!m.freeImages.empty()) {
        index = m.freeImages.back();
        m.freeImages.pop_back();
    } else {
        index = u32(m.images.size());
        m.images.push_back(std::make_unique<Image>());
    }
    Image& im = *m.images[index];
    im = Image{};
    im.geometry = g, im.skeleton = s, im.sector = sector, im.flag = flag;
    im.refs = 1, im.index = index;
    // Kind 1 makes DefaultRender leave out its plain pass.
    im.kind = (g->materials.empty() && g->shaderTable.empty()) ? 1 : 0;
    std::copy(position, position + 3, im.position);
    im.facing[0] = facing[0], im.facing[1] = facing[1];
    std::copy(rect, rect + 4, im.rect);
    im.depth = depth;
    u32 w, hh;
    ModelImpostorCellSize(s->bounds[0], &w, &hh);
    for (u32 k = 0; k < kViews; ++k) {
        View& v = im.views[k];
        v.width = w, v.height = hh;
        // The cameras stand around the first user's position, which Render also passes for the
        // model, so the two agree even when other slots share the image.
        v.camera[0] = position[0] + s->impostorDistance * kViewDirections[k][0];
        v.camera[1] = position[1] + s->impostorDistance * kViewDirections[k][1];
        v.camera[2] = position[2] - kCameraRise;
    }
    im.hash = h;
    m.hash.emplace(h, index);
    return index;
}

void MakeQuad(Slot& s) {
    Manager& m = M();
    const Image& im = ImageAt(s.image);
    const float* b = s.skeleton->bounds[0];
    // The rectangle was measured at im.depth; similar triangles bring it to the model's horizontal
    // distance from the camera. A distance of 1000 and a depth of 1250 give 0.8.
    const float scale = s.skeleton->impostorDistance * kCos15 / im.depth;
    const float x0 = scale * im.rect[0], x1 = scale * im.rect[2];
    const float half = (scale * im.rect[3] - scale * im.rect[1]) / 2;
    // Heights are negative z: bounds of 80 and 0 centre the quad at -40.
    const float centre = (-b[1] - b[2]) / 2;
    const float vertices[4][5] = {{x0, 0, centre - half, 1, 1},
                                  {x1, 0, centre - half, 0, 1},
                                  {x0, 0, centre + half, 1, 0},
                                  {x1, 0, centre + half, 0, 0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrMaterial material = m.blank;
    // Without the shared blank material the quad gets a white one of its own. s.material then
    // stays null, so the first real picture counts as a change and is installed.
    if (!m.enabled || !material) {
        const u8 white[4] = {255, 255, 255, 255};
        HGrTexture texture = GrTextureCreateColor(white);
        material = MaterialFor(texture);
        HandleClose(texture);
    }
    // Alpha 0 matches the alpha field of a new slot, which ModelImpostorBlendAlpha compares with
    // before it sets a colour.
    const u32 color = 0x00FFFFFF;
    s.quad = GrModelCreate(1, &geoset, &material, nullptr, &color);
    HandleClose(geoset);
    s.material = material == m.blank ? material : nullptr;
    if (material != m.blank) HandleClose(material);
    GrModelSetLayer(s.quad, 3);
    GrModelSetUserValue(s.quad, FileNameToId(s.skeleton->name.c_str()) | 0xC0000000);
}

void CreateSheets() {
    Manager& m = M();
    // Callers see to it that both lists are empty; a new sheet goes to room without a fit test.
    for (u32 k = 0; k < kSheets; ++k) m.room.push_back(GrTextureSheetCreate({m.width, m.height}));
    std::vector<HGrTexture> textures;
    for (HHandle sheet : m.room) textures.push_back(GrTextureSheetGetTexture(sheet));
    if (GrDeviceExists()) GrDeviceRequestTextures(nullptr, u32(textures.size()), textures.data());
}

// The wanted views, ranked by their requests in this frame.
void Schedule(s32 clock) {
    // Moves cells between views only when no sheet can take a 32 by 32 cell. Unrequested views
    // lose theirs first, then wanted views take cells from the lowest-ranked holders.
    Manager& m = M();
    if (!m.needsScheduling) return;
    RefreshSheets();
    if (Room(32, 32)) {
        m.needsScheduling = 0;
        return;
    }
    struct Ranked {
        Image* image;
        u32 view, priority;
    };
    std::vector<Ranked> ranked;
    for (const auto& im : m.images) {
        if (!im || !im->refs) continue;
        for (u32 k = 0; k < kViews; ++k) {
            const View& v = im->views[k];
            // Requests from another clock value rank as 0, so the tick must carry the same clock
            // as the updates before it.
            ranked.push_back({im.get(), k, v.requestClock == clock ? v.requestCount : 0});
        }
    }
    // A stable sort leaves equal priorities in image and view order, which settles ties
    // predictably.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.priority > b.priority; });
    // top is the number of views holding a cell, read before evictions lower it. With 3 resident
    // and priorities 5, 4, 2, 0, 0, the first three places should have a cell and the last two
    // give up any they hold.
    const size_t top = std::min<size_t>(m.resident, ranked.size());
    for (size_t k = ranked.size(); k-- > top;) {
        Ranked& r = ranked[k];
        if (r.priority == 0 && r.image->views[r.view].resident) Evict(*r.image, r.view);
    }
    RefreshSheets();
    size_t bottom = ranked.size();
    for (size_t k = 0; k < top; ++k) {
        Ranked& r = ranked[k];
        View& v = r.image->views[r.view];
        if (r.priority == 0 || v.resident) continue;
        // bottom climbs from the end to the next resident view and stops below k, so no view is
        // evicted for one ranked under it. One cell may cost several evictions, since the space
        // freed can be too small or spread over sheets.
        while (!Allocate(v)) {
            while (bottom > k + 1 && !ranked[bottom - 1].image->views[ranked[bottom - 1].view].resident) --bottom;
            if (bottom <= k + 1) break;
            --bottom;
            Evict(*ranked[bottom].image, ranked[bottom].view);
            RefreshSheets();
        }
        // The loop can also end without a cell, when no resident view is left below k.
        if (v.resident) Render(*r.image, r.view);
    }
    m.needsScheduling = 0;
}

// Draws a temporary instance of the model into the cell and closes it at the end. Transform
// stacks, fog and debug mode are restored afterwards, and target and viewport go back to the
// defaults. The result is 0 without a device or when the model gave nothing to draw.
u32 DefaultRender(ModelGeometry* geometry, ModelSkeleton* skeleton, const float* position, const float* facing,
                  u32 flag, const float* camera, const float* rect, float depth, HHandle cell,
                  const float* textureRect, u32 kind) {
    (void)geometry;
    if (!GrDeviceExists()) return 0;
    const u32 flags = flag ? 0x76 : 0x36;
    HModel h = ModelCreate(skeleton->name.c_str(), position, flags, nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    const float forward[3] = {facing[0], facing[1], 0}, up[3] = {0, 0, -1};
    ModelPlaceInstance(inst, position, forward, up, 0x4020000);
    ModelPlaySequence(h, kStartSequence, 2);
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_PROJECTION);
    const float ortho[4] = {rect[0], rect[1], rect[2], rect[3]};
    GrTransMultOrthographic(GR_TRANS_PROJECTION, ortho, depth);
    GrTransIdentity(GR_TRANS_VIEW);
    const float target[3] = {position[0], position[1], position[2] - kLookRise}, upView[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_VIEW, camera, target, upView);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    u32 drawn = 0;
    if (!list.empty()) {
        GrModelsSetView(u32(list.size()), list.data());
        GrDeviceSetRenderTarget(nullptr, cell, 1);
        GrDevicePushFog(nullptr);
        const u32 none = 0;
        GrDeviceSetFog(nullptr, &none, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        const u32 debug = GrDeviceGetDebugMode(nullptr);
        if (debug != 1) GrDeviceSetDebugMode(nullptr, 0);
        const GrViewportRect viewport{textureRect[0], textureRect[1], textureRect[2], textureRect[3]};
        GrDeviceSetViewport(nullptr, &viewport);
        const u32 clear = 0;
        GrDeviceClear(nullptr, 3, &clear);
        const u32 caps = s_device.caps();
        // Kind 0 is drawn plainly and, with capability 0x1000, a second time with effect 2 added.
        // Kind 1 gets the second pass alone, with the effect only if the capability is there.
        if (kind != 1) {
            GrDeviceRender(nullptr, u32(list.size()), list.data(), 0);
            GrDeviceFlush(nullptr);
        }
        if (kind == 1 || (caps & 0x1000)) {
            if (caps & 0x1000) ModelAddEffect(h, 2);
            GrDeviceRender(nullptr, u32(list.size()), list.data(), 0);
            GrDeviceFlush(nullptr);
        }
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        const GrViewportRect whole{0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, &whole);
        GrDevicePopFog(nullptr);
        GrDeviceSetDebugMode(nullptr, debug);
        drawn = 1;
    }
    GrTransPop(GR_TRANS_VIEW, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    HandleClose(h);
    return drawn;
}

}  // namespace IMdlImpostor

using namespace IMdlImpostor;

// Splits directions into eight 45-degree wedges by their signs and larger axis, so length does not
// matter. (0.9, 0.1) gives 3, (0, 1) gives 2, and the zero vector falls through to 5. Facings and
// eye-to-model directions both go through here.
u32 ModelImpostorSector(float x, float y) {
    if (std::fabs(x) > std::fabs(y)) {
        if (y > 0) return x >= 0 ? 3 : 0;
        return x >= 0 ? 4 : 7;
    }
    if (y > 0) return x >= 0 ? 2 : 1;
    return x >= 0 ? 5 : 6;
}

// Small models get 32 by 32. Beyond that, radius 50 with height 100 gives 64 by 64, radius 20 with
// height 100 gives 32 by 64, and radius 100 with height 40 gives 64 by 32.
void ModelImpostorCellSize(const float* bounds, u32* width, u32* height) {
    const float radius = bounds[0], h = std::fabs(bounds[1] - bounds[2]);
    *width = *height = 32;
    if (radius > 45 || h > 90) {
        *width = *height = 64;
        if (2 * h >= radius && 4 * radius < h) *width = 32;
        if (2 * h < radius) *height = 32;
    }
}

void ModelImpostorsCreate() {
    Manager& m = M();
    // Returning here leaves no sheets and no blank material: slots can still be created with
    // quads, but Room finds no space for pictures.
    if (!(s_device.caps() & 0x20000)) return;
    KV_ASSERTM(m.room.empty() && m.full.empty(), "MdlImpostor");
    m.width = m.height = kSheetSize;
    m.enabled = 1;
    m.needsScheduling = 1;
    m.lastSchedule = 0;
    m.lastReset = s_device.resetCount();
    CreateSheets();
    const u8 white[4] = {255, 255, 255, 255};
    if (!m.white) m.white = GrTextureCreateColor(white);
    if (!m.blank) m.blank = MaterialFor(m.white);
}

void ModelImpostorsRelease() {
    // Drops the device objects but keeps slots, images and reference counts, so slot numbers stay
    // valid and can still be freed. ModelImpostorUpdate and ModelImpostorPlace can make a missing
    // quad again.
    Manager& m = M();
    for (const auto& im : m.images)
        if (im)
            for (View& v : im->views) {
                HandleClose(v.material);
                HandleClose(v.cell);
                v.material = nullptr, v.cell = nullptr;
                v.resident = 0;
            }
    for (const auto& s : m.slots)
        if (s) {
            HandleClose(s->quad);
            s->quad = nullptr;
            s->material = nullptr;
        }
    for (HHandle sheet : m.room) HandleClose(sheet);
    for (HHandle sheet : m.full) HandleClose(sheet);
    m.room.clear(), m.full.clear();
    m.resident = 0;
    m.enabled = 0;
    HandleClose(m.blank);
    HandleClose(m.white);
    m.blank = nullptr, m.white = nullptr;
}

u32 ModelImpostorsEnabled() {
    return M().enabled;
}

u32 ModelImpostorCreate(ModelGeometry* geometry, ModelSkeleton* skeleton, const float* position, const float* forward,
                        const float* up, u32 flag40) {
    // Gives the slot number, or 0 when Project rejects the skeleton. Geometry and skeleton are
    // kept as plain pointers, so both must outlive the slot.
    Manager& m = M();
    float facing[2];
    Facing(forward, facing);
    const u32 image = GetImage(geometry, skeleton, position, facing, flag40);
    if (!image) return 0;
    u32 index;
    if (!m.freeSlots.empty()) {
        index = m.freeSlots.back();
        m.freeSlots.pop_back();
    } else {
        index = u32(m.slots.size());
        m.slots.push_back(std::make_unique<Slot>());
    }
    Slot& s = *m.slots[index];
    s = Slot{};
    s.flag = flag40;
    s.skeleton = skeleton;
    std::copy(position, position + 3, s.position);
    s.clock = -1;
    s.blend = -1;
    s.image = image;
    const float f[3] = {facing[0], facing[1], 0};
    Orientation(s, up, f);
    MakeQuad(s);
    return index;
}

u32 ModelImpostorFree(u32 slot) {
    if (!slot) return 0;
    Slot& s = SlotAt(slot);
    // The quad must still be open here: dropping the last reference runs Evict, which may put the
    // blank material on the quad of a slot that names the image.
    ReleaseImage(s.image);
    HandleClose(s.quad);
    s = Slot{};
    M().freeSlots.push_back(slot);
    return 1;
}

void ModelImpostorMove(u32 slot, const float* position, const float* forward, const float* up) {
    if (!slot) return;
    Slot& s = SlotAt(slot);
    std::copy(position, position + 3, s.position);
    float facing[2];
    Facing(forward, facing);
    Image& old = ImageAt(s.image);
    if (ModelImpostorSector(facing[0], facing[1]) != old.sector) {
        ModelGeometry* g = old.geometry;
        ModelSkeleton* k = old.skeleton;
        // When the new sector yields no image, the slot stays with the old one.
        const u32 next = GetImage(g, k, position, facing, s.flag);
        if (next) {
            // Released while s.image still names the old image, so Evict can find this quad and
            // take the closing material off it. Assigning first would hide the slot from that
            // search.
            ReleaseImage(s.image);
            s.image = next;
        }
    }
    const float f[3] = {facing[0], facing[1], 0};
    Orientation(s, up, f);
}

u32 ModelImpostorUpdate(u32 slot, const ModelViewRecord* view, float distanceSquared, s32 clock, u32 renderFlags,
                        u32* updated) {
    Slot& s = SlotAt(slot);
    Image& im = ImageAt(s.image);
    *updated = 0;
    float d[3], d2 = 0;
    for (u32 k = 0; k < 3; ++k) d[k] = s.position[k] - view->eye[k], d2 += d[k] * d[k];
    const float hl = d[0] * d[0] + d[1] * d[1];
    const float inv = hl > 0 ? 1.0f / std::sqrt(hl) : 0;
    // With the slot straight above or below the eye, inv is 0 and the sector is 5.
    const u32 k = ModelImpostorSector(d[0] * inv, d[1] * inv);
    View& v = im.views[k];
    const bool room = Room(v.width, v.height);
    const bool beyond = d2 >= distanceSquared;
    // Fading towards the picture needs a picture or space for one; otherwise the blend runs back
    // to the model.
    const bool far = beyond && (v.resident || room);
    // The first update jumps to the end state, so a new slot does not fade in.
    if (s.blend < 0) {
        s.clock = clock;
        s.blend = far ? kImpostorBlendFull : 0;
    }
    if (!(renderFlags & 0x02)) {
        // The blend moves one unit per tick: from 1000, 16 ticks lead to 1016 or 984. The 64-bit
        // difference cannot overflow. Flag 0x02 leaves s.clock alone as well, so the next update
        // without it catches up on the whole span.
        const s64 delta = s64(clock) - s.clock;
        const s64 next = s64(s.blend) + (far ? delta : -delta);
        s.blend = s32(std::clamp<s64>(next, 0, kImpostorBlendFull));
        s.clock = clock;
    }
    if ((renderFlags & 0x01) && !beyond) return 0;
    // A slot nearer than the limit still asks while its blend is above 0, because the quad is not
    // yet faded out.
    if (!(renderFlags & 0x02) && (beyond || s.blend != 0)) {
        if (v.requestClock != clock) {
            v.requestClock = clock;
            v.requestCount = 0;
            v.highestBlend = 0;
        }
        ++v.requestCount;
        v.highestBlend = std::max(v.highestBlend, s.blend);
    }
    *updated = 1;
    // The request is already counted, so Schedule can rank this view although nothing is drawn
    // now.
    if (!v.resident && !room) return 0;
    if (!s.quad) MakeQuad(s);
    if (!v.resident && Allocate(v)) Render(im, k);
    if (!v.material) return 0;
    if (v.material != s.material) {
        GrModelSetMaterial(s.quad, 0, v.material);
        s.material = v.material;
        // The inset of 0.006 is about 1.5 texels of a 256-texel sheet and keeps samples off the
        // cell's edge, beyond which another picture may lie. A cell from 0.25 to 0.375 is read
        // from 0.256 to 0.369.
        const float u0 = v.texRect[0] + kInset, v0 = v.texRect[1] + kInset;
        const float u1 = v.texRect[2] - kInset, v1 = v.texRect[3] - kInset;
        const float offset[3] = {u0, 1 - v0, 0}, factors[3] = {u1 - u0, -(v1 - v0), 1};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        GrTransScale3(GR_TRANS_TEXTURE, factors);
        GrModelSetTextureTransform(s.quad, 0);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    return 1;
}

s32 ModelImpostorGetBlend(u32 slot) {
    // A value of -1 means that the slot has not been updated yet.
    return SlotAt(slot).blend;
}

HGrModel ModelImpostorGetQuad(u32 slot) {
    return SlotAt(slot).quad;
}

void ModelImpostorPlace(u32 slot, const ModelViewRecord* view, const float* direction, float scale) {
    Slot& s = SlotAt(slot);
    GrTransPush(GR_TRANS_MODEL);
    float rows[12];
    std::copy(view->full, view->full + 12, rows);
    // Keeps the axes of the view's matrix but puts the slot's position in its last column.
    rows[3] = s.position[0], rows[7] = s.position[1], rows[11] = s.position[2];
    GrMatrix m;
    GrMatrixFromRows(&m, rows, rows + 4, rows + 8);
    GrTransLoad(GR_TRANS_MODEL, &m);
    float a[4] = {s.qa[0], s.qa[1], s.qa[2], s.qa[3]};
    // The blend weight is a square and loses the sign of direction[1]: 0.6 and -0.6 both give
    // 0.36. Mirroring a carries the sign instead.
    if (direction[1] > 0) a[1] = -a[1];
    float q[4];
    ModelQuatBlend(s.qb, a, direction[1] * direction[1], q);
    const float zero[3] = {0, 0, 0};
    float r[12];
    ModelQuatRows(q, zero, r);
    GrTransMultRows(GR_TRANS_MODEL, r, r + 4, r + 8);
    if (scale != 1.0f) GrTransScale(GR_TRANS_MODEL, scale);
    if (!s.quad) MakeQuad(s);
    // Has to happen while the matrix built above is still on top of the stack.
    GrModelSetTransform(s.quad, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
}

u32 ModelImpostorBlendAlpha(u32 slot, u32* modelOpacity, u32 requested) {
    Slot& s = SlotAt(slot);
    const s32 blend = std::max(s.blend, 0);
    // The factor is 1/150000: a requested 255 at blend 75000 gives 127 to the quad and leaves 128
    // for the model.
    const u32 a = u32(double(requested) * double(blend) * 0.0000066666666);
    *modelOpacity = u32(double(requested) - double(a));
    if (a != s.alpha) {
        s.alpha = a;
        // Clamped before the shift, since an alpha above 255 would lose its high bits.
        const u32 color = (std::min(a, 255u) << 24) | 0x00FFFFFF;
        if (s.quad) GrModelSetPartColor(s.quad, 0, &color);
    }
    return blend > 149999 ? 1 : 0;
}

void ModelImpostorTick(s32 clock) {
    Manager& m = M();
    const u32 reset = s_device.resetCount();
    if (reset != m.lastReset) {
        m.lastReset = reset;
        if (m.enabled && !(s_device.caps() & 0x20000)) {
            ModelImpostorsRelease();
        } else if (m.enabled) {
            if (m.room.empty() && m.full.empty()) CreateSheets();
            for (const auto& im : m.images)
                if (im && im->refs)
                    for (u32 k = 0; k < kViews; ++k)
                        if (im->views[k].resident) {
                            // The view keeps its cell and is rendered into it again; the old
                            // material goes first because Render asserts that there is none. Slots
                            // still hold the old handle, so their next update sees a difference
                            // and installs the new material.
                            HandleClose(im->views[k].material);
                            im->views[k].material = nullptr;
                            Render(*im, k);
                        }
        }
    }
    // The clock wraps (and a new world may start it again): elapsed ticks modulo 2^32.
    if (u32(clock) - u32(m.lastSchedule) > u32(kScheduleTicks)) {
        m.lastSchedule = clock;
        Schedule(clock);
    }
}

u32 ModelImpostorSlotImage(u32 slot) {
    return SlotAt(slot).image;
}

u32 ModelImpostorImageRefs(u32 image) {
    return ImageAt(image).refs;
}

ModelImpostorViewInfo ModelImpostorGetView(u32 image, u32 view) {
    // view must be below 8; just the image number is asserted here.
    const View& v = ImageAt(image).views[view];
    return {v.resident, v.requestCount, v.width, v.height, v.requestClock, v.highestBlend, v.material, v.cell};
}

u32 ModelImpostorResidentCount() {
    return M().resident;
}

HHandle ModelImpostorSlotMaterial(u32 slot) {
    return SlotAt(slot).material;
}

HHandle ModelImpostorBlankMaterial() {
    return M().blank;
}

void MdlImpostorSetDevice(const MdlImpostorDevice* device) {
    // The table is copied, so the caller's need not live on, and null brings back the real
    // functions. Sheets, cells and materials do not go through it.
    s_device = device ? *device : kRealDevice;
}
