/*
 * Packs many small textures into one shared texture. The packer splits the sheet's rectangle into
 * a binary tree whose used leaves are the pieces, and each piece is handed out as a CIGrTexture on
 * the shared texture's data. Releasing that object runs PieceReleased, which frees the leaf and
 * merges empty neighbours. Pieces may outlive their sheet: the sheet's destructor detaches them,
 * and each record is then deleted on its own release.
 */
#include "graphics/texture/GrTexSheet.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"

namespace {

// Stamped into live nodes and set to 0 before deletion, so Free and DeleteNode can assert that
// they were given a real node.
constexpr u32 kNodeMagic = 0xC4EE1C4E;
constexpr u32 kSheetKey = FourCC("grts");

// A rect holds left, top, right and bottom, with right and bottom exclusive, so widths and heights
// are plain differences.
u32 W(const CIGrRectangleSheet::Node* n) { return n->rect[2] - n->rect[0]; }
u32 H(const CIGrRectangleSheet::Node* n) { return n->rect[3] - n->rect[1]; }

CIGrTextureSheet* FromHandle(HGrTextureSheet sheet) {
    CRefObject* object = HandleGetObject(sheet, kSheetKey);
    KV_ASSERT(object != nullptr);
    return static_cast<CIGrTextureSheet*>(object);
}

// Besides freeing the piece, the address of this function marks a texture as a sheet piece;
// GrTextureSheetPieceGetRect compares against it.
void PieceReleased(CIGrTexture*, void* data) {
    GrTextureSheetPieceFree(static_cast<GrTextureSheetPiece*>(data));
}

// A new piece's handle object (one reference), or null without room.
CIGrTexture* AllocPiece(CIGrTextureSheet* s, ImgSize size, u32* outRect) {
    // Room is reserved first, so a request that doesn't fit creates neither the shared texture nor
    // a piece.
    CIGrRectangleSheet::Node* node = s->packer.Alloc(size.width, size.height);
    if (!node) return nullptr;
    if (outRect) std::copy(node->rect, node->rect + 4, outRect);
    const CIGrRectangleSheet::Node* root = s->packer.Root();
    if (!s->texture) s->texture = IGrTextureCreateSheet(s->format, {W(root), H(root)}, s->flags);
    GrTextureSheetPiece* piece;
    // Reuses the record of a piece freed earlier, if there is one.
    if (!s->spare.empty()) {
        piece = s->spare.back();
        s->spare.pop_back();
    } else {
        piece = new GrTextureSheetPiece;
    }
    piece->node = node;
    piece->sheet = s;
    s->live.push_back(piece);
    CIGrTexture* object = new CIGrTexture(s->texture->data, 0);
    object->onRelease = PieceReleased;
    object->releaseData = piece;
    object->AddRef();
    return object;
}

}  // namespace

// --- Packer ---

CIGrRectangleSheet::CIGrRectangleSheet(u32 width, u32 height)
    : m_total(width * height), m_free(width * height) {
    m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() { DeleteTree(m_root); }

// New nodes are unused leaves. A node has either both children or none, so testing first is enough
// to tell a leaf.
CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, u32 x0, u32 y0, u32 x1,
                                                      u32 y1) {
    return new Node{kNodeMagic, parent, nullptr, nullptr, 0, {x0, y0, x1, y1}};
}

void CIGrRectangleSheet::DeleteNode(Node* node) {
    KV_ASSERT(node->magic == kNodeMagic);
    node->magic = 0;
    delete node;
}

void CIGrRectangleSheet::DeleteTree(Node* node) {
    if (!node) return;
    DeleteTree(node->first);
    DeleteTree(node->second);
    DeleteNode(node);
}

// Finds or cuts a leaf of exactly w x h. In an empty 256 x 256 sheet, 64 x 32 first cuts off a 256
// x 32 strip, then splits that into 64 x 32, which is returned, and 192 x 32, which serves the
// next piece of height 32. A trial cuts the same way but leaves the leaf unused.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(Node* n, u32 w, u32 h, bool trial) {
    for (;;) {
        if (n->first) {
            // Prefers the child whose height already fits, so pieces of equal height collect in
            // one strip; the other child is tried next.
            const bool firstFirst = H(n->first) == h;
            if (Node* r = Insert(firstFirst ? n->first : n->second, w, h, trial)) return r;
            n = firstFirst ? n->second : n->first;
            continue;
        }
        // The only failure, and it comes before any cut, so an unsuccessful search leaves the tree
        // unchanged.
        if (n->used || W(n) < w || H(n) < h) return nullptr;
        if (W(n) == w && H(n) == h) {
            if (!trial) n->used = 1;
            return n;
        }
        const u32* r = n->rect;
        const bool vertical = h == H(n) || (n->parent && n->parent->first == n && w != W(n));
        if (vertical) {
            n->first = NewNode(n, r[0], r[1], r[0] + w, r[3]);
            n->second = NewNode(n, r[0] + w, r[1], r[2], r[3]);
        } else {
            n->first = NewNode(n, r[0], r[1], r[2], r[1] + h);
            n->second = NewNode(n, r[0], r[1] + h, r[2], r[3]);
        }
        n = n->first;
    }
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Alloc(u32 w, u32 h) {
    // A quick refusal, computed in 64 bits. Enough free area doesn't mean success, since it may be
    // scattered over several leaves.
    if (u64(w) * h > m_free) return nullptr;
    Node* node = Insert(m_root, w, h, false);
    if (node) m_free -= w * h;
    return node;
}

// The node may be deleted by the merging, so callers must not use it afterwards.
void CIGrRectangleSheet::Free(Node* node) {
    KV_ASSERT(node->magic == kNodeMagic);
    KV_ASSERT(!node->first && !node->second);
    // A trial leaf from CanFit isn't marked used and was never taken from m_free, so only its cuts
    // are undone.
    if (node->used) {
        m_free += W(node) * H(node);
        KV_ASSERT(m_free <= W(m_root) * H(m_root));
    }
    node->used = 0;
    for (Node* p = node->parent; p; p = p->parent) {
        const Node* a = p->first;
        const Node* b = p->second;
        // Two children merge only if both are unused leaves; the first pair that isn't ends the
        // climb.
        if (a->first || b->first || a->used || b->used) break;
        DeleteNode(p->first);
        DeleteNode(p->second);
        p->first = p->second = nullptr;
    }
}

u32 CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    const u64 area = u64(w) * h;
    if (area > m_free) return 0;
    // A request for a quarter of the sheet or more is answered from the free area alone, without a
    // trial: 128 x 128 in a 256 x 256 sheet is 16384 * 4 = 65536. Alloc may still return null
    // after such an answer.
    if (area * 4 >= m_total) return 1;
    Node* node = Insert(m_root, w, h, true);
    if (!node) return 0;
    Free(node);
    return 1;
}

// --- Sheets ---

CIGrTextureSheet::CIGrTextureSheet(ImgSize size, GrPixelFormat format, u32 flags)
    : flags(flags), format(format), packer(size.width, size.height) {}

CIGrTextureSheet::~CIGrTextureSheet() {
    if (texture) texture->Release();
    for (GrTextureSheetPiece* p : spare) delete p;
    // Live pieces still belong to their texture objects, so they are detached rather than deleted.
    for (GrTextureSheetPiece* p : live) p->sheet = nullptr;
}

CIGrTextureSheet* GrTextureSheetCreateEx(ImgSize size, GrPixelFormat format, u32 flags) {
    return new CIGrTextureSheet(size, format, flags);
}

HGrTextureSheet GrTextureSheetCreate(ImgSize size) {
    KV_ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrTextureSheet(size, A8R8G8B8, 0x10110), "HGrTextureSheet",
                        kSheetKey);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, ImgSize size, u32* outRect) {
    CIGrTexture* piece = AllocPiece(FromHandle(sheet), size, outRect);
    if (!piece) return nullptr;
    HGrTexture h = HandleCreate(piece, "HGrTexture", FourCC("grtx"));
    // Drops the reference AllocPiece returned, as the caller keeps only the handle.
    piece->Release();
    return h;
}

// Returns the texture object itself with one reference for the caller to release, or null without
// room. The source must be at least as large as the piece.
CIGrTexture* GrTextureSheetAllocCopy(CRefObject* sheet, ImgSize size, u8* const* src,
                                     GrPixelFormat srcFormat, ImgSize srcSize, u32 srcLevels,
                                     u32* outRect) {
    CIGrTextureSheet* s = static_cast<CIGrTextureSheet*>(sheet);
    KV_ASSERT(srcSize.width >= size.width && srcSize.height >= size.height);
    KV_ASSERT(!(s->flags & GR_TEX_SINGLE_LEVEL) || srcLevels == 1);
    u32 rect[4];
    CIGrTexture* piece = AllocPiece(s, size, rect);
    if (!piece) return nullptr;
    if (outRect) std::copy(rect, rect + 4, outRect);
    IGrTextureCopyIn(s->texture->data, rect[0], rect[1], size, src, srcFormat, srcSize, srcLevels);
    return piece;
}

u32 GrTextureSheetCanFit(HGrTextureSheet sheet, ImgSize size) {
    return FromHandle(sheet)->packer.CanFit(size.width, size.height);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureSheet* s = FromHandle(sheet);
    // The shared texture is normally made with the first piece; asking for it earlier creates it
    // here with the same size.
    if (!s->texture) {
        const CIGrRectangleSheet::Node* root = s->packer.Root();
        s->texture = IGrTextureCreateSheet(s->format, {W(root), H(root)}, s->flags);
    }
    return HandleCreate(s->texture, "HGrTexture", FourCC("grtx"));
}

u32 GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return FromHandle(sheet)->packer.FreeArea() == 0 ? 1 : 0;
}

void GrTextureSheetDestroy(CRefObject* sheet) {
    if (!sheet) return;
    KV_ASSERT(sheet->RefCount() == 0);
    delete static_cast<CIGrTextureSheet*>(sheet);
}

void GrTextureSheetPieceFree(GrTextureSheetPiece* piece) {
    CIGrTextureSheet* s = piece->sheet;
    // The sheet is gone, and its packer with it, so only the record is left to delete.
    if (!s) {
        delete piece;
        return;
    }
    s->live.erase(std::remove(s->live.begin(), s->live.end(), piece), s->live.end());
    s->packer.Free(piece->node);
    piece->node = nullptr;
    piece->sheet = nullptr;
    s->spare.push_back(piece);
}

// Returns 0 and leaves outRect untouched for a texture that isn't a sheet piece or whose sheet has
// been destroyed.
u32 GrTextureSheetPieceGetRect(CRefObject* piece, u32* outRect) {
    CIGrTexture* object = static_cast<CIGrTexture*>(piece);
    if (object->onRelease != PieceReleased) return 0;
    const GrTextureSheetPiece* p = static_cast<const GrTextureSheetPiece*>(object->releaseData);
    if (!p->sheet) return 0;
    std::copy(p->node->rect, p->node->rect + 4, outRect);
    return 1;
}
