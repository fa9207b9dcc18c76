// Any bytes as a string file: its records are stored and every id of the file
// decodes to a text free of control characters, or the file is refused.
#include "TextFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    textfuzz::World world;
    world.Store(data, u32(size));
    world.Finish();
    return 0;
}
