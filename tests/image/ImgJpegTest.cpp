// JPEG writing: djpeg decodes our files, ImageMagick reads their quality and
// compares them with the source; everything but one level of X8R8G8B8 is
// refused and leaves the output as it was.

#include "image/ImgJpeg.h"

#include "host/jpeg/HostJpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// True if the tool exists at this path and may be run, so that checks needing it can be left out
// on machines without it.
bool Have(const char* tool) {
    return access(tool, X_OK) == 0;
}

// The output of a command (standard error too).
std::string Output(const std::string& cmd) {
    std::string out;
    // The redirection is added at the end of the command, so in a pipeline it applies to the last
    // program.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    // A command that could not be started gives an empty string, which the callers' comparisons
    // then report as a failure.
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Gives each test its own temporary directory, made before the test body and removed after it, so
// files of parallel runs do not collide.
class ImgJpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kv_jpeg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // A smooth X8R8G8B8 image: gradients in each channel, the X byte noise.
    static std::vector<u8> Smooth(u32 w, u32 h) {
        std::vector<u8> px(4 * w * h);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                u8* p = &px[4 * (y * w + x)];
                // The gradient runs from 0 to 255 over w - 1 steps. A width of 1 would divide by
                // zero, so 1 is used instead, and the same goes for the height below.
                p[0] = u8(255 * x / (w > 1 ? w - 1 : 1));
                p[1] = u8(255 * y / (h > 1 ? h - 1 : 1));
                // Stays between 28 and 228, so the conversion to a byte never overflows.
                p[2] = u8(128 + 100 * std::sin(double(x + y) / 20));
                p[3] = u8(x * 31 + y * 17);
            }
        return px;
    }
    void WriteFile(const std::string& name, const TArray<u8>& bytes) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Count());
    }
    // The source as a binary PPM (R, G, B).
    void WritePpm(const std::string& name, const std::vector<u8>& px, u32 w, u32 h) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        // The pixels are stored blue, green, red, X. The PPM wants red first and has no fourth
        // byte, so the noise in X never reaches the comparison.
        for (size_t i = 0; i < px.size(); i += 4) f.put(char(px[i + 2])).put(char(px[i + 1])).put(char(px[i]));
    }
    std::string dir;
};

TEST_F(ImgJpegTest, DjpegDecodesOurFilesAtQuality95CloseToTheSource) {
    // Without the encoder ImgJpegWrite cannot succeed, so the test is skipped instead of failing.
    if (!host::JpegAvailable()) GTEST_SKIP() << "built without the JPEG encoder";
    struct Case {
        u32 w, h;
    };
    // Besides ordinary sizes these include a single pixel and 17 x 3, whose sides are not
    // multiples of the 8 x 8 JPEG block.
    for (const Case& c : {Case{64, 48}, Case{1, 1}, Case{17, 3}, Case{300, 200}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<u8> px = Smooth(c.w, c.h);
        const u8* levels[1] = {px.data()};
        TArray<u8> out;
        ASSERT_TRUE(ImgJpegWrite(levels, X8R8G8B8, ImgSize{c.w, c.h}, 1, out));
        // Must hold before the first two and last two bytes are read. The markers are checked even
        // where no decoder is installed.
        ASSERT_GT(out.Count(), 4u);
        EXPECT_EQ(out[0], 0xFF);  // start of image
        EXPECT_EQ(out[1], 0xD8);
        EXPECT_EQ(out[out.Count() - 2], 0xFF);  // end of image
        EXPECT_EQ(out[out.Count() - 1], 0xD9);
        WriteFile("out.jpg", out);
        if (!Have("/usr/bin/djpeg")) continue;
        // 20 bytes are enough for the PNM header. P6 means djpeg saw a colour image, where a grey
        // one would give P5.
        const std::string header = Output("djpeg -pnm '" + dir + "/out.jpg' | head -c 20");
        EXPECT_EQ(header.substr(0, 2), "P6");
        EXPECT_NE(header.find(std::to_string(c.w) + " " + std::to_string(c.h)), std::string::npos) << header;
        // Quality and closeness on the images large enough to be smooth.
        if (!Have("/usr/bin/identify") || c.w < 16 || c.h < 16) continue;
        EXPECT_EQ(Output("identify -format %Q '" + dir + "/out.jpg'"), "95");
        WritePpm("src.ppm", px, c.w, c.h);
        // compare prints the PSNR in decibels on standard error and exits 1 when the images differ.
        const std::string psnr = Output("compare -metric PSNR '" + dir + "/src.ppm' '" + dir + "/out.jpg' null:");
        // atof reads the leading number and gives 0 for text that is no number, so an error
        // message from compare fails the limit as well.
        EXPECT_GE(std::atof(psnr.c_str()), 35.0) << psnr;
    }
}

// Needs no encoder check: the refusals are expected whether or not the encoder was built in.
TEST_F(ImgJpegTest, OnlyOneLevelOfX8R8G8B8IsWrittenAndARefusalLeavesTheBytes) {
    const std::vector<u8> px = Smooth(8, 8);
    // Two valid pointers, so the two-level case is refused for its count and not for a missing
    // level.
    const u8* levels[2] = {px.data(), px.data()};
    struct Case {
        const char* what;
        GrPixelFormat format;
        ImgSize size;
        u32 levels;
    };
    // Each case breaks a single condition and keeps the others as in a call that would be
    // accepted.
    const Case cases[] = {
        {"A8R8G8B8", A8R8G8B8, {8, 8}, 1},
        {"two levels", X8R8G8B8, {8, 8}, 2},
        {"no level", X8R8G8B8, {8, 8}, 0},
        {"no width", X8R8G8B8, {0, 8}, 1},
        {"no height", X8R8G8B8, {8, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<u8> out;
        // The array starts with known bytes, so a writer that clears or extends it before refusing
        // is noticed.
        out.SetCount(3);
        out[0] = 1, out[1] = 2, out[2] = 3;
        EXPECT_FALSE(ImgJpegWrite(levels, c.format, c.size, c.levels, out));
        ASSERT_EQ(out.Count(), 3u);
        EXPECT_EQ(out[2], 3);
    }
}

TEST_F(ImgJpegTest, TwoWritesInOneRunGiveTheSameBytesAppendedToTheArray) {
    if (!host::JpegAvailable()) GTEST_SKIP() << "built without the JPEG encoder";
    const std::vector<u8> px = Smooth(40, 30);
    const u8* levels[1] = {px.data()};
    TArray<u8> first, both;
    ASSERT_TRUE(ImgJpegWrite(levels, X8R8G8B8, ImgSize{40, 30}, 1, first));
    // The second output already holds two bytes. The JPEG must come after them, and the rest must
    // equal the first output, which shows that nothing carries over from one write to the next.
    both.SetCount(2);
    both[0] = 0xAB, both[1] = 0xCD;
    ASSERT_TRUE(ImgJpegWrite(levels, X8R8G8B8, ImgSize{40, 30}, 1, both));
    ASSERT_EQ(both.Count(), first.Count() + 2);
    EXPECT_EQ(both[0], 0xAB);
    EXPECT_EQ(std::vector<u8>(both.Ptr() + 2, both.Ptr() + both.Count()),
              std::vector<u8>(first.Ptr(), first.Ptr() + first.Count()));
}

TEST(HostJpeg, BadArgumentsAreRefusedWithoutCallingTheSink) {
    // Static so that the lambda can count without capturing. The sink is passed as a plain
    // function, and a lambda with a capture would not convert to one.
    static u32 calls = 0;
    auto sink = [](void*, const u8*, u32) { ++calls; };
    const std::vector<u8> px(4 * 4 * 4, 0x80);
    // Four pixels of 4 bytes need a pitch of 16, so 15 is one byte short.
    EXPECT_FALSE(host::JpegEncodeBgrx(px.data(), 4, 4, 15, 95, sink, nullptr)) << "pitch below the row";
    EXPECT_FALSE(host::JpegEncodeBgrx(px.data(), 4, 4, 16, 0, sink, nullptr)) << "quality 0";
    // JPEG stores its sides in 16 bits, so 70000 cannot be written. The pitch is right for that
    // width, and px holds only 64 bytes, so the refusal has to come before any pixel is read.
    EXPECT_FALSE(host::JpegEncodeBgrx(px.data(), 70000, 1, 280000, 95, sink, nullptr)) << "above the format's limit";
    EXPECT_EQ(calls, 0u);
}

}  // namespace
