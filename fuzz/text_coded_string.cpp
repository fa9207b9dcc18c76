// Any words as a server's coded string, with the string file (keys and all)
// from the rest of the input: what passes the check decodes without stopping
// the program, and what does not is refused without harm.
#include "TextFuzzKit.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x40000) return 0;
    const u32 words = (u32(data[0]) | u32(data[1]) << 8) % 256;
    if (size < 2 + 2 * size_t(words)) return 0;
    std::vector<char16_t> coded(words + 1, 0);
    for (u32 i = 0; i < words; ++i) coded[i] = char16_t(data[2 + 2 * i] | data[3 + 2 * i] << 8);
    const u8* file = data + 2 + 2 * words;
    const u32 fileSize = u32(size - 2 - 2 * words);

    textfuzz::World world;
    if (!TextIsCodedString(coded.data())) return 0;
    IText::Cache& cache = IText::Ctx().cache;
    const bool stored = IText::CacheStoreFile(cache, &cache.files[0][0], file, fileSize);
    TextDecodeStart(reinterpret_cast<const u16*>(coded.data()), textfuzz::World::Done, &world);
    (void)stored;
    world.Finish();
    return 0;
}
