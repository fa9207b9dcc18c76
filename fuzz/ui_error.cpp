// Failure records of every kind with arbitrary codes, payloads and lengths
// through the error texts, and arbitrary character-list entries and summary
// bytes through the summary and the information panel's reading.
// Input: u8 selector; then, for error records, u8 kind index, u8 record
// length, u8 data-length step, then the bytes (record first, then data); for
// summaries, u8 length, then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/pregame/UiChInfo.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/UiError.h"

namespace {
const u32 kKinds[] = {0, 13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 60, 203, 1000};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const u8 selector = data[0];
    ++data, --size;
    if (selector & 1) {
        if (size < 3) return 0;
        const u32 kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
        u32 recordLength = data[1];
        const u32 step = data[2];
        data += 3, size -= 3;
        if (recordLength > size) recordLength = u32(size);
        // Exact-size copies so that the sanitizer sees any read past them.
        std::vector<u8> record(data, data + recordLength);
        const u32 rest = u32(size) - recordLength;
        const u32 dataLength = step ? (rest * step / 255) : rest;
        std::vector<u8> block(data + recordLength, data + recordLength + dataLength);
        const UiErrorText t = UiErrorDescribe(
            {kind, record.empty() ? nullptr : record.data(), recordLength, block.empty() ? nullptr : block.data(), dataLength});
        TextBuffer out;
        UiErrorBuildText(t, &out);
        return 0;
    }
    u32 length = size ? data[0] : 0;
    if (size) ++data, --size;
    if (length > size) length = u32(size);
    std::vector<u8> bytes(data, data + length);
    CharSummary s;
    u32 outdated = 0;
    CharSummaryUnpack(&s, length, bytes.empty() ? nullptr : bytes.data(), &outdated);
    TArray<u8> packed;
    CharSummaryPack(&s, &packed);
    // The same bytes as a character-list entry of the panel.
    u8 entry[132] = {};
    std::memcpy(entry, data, size < sizeof entry ? size : sizeof entry);
    const char16_t name[] = u"A";
    CharSummary panel;
    UiChInfoReadEntry(entry, name, &panel);
    return 0;
}
