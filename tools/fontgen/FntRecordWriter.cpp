/*
 * Packs one glyph's coverage into nibbles appended to the caller's bytes. WriteGlyphRecord scans
 * the whole raster to choose the mode, then writes the head numbers, the mode and the pixels. All
 * of it goes through Nibble, which tracks the half-filled byte; each record has its own writer and
 * so starts on a fresh byte.
 */
#include "FntRecordWriter.h"

namespace fontgen {

namespace {
const uint8_t kLevels[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                             0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

uint32_t NearestLevel(uint8_t v) {
    uint32_t best = 0, bestDist = 256;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t d = v > kLevels[i] ? v - kLevels[i] : kLevels[i] - v;
        // The strict comparison gives ties to the lower level: 0x33 is 51 from both 0x00 and 0x66
        // and becomes level 0.
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}
}  // namespace

// Low half first: 3 then 10 make 0xA3. Nothing else may append to the vector between the two
// halves.
void NibbleWriter::Nibble(uint32_t n) {
    if (!m_high) {
        m_out.push_back(uint8_t(n & 0xF));
    } else {
        m_out.back() |= uint8_t((n & 0xF) << 4);
    }
    m_high = !m_high;
}

// Holds up to 127: 77 becomes 13 (8 | 5), then 9.
void NibbleWriter::Number(uint32_t v) {
    if (v < 8) {
        Nibble(v);
    } else {
        Nibble(8 | (v & 7));
        Nibble(v >> 3);
    }
}

// The count must be at least 1, or the subtraction wraps. A nibble below 15 ends it: 15 is 14, 16
// is 15 0, and 40 is 15 15 9.
void NibbleWriter::RunCount(uint32_t count) {
    uint32_t l = count - 1;
    if (l < 15) {
        Nibble(l);
        return;
    }
    Nibble(15);
    uint32_t rest = count - 16;
    while (rest >= 15) {
        Nibble(15);
        rest -= 15;
    }
    Nibble(rest);
}

void WriteGlyphRecord(std::vector<uint8_t>& out, uint32_t top, uint32_t width, uint32_t height,
                      const uint8_t* coverage) {
    NibbleWriter w(out);
    const uint32_t n = width * height;
    bool twoLevel = true;
    for (uint32_t i = 0; i < n; ++i)
        if (coverage[i] != 0 && coverage[i] != 0xFF) twoLevel = false;
    w.Number(top);
    w.Number(width - 1);
    w.Number(height - 1);
    if (twoLevel) {
        uint8_t value = coverage[0];
        w.Nibble(value ? 15 : 0);
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i;
            while (j < n && coverage[j] == value) ++j;
            w.RunCount(j - i);
            i = j;
            value = uint8_t(~value);
        }
        return;
    }
    w.Nibble(1);
    for (uint32_t i = 0; i < n;) {
        uint32_t level = NearestLevel(coverage[i]);
        w.Nibble(level);
        if (level == 0 || level == 15) {
            uint32_t j = i;
            while (j < n && NearestLevel(coverage[j]) == level) ++j;
            // Runs compare levels, not bytes, so 0x00 and 0x20 share one.
            w.RunCount(j - i);
            i = j;
        } else {
            ++i;
        }
    }
}

}  // namespace fontgen
