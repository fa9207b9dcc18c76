/*
 * Keeps 2-D and cube textures in system memory, loads them from files over several frames, applies
 * edits and hands pixels to the back end by texture id. A handle leads to a CIGrTexture, which
 * points at a reference-counted data object; 2-D data may be shared until an edit through one
 * handle object clones it. Queued files are read by the frame steps, and a failed load leaves a
 * 4x4 placeholder. Edits run at once when their textures are ready and the work budget allows,
 * else they wait on op lists. Changes reach the back end as invalidated ids or as dirty
 * rectangles.
 */
#include "graphics/texture/GrTexture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgBlt.h"
#include "image/ImgMip.h"
#include "image/ImgAdj.h"
#include "image/ImgUnpack.h"
#include "platform/storage/File.h"

namespace {

class CIGrTexture2dData;

// 2-D and cube handles are made with this same key, so a successful lookup does not tell them
// apart; Data2d checks the kind before it casts.
constexpr u32 kTexKey = FourCC("grtx");
// Work units that unforced edits may use before GrTexturesResetWork. The test is made before an op
// and not after it: at 59 units one more blit of cost 10 still runs and leaves 69.
constexpr u32 kBudget = 60;
constexpr u32 kUnlimited = 0xFFFFFFFF;
// Frames between two tries of the same queued file. A file stamped in frame 100 is due again in
// frame 110.
constexpr u32 kLoadSpacing = 10;
// Compared after each read, so a frame goes over it by up to one file: two reads of 40000 bytes
// both happen, and the total of 80000 then ends the loop.
constexpr u32 kFrameBytes = 65535;

// The placeholder: one fully transparent DXT1 block.
u8 g_placeholderBytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
u8* g_placeholder[1] = {g_placeholderBytes};

// The numbers only have to differ from each other; RunOne switches on them and CanRun treats
// OP_COPY specially.
enum OpKind : u32 { OP_ADJUST = 1, OP_BLIT = 3, OP_COPY = 4, OP_REMOVE_LEVEL = 7, OP_UNPACK = 8 };

}  // namespace

// One pending edit. Once enqueued it sits on the op list of its destination and, if it has one, of
// its source, and it runs only when it heads both, which keeps edits in the order they were asked
// for.
struct CIGrTextureOp {
    CIGrTexture2dData* src = nullptr;  // one reference held
    // Not counted as a reference: when the destination dies, its destructor frees the ops still
    // aimed at it.
    CIGrTexture2dData* dst = nullptr;
    u32 kind = 0;
    s32 point[2] = {};
    // x0, y0, x1, y1 in the chosen source level; a negative x1 or y1 stands for that level's full
    // width or height.
    s32 rect[4] = {};
    // The source level that lands on destination level 0. With 2, source level 3 goes to
    // destination level 1.
    u32 levelOffset = 0;
    // Meaning depends on the kind: conversion flags for a blit, where bit 0 also charges the
    // budget, the unpack mode for OP_UNPACK, and whether to mark the texture dirty for
    // OP_REMOVE_LEVEL.
    u32 flags = 0;
    float adjust[5] = {};  // brightness, contrast, hue, saturation, value
};

// The link between a 2-D texture and its file, owned by the data object through its loader field.
// It may be on the load queue, in the name registry, on both or on neither, and its destructor
// takes it off whichever holds it.
class CIGrTextureFile {
public:
    ~CIGrTextureFile();
    std::u16string name;
    // 0 for a single-level load and 1 for a full chain, so one file asked for both ways gives two
    // separate textures.
    u32 key = 0;
    // Value of g_generation at creation or at the last try by the frame step; the load spacing is
    // measured from it.
    u32 stamp = 0;
    // Back pointer without a reference; the data object owns this loader and deletes it in its own
    // destructor.
    CIGrTexture2dData* data = nullptr;
    // Open only between a successful FileOpen and the read. Null means not opened yet or already
    // read, and the next LoadStep on a queued loader opens it again.
    HFile file = nullptr;
    // Kept so that RegistryRemove can find this entry without hashing the name again.
    u32 hash = 0;
    bool inRegistry = false;
    bool inQueue = false;
};

namespace {

// Registries live until exit and are never destroyed, so a texture still on a
// list at exit is only forgotten.
struct Registry {
    // A multimap, since different names can share a hash; a lookup has to compare key and name as
    // well.
    std::unordered_multimap<u32, CIGrTextureFile*> hash;
    std::vector<CIGrTextureFile*> queue;  // the load queue, head first
};
Registry& Files() {
    static Registry* r = new Registry;
    return *r;
}
// Textures with a partial dirty rectangle waiting for GrTexturesFlushDirty. Pointers are not
// counted, so the data destructor has to take itself off.
std::vector<CIGrTexture2dData*>& DirtyList() {
    static auto* list = new std::vector<CIGrTexture2dData*>;
    return *list;
}
// Textures with queued ops, in the order the frame step serves them. A texture's onOpsList flag
// has to change together with its place here.
std::vector<CIGrTexture2dData*>& OpsList() {
    static auto* list = new std::vector<CIGrTexture2dData*>;
    return *list;
}

// Frame counter of the 2-D loader. Ages are taken as an unsigned difference, so they stay right
// when the counter wraps.
u32 g_generation = 0;
u32 g_cloneCount = 0;
// Units charged since the last reset: 1 for an adjust or unpack, 1 or 10 for a blit with flag bit
// 0. Copies and level removals charge nothing.
u32 g_work = 0;
u32 g_budget = kBudget;
u32 g_live = 0;
// Returns 0 while a file's bytes are not there yet, which makes an unforced LoadStep wait.
// Replaceable through GrTextureSetFileSizeProbe.
u32 (*g_sizeProbe)(HHandle) = FileGetSize;

void Erase(std::vector<CIGrTexture2dData*>& list, CIGrTexture2dData* t) {
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

void QueueRemove(CIGrTextureFile* f) {
    if (!f->inQueue) return;
    auto& q = Files().queue;
    q.erase(std::remove(q.begin(), q.end(), f), q.end());
    f->inQueue = false;
}
// Removing first keeps a file on the queue at most once, so calling this for a queued file just
// moves it to the end.
void QueueToTail(CIGrTextureFile* f) {
    QueueRemove(f);
    Files().queue.push_back(f);
    f->inQueue = true;
}
void RegistryRemove(CIGrTextureFile* f) {
    if (!f->inRegistry) return;
    // Other files can share the hash, so the entry is picked by pointer and only that one is
    // erased.
    auto range = Files().hash.equal_range(f->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == f) {
            Files().hash.erase(it);
            break;
        }
    }
    f->inRegistry = false;
}

// Halves a side per level but stops at 1: a side of 8 gives 4 at level 1, 1 at level 3 and still 1
// at level 5.
u32 LevelSide(u32 side, u32 level) { return std::max(1u, side >> level); }

// The level count is capped at IMG_BLT_MAX_LEVELS because callers pass fixed arrays of
// IMG_BLT_MAX_LEVELS + 1 entries.
void Pitches(GrPixelFormat format, u32 width, u32 levels, u32* out) {
    ImgBltLevelPitches(format, width, std::min(levels, IMG_BLT_MAX_LEVELS), out);
}

// The data behind one or more 2-D handle objects. Three states matter: loaded without pixels is a
// blank, a render target or a discarded copy, not loaded means a load or a queued copy is still
// due, and usable 0 means the load failed and the placeholder is shown.
class CIGrTexture2dData final : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(u32 flags) : flags(flags) { ++g_live; }
    ~CIGrTexture2dData() override;

    void AttachHandle(CIGrTexture* handle, u32 shared) override;
    void DetachHandle(CIGrTexture* handle) override;
    void DiscardData() override;
    CIGrTextureData* Clone(u32 flags) override;
    void Complete() override;
    void GetUploadInfo(GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) override;
    u32 GetFlags() override { return flags; }
    GrPixelFormat GetFormat() override;
    u32 GetKind() override { return 0; }
    // The op list also holds ops that only read from this texture, so a source with a pending blit
    // is not ready either. That stops a later edit from changing the pixels before the blit has
    // read them.
    u32 IsReady() override { return loaded && ops.empty(); }
    u32 MakeUnique() override;
    void SaveToFile(const char16_t* fileName) override;

    void SetData(u8* const* image, GrPixelFormat fmt, ImgSize size, u32 provided, u32 requested,
                 bool adopt, bool* rejected);
    void FreePixels();
    void Placeholder();
    void MarkDirty(s32 x0, s32 y0, s32 x1, s32 y1);
    void MarkWholeDirty();
    void Reload(bool forced);
    // Callers have to look at pixels again afterwards: the reload may only have been queued, and
    // then pixels is still null.
    void ReloadIfDiscarded() {
        if (usable && (flags & GR_TEX_RELOADABLE) && !pixels) Reload(true);
    }
    void CopyFrom(CIGrTexture2dData* src);

    u8** pixels = nullptr;
    u32 width = 0, height = 0;
    // x0, y0, x1, y1 at level 0; meaningful only while onDirtyList is set.
    s32 dirty[4] = {};
    CIGrTextureFile* loader = nullptr;
    u32 flags;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    u32 levelCount = 0;
    // Number of handle objects attached, not of handles. Above 1 an edit has to clone the data
    // first.
    u32 handleCount = 0;
    // The handle object that later non-dynamic loads of the same name get back. Not counted;
    // DetachHandle clears it.
    CIGrTexture* shared = nullptr;
    u32 loaded = 0;
    // Set when the id was invalidated and cleared when the back end asks for the upload info. In
    // between, dirty rectangles are not recorded, since the whole texture is due anyway.
    u32 wholeDirty = 0;
    u32 usable = 1;
    std::vector<CIGrTextureOp*> ops;  // first operation first
    bool onOpsList = false;
    bool onDirtyList = false;
};

// --- Operations ---

void OpUnlink(CIGrTextureOp* op) {
    // The source can be null for edits of a single texture, hence the check.
    for (CIGrTexture2dData* t : {op->dst, op->src}) {
        if (!t) continue;
        t->ops.erase(std::remove(t->ops.begin(), t->ops.end(), op), t->ops.end());
    }
}
void OpFree(CIGrTextureOp* op) {
    // The op has to be off both lists before the source is released, because that release can
    // destroy the source, whose destructor frees every op still on its list.
    OpUnlink(op);
    CIGrTexture2dData* src = op->src;
    delete op;
    if (src) src->Release();
}
// A texture already listed moves to the tail, so a new edit puts it behind the textures already
// waiting.
void ToOpsList(CIGrTexture2dData* t) {
    if (t->onOpsList) Erase(OpsList(), t);
    OpsList().push_back(t);
    t->onOpsList = true;
}
void Enqueue(CIGrTextureOp* op) {
    // A blit from a texture onto itself cannot be queued: the op would stand twice on one list and
    // could not be matched to two heads.
    KV_ASSERT(op->dst && op->src != op->dst);
    KV_ASSERT(!(op->dst->flags & GR_TEX_RENDER_TARGET));
    KV_ASSERT(!op->src || !(op->src->flags & GR_TEX_RENDER_TARGET));
    op->dst->ops.push_back(op);
    if (op->src) {
        // Keeps the source alive until the op has run, even if its last handle goes away first.
        // OpFree gives this reference back.
        op->src->AddRef();
        op->src->ops.push_back(op);
        ToOpsList(op->src);
    }
    ToOpsList(op->dst);
    // The id is invalidated now, before the edit has run; GetUploadInfo then completes the waiting
    // ops before it reports size and levels.
    op->dst->MarkWholeDirty();
}

// A copy's destination is exempt from the loaded test because it is the copy itself that fills it
// and sets loaded.
bool CanRun(CIGrTextureOp* op, CIGrTexture2dData* t) {
    return !t->ops.empty() && t->ops.front() == op &&
           (t->loaded || (op->kind == OP_COPY && op->dst == t));
}

void RunBlit(CIGrTextureOp* op) {
    CIGrTexture2dData* dst = op->dst;
    CIGrTexture2dData* src = op->src;
    KV_ASSERT(dst->loaded);
    KV_ASSERT(src->loaded);
    // A source whose load failed is skipped, so its placeholder is not painted into the
    // destination.
    if (!src->usable) return;
    KV_ASSERT(src->pixels);
    bool created = false;
    // Blank textures have no memory until something is written to them; the block is made here for
    // the first blit.
    if (!dst->pixels) {
        dst->pixels = ImgMemCreate(dst->format, {dst->width, dst->height}, dst->levelCount, nullptr);
        created = true;
        const bool covers = u32(op->rect[2] - op->rect[0]) == dst->width &&
                            u32(op->rect[3] - op->rect[1]) == dst->height;
        if (!covers) {
            for (u32 l = 0; l < dst->levelCount; ++l)
                std::memset(dst->pixels[l], 0,
                            ImgCalcLevelBytes(dst->format, {dst->width, dst->height}, l));
        }
    }
    const u32 lo = op->levelOffset;
    // Level lo has to exist in the source: a source with 3 levels accepts offsets 0 to 2.
    if (!dst->levelCount || lo >= src->levelCount) {
        LogPrintA(2, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    s32 x = std::min<s32>(std::max(op->point[0], 0), s32(dst->width));
    s32 y = std::min<s32>(std::max(op->point[1], 0), s32(dst->height));
    // Size of the source at the chosen level. The rectangle is given in this level's pixels, not
    // in those of level 0.
    const s32 lw = s32(LevelSide(src->width, lo)), lh = s32(LevelSide(src->height, lo));
    s32 x0 = std::max(op->rect[0], 0), y0 = std::max(op->rect[1], 0);
    s32 x1 = op->rect[2] < 0 ? lw : std::min(op->rect[2], lw);
    s32 y1 = op->rect[3] < 0 ? lh : std::min(op->rect[3], lh);
    // Cuts the rectangle to the room right of and below the target point. With a destination 64
    // wide, x = 48 and a rectangle from 0 to 32, x1 becomes min(32, 0 + 64 - 48) = 16.
    x1 = std::min(x1, x0 + s32(dst->width) - x);
    y1 = std::min(y1, y0 + s32(dst->height) - y);
    if (x0 >= x1 || y0 >= y1) {
        LogPrintA(2, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // A source with 7 levels at offset 2 has 5 to give; the destination's own count and the
    // converter's limit can lower that further.
    const u32 levels = std::min(std::min(src->levelCount - lo, dst->levelCount), IMG_BLT_MAX_LEVELS);
    u32 srcPitches[IMG_BLT_MAX_LEVELS + 1], dstPitches[IMG_BLT_MAX_LEVELS + 1];
    Pitches(src->format, src->width, src->levelCount, srcPitches);
    Pitches(dst->format, dst->width, dst->levelCount, dstPitches);
    const ImgSize dstSize{dst->width, dst->height};
    // Whole level onto whole texture takes the plain conversion; any offset, cut or difference in
    // size goes through the rectangle version below.
    if (u32(lw) == dst->width && u32(lh) == dst->height && x == 0 && y == 0 && x0 == 0 &&
        y0 == 0 && x1 == lw && y1 == lh) {
        ImgBltConvert(dst->pixels, nullptr, dst->format, dstPitches, src->pixels + lo, nullptr,
                      src->format, srcPitches + lo, &dstSize, levels, op->flags, nullptr);
        // Destination levels the source could not supply are built from the ones just copied, so
        // no level keeps old content.
        if (levels < dst->levelCount)
            ImgMipGenerate(dst->pixels, dst->format, &dstSize, nullptr, levels, dst->levelCount);
    } else {
        const ImgSize srcSize{u32(lw), u32(lh)};
        ImgBltConvertEx(dst->pixels, nullptr, dst->format, {u32(x), u32(y)}, dstSize, dstPitches,
                        src->pixels + lo, nullptr, src->format,
                        {u32(x0), u32(y0), u32(x1), u32(y1)}, srcSize, srcPitches + lo, levels,
                        op->flags, nullptr);
        // Levels the source lacks follow from the last one copied.
        if (levels < dst->levelCount)
            ImgMipGenerate(dst->pixels, dst->format, &dstSize, nullptr, levels, dst->levelCount);
    }
    // A new block also has new content outside the rectangle, so the whole texture is invalidated.
    // For an existing block the dirty rectangle is enough.
    if (created)
        dst->MarkWholeDirty();
    else if (lo == 0)
        dst->MarkDirty(x, y, x + (x1 - x0), y + (y1 - y0));
    else
        dst->MarkDirty(0, 0, s32(dst->width), s32(dst->height));
    // A source with a side over 64 costs 10 units and a smaller one 1, so six large blits use up a
    // budget of 60. Without flag bit 0 the blit is free.
    if (op->flags & 1) g_work += (src->width > 64 || src->height > 64) ? 10 : 1;
}

// Drops the largest level by moving each remaining level up one place in a new, smaller block:
// 64x32 with 7 levels becomes 32x16 with 6. Refused when only one level is left, when a side has
// shrunk to the format's block side, or when there are no pixels.
void RunRemoveLevel(CIGrTexture2dData* t, u32 markDirty) {
    const ImgBlockSize min = ImgFormatBlockSize(t->format);
    if (t->levelCount <= 1 || t->width == min.width || t->height == min.height || !t->pixels) {
        LogPrintA(2, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    const ImgSize old{t->width, t->height};
    const ImgSize size{LevelSide(t->width, 1), LevelSide(t->height, 1)};
    u8** block = ImgMemCreate(t->format, size, t->levelCount - 1, nullptr);
    // The byte count is taken from the old size at level l + 1, which is the new size at level l.
    for (u32 l = 0; l + 1 < t->levelCount; ++l)
        std::memcpy(block[l], t->pixels[l + 1], ImgCalcLevelBytes(t->format, old, l + 1));
    MemFree(t->pixels);
    t->pixels = block;
    t->width = size.width;
    t->height = size.height;
    --t->levelCount;
    // With markDirty 0 the id stays valid, so nothing here makes the back end take the smaller
    // texture.
    if (markDirty) t->MarkWholeDirty();
}

void RunOne(CIGrTextureOp* op) {
    CIGrTexture2dData* dst = op->dst;
    // Edits of a texture that failed to load are dropped, so the placeholder stays as it is.
    if (!dst->usable) return;
    KV_ASSERT(!(dst->flags & GR_TEX_RENDER_TARGET));
    switch (op->kind) {
    case OP_BLIT:
        KV_ASSERT(dst->flags & GR_TEX_DYNAMIC);
        RunBlit(op);
        break;
    case OP_COPY:
        // The one kind without a test for GR_TEX_DYNAMIC, since Clone passes on whatever flags it
        // was given.
        dst->CopyFrom(op->src);
        break;
    case OP_ADJUST: {
        KV_ASSERT(dst->flags & GR_TEX_DYNAMIC);
        ImgAdjMatrix matrix;
        ImgAdjMatrixFromValues(&matrix, op->adjust);
        if (dst->pixels)
            ImgAdjust(dst->pixels, dst->format, {dst->width, dst->height}, dst->levelCount, &matrix);
        dst->MarkDirty(0, 0, s32(dst->width), s32(dst->height));
        ++g_work;
        break;
    }
    case OP_UNPACK:
        KV_ASSERT(dst->flags & GR_TEX_DYNAMIC);
        if (dst->pixels)
            ImgUnpack(dst->pixels, dst->format, {dst->width, dst->height}, dst->levelCount,
                      op->flags);
        dst->MarkDirty(0, 0, s32(dst->width), s32(dst->height));
        ++g_work;
        break;
    case OP_REMOVE_LEVEL:
        KV_ASSERT(dst->flags & GR_TEX_DYNAMIC);
        RunRemoveLevel(dst, op->flags);
        break;
    default:
        KV_FATAL("Unknown texture operation");
    }
}

bool LoadStep(CIGrTextureFile* f, bool forced, u32* bytes);

// Runs ops from the front of t's list until one cannot run or, unless forced, the budget is used
// up. Finishing an op can free the next one of the other texture, so the function calls itself for
// that texture.
void RunOps(CIGrTexture2dData* t, bool forced) {
    if (t->ops.empty() || !CanRun(t->ops.front(), t)) return;
    if (!forced && g_work >= g_budget) return;
    // The op's reference may be the last one on t when t is the source; without this one OpFree
    // could destroy t inside the loop.
    t->AddRef();
    while (!t->ops.empty()) {
        if (!forced && g_work >= g_budget) break;
        CIGrTextureOp* op = t->ops.front();
        if (!CanRun(op, t)) break;
        // The other texture of the op, or null for an edit of a single one.
        CIGrTexture2dData* u = op->dst == t ? op->src : op->dst;
        if (u && !CanRun(op, u)) {
            // A forced run does not wait for the other texture's file: if it is open, it is read
            // here. Afterwards op may already be freed, so it is compared by address first and
            // only read if it is still at the front.
            if (forced && u->loader && u->loader->file && u->loader->inQueue) {
                LoadStep(u->loader, true, nullptr);
                // The finished load runs its texture's ops, this one too: it
                // is then freed and no longer at the front.
                if (t->ops.empty() || t->ops.front() != op || CanRun(op, u)) continue;
            }
            break;
        }
        // OpFree may drop the last reference to u, and u is still used after it.
        if (u) u->AddRef();
        RunOne(op);
        OpFree(op);
        if (u) {
            RunOps(u, forced);
            // RunOps returns at once on an empty list, so when this op was u's last, u has to be
            // taken off the global list here.
            if (u->ops.empty() && u->onOpsList) {
                Erase(OpsList(), u);
                u->onOpsList = false;
            }
            u->Release();
        }
    }
    if (t->ops.empty() && t->onOpsList) {
        Erase(OpsList(), t);
        t->onOpsList = false;
    }
    t->Release();
}

// --- Loading ---

void ReportFailure(CIGrTexture2dData* t, const char16_t* name, const char* message) {
    // A name that stands for a file id is shown as that id in hex, other names as UTF-8 text.
    const u32 id = FileNameToId(name);
    if (id) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "%#08x", id);
        LogPrintA(2, message, shown);
    } else {
        char shown[512];
        StrToUtf8(shown, name, sizeof shown);
        LogPrintA(2, message, shown);
    }
    // Has to come before Placeholder, whose SetData runs waiting ops: with usable 0 they are
    // discarded and do not draw on or from the placeholder.
    t->usable = 0;
    t->Placeholder();
}

// Returns null for a valid size, else a message with one %s for the name. The power-of-two test
// clears the lowest set bit: 64 & 63 is 0, while 48 & 47 is 32 and fails.
const char* SizeMessage(ImgSize size) {
    if (size.width < 4 || size.height < 4) return "Texture '%s' dimensions too small";
    if ((size.width & (size.width - 1)) || (size.height & (size.height - 1)))
        return "Texture '%s' dimensions not a power of two";
    return nullptr;
}

// false: the texture failed and now shows the placeholder.
bool LoadStep(CIGrTextureFile* f, bool forced, u32* bytes) {
    // Nothing is pending for a loader off the queue. This also makes a second call after a
    // finished load harmless.
    if (!f->inQueue) return true;
    if (!f->file) {
        f->file = FileOpen(f->name.c_str(), kFileRead, nullptr);
        if (!f->file) {
            // A file named by id may not be available yet, so it stays queued and is tried again.
            // A plain name that cannot be opened fails for good.
            if (FileNameToId(f->name.c_str())) return true;
            QueueRemove(f);
            ReportFailure(f->data, f->name.c_str(), "Texture '%s' file not found");
            return false;
        }
        QueueToTail(f);
    }
    // An unforced step returns with the file still open and queued; a forced one goes on to read
    // whatever the probe says.
    if (!forced && g_sizeProbe(f->file) == 0) return true;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(f->file, &size));
    if (bytes) *bytes += size;
    u8** image = nullptr;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize imageSize{};
    u32 levels = 0;
    const bool ok = data && GrImageLoadMemory(size, data, &image, nullptr, &format, &imageSize,
                                              &levels);
    KV_ASSERT(ok == (image != nullptr));
    if (data) FileFreeData(f->file, data);
    // Closed and cleared on success and failure alike, so a later Reload opens the file afresh.
    HandleClose(f->file);
    f->file = nullptr;
    QueueRemove(f);
    const char* message = image ? SizeMessage(imageSize) : "Texture '%s' format unrecognized";
    if (message) {
        GrImageFree(image);
        ReportFailure(f->data, f->name.c_str(), message);
        return false;
    }
    bool rejected = false;
    // The decoded block is handed over for good: SetData either keeps it as the texture's pixels
    // or copies and frees it.
    f->data->SetData(image, format, imageSize, levels, levels, true, &rejected);
    KV_ASSERT(!rejected);
    return true;
}

// Deleting the loader also removes the name from the registry, so the next GrTextureLoad of it
// starts a new texture. The data object itself lives on.
void DestroyLoader(CIGrTexture2dData* t) {
    delete t->loader;
    t->loader = nullptr;
}

// --- Data object ---

CIGrTexture2dData::~CIGrTexture2dData() {
    while (!ops.empty()) OpFree(ops.back());
    // The ops freed just before all had this texture as destination; an op that reads from it
    // holds a reference, so the destructor could not have run.
    FreePixels();
    DestroyLoader(this);
    KV_ASSERT(g_live != 0);
    --g_live;
    // Both lists hold bare pointers, and the frame steps would follow them into freed memory if
    // the entry stayed.
    if (onOpsList) Erase(OpsList(), this);
    if (onDirtyList) Erase(DirtyList(), this);
}

void CIGrTexture2dData::AttachHandle(CIGrTexture* handle, u32 isShared) {
    // Only dynamic data may have several handle objects, as only its edits go through the copy
    // made by Unique.
    KV_ASSERT((flags & GR_TEX_DYNAMIC) || handleCount == 0);
    AddRef();
    ++handleCount;
    if (isShared) {
        KV_ASSERT(shared == nullptr);
        shared = handle;
    }
}

void CIGrTexture2dData::DetachHandle(CIGrTexture* handle) {
    if (shared == handle) shared = nullptr;
    KV_ASSERT(handleCount != 0);
    // With the last handle gone, ops are freed from the back of the list. An op goes if it writes
    // to this texture, or if its destination has no handles either and has nothing queued after
    // it. The first op that some live texture still needs stops the loop, since the ones before it
    // may feed it.
    if (--handleCount == 0) {
        // Edits nobody will see any more.
        while (!ops.empty()) {
            CIGrTextureOp* op = ops.back();
            const bool own = op->dst == this;
            const bool orphan = op->dst->handleCount == 0 && op->dst->ops.back() == op;
            if (!own && !orphan) break;
            OpFree(op);
        }
        if (ops.empty() && onOpsList) {
            Erase(OpsList(), this);
            onOpsList = false;
        }
    }
    // Last on purpose: this can destroy the object.
    Release();
}

// Called once the back end has its own copy. Only pixels that can be read again from the loader
// may go, and none with edits waiting or that must stay in system memory.
void CIGrTexture2dData::DiscardData() {
    KV_ASSERT(ops.empty());
    KV_ASSERT(flags & GR_TEX_RELOADABLE);
    KV_ASSERT(!(flags & (GR_TEX_KEEP_SYSTEM | GR_TEX_DYNAMIC)));
    KV_ASSERT(loader != nullptr);
    FreePixels();
}

void CIGrTexture2dData::FreePixels() {
    if (pixels) MemFree(pixels);
    pixels = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(u32 newFlags) {
    // The copy gets no loader, so it could not fetch its pixels again after a discard.
    KV_ASSERT(!(flags & GR_TEX_RELOADABLE));
    CIGrTexture2dData* copy = new CIGrTexture2dData(newFlags);
    // Size, format and state are set now because the copy may be asked for them while the real
    // copying is still queued.
    copy->usable = usable;
    copy->format = format;
    copy->width = width;
    copy->height = height;
    // If this texture is still loading or has edits waiting, the copy is queued behind them, so it
    // receives the result of the edits made before the clone and none made after.
    if (IsReady()) {
        copy->CopyFrom(this);
    } else {
        CIGrTextureOp* op = new CIGrTextureOp;
        op->kind = OP_COPY;
        op->src = this;
        op->dst = copy;
        Enqueue(op);
    }
    return copy;
}

// Replaces the content with that of src. The number of levels follows this texture's own flags, so
// a single-level texture takes just the top level and a full one builds the levels src lacks.
void CIGrTexture2dData::CopyFrom(CIGrTexture2dData* src) {
    FreePixels();
    width = src->width;
    height = src->height;
    format = src->format;
    const ImgSize size{width, height};
    levelCount = (flags & GR_TEX_SINGLE_LEVEL) ? 1 : (width ? ImgCalcLevelCount(size) : 0);
    if (src->pixels) {
        pixels = ImgMemCreate(format, size, levelCount, nullptr);
        const u32 n = std::min(std::min(levelCount, src->levelCount), IMG_BLT_MAX_LEVELS);
        u32 pitches[IMG_BLT_MAX_LEVELS + 1];
        Pitches(format, width, levelCount, pitches);
        // Format and width are equal on both sides, so one pitch table serves source and
        // destination.
        ImgBltConvert(pixels, nullptr, format, pitches, src->pixels, nullptr, format, pitches,
                      &size, n, 0, nullptr);
        if (n < levelCount) ImgMipGenerate(pixels, format, &size, nullptr, n, levelCount);
    }
    loaded = 1;
    MarkWholeDirty();
}

// Finishes what can be finished now, outside the budget. A file that is not open yet is left to
// the frame step, so the texture may still not be ready afterwards.
void CIGrTexture2dData::Complete() {
    if (loader && loader->file && loader->inQueue) LoadStep(loader, true, nullptr);
    RunOps(this, true);
}

void CIGrTexture2dData::GetUploadInfo(GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) {
    // Waiting edits can change size and level count, so they have to run before these are
    // reported.
    if (!ops.empty() || !loaded) Complete();
    wholeDirty = 0;
    ReloadIfDiscarded();
    // Has to agree with GetFormat and DdiTextureBlt: without pixels all three describe the same
    // 4x4 DXT1 placeholder with one level.
    if (!pixels && !(flags & GR_TEX_RENDER_TARGET)) {
        *outSize = {4, 4};
        *outLevelCount = 1;
    } else {
        *outSize = {width, height};
        *outLevelCount = levelCount;
    }
    *outFlags = flags;
}

GrPixelFormat CIGrTexture2dData::GetFormat() {
    ReloadIfDiscarded();
    if (!pixels && !(flags & GR_TEX_RENDER_TARGET)) return DXT1;
    return format;
}

u32 CIGrTexture2dData::MakeUnique() {
    // 0 tells Unique that other handle objects see this data and a clone is needed.
    if (handleCount > 1) return 0;
    // The data is about to differ from its file, so loads of that name must no longer find it. A
    // loader still queued is only unregistered, as it has yet to deliver the pixels; a finished
    // one is dropped.
    if (loader) {
        if (loader->inQueue) {
            RegistryRemove(loader);
        } else {
            DestroyLoader(this);
        }
    }
    return 1;
}

void CIGrTexture2dData::SaveToFile(const char16_t* fileName) {
    KV_ASSERT(pixels != nullptr);
    GrImageSaveFile(fileName, pixels, nullptr, format, {width, height}, levelCount);
}

// Gives a texture without pixels its size, format, levels and content. A null image leaves it
// blank but loaded; a render target never gets pixels here. With adopt the block belongs to this
// function whatever the outcome, and rejected reports that its layout was not valid.
void CIGrTexture2dData::SetData(u8* const* image, GrPixelFormat fmt, ImgSize size, u32 provided,
                                u32 requested, bool adopt, bool* rejected) {
    KV_ASSERT(pixels == nullptr);
    *rejected = false;
    if ((flags & GR_TEX_CURSOR) && (size.width != 32 || size.height != 32)) {
        LogPrintA(2, "Cursor dimensions must be %ux%u", 32u, 32u);
        // The block was handed over all the same: the caller never frees it.
        if (adopt && image) GrImageFree(const_cast<u8**>(image));
        return;
    }
    // The caller's level count matters only with GR_TEX_LEVEL_COUNT; otherwise it is one level or
    // the full chain for the size.
    if (requested && (flags & GR_TEX_LEVEL_COUNT))
        levelCount = requested;
    else
        levelCount = (flags & GR_TEX_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(size);
    // The image loader hands out blocks laid out for the full chain with fewer
    // levels filled, so either layout is accepted. A valid block short of
    // levels is copied into one that holds them all.
    u32 held = 0;
    // held is the number of levels the block has room for, 0 if it fits neither layout. With a
    // full chain of 7 and 3 provided, a block laid out for 3 gives 3 and is copied, while one laid
    // out for 7 gives 7 and is kept, with levels 3 to 6 generated.
    if (adopt && image) {
        const u32 full = ImgCalcLevelCount(size);
        if (ImgMemValidate(image, fmt, size, provided, false))
            held = std::min(provided, full);
        else if (provided < full && ImgMemValidate(image, fmt, size, full, false))
            held = full;
    }
    *rejected = adopt && !held;
    const bool inPlace = held && held >= levelCount && !(flags & GR_TEX_RENDER_TARGET);
    format = fmt;
    width = size.width;
    height = size.height;
    if (inPlace) {
        pixels = const_cast<u8**>(image);
    } else if (image && !(flags & GR_TEX_RENDER_TARGET)) {
        pixels = ImgMemCreate(fmt, size, levelCount, nullptr);
        // Copies the levels that exist on both sides; the missing smaller ones are generated from
        // them.
        const u32 n = std::min(std::min(levelCount, provided), IMG_BLT_MAX_LEVELS);
        u32 dstPitches[IMG_BLT_MAX_LEVELS + 1];
        Pitches(fmt, size.width, levelCount, dstPitches);
        ImgBltConvert(pixels, nullptr, fmt, dstPitches, image, nullptr, fmt, dstPitches, &size, n,
                      0, nullptr);
        if (n < levelCount) ImgMipGenerate(pixels, fmt, &size, nullptr, n, levelCount);
    }
    if (inPlace && provided < levelCount)
        ImgMipGenerate(pixels, fmt, &size, nullptr, provided, levelCount);
    // A block that was copied and not kept is freed here, since an adopting caller does not free
    // it.
    if (adopt && image && !inPlace) GrImageFree(const_cast<u8**>(image));
    // Has to be set before RunOps, because CanRun refuses a texture that is not loaded. The run is
    // unforced, so edits that waited for this load still count against the budget.
    loaded = 1;
    MarkWholeDirty();
    if (!ops.empty()) RunOps(this, false);
}

void CIGrTexture2dData::Placeholder() {
    FreePixels();
    const u32 keep = flags;
    // For the time of the call the flags must not ask for a 32x32 cursor or for a given level
    // count, as the placeholder is 4x4. The texture's real flags are put back afterwards.
    flags &= ~(GR_TEX_CURSOR | GR_TEX_LEVEL_COUNT);
    bool rejected = false;
    // adopt is false, so the static block is copied and never freed.
    SetData(g_placeholder, DXT1, {4, 4}, 1, 1, false, &rejected);
    flags = keep;
    KV_ASSERT(!rejected);
}

// Keeps one rectangle per texture, grown to enclose each new one: 0,0,8,8 followed by 16,16,24,24
// gives 0,0,24,24, so pixels in between are sent as well.
void CIGrTexture2dData::MarkDirty(s32 x0, s32 y0, s32 x1, s32 y1) {
    if (wholeDirty) return;
    if (!onDirtyList) {
        dirty[0] = x0, dirty[1] = y0, dirty[2] = x1, dirty[3] = y1;
        DirtyList().push_back(this);
        onDirtyList = true;
        return;
    }
    dirty[0] = std::min(dirty[0], x0);
    dirty[1] = std::min(dirty[1], y0);
    dirty[2] = std::max(dirty[2], x1);
    dirty[3] = std::max(dirty[3], y1);
}

void CIGrTexture2dData::MarkWholeDirty() {
    wholeDirty = 1;
    // A pending rectangle is covered by the full upload and is dropped.
    if (onDirtyList) {
        Erase(DirtyList(), this);
        onDirtyList = false;
    }
    GrIdInvalidate(GR_ID_TEXTURE, Id());
}

void CIGrTexture2dData::Reload(bool forced) {
    KV_ASSERT(loader != nullptr);
    loaded = 0;
    QueueToTail(loader);
    // The file is read here only if it is already open. Otherwise the texture stays unloaded until
    // a frame step opens the file and reads it.
    if (forced && loader->file) LoadStep(loader, true, nullptr);
}

CIGrTexture2dData* Data2d(CIGrTextureData* data) {
    KV_ASSERT(data->GetKind() == 0);
    return static_cast<CIGrTexture2dData*>(data);
}

CIGrTexture* HandleObject(HGrTexture texture) {
    CRefObject* object = HandleGetObject(texture, kTexKey);
    KV_ASSERT(object != nullptr);
    return static_cast<CIGrTexture*>(object);
}

HGrTexture MakeHandle(CIGrTexture* object) {
    // The handle takes its own reference on the object; creators that added one for themselves
    // release it afterwards.
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(object, "HGrTexture", kTexKey);
}

u32 Normalise(u32 flags) {
    // Adoption concerns only the creating call, so it is not kept in the texture's flags. The
    // order of the next lines matters: cursor and render target first imply a single level, which
    // in turn implies full detail.
    flags &= ~GR_TEX_ADOPT;
    if (flags & (GR_TEX_CURSOR | GR_TEX_RENDER_TARGET)) flags |= GR_TEX_SINGLE_LEVEL;
    if (flags & GR_TEX_SINGLE_LEVEL) flags |= GR_TEX_FULL_DETAIL;
    if (flags & GR_TEX_DYNAMIC) flags |= GR_TEX_KEEP_SYSTEM;
    return flags;
}

void CheckCreate(u32 format, const u32* size) {
    KV_ASSERT(format <= DXTN);
    KV_ASSERT(!(ImgFormatFlags(format) & IMG_FMT_PALETTE));
    KV_ASSERT(size && !SizeMessage({size[0], size[1]}));
}

CIGrTexture* NewHandleObject(CIGrTexture2dData* data, bool sharedHandle) {
    return new CIGrTexture(data, sharedHandle ? 1 : 0);
}

CIGrTextureData* ResolveId(u32 id) {
    return static_cast<CIGrTextureData*>(GrIdLookup(GR_ID_TEXTURE, id));
}

// Copy on write before an edit through a handle object.
CIGrTexture2dData* Unique(CIGrTexture* handle) {
    CIGrTexture2dData* data = Data2d(handle->data);
    if (data->MakeUnique()) return data;
    // The clone keeps the data's flags but has a new id, and the handle object is moved to it. The
    // other handle objects stay on the old data and do not see the edit.
    CIGrTexture2dData* copy = static_cast<CIGrTexture2dData*>(data->Clone(data->flags));
    handle->data = copy;
    copy->AttachHandle(handle, 0);
    data->DetachHandle(handle);
    ++g_cloneCount;
    return copy;
}

}  // namespace

CIGrTextureFile::~CIGrTextureFile() {
    if (file) HandleClose(file);
    RegistryRemove(this);
    QueueRemove(this);
}

CIGrTexture::CIGrTexture(CIGrTextureData* d, u32 isShared) : data(d) {
    data->AttachHandle(this, isShared);
}

CIGrTexture::~CIGrTexture() {
    // The callback runs while the data is still attached, so it can still reach it through this
    // object.
    if (onRelease) onRelease(this, releaseData);
    data->DetachHandle(this);
}

// --- Creation ---

CIGrTexture* IGrTextureCreate(const void* image, u32 format, const u32* size, u32 levels,
                              u32 flags) {
    CheckCreate(format, size);
    KV_ASSERT(levels > 0);
    // Read from the caller's flags, because Normalise strips the bit.
    const bool adopt = flags & GR_TEX_ADOPT;
    CIGrTexture2dData* data = new CIGrTexture2dData(Normalise(flags));
    bool rejected = false;
    data->SetData(static_cast<u8* const*>(image), format, {size[0], size[1]}, levels, levels, adopt,
                  &rejected);
    // Dynamic data is edited through its handle objects, so none of them is recorded as the shared
    // one.
    CIGrTexture* object = NewHandleObject(data, !(data->flags & GR_TEX_DYNAMIC));
    object->AddRef();
    return object;
}

bool GrTextureSizeIsValid(ImgSize size) {
    return SizeMessage(size) == nullptr;
}

HGrTexture GrTextureCreate(const void* image, u32 format, const u32* size, u32 levels, u32 flags) {
    CIGrTexture* object = IGrTextureCreate(image, format, size, levels, flags);
    HGrTexture h = MakeHandle(object);
    // IGrTextureCreate returned the object with one reference; after this only the handle's
    // remains.
    object->Release();
    return h;
}

HGrTexture GrTextureCreateBlank(u32 format, const u32* size, u32 levels, u32 flags) {
    CheckCreate(format, size);
    // A level count without GR_TEX_LEVEL_COUNT would be ignored by SetData, so it is refused here.
    KV_ASSERT(levels == 0 || (flags & GR_TEX_LEVEL_COUNT));
    CIGrTexture2dData* data = new CIGrTexture2dData(Normalise(flags | GR_TEX_DYNAMIC));
    bool rejected = false;
    data->SetData(nullptr, format, {size[0], size[1]}, levels, levels, false, &rejected);
    return MakeHandle(NewHandleObject(data, false));
}

CIGrTexture* IGrTextureCreateSheet(GrPixelFormat format, ImgSize size, u32 flags) {
    // Always dynamic and without pixels at first; the memory comes with the first copy or blit
    // into it.
    CIGrTexture2dData* data = new CIGrTexture2dData(Normalise(flags | GR_TEX_DYNAMIC));
    bool rejected = false;
    data->SetData(nullptr, format, size, 0, 0, false, &rejected);
    CIGrTexture* object = NewHandleObject(data, false);
    object->AddRef();
    return object;
}

void IGrTextureCopyIn(CIGrTextureData* texture, u32 x, u32 y, ImgSize pieceSize,
                      u8* const* src, GrPixelFormat srcFormat, ImgSize srcSize, u32 srcLevels) {
    // Writes directly into the pixels without going through the op queue or its budget. x, y and
    // the piece size are level 0 pixels, and the piece must not be larger than the source.
    CIGrTexture2dData* t = Data2d(texture);
    KV_ASSERT(!(t->flags & GR_TEX_RENDER_TARGET));
    KV_ASSERT(srcSize.width >= pieceSize.width && srcSize.height >= pieceSize.height);
    const bool created = !t->pixels;
    if (created) t->pixels = ImgMemCreate(t->format, {t->width, t->height}, t->levelCount, nullptr);
    const u32 levels = std::min(std::min(srcLevels, t->levelCount), IMG_BLT_MAX_LEVELS);
    u32 srcPitches[IMG_BLT_MAX_LEVELS + 1], dstPitches[IMG_BLT_MAX_LEVELS + 1];
    Pitches(srcFormat, srcSize.width, levels, srcPitches);
    Pitches(t->format, t->width, t->levelCount, dstPitches);
    // Block formats cannot be addressed pixel by pixel, so the whole chain goes to the rectangle
    // conversion in one call.
    if (ImgFormatFlags(t->format) & IMG_FMT_BLOCK) {
        ImgBltConvertEx(t->pixels, nullptr, t->format, {x, y}, {t->width, t->height}, dstPitches,
                        src, nullptr, srcFormat, {0, 0, pieceSize.width, pieceSize.height},
                        srcSize, srcPitches, levels, 0, nullptr);
    } else {
        // Pieces need not have sides that are powers of two: each level is
        // converted on its own into the piece's place.
        const u32 bytes = ImgFormatBitsPerPixel(t->format) / 8;
        for (u32 l = 0; l < levels; ++l) {
            // Address of the piece's corner at level l. For x = 20, y = 10 and 4 bytes per pixel,
            // level 1 starts in row 5, 40 bytes in.
            u8* dst[1] = {t->pixels[l] + size_t(y >> l) * dstPitches[l] + size_t(x >> l) * bytes};
            // Sides shrink separately down to 1: a 12x6 piece is 1x1 at level 3.
            const ImgSize size{LevelSide(pieceSize.width, l), LevelSide(pieceSize.height, l)};
            ImgBltConvert(dst, nullptr, t->format, dstPitches + l, src + l, nullptr, srcFormat,
                          srcPitches + l, &size, 1, 0, nullptr);
        }
    }
    if (created)
        t->MarkWholeDirty();
    else
        t->MarkDirty(s32(x), s32(y), s32(x + pieceSize.width), s32(y + pieceSize.height));
}

HGrTexture GrTextureCreateTargetEx(const u32* size, GrPixelFormat format, u32 option) {
    CIGrTexture2dData* data = new CIGrTexture2dData(option ? 0x10310 : 0x10110);
    bool rejected = false;
    // A target has no system pixels; this call only records its size, format and single level.
    data->SetData(nullptr, format, {size[0], size[1]}, 1, 1, false, &rejected);
    return MakeHandle(NewHandleObject(data, false));
}

HGrTexture GrTextureCreateTarget(const u32* size, u32 alpha) {
    return GrTextureCreateTargetEx(size, alpha ? A8R8G8B8 : X8R8G8B8, 0);
}

void GrTextureResizeTarget(HGrTexture texture, const u32* size, GrPixelFormat format) {
    CIGrTexture2dData* data = Data2d(HandleObject(texture)->data);
    KV_ASSERT(data->flags & GR_TEX_RENDER_TARGET);
    data->width = size[0];
    data->height = size[1];
    data->format = format;
    // The back end holds the target's content, so changing the fields is not enough; the id is
    // invalidated to have it made again in the new size.
    GrIdInvalidate(GR_ID_TEXTURE, data->Id());
}

HGrTexture GrTextureLoad(const char16_t* name, u32 flags) {
    KV_ASSERT(name && *name);
    KV_ASSERT(!(flags & GR_TEX_ADOPT));
    const u32 key = (flags & GR_TEX_SINGLE_LEVEL) ? 0 : 1;
    const u32 hash = StrHashW(name) ^ key;
    CIGrTextureFile* found = nullptr;
    auto range = Files().hash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        CIGrTextureFile* f = it->second;
        if (f->key == key && StrCmpIW(f->name.c_str(), name) == 0) {
            found = f;
            break;
        }
    }
    CIGrTexture2dData* data;
    if (found) {
        data = found->data;
        if ((data->flags & GR_TEX_RELOADABLE) && (flags & (GR_TEX_KEEP_SYSTEM | GR_TEX_DYNAMIC))) {
            // Has to come before the flag is cleared, because ReloadIfDiscarded tests that flag.
            // From then on the pixels have to stay in memory, so the texture can no longer be
            // reloadable.
            data->ReloadIfDiscarded();
            data->flags &= ~GR_TEX_RELOADABLE;
            flags &= ~GR_TEX_RELOADABLE;
        }
        // The existing data serves both callers, so it gets the sum of their flags.
        data->flags |= flags;
    } else {
        data = new CIGrTexture2dData(Normalise(flags));
        // The data owns the loader, and the loader points back to the data. Registered and queued
        // here, it is found by the next load of the same name even before the file has been read.
        CIGrTextureFile* f = new CIGrTextureFile;
        f->name = name;
        f->key = key;
        f->stamp = g_generation;
        f->data = data;
        f->hash = hash;
        Files().hash.emplace(hash, f);
        f->inRegistry = true;
        QueueToTail(f);
        data->loader = f;
    }
    CIGrTexture* object;
    // A dynamic caller gets a handle object of its own, so its edits can be split off by Unique.
    // Others share one object, which the first of them creates.
    if ((flags & GR_TEX_DYNAMIC) || !data->shared)
        object = NewHandleObject(data, !(flags & GR_TEX_DYNAMIC) && !data->shared);
    else
        object = data->shared;
    // The handle comes first, so the data is owned before the load step can run. A step that fails
    // here still returns a valid handle, showing the placeholder.
    HGrTexture h = MakeHandle(object);
    if (!found && !LoadStep(data->loader, false, nullptr)) DestroyLoader(data);
    return h;
}

HGrTexture GrTextureCloneHandle(HGrTexture texture) {
    CIGrTexture* object = HandleObject(texture);
    // Both handle objects refer to the same data until one of them is edited; then Unique gives
    // the edited one its own copy.
    if (object->data->GetFlags() & GR_TEX_DYNAMIC) object = new CIGrTexture(object->data, 0);
    return MakeHandle(object);
}

// Returns the alpha, 0 to 255, of the nearest texel, without filtering; 0 if there are no pixels
// to read.
u32 GrTextureSampleAlpha(HGrTexture texture, const float* uv, u32 level) {
    CIGrTexture2dData* data = Data2d(HandleObject(texture)->data);
    if (!data->IsReady()) data->Complete();
    data->ReloadIfDiscarded();
    if (!data->pixels) return 0;
    KV_ASSERT(data->format == DXT5);
    level = std::min(level, data->levelCount - 1);
    const u32 w = LevelSide(data->width, level), h = LevelSide(data->height, level);
    // Coordinates are held inside the level: with w = 64, u = 1.0 gives 64 and is cut to 63, and a
    // negative u gives 0.
    const u32 x = std::min(u32(std::max(uv[0], 0.0f) * float(w)), w - 1);
    const u32 y = std::min(u32(std::max(uv[1], 0.0f) * float(h)), h - 1);
    // DXT5 blocks: 16 bytes, the alpha half first.
    const u8* block = data->pixels[level] + ((y / 4) * ((w + 3) / 4) + x / 4) * 16;
    const u32 a0 = block[0], a1 = block[1];
    // After the two end values come six bytes with sixteen 3-bit codes, lowest bits first. The
    // texel above is number 1 * 4 + 2 = 6 in its block, so its code starts at bit 18.
    u64 bits = 0;
    for (u32 i = 0; i < 6; ++i) bits |= u64(block[2 + i]) << (8 * i);
    const u32 code = u32(bits >> (3 * ((y % 4) * 4 + x % 4))) & 7;
    if (code == 0) return a0;
    if (code == 1) return a1;
    // With a0 > a1 codes 2 to 7 are six steps between the ends: a0 = 255, a1 = 0 and code 2 give
    // 1530 / 7 = 218. Otherwise there are four steps, and codes 6 and 7 mean 0 and 255: a0 = 0, a1
    // = 255 and code 2 give 51.
    if (a0 > a1) return ((8 - code) * a0 + (code - 1) * a1) / 7;
    if (code == 6) return 0;
    if (code == 7) return 255;
    return ((6 - code) * a0 + (code - 1) * a1) / 5;
}

void GrTextureSetFileSizeProbe(u32 (*probe)(HHandle)) { g_sizeProbe = probe ? probe : FileGetSize; }

u32 GrTextureGetCloneCount() { return g_cloneCount; }

CIGrTextureData* GrTextureGetData(HGrTexture texture) { return HandleObject(texture)->data; }

// The id belongs to the data, so it changes when an edit moves the handle object to a clone; do
// not keep it across edits.
u32 ObjGetInnerId(CRefObject* texture) {
    return static_cast<CIGrTexture*>(texture)->data->Id();
}

void GrTexPrepare(CRefObject* texture) {
    CIGrTextureData* data = static_cast<CIGrTexture*>(texture)->data;
    if (!data->IsReady()) data->Complete();
}


// --- Cube textures ---

namespace {

class CIGrTextureCubeData;

// The cube counterpart of CIGrTextureFile: owned by the data object, with an uncounted pointer
// back to it.
struct CubeFile {
    ~CubeFile();
    std::u16string name;
    u32 key = 0;
    u32 stamp = 0;
    CIGrTextureCubeData* data = nullptr;
    HFile file = nullptr;
    u32 hash = 0;
    bool inRegistry = false;
    bool inQueue = false;
};

// Cubes have their own queue and frame counter, so their loads are spaced and limited separately
// from 2-D ones.
struct CubeRegistry {
    std::unordered_multimap<u32, CubeFile*> hash;
    std::vector<CubeFile*> queue;
    u32 generation = 0;
};
CubeRegistry& Cubes() {
    static CubeRegistry* r = new CubeRegistry;
    return *r;
}
u32 g_liveCubes = 0;

void CubeQueueRemove(CubeFile* f) {
    if (!f->inQueue) return;
    auto& q = Cubes().queue;
    q.erase(std::remove(q.begin(), q.end(), f), q.end());
    f->inQueue = false;
}
void CubeQueueToTail(CubeFile* f) {
    CubeQueueRemove(f);
    Cubes().queue.push_back(f);
    f->inQueue = true;
}

CubeFile::~CubeFile() {
    if (file) HandleClose(file);
    if (inRegistry) {
        auto range = Cubes().hash.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == this) {
                Cubes().hash.erase(it);
                break;
            }
        }
    }
    CubeQueueRemove(this);
}

// Cube data has one handle object at most and cannot be edited: there are no ops and no dirty
// rectangles, DiscardData and Complete do nothing, and Clone is fatal.
class CIGrTextureCubeData final : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(u32 flags) : flags(flags) { ++g_liveCubes; }
    ~CIGrTextureCubeData() override {
        if (faces) MemFree(faces);
        delete loader;
        KV_ASSERT(g_liveCubes != 0);
        --g_liveCubes;
    }
    void AttachHandle(CIGrTexture* handle, u32 isShared) override {
        KV_ASSERT(handleCount == 0);
        AddRef();
        ++handleCount;
        if (isShared) {
            KV_ASSERT(shared == nullptr);
            shared = handle;
        }
    }
    void DetachHandle(CIGrTexture* handle) override {
        if (shared == handle) shared = nullptr;
        KV_ASSERT(handleCount != 0);
        --handleCount;
        Release();
    }
    void DiscardData() override {}
    CIGrTextureData* Clone(u32) override { KV_FATAL("Cube textures are not cloned"); }
    void Complete() override {}
    void GetUploadInfo(GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) override;
    u32 GetFlags() override { return flags; }
    GrPixelFormat GetFormat() override {
        // Without faces the back end is given the placeholder, so its format has to be reported.
        return faces || (flags & GR_TEX_RENDER_TARGET) ? format : DXT1;
    }
    u32 GetKind() override { return 2; }
    u32 IsReady() override { return loaded; }
    u32 MakeUnique() override { return 0; }
    void SaveToFile(const char16_t*) override {}

    void SetData(u8** const* block, GrPixelFormat fmt, ImgSize size, u32 provided, u32 requested,
                 bool adopt, bool* rejected);
    void Placeholder();

    u8*** faces = nullptr;
    u32 width = 0, height = 0;
    CubeFile* loader = nullptr;
    u32 flags;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    u32 levelCount = 0;
    u32 handleCount = 0;
    CIGrTexture* shared = nullptr;
    u32 loaded = 0;
    u32 wholeDirty = 0;
    u32 usable = 1;
};

const char* CubeSizeMessage(ImgSize size) {
    if (size.width < 4 || size.height < 4) return "Cube texture '%s' dimensions too small";
    if ((size.width & (size.width - 1)) || (size.height & (size.height - 1)))
        return "Cube texture '%s' dimensions not a power of two";
    return nullptr;
}

bool CubeLoadStep(CubeFile* f, bool forced, u32* bytes);

void CIGrTextureCubeData::GetUploadInfo(GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) {
    // An open file is read now, so the real size can be reported instead of the placeholder's.
    if (!loaded && loader && loader->file) CubeLoadStep(loader, true, nullptr);
    wholeDirty = 0;
    if (!faces && !(flags & GR_TEX_RENDER_TARGET)) {
        *outSize = {4, 4};
        *outLevelCount = 1;
    } else {
        *outSize = {width, height};
        *outLevelCount = levelCount;
    }
    *outFlags = flags;
}

// Follows the 2-D version, with six faces in one block and no waiting ops to run. An adopted block
// is kept if it holds enough levels, else copied and freed.
void CIGrTextureCubeData::SetData(u8** const* block, GrPixelFormat fmt, ImgSize size,
                                  u32 provided, u32 requested, bool adopt, bool* rejected) {
    KV_ASSERT(faces == nullptr);
    if (requested && (flags & GR_TEX_LEVEL_COUNT))
        levelCount = requested;
    else
        levelCount = (flags & GR_TEX_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(size);
    // As for 2-D textures, a block laid out for the full chain is accepted.
    u32 held = 0;
    if (adopt && block) {
        const u32 full = ImgCalcLevelCount(size);
        u8*** cube = const_cast<u8***>(block);
        if (ImgMemValidateCube(cube, fmt, size, provided))
            held = std::min(provided, full);
        else if (provided < full && ImgMemValidateCube(cube, fmt, size, full))
            held = full;
    }
    *rejected = adopt && !held;
    const bool inPlace = held && held >= levelCount && !(flags & GR_TEX_RENDER_TARGET);
    format = fmt;
    width = size.width;
    height = size.height;
    const u32 n = std::min(std::min(levelCount, provided), IMG_BLT_MAX_LEVELS);
    if (inPlace) {
        faces = const_cast<u8***>(block);
    } else if (block && !(flags & GR_TEX_RENDER_TARGET)) {
        faces = ImgMemCreateCube(fmt, size, levelCount);
        u32 pitches[IMG_BLT_MAX_LEVELS + 1];
        // All faces have the same format and width, so one pitch table serves all six and both
        // sides of the copy.
        Pitches(fmt, size.width, levelCount, pitches);
        for (u32 face = 0; face < 6; ++face)
            ImgBltConvert(faces[face], nullptr, fmt, pitches, block[face], nullptr, fmt, pitches,
                          &size, n, 0, nullptr);
    }
    // Covers both cases, an adopted block with unfilled smaller levels and a copy of a shorter
    // chain.
    if (faces && n < levelCount)
        for (u32 face = 0; face < 6; ++face)
            ImgMipGenerate(faces[face], fmt, &size, nullptr, n, levelCount);
    if (adopt && block && !inPlace) MemFree(const_cast<u8***>(block));
    loaded = 1;
    // One invalidation is enough until GetUploadInfo clears the flag.
    if (!wholeDirty) {
        wholeDirty = 1;
        GrIdInvalidate(GR_ID_TEXTURE, Id());
    }
}

void CIGrTextureCubeData::Placeholder() {
    if (faces) MemFree(faces);
    faces = nullptr;
    // Six times the same static block; SetData copies it once per face because adopt is false.
    u8** const block[6] = {g_placeholder, g_placeholder, g_placeholder,
                           g_placeholder, g_placeholder, g_placeholder};
    const u32 keep = flags;
    flags &= ~GR_TEX_LEVEL_COUNT;
    bool rejected = false;
    SetData(block, DXT1, {4, 4}, 1, 1, false, &rejected);
    flags = keep;
}

void CubeReport(CubeFile* f, const char* message) {
    const u32 id = FileNameToId(f->name.c_str());
    char shown[512];
    if (id)
        std::snprintf(shown, sizeof shown, "%#08x", id);
    else
        StrToUtf8(shown, f->name.c_str(), sizeof shown);
    LogPrintA(2, message, shown);
    f->data->usable = 0;
    f->data->Placeholder();
}

bool CubeLoadStep(CubeFile* f, bool forced, u32* bytes) {
    if (!f->inQueue) return true;
    if (!f->file) {
        f->file = FileOpen(f->name.c_str(), kFileRead, nullptr);
        if (!f->file) {
            // As for 2-D files, an id that cannot be opened yet stays queued, and a plain name
            // fails at once.
            if (FileNameToId(f->name.c_str())) return true;
            CubeQueueRemove(f);
            CubeReport(f, "Cube texture '%s' file not found");
            return false;
        }
        CubeQueueToTail(f);
    }
    if (!forced && g_sizeProbe(f->file) == 0) return true;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(f->file, &size));
    if (bytes) *bytes += size;
    u8*** cube = nullptr;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize imageSize{};
    u32 levels = 0;
    // cube stays null if the data cannot be read as a DDS cube, which is what the message below
    // tests.
    if (data) GrImageLoadDds(size, data, &cube, &format, &imageSize, &levels);
    if (data) FileFreeData(f->file, data);
    HandleClose(f->file);
    f->file = nullptr;
    CubeQueueRemove(f);
    const char* message = cube ? CubeSizeMessage(imageSize) : "Cube texture '%s' format unrecognized";
    if (message) {
        if (cube) MemFree(cube);
        CubeReport(f, message);
        return false;
    }
    bool rejected = false;
    f->data->SetData(cube, format, imageSize, levels, levels, true, &rejected);
    KV_ASSERT(!rejected);
    return true;
}

void DestroyCubeLoader(CIGrTextureCubeData* t) {
    delete t->loader;
    t->loader = nullptr;
}

}  // namespace

HGrTextureCube GrTextureCubeCreate(u8*** faces, GrPixelFormat format, const u32* size, u32 levels,
                                   u32 flags) {
    KV_ASSERT(faces != nullptr);
    KV_ASSERT(format <= DXTN && !(ImgFormatFlags(format) & IMG_FMT_PALETTE));
    KV_ASSERT(size && !CubeSizeMessage({size[0], size[1]}));
    KV_ASSERT(levels != 0);
    // Dynamic data would need a clone before edits, and cubes have none.
    KV_ASSERT(!(flags & GR_TEX_DYNAMIC));
    CIGrTextureCubeData* data = new CIGrTextureCubeData(Normalise(flags));
    bool rejected = false;
    data->SetData(faces, format, {size[0], size[1]}, levels, levels, flags & GR_TEX_ADOPT,
                  &rejected);
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrTexture(data, 1), "HGrTextureCube", kTexKey);
}

HGrTextureCube GrTextureCubeLoad(const char16_t* name, u32 flags) {
    KV_ASSERT(name && *name);
    KV_ASSERT(!(flags & (GR_TEX_CURSOR | GR_TEX_ADOPT | GR_TEX_DYNAMIC)));
    const u32 key = (flags & GR_TEX_SINGLE_LEVEL) ? 0 : 1;
    const u32 hash = StrHashW(name) ^ key;
    CubeFile* found = nullptr;
    auto range = Cubes().hash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->key == key && StrCmpIW(it->second->name.c_str(), name) == 0) {
            found = it->second;
            break;
        }
    }
    CIGrTextureCubeData* data;
    if (found) {
        data = found->data;
        data->flags |= flags;
    } else {
        data = new CIGrTextureCubeData(Normalise(flags));
        CubeFile* f = new CubeFile;
        f->name = name;
        f->key = key;
        f->stamp = Cubes().generation;
        f->data = data;
        f->hash = hash;
        Cubes().hash.emplace(hash, f);
        f->inRegistry = true;
        CubeQueueToTail(f);
        data->loader = f;
    }
    // While the data lives it normally has its one handle object, so a repeated load hands out
    // another handle to the same object.
    CIGrTexture* object = data->shared ? data->shared : new CIGrTexture(data, 1);
    KV_ASSERT(PropIsInteractive());
    HGrTextureCube h = HandleCreate(object, "HGrTextureCube", kTexKey);
    if (!found && !CubeLoadStep(data->loader, false, nullptr)) DestroyCubeLoader(data);
    return h;
}

void GrTextureCubeProcessFrame() {
    CubeRegistry& r = Cubes();
    ++r.generation;
    u32 bytes = 0;
    while (!r.queue.empty()) {
        CubeFile* f = r.queue.front();
        // Each try restamps the file and moves it to the tail. When the loop comes round to a file
        // tried this frame, its age is 0 and the loop ends.
        if (r.generation - f->stamp < kLoadSpacing) break;
        f->stamp = r.generation;
        CubeQueueToTail(f);
        // A failed step leaves the placeholder, as any failed load does.
        if (!CubeLoadStep(f, false, &bytes)) DestroyCubeLoader(f->data);
        if (bytes > kFrameBytes) break;
    }
}

void DdiTextureCubeBlt(u32 textureId, u32 face, void* dstPixels, u32 dstFormat, u32 dstPitch,
                       u32 level) {
    // Writes one level of one face in the back end's format and pitch. Without faces it writes the
    // 4x4 placeholder whatever the level, matching what GetUploadInfo reported.
    CIGrTextureData* data = static_cast<CIGrTextureData*>(GrIdLookup(GR_ID_TEXTURE, textureId));
    KV_ASSERT(data->GetKind() == 2);
    CIGrTextureCubeData* t = static_cast<CIGrTextureCubeData*>(data);
    KV_ASSERT(face < 6);
    u8* dst[1] = {static_cast<u8*>(dstPixels)};
    const u32 dstPitches[1] = {dstPitch};
    if (t->faces) {
        KV_ASSERT(level < t->levelCount);
        const ImgSize size{LevelSide(t->width, level), LevelSide(t->height, level)};
        u32 pitches[IMG_BLT_MAX_LEVELS + 1];
        Pitches(t->format, t->width, t->levelCount, pitches);
        ImgBltConvert(dst, nullptr, dstFormat, dstPitches, t->faces[face] + level, nullptr,
                      t->format, pitches + level, &size, 1, 0, nullptr);
        return;
    }
    const ImgSize size{4, 4};
    // One 4x4 DXT1 block takes 8 bytes, so a row of blocks in the placeholder is 8 bytes long.
    const u32 pitch[1] = {8};
    ImgBltConvert(dst, nullptr, dstFormat, dstPitches, g_placeholder, nullptr, DXT1, pitch, &size,
                  1, 0, nullptr);
}

// --- Frame steps ---

void GrTexturesProcessFrame() {
    // Loads come before edits, so ops waiting for a file that arrives this frame can still run in
    // it.
    ++g_generation;
    u32 bytes = 0;
    auto& queue = Files().queue;
    while (!queue.empty()) {
        CIGrTextureFile* f = queue.front();
        if (g_generation - f->stamp < kLoadSpacing) break;
        f->stamp = g_generation;
        QueueToTail(f);
        // A file that vanished fails like any load; the texture shows the placeholder.
        if (!LoadStep(f, false, &bytes)) DestroyLoader(f->data);
        if (bytes > kFrameBytes) break;
    }
    // Queued edits, budgeted; textures that made no progress keep their turn.
    std::vector<CIGrTexture2dData*> aside;
    while (!OpsList().empty()) {
        CIGrTexture2dData* t = OpsList().front();
        RunOps(t, false);
        // g_work is not reset here; GrTexturesResetWork has to be called between frames, or edits
        // stop once the budget is spent.
        if (g_work >= g_budget) break;
        // Still at the front after its run means that t is blocked. It is set aside so that the
        // textures behind it get their turn and the loop can end.
        if (!OpsList().empty() && OpsList().front() == t) {
            OpsList().erase(OpsList().begin());
            t->onOpsList = false;
            aside.push_back(t);
        }
    }
    for (CIGrTexture2dData* t : aside) {
        // While aside, a texture may have lost its ops through the run of a partner, or may have
        // been listed again; neither may be inserted twice.
        if (t->ops.empty() || t->onOpsList) continue;
        OpsList().insert(OpsList().begin(), t);
        t->onOpsList = true;
    }
}

void GrTexturesFlushDirty() {
    auto& list = DirtyList();
    for (CIGrTexture2dData* t : list) {
        // The cast loses nothing: the callers of MarkDirty pass coordinates already held at 0 or
        // above.
        const u32 rect[4] = {u32(t->dirty[0]), u32(t->dirty[1]), u32(t->dirty[2]),
                             u32(t->dirty[3])};
        // Cleared so that the next MarkDirty starts a new rectangle instead of growing the one
        // just sent.
        t->onDirtyList = false;
        GrIdUpdateRect(t->Id(), rect);
    }
    list.clear();
}

// --- Editing ---

void GrTextureSetWorkBudget(u32 budgeted) { g_budget = budgeted ? kBudget : kUnlimited; }
void GrTexturesResetWork() { g_work = 0; }

void GrTextureProcessOps(CIGrTextureData* texture, u32 forced) {
    RunOps(Data2d(texture), forced != 0);
}

void GrTextureBlt(HGrTexture dst, const s32* dstPoint, HGrTexture src, const s32* srcRect,
                  u32 levelOffset, u32 flags) {
    CIGrTexture* dstObject = HandleObject(dst);
    CIGrTexture* srcObject = HandleObject(src);
    // Called for its check alone: a cube source is stopped before Unique can clone the
    // destination.
    Data2d(srcObject->data);
    CIGrTexture2dData* d = Unique(dstObject);
    // Read after Unique, which may have moved the handle object to new data if both handles lead
    // to it. Two handle objects sharing one data are fine: the destination then has its own copy.
    CIGrTexture2dData* s = Data2d(srcObject->data);
    KV_ASSERT(d->flags & GR_TEX_DYNAMIC);
    CIGrTextureOp* op = new CIGrTextureOp;
    op->kind = OP_BLIT;
    op->dst = d;
    op->src = s;
    op->point[0] = dstPoint ? dstPoint[0] : 0;
    op->point[1] = dstPoint ? dstPoint[1] : 0;
    for (u32 i = 0; i < 4; ++i) op->rect[i] = srcRect[i];
    op->levelOffset = levelOffset;
    op->flags = flags;
    // A reloadable source whose copy the back end took after its upload is
    // still marked loaded: read it again first, so the blit waits for that
    // load as it would for a first one.
    s->ReloadIfDiscarded();
    // Ready includes an empty op list on both sides, so running at once cannot overtake an earlier
    // edit.
    if (d != s && d->IsReady() && s->IsReady() && g_work < g_budget) {
        if (d->usable) RunOne(op);
        // Plain delete and not OpFree: the op was never enqueued, so it holds no reference that
        // could be released.
        delete op;
        return;
    }
    Enqueue(op);
}

void GrTextureBltAll(HGrTexture dst, const s32* dstPoint, HGrTexture src, u32 flags) {
    // The -1 sides select the full width and height of source level 0.
    static const s32 kAll[4] = {0, 0, -1, -1};
    GrTextureBlt(dst, dstPoint, src, kAll, 0, flags);
}

namespace {

// Runs an edit of one texture at once when it is ready and the budget allows,
// else queues it.
void EditOne(CIGrTextureOp* op) {
    CIGrTexture2dData* d = op->dst;
    if (d->IsReady() && g_work < g_budget) {
        RunOne(op);
        delete op;
        return;
    }
    Enqueue(op);
}

}  // namespace

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue,
                     float saturation, float value) {
    CIGrTexture2dData* d = Unique(HandleObject(texture));
    KV_ASSERT(d->flags & GR_TEX_DYNAMIC);
    CIGrTextureOp* op = new CIGrTextureOp;
    op->kind = OP_ADJUST;
    op->dst = d;
    const float a[5] = {brightness, contrast, hue, saturation, value};
    std::copy(a, a + 5, op->adjust);
    EditOne(op);
}

void GrTextureUnpack(HGrTexture texture, u32 unpack) {
    CIGrTexture2dData* d = Unique(HandleObject(texture));
    KV_ASSERT(d->flags & GR_TEX_DYNAMIC);
    CIGrTextureOp* op = new CIGrTextureOp;
    op->kind = OP_UNPACK;
    op->dst = d;
    op->flags = unpack;
    EditOne(op);
}

void GrTextureRemoveLevel(HGrTexture texture, u32 markDirty) {
    CIGrTexture2dData* d = Unique(HandleObject(texture));
    KV_ASSERT(d->flags & GR_TEX_DYNAMIC);
    CIGrTextureOp* op = new CIGrTextureOp;
    op->kind = OP_REMOVE_LEVEL;
    op->dst = d;
    op->flags = markDirty;
    // Unlike the other edits this one ignores the budget when the texture is ready, as removing a
    // level is not charged.
    if (d->IsReady()) {
        RunOne(op);
        delete op;
        return;
    }
    Enqueue(op);
}

// --- Back-end callbacks ---

u32 DdiTextureQuery(u32 textureId) {
    // Despite its name, the call drops the system copy of a reloadable texture; DiscardData
    // asserts that the texture allows it.
    ResolveId(textureId)->DiscardData();
    return 0;
}

void DdiTextureBlt(u32 textureId, void* dstPixels, u32 dstFormat, u32 dstPitch, u32 level) {
    CIGrTexture2dData* t = Data2d(ResolveId(textureId));
    KV_ASSERT(!(t->flags & GR_TEX_RENDER_TARGET));
    // May only queue the reload, in which case the placeholder below is written for now.
    t->ReloadIfDiscarded();
    u8* dst[1] = {static_cast<u8*>(dstPixels)};
    u32 dstPitches[1] = {dstPitch};
    if (t->pixels) {
        KV_ASSERT(level < t->levelCount);
        const ImgSize size{LevelSide(t->width, level), LevelSide(t->height, level)};
        u32 pitches[IMG_BLT_MAX_LEVELS + 1];
        Pitches(t->format, t->width, t->levelCount, pitches);
        ImgBltConvert(dst, nullptr, dstFormat, dstPitches, t->pixels + level, nullptr, t->format,
                      pitches + level, &size, 1, 0, nullptr);
        return;
    }
    const ImgSize size{4, 4};
    const u32 pitch[1] = {8};
    ImgBltConvert(dst, nullptr, dstFormat, dstPitches, g_placeholder, nullptr, DXT1, pitch, &size,
                  1, 0, nullptr);
}

void DdiTextureBltEx(u32 textureId, void* const* dstLevels, u32 dstFormat,
                     const GrDdiPoint* dstPoint, const GrDdiSize* dstSize, const u32* dstPitches,
                     const GrDdiRect* srcRect, u32 levelCount) {
    // A dirty rectangle can refer to a texture that is gone by now, so a dead id is ignored here,
    // while the other callbacks look it up directly.
    if (!GrIdIsLive(GR_ID_TEXTURE, textureId)) return;
    CIGrTexture2dData* t = Data2d(ResolveId(textureId));
    KV_ASSERT(!(t->flags & GR_TEX_RENDER_TARGET));
    t->ReloadIfDiscarded();
    // No placeholder here: a partial update without pixels leaves the back end's content alone.
    if (!t->pixels) return;
    u32 pitches[IMG_BLT_MAX_LEVELS + 1];
    Pitches(t->format, t->width, t->levelCount, pitches);
    const ImgRect rect{u32(std::max(srcRect->left, 0)), u32(std::max(srcRect->top, 0)),
                       u32(std::max(srcRect->right, 0)), u32(std::max(srcRect->bottom, 0))};
    ImgBltConvertEx(reinterpret_cast<u8* const*>(dstLevels), nullptr, dstFormat,
                    {u32(std::max(dstPoint->x, 0)), u32(std::max(dstPoint->y, 0))},
                    {dstSize->width, dstSize->height}, dstPitches, t->pixels, nullptr, t->format,
                    rect, {t->width, t->height}, pitches,
                    std::min(std::min(levelCount, t->levelCount), IMG_BLT_MAX_LEVELS), 0, nullptr);
}

void DdiTextureGetData(u32 textureId, GrDdiSize* outSize, u32* outLevelCount, u32* outFlags) {
    ResolveId(textureId)->GetUploadInfo(outSize, outLevelCount, outFlags);
}

// The back end asks with fallbackIndex 0, 1, 2 and so on until a format suits it; 0 is returned
// when the list is used up. Each row starts with the format itself, and rows have to stay in the
// order of the GrPixelFormat values because the format is the index. V8U8 has no substitute, so
// index 1 already fails.
u32 DdiTextureGetFormat(u32 textureId, u32 fallbackIndex, u32* outFormat, u32* outBitsPerPixel) {
    // Formats a back end may use in place of each format, best first.
    static const std::vector<u8> kFallbacks[GR_PIXEL_FORMAT_COUNT] = {
        {A8R8G8B8, A4R4G4B4},
        {X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, A8R8G8B8},
        {A4R4G4B4, A8R8G8B8},
        {A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {R8G8B8, A8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4},
        {R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {X1R5G5B5, A1R5G5B5, R5G6B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {R32F, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {A8L8, A4R4G4B4, A8R8G8B8},
        {A4L4, A8L8, A4R4G4B4, A8R8G8B8},
        {I8, A8L8, A4R4G4B4, A8R8G8B8},
        {L8, A8L8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {A8, A4R4G4B4, A8R8G8B8},
        {P8, A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {V8U8},
        {DXT1, DXT3, A1R5G5B5, A4R4G4B4, A8R8G8B8},
        {DXT2, A4R4G4B4, A8R8G8B8},
        {DXT3, A4R4G4B4, A8R8G8B8},
        {DXT4, A4R4G4B4, A8R8G8B8},
        {DXT5, A4R4G4B4, A8R8G8B8},
        {DXTA, DXT5, A4R4G4B4, A8R8G8B8},
        {DXTL, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
        {DXTN, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8},
    };
    // For a texture without pixels this is DXT1, so the choice is made for the placeholder and not
    // for the file's format.
    const GrPixelFormat format = ResolveId(textureId)->GetFormat();
    if (format < GR_PIXEL_FORMAT_COUNT && fallbackIndex < kFallbacks[format].size()) {
        *outFormat = kFallbacks[format][fallbackIndex];
        *outBitsPerPixel = ImgFormatBitsPerPixel(*outFormat);
        return 1;
    }
    *outFormat = GR_PIXEL_FORMAT_NONE;
    *outBitsPerPixel = 0;
    return 0;
}

u32 DdiTextureGetKind(u32 textureId) { return ResolveId(textureId)->GetKind(); }

u32 DdiTextureExists(u32 textureId) { return GrIdIsLive(GR_ID_TEXTURE, textureId); }
