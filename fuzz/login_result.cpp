// Login results (event 14) of any length and content: the dialog's reading
// stays inside the payload and ends both names within their fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/account/ActDlgLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<u8> payload(data, data + size);
    const ActDlgLoginRead r = ActDlgLoginReadResult(payload.empty() ? nullptr : payload.data(), u32(payload.size()));
    if (r.account[64] != 0 || r.second[20] != 0) abort();
    if (size < 4 && r.result != ~0u) abort();
    return 0;
}
