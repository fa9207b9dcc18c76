/*
 * Converts character summary blocks to and from a flat record of words. Reading copies the block
 * and lifts it one version at a time until it has the version-6 layout, so only that layout has to
 * be decoded. Each step rejects input that is too short or has too many entries, and the decoder
 * checks the final block again. Writing appends the version-6 layout directly.
 */
#include "client/MsCliSummary.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"

#include <vector>

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kHeader = 37;  // version-4 to version-6 header with the count and reserved word
constexpr u32 kCountAt = 32;

// Each step reads one version and writes the next, checking its own input.
bool From3(const Bytes& in, Bytes* out) {
    // Version 3 has its entries at 33, directly after the count. The step moves them to 37,
    // leaving four zero bytes between, and shifts the 16 bytes at 16 down to 12. With two entries,
    // 41 bytes become 45.
    if (in.size() <= 36 || LeGet16(in.data()) != 3) return false;
    const u32 n = in[kCountAt];
    if (n >= 6 || in.size() < 33 + 4 * n) return false;
    out->assign(kHeader + 4 * n, 0);
    u8* o = out->data();
    LePut16(o, 4);
    for (u32 i = 2; i < 12; ++i) o[i] = in[i];
    for (u32 i = 0; i < 16; ++i) o[12 + i] = in[16 + i];
    const u32 kind = (LeGet32(&in[8]) >> 20) & 0xF;
    // Version 3 has no packed word, so its low four bits are derived from bits 20 to 23 of the
    // word at 8: 7 or 8 gives 2, anything else 1.
    LePut32(o + 28, kind == 7 || kind == 8 ? 2 : 1);
    o[kCountAt] = u8(n);
    for (u32 i = 0; i < 4 * n; ++i) o[kHeader + i] = in[33 + i];
    return true;
}

bool FourByteEntries(const Bytes& in, u32 version) {
    return in.size() >= kHeader && LeGet16(in.data()) == version && in[kCountAt] <= 5 &&
           in.size() >= kHeader + 4 * in[kCountAt];
}

bool From4(const Bytes& in, Bytes* out) {
    if (!FourByteEntries(in, 4)) return false;
    out->assign(in.begin(), in.begin() + kHeader + 4 * in[kCountAt]);
    u8* o = out->data();
    LePut16(o, 5);
    // Keeps the low 14 bits and sets bit 14, which the reader returns as word 27. A 2 from the
    // step above becomes 0x4002.
    LePut32(o + 28, (LeGet32(o + 28) & 0x3FFF) | 0x4000);
    return true;
}

bool From5(const Bytes& in, Bytes* out) {
    if (!FourByteEntries(in, 5)) return false;
    const u32 n = in[kCountAt];
    out->assign(in.begin(), in.begin() + kHeader);
    u8* o = out->data();
    LePut16(o, 6);
    LePut32(o + 28, LeGet32(o + 28) & 0x7FFF);
    // Entries grow from four bytes to five, the new one zero. The header is patched before this
    // loop because inserting can move the storage behind o.
    for (u32 i = 0; i < n; ++i) {
        const u8* e = &in[kHeader + 4 * i];
        out->insert(out->end(), {e[0], e[1], e[2], e[3], 0});
    }
    return true;
}

using Step = bool (*)(const Bytes&, Bytes*);
// Indexed by the version being read; versions 0 to 2 have no step and are refused.
constexpr Step kSteps[6] = {nullptr, nullptr, nullptr, From3, From4, From5};

}  // namespace

u32 MsCliReadCharacterSummary(u32 size, const u8* block, MsCliSummary* record, u32* flag) {
    KV_ASSERTM(record && flag && (block || !size), "MsCliSummary");
    *flag = 0;
    if (size < 2) return 0;
    Bytes cur(block, block + size);
    u32 version = LeGet16(block);
    if (version > kMsCliSummaryVersion) return 0;
    while (version < kMsCliSummaryVersion) {
        Bytes next;
        if (!kSteps[version] || !kSteps[version](cur, &next)) return 0;
        cur.swap(next);
        // Each step writes a version one higher, so the loop ends after at most three rounds.
        version = LeGet16(cur.data());
    }
    if (cur.size() < kHeader) return 0;
    const u32 n = cur[kCountAt];
    if (n > kMsCliSummaryEntries || cur.size() < kHeader + 5 * n) return 0;
    const u8* b = cur.data();
    u32* w = record->words;
    // Cleared only after all checks have passed, so a refused block leaves the record untouched.
    // Slots beyond the entry count stay zero.
    for (u32& word : record->words) word = 0;
    w[23] = LeGet16(b + 2);
    w[24] = LeGet32(b + 4);
    w[0] = LeGet32(b + 8);
    for (u32 i = 0; i < 4; ++i) w[2 + i] = LeGet32(b + 12 + 4 * i);
    // Fifteen bits are used, from the lowest up: 4, 5, 1, 4 and 1. For example, 0x4002 gives word
    // 1 as 2, word 27 as 1 and the other three as 0.
    const u32 packed = LeGet32(b + 28);
    w[1] = packed & 0xF;
    w[22] = (packed >> 4) & 0x1F;
    w[25] = (packed >> 9) & 1;
    w[26] = (packed >> 10) & 0xF;
    w[27] = (packed >> 14) & 1;
    w[6] = n;
    for (u32 i = 0; i < n; ++i) {
        const u8* e = b + kHeader + 5 * i;
        w[7 + i] = LeGet16(e);
        w[12 + i] = LeGet16(e + 2);
        w[17 + i] = e[4];
    }
    return 1;
}

void MsCliWriteCharacterSummary(const MsCliSummary* record, TArray<u8>* out) {
    KV_ASSERTM(record && out, "MsCliSummary");
    const u32* w = record->words;
    const u32 n = w[6];
    KV_ASSERTM(n <= kMsCliSummaryEntries, "MsCliSummary");
    const u32 start = out->Count();
    out->SetCountZeroed(start + kHeader + 5 * n);
    // Taken after the resize, which may move the array. Bytes 33 to 36 are not written below and
    // keep their zeros.
    u8* b = out->Ptr() + start;
    LePut16(b, u16(kMsCliSummaryVersion));
    LePut16(b + 2, u16(w[23]));
    LePut32(b + 4, w[24]);
    LePut32(b + 8, w[0]);
    for (u32 i = 0; i < 4; ++i) LePut32(b + 12 + 4 * i, w[2 + i]);
    // The masks keep an oversized value from spilling into its neighbour's bits; the excess is
    // dropped.
    LePut32(b + 28, (w[1] & 0xF) | (w[22] & 0x1F) << 4 | (w[25] & 1) << 9 | (w[26] & 0xF) << 10 | (w[27] & 1) << 14);
    b[kCountAt] = u8(n);
    for (u32 i = 0; i < n; ++i) {
        u8* e = b + kHeader + 5 * i;
        LePut16(e, u16(w[7 + i]));
        LePut16(e + 2, u16(w[12 + i]));
        e[4] = u8(w[17 + i]);
    }
}
