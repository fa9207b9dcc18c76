// Frame search, side information and the bit reservoir.
#include "sound/Mp3Api.h"

#include <cstring>

using namespace IMp3;

namespace {

// Bits per second, indexed by the header's version bit and then its bitrate index. Fifteen columns
// are enough because Mp3SyncFrame rejects index 15 before the side information is read.
constexpr u32 kBitrates[2][15] = {
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000,
     160000},
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000,
     256000, 320000},
};

constexpr u32 kRates[3][3] = {
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
    {11025, 12000, 8000},   // MPEG-2.5
};

u32 Mp3RateRow(const Mp3Header& h) {
    if (h.version)
        return 1;  // the reserved MPEG-2.5 + version 1 pairing decodes as MPEG-1
    return h.mpeg25 ? 2 : 0;
}

Mp3Header Mp3SplitHeader(u32 w) {
    Mp3Header h{};
    // The header bit is 0 for MPEG-2.5, hence the inversion. The sync test checks 11 set bits
    // rather than 12 so that such headers get this far.
    h.mpeg25 = ((w >> 20) & 1) ^ 1;
    h.version = (w >> 19) & 1;
    h.layer = (w >> 17) & 3;
    h.protection = (w >> 16) & 1;
    h.bitrateIndex = (w >> 12) & 15;
    h.rateIndex = (w >> 10) & 3;
    h.padding = (w >> 9) & 1;
    h.privateBit = (w >> 8) & 1;
    h.mode = (w >> 6) & 3;
    h.modeExt = (w >> 4) & 3;
    h.copyright = (w >> 3) & 1;
    h.original = (w >> 2) & 1;
    h.emphasis = w & 3;
    return h;
}

// MSB-first reader over the header buffer.
u32 Mp3HeaderBits(Mp3Stream* s, u32 n) {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 pos = s->headerBitPos++;
        u32 byte = pos >> 3;
        // Bits past the buffer read as zero, while headerBitPos still advances.
        u32 bit = byte < kHeaderBufBytes ? (s->headerBuf[byte] >> (7 - (pos & 7))) & 1 : 0;
        v = v << 1 | bit;
    }
    return v;
}

}  // namespace

u32 Mp3ReadSideInfo(Mp3Stream* s) {
    Mp3Header& h = s->header;
    u32 mono = h.mode == 3;
    u32 mpeg1 = h.version;
    // The side information is appended behind the header and optional checksum, so its length has
    // to be known first. The largest case, 6 + 32 bytes, fills headerBuf exactly.
    s->sideInfoLength = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    if (Mp3ReadInput(s, s->headerBuf + s->headerLength, s->sideInfoLength, s32(s->parsePos)) !=
        s->sideInfoLength)
        return 0;
    s->parsePos += s->sideInfoLength;

    s->channels = mono ? 1 : 2;
    s->granules = mpeg1 ? 2 : 1;
    s->headerBitPos = s->headerLength * 8;
    Mp3SideInfo& si = s->side;
    // Clearing first matters because some fields are not read on every path: region counts stay 0
    // with window switching, and preflag stays 0 here for MPEG-2.
    si = {};
    si.mainDataBegin = Mp3HeaderBits(s, mpeg1 ? 9 : 8);
    si.privateBits = Mp3HeaderBits(s, mpeg1 ? (mono ? 5 : 3) : (mono ? 1 : 2));
    if (mpeg1)
        for (u32 ch = 0; ch < s->channels; ++ch)
            si.scfsi[ch] = Mp3HeaderBits(s, 4);
    for (u32 gr = 0; gr < s->granules; ++gr) {
        for (u32 ch = 0; ch < s->channels; ++ch) {
            Mp3GranuleInfo& g = si.gr[gr][ch];
            g.part23Length = Mp3HeaderBits(s, 12);
            g.bigValues = Mp3HeaderBits(s, 9);
            g.globalGain = Mp3HeaderBits(s, 8);
            g.scalefacCompress = Mp3HeaderBits(s, mpeg1 ? 4 : 9);
            g.windowSwitching = Mp3HeaderBits(s, 1);
            if (g.windowSwitching) {
                g.blockType = Mp3HeaderBits(s, 2);
                g.mixedBlock = Mp3HeaderBits(s, 1);
                g.tableSelect[0] = Mp3HeaderBits(s, 5);
                g.tableSelect[1] = Mp3HeaderBits(s, 5);
                g.tableSelect[2] = 0;
                for (u32& gain : g.subblockGain)
                    gain = Mp3HeaderBits(s, 3);
            } else {
                for (u32& table : g.tableSelect)
                    table = Mp3HeaderBits(s, 5);
                g.region0Count = Mp3HeaderBits(s, 4);
                g.region1Count = Mp3HeaderBits(s, 3);
            }
            if (mpeg1)
                g.preflag = Mp3HeaderBits(s, 1);
            g.scalefacScale = Mp3HeaderBits(s, 1);
            g.count1Table = Mp3HeaderBits(s, 1);
        }
    }

    s->bitrate = kBitrates[h.version][h.bitrateIndex];
    s->sampleRate = kRates[Mp3RateRow(h)][h.rateIndex];
    // At 128000 bit/s and 44100 Hz this is 128000 * 144 / 44100 = 417 bytes, rounded down. With a
    // 4-byte header, 32 bytes of stereo side information and no padding, 381 bytes of main data
    // remain.
    s->frameLength = s->bitrate * (mpeg1 ? 144 : 72) / s->sampleRate;
    // Signed arithmetic is needed: bitrate index 0 gives a frame length of 0, so the difference is
    // negative and is clamped to no main data.
    s32 mainLength = s32(h.padding + s->frameLength) - s32(s->headerLength) - s32(s->sideInfoLength);
    s->mainDataLength = mainLength > 0 ? u32(mainLength) : 0;
    return 1;
}

u32 Mp3SyncFrame(Mp3Stream* s, s32 start) {
    if (start >= 0)
        s->parsePos = u32(start);
    u32 p0 = s->parsePos;
    u32 window = 0;
    for (;;) {
        if (s->parsePos - p0 > kSearchLimit)
            return 0;
        u8 byte;
        if (Mp3ReadInput(s, &byte, 1, s32(s->parsePos)) != 1)
            return 0;
        ++s->parsePos;
        // The window starts at zero, so the 0xFF test on its top byte cannot pass until four bytes
        // have been shifted in.
        window = window << 8 | byte;
        if ((window >> 24) != 0xFF || ((window >> 16) & 0xE0) != 0xE0)
            continue;
        Mp3Header h = Mp3SplitHeader(window);
        // Layer value 1 is the header code for Layer III; bitrate index 15 and rate index 3 have
        // no entry in the tables.
        if (h.bitrateIndex == 15 || h.rateIndex == 3 || h.layer != 1)
            continue;
        // The first accepted header fixes version and sample rate for the stream, and later
        // candidates that differ are passed over as false syncs. The channel mode is not compared,
        // so the channel count may change between frames.
        if (s->hasReference) {
            const Mp3Header& r = s->reference;
            if (h.version != r.version || h.mpeg25 != r.mpeg25 || h.rateIndex != r.rateIndex)
                continue;
        } else {
            s->reference = h;
            s->hasReference = 1;
        }
        s->header = h;
        for (u32 i = 0; i < 4; ++i)
            s->headerBuf[i] = u8(window >> (24 - 8 * i));
        s->headerLength = 4;
        // A cleared protection bit means a 16-bit checksum follows the header. It is stepped over,
        // not verified.
        if (h.protection == 0) {
            if (Mp3ReadInput(s, s->headerBuf + 4, 2, s32(s->parsePos)) != 2)
                return 0;
            s->parsePos += 2;
            s->headerLength = 6;
        }
        s->decodeFrame = Mp3DecodeFrame;
        s->readSideInfo = Mp3ReadSideInfo;
        return s->readSideInfo(s);
    }
}

u32 Mp3FillReservoir(Mp3Stream* s) {
    // Slides the upper half down when the frame would not fit. Main data stays below 1441 bytes,
    // so the fill is above 6700 here and over 2600 bytes of history survive, more than the 511
    // that mainDataBegin can reach back. The bit position moves by the same 4096 * 8 bits.
    if (s->reservoirFill + s->mainDataLength >= kReservoirBytes - 4) {
        std::memmove(s->reservoir, s->reservoir + 4096, 4096);
        s->reservoirFill -= 4096;
        s->bitPos -= 32768;
    }
    u8* dest = s->reservoir + s->reservoirFill;
    u32 got = Mp3ReadInput(s, dest, s->mainDataLength, s32(s->parsePos));
    // If the input ends inside the frame, the rest becomes zeros, so decoding never picks up stale
    // reservoir bytes.
    std::memset(dest + got, 0, s->mainDataLength - got);
    s->parsePos += s->mainDataLength;
    // The returned offset is where this frame's own bytes begin; Mp3DecodeFrame counts
    // mainDataBegin backwards from it.
    u32 start = s->reservoirFill;
    s->reservoirFill += s->mainDataLength;
    return start;
}
