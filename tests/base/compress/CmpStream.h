#pragma once
// A hand-driven writer of compressed streams for tests, written apart from the
// compressor: every field is placed by the test itself, and the canonical codes
// come from a plain sort so a fault in the library's builders cannot hide here.

#include "base/rtl/Types.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace cmptest {

// Lengths of the fixed code that carries code-length bytes, by byte value.
inline const std::vector<u32>& TableByteLengths() {
    static const std::vector<u32> lengths = [] {
        const char* rows[16] = {
            "4 10 10 7 6 6 5 4 3 3 3 4 4 7 11 15",
            "15 15 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "6 16 13 9 8 7 7 7 6 5 5 6 6 10 13 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "6 16 16 10 10 10 9 8 7 7 6 8 8 11 14 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "9 16 16 9 11 10 10 9 9 8 8 11 11 14 16 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "10 16 16 12 11 11 12 10 9 9 10 11 13 15 16 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "9 16 16 16 11 11 12 12 10 10 11 15 15 16 16 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "10 16 16 16 13 16 14 12 11 10 12 16 15 16 16 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "5 16 16 16 13 11 13 12 9 10 15 16 14 16 16 16",
            "16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
        };
        std::vector<u32> v;
        for (const char* row : rows) {
            const char* p = row;
            while (*p) {
                v.push_back(u32(std::strtoul(p, const_cast<char**>(&p), 10)));
                while (*p == ' ') ++p;
            }
        }
        return v;
    }();
    return lengths;
}

struct Code {
    u32 bits = 0;
    u32 length = 0;
};

// Canonical codes: symbols with a length ordered by (length, symbol) get
// increasing codes, then each code is complemented within its length.
inline std::vector<Code> CanonicalCodes(const std::vector<u32>& lengths) {
    std::vector<u32> order;
    for (u32 s = 0; s < lengths.size(); ++s)
        if (lengths[s]) order.push_back(s);
    std::stable_sort(order.begin(), order.end(),
                     [&](u32 a, u32 b) { return lengths[a] < lengths[b]; });
    std::vector<Code> codes(lengths.size());
    u64 code = 0;
    u32 len = order.empty() ? 0 : lengths[order[0]];
    for (u32 s : order) {
        code <<= (lengths[s] - len);
        len = lengths[s];
        codes[s] = {u32(~code) & u32((u64(1) << len) - 1), len};
        ++code;
    }
    return codes;
}

// Value -> (code, extra bits, extra value) by the rows of the length or
// distance table, searched as written rather than computed.
struct Coded {
    u32 code;
    u32 extraBits;
    u32 extra;
};
inline u32 LengthExtraBits(u32 c) { return c < 8 || c == 28 ? 0 : (c - 4) >> 2; }
inline u32 LengthBaseOf(u32 c) { return c < 8 ? c : c == 28 ? 255 : (4 + (c & 3)) << LengthExtraBits(c); }
inline u32 DistExtraBits(u32 c) { return c < 4 ? 0 : (c >> 1) - 1; }
inline u32 DistBaseOf(u32 c) { return c < 4 ? c : (2 + (c & 1)) << DistExtraBits(c); }
inline Coded LengthValue(u32 v) {
    for (u32 c = 0; c <= 28; ++c) {
        u32 b = LengthBaseOf(c), x = LengthExtraBits(c);
        if (v >= b && v - b < (1u << x) && !(v == 255 && c != 28)) return {c, x, v - b};
    }
    return {~0u, 0, 0};
}
inline Coded DistValue(u32 v) {
    for (u32 c = 0; c < 62; ++c) {
        u32 b = DistBaseOf(c), x = DistExtraBits(c);
        if (v >= b && u64(v - b) < (u64(1) << x)) return {c, x, v - b};
    }
    return {~0u, 0, 0};
}

class StreamWriter {
public:
    void Bits(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) Bit((value >> i) & 1);
    }
    // A string of '0' and '1'; other characters are spacing.
    void Pattern(const std::string& bits) {
        for (char c : bits)
            if (c == '0' || c == '1') Bit(c == '1');
    }
    void Put(const Code& c) { Bits(c.bits, c.length); }

    // A code table as the format carries it: the count, then the lengths
    // from the last symbol down in runs of up to 8 (or runs of 1 when
    // `singleRuns`), each run one byte of the fixed code.
    void Table(const std::vector<u32>& lengths, bool singleRuns = false) {
        static const std::vector<Code> byteCodes = CanonicalCodes(TableByteLengths());
        Bits(u32(lengths.size()), 16);
        size_t s = lengths.size();
        while (s > 0) {
            u32 run = 1;
            while (!singleRuns && run < 8 && run < s && lengths[s - 1 - run] == lengths[s - 1]) ++run;
            Byte(lengths[s - 1] | ((run - 1) << 5));
            s -= run;
        }
    }
    // One raw byte of the fixed code.
    void Byte(u32 b) {
        static const std::vector<Code> byteCodes = CanonicalCodes(TableByteLengths());
        Put(byteCodes[b]);
    }

    std::vector<u8> Finish() const {
        std::vector<u8> out;
        for (size_t i = 0; i < bits_.size(); i += 32) {
            u32 w = 0;
            for (size_t j = 0; j < 32; ++j) w = (w << 1) | (i + j < bits_.size() ? bits_[i + j] : 0);
            for (int k = 0; k < 4; ++k) out.push_back(u8(w >> (8 * k)));
        }
        return out;
    }
    size_t BitCount() const { return bits_.size(); }

private:
    void Bit(bool b) { bits_.push_back(b); }
    std::vector<bool> bits_;
};

}  // namespace cmptest
