// The character of the interface scenes fed the values a server's character
// summaries carry: arbitrary appearance words, item ids, dyes and model file
// ids, with idle rows, fades, frames and height measures in between, on a small
// valid composite data set whose skeleton has sequences. Items come from a
// source that answers for every id with a type and flags taken from it.
// Nothing may crash, assert or leak a model past the end.

#include "avatars/CpsApi.h"
#include "avatars/CpsBase.h"
#include "avatars/CpsData.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Random.h"
#include "client/ItCliApi.h"
#include "kvcontent/KcWriters.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlBuild.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "ui/pregame/UiChModel.h"
#include "ui/UiCharModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Store files the quad model under this id and the records built in CompositeFile's loop name it
// in words 1 and 6, so both uses must keep the same id.
constexpr u32 kSkeleton = 14500;

void Store(u32 id, const std::vector<u8>& bytes) {
    HFile f = ArchiveFileOpen(nullptr, id, 0, kFileWrite, nullptr);
    if (!f) abort();
    FileWrite(f, bytes.data(), u32(bytes.size()));
    HandleClose(f);
}

// A quad with one sequence per given id (sorted, as model files keep them).
std::vector<u8> SkeletonFile() {
    MwModel m;
    MwPart p;
    p.indices = {0, 1, 2, 2, 1, 3};
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    p.setCount = 1;
    p.coords = {0, 0, 1, 0, 0, 1, 1, 1};
    m.parts = {p};
    MwMaterial material;
    material.stages = {MwStage{}};
    m.materials = {material};
    m.textures = {u"a.dds"};
    // 0x8985FC38 stands here twice, so the file holds two sequences under one id; case 1 of the
    // step loop puts that id in every row it sets.
    std::vector<u32> ids = {0x7F6FAA22, UiCharModelSequenceId('b'), UiCharModelSequenceId('s'), 0x8985FC38,
                            0x8985FC38};
    std::sort(ids.begin(), ids.end());
    u32 start = 0;
    for (u32 id : ids) {
        m.sequences.push_back({id, start, start + 100000, 0, 0, 0, 0});
        start += 100000;
    }
    m.bounds = std::vector<u8>(16, 0);
    MwBoneTrack t;
    t.values = {1, 2, 3, 4};
    m.tracks = {t};
    m.trackWord = 2;
    return MwWriteModel(m);
}

std::vector<u8> CompositeFile() {
    kvcontent::CompositeData d;
    d.races = 1;
    d.records.push_back(kvcontent::CompositeRecord{});
    const u32 types[] = {1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
    for (u32 i = 0; i < 10; ++i) {
        // Record 0 is the empty one added above, so this pass makes record i + 1. For i = 6 the
        // type is 10, its list holds 7, and word 0 becomes 10 << 22 | 0x21 = 0x2800021.
        d.lists[{0, 1, types[i]}] = {u16(i + 1)};
        kvcontent::CompositeRecord r;
        r.words[0] = types[i] << 22 | 0x21;
        r.words[1] = r.words[6] = kSkeleton;
        d.records.push_back(r);
    }
    return kvcontent::CompositeWrite(d);
}

// AnyItem returns the address of this one object and refills it for each accepted id, so an
// earlier result changes with the next call.
ItemInfo s_item;

// Every id is an item: its type and flags come from its bits.
const ItemInfo* AnyItem(u32 item) {
    if (item & 0x80000000u) return nullptr;  // the item client lacks it
    // Item 0x40005 gives 5 from its low half, type 262149 % 46 = 41 and, as bit 18 is set, flag 4.
    // Bit 30 takes precedence and gives 0x200000 instead.
    s_item = {item & 0xFFFF, u8(item % 46), 0, 0, 0, (item & 0x40000000u) ? 0x200000u : (item >> 16) & 0x4, 0};
    return &s_item;
}

RandomMwc s_random;

// The static initializer runs the setup once per process, and its order matters: the default
// archive has to be there before Store writes to it, and the models and composite data before the
// first character needs them.
void Start() {
    static const bool started = [] {
        ExeIoEnsureStarted();
        if (!PropGet(kPropSlotRandom)) {
            RandomMwcInit(&s_random, 1, 2);
            PropSet(kPropSlotRandom, &s_random);
        }
        // The process id keeps fuzzers that run side by side from sharing one archive, and the
        // remove drops a file left by an earlier process with the same id.
        const std::string native = "/tmp/kv_fuzz_ui_char_model_" + std::to_string(getpid()) + ".dat";
        std::remove(native.c_str());
        char16_t path[1024];
        OsPathFromNative(path, native.c_str(), 1024);
        ArchiveSetDefault(ArchiveOpen(path, kFileWrite, nullptr, nullptr));
        static const MdlSoundCalls silent{[](const char16_t*, u32, const float*, u32) -> HSound { return nullptr; },
                                          [](HSound, u32, u32) {}, [](HSound, u32) {}};
        MdlBuildSetSoundHooksForTest(&silent);
        Store(kSkeleton, SkeletonFile());
        Store(0x7778, SkeletonFile());
        const std::vector<u8> data = CompositeFile();
        if (!CpsDataLoadBytes(data.data(), u32(data.size()))) abort();
        CpsBaseSetItemSourceForTest(AnyItem);
        return true;
    }();
    (void)started;
}

u32 Word(const u8* p) {
    u32 w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 4096) return 0;
    Start();
    const u32 before = ModelGetInstanceCount();
    UiChModel* models[2] = {new UiChModel, new UiChModel};
    for (UiChModel* m : models) m->AddRef();
    ModelRenderList list;
    // A step is eight bytes: bit 0 of the first picks the model and its other bits the call, bytes
    // 1 to 3 are small arguments, and the last four form a word. A first byte of 0x0D means
    // models[1] and 13 >> 1 = 6, SetEquipmentSlot. A tail shorter than eight bytes is ignored.
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const u8* r = data + at;
        UiChModel* m = models[r[0] & 1];
        const u32 arg = Word(r + 4);
        switch ((r[0] >> 1) % 14) {
            case 0: m->SetAppearance(arg); break;
            case 1: {
                const u32 ids[3] = {arg, 0x8985FC38, Word(data)};
                m->SetRow(r[1] % UiChModel::kRows, r[2] % 4, ids);
                break;
            }
            case 2: m->PlayRow(r[1] % UiChModel::kRows, arg & 0x13); break;
            case 3: m->RequestRandomPhase(); break;
            case 4:
                m->Update(float(r[1]) / 64.0f, (r[2] & 1) ? &list : nullptr);
                list.clear();
                break;
            case 5: m->SetTargetOpacity(float(r[1]) / 255.0f); break;
            case 6: m->SetEquipmentSlot(arg, r[1] % UiChModel::kSlots); break;
            case 7: m->SetItem(arg, r[1] | u32(r[2]) << 8, r[3] & 0x3); break;
            case 8: m->SetOutfit(r[1] % 6, r[2]); break;
            case 9: {
                float range[2], height;
                m->MeasureHeight(range, &height);
                break;
            }
            case 10:
                m->SetGlow(r[1] & 1);
                m->ApplyGlow();
                break;
            case 11: m->ClearItems(); break;
            case 12: m->MakeCurrent(); break;
            case 13:
                if (!m->GetAttachment()) m->AttachModel((r[1] & 1) ? 0x7778 : arg);
                break;
        }
        CpsUpdate(0);
    }
    for (UiChModel* m : models) m->Release();
    // The default is cleared before the count is compared, since a model still held through it
    // would read as a leak.
    CpsSetDefault(nullptr);
    if (ModelGetInstanceCount() != before) abort();
    return 0;
}
