#pragma once
// Small sheets for the icon tests, written into the test archive by file id:
// each cell a flat colour of its own, so a texture shows which cell of which
// sheet it came from.

#include <gtest/gtest.h>


#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgMem.h"
#include "platform/storage/File.h"

namespace kvtest {

// The colour of cell c of sheet id.
inline u32 IconCellColor(u32 id, u32 cell) { return 0xFF000000u | (id * 2654435761u & 0xFFFF00u) | (cell & 0xFF); }

// A 32-bit image of w x h with cells of cw x ch into archive file id; with
// white set, every cell is white but for a dark mark in its lower-left
// corner (a mask sheet).
inline void WriteIconSheet(u32 id, u32 w, u32 h, u32 cw = 0, u32 ch = 0, bool white = false) {
    if (!cw) cw = w;
    if (!ch) ch = h;
    u8** image = ImgMemCreate(X8R8G8B8, {w, h}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    const u32 columns = w / cw ? w / cw : 1;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            p[y * w + x] = !white ? IconCellColor(id, (y / ch) * columns + x / cw)
                           : (x % cw < 6 && y % ch > ch - 7) ? 0xFF202020u : 0xFFFFFFFFu;
    TArray<u8> bytes(256);
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"icon.bmp", image, nullptr, X8R8G8B8, {w, h}, 1));
    MemFree(image);
    HFile out = FileOpenId(id, kFileWrite, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.Ptr(), bytes.Count());
    HandleClose(out);
}

}  // namespace kvtest
