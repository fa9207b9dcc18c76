// Creation results (event 13) of any length and content: the wizard reads
// its result word inside the payload, and the error box's description of the
// record stays inside it too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/UiError.h"
#include "ui/account/ActCreate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<u8> payload(data, data + size);
    const u8* p = payload.empty() ? nullptr : payload.data();
    const u32 result = ActCreateReadResult(p, u32(payload.size()));
    if (size < 4 && result != ~0u) abort();
    const UiErrorText t = UiErrorDescribe({13, p, u32(payload.size()), p, u32(payload.size())});
    if (t.name[sizeof t.name - 1] != 0) abort();
    return 0;
}
