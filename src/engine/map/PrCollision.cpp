// The outline pass of the props bloat: each prop's ground outline, in world
// coordinates, from its model's collision records and its stored points.
//
// A model collision record is 16 bytes: u8 flags (bit 0 a seed point, bit 1
// the end of a run), u8 group (0: the terrain's path map, else the model's
// own path map n), u8 link (0 none), u8 link peer, then x, y, z as f32 in
// model space. The flags and group bytes are the model file's "flag bits,
// kind byte" pair, as the models' own readers take them.
#include "engine/map/PrProp.h"

#include "engine/map/CollApi.h"
#include "engine/map/PathApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "models/MdlApi.h"
#include "models/MdlBuild.h"
#include "platform/storage/File.h"

#include <cmath>
#include <cstring>

namespace {

struct CollisionRecord {
    u8 flags, group, link, peer;
    float x, y, z;
};

struct CacheEntry {
    u32 count = 0, first = 0;
    float radius = 0.0f;
};

void PutOutline(TArray<u8>* out, const PathOutlinePoint& o) {
    IPath::PutF(out, o.x);
    IPath::PutF(out, o.y);
    IPath::PutF(out, o.z);
    IPath::Put32(out, o.map);
    IPath::Put32(out, o.flags);
    IPath::Put16(out, o.link);
    IPath::Put16(out, o.peer);
}

struct Builder {
    u32 groups = 0;
    u32 links = 0;
    std::vector<u16> groupIndex = std::vector<u16>(1, 0);
    std::vector<PathOutlinePoint> grouped, loose;
    std::vector<CollisionRecord> store;
    std::unordered_map<std::u16string, CacheEntry, IProps::NameHash, IProps::NameEqual> cache;
    std::vector<CollisionRecord> scratch;
};

const CacheEntry& Lookup(Builder& b, const char16_t* name) {
    auto it = b.cache.find(name);
    if (it != b.cache.end()) return it->second;
    CacheEntry entry;
    u32 id = FileNameToId(name);
    if (id && !ArchiveStreamExists(nullptr, id, 0)) LogPrintA(2, "Prop FileExists: %08x", id);
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    if (file) {
        std::vector<u8> records, bounds;
        ModelReadCollision(file, nullptr, nullptr, &records, &bounds);
        HandleClose(file);
        entry.first = u32(b.store.size());
        for (size_t at = 0; at + 16 <= records.size(); at += 16) {
            const u8* r = &records[at];
            b.store.push_back({r[0], r[1], r[2], r[3], IPath::GetF(r + 4), IPath::GetF(r + 8), IPath::GetF(r + 12)});
        }
        entry.count = u32(b.store.size()) - entry.first;
        // The radius of the first set-0 record, else of the last one.
        for (size_t at = 0; at + 16 <= bounds.size(); at += 16) {
            entry.radius = IPath::GetF(&bounds[at + 4]);
            if (LeGet32(&bounds[at]) == 0) break;
        }
    }
    return b.cache.emplace(name, entry).first->second;
}

// Drops points that lie on a straight run between their neighbours.
void Merge(Builder& b, const CacheEntry& e) {
    const CollisionRecord* r = b.store.data() + e.first;
    u32 n = e.count, i = 0;
    while (i < n) {
        const CollisionRecord& anchor = r[i];
        b.scratch.push_back(anchor);
        ++i;
        if (anchor.flags & 3) continue;
        while (i + 1 < n) {
            const CollisionRecord& c = r[i];
            const CollisionRecord& next = r[i + 1];
            if ((c.flags & 2) || c.flags != anchor.flags || c.group != anchor.group || c.link != anchor.link) break;
            float dx = next.x - anchor.x, dy = next.y - anchor.y;
            // An exact length: the table's 0.4 % would drop a point 2.0 units off.
            float d = std::fabs(dy * (c.x - anchor.x) + (anchor.x - next.x) * (c.y - anchor.y)) /
                      std::sqrt(dx * dx + dy * dy);
            if (!(d < 2.0f)) break;
            ++i;  // c is dropped; N is the next candidate
        }
    }
}

bool Emit(Builder& b, u32 propIndex, const Vec3& position, const Vec3& forward, float scale) {
    const float inf = INFINITY;
    float px = inf, py = inf, pz = inf;
    u32 prevGroup = 255, prevEnd = 0, topGroup = 0, topLink = 0;
    for (const CollisionRecord& r : b.scratch) {
        float x = std::round((r.x * forward.y + r.y * forward.x) * scale + position.x);
        float y = std::round((r.y * forward.y - r.x * forward.x) * scale + position.y);
        float z = r.z * scale + position.z;
        if (x == px && y == py && z == pz && r.group == prevGroup && !prevEnd) continue;
        px = x, py = y, pz = z;
        prevGroup = r.group;
        prevEnd = r.flags & 2;
        PathOutlinePoint o = {x, y, z, r.group ? r.group + b.groups : 0, r.flags, 0, 0};
        if (r.link) {
            o.flags |= 4;
            o.link = u16(b.links + r.link);
            o.peer = u16(r.peer ? r.peer + b.groups : 0);
        }
        (r.group ? b.grouped : b.loose).push_back(o);
        if (r.group > topGroup) topGroup = r.group;
        if (r.link > topLink) topLink = r.link;
    }
    b.scratch.clear();
    // The path stream keeps link ids and path-map indexes in 16 bits.
    if (b.links + topLink > 0xFFFF || b.groups + topGroup > 0xFFFF) {
        LogPrintA(2, "Props: prop %u passes 65535 path maps or links", propIndex);
        return false;
    }
    b.links += topLink;
    if (topGroup) {
        b.groupIndex.resize(b.groups + topGroup + 1, 0);
        for (u32 g = b.groups + 1; g <= b.groups + topGroup; ++g) b.groupIndex[g] = u16(propIndex);
        b.groups += topGroup;
    }
    return true;
}

}  // namespace

bool PropOutlinesBuild(u32 count, u32 size, u8* records, const char16_t* names, MsProgress* progress,
                       TArray<u8>* outlines, TArray<u16>* groups, std::vector<Vec3>* linkPoints) {
    KV_ASSERT(outlines && groups && linkPoints);
    if (count && !names) return false;
    std::vector<const char16_t*> offsets;
    IProps::NameOffsets(names, &offsets);
    Builder b;
    float fraction = 0.0f;
    u32 at = 0;
    for (u32 i = 0; i < count; ++i) {
        if (size - at < kPropRecordSize) return false;
        u8* rec = records + at;
        u32 m = rec[0x2F];
        if (size - at - kPropRecordSize < 8 * m) return false;
        u32 name = LeGet16(rec);
        if (name >= offsets.size()) return false;
        const CacheEntry& e = Lookup(b, offsets[name]);
        for (u32 k = 0; k < m; ++k) {
            const u8* p = rec + kPropRecordSize + 8 * k;
            b.loose.push_back({IPath::GetF(p), IPath::GetF(p + 4), 0.0f, 0, k + 1 == m ? 2u : 0u, 0, 0});
        }
        float scale = IPath::GetF(rec + 0x26);
        float radius = scale * e.radius;
        u32 bits;
        std::memcpy(&bits, &radius, 4);
        for (int k = 0; k < 4; ++k) rec[0x2A + k] = u8(bits >> (8 * k));
        if (e.count && !(rec[0x2E] & PROP_NO_MODEL_OUTLINE)) {
            KV_ASSERT(b.scratch.empty());
            Merge(b, e);
            Vec3 position = {IPath::GetF(rec + 2), IPath::GetF(rec + 6), IPath::GetF(rec + 10)};
            Vec3 forward = {IPath::GetF(rec + 0x1A), IPath::GetF(rec + 0x1E), IPath::GetF(rec + 0x22)};
            if (!Emit(b, i, position, forward, scale)) return false;
        }
        at += kPropRecordSize + 8 * m;
        if (progress && progress->stages.Count()) {
            fraction += 1.0f / float(count);
            const MsProgressStage& s = progress->stages[progress->stages.Count() - 1];
            progress->current = s.begin + (s.end - s.begin) * fraction;
            MsProgressReport(progress, 0);
        }
    }
    for (const PathOutlinePoint& o : b.loose) PutOutline(outlines, o);
    for (const PathOutlinePoint& o : b.grouped) PutOutline(outlines, o);
    // Empty until a prop brings a path map of its own (element 0 is the terrain's).
    if (b.groups)
        for (u16 g : b.groupIndex) groups->Add(g);
    for (size_t k = 0; k + 1 < b.loose.size(); ++k) {
        if (!(b.loose[k].flags & 4)) continue;
        linkPoints->push_back({b.loose[k].x, b.loose[k].y, b.loose[k].z});
        linkPoints->push_back({b.loose[k + 1].x, b.loose[k + 1].y, b.loose[k + 1].z});
    }
    return true;
}
