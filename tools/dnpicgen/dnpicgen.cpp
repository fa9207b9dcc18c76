// Draws the downloader's splash pictures, encodes them as BC1 blocks with
// one-bit transparency, compresses the blocks and writes them as a C++ source.
//   dnpicgen <out.cpp>
#include "base/compress/CmpApi.h"
#include "image/ImgDxt.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both sides must be multiples of 4, as Emit walks whole blocks: 80 x 24 of them, 15360 bytes
// before compression.
constexpr int kWidth = 320, kHeight = 96;

// A banner: a rounded slab with a diagonal band and a ring, transparent outside.
u32 Texel(int x, int y, bool alt) {
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    const float rx = kWidth / 2.0f - 6, ry = kHeight / 2.0f - 6, corner = 20;
    // dx and dy are how far the pixel's centre lies outside an inner rectangle of half-sides 134
    // and 22; the slab is all within 20 of it. Pixel (6, 6) gives 19.5 both ways, 760.5 against
    // 400, so it is cut off, while (6, 48) gives 380.25 and stays.
    float dx = std::fabs(x + 0.5f - cx) - (rx - corner), dy = std::fabs(y + 0.5f - cy) - (ry - corner);
    dx = dx < 0 ? 0 : dx, dy = dy < 0 ? 0 : dy;
    if (dx * dx + dy * dy > corner * corner) return 0;  // transparent
    const float t = float(y) / kHeight;
    u32 r = u32(30 + 40 * t), g = u32(60 + 60 * t), b = u32(110 + 90 * t);
    // Swapped before the band and ring, so those keep their own tint in both pictures.
    if (alt) std::swap(r, b);
    const float band = std::fabs(float(x - y * 2 - 60)) ;
    if (band < 18) r += 70, g += 60, b += 30;
    const float ring = std::hypot(x + 0.5f - 64, y + 0.5f - cy);
    if (ring > 22 && ring < 30) r = 230, g = 200, b = 90;
    // Needed for the swapped picture: at y = 89 red starts at 193 and the band lifts it to 263.
    auto c = [](u32 v) { return v > 255 ? 255u : v; };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

void Emit(FILE* out, const char* name, bool alt) {
    std::vector<u8> blocks;
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < kWidth / 4; ++bx) {
            u32 pixels[16];
            // Row by row within the block: i = 6 is column 2 of row 1.
            for (int i = 0; i < 16; ++i) pixels[i] = Texel(bx * 4 + i % 4, by * 4 + i / 4, alt);
            u8 block[8];
            u32 words = 0;
            ImgDxtEncodeBlock(block, &words, pixels, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
            blocks.insert(blocks.end(), block, block + 8);
        }
    std::vector<u8> packed(blocks.size());
    // n is the packed length; the array and the picture record use it, not the buffer's size.
    const u32 n = CmpCompress(packed.data(), u32(packed.size()), blocks.data(), u32(blocks.size()), nullptr, 0, 0);
    std::fprintf(out, "\nnamespace {\nconst u8 k%sBytes[%u] = {", name, n);
    for (u32 i = 0; i < n; ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n    ", packed[i]);
    std::fprintf(out, "\n};\n}  // namespace\n\nconst DnPicture kDnPicture%s{%d, %d, %u, k%sBytes};\n", name, kWidth,
                 kHeight, n, name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dnpicgen <out.cpp>\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Made by tools/dnpicgen: the splash pictures as compressed BC1 blocks.\n"
                      "#include \"net/DnPictures.h\"\n");
    Emit(out, "Splash", false);
    Emit(out, "SplashAlt", true);
    // Buffered output may fail only when flushed here, so the close decides the exit code.
    return std::fclose(out) == 0 ? 0 : 1;
}
