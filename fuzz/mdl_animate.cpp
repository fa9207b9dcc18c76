// Eight control bytes, then a stored model file of a file id in a scratch
// archive. The model is bloated, created twice, the second linked to the
// first, and both are rendered for a few frames with plays, overlays,
// deformers, opacity, placement and detail changes the control bytes pick.
// The same bytes also go through the collision-stream readers, and the
// model's own collision stream is read back, and the debug overlays of kinds
// 1 to 10 are built on it and rendered once. Nothing crashes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/rtl/OsStr.h"
#include "graphics/core/GrTrans.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "models/MdlOverlay.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kId = 0x78;
constexpr u32 kControl = 8;

// The process id in the name keeps fuzzers running side by side out of each other's archive.
const std::string& Base() {
    static const std::string base = "/tmp/kv_fuzz_mdl_animate_" + std::to_string(getpid());
    return base;
}

std::u16string Program(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, native.c_str(), 1024);
    return out;
}

const MdlSoundCalls kSilent{[](const char16_t*, u32, const float*, u32) -> HSound { return nullptr; },
                            [](HSound, u32, u32) {}, [](HSound, u32) {}};

void ReadCollisionFile(const char16_t* name) {
    HFile file = ModelOpenCollision(name, nullptr);
    if (!file) return;
    u32 skeletonFlags = 0, modelFlags = 0;
    std::vector<u8> records, bounds, planes;
    std::vector<u32> kinds, counts;
    ModelReadCollision(file, &skeletonFlags, &modelFlags, &records, &bounds);
    ModelReadCollisionGroups(file, &kinds, &counts, &planes);
    HandleClose(file);
}

// The low three bits of op pick the action and the upper five, 0 to 31, tune some of them. With op
// 0x2A the action is 2 and the deformer weight 5/31, about 0.16.
void Step(HModel model, u8 op, u8 arg, u32 sequences) {
    switch (op & 7) {
    case 0:
        // The count is tested first because a model without sequences would make the modulo divide
        // by zero.
        if (sequences) ModelPlaySequenceIndex(model, arg % sequences, op >> 3);
        break;
    case 1:
        if (sequences) ModelPlayOverlaySequence(model, arg % sequences, 0.01f * (op >> 3), 0.3f, 0.1f, 0.1f, 0.7f);
        break;
    case 2: {
        std::vector<u32> ids;
        ModelGetSequenceIds(model, &ids);
        if (!ids.empty()) ModelEnableDeformers(model, ids[arg % ids.size()], float(op >> 3) / 31.0f, 0);
        break;
    }
    case 3:
        ModelSetOpacity(model, arg);
        break;
    case 4: {
        const float at[3] = {float(arg) * 20, float(op) * 10, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
        ModelSetPositionUp(model, at, forward, up);
        break;
    }
    case 5:
        // Ranges from 0.25 to about 4.23, so the scale never reaches zero.
        ModelSetScale(model, 0.25f + float(arg) / 64.0f);
        break;
    case 6:
        ModelSetFadeDistance(model, float(arg));
        break;
    default:
        ModelStopEmitters(model, arg & 1);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // At least one byte must follow the control bytes, so the body is never empty.
    if (size <= kControl || size > 0x100000) return 0;
    // Opened once per process, after deleting any file left under the same name. It becomes the
    // default archive, which the later calls rely on when they pass a null archive. If opening
    // fails, every input returns early.
    static HArchive archive = [] {
        ExeIoEnsureStarted();
        std::remove((Base() + ".dat").c_str());
        HArchive a = ArchiveOpen(Program(Base() + ".dat").c_str(), kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(a);
        MdlBuildSetSoundHooksForTest(&kSilent);
        return a;
    }();
    if (!archive) return 0;
    const u8* control = data;
    const u8* body = data + kControl;
    const u32 length = u32(size - kControl);
    {
        u32 skeletonFlags = 0, modelFlags = 0;
        std::vector<u8> records, bounds, planes;
        std::vector<u32> kinds, counts;
        // Parses the raw body straight from memory, whatever the model loader later makes of the
        // same bytes. The results are discarded.
        ModelParseCollision(length, body, &skeletonFlags, &modelFlags, &records, &bounds, &kinds, &counts, &planes);
    }
    // Each input reuses the one file id, so the previous input's file goes first.
    ArchiveFileDelete(nullptr, kId);
    HFile f = ArchiveFileOpen(nullptr, kId, 0, kFileWrite, nullptr);
    if (!f) return 0;
    FileWrite(f, body, length);
    HandleClose(f);
    char16_t name[8] = {};
    FileIdToName(kId, name);

    const float at[3] = {1, 2, 3};
    HModel parent = ModelCreate(name, at, control[0] & 0x0F, nullptr);
    HModel child = ModelCreateSimple(name, at);
    std::vector<u32> keys;
    ModelGetAttachKeys(parent, &keys);
    // A model with attach keys gets one of its own; otherwise the raw control byte serves, so
    // linking is also tried with a key the model did not list.
    const u32 key = keys.empty() ? control[1] : keys[control[1] % keys.size()];
    ModelLinkByHandle(parent, key, child, control[2] & 0x1F);
    std::vector<u32> ids;
    ModelGetSequenceIds(parent, &ids);
    ModelViewChanged(float(control[3]) * 40, 0, -100, 0, 1, float(control[3] & 1));
    ModelRenderList list;
    // Balanced by the pop after the overlay renders; a return in between would leave the stack one
    // level deeper for the next input.
    GrTransPush(GR_TRANS_MODEL);
    for (u32 frame = 0; frame < 6; ++frame) {
        // Control bytes are read in a ring from index 3, and each frame's arg is the next frame's
        // op. Frame 0 takes bytes 3 and 4, frame 5 bytes 0 and 1.
        const u8 op = control[(3 + frame) % kControl], arg = control[(4 + frame) % kControl];
        // Even frames change the parent, odd ones the linked child. The index bound comes from the
        // parent's sequences, which suits the child as both are created from the same file.
        Step(frame & 1 ? child : parent, op, arg, u32(ids.size()));
        const u32 full = (op >> 6) & 1;
        // The switch names no model, so it is turned off again right after the render to keep it
        // from reaching later frames and inputs.
        if (full) ModelForceFullDetail(1);
        list.clear();
        // The bits of op that chose the step are reused here: bit 5 drops the list and bits 1 to 4
        // pass as flags. The time step runs from 0 to 0.45.
        ModelRender(parent, (op & 0x20) ? nullptr : &list, 0.03f * float(arg & 15), op & 0x1E);
        if (full) ModelForceFullDetail(0);
        ModelAdvanceClock(0.05f);
    }
    for (u32 kind = 1; kind <= 10; ++kind) {
        ModelSetDebugOverlay(parent, kind);
        list.clear();
        ModelRender(parent, &list, 0.01f, 0);
    }
    ModelSetDebugOverlay(parent, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
    std::vector<Vec3> points;
    // Read while the child is still linked; the unlink below uses the same key.
    ModelGetAttachPoints(parent, key, &points, nullptr);
    ModelUnlinkPoint(parent, key, child);
    ReadCollisionFile(name);
    HandleClose(child);
    HandleClose(parent);
    // Flushed once both handles are closed, since the next input stores different bytes under the
    // same file name.
    ModelFlushCaches();
    return 0;
}
