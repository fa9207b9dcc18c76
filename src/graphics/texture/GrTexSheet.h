#pragma once
// Texture sheets: one large texture handed out in rectangular pieces, each an
// HGrTexture of its own on the sheet's texture data. A guillotine packer over
// a two-way tree of rectangles places the pieces; releasing a piece's last
// handle gives its rectangle back.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgMem.h"

using HGrTextureSheet = HHandle;

// The packer.
class CIGrRectangleSheet {
public:
    struct Node {
        u32 magic;
        Node* parent;
        Node* first;
        Node* second;
        u32 used;
        u32 rect[4];  // x0, y0, x1, y1 (x1 and y1 exclusive)
    };
    CIGrRectangleSheet(u32 width, u32 height);
    ~CIGrRectangleSheet();
    // A used leaf of exactly w x h, or null.
    Node* Alloc(u32 w, u32 h);
    void Free(Node* node);
    u32 CanFit(u32 w, u32 h);
    u32 TotalArea() const { return m_total; }
    u32 FreeArea() const { return m_free; }
    const Node* Root() const { return m_root; }

private:
    Node* NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1);
    void DeleteNode(Node* node);
    void DeleteTree(Node* node);
    Node* Insert(Node* node, u32 w, u32 h, bool trial);
    u32 m_total, m_free;
    Node* m_root;
};

class CIGrTextureSheet;

struct GrTextureSheetPiece {
    CIGrRectangleSheet::Node* node;
    CIGrTextureSheet* sheet;  // null once the sheet was destroyed
};

class CIGrTextureSheet final : public CRefObject {
public:
    CIGrTextureSheet(ImgSize size, GrPixelFormat format, u32 flags);
    ~CIGrTextureSheet() override;
    std::vector<GrTextureSheetPiece*> live;
    u32 flags;
    GrPixelFormat format;
    CIGrRectangleSheet packer;
    std::vector<GrTextureSheetPiece*> spare;
    CIGrTexture* texture = nullptr;
};

// Owned by the caller, without a handle; GrTextureSheetDestroy (or the last
// Release) destroys it.
CIGrTextureSheet* GrTextureSheetCreateEx(ImgSize size, GrPixelFormat format, u32 flags);
// A render-target sheet of A8R8G8B8.
HGrTextureSheet GrTextureSheetCreate(ImgSize size);
// outRect (x0, y0, x1, y1) may be null; null when the piece does not fit.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, ImgSize size, u32* outRect);
// The piece's handle object with one reference, or null; the source's
// top-left size is copied into the piece.
CIGrTexture* GrTextureSheetAllocCopy(CRefObject* sheet, ImgSize size, u8* const* src,
                                     GrPixelFormat srcFormat, ImgSize srcSize, u32 srcLevels,
                                     u32* outRect);
u32 GrTextureSheetCanFit(HGrTextureSheet sheet, ImgSize size);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
u32 GrTextureSheetIsFull(HGrTextureSheet sheet);
void GrTextureSheetDestroy(CRefObject* sheet);
// The release callback of a piece's handle object.
void GrTextureSheetPieceFree(GrTextureSheetPiece* piece);
// Tests: the rectangle of a piece's handle object; 0 when it is no piece.
u32 GrTextureSheetPieceGetRect(CRefObject* piece, u32* outRect);
