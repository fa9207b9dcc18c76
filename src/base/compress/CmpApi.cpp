/*
 * Turns byte buffers into a bit stream of Huffman-coded literals, window matches and copies from a
 * reference buffer, and back again. On the way in, Encode picks matches from the dictionaries with
 * one position of lookahead and feeds them to an Encoder, which buffers a block of symbols and
 * then writes its code tables and symbols. On the way out, Decode reads the mode and length
 * biases, and DecodeBlocks rebuilds the tables of each block and replays its symbols. In delta
 * mode both sides track the same predicted reference position, so those two updates must change
 * together. Data that coding cannot shrink by 4 bytes is stored, which the decoder recognises by
 * equal lengths.
 */
#include "base/compress/CmpApi.h"

#include "base/compress/CmpDict.h"
#include "base/compress/CmpHuff.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

using namespace ICmp;

namespace {

// Treats both buffers as half-open ranges, so neighbours do not overlap: 10 bytes at 100 and 10 at
// 110 give 110 < 110, which is false. An empty buffer overlaps nothing, wherever its pointer
// points.
bool Overlap(const void* a, u32 aLength, const void* b, u32 bLength) {
    if (!aLength || !bLength) return false;
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bLength && y < x + aLength;
}

template <size_t N>
struct CodeTable {
    u32 v[N];
};
// Evaluates f for each code at compile time, so the decoder's inner loop replaces a function call
// with an array load. f must be usable in a constant expression.
template <size_t N>
constexpr CodeTable<N> MakeTable(u32 (*f)(u32)) {
    CodeTable<N> t{};
    for (u32 c = 0; c < N; ++c) t.v[c] = f(c);
    return t;
}
constexpr auto kLengthBase = MakeTable<kLengthCodes>(LengthBase);
constexpr auto kLengthExtra = MakeTable<kLengthCodes>(LengthExtra);
constexpr auto kDistanceBase = MakeTable<kPositionCodes>(DistanceBase);
constexpr auto kDistanceExtra = MakeTable<kPositionCodes>(DistanceExtra);

// ---------------------------------------------------------------------------
// Decompression

constexpr u32 kMainFastBits = 10;
constexpr u32 kDistanceFastBits = 9;
constexpr u32 kPositionFastBits = 9;

// The three decoding tables of one block, refilled at every block start. position is filled in
// delta mode only.
struct BlockCodes {
    DecodeTable main;
    DecodeTable distance;
    DecodeTable position;
};

// Longest match or copy (255 + m + 1 with m up to 15) plus the overrun of a
// chunked copy: with this much output left no bound can be crossed.
constexpr size_t kRoomyMargin = 288;

// Copies a match of `length` bytes from `distance` back; overlapping matches
// repeat their pattern. The caller has checked both against the buffer.
// kRoomy: the caller knows at least 16 bytes follow the match.
template <bool kRoomy>
inline void CopyMatch(u8* op, u32 distance, u32 length, const u8* outEnd) {
    const u8* src = op - distance;
    u8* const end = op + length;
    // Whole chunks may run past the match by up to 15 bytes; that needs room
    // in the output, and a distance of at least the chunk size so that every
    // chunk reads bytes already final.
    if (kRoomy || size_t(outEnd - end) >= 16) {
        // At distance 16 a match of 20 bytes takes two chunks and writes 32 bytes, 12 of them past
        // the match. Those extra bytes are overwritten by the symbols that follow, since the
        // caller advances by the match length only.
        if (distance >= 16) {
            do {
                std::memcpy(op, src, 16);
                op += 16;
                src += 16;
            } while (op < end);
            return;
        }
        if (distance >= 8) {
            do {
                std::memcpy(op, src, 8);
                op += 8;
                src += 8;
            } while (op < end);
            return;
        }
        // Distance 1 repeats a single byte, so a fill gives the same result as the byte loop.
        // Distances 2 to 7 go to that loop, because a wider chunk would read bytes not yet
        // written.
        if (distance == 1) {
            std::memset(op, *src, length);
            return;
        }
    }
    while (op < end) *op++ = *src++;
}

// Decodes blocks until the output is full, returning false at the first bad table, bad symbol or
// out-of-range match. Input running out is not tested here directly. op, predicted and
// previousCopy live outside the block loop because matches and predictions reach across block
// borders.
template <bool kDelta>
bool DecodeBlocks(BitReader& reader, u8* const out, u8* const outEnd, u32 matchBias, u32 copyBias,
                  const u8* reference, u32 referenceLength) {
    BlockCodes codes;
    u8* op = out;
    s64 predicted = 0;      // P: where the next reference copy is expected
    s64 previousCopy = 0;   // R: position of the last reference copy
    const s64 followRange = s64(copyBias) + 256;  // a copy this close is followed
    // Adding 1 on top of the bias undoes the encoder's subtraction: with a copy bias of 5, a coded
    // value of 0 means a copy of 6 bytes.
    const u32 matchAdd = matchBias + 1;
    const u32 copyAdd = copyBias + 1;
    // The longest match is 271 bytes, so one that starts before roomyEnd still leaves at least 16
    // bytes behind it, as the roomy CopyMatch requires. For an output of 288 bytes or less
    // roomyEnd equals out, and the unchecked loop does not run at all.
    u8* const roomyEnd = size_t(outEnd - out) > kRoomyMargin ? outEnd - kRoomyMargin : out;

    while (op < outEnd) {
        if (!ReadCodeTable(reader, codes.main, kDelta ? kMainDelta : kMainPlain, kMainFastBits) ||
            !ReadCodeTable(reader, codes.distance, kDistanceCodes, kDistanceFastBits))
            return false;
        if (kDelta &&
            !ReadCodeTable(reader, codes.position, kPositionAlphabet, kPositionFastBits))
            return false;
        // The 4-bit field counts units of 4096 symbols, less one: a value of 2 allows 3 * 4096 =
        // 12288 symbols. It is an upper limit, since the last block normally ends earlier, when
        // the output is full.
        u32 left = (reader.Read(4) + 1) * kBlockUnit;

        // Kept in locals that nothing can alias, so the loop stays in registers.
        BitReader br = reader;
        const u32* const mainFast = codes.main.fast;
        const u32* const distanceFast = codes.distance.fast;
        const u32 mainShift = 64 - kMainFastBits;
        const u32 distanceShift = 64 - kDistanceFastBits;

        // Decodes one symbol. Roomy: op is before roomyEnd, so no match or
        // copy can reach the end of the output and its room needs no check.
        auto step = [&](auto roomy) -> bool {
            constexpr bool kRoomy = decltype(roomy)::value;
            br.Ensure(32);
            // The fast table is indexed by the complement of the next 10 bits. An entry holds the
            // code's length in its upper 16 bits and the symbol in its lower 16; values from kLong
            // upward mark codes that DecodeSlow must resolve.
            u32 e = mainFast[(~br.bits) >> mainShift];
            if (e >= DecodeTable::kLong) {
                e = DecodeSlow(codes.main, br.bits, e);
                if (e & DecodeTable::kBad) return false;
            }
            br.Skip(e >> 16);
            const u32 sym = e & 0xFFFF;
            if (sym < kLiteralCount) {
                *op++ = u8(sym);
                // The prediction assumes the new data runs parallel to the reference, so it
                // advances by as many bytes as the output does, for literals and window matches
                // alike.
                if (kDelta) ++predicted;
                return true;
            }
            if (sym < kMainPlain) {
                const u32 c = sym - kLiteralCount;
                const u32 nb = kLengthExtra.v[c];
                br.Ensure(nb);
                const u32 length = kLengthBase.v[c] + br.Peek(nb) + matchAdd;
                br.Skip(nb);
                br.Ensure(32);
                u32 d = distanceFast[(~br.bits) >> distanceShift];
                if (d >= DecodeTable::kLong) {
                    d = DecodeSlow(codes.distance, br.bits, d);
                    if (d & DecodeTable::kBad) return false;
                }
                br.Skip(d >> 16);
                const u32 dc = d & 0xFFFF;  // below kDistanceCodes: others decode as bad
                const u32 db = kDistanceExtra.v[dc];
                br.Ensure(db);
                const u32 distance = kDistanceBase.v[dc] + br.Peek(db) + 1;
                br.Skip(db);
                // The length is compared with the room left rather than by forming op + length,
                // which could point beyond the buffer. The distance may at most equal the bytes
                // already produced, which reaches exactly the first output byte.
                if (!kRoomy && length > size_t(outEnd - op)) return false;
                if (distance > size_t(op - out)) return false;
                CopyMatch<kRoomy>(op, distance, length, outEnd);
                op += length;
                if (kDelta) predicted += length;
                return true;
            }
            if (!kDelta) return false;  // the table already refuses these
            const u32 c = sym - kMainPlain;
            if (c >= kLengthCodes) return false;
            const u32 nb = kLengthExtra.v[c];
            br.Ensure(nb);
            const u32 length = kLengthBase.v[c] + br.Peek(nb) + copyAdd;
            br.Skip(nb);
            br.Ensure(32);
            const u32 a = DecodeSymbol(codes.position, br);
            if (a & DecodeTable::kBad) return false;
            // The position symbol carries the sign in its lowest bit and the magnitude's code
            // above it: 7 means code 3, negative. Symbol 1 with magnitude 0 is the encoder's form
            // of an exact prediction.
            const u32 pc = a >> 1;
            const u32 pb = kDistanceExtra.v[pc];
            br.Ensure(pb);
            const s64 magnitude = s64(kDistanceBase.v[pc]) + br.Peek(pb);
            br.Skip(pb);
            const s64 q = predicted + ((a & 1) ? -magnitude : magnitude);
            if (!kRoomy && length > size_t(outEnd - op)) return false;
            // The sum is formed in 64 bits so that a large offset cannot wrap around and pass the
            // test. A copy may end exactly at the reference's end.
            if (q < 0 || q + length > s64(referenceLength)) return false;
            std::memcpy(op, reference + q, length);
            op += length;
            const s64 jump = q - previousCopy;
            // A copy close to the previous one moves the prediction to its own end; a far jump is
            // taken as an exception and the old line is kept. With a copy bias of 5 the range is
            // 261: after a copy at 1000, one at 1261 is followed, one at 1262 is not.
            // Encoder::ReferenceCopy applies the same test.
            if (jump > followRange || jump < -followRange)
                predicted += length;
            else
                predicted = q + length;
            previousCopy = q;
            return true;
        };
        // Both loops draw on the same symbol count. The first runs until the output comes within
        // the margin of its end, and the second finishes with the bounds checks switched on.
        for (; left && op < roomyEnd; --left)
            if (!step(std::true_type{})) return false;
        for (; left && op < outEnd; --left)
            if (!step(std::false_type{})) return false;
        // Hands the bit position back, so that the next block's tables are read from right behind
        // this block's last symbol.
        reader = br;
    }
    return true;
}

// The stream opens with a 4-bit mode, followed by one 4-bit bias in plain mode or two in delta
// mode. Since the biases come from the stream, the decoder does not depend on the encoder's
// constants. Any other mode is refused.
bool Decode(u8* out, u32 outLength, const u8* in, u32 inLength, const u8* reference,
            u32 referenceLength) {
    BitReader reader;
    reader.Init(in, inLength);
    const u32 mode = reader.Read(4);
    if (mode == kModePlain) {
        const u32 m = reader.Read(4);
        return DecodeBlocks<false>(reader, out, out + outLength, m, 0, nullptr, 0);
    }
    if (mode == kModeDelta) {
        const u32 m1 = reader.Read(4);
        const u32 m2 = reader.Read(4);
        return DecodeBlocks<true>(reader, out, out + outLength, m1, m2, reference,
                                  referenceLength);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Compression

constexpr u32 kBlockLimit = 16 * kBlockUnit;  // symbols
constexpr u32 kSplitThreshold = 5120;
constexpr u32 kMinCopyLength = kCopyBias + 1;                      // 6

enum SymKind : u32 { kLiteral = 0, kWindowMatch = 1, kReferenceCopy = 2 };

struct Sym {
    u32 kind : 2;
    u32 value : 30;  // literal byte, or length minus the mode's bias plus 1
    s32 arg;         // distance - 1, or the position delta
};

// The match chosen for one position. Length 0 means there is none, and from is then meaningless.
struct Candidate {
    u32 length = 0;
    u32 from = 0;  // distance back, or reference position
    bool reference = false;
};

// Collects one block's symbols and counts their frequencies, because the Huffman codes must be
// known before the first symbol can be written. Symbols must be added in output order, and Finish
// must follow the last one. Owns the symbol buffer, hence no copying.
class Encoder {
public:
    Encoder(u8* out, u32 room, u32 size, bool delta) : delta_(delta) {
        writer_.Init(out, room);
        // Each symbol stands for at least one input byte, so a buffer of size symbols is enough
        // for a small input: 100 bytes need at most 100 entries. The lower limit of 1 avoids an
        // empty allocation.
        capacity_ = std::clamp<u32>(size, 1, kBlockLimit);
        syms_ = static_cast<Sym*>(
            MemAlloc(capacity_ * sizeof(Sym), 0, __FILE_NAME__, __LINE__));
        ResetBlock();
    }
    ~Encoder() { MemFree(syms_); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    BitWriter& Writer() { return writer_; }
    bool Overflow() const { return writer_.overflow; }

    void Literal(u8 byte) {
        freqMain_[byte]++;
        predicted_ += 1;
        Add({kLiteral, byte, 0});
    }

    void WindowMatch(u32 length, u32 distance) {
        // The length must be greater than kMatchBias, or this unsigned subtraction wraps.
        const u32 v = length - kMatchBias - 1;
        freqMain_[kLiteralCount + LengthCode(v)]++;
        freqDist_[DistanceCode(distance - 1)]++;
        predicted_ += length;
        ++matches_;
        Add({kWindowMatch, v, s32(distance - 1)});
    }

    void ReferenceCopy(u32 length, u32 q) {
        const u32 v = length - kMinCopyLength;
        // The delta is taken against the prediction before this copy updates it, which is the
        // value the decoder holds when it reads the symbol. Lengths under kMinCopyLength would
        // wrap v.
        const s64 delta = s64(q) - predicted_;
        freqMain_[kMainPlain + LengthCode(v)]++;
        freqPos_[PositionSymbol(delta)]++;
        const s64 jump = s64(q) - previousCopy_;
        if (jump > s64(kCopyBias) + 256 || jump < -(s64(kCopyBias) + 256))
            predicted_ += length;
        else
            predicted_ = s64(q) + length;
        previousCopy_ = q;
        ++matches_;
        Add({kReferenceCopy, v, s32(delta)});
    }

    // Writes the last block; with nothing written yet, an empty one.
    void Finish() {
        // blocks_ distinguishes an input that ended exactly on a block border, which needs nothing
        // more, from one without any symbols.
        if (count_ || !blocks_) WriteBlock();
    }

private:
    // Packs the sign into the lowest bit, so that one Huffman code covers direction and size
    // class. Zero is given the odd symbol 1, and negating zero in the decoder leaves it zero.
    static u32 PositionSymbol(s64 delta) {
        if (delta > 0) return 2 * DistanceCode(u32(delta));
        if (delta < 0) return 2 * DistanceCode(u32(-delta)) + 1;
        return 1;
    }

    void Add(Sym s) {
        syms_[count_++] = s;
        // A block's size is stored in whole units, so a block can be closed early only at a
        // multiple of kBlockUnit. Only the final block may hold a partial unit.
        if (count_ % kBlockUnit) return;
        // The sum is all matches of the block plus those of the latest unit once more. With 2560
        // matches in the first unit it reaches 5120 and the block ends. With 2000 it gives 4000,
        // and the second unit then ends the block if the total reaches 3560, as 7120 - 2000 =
        // 5120.
        if (count_ == kBlockLimit || 2 * matches_ - matchesAtUnit_ >= kSplitThreshold) {
            WriteBlock();
        } else {
            matchesAtUnit_ = matches_;
        }
    }

    // Clears the per-block counters only. predicted_ and previousCopy_ must survive, since the
    // decoder carries its own copies from block to block.
    void ResetBlock() {
        std::fill(std::begin(freqMain_), std::end(freqMain_), 0);
        std::fill(std::begin(freqDist_), std::end(freqDist_), 0);
        std::fill(std::begin(freqPos_), std::end(freqPos_), 0);
        count_ = 0;
        matches_ = 0;
        matchesAtUnit_ = 0;
    }

    // Code lengths come from the frequencies and codes from the lengths. The tables then go out in
    // the order DecodeBlocks reads them: main, distance, and position in delta mode only, followed
    // by the unit count and the symbols.
    void WriteBlock() {
        const u32 mainAlphabet = delta_ ? kMainDelta : kMainPlain;
        u8 mainLen[kMainDelta];
        u8 distLen[kDistanceAlphabet];
        u8 posLen[kPositionAlphabet];
        u32 mainCode[kMainDelta];
        u32 distCode[kDistanceAlphabet];
        u32 posCode[kPositionAlphabet];
        BuildCodeLengths(freqMain_, mainAlphabet, mainLen);
        BuildCodeLengths(freqDist_, kDistanceAlphabet, distLen);
        BuildCodes(mainLen, mainAlphabet, mainCode);
        BuildCodes(distLen, kDistanceAlphabet, distCode);
        WriteCodeTable(writer_, freqMain_, mainLen, mainAlphabet);
        WriteCodeTable(writer_, freqDist_, distLen, kDistanceAlphabet);
        if (delta_) {
            BuildCodeLengths(freqPos_, kPositionAlphabet, posLen);
            BuildCodes(posLen, kPositionAlphabet, posCode);
            WriteCodeTable(writer_, freqPos_, posLen, kPositionAlphabet);
        }
        // Rounds up to whole units and stores one less: 4097 symbols give 8192 / 4096 - 1 = 1. A
        // full block of 16 units gives 15, the most that 4 bits hold.
        const u32 k = count_ ? (count_ + kBlockUnit - 1) / kBlockUnit - 1 : 0;
        writer_.Put(k, 4);

        // Once the writer has overflowed the result will be discarded, so the remaining symbols
        // are skipped.
        for (u32 i = 0; i < count_ && !writer_.overflow; ++i) {
            const Sym s = syms_[i];
            if (s.kind == kLiteral) {
                writer_.Put(mainCode[s.value], mainLen[s.value]);
                continue;
            }
            const u32 lc = LengthCode(s.value);
            const u32 main = (s.kind == kWindowMatch ? kLiteralCount : kMainPlain) + lc;
            writer_.Put(mainCode[main], mainLen[main]);
            // The extra bits hold the offset within the code's range, to which the decoder adds
            // the same base.
            writer_.Put(s.value - LengthBase(lc), LengthExtra(lc));
            if (s.kind == kWindowMatch) {
                const u32 dv = u32(s.arg);
                const u32 dc = DistanceCode(dv);
                writer_.Put(distCode[dc], distLen[dc]);
                writer_.Put(dv - DistanceBase(dc), DistanceExtra(dc));
            } else {
                const u32 a = PositionSymbol(s.arg);
                const u32 pc = a >> 1;
                const u32 magnitude = u32(s.arg < 0 ? -s64(s.arg) : s64(s.arg));
                writer_.Put(posCode[a], posLen[a]);
                writer_.Put(magnitude - DistanceBase(pc), DistanceExtra(pc));
            }
        }
        ++blocks_;
        ResetBlock();
    }

    BitWriter writer_;
    bool delta_;
    Sym* syms_ = nullptr;
    u32 capacity_ = 0;
    u32 count_ = 0;
    u32 matches_ = 0;        // d: match and copy symbols in the block
    u32 matchesAtUnit_ = 0;  // e: d at the block's previous multiple of 4096
    u32 blocks_ = 0;
    s64 predicted_ = 0;      // the decoder's P, tracked exactly
    s64 previousCopy_ = 0;   // the decoder's R
    u32 freqMain_[kMainDelta];
    u32 freqDist_[kDistanceAlphabet];
    u32 freqPos_[kPositionAlphabet];
};

// Codes data into out (room bytes at most); 0 when it does not fit.
u32 Encode(u8* out, u32 room, const u8* data, u32 size, const u8* reference,
           u32 referenceLength, bool delta) {
    Encoder enc(out, room, size, delta);
    BitWriter& w = enc.Writer();
    // The header must match what Decode reads: the mode, the match bias, and the copy bias in
    // delta mode.
    w.Put(delta ? kModeDelta : kModePlain, 4);
    w.Put(kMatchBias, 4);
    if (delta) w.Put(kCopyBias, 4);

    WindowDict window(data, size);
    std::optional<ReferenceDict> refDict;
    if (delta) refDict.emplace(reference, referenceLength);

    // Picks the better of the window match and the reference match at pos. The reference must be
    // strictly longer to win, so a tie goes to the window.
    auto search = [&](u32 pos, const Match& m) {
        Candidate best;
        best.length = m.length;
        best.from = m.from;
        if (refDict) {
            Match r = refDict->Find(data + pos, size - pos);
            if (r.length > m.length) {
                best.length = r.length;
                best.from = r.from;
                best.reference = true;
            }
        }
        return best;
    };
    auto emit = [&](const Candidate& c) {
        if (c.reference)
            enc.ReferenceCopy(c.length, c.from);
        else
            enc.WindowMatch(c.length, c.from);
    };

    // A found match is held for one position in case the next one is longer. Say length 5 is held
    // at 10 and length 7 turns up at 11: byte 10 becomes a literal and the new match is held. If
    // 12 offers no more than 7, the held match is emitted and coding resumes at 18.
    Candidate held;
    u32 heldPos = 0;
    u32 pos = 0;
    // With nothing held the next position is searched whatever this one finds,
    // so both window searches run at once; `ahead` keeps the second.
    Match ahead;
    bool haveAhead = false;
    while (pos < size && !enc.Overflow()) {
        Match m;
        // A pair search is made only with nothing held, and both ways on from there advance by
        // exactly one. The saved second result is therefore always used at the position it was
        // made for.
        if (haveAhead) {
            m = ahead;
            haveAhead = false;
            window.Insert(pos);
        } else if (!held.length && size - pos > 1) {
            window.FindPair(pos, m, ahead);
            haveAhead = true;
        } else {
            // Only a longer match can replace the held one.
            m = window.Find(pos, held.length);
            window.Insert(pos);
        }
        const Candidate cur = search(pos, m);
        if (held.length) {
            if (held.length >= cur.length) {
                emit(held);
                const u32 end = heldPos + held.length;
                // pos itself went into the window during this pass, so only the rest of the match
                // is added. Leaving those positions out would hide them from later searches.
                window.InsertRange(pos + 1, end);
                pos = end;
                held = Candidate();
                continue;
            }
            enc.Literal(data[heldPos]);
        } else if (!cur.length) {
            enc.Literal(data[pos]);
            ++pos;
            continue;
        }
        held = cur;
        heldPos = pos;
        ++pos;
    }
    // The loop can stop with a match still waiting for its comparison, and its bytes have not been
    // coded yet.
    if (held.length) emit(held);
    enc.Finish();
    const u32 written = w.Finish();
    return w.overflow ? 0 : written;
}

}  // namespace

bool CmpDecompress(void* out, u32 outLength, const void* in, u32 inLength, const void* reference,
                   u32 referenceLength) {
    KV_ASSERTM(inLength <= outLength, "CmpDecompress: input longer than output");
    KV_ASSERT(out || !outLength);
    KV_ASSERT(in || !inLength);
    KV_ASSERT(reference || !referenceLength);
    KV_ASSERT(!Overlap(out, outLength, in, inLength));
    KV_ASSERT(!Overlap(out, outLength, reference, referenceLength));
    // Equal lengths can only mean stored data, because CmpCompress keeps a coded result only if it
    // is at least 4 bytes shorter than the input. Two zero lengths also end here.
    if (inLength == outLength) {
        MemCopy(out, in, inLength);
        return true;
    }
    if (Decode(static_cast<u8*>(out), outLength, static_cast<const u8*>(in), inLength,
               static_cast<const u8*>(reference), referenceLength))
        return true;
    LogPrintA(2, "CmpDecompress(): corrupt data");
    return false;
}

u32 CmpCompress(void* out, u32 outLength, const void* in, u32 inLength, const void* reference,
                u32 referenceLength, u32 flags) {
    KV_ASSERTM(flags == 0, "CmpCompress: flags must be 0");
    KV_ASSERT(outLength >= inLength);
    KV_ASSERT(out || !outLength);
    KV_ASSERT(in || !inLength);
    KV_ASSERT(reference || !referenceLength);
    KV_ASSERT(!Overlap(out, outLength, in, inLength));
    KV_ASSERT(!Overlap(out, outLength, reference, referenceLength));

    // Delta mode for a reference of comparable size; position deltas must stay
    // within the 31 bits the position code carries.
    const bool delta = reference && referenceLength &&
                       2 * u64(referenceLength) >= inLength &&
                       2 * u64(inLength) >= referenceLength &&
                       u64(inLength) + referenceLength <= 0x7FFFFFFF;
    // Coding must gain at least 4 bytes, so it gets 4 bytes less than the input.
    const u32 room = inLength >= 4 ? inLength - 4 : 0;
    u32 written = Encode(static_cast<u8*>(out), room, static_cast<const u8*>(in), inLength,
                         static_cast<const u8*>(reference), referenceLength, delta);
    // For an input of 100 bytes a coded length of 96 is kept, while 97 would be stored. Inputs
    // under 4 bytes are always stored, whatever Encode returns. The copy overwrites anything a
    // failed attempt left in out.
    if (written == 0 || written + 4 > inLength) {
        MemCopy(out, in, inLength);
        written = inLength;
    }
    KV_ASSERT(written <= inLength);
    return written;
}
