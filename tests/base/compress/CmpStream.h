#pragma once
// A hand-driven writer of compressed streams for tests, written apart from the
// compressor: every field is placed by the test itself, and the canonical codes
// come from a plain sort so a fault in the library's builders cannot hide here.

#include "base/rtl/Types.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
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

// A slow, plain reader of the whole format, written from the format alone
// (bit by bit, codes looked up by length and value), to check what the
// compressor writes without trusting the library's decoder.
class StreamReader {
public:
    explicit StreamReader(const std::vector<u8>& in) : in_(in) {}
    u32 Bit() {
        const size_t word = pos_ / 32, bit = pos_ % 32;
        ++pos_;
        if (4 * word + 4 > in_.size()) return 0;  // past the last whole word: zeros
        u32 w = 0;
        for (int k = 0; k < 4; ++k) w |= u32(in_[4 * word + k]) << (8 * k);
        return (w >> (31 - bit)) & 1;
    }
    u32 Bits(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }

private:
    const std::vector<u8>& in_;
    size_t pos_ = 0;
};

class CodeReader {
public:
    CodeReader() = default;
    explicit CodeReader(const std::vector<u32>& lengths) {
        std::vector<Code> codes = CanonicalCodes(lengths);
        u64 kraft = 0;  // over-subscribed when the codes need more than the whole space
        for (u32 s = 0; s < lengths.size(); ++s) {
            if (!lengths[s]) continue;
            kraft += u64(1) << (32 - lengths[s]);
            byCode_.emplace(std::make_pair(lengths[s], codes[s].bits), s);
        }
        bad_ = kraft > (u64(1) << 32);
        if (byCode_.empty() && !lengths.empty()) lone_ = u32(lengths.size() - 1);
    }
    // The next symbol, or nothing for a pattern without a code.
    std::optional<u32> Read(StreamReader& r) const {
        if (bad_) return std::nullopt;
        if (lone_) return lone_;
        u32 code = 0;
        for (u32 len = 1; len <= 31 && !byCode_.empty(); ++len) {
            code = (code << 1) | r.Bit();
            auto it = byCode_.find({len, code});
            if (it != byCode_.end()) return it->second;
        }
        return std::nullopt;
    }
    bool Bad() const { return bad_; }

private:
    std::map<std::pair<u32, u32>, u32> byCode_;
    std::optional<u32> lone_;
    bool bad_ = false;
};

inline std::optional<CodeReader> ReadTable(StreamReader& r) {
    static const CodeReader byteReader(TableByteLengths());
    std::vector<u32> lengths(r.Bits(16));
    size_t s = lengths.size();
    while (s > 0) {
        std::optional<u32> b = byteReader.Read(r);
        if (!b) return std::nullopt;
        const u32 run = (*b >> 5) + 1;
        if (run > s) return std::nullopt;
        for (u32 i = 0; i < run; ++i) lengths[--s] = *b & 31;
    }
    CodeReader code(lengths);
    if (code.Bad()) return std::nullopt;
    return code;
}

// Decodes `outLength` bytes; nothing when the stream breaks a rule of the format.
inline std::optional<std::vector<u8>> ReadStream(const std::vector<u8>& in, size_t outLength,
                                                 const std::vector<u8>& ref = {}) {
    if (in.size() == outLength) return in;
    StreamReader r(in);
    const u32 mode = r.Bits(4);
    if (mode > 1) return std::nullopt;
    const bool delta = mode == 1;
    const u32 m1 = r.Bits(4);
    const u32 m2 = delta ? r.Bits(4) : 0;
    auto value = [&](u32 code, bool length) {
        const u32 extra = length ? LengthExtraBits(code) : DistExtraBits(code);
        return (length ? LengthBaseOf(code) : DistBaseOf(code)) + r.Bits(extra);
    };
    std::vector<u8> out;
    s64 predicted = 0, previous = 0;
    while (out.size() < outLength) {
        std::optional<CodeReader> main = ReadTable(r), dist = ReadTable(r), pos;
        if (!main || !dist) return std::nullopt;
        if (delta && !(pos = ReadTable(r))) return std::nullopt;
        for (u32 left = (r.Bits(4) + 1) * 4096; left && out.size() < outLength; --left) {
            std::optional<u32> sym = main->Read(r);
            if (!sym) return std::nullopt;
            if (*sym < 256) {
                out.push_back(u8(*sym));
                ++predicted;
            } else if (*sym <= 284) {
                const u32 length = value(*sym - 256, true) + m1 + 1;
                std::optional<u32> dc = dist->Read(r);
                if (!dc || *dc > 29) return std::nullopt;
                const u32 distance = value(*dc, false) + 1;
                if (length > outLength - out.size() || distance > out.size()) return std::nullopt;
                for (u32 i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
                predicted += length;
            } else if (delta && *sym <= 313) {
                const u32 length = value(*sym - 285, true) + m2 + 1;
                std::optional<u32> a = pos->Read(r);
                if (!a || *a > 123) return std::nullopt;
                const s64 magnitude = value(*a >> 1, false);
                const s64 q = predicted + ((*a & 1) ? -magnitude : magnitude);
                if (length > outLength - out.size() || q < 0 || q + length > s64(ref.size())) return std::nullopt;
                out.insert(out.end(), ref.begin() + q, ref.begin() + q + length);
                predicted = std::llabs(q - previous) > s64(m2) + 256 ? predicted + length : q + length;
                previous = q;
            } else {
                return std::nullopt;
            }
        }
    }
    return out;
}

}  // namespace cmptest
