// Any bytes as a stored model file of a file id in a scratch archive: the
// model is bloated on first load, created as an instance and as a composite
// combined with it, given a slot texture, its mesh emitters attached to the
// composite and detached, and destroyed. Nothing crashes; a
// file with broken references gives the placeholder.
//
// A bundle ("KVCB", a count byte, then a u32 length for each file but the
// last, then the files) stores two or three files: a composite on the first
// combines all of them, is posed, and combined again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/rtl/OsStr.h"
#include "graphics/mesh/GrBuild.h"
#include "base/rtl/ByteLe.h"
#include "graphics/core/GrTrans.h"
#include "models/MdlAnim.h"
#include "models/MdlBuild.h"
#include "models/MdlTex.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kId = 0x77;

const std::string& Base() {
    static const std::string base = "/tmp/kv_fuzz_mdl_create_" + std::to_string(getpid());
    return base;
}

std::u16string Program(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, native.c_str(), 1024);
    return out;
}

// Sounds start nothing; the calls are still made with their arguments.
const MdlSoundCalls kSilent{[](const char16_t*, u32, const float*, u32) -> HSound { return nullptr; },
                            [](HSound, u32, u32) {}, [](HSound, u32) {}};

void Store(u32 id, const uint8_t* data, size_t size) {
    ArchiveFileDelete(nullptr, id);
    HFile f = ArchiveFileOpen(nullptr, id, 0, kFileWrite, nullptr);
    if (!f) return;
    FileWrite(f, data, u32(size));
    HandleClose(f);
}

void CombineBundle(const uint8_t* data, size_t size) {
    const u32 count = data[4] == 3 ? 3 : 2;
    size_t at = 5 + 4 * size_t(count - 1);
    if (size < at) return;
    std::u16string names[3];
    const char16_t* list[3];
    for (u32 k = 0; k < count; ++k) {
        const size_t length = k + 1 < count ? LeGet32(data + 5 + 4 * k) : size - at;
        if (length > size - at) return;
        Store(kId + 1 + k, data + at, length);
        at += length;
        char16_t name[8] = {};
        FileIdToName(kId + 1 + k, name);
        names[k] = name;
        list[k] = names[k].c_str();
    }
    const float at3[3] = {0, 0, 0};
    HModel composite = ModelCreateComposite(list[0], at3, 0, nullptr);
    ModelCombineFiles(composite, count, list, nullptr);
    ModelInstance* inst = ModelFromHandle(composite);
    if (!inst->skeleton->sequences.empty()) {
        inst->primary = {0, s32(inst->skeleton->sequences[0].start), &inst->skeleton->sequences[0]};
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        ModelComputePose(inst, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
    }
    ModelCombineFiles(composite, count - 1, list + 1, nullptr);
    HandleClose(composite);
    ModelFlushCaches();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    static HArchive archive = [] {
        ExeIoEnsureStarted();
        std::remove((Base() + ".dat").c_str());
        HArchive a = ArchiveOpen(Program(Base() + ".dat").c_str(), kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(a);
        MdlBuildSetSoundHooksForTest(&kSilent);
        return a;
    }();
    if (!archive) return 0;
    if (size >= 5 && !std::memcmp(data, "KVCB", 4)) {
        CombineBundle(data, size);
        return 0;
    }
    ArchiveFileDelete(nullptr, kId);
    HFile f = ArchiveFileOpen(nullptr, kId, 0, kFileWrite, nullptr);
    if (!f) return 0;
    FileWrite(f, data, u32(size));
    HandleClose(f);
    char16_t name[8] = {};
    FileIdToName(kId, name);

    const float at[3] = {1, 2, 3};
    HModel model = ModelCreate(name, at, 0, nullptr);
    HModel composite = ModelCreateComposite(name, at, 0, nullptr);
    const char16_t* list[1] = {name};
    ModelCombineFiles(composite, 1, list, nullptr);
    const u8 rgba[4] = {1, 2, 3, 255};
    HGrTexture texture = GrTextureCreateColor(rgba);
    ModelSlotTextureReplace(ModelFromHandle(model), 0, texture);
    ModelSetDisplayMode(model, 2);
    ModelAttachMeshEmitters(ModelFromHandle(model), ModelFromHandle(composite));
    ModelAttachMeshEmitters(ModelFromHandle(model), nullptr);
    HandleClose(texture);
    HandleClose(composite);
    HandleClose(model);
    ModelFlushCaches();
    return 0;
}
