/*
 * Builds a script as two growing buffers, then frames them into one asset. The emitting calls
 * append an opcode and its operands to the code and return the writer, so a program is one chain
 * in execution order. Strings are registered separately and referred to by index. Nothing checks
 * opcodes or operands, so malformed programs can be built too.
 */
#pragma once
// Writes compiled sound scripts for tests and fuzz seeds: the chunked asset of
// type 8 with the UTF-16 strings in chunk 1 and the byte code in chunk 2, built
// from a short program so cases read as code.

#include "base/rtl/Riff.h"
#include "base/rtl/Types.h"

#include <string>
#include <vector>

namespace sndtest {

class ScriptWriter {
public:
    // Opcodes by name.
    enum Op : u8 {
        kLoad = 0, kStore = 1, kPush = 2, kDrop = 3, kAdd = 4, kSub = 5, kLess = 6, kJumpZero = 7,
        kJumpNonZero = 8, kJump = 9, kHalt = 10, kSleep = 11, kRandom = 12, kPlay = 13, kPan = 14,
        kLevel = 15, kPitch = 16, kMode3d = 17, kTake = 18, kDuration = 19, kVolumePoint = 20,
        kPanPoint = 21, kPitchPoint = 22, kVolume = 23, kCategory = 24, kMusicA = 25, kMusicCallbacks = 26,
        kWait = 27, kEqual = 28, kSignal = 29, kMusicAlive = 30, kMusicStopAll = 31, kMusicParams = 32,
        kPriority = 33, kMusicB = 34, kMusicBit = 35, kMeter = 36, kTrigger = 37, kMusicFade = 38,
        kRandomAvoid = 39, kNotEqual = 40, kCategoryFade = 41, kOcclusionFade = 42, kDistance = 43,
        kMap = 44, kMapped = 45, kSetParam = 46, kGetParam = 47,
    };

    ScriptWriter& Push(s32 v) {
        code.push_back(kPush);
        // Low byte first, through u32 so negative values shift as plain bits: Push(-2) appends 2,
        // FE, FF, FF, FF.
        for (int i = 0; i < 4; ++i) code.push_back(u8(u32(v) >> (8 * i)));
        return *this;
    }
    ScriptWriter& Do(u8 op) {
        code.push_back(op);
        return *this;
    }
    ScriptWriter& Local(u8 op, u8 index) {
        code.push_back(op);
        code.push_back(index);
        return *this;
    }
    // The target is fixed when the jump is emitted. For a backward jump, keep Here() from the
    // loop's start; a forward one must be computed or patched in the public code vector.
    ScriptWriter& Jump(u8 op, u16 target) {
        code.push_back(op);
        code.push_back(u8(target));
        code.push_back(u8(target >> 8));
        return *this;
    }
    ScriptWriter& Raw(std::initializer_list<u8> bytes) {
        code.insert(code.end(), bytes);
        return *this;
    }
    // Wraps past 65535 bytes: at 65536 it returns 0.
    u16 Here() const { return u16(code.size()); }
    // Adds a file name; its index.
    s32 String(const std::u16string& s) {
        strings.push_back(s);
        return s32(strings.size() - 1);
    }

    std::vector<u8> Asset() const {
        HRiff riff = RiffCreate(8);
        std::vector<u8> units;
        for (const std::u16string& s : strings) {
            for (char16_t c : s) {
                units.push_back(u8(c));
                units.push_back(u8(c >> 8));
            }
            // The two zero bytes end each string, so even an empty one keeps its place and later
            // indices stay right.
            units.push_back(0);
            units.push_back(0);
        }
        Chunk(riff, 1, units);
        Chunk(riff, 2, code);
        TArray<u8> out;
        RiffWrite(riff, &out);
        HandleClose(riff);
        return std::vector<u8>(out.begin(), out.end());
    }

    std::vector<u8> code;
    std::vector<std::u16string> strings;

private:
    static void Chunk(HRiff riff, u32 id, const std::vector<u8>& bytes) {
        // An empty buffer gets no chunk at all, so a script without strings carries only chunk 2.
        if (bytes.empty()) return;
        TArray<u8>* chunk = RiffBeginChunk(riff, id);
        for (u8 b : bytes) chunk->Add(b);
        RiffEndChunk(riff, id);
    }
};

}  // namespace sndtest
