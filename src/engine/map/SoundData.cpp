// The sound-region layer's stream: an 8-byte header, then compact sub-chunks
// (the id byte alone) for the defaults, the regions and the end.

#include "base/rtl/ByteLe.h"
#include "engine/map/PrProp.h"
#include "engine/map/SoundApi.h"
#include "engine/services/MsChunk.h"

#include <vector>

namespace {

// Fills a sound-region layer from its stored bytes. SoundRegionsLoad creates the layer, and
// ReadStream moves one cursor over the header, the default names, the regions and the end marker,
// in that order. ResolveName puts shared names straight into the layer's fields, so after a
// failure SoundRegionsDestroy can release those already taken.
constexpr u16 kNoName = 0xFFFF;

// The index's shared name; false for an index past the list.
bool ResolveName(const std::vector<const char16_t*>& names, u16 index, const char16_t** out) {
    *out = nullptr;
    // Tested before the range, since 0xFFFF lies past the end of a shorter list; the name stays
    // null and that counts as success.
    if (index == kNoName) return true;
    if (index >= names.size()) return false;
    *out = SoundInternName(names[index]);
    return true;
}

// Multiplied as doubles because a 32-bit product wraps from radius 65536 on: 70000 squared is
// 4.9e9.
float Squared(u32 radius) {
    return float(double(radius) * double(radius));
}

bool ReadStream(SoundRegions* layer, u32 size, const u8* data, const char16_t* nameList) {
    std::vector<const char16_t*> names;
    IProps::NameOffsets(nameList, &names);
    if (!data || size < 8 || LeGet32(data) != kSoundRegionsMagic || LeGet32(data + 4) != kSoundRegionsVersion)
        return false;
    const u8* at = data + 8;
    const u8* end = data + size;
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 0, nullptr) || end - at < 4) return false;
    const u16 ambient = LeGet16(at), music = LeGet16(at + 2);
    at += 4;
    if (!ResolveName(names, ambient, &layer->defaultAmbient) || !ResolveName(names, music, &layer->defaultMusic))
        return false;
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 1, nullptr) || end - at < 2) return false;
    const u32 count = LeGet16(at);
    at += 2;
    for (u32 k = 0; k < count; ++k, at += kSoundRegionRecordSize) {
        if (u32(end - at) < kSoundRegionRecordSize) return false;
        const u32 inner = LeGet32(at + 0x0C), outer = LeGet32(at + 0x10), middle = LeGet32(at + 0x14);
        // The stream stores inner, outer, middle. 100, 300, 200 is kept, while 100, 300, 400 is
        // skipped before any name is taken; the loop's step still moves past the record.
        if (inner == 0 || middle < inner || middle > outer) continue;
        SoundRegion r;
        // Appended first, so a bad second index still releases the first.
        layer->regions.push_back(r);
        SoundRegion& kept = layer->regions.back();
        if (!ResolveName(names, LeGet16(at), &kept.ambient) || !ResolveName(names, LeGet16(at + 2), &kept.music))
            return false;
        // Positions are signed whole numbers, unlike the radii, so the cast to s32 has to come
        // before the one to float.
        kept.x = float(s32(LeGet32(at + 4)));
        kept.y = float(s32(LeGet32(at + 8)));
        kept.inner2 = Squared(inner);
        kept.middle2 = Squared(middle);
        kept.outer2 = Squared(outer);
    }
    return MsChunkExpect(MAP_FORM_STRIPPED, &at, end, MS_CHUNK_END, nullptr);
}

}  // namespace

SoundRegions* SoundRegionsLoad(const float rect[4], u32 size, const u8* data, const char16_t* names) {
    SoundRegions* layer = SoundRegionsCreate(rect, nullptr);
    if (ReadStream(layer, size, data, names)) return layer;
    SoundRegionsDestroy(layer);
    return nullptr;
}
