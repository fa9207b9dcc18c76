// Any bytes as an effects table, both as the file-id table (file 206255 of a
// scratch archive) and as the path table (a loose file): loaded, then asked
// for the stages of plain materials and the shader materials of a small
// geometry under keys from the table and from the input. Nothing crashes,
// reads outside the table or asserts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "models/Amet.h"
#include "models/MdlEffect.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

const std::string& Base() {
    static const std::string base = "/tmp/kv_fuzz_amet_table_" + std::to_string(getpid());
    return base;
}

std::u16string Program(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, native.c_str(), 1024);
    return out;
}

void Ask(ModelEffectTable* table, ModelGeometry* g, u32 key) {
    u32 count = 0, ops[16], flags[16], out = 0, entry = 0;
    HHandle textures[16];
    s32 a[16], b[16];
    ModelEffectStagesAppend(table, key, &count, textures, ops, flags, a, b, 2, &out, &entry);
    count = 15;
    ModelEffectStagesAppend(table, key, &count, textures, ops, flags, a, b, 2, &out, &entry);
    ModelShaderEffect effect;
    HGrTexture slots[6] = {};
    for (const ModelShaderMaterial& m : g->shaderTable)
        HandleClose(ModelShaderMaterialBuild(g, m, slots, 0, key, table, &effect));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    static HArchive archive = [] {
        ExeIoEnsureStarted();
        std::remove((Base() + ".dat").c_str());
        HArchive a = ArchiveOpen(Program(Base() + ".dat").c_str(), kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(a);
        setenv("ArtRoot", "/tmp", 1);
        return a;
    }();
    if (!archive) return 0;
    ArchiveFileDelete(nullptr, kModelEffectsFileId);
    if (HFile f = ArchiveFileOpen(nullptr, kModelEffectsFileId, 0, kFileWrite, nullptr)) {
        FileWrite(f, data, u32(size));
        HandleClose(f);
    }
    if (FILE* f = std::fopen((Base() + ".amet").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::u16string path = Program(Base() + ".amet");
    ModelEffectsLoad(kModelEffectsFileId, path.c_str());

    // Two shader materials: one named by a file id, one by a path under the root.
    ModelGeometry byId, byPath;
    char16_t idName[8] = {};
    FileIdToName(0x7000, idName);
    byId.shaders = {idName};
    byPath.name = u"\\tmp\\fx\\model.mdl";
    byPath.flags = 0x40;
    byPath.shaders = {u"base.amat"};
    for (ModelGeometry* g : {&byId, &byPath}) g->shaderTable.push_back(ModelShaderMaterial{});

    for (ModelEffectTable* t : {ModelEffectTableFileIds(), ModelEffectTablePaths()}) {
        ModelGeometry* g = t == ModelEffectTablePaths() ? &byPath : &byId;
        std::vector<u32> keys = {1, 3};
        if (size >= 4) keys.push_back(LeGet32(data + size - 4));
        if (t->header && AmetWord(t->header, AmetHdr::kKeyCount))
            keys.push_back(AmetArrayWord(t->header, AmetHdr::kKeys, 0));
        for (u32 key : keys) Ask(t, g, key);
    }
    ModelTexGeometryFree(&byId);
    ModelTexGeometryFree(&byPath);
    ModelEffectsRelease();
    return 0;
}
