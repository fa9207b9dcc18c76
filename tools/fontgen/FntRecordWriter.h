#pragma once
// Writes glyph records: two-level rasters (only 0x00 and 0xFF) as alternating
// runs (mode 0 or 15 by the first pixel), others through the sixteen levels
// (mode 1, each pixel the nearest level).

#include <cstdint>
#include <vector>

namespace fontgen {

// coverage: width x height bytes, rows from the top. Sides 1 to 128, top below
// 128.
void WriteGlyphRecord(std::vector<uint8_t>& out, uint32_t top, uint32_t width, uint32_t height,
                      const uint8_t* coverage);

// Nibble-level writer, for fixtures that need exact nibble sequences.
class NibbleWriter {
public:
    explicit NibbleWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void Nibble(uint32_t n);
    void Number(uint32_t v);
    void RunCount(uint32_t count);

private:
    std::vector<uint8_t>& m_out;
    bool m_high = false;
};

}  // namespace fontgen
