// Loading and saving through the image entry, with ImageMagick as the oracle
// where it can make or read the file.
#include "graphics/texture/GrImage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "image/ImgAtex.h"
#include "image/ImgDxt.h"
#include "image/ImgPcx.h"

namespace {

// Tests the very path the commands below start, so a machine without it skips those tests and does
// not report them as failed.
bool HaveMagick() { return access("/usr/bin/convert", X_OK) == 0; }

// Every test works in a fresh directory, so fixed file names cannot collide between tests or
// parallel runs. Teardown removes the directory with whatever the test and ImageMagick left in it.
class GrImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/grimageXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Goes through the shell, so callers quote paths and escape parentheses themselves. Error
    // output is discarded, and only exit status 0 counts as success.
    bool Run(const std::string& cmd) const { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }
    // A file that cannot be opened gives an empty vector and no error; the tests notice it later
    // as a size mismatch or a failed load.
    std::vector<u8> Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary, so it is flushed and closed by the end of the statement and the
    // file is complete when the next command reads it.
    void Write(const std::string& name, const u8* data, u32 n) const {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(data), n);
    }
    // ImageMagick's B, G, R, A bytes of a file.
    std::vector<u8> Magick(const std::string& name) const {
        // stream hands BMP rows out in file order, bottom first; convert does not.
        // ImageMagick keeps TGA rows in file order and only tags their orientation.
        if (!Run("/usr/bin/convert '" + Path(name) + "[0]' -auto-orient -depth 8 'bgra:" + Path(name + ".raw") +
                 "'"))
            return {};
        // The raw output has no header, just four bytes per pixel in rows from the top. When the
        // conversion fails, the empty result returned above makes the size check in ExpectNear
        // fail.
        return Read(name + ".raw");
    }
    std::string dir;
};

// Level 0 of a loaded image as A8R8G8B8 bytes.
std::vector<u8> AsArgb(u8** image, GrPixelFormat format, ImgSize size) {
    std::vector<u8> out(size_t(size.width) * size.height * 4);
    u8* dst[1] = {out.data()};
    GrImageBlt(dst, nullptr, A8R8G8B8, image, nullptr, format, size, 1, 0);
    return out;
}

// Compares two B, G, R, A images channel by channel. With alpha off, every fourth byte is skipped.
// The size assertion returns from this function only, so the calling test carries on after it.
void ExpectNear(const std::vector<u8>& a, const std::vector<u8>& b, int tolerance, bool alpha,
                const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    size_t bad = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!alpha && i % 4 == 3) continue;
        // Colour under zero alpha means nothing (DXT1 transparency).
        const size_t px = i & ~size_t(3);
        // px is the first byte of the pixel that holds byte i: for i = 6 it is 4, with alpha at
        // byte 7. The alpha byte itself is still compared, so a pixel transparent on one side only
        // is reported.
        if (alpha && a[px + 3] == 0 && b[px + 3] == 0 && i % 4 != 3) continue;
        // bad grows only for bytes beyond the tolerance, so at most three of them are printed for
        // each image; one is enough to fail the test.
        if (std::abs(int(a[i]) - int(b[i])) > tolerance && bad++ < 3)
            ADD_FAILURE() << what << " byte " << i << ": " << int(a[i]) << " vs " << int(b[i]);
    }
}

// A file to be made by ImageMagick and what loading it must give. The make text is joined directly
// to the quoted output path, so it ends either in a format prefix such as "bmp3:" or in a space,
// where the file extension decides.
struct MadeCase {
    const char* name;
    const char* make;
    GrPixelFormat format;
    int tolerance;
    bool alpha;
    // For files ImageMagick cannot read back: the pixels it wrote, made again.
    const char* source = nullptr;
};
// Palettised files are listed with a direct colour format because the test takes no palette. The
// expression i/w makes alpha rise from left to right, so a lost or mirrored alpha channel shows.
// 32.bmp is expected as R8G8B8, which has no alpha to compare.
const MadeCase kMade[] = {
    {"24.bmp", "rose: -type TrueColor bmp3:", R8G8B8, 0, true},
    {"32.bmp", "rose: -alpha set -channel A -fx i/w -define bmp3:alpha=true bmp3:", R8G8B8, 0, false},
    {"p8.bmp", "rose: -colors 200 -type Palette -compress None bmp3:", R8G8B8, 0, true},
    {"rle8.bmp", "rose: -colors 200 -type Palette -compress RLE bmp3:", R8G8B8, 0, true},
    {"565.bmp", "rose: -define bmp:subtype=RGB565 bmp:", R5G6B5, 1, true},
    {"none.dds", "rose: -resize 32x16! -alpha set -channel A -fx i/w -define dds:compression=none -define dds:mipmaps=0 ", A8R8G8B8, 0, true},
    {"dxt1.dds", "rose: -resize 64x32! -define dds:compression=dxt1 ", DXT1, 1, true},
    {"dxt5.dds", "rose: -resize 64x32! -alpha set -channel A -fx i/w -define dds:compression=dxt5 ", DXT5, 1, true},
    {"rgb.tga", "rose: -type TrueColor -compress None tga:", R8G8B8, 0, true},
    {"rgbrle.tga", "rose: -type TrueColor -compress RLE tga:", R8G8B8, 0, true},
    {"argb.tga", "rose: -alpha set -channel A -fx i/w -compress None tga:", A8R8G8B8, 0, true},
    {"argbrle.tga", "rose: -alpha set -channel A -fx i/w -compress RLE tga:", A8R8G8B8, 0, true},
    {"grey.tga", "rose: -type Grayscale -compress None tga:", L8, 0, true},
    {"greyrle.tga", "rose: -type Grayscale -compress RLE tga:", L8, 0, true},
    {"pal.tga", "rose: -colors 200 -type Palette -compress None tga:", R8G8B8, 0, true},
    {"palrle.tga", "rose: -colors 200 -type Palette -compress RLE tga:", R8G8B8, 0, true},
    {"rgb.pcx", "rose: -type TrueColor pcx:", R8G8B8, 0, true},
    {"pal.pcx", "rose: -colors 200 -type Palette pcx:", R8G8B8, 0, true},
    {"rgb.psd", "rose: -type TrueColor -compress None psd:", R8G8B8, 0, true},
    {"rgbrle.psd", "rose: -type TrueColor -compress RLE psd:", R8G8B8, 0, true},
    {"grey.psd", "rose: -type Grayscale -compress RLE psd:", L8, 0, true},
    // ImageMagick cannot read its own indexed PSD; its reference is the image it
    // wrote, held at 16 bits, so the file's 8-bit palette may differ by 1.
    {"pal.psd", "rose: -resize 35x23! -colors 64 -type Palette -compress None psd:", R8G8B8, 1, true,
     "rose: -resize 35x23! -colors 64 -type Palette"},
    {"pages.dcx", "rose: -resize 16x16! \\( +clone -resize 8x8! \\) \\( +clone -resize 4x4! \\) -type TrueColor dcx:", R8G8B8, 0, true},
};

class GrImageMadeByMagick : public GrImageFiles, public ::testing::WithParamInterface<MadeCase> {};

// ImageMagick writes the file, our loader reads it from memory, and ImageMagick's own reading of
// the same file is the reference. Both sides are brought to 8-bit B, G, R, A first, so only the
// decoded colours matter.
TEST_P(GrImageMadeByMagick, ReadsAsImageMagickReadsIt) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    const MadeCase& c = GetParam();
    ASSERT_TRUE(Run(std::string("/usr/bin/convert ") + c.make + "'" + Path(c.name) + "'")) << c.name;
    std::vector<u8> file = Read(c.name);
    u8** image;
    GrPixelFormat format;
    ImgSize size;
    u32 levels;
    ASSERT_TRUE(GrImageLoadMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size,
                                  &levels))
        << c.name;
    EXPECT_EQ(format, c.format) << c.name;
    std::vector<u8> reference;
    if (c.source) {
        // Runs the recipe again without going through the file format, so the reference is the
        // picture as it was before being written.
        ASSERT_TRUE(Run(std::string("/usr/bin/convert ") + c.source + " -depth 8 'bgra:" + Path("source.raw") + "'"));
        reference = Read("source.raw");
    } else {
        reference = Magick(c.name);
    }
    ExpectNear(AsArgb(image, format, size), reference, c.tolerance, c.alpha, c.name);
    GrImageFree(image);
}

// GoogleTest allows only letters, digits and underscores in parameter names, so "24.bmp" becomes
// "24_bmp". The names must also stay unique within the table.
INSTANTIATE_TEST_SUITE_P(Files, GrImageMadeByMagick, ::testing::ValuesIn(kMade),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

// The image is 3 x 2 at 3 bytes per pixel, 18 bytes in memory. BMP pads its 9-byte rows to 12, so
// finding 0x42 in byte 17, the very last one, shows that the padding was removed again on loading.
TEST_F(GrImageFiles, ABmpNamedDdsLoadsAsBmp) {
    u8** im = GrImageAlloc(R8G8B8, {3, 2}, 1, nullptr);
    MemFill(im[0], 0x42, 18);
    // Saved through the file layer and read back through it.
    const std::string saved = Path("saved.bmp");
    const std::u16string savedName(saved.begin(), saved.end());
    ASSERT_TRUE(GrImageSaveFile(savedName.c_str(), im, nullptr, R8G8B8, {3, 2}, 1));
    GrPixelFormat sf;
    // Each output may be null when it is not wanted; here only the format is asked for.
    EXPECT_TRUE(GrImageLoadFile(savedName.c_str(), nullptr, nullptr, &sf, nullptr, nullptr));
    EXPECT_EQ(sf, R8G8B8);
    TArray<u8> bytes;
    ASSERT_TRUE(GrImageSaveMemory(bytes, u"x.bmp", im, nullptr, R8G8B8, {3, 2}, 1));
    Write("picture.dds", bytes.Ptr(), bytes.Count());
    const std::string path = Path("picture.dds");
    const std::u16string name(path.begin(), path.end());
    u8** back;
    GrPixelFormat f;
    ImgSize s;
    ASSERT_TRUE(GrImageLoadFile(name.c_str(), &back, nullptr, &f, &s, nullptr));
    EXPECT_EQ(f, R8G8B8);
    EXPECT_EQ(s.width, 3u);
    EXPECT_EQ(back[0][17], 0x42);
    GrImageFree(back);
    GrImageFree(im);
    EXPECT_FALSE(GrImageLoadFile(u"/nonexistent/x.bmp", nullptr, nullptr, &f, nullptr, nullptr));
}

TEST_F(GrImageFiles, DdsMipLevelsMadeByImageMagick) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    ASSERT_TRUE(Run("/usr/bin/convert rose: -resize 64x32! -define dds:compression=dxt1 -define dds:mipmaps=4 '" +
                    Path("m.dds") + "'"));
    std::vector<u8> file = Read("m.dds");
    u32 levels;
    ASSERT_TRUE(GrImageLoadMemory(u32(file.size()), file.data(), nullptr, nullptr, nullptr, nullptr, &levels));
    // The base image plus four mipmaps: 64 x 32, 32 x 16, 16 x 8, 8 x 4 and 4 x 2.
    EXPECT_EQ(levels, 5u);
}

// Each page of an ImageMagick DCX is a level, read as ImageMagick reads the page.
TEST_F(GrImageFiles, DcxPagesMadeByImageMagickAreLevels) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    ASSERT_TRUE(Run("/usr/bin/convert rose: -resize 16x16! \\( +clone -resize 8x8! \\) "
                    "\\( +clone -resize 4x4! \\) -type TrueColor '" + Path("p.dcx") + "'"));
    std::vector<u8> file = Read("p.dcx");
    u8** image;
    GrPixelFormat f;
    ImgSize s;
    u32 levels;
    ASSERT_TRUE(GrImageLoadMemory(u32(file.size()), file.data(), &image, nullptr, &f, &s, &levels));
    ASSERT_EQ(levels, 3u);
    ASSERT_TRUE(Run("/usr/bin/convert '" + Path("p.dcx") + "[2]' -depth 8 'bgra:" + Path("p2.raw") + "'"));
    std::vector<u8> page2 = Read("p2.raw");
    std::vector<u8> ours(4 * 4 * 4);
    u8* dst[1] = {ours.data()};
    // Hands level 2 to the converter as if it were the only level of an image, so the size passed
    // has to be that level's own, 16 >> 2 = 4.
    u8* level2[1] = {image[2]};
    GrImageBlt(dst, nullptr, A8R8G8B8, level2, nullptr, f, {4, 4}, 1, 0);
    ExpectNear(ours, page2, 0, false, "page 2");
    GrImageFree(image);
}

// A PCX header may claim 65535 pixels per row in a file of a few hundred bytes.
TEST(GrImage, APcxClaimingAHugeRowIsRefusedByTheLoader) {
    std::vector<u8> f(128 + 3, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    LePut16(&f[8], 0xFFFE);
    f[65] = 3;
    LePut16(&f[66], 0xFFFF);
    EXPECT_TRUE(ImgPcxProbe(f.data(), u32(f.size()), nullptr, nullptr, nullptr));
    EXPECT_FALSE(GrImageLoadMemory(u32(f.size()), f.data(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

// An image to be saved by us and read by ImageMagick. The extension in the name selects the
// writer, and the format is the one handed to it, with no conversion by the writer expected.
struct OursCase {
    const char* name;
    GrPixelFormat format;
    int tolerance;
    bool alpha;
};
const OursCase kOurs[] = {
    {"o24.bmp", R8G8B8, 0, false}, {"o32.bmp", X8R8G8B8, 0, false}, {"o565.bmp", R5G6B5, 1, false},
    {"o555.bmp", X1R5G5B5, 1, false}, {"p8.rle", P8, 0, false},   {"o.dds", A8R8G8B8, 0, true},
    {"o1.dds", DXT1, 1, true},         {"o3.dds", DXT3, 1, true},    {"o5.dds", DXT5, 1, true},
    // ImageMagick widens 5-bit channels by scaling, we by repeating bits: off by 1 at most.
    {"o.tga", A8R8G8B8, 0, true},      {"o1555.tga", A1R5G5B5, 1, true}, {"o24.tga", R8G8B8, 0, false},
    {"o555.tga", X1R5G5B5, 1, false},  {"ol8.tga", L8, 0, false},    {"p8.tga", P8, 0, false},
    {"o.pcx", R8G8B8, 0, false},       {"ol8.pcx", L8, 0, false},    {"p8.pcx", P8, 0, false},
    {"o.dcx", R8G8B8, 0, false},
    // A fourth channel without layers is an extra channel to ImageMagick, not alpha.
    {"o.psd", A8R8G8B8, 0, false},      {"o24.psd", R8G8B8, 0, false}, {"ol8.psd", L8, 0, false},
};

class GrImageReadByMagick : public GrImageFiles, public ::testing::WithParamInterface<OursCase> {};

// The reverse direction: we write, ImageMagick reads. The size of 24 x 12 divides evenly into 4 x
// 4 blocks for the DXT cases, and the fixed random seed gives the same pixels on every run.
TEST_P(GrImageReadByMagick, ReadsOurFileAsWeHoldIt) {
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
    const OursCase& c = GetParam();
    const ImgSize size = {24, 12};
    std::mt19937 rng(6);
    u8** argb = GrImageAlloc(A8R8G8B8, size, 1, nullptr);
    u32* px = reinterpret_cast<u32*>(argb[0]);
    // Each channel stays within its byte, so none spills into the next: alpha runs from 0 to 255
    // across the columns, red up to 230, green down the rows up to 220, and blue is noise from 0
    // to 31.
    for (u32 y = 0; y < size.height; ++y)
        for (u32 x = 0; x < size.width; ++x)
            px[y * size.width + x] = (x * 255 / 23) << 24 | (x * 10) << 16 | (y * 20) << 8 | (rng() & 0x1F);
    u32* pal = nullptr;
    u8** im = GrImageAlloc(c.format, size, 1, c.format == P8 ? &pal : nullptr);
    // Gives 256 different colours, with 3 bits of the index for red, 3 for green and 2 for blue,
    // each at the top of its byte. Index 255 becomes 0xFFE0E0C0.
    if (pal)
        for (u32 i = 0; i < 256; ++i) pal[i] = 0xFF000000u | (i & 7) << 21 | (i >> 3 & 7) << 13 | (i >> 6) << 6;
    // Rounding and block compression losses happen here, before saving. The comparison is against
    // this converted image and not against the source, so they do not count as errors of the
    // writer.
    GrImageBlt(im, pal, c.format, argb, nullptr, A8R8G8B8, size, 1, 0);
    TArray<u8> bytes;
    std::u16string name(c.name, c.name + strlen(c.name));
    ASSERT_TRUE(GrImageSaveMemory(bytes, name.c_str(), im, pal, c.format, size, 1)) << c.name;
    // The .rle name selects our run-length BMP writer, but the reader is given a .bmp name, so
    // p8.rle is stored as p8.rle.bmp.
    std::string onDisk = std::string(c.name) + (std::string(c.name).ends_with(".rle") ? ".bmp" : "");
    Write(onDisk, bytes.Ptr(), bytes.Count());
    // What we hold, decoded by us.
    std::vector<u8> ours(size_t(size.width) * size.height * 4);
    u8* dst[1] = {ours.data()};
    // The palette is needed here for P8; for the other formats it is null.
    GrImageBlt(dst, nullptr, A8R8G8B8, im, pal, c.format, size, 1, 0);
    ExpectNear(ours, Magick(onDisk), c.tolerance, c.alpha, c.name);
    GrImageFree(im);
    GrImageFree(argb);
}

INSTANTIATE_TEST_SUITE_P(Files, GrImageReadByMagick, ::testing::ValuesIn(kOurs),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

// Loading looks at the bytes, saving at the name, and the two are checked with the same BMP data.
TEST(GrImage, LoadingGoesByContentAndSavingByExtension) {
    u8** im = GrImageAlloc(R8G8B8, {4, 2}, 1, nullptr);
    MemZero(im[0], 24);
    TArray<u8> bmp;
    // Only the part after the last dot counts, even though the directory has a dot of its own, and
    // its case does not matter.
    ASSERT_TRUE(GrImageSaveMemory(bmp, u"dir.x/Picture.BMP", im, nullptr, R8G8B8, {4, 2}, 1));
    EXPECT_EQ(bmp[0], 'B');
    // Names play no part in loading: BMP bytes are a BMP whatever the caller calls them.
    GrPixelFormat f;
    EXPECT_TRUE(GrImageLoadMemory(bmp.Count(), bmp.Ptr(), nullptr, nullptr, &f, nullptr, nullptr));
    EXPECT_EQ(f, R8G8B8);
    TArray<u8> out;
    EXPECT_FALSE(GrImageSaveMemory(out, u"shot.png", im, nullptr, R8G8B8, {4, 2}, 1));
    EXPECT_FALSE(GrImageSaveMemory(out, u"noextension", im, nullptr, R8G8B8, {4, 2}, 1));
    // A name without any dot is taken as the extension itself, which is why "bmp" is accepted
    // while "noextension" above is refused.
    EXPECT_TRUE(GrImageSaveMemory(out, u"bmp", im, nullptr, R8G8B8, {4, 2}, 1));
    EXPECT_TRUE(GrImageSaveMemory(out, u"x.RaW", im, nullptr, R8G8B8, {4, 2}, 1));
    // 4 x 2 pixels of 3 bytes: the raw format is the bare pixels with no header.
    EXPECT_EQ(out.Count(), 24u);
    // More levels than a single-level writer takes.
    EXPECT_FALSE(GrImageSaveMemory(out, u"x.bmp", im, nullptr, R8G8B8, {4, 2}, 0));
    // In the call before, a level count of 0 stands for the full chain, which for 4 x 2 is three
    // levels.
    GrImageFree(im);
}

TEST(GrImage, UpperCaseJpgReachesTheJpegWriter) {
    u8** im = GrImageAlloc(X8R8G8B8, {4, 4}, 1, nullptr);
    for (u32 i = 0; i < 64; ++i) im[0][i] = u8(i * 4);
    TArray<u8> out;
    ASSERT_TRUE(GrImageSaveMemory(out, u"SHOT.JPG", im, nullptr, X8R8G8B8, {4, 4}, 1));
    ASSERT_GT(out.Count(), 2u);
    EXPECT_EQ(out[0], 0xFF);  // a JPEG file's start
    EXPECT_EQ(out[1], 0xD8);
    // An image with alpha must be converted first.
    TArray<u8> refused;
    // The pixels are the same as in the accepted call and only the format differs. A refused save
    // leaves the output empty.
    EXPECT_FALSE(GrImageSaveMemory(refused, u"shot.jpg", im, nullptr, A8R8G8B8, {4, 4}, 1));
    EXPECT_EQ(refused.Count(), 0u);
    GrImageFree(im);
}

// Asking for the palette is what keeps an image palettised. With a null palette pointer the loader
// expands the pixels, and the reported format follows that choice even when no image is requested.
TEST(GrImage, PalettisedLoadsGiveDirectColourUnlessThePaletteIsTaken) {
    u32* pal;
    u8** im = GrImageAlloc(P8, {4, 4}, 1, &pal);
    for (u32 i = 0; i < 16; ++i) im[0][i] = u8(i);
    for (u32 i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i * 0x010203u;
    TArray<u8> bmp;
    ASSERT_TRUE(GrImageSaveMemory(bmp, u"p.bmp", im, pal, P8, {4, 4}, 1));
    u8** back;
    u32* backPal;
    GrPixelFormat f;
    ASSERT_TRUE(GrImageLoadMemory(bmp.Count(), bmp.Ptr(), &back, &backPal, &f, nullptr, nullptr));
    EXPECT_EQ(f, P8);
    EXPECT_EQ(backPal[5], pal[5]);
    GrImageFree(back);
    ASSERT_TRUE(GrImageLoadMemory(bmp.Count(), bmp.Ptr(), &back, nullptr, &f, nullptr, nullptr));
    EXPECT_EQ(f, R8G8B8);
    // Pixel 5 holds index 5 and starts at byte 15 in B, G, R order, so this is the low byte of the
    // palette entry, 5 * 3 = 0x0F.
    EXPECT_EQ(back[0][3 * 5], u8(pal[5]));
    GrImageFree(back);
    // Only the format: the answer without an image.
    ASSERT_TRUE(GrImageLoadMemory(bmp.Count(), bmp.Ptr(), nullptr, nullptr, &f, nullptr, nullptr));
    EXPECT_EQ(f, R8G8B8);
    // A palette with alpha gives A8R8G8B8.
    pal[3] = 0x80FFFFFFu;
    u8** direct = im;
    // Takes the image by address and puts the expanded one in its place, so from here on only
    // direct is used and freed, not im. Pixel 3 holds index 3 and begins at byte 12.
    Depalettize(&direct, pal, {A8R8G8B8, {4, 4}, 1});
    EXPECT_EQ(LeGet32(direct[0] + 12), 0x80FFFFFFu);
    GrImageFree(direct);
}

// The pixel data starts at 1078: 14 bytes of file header, 40 of info header and 256 palette
// entries of 4 bytes. Since the row data is present, width alone decides: 20000 and 0 are refused
// and 16000 passes. A failed load also resets the reported format.
TEST(GrImage, SizesAreBoundedAfterTheProbe) {
    // A BMP header claiming 20000 x 1 rows of 8 bits, with the rows present.
    std::vector<u8> f(1078 + 20000, 0);
    f[0] = 'B', f[1] = 'M';
    LePut32(&f[2], u32(f.size()));
    LePut32(&f[10], 1078);
    LePut32(&f[14], 40);
    LePut32(&f[18], 20000);
    LePut32(&f[22], 1);
    LePut16(&f[26], 1);
    LePut16(&f[28], 8);
    GrPixelFormat fmt;
    EXPECT_FALSE(GrImageLoadMemory(u32(f.size()), f.data(), nullptr, nullptr, &fmt, nullptr, nullptr));
    EXPECT_EQ(fmt, GR_PIXEL_FORMAT_NONE);
    LePut32(&f[18], 0);
    EXPECT_FALSE(GrImageLoadMemory(u32(f.size()), f.data(), nullptr, nullptr, &fmt, nullptr, nullptr));
    LePut32(&f[18], 16000);
    EXPECT_TRUE(GrImageLoadMemory(u32(f.size()), f.data(), nullptr, nullptr, &fmt, nullptr, nullptr));
    EXPECT_FALSE(GrImageLoadMemory(0, f.data(), nullptr, nullptr, &fmt, nullptr, nullptr));
}

// Builds a cube map in steps from a saved 2-D file. A DDS header takes 128 bytes, and the field at
// 112 carries the cube flag together with one flag for each of the six faces. The cube entry
// refuses the file until both the flags and the data of six faces are there.
TEST(GrImage, CubeMapsLoadOnlyThroughTheCubeEntry) {
    u8** face = GrImageAlloc(DXT1, {4, 4}, 1, nullptr);
    MemZero(face[0], 8);
    TArray<u8> dds;
    ASSERT_TRUE(GrImageSaveMemory(dds, u"c.dds", face, nullptr, DXT1, {4, 4}, 1));
    u8*** cube;
    EXPECT_FALSE(GrImageLoadDds(dds.Count(), dds.Ptr(), &cube, nullptr, nullptr, nullptr));
    LePut32(dds.Ptr() + 112, 0xFE00);
    EXPECT_FALSE(GrImageLoadDds(dds.Count(), dds.Ptr(), &cube, nullptr, nullptr, nullptr));  // one face of data
    dds.SetCountZeroed(128 + 6 * 8);
    // One 4 x 4 DXT1 level is a single 8-byte block, so face 5 starts 40 bytes into the data. The
    // mark shows up at cube[5][0][0], indexed by face, level and byte.
    dds[128 + 5 * 8] = 42;
    u32 levels;
    ASSERT_TRUE(GrImageLoadDds(dds.Count(), dds.Ptr(), &cube, nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(cube[5][0][0], 42);
    // One call releases the whole cube: the face and level tables are not freed separately.
    MemFree(cube);
    // The ordinary entry reads the first face as a 2-D image.
    EXPECT_TRUE(GrImageLoadMemory(dds.Count(), dds.Ptr(), nullptr, nullptr, nullptr, nullptr, nullptr));
    GrImageFree(face);
}

// Red rises with the column and blue with the row, each from 0 to 255, so their averages are
// 127.5. The tolerance of 12 leaves room for filtering and for block compression at every level.
// Level 0 has to be filled before the mips are built from it.
TEST(GrImage, BuildMipsOfABlockImage) {
    const ImgSize size = {256, 256};
    u8** im = GrImageAlloc(DXT1, size, 0, nullptr);
    u8** argb = GrImageAlloc(A8R8G8B8, size, 1, nullptr);
    u32* px = reinterpret_cast<u32*>(argb[0]);
    for (u32 i = 0; i < 256 * 256; ++i) px[i] = 0xFF000000u | (i % 256) << 16 | (i / 256);
    GrImageBlt(im, nullptr, DXT1, argb, nullptr, A8R8G8B8, size, 1, 0);
    GrImageBuildMips(im, nullptr, {DXT1, size, 1, 0, 1.0f});
    // The 1 x 1 level holds the image's average colour, near mid-grey in red and blue.
    u8* top[1] = {im[8]};
    u32 c = 0;
    u8* dst[1] = {reinterpret_cast<u8*>(&c)};
    u32 block[16];
    ImgDxtDecodeBlock(block, top[0], IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
    c = block[0];
    (void)dst;
    EXPECT_NEAR(int((c >> 16) & 0xFF), 128, 12);
    EXPECT_NEAR(int(c & 0xFF), 128, 12);
    GrImageFree(argb);
    GrImageFree(im);
}

// A 16 x 8 DXT5 image has 4 x 2 = 8 blocks of 16 bytes, the alpha half first and the colour half
// after it. The single-level file made from it is grown to a full chain, one step for each call.
TEST(GrImage, BloatStepsOnePerCallToAFullChain) {
    const ImgSize size = {16, 8};
    u8** im = GrImageAlloc(DXT5, size, 1, nullptr);
    for (u32 i = 0; i < 8; ++i) {
        ImgDxtSolidAlphaBlock(im[0] + 16 * i, 200);
        ImgDxtSolidBlock(im[0] + 16 * i + 8, 0xFF204080u, false);
    }
    TArray<u8> single;
    ASSERT_TRUE(GrImageSaveMemory(single, u"t.atex", im, nullptr, DXT5, size, 1));
    TArray<u8> out;
    ImgAtexBloatState* state = nullptr;
    u32 calls = 0;
    s32 r;
    // The state starts null, is kept by the callee between steps and returns to null when the work
    // is over, which ends the loop. The bound of 100 stops a run that would not finish.
    do {
        r = GrImageBloatAtex(single.Count(), single.Ptr(), out, &state);
        ++calls;
    } while (state && calls < 100);
    EXPECT_EQ(r, 1);
    // Load, to A8R8G8B8, four levels built, four converted back, save.
    EXPECT_EQ(calls, 11u);
    GrPixelFormat f;
    u32 levels;
    ASSERT_TRUE(ImgAtexProbe(out.Ptr(), out.Count(), &f, nullptr, &levels));
    EXPECT_EQ(f, DXT5);
    EXPECT_EQ(levels, 5u);
    // The same in one call.
    TArray<u8> once;
    // With a null state pointer the call has nowhere to keep progress, so it runs through to the
    // end at once.
    EXPECT_EQ(GrImageBloatAtex(single.Count(), single.Ptr(), once, nullptr), 1);
    EXPECT_EQ(once.Count(), out.Count());
    // Downloaded data holding more than one level, and foreign data, give 0.
    TArray<u8> two;
    u8** chain = GrImageAlloc(DXT5, size, 0, nullptr);
    for (u32 k = 0; k < 5; ++k) MemZero(chain[k], ImgCalcLevelBytes(DXT5, size, k));
    ASSERT_TRUE(GrImageSaveMemory(two, u"t.atex", chain, nullptr, DXT5, size, 0));
    EXPECT_EQ(GrImageBloatAtex(two.Count(), two.Ptr(), out, &state), 0);
    // A refusal leaves no work pending, so the same variable can start the next call.
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(GrImageBloatAtex(4, reinterpret_cast<const u8*>("ATTX"), out, &state), 0);
    GrImageFree(chain);
    GrImageFree(im);
}

// 4112 x 14600 in DXT1 is 1028 * 3650 blocks of 8 bytes, about 30 MB. At 4 bytes per pixel the
// same level is about 240 MB before any mips are added.
TEST(GrImage, BloatRefusesAnImageWhoseFullColourCopyIsPastTheLimit) {
    // The block chain is within the limit; its A8R8G8B8 working copy is not.
    const ImgSize size = {4112, 14600};
    u8** im = GrImageAlloc(DXT1, size, 1, nullptr);
    MemZero(im[0], ImgCalcLevelBytes(DXT1, size, 0));
    TArray<u8> file;
    ASSERT_TRUE(GrImageSaveMemory(file, u"t.atex", im, nullptr, DXT1, size, 1));
    GrImageFree(im);
    // The ordinary loader takes the very same file, which ties the refusal below to the size of
    // the working copy and not to the file.
    ASSERT_TRUE(GrImageLoadMemory(file.Count(), file.Ptr(), nullptr, nullptr, nullptr, nullptr, nullptr));
    TArray<u8> out;
    ImgAtexBloatState* state = nullptr;
    EXPECT_EQ(GrImageBloatAtex(file.Count(), file.Ptr(), out, &state), 0);
    EXPECT_EQ(state, nullptr);
    if (state) GrImageBloatAtex(4, reinterpret_cast<const u8*>("ATTX"), out, &state);
    EXPECT_EQ(out.Count(), 0u);
}

// A uniform source keeps its value under the filter, so only the conversion shows. In R5G6B5, 0x40
// becomes 8, 16 and 8, and 8 << 11 | 16 << 5 | 8 is 0x4208. Byte 10 is pixel 5, inside the 4 x 4
// result.
TEST(GrImage, ResampleConvertsThroughA8R8G8B8) {
    u8** src = GrImageAlloc(R8G8B8, {2, 2}, 1, nullptr);
    MemFill(src[0], 0x40, 12);
    u8** dst = GrImageAlloc(R5G6B5, {4, 4}, 1, nullptr);
    GrImageResample(dst[0], nullptr, {R5G6B5, {4, 4}, src[0], nullptr, R8G8B8, {2, 2}, 0.5f});
    EXPECT_EQ(LeGet16(dst[0] + 10), 0x4208);  // 0x40 grey
    GrImageFree(src);
    GrImageFree(dst);
}

}  // namespace
