// The shader cache on the software device: generated programs by key, lowering
// of refused programs, and precompiled blobs shared by content.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Dx9Kit.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9ShaderCache.h"
#include "graphics/d3d9/Dx9ShaderGen.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuResources.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Checks how the shader cache finds, makes and frees programs. Generated programs are keyed by
// configuration, vertex format, steps and bone count, while precompiled ones are keyed by the
// index their blob received. The tests work on a cache of their own over the fixture's device, and
// compare shader pointers and counts of create calls to tell a cached answer from a new program.
// Blob references are counted, so each successful add is paired with a release. The captured log
// shows when a program was refused and simplified.
constexpr u32 kDev = 1;


// Each variant step appends one more move, so programs of different variants differ in content and
// blobs made from them cannot be shared.
std::vector<u32> VertexTokens(u32 variant) {
    ShaderWriter w;
    w.dcl(0, 0, ShaderReg::v(0)).m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0));
    for (u32 i = 0; i < variant; ++i) w.mov(ShaderReg::oT(0), ShaderReg::v(0));
    return w.finish();
}

std::vector<u32> PixelTokens() {
    ShaderWriter w(ShaderVersion::Ps11);
    w.tex(ShaderReg::t(0)).mul(ShaderReg::r(0), ShaderReg::t(0), ShaderReg::c(0));
    return w.finish();
}

// The register count goes into the result, so a test can see that the lookup received it:
// "waterFresnel" with 2 registers gives 9.
u32 FakeConstLookup(const char* name, u32 registers) {
    return std::string(name) == "waterFresnel" ? 7 + registers : 3;
}

std::vector<std::string> gLog;
void CaptureLog(u32, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += char(*p);
    gLog.push_back(s);
}

class Dx9ShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        table = core.Table();
        table.GrMatConstLookup = FakeConstLookup;
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device);
        // Created after the device it makes shaders on, and destroyed before that device is closed
        // in TearDown.
        cache = Dx9ShaderCacheCreate(d->device);
        log().setEnabled(true);
        log().clear();
        gLog.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override {
        LogRemoveSink(CaptureLog);
        Dx9ShaderCacheDestroy(cache);
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    // Fixes the vertex format at 0x112 with no bones, leaving configuration and steps as the
    // varying part of the key. The steps vector dies on return, so the cache has to compare and
    // store the codes themselves, not the pointer.
    GpuShader* Generated(u32 config, std::vector<u32> steps = {0}, const std::vector<u32>** map = nullptr) {
        return Dx9ShaderCacheGetVertexShader(cache, map, DX9_SHADER_NO_INDEX, config, 0x112, u32(steps.size()),
                                             steps.data(), 0);
    }
    // Instruction slots of the generated program, measured without touching the device or its call
    // log. The format and single step match the defaults of Generated, so the number can serve as
    // an exact device limit for that configuration.
    static u32 Slots(u32 config) {
        std::vector<u32> tokens, map;
        const u32 step = 0;
        EXPECT_TRUE(Dx9ShaderGenerate(tokens, map, config, 0x112, 1, &step, 0));
        std::unique_ptr<IGpu::VertexProgram> p;
        EXPECT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, p), GpuStatus::Ok);
        return p ? p->slots : 0;
    }
    // The generator's own output for the same format and step, to be compared with the tokens of
    // the shader the cache hands out.
    static std::vector<u32> Tokens(u32 config) {
        std::vector<u32> tokens, map;
        const u32 step = 0;
        EXPECT_TRUE(Dx9ShaderGenerate(tokens, map, config, 0x112, 1, &step, 0));
        return tokens;
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
    Dx9ShaderCache* cache = nullptr;
};

TEST_F(Dx9ShaderCacheTest, TheSameKeyGivesTheSameShader) {
    const std::vector<u32>* map1 = nullptr;
    const std::vector<u32>* map2 = nullptr;
    GpuShader* a = Generated(0x1A3, {0, 0x3B}, &map1);
    ASSERT_TRUE(a);
    EXPECT_FALSE(map1->empty());
    EXPECT_EQ(Generated(0x1A3, {0, 0x3B}, &map2), a);
    // Both calls return the address of one map held with the cached program, not two equal copies.
    EXPECT_EQ(map1, map2);
    EXPECT_EQ(log().count(GpuCall::CreateVertexShader), 1u);
    // Any other word of the key is another program.
    EXPECT_NE(Generated(0x1A3, {0, 0x2B}), a);
    EXPECT_NE(Generated(0x1A2, {0, 0x3B}), a);
    EXPECT_NE(Generated(0x1A3, {0}), a);
    EXPECT_EQ(log().count(GpuCall::CreateVertexShader), 4u);
}

TEST_F(Dx9ShaderCacheTest, ARefusedProgramIsLoweredInOrderAndServesTheRequestedKey) {
    // 3 directional and 2 point lights, haze 0. Each case lets the device take
    // programs up to the size of one lowered configuration.
    struct Row {
        u32 accepted;  // first accepted configuration, 0 none
        u32 attempts;
    };
    // This is 0x113. The point lights go first (0x10B, 0x103), then the directional ones (0x102,
    // 0x101, 0x100), and the haze last (0x180), which makes seven attempts at most.
    const u32 requested = 0x100 | 2 << 3 | 3;
    const Row rows[] = {
        {0x100 | 1 << 3 | 3, 2}, {0x100 | 3, 3}, {0x100 | 2, 4}, {0x100 | 1, 5}, {0x100, 6}, {0x180, 7}, {0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.accepted);
        Dx9ShaderCacheDestroy(cache);
        // A new cache for each row, since the old one already holds an answer for the requested
        // key.
        cache = Dx9ShaderCacheCreate(d->device);
        // The limit equals the size of the accepted configuration, so the larger ones before it
        // are refused and it just fits.
        GpuFaults::get().maxProgramInstructions = row.accepted ? Slots(row.accepted) : 1;
        log().clear();
        gLog.clear();
        const std::vector<u32>* map = nullptr;
        GpuShader* s = Generated(requested, {0}, &map);
        EXPECT_EQ(log().count(GpuCall::CreateVertexShader), row.attempts);
        u32 lowered = 0;
        for (const auto& line : gLog) lowered += line == "Failed to create vertex shader, reducing complexity.\n";
        // The last attempt logs nothing when it succeeds. If nothing is accepted, all seven
        // attempts log a failure.
        EXPECT_EQ(lowered, row.accepted ? row.attempts - 1 : row.attempts);
        if (row.accepted) {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->tokens(), Tokens(row.accepted));
            EXPECT_FALSE(map->empty());
        } else {
            EXPECT_FALSE(s);
            EXPECT_TRUE(map->empty());
        }
        // The requested key now answers at once, with the same (or no) program.
        log().clear();
        // The failure is cached as well: a null answer comes back without another round of
        // attempts.
        EXPECT_EQ(Generated(requested, {0}), s);
        EXPECT_EQ(log().count(GpuCall::CreateVertexShader), 0u);
    }
}

TEST_F(Dx9ShaderCacheTest, AProgramNoDeviceHoldsIsLoweredToo) {
    // 7 + 7 lights and 7 texture transforms pass c52; fewer lights fit.
    const std::vector<u32> steps(7, 0x8000);
    GpuShader* s = Dx9ShaderCacheGetVertexShader(cache, nullptr, DX9_SHADER_NO_INDEX, 0x13F, 0x212, 7, steps.data(), 0);
    ASSERT_TRUE(s);
    EXPECT_GE(gLog.size(), 1u);
    EXPECT_LT(s->tokens().size(), 2000u);
}

TEST_F(Dx9ShaderCacheTest, BlobsAreSharedByContentAndIndicesReused) {
    // The two blobs list the same constant and differ in their tokens alone.
    const auto blobA = ShadBlob(VertexTokens(0), {{"grWorldViewProj", 4u << 16}});
    const auto blobB = ShadBlob(VertexTokens(1), {{"grWorldViewProj", 4u << 16}});
    const u32 a = Dx9ShaderCacheAddBlob(cache, blobA.data(), blobA.size());
    const u32 again = Dx9ShaderCacheAddBlob(cache, blobA.data(), blobA.size());
    EXPECT_EQ(a, again);
    // Adding equal content again returns the same index and takes a second reference, which needs
    // its own release.
    EXPECT_EQ(Dx9ShaderCacheReferences(cache, a), 2u);
    // The same tokens and constants as a pixel program: another entry.
    const auto pixel = ShadBlob(PixelTokens(), {{"grWorldViewProj", 4u << 16}});
    const u32 other = Dx9ShaderCacheAddBlob(cache, pixel.data(), pixel.size());
    EXPECT_NE(other, a);

    // A program made for the index lives until the last reference goes.
    GpuShader* vs = Dx9ShaderCacheGetVertexShader(cache, nullptr, a, 0x1FF, 0x112, 0, nullptr, 0);
    ASSERT_TRUE(vs);
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, nullptr, a, 0, 0, 0, nullptr, 0), vs) << "the key is the index alone";
    Dx9ShaderCacheRelease(cache, a);
    EXPECT_EQ(Dx9ShaderCacheReferences(cache, a), 1u);
    log().clear();
    // One reference is left, so the program survives the first release and is found without a
    // creation.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, nullptr, a, 0, 0, 0, nullptr, 0), vs);
    EXPECT_EQ(log().count(GpuCall::CreateVertexShader), 0u);
    Dx9ShaderCacheRelease(cache, a);
    EXPECT_EQ(Dx9ShaderCacheReferences(cache, a), 0u);

    // The freed index goes to the next new blob; its program is made anew.
    const u32 b = Dx9ShaderCacheAddBlob(cache, blobB.data(), blobB.size());
    EXPECT_EQ(b, a);
    GpuShader* vsB = Dx9ShaderCacheGetVertexShader(cache, nullptr, b, 0, 0, 0, nullptr, 0);
    ASSERT_TRUE(vsB);
    // Index reuse must not bring back the old shader: the tokens have to be those of the second
    // blob.
    EXPECT_EQ(vsB->tokens(), VertexTokens(1));
    EXPECT_EQ(log().count(GpuCall::CreateVertexShader), 1u);
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache, blobB.data(), blobB.size()), b);
    // Two releases, because the blob was added twice.
    Dx9ShaderCacheRelease(cache, b);
    Dx9ShaderCacheRelease(cache, b);
    Dx9ShaderCacheRelease(cache, other);
}

TEST_F(Dx9ShaderCacheTest, BlobConstantsMapToNamedSlotsOrMaterialConstantsSortedBySlot) {
    const auto blob = ShadBlob(PixelTokens(), {{"waterFresnel", 2u << 16 | 5},
                                          {"grCameraPosition", 1u << 16 | 4},
                                          {"grbones", 1u << 16 | 3},  // case matters: not a named slot
                                          {"grWorldViewProj", 4u << 16}});
    const u32 index = Dx9ShaderCacheAddBlob(cache, blob.data(), blob.size());
    ASSERT_NE(index, DX9_SHADER_NO_INDEX);
    const std::vector<u32>* map = nullptr;
    GpuShader* ps = Dx9ShaderCacheGetPixelShader(cache, &map, index);
    ASSERT_TRUE(ps);
    EXPECT_FALSE(ps->isVertex());
    // The map holds pairs of slot and location in ascending slot order, whatever the blob's order.
    // Names that are no slot become 54 plus the looked-up index: "grbones" gives 54 + 3 = 57 and
    // "waterFresnel" 54 + 7 + 2 = 63.
    const std::vector<u32> want = {5, 4u << 16, 47, 1u << 16 | 4, 54 + 3, 1u << 16 | 3, 54 + 9, 2u << 16 | 5};
    EXPECT_EQ(*map, want);
    // Made once.
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache, nullptr, index), ps);
    EXPECT_EQ(log().count(GpuCall::CreatePixelShader), 1u);
    Dx9ShaderCacheRelease(cache, index);
}

TEST_F(Dx9ShaderCacheTest, ARefusedPrecompiledProgramIsLoggedAndGivesNone) {
    ShaderWriter w;
    // The lrp instruction does not exist in vertex shader 1.1. Adding the blob still succeeds,
    // because the refusal comes when the shader is made from it.
    w.dcl(0, 0, ShaderReg::v(0)).op(ShaderOp::Lrp, ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::v(0), ShaderReg::v(0));
    const auto blob = ShadBlob(w.finish(), {});
    const u32 index = Dx9ShaderCacheAddBlob(cache, blob.data(), blob.size());
    ASSERT_NE(index, DX9_SHADER_NO_INDEX);
    const std::vector<u32>* map = nullptr;
    EXPECT_FALSE(Dx9ShaderCacheGetVertexShader(cache, &map, index, 0, 0, 0, nullptr, 0));
    // The map pointer is set even on failure and leads to an empty map, so callers can walk it
    // without a null check.
    EXPECT_TRUE(map->empty());
    ASSERT_FALSE(gLog.empty());
    // Searching backwards from position 0 can match at the start alone, so this tests the prefix
    // and leaves the result code open.
    EXPECT_EQ(gLog.back().rfind("!FAILED(result), result = 0x", 0), 0u) << gLog.back();
    Dx9ShaderCacheRelease(cache, index);
}

TEST_F(Dx9ShaderCacheTest, DamagedBlobsAreRefused) {
    const auto good = ShadBlob(VertexTokens(0), {{"grView", 3u << 16}});
    // One way to spoil a good blob. The header is 28 bytes of u32 fields, addressed here by byte
    // offset, and the tokens follow it. The constant entries come after the tokens, at 28 + 4 *
    // token count.
    struct Damage {
        const char* what;
        size_t at;  // patched u32, or SIZE_MAX: cut to `value` bytes
        u32 value;
    };
    const Damage damages[] = {
        {"tag", 0, 0x44414854},
        {"size past the bytes", 4, 0x1000},
        {"size below the header", 4, 4},
        {"no tokens", 8, 0},
        {"tokens past the end", 8, 0x1000},
        {"token rel past the end", 12, 0x10000},
        {"token rel wrapping", 12, 0xFFFFFFF0},
        {"constant count past the end", 16, 1000},
        {"constant rel past the end", 20, 0x8000},
        {"constant of no registers", 28 + 4 * u32(VertexTokens(0).size()), 0},
        {"name rels past the end", 24, 0x8000},
        {"cut inside the name", SIZE_MAX, u32(good.size() - 2)},
        {"cut inside the header", SIZE_MAX, 20},
    };
    for (const Damage& dmg : damages) {
        SCOPED_TRACE(dmg.what);
        std::vector<u8> b = good;
        size_t available = b.size();
        if (dmg.at == SIZE_MAX) {
            available = dmg.value;
            // The size field still claims the whole blob.
        } else {
            LePut32(b.data() + dmg.at, dmg.value);
        }
        EXPECT_EQ(Dx9ShaderCacheAddBlob(cache, b.data(), available), DX9_SHADER_NO_INDEX);
    }
    // A name whose terminator is cut off by a smaller size.
    std::vector<u8> b = good;
    LePut32(b.data() + 4, u32(good.size() - 8 - 1));
    // The full byte count is still passed, so the blob's own size field has to be what bounds the
    // name.
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache, b.data(), b.size()), DX9_SHADER_NO_INDEX);
    const u32 ok = Dx9ShaderCacheAddBlob(cache, good.data(), good.size());
    // Index 0 shows that none of the refused blobs used up an entry.
    EXPECT_EQ(ok, 0u);
    Dx9ShaderCacheRelease(cache, ok);
}

}  // namespace
