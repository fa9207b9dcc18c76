/*
 * Checks the PCX reader and writer, and DCX, which packs several PCX pages into one file as mip
 * levels. Files are made by the writers or assembled by hand, then passed to Read, which probes
 * first and uses the reported format, size and level count to allocate the buffers for the reader.
 * Damaged variants must be refused by the probe or, for broken scan lines, decoded without leaving
 * the row.
 */
#include "image/ImgPcx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"

namespace {

std::vector<u8> Bytes(const TArray<u8>& a) { return std::vector<u8>(a.begin(), a.end()); }

std::vector<u8> WritePcx(const std::vector<u8>& px, const u32* pal, GrPixelFormat f, ImgSize s) {
    TArray<u8> out;
    const u8* levels[1] = {px.data()};
    EXPECT_TRUE(ImgPcxWrite(levels, pal, f, s, 1, out));
    return Bytes(out);
}

TEST(ImgPcx, RunsAreWrittenInPiecesOf63) {
    std::vector<u8> px(100, 7);
    px.push_back(200);
    px.push_back(5);
    // A count byte is 0xC0 plus the run length: 100 sevens become 63 (0xFF) and 37 (0xE5). The
    // value 200 has both top bits set and would look like a count, so it needs the prefix 0xC1
    // even when alone, while 5 is stored as it is.
    std::vector<u8> f = WritePcx(px, nullptr, L8, {102, 1});
    EXPECT_EQ(std::vector<u8>(f.begin() + 128, f.begin() + 128 + 7),
              (std::vector<u8>{0xFF, 7, 0xE5, 7, 0xC1, 200, 5}));
    // Grey palette after the marker, kind 2, header palette from entries 240 on.
    EXPECT_EQ(f[f.size() - 769], 12);
    // The palette fills the last 768 bytes, three per entry, so the final byte belongs to grey 255
    // and the marker sits 769 bytes from the end.
    EXPECT_EQ(f[f.size() - 1], 255);
    EXPECT_EQ(LeGet16(&f[68]), 2);
    EXPECT_EQ(f[16], 240);
}

struct Image {
    bool ok = false;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize size{};
    u32 levels = 0;
    std::vector<std::vector<u8>> data;
    std::vector<u32> palette = std::vector<u32>(256);
};

Image Read(const std::vector<u8>& file, bool dcx) {
    Image r;
    const u8* d = file.data();
    const u32 n = u32(file.size());
    // The outputs of the probe size everything below, so a refused file returns here with ok still
    // false and no level data.
    if (!(dcx ? ImgDcxProbe : ImgPcxProbe)(d, n, &r.format, &r.size, &r.levels)) return r;
    std::vector<u8*> ptrs;
    ImgSize s = r.size;
    for (u32 k = 0; k < r.levels; ++k) {
        // Buffers start as 0xEE, so bytes that the reader leaves untouched show up in the
        // comparisons.
        r.data.emplace_back(size_t(s.width) * s.height * ImgFormatBitsPerPixel(r.format) / 8, 0xEE);
        s = {s.width > 1 ? s.width / 2 : 1, s.height > 1 ? s.height / 2 : 1};
    }
    for (auto& l : r.data) ptrs.push_back(l.data());
    r.ok = (dcx ? ImgDcxRead : ImgPcxRead)(d, n, r.format, r.size, r.levels, ptrs.data(), r.palette.data());
    return r;
}

TEST(ImgPcx, RoundTrips) {
    std::mt19937 rng(4);
    std::vector<u32> pal(256);
    // Entries are opaque because the file keeps three bytes per entry and no alpha; other alphas
    // could not survive the round trip.
    for (u32& p : pal) p = 0xFF000000u | (rng() & 0xFFFFFF);
    for (GrPixelFormat f : {R8G8B8, L8, P8})
        for (bool noise : {false, true}) {
            std::vector<u8> px(size_t(30) * 7 * ImgFormatBitsPerPixel(f) / 8);
            // The bands give runs to compress, and the noise brings single bytes of 0xC0 and
            // above, which need a count prefix.
            for (size_t i = 0; i < px.size(); ++i) px[i] = noise ? u8(rng()) : u8(i / 70 * 60);
            Image r = Read(WritePcx(px, pal.data(), f, {30, 7}), false);
            ASSERT_TRUE(r.ok) << f;
            EXPECT_EQ(r.format, f);
            EXPECT_EQ(r.data[0], px) << f;
            if (f == P8) {
                EXPECT_EQ(r.palette, pal);
            }
        }
    TArray<u8> out;
    std::vector<u8> px(16);
    const u8* levels[1] = {px.data()};
    // The three refusals are a format with alpha, more than one level, and P8 without a palette.
    EXPECT_FALSE(ImgPcxWrite(levels, nullptr, A8R8G8B8, {2, 2}, 1, out));
    EXPECT_FALSE(ImgPcxWrite(levels, nullptr, L8, {2, 2}, 2, out));
    EXPECT_FALSE(ImgPcxWrite(levels, nullptr, P8, {2, 2}, 1, out));
}

TEST(ImgPcx, DamagedScanLines) {
    // Three planes, width 2: a run of 5 in the red plane stops at the row's end;
    // the data then end and the rest reads as zero.
    std::vector<u8> px(2 * 2 * 3, 0);
    std::vector<u8> f = WritePcx(px, nullptr, R8G8B8, {2, 2});
    f.resize(128);
    // Red takes two of the five nines and drops the rest, then green takes both eights. Blue and
    // the whole second row read as zero, giving 0, 8, 9 twice in B, G, R order.
    f.insert(f.end(), {0xC5, 9, 0xC2, 8});
    f.resize(128 + 6, 0);  // enough for the probe (planes x height)
    Image r = Read(f, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data[0], (std::vector<u8>{0, 8, 9, 0, 8, 9, 0, 0, 0, 0, 0, 0}));
    // Probe refusals.
    struct Case {
        const char* what;
        u32 at;
        u8 value;
    } cases[] = {{"manufacturer", 0, 11}, {"version 4", 1, 4}, {"encoding", 2, 0},
                 {"bits", 3, 4},          {"reserved", 64, 1}, {"planes 2", 65, 2},
                 {"bytes per line", 66, 3}, {"xmin past xmax", 4, 9}};
    // The unchanged file has just passed the probe, so each refusal comes from the one byte
    // replaced here.
    for (const Case& c : cases) {
        std::vector<u8> bad = f;
        bad[c.at] = c.value;
        EXPECT_FALSE(ImgPcxProbe(bad.data(), u32(bad.size()), nullptr, nullptr, nullptr)) << c.what;
    }
}

// Builds the magic number, a table of page offsets from the file start, and the pages. The table
// has one slot more than there are pages, left zero to end the list: three pages put the first at
// 4 + 16 = 20.
std::vector<u8> Dcx(const std::vector<std::vector<u8>>& pages) {
    std::vector<u8> d(4 + 4 * (pages.size() + 1), 0);
    LePut32(&d[0], 0x3ADE68B1);
    for (size_t k = 0; k < pages.size(); ++k) {
        LePut32(&d[4 + 4 * k], u32(d.size()));
        d.insert(d.end(), pages[k].begin(), pages[k].end());
    }
    return d;
}

std::vector<u8> GreyPage(u32 w, u32 h, u8 v) {
    return WritePcx(std::vector<u8>(size_t(w) * h, v), nullptr, L8, {w, h});
}

TEST(ImgDcx, PagesAreLevels) {
    Image r = Read(Dcx({GreyPage(8, 8, 1), GreyPage(4, 4, 2), GreyPage(2, 2, 3)}), true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.levels, 3u);
    EXPECT_EQ(r.format, L8);
    EXPECT_EQ(r.data[2], std::vector<u8>(4, 3));
    // The second page must be half the first in both directions; 8 x 4 after 8 x 8 halves only the
    // height.
    EXPECT_FALSE(Read(Dcx({GreyPage(8, 8, 1), GreyPage(8, 4, 2)}), true).ok);
    EXPECT_FALSE(Read(Dcx({GreyPage(8, 8, 1), GreyPage(4, 4, 2)}) , false).ok);
    // Many 1 x 1 pages: only the one level of the chain is read.
    std::vector<std::vector<u8>> ones(300, GreyPage(1, 1, 5));
    Image many = Read(Dcx(ones), true);
    ASSERT_TRUE(many.ok);
    EXPECT_EQ(many.levels, 1u);
    // Offsets out of order or past the file.
    std::vector<u8> d = Dcx({GreyPage(8, 8, 1), GreyPage(4, 4, 2)});
    std::vector<u8> swapped = d;
    // The second offset now equals the first, so the offsets no longer increase.
    LePut32(&swapped[8], LeGet32(&d[4]));
    EXPECT_FALSE(ImgDcxProbe(swapped.data(), u32(swapped.size()), nullptr, nullptr, nullptr));
    std::vector<u8> past = d;
    LePut32(&past[8], u32(d.size()));
    EXPECT_FALSE(ImgDcxProbe(past.data(), u32(past.size()), nullptr, nullptr, nullptr));
}

TEST(ImgDcx, WriteAndReadBack) {
    std::vector<u8> l0(16 * 8 * 3), l1(8 * 4 * 3), l2(4 * 2 * 3);
    std::mt19937 rng(2);
    for (auto* l : {&l0, &l1, &l2})
        for (u8& b : *l) b = u8(rng() & 0xC3);
    const u8* levels[3] = {l0.data(), l1.data(), l2.data()};
    TArray<u8> out;
    ASSERT_TRUE(ImgDcxWrite(levels, nullptr, R8G8B8, {16, 8}, 3, out));
    Image r = Read(Bytes(out), true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.levels, 3u);
    EXPECT_EQ(r.data[0], l0);
    EXPECT_EQ(r.data[1], l1);
    EXPECT_EQ(r.data[2], l2);
}

}  // namespace
