#include "mdlwrite/MwModel.h"

#include "mdlwrite/MwCode.h"

#include "avatars/AvSoundKeys.h"
#include "base/rtl/ByteLe.h"

#include <cstring>

namespace {

using Bytes = std::vector<u8>;

void U32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}
void U16(Bytes& b, u16 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
void F32(Bytes& b, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}
void Raw(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void LePutWord(Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}

Bytes Part(const MwPart& p) {
    Bytes b;
    u32 v = u32(p.positions.size() / 3);
    std::vector<u16> runs = p.runs;
    if (runs.size() == 1 && runs[0] == 0) runs[0] = u16(v);
    U32(b, p.flags | (p.second.empty() ? 0 : 0x08) | (p.third.empty() ? 0 : 0x10));
    U16(b, p.material);
    U16(b, 0);
    for (u32 w : {u32(p.indices.size()), v, p.setCount, u32(runs.size()), u32(p.bones.size()), u32(p.locked.size() / 3)})
        U32(b, w);
    for (u16 i : p.indices) U16(b, i);
    for (float f : p.positions) F32(b, f);
    for (const std::vector<float>* units : {&p.normals, &p.second, &p.third}) {
        for (size_t k = 0; k + 2 < units->size(); k += 3) {
            u16 a, c;
            MwEncodeUnitVector(&(*units)[k], &a, &c);
            U16(b, a);
            U16(b, c);
        }
    }
    MwCoordRuns cr = MwEncodeCoords(p.coords);
    U16(b, u16(cr.uRuns.size()));
    U16(b, u16(cr.vRuns.size()));
    for (u16 r : cr.uRuns) U16(b, r);
    for (u16 r : cr.vRuns) U16(b, r);
    for (s16 x : cr.uBases) U16(b, u16(x));
    for (s16 x : cr.vBases) U16(b, u16(x));
    for (u16 f : cr.fractions) U16(b, f);
    for (u16 r : runs) U16(b, r);
    Raw(b, p.runValues);
    Raw(b, p.bones);
    for (u32 w : p.locked) U32(b, w);
    return b;
}

Bytes Cloth(const std::vector<MwClothPiece>& pieces) {
    Bytes all;
    for (const MwClothPiece& c : pieces) {
        u32 stride = 3 + 2 * c.setCount;
        u32 v = u32(c.vertices.size() / stride);
        U32(all, u32(c.tableA.size()));
        U32(all, u32(c.tableB.size()));
        U32(all, c.value8);
        all.push_back(c.flags);
        U32(all, c.value13);
        all.push_back(c.value17);
        all.push_back(c.bend);
        all.push_back(c.setCount);
        U16(all, u16(v));
        U32(all, u32(c.indices.size()));
        U16(all, c.lockedCount);
        all.push_back(u8(c.records.size() / 36));
        U16(all, u16(c.weights.size()));
        for (u32 x : c.tableA) U32(all, x);
        for (u32 x : c.tableB) U32(all, x);
        for (u32 x : c.table3) U32(all, x);
        for (float f : c.vertices) F32(all, f);
        for (u16 i : c.indices) U16(all, i);
        Raw(all, c.records);
        for (const auto& w : c.weights) {
            U16(all, w.first);
            all.push_back(w.second);
        }
    }
    Bytes b;
    U32(b, u32(all.size()));
    U32(b, u32(pieces.size()));
    Raw(b, all);
    return b;
}

Bytes LightAnims(const std::vector<MwLightAnim>& anims) {
    Bytes b;
    U32(b, u32(anims.size()));
    for (const MwLightAnim& a : anims) {
        U32(b, a.light);
        U32(b, a.value);
        for (const std::vector<float>* t : {&a.colorTimes, &a.intensityTimes, &a.innerTimes, &a.outerTimes})
            U32(b, u32(t->size()));
        for (float t : a.colorTimes) F32(b, t);
        Raw(b, a.colors);
        const std::pair<const std::vector<float>*, const std::vector<float>*> keys[] = {
            {&a.intensityTimes, &a.intensities}, {&a.innerTimes, &a.inner}, {&a.outerTimes, &a.outer}};
        for (const auto& k : keys) {
            for (float t : *k.first) F32(b, t);
            for (float v : *k.second) F32(b, v);
        }
    }
    return b;
}

// Sections 3 and 4 appended to b, which begins with the stored header: its
// counts that size them (0x18..0x20) are set too.
void Materials(const MwModel& m, Bytes& b) {
    Bytes& header = b;
    std::vector<MwStage> stages, refs;
    std::vector<MwShaderArg> args;
    std::vector<std::pair<u32, u32>> slots;
    for (const MwMaterial& mat : m.materials) stages.insert(stages.end(), mat.stages.begin(), mat.stages.end());
    for (const MwShaderMaterial& mat : m.shaderMaterials) {
        refs.insert(refs.end(), mat.refs.begin(), mat.refs.end());
        args.insert(args.end(), mat.args.begin(), mat.args.end());
        slots.insert(slots.end(), mat.slots.begin(), mat.slots.end());
    }
    header[0x18] = u8(m.materials.size());
    header[0x19] = u8(m.shaderMaterials.size());
    header[0x1A] = u8(args.size());
    header[0x1B] = u8(args.size() >> 8);
    header[0x1C] = u8(stages.size());
    header[0x1D] = u8(refs.size());
    header[0x1E] = u8(slots.size());
    header[0x1F] = u8(slots.size() >> 8);
    for (int i = 0; i < 4; ++i) header[0x20 + i] = u8(m.stageFormat >> (8 * i));
    for (const MwMaterial& mat : m.materials) {
        b.push_back(mat.blend);
        b.push_back(mat.sort);
        U32(b, mat.track);
        b.push_back(mat.kind);
        b.push_back(u8(mat.stages.size()));
    }
    for (const MwStage& st : stages) U16(b, st.flags);
    for (const MwStage& st : stages) b.push_back(u8(st.valueA));
    for (const MwStage& st : stages) U32(b, st.animKey);
    for (const MwStage& st : stages) b.push_back(st.op);
    for (const MwStage& st : stages) b.push_back(st.texture);
    if (m.stageFormat)
        for (const MwStage& st : stages) b.push_back(st.slot);
    if (m.shaderMaterials.empty()) return;
    for (const MwShaderMaterial& mat : m.shaderMaterials) {
        b.push_back(mat.blend);
        b.push_back(mat.shader);
        U32(b, mat.track);
        b.push_back(u8(mat.refs.size()));
        b.push_back(u8(mat.args.size()));
        b.push_back(u8(mat.slots.size()));
    }
    for (const MwStage& st : refs) U16(b, st.flags);
    for (const MwStage& st : refs) b.push_back(st.texture);
    if (m.stageFormat)
        for (const MwStage& st : refs) b.push_back(st.slot);
    for (const MwShaderArg& a : args) U32(b, a.flags);
    for (const MwShaderArg& a : args) U32(b, a.track);
    for (const MwShaderArg& a : args) {
        b.insert(b.end(), a.name.begin(), a.name.end());
        b.push_back(0);
    }
    for (const auto& sl : slots) U32(b, sl.first);
    for (const auto& sl : slots) U32(b, sl.second);
}

Bytes Emitters(const MwModel& m) {
    Bytes body;
    u32 points = 0;
    for (size_t k = 0; k < m.emitters.size(); ++k) {
        Bytes r(88, 0);
        LePutWord(r, 0, u32(k));
        LePutWord(r, 4, m.emitters[k].bone);
        LePutWord(r, 8, m.emitters[k].material);
        for (size_t w = 0; w < m.emitters[k].fields.size() && 12 + 4 * w < 80; ++w)
            LePutWord(r, 12 + 4 * w, m.emitters[k].fields[w]);
        LePutWord(r, 80, u32(m.emitters[k].pointKeys.size()));
        Raw(body, r);
    }
    for (const MwEmitter& e : m.emitters) {
        for (size_t j = 0; j < e.pointKeys.size(); ++j) {
            Bytes r(80, 0);
            LePutWord(r, 0, points++);
            r[16] = e.pointKeys[j];
            if (j < e.pointFields.size())
                for (size_t w = 0; w < e.pointFields[j].size() && 20 + 4 * w < 80; ++w)
                    LePutWord(r, 20 + 4 * w, e.pointFields[j][w]);
            Raw(body, r);
        }
    }
    for (size_t k = 0; k < m.obstacleTypes.size(); ++k) {
        Bytes r(20, 0);
        LePutWord(r, 0, u32(k));
        Raw(body, r);
    }
    for (u32 t : m.obstacleTypes) U32(body, t);
    Bytes b;
    for (u32 w : {u32(body.size()), u32(m.emitters.size()), points, u32(m.obstacleTypes.size())}) U32(b, w);
    Raw(b, body);
    return b;
}

// Stored form: the three counts, then definitions, ends and targets.
Bytes Lightning(const std::vector<MwLightning>& list) {
    Bytes b;
    u32 ends = 0, targets = 0;
    for (const MwLightning& l : list) ends += u32(l.ends.size()), targets += u32(l.targets.size());
    for (u32 w : {u32(list.size()), ends, targets}) U32(b, w);
    for (const MwLightning& l : list) {
        Bytes r(48, 0);
        for (size_t w = 0; w < l.words.size() && w < 10; ++w) LePutWord(r, 4 * w, l.words[w]);
        LePutWord(r, 40, u32(l.ends.size()));
        LePutWord(r, 44, u32(l.targets.size()));
        Raw(b, r);
    }
    for (const MwLightning& l : list)
        for (const auto& e : l.ends)
            for (u32 w : e) U32(b, w);
    for (const MwLightning& l : list)
        for (const auto& t : l.targets)
            for (u32 w : t) U32(b, w);
    return b;
}

Bytes Streaks(const MwStreaks& s) {
    Bytes b;
    U32(b, u32(s.definitions.size()));
    U32(b, u32(s.sources.size()));
    for (const auto& d : s.definitions)
        for (u32 w : d) U32(b, w);
    for (const auto& src : s.sources)
        for (u32 w : src) U32(b, w);
    return b;
}

Bytes Geometry(const MwModel& m) {
    u32 flags = m.geometryFlags;
    if (!m.lights.empty()) flags |= 0x02;
    if (!m.parts.empty()) flags |= 0x08;
    if (!m.cloth.empty()) flags |= 0x20;
    if (!m.collisionMeshes.empty()) flags |= 0x10;
    if (!m.lightAnims.empty()) flags |= 0x40;
    if (!m.emitters.empty() || !m.obstacleTypes.empty()) flags |= 0x04;
    if (!m.lightning.empty()) flags |= 0x80;
    if (!m.streaks.definitions.empty()) flags |= 0x200;
    for (const auto& r : m.geometryRaw) flags |= r.first;
    if (flags == 0 && m.materials.empty() && m.shaderMaterials.empty()) return {};
    Bytes b;
    U32(b, 38);
    U32(b, 0);
    U32(b, flags);
    U32(b, m.valueA);
    U32(b, m.valueB);
    U32(b, 0);
    U32(b, 0);  // no materials: counts at 0x18..0x1F
    U32(b, 0);
    U32(b, 0);  // stage format
    U32(b, m.modelFlags);
    F32(b, m.reduceFirst);
    F32(b, m.reduceSecond);
    auto raw = [&](u32 flag, bool countWord) {
        auto it = m.geometryRaw.find(flag);
        if (it == m.geometryRaw.end()) return false;
        if (countWord) U32(b, m.geometryRawCount);
        Raw(b, it->second);
        return true;
    };
    if (flags & 0x02) {
        U32(b, u32(m.lights.size() / 28));
        Raw(b, m.lights);
    }
    if (!raw(0x40, true) && (flags & 0x40)) Raw(b, LightAnims(m.lightAnims));
    Materials(m, b);
    if (flags & 0x20) Raw(b, Cloth(m.cloth));
    if (!raw(0x80, false) && (flags & 0x80)) Raw(b, Lightning(m.lightning));
    if (flags & 0x08) {
        U32(b, u32(m.parts.size()));
        for (const MwPart& p : m.parts) Raw(b, Part(p));
    }
    if (flags & 0x10) {
        U32(b, u32(m.collisionMeshes.size()));
        for (const Bytes& mesh : m.collisionMeshes) Raw(b, mesh);
    }
    raw(0x400, true);
    if (!raw(0x200, false) && (flags & 0x200)) Raw(b, Streaks(m.streaks));
    raw(0x100, true);
    if (!raw(0x04, false) && (flags & 0x04)) Raw(b, Emitters(m));
    return b;
}

Bytes Skeleton(const MwModel& m) {
    if (m.sequences.empty() && m.tracks.empty()) return {};
    u32 flags = m.skeletonFlags;
    if (!m.attachPoints.empty()) flags |= 0x08;
    if (!m.tracks.empty()) flags |= 0x10;
    if (!m.eventTimes.empty()) flags |= 0x100;
    if (!m.sounds.empty() || !m.soundPoints.empty()) flags |= 0x200;
    if (!m.texAnims.empty()) flags |= 0x20;
    if (!m.spawns.empty()) flags |= 0x8000;
    if (!m.deformers.empty()) flags |= 0x4000;
    for (const auto& r : m.skeletonRaw) flags |= r.first;
    Bytes b;
    auto raw = [&](u32 flag) {
        auto it = m.skeletonRaw.find(flag);
        if (it == m.skeletonRaw.end()) return;
        U32(b, it->second.first);
        Raw(b, it->second.second);
    };
    U32(b, 38);
    U32(b, 0);
    U32(b, flags);
    U32(b, m.signature);
    U32(b, m.visSignature);
    U32(b, u32(m.bounds.size() / 16));
    U32(b, u32(m.sequences.size()));
    U32(b, m.skeletonWord);
    U32(b, 0);  // impostor distance
    U32(b, m.linkKey);
    U32(b, 0);  // factor
    Raw(b, m.bounds);
    if (flags & 0x08) {
        U32(b, u32(m.attachPoints.size() / 24));
        Raw(b, m.attachPoints);
    }
    if (flags & 0x10) {
        U32(b, u32(m.tracks.size()));
        U32(b, m.trackWord);
        for (const MwBoneTrack& t : m.tracks) {
            for (u32 v : t.values) U32(b, v);
            U16(b, u16(t.positionTimes.size()));
            U16(b, u16(t.rotationTimes.size()));
            U16(b, u16(t.scaleTimes.size()));
            MwEncodeTimes(&b, t.positionTimes);
            for (float f : t.positions) F32(b, f);
            MwEncodeTimes(&b, t.rotationTimes);
            std::array<u16, 3> prev{};
            for (const auto& r : t.rotations) {
                for (int c = 0; c < 3; ++c) MwEncodeAngle(&b, r[c], prev[c]);
                prev = r;
            }
            MwEncodeTimes(&b, t.scaleTimes);
            for (float f : t.scales) F32(b, f);
        }
    }
    if (flags & 0x100) {
        U32(b, u32(m.eventTimes.size()));
        for (u32 t : m.eventTimes) U32(b, t);
        Raw(b, m.eventValues);
    }
    for (const MwSequence& s : m.sequences) {
        U32(b, s.id);
        U32(b, s.start);
        U32(b, s.end);
        b.push_back(s.firstEvent);
        b.push_back(s.endEvent);
        U32(b, s.value);
        U32(b, s.loopStart);
    }
    if (flags & 0x4000) {
        U32(b, u32(m.deformers.size()));
        for (const MwModel::Deformer& d : m.deformers) {
            for (u32 w : {d.value, d.sequenceId, d.variant, u32(d.bones.size())}) U32(b, w);
            for (u32 x : d.bones) U32(b, x);
        }
    }
    if (flags & 0x200) {
        U32(b, u32(m.sounds.size()));
        U32(b, u32(m.soundPoints.size() / 12));
        for (const MwSound& s : m.sounds) {
            U32(b, u32(s.time));
            U32(b, s.sequenceId);
            b.push_back(s.variant);
            b.push_back(s.sound);
            U32(b, s.value);
            for (s16 c : {s.x, s.y, s.z}) U16(b, u16(c));
        }
        Raw(b, m.soundPoints);
    }
    raw(0x40);
    if (flags & 0x20) {
        U32(b, u32(m.texAnims.size()));
        U32(b, m.texAnimWord);
        for (const MwTexAnim& t : m.texAnims) {
            for (u32 v : t.values) U32(b, v);
            U16(b, u16(t.aTimes.size()));
            U16(b, u16(t.bTimes.size()));
            MwEncodeTimes(&b, t.aTimes);
            for (float f : t.aValues) F32(b, f);
            MwEncodeTimes(&b, t.bTimes);
            for (float f : t.bValues) F32(b, f);
        }
    }
    for (u32 flag : {0x800u, 0x2000u, 0x1000u}) raw(flag);
    if (flags & 0x8000) {
        U32(b, u32(m.spawns.size()));
        for (const auto& s : m.spawns) U32(b, s.time);
        for (const auto& s : m.spawns) b.push_back(s.type);
        for (const auto& s : m.spawns) b.push_back(s.name);
    }
    raw(0x80);
    raw(0x400);
    return b;
}

Bytes Names(const std::vector<std::u16string>& names, bool withVersion) {
    if (names.empty()) return {};
    Bytes b;
    if (withVersion) U32(b, 1);
    U32(b, u32(names.size()));
    for (const std::u16string& n : names) {
        for (char16_t c : n) U16(b, u16(c));
        U16(b, 0);
    }
    return b;
}

}  // namespace

std::vector<u8> MwWriteContainer(u32 type, const std::map<u32, std::vector<u8>>& chunks) {
    Bytes out{'f', 'f', 'n', 'q', u8(type)};
    for (const auto& c : chunks) {
        if (c.second.empty()) continue;
        U32(out, c.first);
        U32(out, u32(c.second.size()));
        Raw(out, c.second);
    }
    return out;
}

std::vector<u8> MwWriteModel(const MwModel& m) {
    std::map<u32, Bytes> chunks;
    chunks[3000] = Geometry(m);
    chunks[3001] = Skeleton(m);
    chunks[3003] = Names(m.textures, true);
    chunks[3004] = Names(m.soundNames, true);
    chunks[3005] = Names(m.animFiles, true);
    chunks[3008] = Names(m.shaders, true);
    chunks[3009] = Names(m.spawnModels, true);
    if (!m.collision.empty()) {
        Bytes& c = chunks[3002];
        U32(c, 2);
        U32(c, u32(m.collision.size() / 16));
        Raw(c, m.collision);
    }
    if (!m.collisionGroups.empty()) {
        Bytes& c = chunks[3007];
        U32(c, 1);
        U32(c, m.collisionGroupCount);
        Raw(c, m.collisionGroups);
    }
    if (m.type == 5) {
        chunks[4003] = m.image;
        chunks[4010] = m.secondImage;
    }
    if (m.edit)
        for (auto& c : chunks) m.edit(c.first, c.second);
    return MwWriteContainer(m.type, chunks);
}

void MwAddSoundList(MwModel& m, u32 key, const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) {
        MwAddSoundPoint(m, key, u32(m.soundNames.size()));
        m.soundNames.push_back(name);
    }
}

void MwAddSoundPoint(MwModel& m, u32 key, u32 name) {
    size_t at = 0;  // after the last point whose key is not above this one
    while (at + 12 <= m.soundPoints.size() && LeGet32(&m.soundPoints[at]) <= key) at += 12;
    Bytes point;
    U32(point, key);
    U32(point, name);
    U32(point, 0);
    m.soundPoints.insert(m.soundPoints.begin() + ptrdiff_t(at), point.begin(), point.end());
}

bool MwAddSteppedSoundList(MwModel& m, u32 index, u32 a, u32 b, const std::vector<std::u16string>& names) {
    const u32 i = AvSoundSteppedIndex(index, a, b);
    if (i >= kAvSoundSteppedKeys) return false;
    MwAddSoundList(m, AvSoundSteppedKey(i), names);
    return true;
}
