// The props stream: the first byte picks the form. Even: the rest as a
// Bloated body into PropsLoad, with a name list of (byte 1 % 4) names.
// Odd: the rest as a Stripped body into PropsBloat over writer-made models in
// a temporary archive (names: model 0x4000 with collision records and bounds,
// model 0x4001 without, a missing file id), the output loaded again.
#include "engine/map/PropsApi.h"
#include "mdlwrite/MwModel.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void PutF(std::vector<u8>& b, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}

void Store(u32 id, const MwModel& m) {
    const std::vector<u8> bytes = MwWriteModel(m);
    HFile f = ArchiveFileOpen(nullptr, id, 0, kFileWrite, nullptr);
    if (!f) std::abort();
    FileWrite(f, bytes.data(), u32(bytes.size()));
    HandleClose(f);
}

// The name list "0x4000", "0x4001", "0x4002" as file-id names.
std::u16string Names(u32 count) {
    std::u16string out;
    for (u32 k = 0; k < count; ++k) {
        char16_t n[8] = {};
        FileIdToName(0x4000 + k, n);
        out += n;
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

bool Setup() {
    ExeIoEnsureStarted();
    char folder[] = "/tmp/props_fuzz_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::string path = std::string(folder) + "/data.dat";
    std::u16string wide(path.begin(), path.end());
    u32 error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), kFileWrite, &error, nullptr);
    if (!archive) std::abort();
    ArchiveSetDefault(archive);
    MwModel a;
    const u8 recs[][4] = {{0, 1, 0, 0}, {0, 1, 1, 2}, {2, 1, 0, 0}, {0, 0, 2, 0}, {1, 0, 0, 0}, {2, 2, 0, 0}};
    float x = 0;
    for (const auto& r : recs) {
        a.collision.insert(a.collision.end(), r, r + 4);
        PutF(a.collision, x += 10);
        PutF(a.collision, x * 0.5f);
        PutF(a.collision, 1);
    }
    for (u32 v : {0u}) a.bounds.insert(a.bounds.end(), {u8(v), 0, 0, 0});
    PutF(a.bounds, 40);
    PutF(a.bounds, 36);
    PutF(a.bounds, 72);
    a.sequences = {{1, 0, 100000, 0, 0, 0, 0}};
    Store(0x4000, a);
    Store(0x4001, MwModel{});
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size < 2 || size > 0x40000) return 0;
    const float rect[4] = {-24576, -24576, 24576, 24576};
    const u8* data = bytes + 2;
    const u32 n = u32(size - 2);
    if (!(bytes[0] & 1)) {
        const std::u16string names = Names(bytes[1] % 4);
        if (n) {
            if (Props* p = PropsLoad(rect, n, data, names.c_str(), bytes[1] & 4)) {
                PropsUpdateView(p, {0, 0, -100}, {10, 10, 0}, 30000.0f);
                PropsDestroy(p);
            }
        }
        return 0;
    }
    const std::u16string names = Names(3);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> out(256);
    if (n && PropsBloat(n, data, (bytes[1] & 1) ? nullptr : names.c_str(), &progress, &out)) {
        Props* p = PropsLoad(rect, out.Count(), out.Ptr(), names.c_str(), 1);
        if (!p) __builtin_trap();  // a bloat writes what the reader reads
        PropsDestroy(p);
    }
    return 0;
}
