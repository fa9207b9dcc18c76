// Any bytes as a model file read for its UI picture: either the whole file, or
// (first byte odd) the rest as chunk 4003 of a chunked file of version 2, so
// the chunk checks and the picture decoder see most inputs. The loader gives
// no texture, a texture of the picture, or the placeholder; it never crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Handle.h"
#include "graphics/texture/MdlImp.h"

namespace {

const std::string& Path() {
    static const std::string path = "/tmp/kv_fuzz_mdl_ui_" + std::to_string(getpid()) + ".mdl";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f) return 0;
    if (data[0] & 1) {
        u8 header[13] = {'f', 'f', 'n', 'q', 2};
        LePut32(header + 5, 4003);
        LePut32(header + 9, u32(size - 1));
        std::fwrite(header, 1, sizeof header, f);
        std::fwrite(data + 1, 1, size - 1, f);
    } else {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);
    const std::u16string name(Path().begin(), Path().end());
    HGrTexture first = nullptr, second = nullptr;
    MdlImpLoadUiImages(name.c_str(), &first, 0, &second, 0);
    if (second) abort();  // a plain file serves the first picture only
    if (first) HandleFree(first);
    return 0;
}
