#pragma once
// Glyph records: 8-bit coverage rasters in a run-length code of 4-bit nibbles
// (low nibble of each byte first). A range's data block is the records of
// consecutive characters, nothing else. Glyph tables keyed by the character,
// coverage histograms, kerning profiles and the pen that lays text out.
//
// Records come from files: every reader is bounded by the data's end, and a
// record that runs past it, has a bad mode or a run longer than its pixels
// makes the reader fail (the operations then report the end of the glyph).

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct FntRleReader {
    const u8* cur;
    const u8* end;
    u32 highPending;
    u32 width;
    u32 height;
    u32 top;
    u32 pixelsLeft;
    u32 runLeft;
    u8 value;
    u32 mode;
    u32 failed;  // the record is damaged: nothing more is delivered
};

// The sixteen coverage levels of mode-1 records.
extern const u8 FntRleLevels[16];

// False when the header or the first run is damaged.
bool FntRleOpen(FntRleReader* r, const u8* record, const u8* end);
u32 FntRleReadPixel(FntRleReader* r, u8* value);
u32 FntRleReadRun(FntRleReader* r, u8* value, u32* length);
// count 0xFFFFFFFF: to the end. 0 when the glyph ended (or failed) first.
u32 FntRleSkip(FntRleReader* r, u32 count);
const u8* FntRleEnd(const FntRleReader* r);

struct FntProfile {
    u32 left[4];
    u32 width[4];
    u32 hasProfile;
};

struct FntGlyph {
    u32 offset;
    FntProfile profile;
    u32 range;
};

struct FntGlyphSlot {
    FntGlyph glyph;
    u16 code;  // 0: empty
    u32 next;  // 0: end of the chain
};

struct FntGlyphTable {
    TArray<FntGlyphSlot> slots{4};
    u32 mask = 2047;
};

void FntGlyphTableSize(FntGlyphTable* table, u32 count);
void FntGlyphTableInsert(FntGlyphTable* table, u16 code, const FntGlyph& glyph);
FntGlyph* FntGlyphTableFind(FntGlyphTable* table, u16 code);
// The next occupied slot after previous (null: the first) in array order.
FntGlyph* FntGlyphTableNext(FntGlyphTable* table, const FntGlyph* previous, u16* outCode);

// The record's size in bytes, or 0 when it is damaged or runs past size.
u32 FntGlyphParse(FntGlyph* glyph, const u8* data, u32 size, u32 offset, u32 range);
bool FntIsLetter(u16 code);
void FntGlyphProfile(FntGlyph* glyph, const u8* data, u32 size, u32 lineHeight, u32 threshold,
                     bool isLetter);
struct FntSize {
    u32 width;
    u32 height;
};
FntSize FntGlyphBounds(const FntGlyph* glyph, const u8* data, u32 size);
struct FntClip {
    u32 x0, y0, x1, y1;
};
// Draws the coverage by maximum into an 8-bit buffer; dst receives glyph column
// x0 of line row y0.
void FntGlyphBlit(const FntGlyph* glyph, const u8* data, u32 size, u8* dst, u32 pitch,
                  FntClip clip);

struct FntPen {
    u32 x;
    u32 right[4];
};
void FntPenClear(FntPen* pen);
void FntPenSet(FntPen* pen, u32 x);
u32 FntPenPlace(FntPen* pen, const FntProfile& profile, u32 spacing, u32 afterProfiled);
u32 FntPenAdvance(FntPen* pen, const FntProfile& profile, u32 amount);
u32 FntPenSkip(FntPen* pen, u32 width);

struct FntHistogram {
    u32 count[256];
};
// False when a record is damaged or runs past end (the counts so far stay).
bool FntHistBuild(FntHistogram* h, const u8* start, const u8* end);
u32 FntHistMode(const FntHistogram* h, u32 low, u32 high);
u32 FntHistPercentile(const FntHistogram* h, u32 low, u32 high, u32 percent);
