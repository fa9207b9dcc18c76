// Layer III spectral decoding: scale factors, Huffman decoding, requantisation
// with reordering, joint stereo, alias reduction, IMDCT with overlap-add, and the
// frame decoder that runs them and the synthesis over each granule.
#include "sound/Mp3Api.h"
#include "sound/Mp3Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace IMp3;

// When set, Mp3Stereo gives short band 12 the intensity position of band 11 even if the right
// channel has data there. The default leaves such a band to the ordinary rule.
bool IMp3::s_lastShortBandAsOracle = false;

namespace {

// Every read stays inside the reservoir: past its end the bits are zero.
inline u32 Peek32(const u8* buf, u32 pos) {
    u32 byte = pos >> 3;
    if (byte >= kReservoirBytes)
        return 0;
    // Five bytes are needed for 32 valid bits at an arbitrary bit offset: at offset 7 the result
    // spans bits 7 to 38. The spare bytes behind the reservoir cover the reads at its last
    // positions.
    u64 w = u64(buf[byte]) << 32 | u64(buf[byte + 1]) << 24 | u64(buf[byte + 2]) << 16 |
            u64(buf[byte + 3]) << 8 | u64(buf[byte + 4]);
    return u32(w >> (8 - (pos & 7)));
}

inline u32 ReadBits(const u8* buf, u32& pos, u32 n) {
    // A zero width must leave early, since shifting a 32-bit value by 32 is undefined. Zero widths
    // do occur, for example for scale factors that are not transmitted.
    if (!n)
        return 0;
    u32 v = Peek32(buf, pos) >> (32 - n);
    pos += n;
    return v;
}

inline u32 BandsRow(const Mp3Header& h) {
    return h.version ? 1 : h.mpeg25 ? 2 : 0;
}

inline bool IsShort(const Mp3GranuleInfo& g) {
    return g.windowSwitching && g.blockType == 2;
}

inline bool IsMixed(const Mp3GranuleInfo& g) {
    return IsShort(g) && g.mixedBlock;
}

// Long bands a mixed block keeps below its short part.
inline u32 MixedLongBands(const Mp3Stream* s) {
    return s->header.version ? 8 : 6;
}

// Decodes one Huffman code of a slot; 0 when no code ends on this bit path.
inline u32 HuffDecode(const Tables& t, const HuffEntry* first, const u8* buf, u32& pos, u32& x, u32& y) {
    u32 bits = Peek32(buf, pos);
    // Two-level lookup: the next 8 bits pick an entry, and if the code is longer, subBits further
    // bits pick one in the second table. The position moves once, by the final entry's length, so
    // that length counts from the first bit of the code. On failure the position stays put.
    const HuffEntry* e = &first[bits >> 24];
    if (!e->length) {
        if (!e->subBits)
            return 0;
        e = &t.second[e->subIndex + ((bits << 8) >> (32 - e->subBits))];
        if (!e->length)
            return 0;
    }
    pos += e->length;
    x = e->x;
    y = e->y;
    return 1;
}

}  // namespace

void Mp3ReadScaleFactors(Mp3Stream* s, u32 gr, u32 ch) {
    const Tables& t = Mp3GetTables();
    const Mp3GranuleInfo& g = s->side.gr[gr][ch];
    Mp3ScaleFactors& sf = s->scalefac[gr][ch];
    u32 slen1 = t.slen[g.scalefacCompress & 15][0];
    u32 slen2 = t.slen[g.scalefacCompress & 15][1];
    u32 pos = u32(s->bitPos);
    if (IsShort(g)) {
        // Bands that are not transmitted, such as short band 12, must read as zero instead of
        // keeping the previous frame's values.
        std::memset(&sf, 0, sizeof(sf));
        u32 firstShort = 0;
        if (g.mixedBlock) {
            // A mixed block sends 8 long bands and then short bands from 3 up, window by window
            // within a band.
            for (u32 sfb = 0; sfb < 8; ++sfb)
                sf.l[sfb] = u8(ReadBits(s->reservoir, pos, slen1));
            firstShort = 3;
        }
        for (u32 sfb = firstShort; sfb < 12; ++sfb)
            for (u32 w = 0; w < 3; ++w)
                sf.s[sfb][w] = u8(ReadBits(s->reservoir, pos, sfb < 6 ? slen1 : slen2));
    } else {
        for (u32 group = 0; group < 4; ++group) {
            u32 first = t.scfsi[group][0], last = t.scfsi[group][1];
            // In the second granule a set scfsi bit reuses the first granule's factors for that
            // group, without consuming bits. The highest of the four bits belongs to group 0, so a
            // value of 4 shares group 1. This relies on granule 0 of the channel having been read
            // already.
            if (gr == 1 && (s->side.scfsi[ch] & (8u >> group))) {
                for (u32 sfb = first; sfb <= last; ++sfb)
                    sf.l[sfb] = s->scalefac[0][ch].l[sfb];
                continue;
            }
            for (u32 sfb = first; sfb <= last; ++sfb)
                sf.l[sfb] = u8(ReadBits(s->reservoir, pos, group < 2 ? slen1 : slen2));
        }
        // Long band 21 has no transmitted factor, yet Mp3Requantize reads it.
        sf.l[21] = 0;
    }
    s->bitPos = s32(pos);
}

void Mp3ReadScaleFactorsLsf(Mp3Stream* s, u32 ch) {
    const Tables& t = Mp3GetTables();
    Mp3GranuleInfo& g = s->side.gr[0][ch];
    Mp3ScaleFactors& sf = s->scalefac[0][ch];
    std::memset(&sf, 0, sizeof(sf));
    // For the right channel under intensity stereo, the low bit of scalefacCompress selects the
    // ratio scale in Mp3Stereo, so only the bits above it index the table here.
    u32 isRight = ch == 1 && s->header.mode == 1 && (s->header.modeExt & 1);
    u32 value = isRight ? (g.scalefacCompress >> 1) & 255 : g.scalefacCompress & 511;
    const LsfSlenRow& row = *t.lsf[isRight][value];
    // MPEG-2 side information carries no preflag bit; it follows from the table row and is stored
    // where Mp3Requantize looks for it.
    g.preflag = row.preflag;
    u32 block = IsShort(g) ? (g.mixedBlock ? 2 : 1) : 0;
    const u8* n = t.nrOfSfb[row.kind][block];
    u8 linear[45] = {};
    u8 maxPos[45] = {};
    u32 pos = u32(s->bitPos);
    u32 k = 0;
    // Factors arrive in four groups with one bit width per group. They are gathered in a flat list
    // first, because group borders need not match the band and window layout they are spread into
    // below.
    for (u32 group = 0; group < 4; ++group)
        for (u32 i = 0; i < n[group] && k < 45; ++i, ++k) {
            linear[k] = u8(ReadBits(s->reservoir, pos, row.slen[group]));
            // The largest value of the width marks an illegal intensity position: 3 bits give 7,
            // and 0 bits give 0, so an untransmitted position counts as illegal.
            maxPos[k] = u8((1u << row.slen[group]) - 1);
        }
    s->bitPos = s32(pos);

    u8 isMaxL[22] = {}, isMaxS[13] = {};
    if (block == 0) {
        for (u32 sfb = 0; sfb < 21; ++sfb) {
            sf.l[sfb] = linear[sfb];
            isMaxL[sfb] = maxPos[sfb];
        }
        isMaxL[21] = isMaxL[20];
    } else {
        u32 at = 0, firstShort = 0;
        if (block == 2) {
            for (u32 sfb = 0; sfb < 6; ++sfb, ++at) {
                sf.l[sfb] = linear[at];
                isMaxL[sfb] = maxPos[at];
            }
            firstShort = 3;
        }
        for (u32 sfb = firstShort; sfb < 12; ++sfb) {
            for (u32 w = 0; w < 3; ++w, ++at)
                sf.s[sfb][w] = linear[at];
            isMaxS[sfb] = maxPos[at - 1];
        }
        isMaxS[12] = isMaxS[11];
    }
    // Kept for Mp3Stereo, which runs after both channels have been read.
    if (isRight) {
        std::memcpy(s->isMaxL, isMaxL, sizeof(isMaxL));
        std::memcpy(s->isMaxS, isMaxS, sizeof(isMaxS));
    }
}

void Mp3DecodeSpectrum(Mp3Stream* s, u32 gr, u32 ch, u32 start) {
    const Tables& t = Mp3GetTables();
    const Mp3GranuleInfo& g = s->side.gr[gr][ch];
    const Bands& bands = t.bands[BandsRow(s->header)][s->header.rateIndex];
    const u8* buf = s->reservoir;
    u32 pos = u32(s->bitPos);
    // part23Length covers scale factors and Huffman data together, so the end is measured from the
    // granule's start and not from the current position.
    u32 end = start + g.part23Length;
    s32* values = s->values;

    // The 9-bit field can ask for up to 1022 lines, which would overrun the 576 available.
    u32 bigEnd = std::min<u32>(g.bigValues * 2, kLines);
    u32 region1, region2;
    // Window switching sends no region counts, so the borders are fixed. With region 2 ending at
    // the last line, the third region is empty.
    if (g.windowSwitching) {
        region1 = IsShort(g) && !g.mixedBlock ? 3 * bands.s[3] : bands.l[8];
        region2 = kLines;
    } else {
        // The counts can add up to 15 + 7 + 2 = 24, beyond the last band border at index 22, so
        // larger sums fall back to the end of the spectrum.
        u32 r1 = g.region0Count + 1, r2 = g.region0Count + g.region1Count + 2;
        region1 = r1 < 23 ? bands.l[r1] : kLines;
        region2 = r2 < 23 ? bands.l[r2] : kLines;
    }
    // Both borders are forced into the order region1, region2, bigEnd, so the loops below never
    // run backwards or past the big values.
    region1 = std::min(region1, bigEnd);
    region2 = std::min(std::max(region2, region1), bigEnd);

    u32 i = 0;
    const u32 regionEnd[3] = {region1, region2, bigEnd};
    for (u32 r = 0; r < 3; ++r) {
        const HuffTable& table = t.huff[g.tableSelect[r] & 31];
        u32 stop = regionEnd[r];
        // A table without codes stands for a region of zeros and takes no bits from the stream.
        if (!table.first) {
            for (; i < stop; ++i)
                values[i] = 0;
            continue;
        }
        u32 linbits = table.linbits;
        while (i < stop) {
            u32 x, y;
            // On an undecodable code the rest of the region becomes zero and the bit position does
            // not move. The next region then tries from there with its own table.
            if (!HuffDecode(t, table.first, buf, pos, x, y)) {
                for (; i < stop; ++i)
                    values[i] = 0;
                break;
            }
            s32 vx, vy;
            if (!linbits) {
                // Both sign bits from one read.
                u32 bits = Peek32(buf, pos);
                vx = s32(x);
                vy = s32(y);
                if (x) {
                    if (bits & 0x80000000u)
                        vx = -vx;
                    bits <<= 1;
                    ++pos;
                }
                if (y) {
                    if (bits & 0x80000000u)
                        vy = -vy;
                    ++pos;
                }
            } else {
                // In tables with linbits, 15 is an escape: the extra bits are added to it, so an
                // extra value of 10 gives 25. The stream order is x's extra bits, x's sign, then
                // the same for y, and zeros have no sign bit.
                if (x == 15)
                    x += ReadBits(buf, pos, linbits);
                vx = s32(x);
                if (x && ReadBits(buf, pos, 1))
                    vx = -vx;
                if (y == 15)
                    y += ReadBits(buf, pos, linbits);
                vy = s32(y);
                if (y && ReadBits(buf, pos, 1))
                    vy = -vy;
            }
            values[i] = vx;
            values[i + 1] = vy;
            i += 2;
        }
    }

    // count1: quadruples while the granule's bits last; one that crosses the end still counts.
    const HuffEntry* quad = t.huff[32 + (g.count1Table & 1)].first;
    while (pos < end && i < kLines) {
        u32 vwxy, unused;
        if (!HuffDecode(t, quad, buf, pos, vwxy, unused))
            break;
        // The bits of vwxy are taken from the highest down, and each set one is followed by a sign
        // bit. The value 9 with signs 1 and 0 gives -1, 0, 0, 1.
        for (u32 bit = 8; bit; bit >>= 1) {
            s32 v = 0;
            if (vwxy & bit)
                v = ReadBits(buf, pos, 1) ? -1 : 1;
            values[i++] = v;
        }
    }
    // The last quadruple may have run into the spare lines, so the count is capped at 576.
    // Everything from there on is cleared, as values is shared by both channels.
    u32 count = std::min<u32>(i, kLines);
    std::fill(values + count, values + kLines + kLinesSpare, 0);
    s->count[ch] = count;
    // The position is set to the declared end wherever decoding stopped. Leftover bits are skipped
    // and an overrun is undone, so the next channel starts at its right place.
    s->bitPos = s32(end);
}

void Mp3Requantize(Mp3Stream* s, u32 gr, u32 ch) {
    const Tables& t = Mp3GetTables();
    const Mp3GranuleInfo& g = s->side.gr[gr][ch];
    const Mp3ScaleFactors& sf = s->scalefac[gr][ch];
    const Bands& bands = t.bands[BandsRow(s->header)][s->header.rateIndex];
    const s32* values = s->values;
    float* xr = s->xr[ch];
    u32 count = s->count[ch];
    // Without decoded values the channel is silent. It must still be cleared, because stereo
    // processing and the transform read xr.
    if (!count) {
        std::memset(xr, 0, sizeof(s->xr[ch]));
        return;
    }
    float global = t.globalGain[g.globalGain & 255];
    u32 shift = 1 + g.scalefacScale;

    // Scales the magnitude through the power table and puts the sign back afterwards. Input lines
    // are consecutive while output lines are `step` apart, which lets one routine serve both long
    // bands and reordered short windows.
    auto requantize = [&](u32 from, u32 to, float gain, float* dest, u32 step) {
        for (u32 j = from; j < to && j < count; ++j, dest += step) {
            s32 v = values[j];
            u32 magnitude = u32(v < 0 ? -v : v);
            float x = t.pow43[magnitude] * gain;
            *dest = v < 0 ? -x : x;
        }
    };

    // Long blocks write every line below count; reordered short windows may
    // leave gaps, so they start from zeros.
    if (IsShort(g))
        std::memset(xr, 0, sizeof(s->xr[ch]));
    else
        std::memset(xr + count, 0, sizeof(float) * (kLines + kLinesSpare - count));
    // A long block uses the 22 long bands, a pure short block none, and a mixed block just those
    // below its short part.
    u32 longBands = IsShort(g) ? (g.mixedBlock ? MixedLongBands(s) : 0) : 22;
    for (u32 sfb = 0; sfb < longBands; ++sfb) {
        // The scale bit doubles the step. With factor 3, a pretab entry of 2 and scalefacScale 1,
        // the index is 2 * (3 + 2) = 10.
        u32 exponent = shift * (sf.l[sfb] + (g.preflag ? t.pretab[sfb] : 0));
        float gain = global * t.gainHalf[exponent & 255];
        requantize(bands.l[sfb], bands.l[sfb + 1], gain, xr + bands.l[sfb], 1);
    }
    if (!IsShort(g))
        return;
    // Short windows are stored window by window inside a band; the short IMDCT
    // reads them interleaved (line 3k + window).
    for (u32 sfb = g.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
        u32 width = bands.s[sfb + 1] - bands.s[sfb];
        u32 base = 3 * bands.s[sfb];
        // Bands rise in frequency, so once one starts at or beyond the decoded count the remaining
        // ones hold only zeros, which the clearing above has already written.
        if (base >= count)
            break;
        for (u32 w = 0; w < 3; ++w) {
            float gain = global * t.gainTwo[g.subblockGain[w] & 7] * t.gainHalf[(shift * sf.s[sfb][w]) & 255];
            requantize(base + w * width, base + (w + 1) * width, gain, xr + base + w, 3);
        }
    }
}

namespace {

void MidSide(float* l, float* r, u32 from, u32 to) {
    // The factor is 1 / sqrt(2), which keeps the total energy: a mid of 1 with a side of 0 gives
    // about 0.707 in both channels.
    const float k = 0.70710677f;
    for (u32 i = from; i < to; ++i) {
        float m = l[i], side = r[i];
        l[i] = (m + side) * k;
        r[i] = (m - side) * k;
    }
}

// Settings shared by the bands of one granule. On entry l holds the common signal for intensity
// bands, and both l and r are rewritten in place.
struct IntensityContext {
    const Tables* t;
    bool mpeg1;
    bool ms;
    u32 scale;
    float* l;
    float* r;
};

// One band of lines (first, count, step) above the intensity bound.
void IntensityBand(const IntensityContext& c, u32 position, u32 illegal, u32 first, u32 count, u32 step) {
    // MPEG-1 positions take 4 bits: 7 and above mean no intensity.
    if (position == illegal || (c.mpeg1 && position >= 7)) {
        // An illegal position switches intensity off for the band, so its lines are treated as
        // mid/side if that is enabled and otherwise stay as they are.
        for (u32 j = 0, i = first; j < count; ++j, i += step) {
            if (c.ms) {
                const float k = 0.70710677f;
                float m = c.l[i], side = c.r[i];
                c.l[i] = (m + side) * k;
                c.r[i] = (m - side) * k;
            }
        }
        return;
    }
    float kl, kr;
    if (c.mpeg1) {
        kl = c.t->isRatio1[position][0];
        kr = c.t->isRatio1[position][1];
    } else {
        kl = c.t->isRatio2[c.scale][position & 31][0];
        kr = c.t->isRatio2[c.scale][position & 31][1];
    }
    for (u32 j = 0, i = first; j < count; ++j, i += step) {
        // The source line is read before l is overwritten, since both outputs derive from it.
        float v = c.l[i];
        c.l[i] = v * kl;
        c.r[i] = v * kr;
    }
}

}  // namespace

void Mp3Stereo(Mp3Stream* s, u32 gr) {
    // The extension bits have meaning only in joint stereo, which is mode 1. This step needs both
    // channels requantised, as it mixes their lines.
    if (s->channels != 2 || s->header.mode != 1)
        return;
    const Tables& t = Mp3GetTables();
    bool ms = s->header.modeExt & 2;
    bool is = s->header.modeExt & 1;
    float* l = s->xr[0];
    float* r = s->xr[1];
    // Reordered short windows spread a band's values over the whole band.
    u32 extent = IsShort(s->side.gr[gr][0]) || IsShort(s->side.gr[gr][1]) ? kLines
                                                                          : std::max(s->count[0], s->count[1]);
    if (!is) {
        if (ms)
            MidSide(l, r, 0, extent);
        return;
    }
    // The right channel carries the positions; MPEG-1 marks position 7 illegal,
    // MPEG-2 the largest value of the band's bit length.
    const Mp3GranuleInfo& g = s->side.gr[gr][1];
    const Mp3ScaleFactors& sf = s->scalefac[gr][1];
    const Bands& bands = t.bands[BandsRow(s->header)][s->header.rateIndex];
    bool mpeg1 = s->header.version;
    IntensityContext c{&t, mpeg1, ms, g.scalefacCompress & 1, l, r};
    auto illegalL = [&](u32 sfb) -> u32 { return mpeg1 ? 7 : s->isMaxL[sfb]; };
    auto illegalS = [&](u32 sfb) -> u32 { return mpeg1 ? 7 : s->isMaxS[sfb]; };

    u32 longLimit = 22;  // long bands handled by the long rule
    u32 longBound = 0;   // first long band above the right channel's last non-zero line
    if (IsShort(g)) {
        u32 firstShort = g.mixedBlock ? 3 : 0;
        bool shortHasData = false;
        // Each window has its own bound, so intensity may start at band 5 in one window and at
        // band 9 in another.
        for (u32 w = 0; w < 3; ++w) {
            u32 bound = firstShort;
            // Searches from the top band down for the last one in which the right channel has a
            // non-zero line. Intensity starts in the band above it, and a window without data
            // starts at firstShort.
            for (u32 sfb = 13; sfb-- > firstShort;) {
                u32 width = bands.s[sfb + 1] - bands.s[sfb];
                u32 base = 3 * bands.s[sfb] + w;
                bool nonZero = false;
                for (u32 f = 0; f < width && !nonZero; ++f)
                    nonZero = r[base + 3 * f] != 0.0f;
                if (nonZero) {
                    bound = sfb + 1;
                    shortHasData = true;
                    break;
                }
            }
            for (u32 sfb = firstShort; sfb < 13; ++sfb) {
                u32 width = bands.s[sfb + 1] - bands.s[sfb];
                u32 base = 3 * bands.s[sfb] + w;
                // The oracle's rule (tests only): the last band always takes the
                // position of band 11, over the mid of its lines.
                const bool oracle12 = sfb == 12 && sfb < bound && IMp3::s_lastShortBandAsOracle;
                // Below the bound the right channel holds real data, so the band is at most
                // mid/side coded. Lines of one window lie three apart, hence the conversion one
                // line at a time.
                if (sfb < bound && !oracle12) {
                    if (ms)
                        for (u32 f = 0; f < width; ++f) {
                            u32 i = base + 3 * f;
                            MidSide(l + i, r + i, 0, 1);
                        }
                    continue;
                }
                u32 band = sfb < 12 ? sfb : 11;  // the last band takes the position of the one before
                if (oracle12 && ms && sf.s[band][w] != illegalS(band))
                    for (u32 f = 0; f < width; ++f) l[base + 3 * f] += r[base + 3 * f];
                IntensityBand(c, sf.s[band][w], illegalS(band), base, width, 3);
            }
        }
        if (!g.mixedBlock)
            return;
        longLimit = MixedLongBands(s);
        // Non-zero short bands lie above all the long ones, so the whole long part of the mixed
        // block is below the intensity bound and gets mid/side at most.
        if (shortHasData) {
            if (ms)
                MidSide(l, r, 0, bands.l[longLimit]);
            return;
        }
    }
    u32 last = 0;
    bool any = false;
    for (u32 i = bands.l[longLimit]; i-- > 0;)
        if (r[i] != 0.0f) {
            last = i;
            any = true;
            break;
        }
    // Moves to the first band that starts beyond the last non-zero line. If bands start at 0, 4
    // and 8 and the last such line is 5, the bound is band 2. With an empty right channel it stays
    // 0 and intensity covers the whole range.
    if (any)
        while (longBound < longLimit && bands.l[longBound] <= last)
            ++longBound;
    if (ms)
        MidSide(l, r, 0, bands.l[longBound]);
    for (u32 sfb = longBound; sfb < longLimit; ++sfb) {
        // Band 21 has no position of its own and takes that of band 20.
        u32 band = sfb < 21 ? sfb : 20;
        IntensityBand(c, sf.l[band], illegalL(band), bands.l[sfb], bands.l[sfb + 1] - bands.l[sfb], 1);
    }
}

void Mp3AliasReduce(float* xr, u32 limit) {
    const Tables& t = Mp3GetTables();
    for (u32 sb = 1; sb < limit && sb < 32; ++sb) {
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (u32 i = 0; i < 8; ++i) {
            float a = lo[-s32(i)], b = hi[i];
            lo[-s32(i)] = a * t.cs[i] - b * t.ca[i];
            hi[i] = b * t.cs[i] + a * t.ca[i];
        }
    }
}

void Mp3ImdctLong(const float* in, float* out, float* overlap, u32 blockType) {
    const Tables& t = Mp3GetTables();
    float y[18] = {};
    for (u32 k = 0; k < 18; ++k) {
        float x = in[k];
        if (x == 0.0f)
            continue;
        const float* c = t.imdctLongCos[k];
        for (u32 j = 0; j < 18; ++j)
            y[j] += x * c[j];
    }
    // Only 18 of the 36 outputs need cosine sums; symmetry supplies the rest. The first half is
    // mirrored with its sign flipped, the second half with its sign kept.
    float z[36];
    for (u32 i = 0; i < 9; ++i) {
        z[i] = y[i];
        z[17 - i] = -y[i];
        z[18 + i] = y[9 + i];
        z[35 - i] = y[9 + i];
    }
    const float* w = t.imdctWindow[blockType & 3];
    for (u32 i = 0; i < 18; ++i) {
        // The windowed first half is added to the tail saved from the previous granule, and the
        // second half then becomes the new tail. The overlap must therefore be read before it is
        // replaced.
        out[i] = z[i] * w[i] + overlap[i];
        overlap[i] = z[18 + i] * w[18 + i];
    }
}

void Mp3ImdctShort(const float* in, float* out, float* overlap) {
    const Tables& t = Mp3GetTables();
    float z[36] = {};
    for (u32 w = 0; w < 3; ++w) {
        float y[12] = {};
        for (u32 k = 0; k < 6; ++k) {
            float x = in[3 * k + w];
            const float* c = t.imdctShortCos[k];
            for (u32 i = 0; i < 12; ++i)
                y[i] += x * c[i];
        }
        // The three 12-sample windows start at 6, 12 and 18 and overlap by half, so they are
        // summed. Samples 0 to 5 and 30 to 35 stay zero, which gives the same 36-sample span as a
        // long block.
        for (u32 i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * t.shortWindow[i];
    }
    for (u32 i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[18 + i];
    }
}

namespace {

// IMDCT of one granule and channel into 18 time slots of 32 subbands.
void Transform(Mp3Stream* s, u32 gr, u32 ch, u32 subbands, float (*slots)[32]) {
    const Mp3GranuleInfo& g = s->side.gr[gr][ch];
    float* xr = s->xr[ch];
    if (!IsShort(g))
        Mp3AliasReduce(xr, subbands);
    for (u32 sb = 0; sb < 32; ++sb) {
        float out[18];
        float* overlap = s->overlap[ch][sb];
        const float* in = xr + 18 * sb;
        // A subband without data has a transform of zero, so its output is just the saved tail,
        // and the tail is then empty. It cannot be skipped altogether, or the end of the previous
        // granule would be lost.
        if (sb >= subbands) {
            std::memcpy(out, overlap, sizeof(out));
            std::memset(overlap, 0, sizeof(out));
        } else if (IsShort(g) && !(g.mixedBlock && sb < 2)) {
            Mp3ImdctShort(in, out, overlap);
        } else {
            // The two lowest subbands of a mixed block use the normal window, type 0, although the
            // granule's block type is 2.
            u32 type = g.windowSwitching && !IsShort(g) ? g.blockType : 0;
            Mp3ImdctLong(in, out, overlap, type);
        }
        // Odd time samples of odd subbands change sign to undo the frequency inversion of the
        // polyphase filter bank.
        if (sb & 1)
            for (u32 i = 1; i < 18; i += 2)
                out[i] = -out[i];
        for (u32 i = 0; i < 18; ++i)
            slots[i][sb] = out[i];
    }
}

// 18 time slots of one channel into PCM at a step of `step` samples.
void Synthesize(Mp3Stream* s, u32 ch, float (*slots)[32], s16* out, u32 step) {
    for (u32 slot = 0; slot < 18; ++slot) {
        // The matrixing step must come first, as it supplies the newest vector that the window
        // step reads. Each slot yields 32 samples, so 18 slots make 576. The history in synth
        // carries over between slots and granules, so it is kept per channel.
        Mp3Matrix(slots[slot], &s->synth[ch]);
        Mp3Window(&s->synth[ch], out + slot * 32 * step, step);
    }
}

}  // namespace

void Mp3DecodeFrame(Mp3Stream* s) {
    u32 start = Mp3FillReservoir(s);
    // Main data may begin in earlier frames' bytes. If this frame's bytes start at 1000 and
    // mainDataBegin is 300, decoding starts at byte 700, or bit 5600.
    s->bitPos = (s32(start) - s32(s->side.mainDataBegin)) * 8;
    // The data reaches back before the start of the reservoir, as can happen after joining a
    // stream midway. Nothing is produced, but this frame's bytes remain stored for the frames that
    // follow.
    if (s->bitPos < 0)
        return;
    // The layout fixed at opening wins over the frame's own channel count; zero means none was
    // set.
    u32 outChannels = s->outChannels ? s->outChannels : s->channels;
    s16* pcm = reinterpret_cast<s16*>(s->pcm);
    for (u32 gr = 0; gr < s->granules; ++gr) {
        bool anyShort = false;
        for (u32 ch = 0; ch < s->channels; ++ch) {
            // Taken before the scale factors are read, because the granule's bit length includes
            // them.
            u32 granuleStart = u32(s->bitPos);
            if (s->header.version)
                Mp3ReadScaleFactors(s, gr, ch);
            else
                Mp3ReadScaleFactorsLsf(s, ch);
            // The order is fixed: the scale factor reader leaves bitPos at the first Huffman bit,
            // and the values must be requantised before the next channel overwrites the shared
            // buffer.
            Mp3DecodeSpectrum(s, gr, ch, granuleStart);
            Mp3Requantize(s, gr, ch);
            anyShort = anyShort || IsShort(s->side.gr[gr][ch]);
        }
        Mp3Stereo(s, gr);

        // Subbands with data, plus the one alias reduction may reach from below.
        u32 extent = 0;
        // The larger count serves both channels, since stereo processing can move lines from one
        // into the other.
        for (u32 ch = 0; ch < s->channels; ++ch)
            extent = std::max(extent, s->count[ch]);
        u32 subbands = anyShort ? 32 : std::clamp<u32>((extent + 25) / 18, 2, 32);

        s16* out = pcm + gr * 576 * outChannels;
        alignas(16) float slots[18][32];
        if (s->channels == outChannels) {
            for (u32 ch = 0; ch < s->channels; ++ch) {
                Transform(s, gr, ch, subbands, slots);
                Synthesize(s, ch, slots, out + ch, outChannels);
            }
        } else if (outChannels == 2) {
            // A single-channel frame in a stereo stream plays on both sides.
            Transform(s, gr, 0, subbands, slots);
            // Just channel 0's synthesis state advances here; the right side is a copy of the
            // finished samples.
            Synthesize(s, 0, slots, out, 2);
            for (u32 i = 0; i < 576; ++i)
                out[2 * i + 1] = out[2 * i];
        } else {
            // A stereo frame in a single-channel stream is averaged.
            s16 both[2][576];
            for (u32 ch = 0; ch < 2; ++ch) {
                Transform(s, gr, ch, subbands, slots);
                Synthesize(s, ch, slots, both[ch], 1);
            }
            // The sum is formed in 32 bits, so two samples of 32767 average to 32767 without
            // overflow. The shift rounds down, so a sum of -3 gives -2.
            for (u32 i = 0; i < 576; ++i)
                out[i] = s16((s32(both[0][i]) + s32(both[1][i])) >> 1);
        }
        // Counted in bytes: 576 samples of 2 bytes are 1152 per output channel, so a stereo
        // granule adds 2304.
        s->produced += outChannels * 1152;
    }
}
