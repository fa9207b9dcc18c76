// Any bytes as a stored model and an animation file it lists: a u16 length,
// that many bytes of the model, then the animation file. The animation file
// is bloated first and kept beside the model as a loose runtime file; the
// model gets a list naming it and is bloated too. Whatever the bytes, the
// bloat never crashes, and a skeleton it writes walks through its sections.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "models/MdlDecomp.h"
#include "models/MdlFormat.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

const std::string& Dir() {
    static const std::string dir = [] {
        std::string d = "/tmp/kv_fuzz_mdl_bloat_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

std::map<u32, std::vector<u8>> Chunks(const std::vector<u8>& file) {
    std::map<u32, std::vector<u8>> out;
    for (size_t at = 5; at + 8 <= file.size();) {
        u32 id = LeGet32(&file[at]), size = LeGet32(&file[at + 4]);
        if (size > file.size() - at - 8) abort();  // the bloat writes whole chunks
        out[id].assign(file.begin() + at + 8, file.begin() + at + 8 + size);
        at += 8 + size;
    }
    return out;
}

void Check(const MdlBloatOutput& out) {
    auto chunks = Chunks(out.model);
    auto it = chunks.find(4001);
    if (it == chunks.end()) return;
    // The version word is copied unchecked; past it every section must fit.
    MdlSkelLayout layout;
    const u8* c = it->second.data();
    if (LeGet32(c) == MODEL_FORMAT_VERSION && MdlSkelWalk(u32(it->second.size()), c, &layout) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x100000) return 0;
    size_t modelSize = LeGet16(data);
    if (modelSize > size - 2) return 0;
    std::vector<u8> model(data + 2, data + 2 + modelSize), anim(data + 2 + modelSize, data + size);

    char16_t dir[1024];
    OsPathFromNative(dir, Dir().c_str(), 1024);
    MdlBloatOutput out;
    MdlBloatConvert(u"anim", u32(anim.size()), anim.data(), &out);
    Check(out);
    if (FILE* f = std::fopen((Dir() + "/anim.mdl").c_str(), "wb")) {
        std::fwrite(out.model.data(), 1, out.model.size(), f);
        std::fclose(f);
    }
    // The list goes last: a repeated chunk id takes the later data.
    const char16_t name[] = u"anim.mdl";
    u8 chunk[8 + 8 + 18];
    LePut32(chunk, 3005);
    LePut32(chunk + 4, 8 + 18);
    LePut32(chunk + 8, 1);
    LePut32(chunk + 12, 1);
    for (int i = 0; i < 9; ++i) LePut16(chunk + 16 + 2 * i, u16(name[i]));
    model.insert(model.end(), chunk, chunk + sizeof chunk);
    std::u16string modelName = std::u16string(dir) + u"/model.mdl";
    MdlBloatConvert(modelName.c_str(), u32(model.size()), model.data(), &out);
    Check(out);
    return 0;
}
