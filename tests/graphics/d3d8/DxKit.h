#pragma once
// A Direct3D 8 device on the software device for the drawing half's tests,
// with the core's callbacks the tests feed: stored programs, materials, the
// constant buffer and the ids the back end holds.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d8/DxBuffer.h"
#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxShad.h"
#include "graphics/d3d9/Dx9Kit.h"
#include "graphics/material/GrStage.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/ShaderWriter.h"
#include "platform/input/OsInput.h"

namespace dx8kit {

using namespace host;
using IDx8::DxDevice;
using IDx8::DxDrawState;
using R = ShaderReg;

constexpr u32 kDev = 1;
constexpr u32 kLitFvf = 0x112;  // position, normal, one coordinate set

template <typename T>
u32 Send8(const T& cmd) {
    return DxDdiExecute(kDev, u32(sizeof cmd), &cmd);
}

// Stored programs by id, as the material system would hand them out.
struct Program {
    std::vector<u32> words;
    std::vector<const char*> names;
};
inline std::map<u32, Program> gPrograms;
inline std::vector<std::pair<u32, u32>> gIdBits;
inline std::vector<GrDeviceConstant> gBuffer;

inline void GetProgram(u32 id, u32* size, const void** code, u32* count, const char* const** names) {
    const Program& p = gPrograms[id];
    *size = u32(p.words.size() * 4);
    *code = p.words.data();
    *count = u32(p.names.size());
    *names = p.names.data();
}
inline void IdSetBit(u32, u32 type, u32 id) {
    gIdBits.push_back({type, id});
}
inline void GetBuffer(u32, u32* count, const GrDeviceConstant** data) {
    *count = u32(gBuffer.size());
    *data = gBuffer.data();
}
// Materials by id: the stage records of each pass, the pass record last. A
// lower limit drops texture stages from the end.
struct Material {
    std::vector<std::vector<GrStageRecord>> passes;
    u32 flags = 0;
    u32 binds = 0;
};
inline std::map<u32, Material> gMaterials;

inline u32 MaterialBind(u32 id, u32 pass, u32* limits, void* out, u32* flags, u32* last) {
    Material& m = gMaterials[id];
    m.binds++;
    std::vector<GrStageRecord> r = m.passes.at(pass);
    while (r.size() > limits[pass]) r.erase(r.end() - 2);
    limits[pass] = u32(r.size());
    std::memcpy(out, r.data(), r.size() * sizeof(GrStageRecord));
    *flags = m.flags;
    *last = pass + 1 == m.passes.size();
    return 1;
}

// A texture stage: argument flags, colour and alpha operation, layer flags.
inline GrStageRecord Stage(u32 args, u32 colourOp, u32 alphaOp, u32 flags = 0, s32 texture = 0, s32 source = 0,
                    s32 transform = -1) {
    return {args, colourOp, alphaOp, flags, texture, source, transform, -1, -1};
}
// The pass record: blend mode and pass flags.
inline GrStageRecord PassRecord(u32 blend, u32 flags = 0, s32 pixelProgram = -1, s32 vertexProgram = -1) {
    return {0, blend, 24, flags, -1, INT32_MAX, -1, pixelProgram, vertexProgram};
}

inline u32 ConstLookup(const char* name, u32) {
    return std::strcmp(name, "tint") == 0 ? 10 : std::strcmp(name, "wave") == 0 ? 11 : 50;
}

class DxKit : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        gPrograms.clear();
        gIdBits.clear();
        gBuffer.clear();
        gMaterials.clear();
        table = core.Table();
        table.DdiMaterialBind = MaterialBind;
        table.DdiProgramGetData = GetProgram;
        table.DdiProgramGetData2 = GetProgram;
        table.GrIdSetBit = IdSetBit;
        table.DdiDeviceGetBuffer = GetBuffer;
        table.GrMatConstLookup = ConstLookup;
        core.Set(2, 6, 100), core.Set(2, 7, 80), core.Set(2, 10, 64), core.Set(2, 11, 48);
        GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
        c.callbacks = &table;
        ASSERT_EQ(Send8(c), u32(DDI_OK));
        ASSERT_EQ(Send8(ResetCmd(0x2B85)), u32(DDI_OK));
        d = IDx8::DxDdiRecord(kDev);
        ASSERT_TRUE(d && d->device);
        s = &d->drawState;
        d->device->callLog().setEnabled(true);
        d->device->callLog().clear();
    }
    void TearDown() override {
        if (IDx8::DxDdiRecord(kDev)) Send8(GrDdiMake<GrDdiDestroyDevice>());
        DxBindResetForTests();
        GpuFaults::reset();
        DrainInput();
    }
    u32 Count(GpuCall call) { return d->device->callLog().count(call); }
    // Texture stage and render states sent since the log was cleared: {stage or -1, state, value}.
    std::vector<std::vector<u32>> Sent() {
        std::vector<std::vector<u32>> out;
        for (const GpuCallEntry& e : d->device->callLog().entries()) {
            if (e.call == GpuCall::SetTextureStageState) out.push_back({e.a, e.b, e.c});
            if (e.call == GpuCall::SetRenderState) out.push_back({0xFFFFFFFF, e.a, e.b});
        }
        return out;
    }
    bool SentState(u32 stage, u32 state, u32 value) {
        for (const auto& e : Sent())
            if (e[0] == stage && e[1] == state && e[2] == value) return true;
        return false;
    }
    u32 Setup(u32 id, u32 pass, bool v = false, DxPassSetup* out = nullptr) {
        DxPassSetup scratch;
        return DxShadSetupPass(d, id, pass, v, out ? out : &scratch);
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
    DxDrawState* s = nullptr;
    const int materialCommand = 0;  // stands for the batch's current material command
};


}  // namespace dx8kit
