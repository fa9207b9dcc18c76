// Any bytes as a stored model and an animation file it lists: a u16 length,
// that many bytes of the model, then the animation file. The animation file
// is bloated first and kept beside the model as a loose runtime file; the
// model gets a list naming it and is bloated too. Whatever the bytes, the
// bloat never crashes, and a skeleton it writes walks through its sections.
// The bloated model is then loaded from its loose file with the animation
// file beside it, and both parts are dropped again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "models/MdlDecomp.h"
#include "models/MdlFormat.h"
#include "models/MdlLoad.h"
#include "platform/io/ExeIo.h"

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

void Drop(ModelSkeleton* s) {
    std::vector<ModelSkeleton*> anims = s->anims;
    ModelFileDestroySkeleton(s);
    for (ModelSkeleton* a : anims)
        if (a->refs == 0 && ModelFileIsCached(kMdlKindSkeleton, a->name.c_str())) Drop(a);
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
    if (out.model.empty()) return 0;
    if (FILE* f = std::fopen((Dir() + "/model.mdl").c_str(), "wb")) {
        std::fwrite(out.model.data(), 1, out.model.size(), f);
        std::fclose(f);
    }
    static bool started = (ExeIoEnsureStarted(), true);
    (void)started;
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    ModelFileLoad(modelName.c_str(), &g, &s, nullptr);
    if (g) ModelFileDestroyGeometry(g);
    if (s) Drop(s);
    // An animation file that failed stays cached by itself: start afresh.
    char16_t modelDir[1024], animName[1024];
    PathGetDir(modelDir, modelName.c_str(), 1024);
    PathCombine(animName, modelDir, u"anim.mdl", 1024);
    if (ModelFileIsCached(kMdlKindSkeleton, animName)) {
        ModelSkeleton* a = nullptr;
        ModelFileLoad(animName, nullptr, &a, nullptr);
        Drop(a);
    }
    return 0;
}
