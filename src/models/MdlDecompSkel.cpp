// Chunk 3001 (stored skeleton) into chunk 4001, with the merge of the
// animation files that chunk 3005 lists.
#include "models/MdlDecomp.h"
#include "models/MdlDecompPriv.h"
#include "models/MdlFormat.h"

#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <string>

namespace IMdlDecomp {
namespace {

// Only these 44 bytes are copied from the file. The runtime header is longer: its fields from 0x2C
// on start at zero and are filled in as the optional sections are read.
constexpr u32 kStoredHeader = 44;
// A sound event with this sequence id is kept even when the final table has no such sequence; it
// then gets the index 0x10000.
constexpr u32 kAmbientSequence = 0xD3BDF2C9u;
constexpr u32 kMaxSources = 256;  // the source byte of a sequence
// The model's own list has depth 0. Files named at depth 7 are still merged, but their own lists
// are not opened, which also ends the recursion when files list each other.
constexpr u32 kMaxMergeDepth = 8;

// Unpacks n key times. Each value is coded against the two before it, so p1 and p0 must be shifted
// after every key; both start at 0 for a new track.
bool Times(In& in, u32 n, Out& out) {
    u32 p1 = 0, p0 = 0;
    for (u32 k = 0; k < n; ++k) {
        u32 v;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(&in.p, in.end, &v, p1, p0)) return false;
        Put32(out, v);
        p0 = p1;
        p1 = v;
    }
    return true;
}

// On a short input nothing is appended and the cursor stays put.
bool Copy(In& in, u64 n, Out& out) {
    const u8* b;
    if (!in.Take(n, &b)) return false;
    PutBytes(out, b, n);
    return true;
}

// Turns n packed keys of three words into quaternions of four floats, 16 bytes per key. Each word
// is a delta to the same word of the previous key, so keys can't be skipped or read out of order.
bool Rotations(In& in, u32 n, Out& out) {
    u16 ax = 0, ay = 0, az = 0;
    float prev[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < n; ++k) {
        if (!ExpandSignedDeltaVLEToWord(&in.p, in.end, &ax, ax) || !ExpandSignedDeltaVLEToWord(&in.p, in.end, &ay, ay) ||
            !ExpandSignedDeltaVLEToWord(&in.p, in.end, &az, az))
            return false;
        float q[4];
        MdlDecompRotation(ax, ay, az, q);
        // A quaternion and its negation are the same rotation, but blending between opposite signs
        // takes the long way round. The first key gets w >= 0, later ones a non-negative dot
        // product with their predecessor: after (0,0,0,1), a key (0,0,0,-1) has dot -1 and is
        // negated.
        bool flip = k == 0 ? q[3] < 0 : q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] < 0;
        for (float& c : q)
            if (flip) c = -c;
        for (float c : q) {
            u8 b[4];
            std::memcpy(b, &c, 4);
            PutBytes(out, b, 4);
        }
        // Holds the key as written, after any flip, so that the next sign test follows the output
        // and not the stored sign.
        std::memcpy(prev, q, sizeof prev);
    }
    return true;
}

// Splits what is interleaved in the file: the 16-byte record heads go straight to out, while
// counts and keys gather in tracks and follow after the last head. For two bones the result is
// head, head, track, track.
bool BoneTracks(In& in, u32 n, Out& out) {
    Out tracks;
    for (u32 k = 0; k < n; ++k) {
        const u8* h;
        if (!in.Take(22, &h)) return false;
        PutBytes(out, h, 16);
        // Key counts of three tracks. The first and third have 12-byte values and are copied; the
        // middle one holds packed rotations and needs decoding.
        u16 p = LeGet16(h + 16), r = LeGet16(h + 18), s = LeGet16(h + 20);
        Put16(tracks, p);
        Put16(tracks, r);
        Put16(tracks, s);
        if (!Times(in, p, tracks) || !Copy(in, u64(p) * 12, tracks) || !Times(in, r, tracks) ||
            !Rotations(in, r, tracks) || !Times(in, s, tracks) || !Copy(in, u64(s) * 12, tracks))
            return false;
    }
    out.insert(out.end(), tracks.begin(), tracks.end());
    return true;
}

// Same split as BoneTracks, with 20-byte heads and two tracks of 12-byte values.
bool TexAnims(In& in, u32 n, Out& out) {
    Out tracks;
    for (u32 k = 0; k < n; ++k) {
        const u8* h;
        if (!in.Take(24, &h)) return false;
        PutBytes(out, h, 20);
        u16 a = LeGet16(h + 20), b = LeGet16(h + 22);
        Put16(tracks, a);
        Put16(tracks, b);
        if (!Times(in, a, tracks) || !Copy(in, u64(a) * 12, tracks) || !Times(in, b, tracks) ||
            !Copy(in, u64(b) * 12, tracks))
            return false;
    }
    out.insert(out.end(), tracks.begin(), tracks.end());
    return true;
}

// Runtime sequences and events of one skeleton source.
struct Source {
    // Byte 0 is the source index, bytes 1 to 4 the id, and bytes 13 and 14 the first event and the
    // one past the last.
    const u8* sequences;  // 23-byte records
    u32 sequenceCount;
    // The pointers are borrowed, from the stored model, its converted sequences or a buffer in
    // Merge::keep, and must not outlive them.
    const u8* times;  // event times, then values
    const u8* values;
    u32 eventCount;
};

struct Merge {
    BloatContext& ctx;
    std::u16string modelDir;  // empty: relative names cannot be resolved
    // Taken from the model; an animation file whose values differ is refused.
    u32 signature, visibility, trackCount;
    std::vector<Source> sources;
    // Growing the outer vector moves the inner ones without moving their heap bytes, so pointers
    // in earlier sources stay valid.
    std::vector<std::vector<u8>> keep;  // the files' bytes the sources point into
};

bool IsAbsolute(const std::u16string& path) {
    return !path.empty() && (path[0] == u'\\' || path[0] == u'/' || (path.size() > 1 && path[1] == u':'));
}

// Takes over the handle and closes it whether or not the read worked. An empty result stands for a
// failed read as well as an empty file.
std::vector<u8> ReadFile(HFile file) {
    std::vector<u8> bytes;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    if (data) bytes.assign(data, data + size);
    if (data) FileFreeData(file, data);
    HandleClose(file);
    return bytes;
}

// A file that can't be merged is logged and left out; the conversion itself goes on.
void Failed(const std::u16string& name) {
    LogPrintA(2, "failed to combine skeleton %S", name.c_str());
}

void MergeList(Merge& m, const u8* list, u32 listSize, u32 depth);

// One listed animation file, by its name relative to the model's directory.
void MergeFile(Merge& m, const std::u16string& name, u32 depth) {
    // A non-zero id means the name encodes an archive file; otherwise it is a path on disk.
    u32 id = FileNameToId(name.c_str());
    std::u16string path;
    HFile file;
    if (id) {
        file = ArchiveHasDefault() ? ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, kFileRead, nullptr) : nullptr;
        if (!file) {
            LogPrintA(2, "MdlBloat: unable to find anim file 0x%x", id);
            return Failed(name);
        }
    } else {
        // Absolute names, and relative ones without a model directory, are not
        // valid in a list.
        if (IsAbsolute(name) || m.modelDir.empty()) return Failed(name);
        char16_t full[520];
        PathCombine(full, m.modelDir.c_str(), name.c_str(), 520);
        path = full;
        file = FileOpen(full, kFileRead, nullptr);
        if (!file) {
            LogPrintA(2, "MdlBloat: unable to find anim file %S", full);
            return Failed(name);
        }
    }
    std::vector<u8> bytes = ReadFile(file);
    if (bytes.empty()) {
        LogPrintA(2, "MdlBloat: unable to lock file %x", id);
        return Failed(name);
    }
    if (!RiffGetType(u32(bytes.size()), bytes.data())) {
        LogPrintA(2, "failed to create riff");
        return Failed(name);
    }
    HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(bytes.size()), bytes.data());
    u32 size = 0;
    const u8* chunk = static_cast<const u8*>(RiffGetChunk(riff, 4001, &size));
    MdlSkelLayout layout;
    // The walk must succeed and end exactly at the chunk's size. The header comparisons below read
    // the chunk only after this holds, because they sit in the else branches.
    bool parsed = chunk && MdlSkelWalk(size, chunk, &layout) == 0 && layout.end == size;
    const char* mismatch = nullptr;
    if (!parsed)
        mismatch = "MdlBloat: Parse error";
    else if (LeGet32(chunk + 0x0C) != m.signature)
        mismatch = "MdlBloat: Model signatures differ";
    else if (LeGet32(chunk + 0x2C) != m.trackCount)
        mismatch = "MdlBloat: Animation counts differ";
    else if (LeGet32(chunk + 0x10) != m.visibility)
        mismatch = "MdlBloat: Vis signatures differ";
    // The model itself is source 0, so at most 255 files fit before an index would no longer go
    // into the source byte.
    if (mismatch || m.sources.size() >= kMaxSources) {
        if (chunk) RiffReleaseChunk(riff, 4001);
        HandleClose(riff);
        if (mismatch) LogPrintA(2, "%s", mismatch);
        return Failed(name);
    }
    // The sources point into a copy that lives as long as the merge.
    std::vector<u8> copy(chunk, chunk + size);
    // Must come after the copy, since chunk belongs to the riff.
    RiffReleaseChunk(riff, 4001);
    HandleClose(riff);
    m.keep.push_back(std::move(copy));
    const u8* c = m.keep.back().data();
    // Events are laid out as all 4-byte times followed by all 1-byte values, so the values start
    // count * 4 bytes in.
    Source s{c + layout.offset[kSkSequences], layout.count[kSkSequences], c + layout.offset[kSkEvents],
             c + layout.offset[kSkEvents] + u64(layout.count[kSkEvents]) * 4, layout.count[kSkEvents]};
    // Added before the file's own list is followed, which gives a file a lower index than those it
    // lists. The lower index wins when two sources share an id.
    m.sources.push_back(s);
    // Names are packed one after another, each ended by a zero unit.
    m.ctx.mergedNames.insert(m.ctx.mergedNames.end(), name.begin(), name.end());
    m.ctx.mergedNames.push_back(0);
    ++m.ctx.mergedCount;

    // The file's own list, from its stored form.
    if (depth + 1 >= kMaxMergeDepth) return;
    // Archive files are opened again through stream 0 to reach chunk 3005, as the bloated stream
    // above was read for chunk 4001. From here on a failure is silent and leaves the file itself
    // merged.
    HFile stored = !id ? FileOpen(path.c_str(), kFileRead, nullptr)
                   : ArchiveHasDefault() ? ArchiveFileOpen(nullptr, id, 0, kFileRead, nullptr)
                                         : nullptr;
    if (!stored) return;
    std::vector<u8> storedBytes = ReadFile(stored);
    if (storedBytes.empty() || !RiffGetType(u32(storedBytes.size()), storedBytes.data())) return;
    HRiff sr = RiffOpen(RIFF_IN_PLACE, u32(storedBytes.size()), storedBytes.data());
    u32 listSize = 0;
    const u8* list = static_cast<const u8*>(RiffGetChunk(sr, 3005, &listSize));
    if (list) {
        // The chunk and storedBytes have to stay alive through the recursion, as the list is read
        // while its files are being merged.
        MergeList(m, list, listSize, depth + 1);
        RiffReleaseChunk(sr, 3005);
    }
    HandleClose(sr);
}

// Reads version 1, a count, and then that many zero-terminated names of 16-bit units. Other
// versions and empty lists merge nothing.
void MergeList(Merge& m, const u8* list, u32 listSize, u32 depth) {
    In in{list, list + listSize};
    u32 version, count;
    if (!in.U32(&version) || !in.U32(&count) || version != 1 || count == 0) return;
    for (u32 k = 0; k < count; ++k) {
        std::u16string name;
        u16 unit;
        while (in.U16(&unit) && unit) name += char16_t(unit);
        // An empty name also ends the list, so a count larger than the names present stops at the
        // end of the bytes.
        if (name.empty()) return;
        MergeFile(m, name, depth);
    }
}

}  // namespace

// Reads the stored sections in their fixed order with one cursor, each into its own buffer, and
// joins them in runtime order at the end. A chunk of 4 bytes or less succeeds and leaves out
// untouched. The read order can't be changed, because a section's start is known only from the end
// of the one before.
bool ConvertSkeleton(BloatContext& ctx, u32 size, const u8* data, const u8* list, u32 listSize, Out& out) {
    if (size <= 4) return true;
    if (size < kStoredHeader) return false;
    Out header(data, data + kStoredHeader);
    header.resize(kMdlSkeletonHeader, 0);
    const u8* h = data;
    u32 flags = LeGet32(h + 8);
    ctx.skeletonFlags = LeGet32(h + 0x1C);
    In in{data + kStoredHeader, data + size};
    Out sec[kSkSectionCount];
    u32 n = LeGet32(h + 0x14);
    if (!Copy(in, u64(n) * 16, sec[kSkBounds])) return false;
    ctx.bounds = sec[kSkBounds];
    ctx.boundsCount = n;
    std::vector<u8> soundRecords;  // widened to 21 bytes
    u32 soundCount = 0;
    struct Raw {
        // For example {0x40, kSkColors, 8, 4, 8, 0x50, 2}: under flag 0x40, records with an 8-byte
        // head, an entry count at byte 4 and 8-byte entries, and the record count stored as 2
        // bytes at header 0x50. A record with 3 entries takes 8 + 3 * 8 = 32 bytes.
        u32 flag, section, h, countAt, e, headerAt, headerBytes;
    };
    // Sections taken as they are, by their flag: record shape and header field.
    const Raw raws[] = {
        {0x4000, kSkDeformers, 16, 12, 4, 0x52, 2}, {0x40, kSkColors, 8, 4, 8, 0x50, 2},
        {0x800, kSkTracks55, 8, 4, 8, 0x55, 1},     {0x2000, kSkTracks56, 8, 4, 5, 0x56, 1},
        {0x1000, kSkTracks57, 8, 4, 20, 0x57, 1},   {0x80, kSkVisibility, 12, 4, 4, 0x38, 4},
        {0x400, kSkTracks54, 8, 4, 8, 0x54, 1},
    };
    auto raw = [&](u32 flag) {
        for (const Raw& r : raws) {
            if (r.flag != flag) continue;
            // An absent section is no error: its buffer stays empty and its header count 0.
            if (!(flags & flag)) return true;
            u32 count;
            if (!in.U32(&count)) return false;
            // Refuses a count that its header field could not hold, instead of cutting it short.
            if ((r.headerBytes == 1 && count > 0xFF) || (r.headerBytes == 2 && count > 0xFFFF)) return false;
            const u8* start = in.p;
            if (flag == 0x80) {
                // Goes record by record here, to check each entry count against 16 bits before
                // skipping the record.
                for (u32 k = 0; k < count; ++k)
                    if (in.Left() < 12 || LeGet32(in.p + 4) > 0xFFFF || !SkipRecords(in, 1, 12, 4, 4)) return false;
            } else if (!SkipRecords(in, count, r.h, r.countAt, r.e)) {
                return false;
            }
            // The leading count word is left out, as the header carries it.
            PutBytes(sec[r.section], start, u64(in.p - start));
            if (r.headerBytes == 4) Set32(header, r.headerAt, count);
            if (r.headerBytes == 2) Set16(header, r.headerAt, u16(count));
            if (r.headerBytes == 1) header[r.headerAt] = u8(count);
        }
        return true;
    };
    if (flags & 0x08) {
        if (!in.U32(&n) || !Copy(in, u64(n) * 24, sec[kSkAttach])) return false;
        Set32(header, 0x34, n);
    }
    if (flags & 0x10) {
        u32 word;
        if (!in.U32(&n) || !in.U32(&word) || !BoneTracks(in, n, sec[kSkBoneTracks])) return false;
        // The merge reads this field back as trackCount, so it must be set before Merge is built;
        // without the section it stays 0.
        Set32(header, 0x2C, n);
        Set32(header, 0x30, word);
    }
    const u8* eventTimes = nullptr;
    u32 eventCount = 0;
    if (flags & 0x100) {
        // An event takes 5 bytes, 4 of time and 1 of value; the size is checked here because the
        // cursor is then moved by hand.
        if (!in.U32(&eventCount) || eventCount > 0xFFFF || in.Left() < u64(eventCount) * 5) return false;
        eventTimes = in.p;
        in.p += u64(eventCount) * 5;
    }
    u32 sequenceCount = LeGet32(h + 0x18);
    const u8* stored;
    if (!in.Take(u64(sequenceCount) * 22, &stored)) return false;
    Out own;  // the model's sequences in runtime form
    for (u32 k = 0; k < sequenceCount; ++k) {
        const u8* s = stored + 22 * u64(k);
        // Builds 23 bytes from 22: source 0, stored bytes 0 to 13, then 18 to 21, then 14 to 17.
        // The last two groups change places.
        own.push_back(0);
        PutBytes(own, s, 14);
        PutBytes(own, s + 18, 4);
        PutBytes(own, s + 14, 4);
    }
    if (!raw(0x4000)) return false;
    u32 points = 0;
    const u8* pointBytes = nullptr;
    if (flags & 0x200) {
        u32 word;
        if (!in.U32(&word) || !in.U32(&points)) return false;
        soundCount = word & 0xFFFF;
        // Bit 16 tells which record size the file uses; the low 16 bits are the count.
        u32 wide = (word & 0x10000) ? 21 : 20;
        for (u32 k = 0; k < soundCount; ++k) {
            const u8* r;
            if (!in.Take(wide, &r)) return false;
            PutBytes(soundRecords, r, 8);
            if (wide == 21) {
                PutBytes(soundRecords, r + 8, 13);
            } else {
                // The short form has a one-byte variant. Widening it to two gives 8 + 2 + 11 = 21
                // bytes, so the join below handles one layout.
                Put16(soundRecords, r[8]);
                PutBytes(soundRecords, r + 9, 11);
            }
        }
        if (!in.Take(u64(points) * 12, &pointBytes)) return false;
    }
    if (!raw(0x40)) return false;
    if (flags & 0x20) {
        u32 word;
        if (!in.U32(&n) || !in.U32(&word) || !TexAnims(in, n, sec[kSkTexAnims])) return false;
        Set32(header, 0x48, n);
        Set32(header, 0x4C, word);
    }
    if (!raw(0x800) || !raw(0x2000) || !raw(0x1000)) return false;
    if (flags & 0x8000) {
        const u8 *times, *types, *indices;
        if (!in.U32(&n) || n > 0xFFFF || !in.Take(u64(n) * 4, &times) || !in.Take(n, &types) || !in.Take(n, &indices))
            return false;
        PutBytes(sec[kSkSpawns], times, u64(n) * 4);
        // Types and indices are two byte arrays in the file; the runtime form pairs them, each
        // widened to 4 bytes, after all the times.
        for (u32 k = 0; k < n; ++k) {
            Put32(sec[kSkSpawns], types[k]);
            Put32(sec[kSkSpawns], indices[k]);
        }
        Set16(header, 0x3E, u16(n));
    }
    if (!raw(0x80) || !raw(0x400)) return false;
    // Leftover bytes mean that the flags and the sections don't agree.
    if (in.Left()) return false;

    // Sequences and events, merged with the animation files when the list names any.
    Merge m{ctx, {}, LeGet32(h + 0x0C), LeGet32(h + 0x10), LeGet32(header.data() + 0x2C), {}, {}};
    // With an archive or relative model name modelDir stays empty, and MergeFile then refuses
    // names on disk.
    if (FileNameToId(ctx.name) == 0 && IsAbsolute(ctx.name)) {
        char16_t dir[520];
        PathGetDir(dir, ctx.name, 520);
        m.modelDir = dir;
    }
    // The model has to be source 0, which lets its own sequences win over those of the listed
    // files.
    m.sources.push_back({own.data(), sequenceCount, eventTimes, eventTimes ? eventTimes + u64(eventCount) * 4 : nullptr,
                         eventCount});
    if (list) MergeList(m, list, listSize, 0);
    Out& seqOut = sec[kSkSequences];
    Out& evOut = sec[kSkEvents];
    u32 finalCount = 0, finalEvents = 0;
    // With nothing merged, the table keeps its stored order, and events keep their numbers.
    if (m.sources.size() < 2) {
        seqOut = own;
        finalCount = sequenceCount;
        if (eventTimes) PutBytes(evOut, eventTimes, u64(eventCount) * 5);
        finalEvents = eventCount;
    } else {
        struct Pick {
            u32 id, list;
            const u8* rec;
        };
        std::vector<Pick> picks;
        for (u32 si = 0; si < m.sources.size(); ++si) {
            const Source& s = m.sources[si];
            for (u32 k = 0; k < s.sequenceCount; ++k) {
                const u8* r = s.sequences + 23 * u64(k);
                // Such a record was merged into the listed file from another one. It is skipped
                // here, as that other file comes in as its own source through the nested list.
                if (r[0] != 0) continue;
                u32 id = LeGet32(r + 1);
                if (id == 0) {
                    LogPrintA(1, "Model (%S): sequence id 0 dropped", ctx.name);
                    continue;
                }
                picks.push_back({id, si, r});
            }
        }
        // Ids ascend for the binary search below, and within an id the lowest source comes first.
        // Stability keeps the variants of one source in stored order.
        std::stable_sort(picks.begin(), picks.end(),
                         [](const Pick& a, const Pick& b) { return a.id != b.id ? a.id < b.id : a.list < b.list; });
        // One source supplies all variants of an id. If sources 0, 0 and 2 have id 5, both records
        // of source 0 stay and the one of source 2 is dropped.
        std::vector<Pick> kept;
        for (const Pick& p : picks)
            if (kept.empty() || kept.back().id != p.id || kept.back().list == p.list) kept.push_back(p);
        // The cut drops the highest ids. It also keeps real indices below 0x10000, the value used
        // for ambient sounds.
        if (kept.size() > 0xFFFF) {
            LogPrintA(2, "skeleton exceeds maximum sequences after combination");
            kept.resize(0xFFFF);
        }
        Out times, values;
        for (const Pick& p : kept) {
            const Source& s = m.sources[p.list];
            u32 first = p.rec[13], end = p.rec[14];
            // Event numbers are single bytes in a sequence record, so the merged total may not
            // pass 255. The first test also keeps end - first from wrapping.
            if (first > end || end > s.eventCount || finalEvents + (end - first) > 0xFF) return false;
            seqOut.push_back(u8(p.list));
            PutBytes(seqOut, p.rec + 1, 12);
            // The range is moved to where its events land: with 10 events written, 3..5 becomes
            // 10..12. Sequences that shared events each get their own copy.
            seqOut.push_back(u8(finalEvents));
            seqOut.push_back(u8(finalEvents + end - first));
            PutBytes(seqOut, p.rec + 15, 8);
            PutBytes(times, s.times + u64(first) * 4, u64(end - first) * 4);
            PutBytes(values, s.values + first, end - first);
            finalEvents += end - first;
        }
        evOut = times;
        evOut.insert(evOut.end(), values.begin(), values.end());
        finalCount = u32(kept.size());
    }
    Set32(header, 0x18, finalCount);
    Set16(header, 0x3C, u16(finalEvents));

    // Sound events join the final sequence table by id and variant.
    if (flags & 0x200) {
        struct Sound {
            u32 sequence;
            s32 time;
            const u8* rec;
        };
        std::vector<Sound> sounds;
        for (u32 k = 0; k < soundCount; ++k) {
            const u8* r = soundRecords.data() + 21 * u64(k);
            u32 id = LeGet32(r + 4), variant = LeGet16(r + 8);
            // Finds the first record with the id, to which the variant is added. This needs
            // ascending ids. With ids 3, 5, 5, 9, id 5 gives 1; variant 1 is record 2, while
            // variant 2 reaches id 9 and is no match.
            u32 lo = 0, hi = finalCount;
            while (lo < hi) {
                u32 mid = (lo + hi) / 2;
                if (LeGet32(seqOut.data() + 23 * u64(mid) + 1) < id) lo = mid + 1;
                else hi = mid;
            }
            u64 index = u64(lo) + variant;
            if (index < finalCount && LeGet32(seqOut.data() + 23 * index + 1) == id)
                sounds.push_back({u32(index), s32(LeGet32(r)), r});
            else if (id == kAmbientSequence)
                sounds.push_back({0x10000, 0, r});
            else
                LogPrintA(1, "Model (%S): Sound effect missing sequence %u:%u", ctx.name, id, variant);
        }
        // Ordered by sequence, then by signed time; the ambient sounds, at 0x10000, come last.
        std::stable_sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) {
            return a.sequence != b.sequence ? a.sequence < b.sequence : a.time < b.time;
        });
        Out& so = sec[kSkSounds];
        // The section is all sequence indices, then one 18-byte record per sound, then the points.
        for (const Sound& s : sounds) Put32(so, s.sequence);
        for (const Sound& s : sounds) {
            Put32(so, u32(s.time));
            Put32(so, s.rec[10]);
            PutBytes(so, s.rec + 11, 10);
        }
        PutBytes(so, pointBytes, u64(points) * 12);
        Set32(header, 0x40, u32(sounds.size()));
        Set32(header, 0x44, points);
    }
    out = header;
    // The order of the section enum is the order in the file.
    for (const Out& s : sec) out.insert(out.end(), s.begin(), s.end());
    return true;
}

}  // namespace IMdlDecomp
