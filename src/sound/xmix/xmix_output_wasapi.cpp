// The WASAPI output: endpoint identifiers.

#include "sound/xmix/xmix_output_wasapi.h"

#include <cstring>

namespace {

// Turns the text of an endpoint identifier into the sixteen bytes of a GUID. The entry point
// clears the result, lets HasShape check length and punctuation, then reads the digit groups at
// fixed positions through ReadHex. Bytes are stored only after every group has parsed, so a
// failure leaves the GUID zero.
constexpr u32 kIdLength = 55;

s32 HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// count hex digits from first; false when one is not a hex digit.
bool ReadHex(const char16_t* id, u32 first, u32 count, u32* value) {
    u32 v = 0;
    for (u32 i = first; i < first + count; ++i) {
        s32 digit = HexValue(id[i]);
        if (digit < 0) return false;
        v = v << 4 | u32(digit);
    }
    *value = v;
    return true;
}

// Checks only the length and the punctuation. Positions 1 to 14, inside the first braces, are not
// looked at, so differing digits there still pass.
bool HasShape(const char16_t* id) {
    u32 length = 0;
    while (length <= kIdLength && id[length]) ++length;  // never past the terminator
    if (length != kIdLength) return false;
    const struct {
        u32 at;
        char16_t c;
    } marks[] = {{0, u'{'}, {15, u'}'}, {16, u'.'}, {17, u'{'}, {26, u'-'},
                 {31, u'-'}, {36, u'-'}, {41, u'-'}, {54, u'}'}};
    for (const auto& m : marks) {
        if (id[m.at] != m.c) return false;
    }
    return true;
}

}  // namespace

bool XMixWasapiGuidFromId(const char16_t* id, XMixGuid* guid) {
    if (!guid) return false;
    std::memset(guid->bytes, 0, sizeof(guid->bytes));
    if (!id || !HasShape(id)) return false;
    u32 data1 = 0, data2 = 0, data3 = 0;
    u32 tail[8] = {};
    bool ok = ReadHex(id, 18, 8, &data1) && ReadHex(id, 27, 4, &data2) && ReadHex(id, 32, 4, &data3) &&
              ReadHex(id, 37, 2, &tail[0]) && ReadHex(id, 39, 2, &tail[1]);
    for (u32 i = 0; ok && i < 6; ++i) ok = ReadHex(id, 42 + 2 * i, 2, &tail[2 + i]);
    if (!ok) return false;
    u8* b = guid->bytes;
    // The first three groups are stored low byte first: "12345678" becomes 78 56 34 12. The last
    // eight bytes keep the order of the text.
    for (u32 i = 0; i < 4; ++i) b[i] = u8(data1 >> (8 * i));
    b[4] = u8(data2);
    b[5] = u8(data2 >> 8);
    b[6] = u8(data3);
    b[7] = u8(data3 >> 8);
    for (u32 i = 0; i < 8; ++i) b[8 + i] = u8(tail[i]);
    return true;
}
