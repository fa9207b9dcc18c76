// Any bytes as a model's runtime form: with the first byte odd the rest is
// stream 2 of a file id in a scratch archive, else a loose file. Both parts
// are loaded and dropped again; a load never crashes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/rtl/OsStr.h"
#include "models/MdlLoad.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

const std::string& Base() {
    static const std::string base = "/tmp/kv_fuzz_mdl_load_" + std::to_string(getpid());
    return base;
}

std::u16string Program(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, native.c_str(), 1024);
    return out;
}

void Drop(ModelSkeleton* s) {
    std::vector<ModelSkeleton*> anims = s->anims;
    ModelFileDestroySkeleton(s);
    for (ModelSkeleton* a : anims)
        if (a->refs == 0 && ModelFileIsCached(kMdlKindSkeleton, a->name.c_str())) Drop(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    static HArchive archive = [] {
        ExeIoEnsureStarted();
        std::remove((Base() + ".dat").c_str());
        HArchive a = ArchiveOpen(Program(Base() + ".dat").c_str(), kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(a);
        return a;
    }();
    std::u16string name;
    if ((data[0] & 1) && archive) {
        char16_t n[4];
        FileIdToName(0x77, n);
        name = n;
        HFile f = ArchiveFileOpen(nullptr, 0x77, 2, kFileWrite, nullptr);
        if (!f) return 0;
        FileWrite(f, data + 1, u32(size - 1));
        HandleClose(f);
    } else {
        FILE* f = std::fopen((Base() + ".mdl").c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        name = Program(Base() + ".mdl");
    }
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    ModelFileLoad(name.c_str(), &g, &s, nullptr);
    if (g) ModelFileDestroyGeometry(g);
    if (s) Drop(s);
    return 0;
}
