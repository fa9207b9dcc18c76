// The Bloated props stream into a props layer.
#include "engine/map/PrProp.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

struct Reader {
    const u8* at;
    const u8* end;
    bool Fits(u32 n) const { return u32(end - at) >= n; }
};

// Position, vectors, scale and radius: a non-finite one would reach the
// partition's conversions.
bool RecordFinite(const u8* r) {
    // Covers the eleven floats from 0x02 to 0x2D; the name index before them and the two bytes
    // after them are not floats.
    for (u32 off = 2; off < 0x2E; off += 4)
        if (!std::isfinite(IPath::GetF(r + off))) return false;
    return true;
}

bool Header(Reader& r) {
    if (!r.Fits(5) || LeGet32(r.at) != kPropsMagic) return false;
    u8 version = r.at[4];
    if (version != 17 && version != 18) return false;
    r.at += 5;
    return true;
}

// Creates the props in stream order, so a prop's index equals its position in the chunk. The later
// chunks refer to props by that index.
bool Props0(Reader& r, Props* props, const std::vector<const char16_t*>& names) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 0, &size) || !r.Fits(2)) return false;
    u32 count = LeGet16(r.at);
    r.at += 2;
    props->props.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        if (!r.Fits(kPropRecordSize)) return false;
        const u8* rec = r.at;
        u32 name = LeGet16(rec);
        // An empty name table leaves no valid index, so a stream with any props is then refused.
        if (name >= names.size() || !RecordFinite(rec)) return false;
        u32 m = rec[0x2F];
        // The record and its points are checked together before the prop is created, so the point
        // loop needs no checks of its own.
        if (!r.Fits(kPropRecordSize + 8 * m)) return false;
        IProps::Prop* prop = IProps::PrPropCreate(props, i, names[name], rec);
        r.at += kPropRecordSize;
        if (m) {
            prop->pointCount = m;
            // The start is stored as an index because the shared points array can move while later
            // props add to it.
            prop->pointStart = u32(props->points.size());
            for (u32 k = 0; k < m; ++k, r.at += 8) props->points.push_back({IPath::GetF(r.at), IPath::GetF(r.at + 4)});
        }
    }
    return true;
}

// Validates and steps over a counted array whether or not it is kept, so the cursor ends at the
// next chunk either way.
bool Array(Reader& r, u32 id, u32 element, bool keep, std::vector<u8>* out) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, id, &size) || !r.Fits(4)) return false;
    u32 count = LeGet32(r.at);
    r.at += 4;
    // The product is taken in 64 bits. In 32 bits, a count of 0x20000001 with 8-byte elements
    // would wrap to 8 and pass.
    if (u64(count) * element > u64(r.end - r.at)) return false;
    if (keep) out->assign(r.at, r.at + count * element);
    r.at += count * element;
    return true;
}

// Must run after Props0, because each entry is checked against the created props and linked to one
// of them.
bool Ids(Reader& r, Props* props) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 4, &size) || !r.Fits(2)) return false;
    u32 count = LeGet16(r.at);
    r.at += 2;
    if (!r.Fits(4 * count)) return false;
    // Sized once before the loop, since props keep pointers into this array. Resizing it later
    // would leave those pointers dangling.
    props->ids.resize(count);
    for (u32 k = 0; k < count; ++k, r.at += 4) {
        PropIdRecord& rec = props->ids[k];
        rec.id = LeGet16(r.at);
        rec.index = LeGet16(r.at + 2);
        if (rec.index >= props->props.size()) return false;
        // If an id occurs twice, the first entry stays in the index. If several entries name one
        // prop, its id pointer ends at the last.
        props->idIndex.emplace(rec.id, k);
        IProps::Prop* prop = props->props[rec.index];
        prop->id = &props->ids[k];
        // The mark makes PropCreateModel give the model an infinite fade distance.
        if (!(prop->flags & PROP_ID_UNMARKED)) prop->flags |= PROP_HAS_ID;
    }
    return true;
}

// An absent chunk counts as success, with the cursor put back for the end check. A bad prop index
// fails the load, but a name index past the table only leaves the texture empty, and
// PropCreateModel then loads none.
bool Textures(Reader& r, Props* props, const std::vector<const char16_t*>& names) {
    const u8* back = r.at;
    u32 id = 0, size = 0;
    if (!MsChunkNext(MAP_FORM_BLOATED, &r.at, r.end, &id, &size) || id != 6) {
        r.at = back;
        return true;
    }
    if (!r.Fits(3) || r.at[0] != 0) return false;
    u32 count = LeGet16(r.at + 1);
    r.at += 3;
    if (!r.Fits(4 * count)) return false;
    for (u32 k = 0; k < count; ++k, r.at += 4) {
        u32 index = LeGet16(r.at), name = LeGet16(r.at + 2);
        if (index >= props->props.size()) return false;
        props->props[index]->texture = name < names.size() ? names[name] : u"";
    }
    return true;
}

}  // namespace

Props* PropsLoad(const float rect[4], u32 size, const u8* data, const char16_t* names, u32 keepPathData) {
    // The map hands over a layer with names but no data chunk: that is corrupt.
    if (!size || !data) return nullptr;
    // Model and texture names are copied into the layer, so the names block is needed only during
    // this call.
    Props* props = PropsCreate(rect);
    std::vector<const char16_t*> offsets;
    IProps::NameOffsets(names, &offsets);
    Reader r{data, data + size};
    std::vector<u8> records, indices, points;
    bool keep = keepPathData != 0;
    u32 end = 0, endSize = 0;
    // The short-circuit chain fixes the chunk order and stops at the first failure.
    bool ok = Header(r) && Props0(r, props, offsets) && Array(r, 1, kPropOutlineRecordSize, keep, &records) &&
              Array(r, 2, 2, keep, &indices) && Array(r, 3, 8, keep, &points) && Ids(r, props) &&
              Textures(r, props, offsets) && MsChunkNext(MAP_FORM_BLOATED, &r.at, r.end, &end, &endSize) &&
              end == MS_CHUNK_END;
    if (!ok) {
        // Destroying a half-filled layer works because no models exist yet; they are created when
        // the props are first animated.
        PropsDestroy(props);
        return nullptr;
    }
    // Without the keep flag the path arrays stay empty, and the path getters return nothing.
    if (keep) {
        props->pathRecords = std::move(records);
        props->pathIndices.resize(indices.size() / 2);
        for (size_t k = 0; k < props->pathIndices.size(); ++k) props->pathIndices[k] = LeGet16(&indices[2 * k]);
        props->pathPoints.resize(points.size() / 8);
        for (size_t k = 0; k < props->pathPoints.size(); ++k)
            props->pathPoints[k] = {IPath::GetF(&points[8 * k]), IPath::GetF(&points[8 * k + 4])};
    }
    return props;
}
