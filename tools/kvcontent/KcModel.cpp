/*
 * Builds model files for the test content in two ways and checks the result. ModelMake turns one
 * line of words into a textured box on a single bone. ModelDescribe has Parse collect statements
 * into a Description, resolving bone names to indexes as it goes, then converts that into the
 * writer's model. Bones must therefore come before the parts, points and keys that name them, and
 * a sequence before its keys and events. ModelCheck converts the stored bytes to the runtime form,
 * loads them with the program's loader and compares counts with the summary ModelDescribe
 * returned.
 */
#include "KcModel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "KcManifest.h"
#include "avatars/AvSoundKeys.h"
#include "base/rtl/Handle.h"
#include "base/rtl/OsStr.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlDecomp.h"
#include "models/MdlLoad.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

constexpr float kTicksPerSecond = 100000;

// Bone tracks keep position floats and a flag word side by side as 32-bit words, so the float's
// bits are copied unchanged, not converted to a number.
u32 FloatBits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The part of the texture a face shows: {u0, v0, u1, v1}, v growing down.
using UvRect = std::array<float, 4>;
constexpr UvRect kWholeTexture = {0, 0, 1, 1};

// One face: four corners counter-clockwise seen from where it shows. Its
// triangles go round the other way, clockwise from that side, as the
// device's default culling keeps them.
void Face(MwPart& p, const float (&c)[4][3], const float (&n)[3], bool inside, const UvRect& t) {
    // Indexes count vertices and positions holds three floats for each, so this is the number of
    // the face's first new vertex.
    const u16 base = u16(p.positions.size() / 3);
    // Corners 0 and 1 take the larger v, the bottom of the picture. The side faces of a box list
    // their base corners first, so the picture stands upright on them.
    const float uv[4][2] = {{t[0], t[3]}, {t[2], t[3]}, {t[2], t[1]}, {t[0], t[1]}};
    for (u32 k = 0; k < 4; ++k) {
        p.positions.insert(p.positions.end(), c[k], c[k] + 3);
        for (u32 j = 0; j < 3; ++j) p.normals.push_back(inside ? -n[j] : n[j]);
        p.coords.insert(p.coords.end(), uv[k], uv[k] + 2);
    }
    // Callers give the same corners for both cases. For a face seen from inside, the winding and
    // the normal are both reversed, or it would be culled from the side it should show on.
    const u16 order[6] = {0, 1, 2, 0, 2, 3}, flipped[6] = {0, 2, 1, 0, 3, 2};
    for (u16 i : inside ? order : flipped) p.indices.push_back(u16(base + i));
}

// A box standing on its base point at (x, y, z); z grows downwards, so its
// top is at z - h.
MwPart Box(const float (&size)[3], const float (&at)[3], bool inside, const UvRect& uv = kWholeTexture) {
    const float x0 = at[0] - size[0] / 2, x1 = at[0] + size[0] / 2;
    const float y0 = at[1] - size[1] / 2, y1 = at[1] + size[1] / 2;
    // For a height of 20 at z = -5 the base lies at -5 and the top at -25.
    const float zb = at[2], zt = at[2] - size[2];
    MwPart p;
    p.setCount = 1;
    // Every face gets four vertices of its own, since corners shared between faces could not hold
    // different normals and texture places. A box thus has 24 vertices and 36 indexes.
    Face(p, {{x0, y0, zt}, {x1, y0, zt}, {x1, y1, zt}, {x0, y1, zt}}, {0, 0, -1}, inside, uv);  // top
    Face(p, {{x0, y1, zb}, {x1, y1, zb}, {x1, y0, zb}, {x0, y0, zb}}, {0, 0, 1}, inside, uv);   // bottom
    Face(p, {{x0, y0, zb}, {x1, y0, zb}, {x1, y0, zt}, {x0, y0, zt}}, {0, -1, 0}, inside, uv);  // front
    Face(p, {{x1, y1, zb}, {x0, y1, zb}, {x0, y1, zt}, {x1, y1, zt}}, {0, 1, 0}, inside, uv);   // back
    Face(p, {{x0, y1, zb}, {x0, y0, zb}, {x0, y0, zt}, {x0, y1, zt}}, {-1, 0, 0}, inside, uv);  // left
    Face(p, {{x1, y0, zb}, {x1, y1, zb}, {x1, y1, zt}, {x1, y0, zt}}, {1, 0, 0}, inside, uv);   // right
    return p;
}

// One face looking up (towards -z) at height z.
MwPart Platform(float w, float d, const float (&at)[3], const UvRect& uv = kWholeTexture) {
    const float x0 = at[0] - w / 2, x1 = at[0] + w / 2, y0 = at[1] - d / 2, y1 = at[1] + d / 2, z = at[2];
    MwPart p;
    p.setCount = 1;
    Face(p, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 0, -1}, false, uv);
    return p;
}

constexpr u8 kCompositeBodySlotCode = 2;
constexpr u32 kSkinnedFallbackTexture = 14220;
constexpr u8 kCutoutFileOp = 8, kNoCullBlend = 0x01;

// A file's name in the model's lists (textures and sounds alike).
std::u16string FileName(u32 id) {
    // The buffer starts zeroed, so the conversion to a string ends at the first zero after the
    // name.
    char16_t name[8] = {};
    FileIdToName(id, name);
    return name;
}

bool Finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The options after the size may come in any order, and a repeated one replaces the earlier. The
// picture is borrowed from pictureOf and must stay valid until it is copied into the model. *out
// is written at the very end, so a failed call leaves it alone.
bool ModelMake(const std::string& source, std::vector<u8>* out, std::string* error, const ModelPictureOf& pictureOf) {
    std::istringstream in(source);
    std::string word;
    float size[3] = {}, at[3] = {}, point[3] = {};
    u32 key = 0, texture = 0;
    bool inside = false;
    const std::vector<u8>* picture = nullptr;
    // The comma operator stores the message first and then yields false, which is the value
    // returned.
    if (!(in >> word) || word != "box" || !(in >> size[0] >> size[1] >> size[2]))
        return *error = "expected 'box W D H ...'", false;
    while (in >> word) {
        if (word == "at") {
            if (!(in >> at[0] >> at[1] >> at[2])) return *error = "expected 'at X Y Z'", false;
        } else if (word == "point") {
            // Key 0 is refused because zero stands for "no point" when the bone's flag word and
            // the attach record are made below.
            if (!(in >> key >> point[0] >> point[1] >> point[2]) || !key)
                return *error = "expected 'point KEY X Y Z' with a nonzero key", false;
        } else if (word == "texture") {
            if (!(in >> texture) || !texture) return *error = "expected 'texture ID'", false;
        } else if (word == "inside") {
            inside = true;
        } else if (word == "ui") {
            std::string symbol;
            if (!(in >> symbol)) return *error = "expected 'ui SYMBOL'", false;
            // An empty pictureOf is treated like a symbol it does not know: both end in the error
            // below.
            picture = pictureOf ? pictureOf(symbol) : nullptr;
            if (!picture) return *error = "no picture " + symbol + " is made before this model", false;
        } else {
            return *error = "unknown word '" + word + "'", false;
        }
    }
    // Written as a negated "greater than", the test refuses NaN as well as zero and negative
    // sizes.
    if (!(size[0] > 0 && size[1] > 0 && size[2] > 0)) return *error = "a box needs a positive size", false;
    if (!texture) return *error = "a box needs a texture", false;

    MwModel m;
    m.parts = {Box(size, at, inside)};
    MwMaterial material;
    material.stages = {MwStage{}};
    m.materials = {material};
    m.textures = {FileName(texture)};
    m.sequences = {MwSequence{}};
    if (picture) {
        m.type = 5;  // a model with its interface picture
        m.image = *picture;
    }
    // Set 0's bounds: the horizontal radius around the origin and the heights
    // of the top and the base above it. The map's props take their place in
    // the visibility grid from this radius; a zero one would hide the box.
    const float hx = std::fabs(at[0]) + size[0] / 2, hy = std::fabs(at[1]) + size[1] / 2;
    // A box 60 by 80 by 100 at the origin has half sides 30 and 40, so the radius is 50, the top
    // 100 and the base 0. Placed at z = -10, its top becomes 110 and its base 10.
    const float bounds[3] = {std::sqrt(hx * hx + hy * hy), size[2] - at[2], -at[2]};
    // The first four bytes are the set's number and stay 0; the three floats follow.
    u8 record[16] = {};
    std::memcpy(record + 4, bounds, 12);
    m.bounds.assign(record, record + 16);
    MwBoneTrack bone;
    // The fourth word is laid out as in ModelDescribe: levels to step back in the low byte, here
    // 0, and the count of attach points above it, so 0x100 means one point.
    bone.values = {FloatBits(0), FloatBits(0), FloatBits(0), key ? 0x100u : 0u};
    m.tracks = {bone};
    // The value ModelDescribe also reaches for a single root bone: one stack entry plus one.
    m.trackWord = 2;
    if (key) {
        // A 24-byte record with the key at 0 and the position at 4. The bone index at 16 stays 0,
        // which is this model's one bone.
        m.attachPoints.resize(24, 0);
        std::memcpy(&m.attachPoints[0], &key, 4);
        std::memcpy(&m.attachPoints[4], point, 12);
    }
    *out = MwWriteModel(m);
    return true;
}

// ---- Descriptions ----

namespace {

// A parent is looked up among the bones read before this one, so its index is smaller than the
// bone's own; -1 means the bone hangs from the model itself.
struct Bone {
    std::string name;
    int parent = -1;
    float at[3] = {};
};

// What Parse has gathered so far, with names already resolved. The parts, partTextures and
// partCutout lists run in parallel and must grow together. Two time scales meet here: key times
// lie on one timeline shared by all sequences, while event times start again at 0 with their
// sequence.
struct Description {
    std::vector<Bone> bones;
    bool ownBones = false;  // false: borrowed from "skeleton"
    std::vector<MwPart> parts;
    std::vector<u32> partTextures;  // 0: none
    std::vector<bool> partCutout;   // drawn where the texture is opaque, from both sides
    struct Point {
        u32 key, bone;
        float at[3];
    };
    std::vector<Point> points;
    std::vector<MwSequence> sequences;
    struct Key {
        u32 bone, time;
        float at[3];
    };
    std::vector<Key> keys;
    // Being a map, it yields the sets in ascending order when written and shows a set given twice.
    std::map<u32, std::array<float, 3>> bounds;
    // Events in sequence order: ticks from their sequence's start, value.
    std::vector<std::pair<u32, u8>> events;
    u32 footsteps[2] = {};  // sound files of the left and the right foot
};

// Base 0 allows hex keys such as 0x10. An empty word would otherwise pass as 0 and a minus sign
// would wrap. An overflowing number comes back as the largest 64-bit value and falls to the range
// check.
bool ParseKey(const std::string& text, u32* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *value = u32(v);
    return true;
}

// Returns -1 for an unknown name, which callers test before using the index.
int FindBone(const Description& d, const std::string& name) {
    for (size_t i = 0; i < d.bones.size(); ++i)
        if (d.bones[i].name == name) return int(i);
    return -1;
}

// The depth is 0 for the model's own file and 1 for a skeleton file it names. Statements take
// effect as they are read, so on failure d holds whatever came before the error.
bool Parse(const std::string& path, const std::string& text, Description* d, std::string* error, u32 depth) {
    return kvcontent::ReadStatements(text, [&](const std::string& word, std::istringstream& in, std::string* why) {
        auto fail = [&](const std::string& reason) {
            *why = reason;
            return false;
        };
        if (word == "bone") {
            // Bones present without ownBones came from a "skeleton" statement; the two sources
            // cannot be mixed.
            if (!d->ownBones && !d->bones.empty()) return fail("a model with its own bones names no skeleton");
            d->ownBones = true;
            Bone b;
            if (!(in >> b.name)) return fail("expected 'bone NAME [PARENT] [at X Y Z]'");
            if (FindBone(*d, b.name) >= 0) return fail("bone '" + b.name + "' given twice");
            std::string next;
            while (in >> next) {
                if (next == "at") {
                    if (!(in >> b.at[0] >> b.at[1] >> b.at[2]) || !Finite({b.at[0], b.at[1], b.at[2]}))
                        return fail("expected 'at X Y Z'");
                } else if (b.parent < 0 && d->bones.size()) {
                    // The first word other than "at" is taken as the parent, but not for the first
                    // bone, which has nothing to hang from. Once a parent is set, a second such
                    // word counts as unknown.
                    b.parent = FindBone(*d, next);
                    if (b.parent < 0) return fail("bone '" + b.name + "' names a parent it lacks: '" + next + "'");
                } else {
                    return fail("unknown word '" + next + "'");
                }
            }
            // A part stores its bone's index in one byte, and this limit keeps the highest index
            // at 254.
            if (d->bones.size() >= 255) return fail("too many bones");
            d->bones.push_back(b);
        } else if (word == "skeleton") {
            std::string file, other;
            if (!(in >> file)) return fail("expected 'skeleton FILE'");
            if (d->ownBones || !d->bones.empty()) return fail("the bones are given already");
            // Nesting stops here, so a skeleton file that names itself ends in an error and not in
            // endless recursion.
            if (depth > 0) return fail("a skeleton names no skeleton");
            // The skeleton's file name is taken relative to the folder of the description that
            // names it.
            const std::string full = (std::filesystem::path(path).parent_path() / file).string();
            if (!kvcontent::ReadText(full, &other)) return fail("cannot read " + full);
            Description s;
            std::string why;
            if (!Parse(full, other, &s, &why, depth + 1)) return fail(file + ": " + why);
            if (s.bones.empty()) return fail(file + " has no bones");
            // Nothing but the bones is taken over; parts, sequences and the rest of that file are
            // dropped. ownBones stays false, which makes later points and keys fail.
            d->bones = s.bones;
        } else if (word == "box" || word == "platform") {
            float size[3] = {}, at[3] = {};
            const bool box = word == "box";
            // A platform reads two numbers and leaves the third size at 0, which is why the size
            // check further down asks for a positive height of boxes alone.
            if (!(in >> size[0] >> size[1]) || (box && !(in >> size[2])))
                return fail(box ? "expected 'box W D H ...'" : "expected 'platform W D ...'");
            u32 texture = 0;
            // A part that names no bone belongs to the first one.
            int bone = 0;
            bool cutout = false;
            UvRect uv = kWholeTexture;
            std::string next;
            while (in >> next) {
                if (next == "at") {
                    if (!(in >> at[0] >> at[1] >> at[2])) return fail("expected 'at X Y Z'");
                } else if (next == "cutout") {
                    cutout = true;
                } else if (next == "bone") {
                    std::string name;
                    if (!(in >> name)) return fail("expected 'bone NAME'");
                    bone = FindBone(*d, name);
                    if (bone < 0) return fail("the part names a bone the model lacks: '" + name + "'");
                } else if (next == "texture") {
                    // A zero id cannot be given, because 0 records that the part had no texture
                    // and is to be skinned.
                    if (!(in >> texture) || !texture) return fail("expected 'texture ID'");
                } else if (next == "uv") {
                    // The rectangle of the texture the part wears, in fractions.
                    if (!(in >> uv[0] >> uv[1] >> uv[2] >> uv[3]) ||
                        !std::all_of(uv.begin(), uv.end(), [](float f) { return f >= 0 && f <= 1; }) ||
                        !(uv[0] < uv[2] && uv[1] < uv[3]))
                        return fail("expected 'uv U0 V0 U1 V1', fractions with U0 < U1 and V0 < V1");
                } else {
                    return fail("unknown word '" + next + "'");
                }
            }
            if (!(size[0] > 0 && size[1] > 0 && (!box || size[2] > 0)) || !Finite({size[0], size[1], size[2]}) ||
                !Finite({at[0], at[1], at[2]}))
                return fail("a part needs a positive, finite size and place");
            // The index of a part's bone is stored at once, so a part written above the bones
            // would have nothing to refer to.
            if (d->bones.empty()) return fail("a part needs a bone: give the bones or the skeleton first");
            MwPart p = box ? Box(size, at, false, uv) : Platform(size[0], size[1], at, uv);
            p.bones = {u8(bone)};
            d->parts.push_back(std::move(p));
            d->partTextures.push_back(texture);
            d->partCutout.push_back(cutout);
        } else if (word == "point") {
            Description::Point p{};
            std::string bone;
            if (!(in >> p.key >> bone >> p.at[0] >> p.at[1] >> p.at[2]) || !p.key || !Finite({p.at[0], p.at[1], p.at[2]}))
                return fail("expected 'point KEY BONE X Y Z' with a nonzero key");
            const int b = FindBone(*d, bone);
            // Attach points are written with the model's own bones, so a point on a borrowed
            // skeleton is refused here and not silently lost.
            if (b < 0 || !d->ownBones) return fail("the point names a bone the model lacks: '" + bone + "'");
            p.bone = u32(b);
            d->points.push_back(p);
        } else if (word == "sequence") {
            std::string key, more;
            float seconds = 0, loop = 0;
            u32 id = 0;
            if (!(in >> key >> seconds) || !ParseKey(key, &id) || !(seconds > 0) || seconds > 600)
                return fail("expected 'sequence KEY SECONDS [loop SECONDS]' with a length up to 600 s");
            if (in >> more) {
                // Without "loop" the value stays 0, the same as "loop 0". A loop start at or past
                // the end would leave nothing to repeat.
                if (more != "loop" || !(in >> loop) || !(loop >= 0) || loop >= seconds)
                    return fail("expected 'loop SECONDS' inside the sequence");
            }
            // Strictly ascending keys also rule out the same key twice.
            if (!d->sequences.empty() && id <= d->sequences.back().id)
                return fail("sequence keys must be ascending");
            MwSequence s;
            s.id = id;
            // Sequences lie end to end on one timeline: lengths of 2 s and 1.5 s become 0 to
            // 200000 and 200000 to 350000 ticks. loopStart, in contrast, counts from the
            // sequence's own start.
            s.start = d->sequences.empty() ? 0 : d->sequences.back().end;
            s.end = s.start + u32(std::lround(seconds * kTicksPerSecond));
            s.loopStart = u32(std::lround(loop * kTicksPerSecond));
            // Equal bounds mean a sequence without events; the range opens when its first event is
            // read.
            s.firstEvent = s.endEvent = u8(d->events.size());
            d->sequences.push_back(s);
        } else if (word == "key") {
            Description::Key k{};
            std::string bone;
            float seconds = 0;
            if (!(in >> bone >> seconds >> k.at[0] >> k.at[1] >> k.at[2]) || !Finite({k.at[0], k.at[1], k.at[2]}))
                return fail("expected 'key BONE SECONDS X Y Z'");
            if (d->sequences.empty()) return fail("a key belongs to the sequence above it");
            const MwSequence& s = d->sequences.back();
            const int b = FindBone(*d, bone);
            if (b < 0 || !d->ownBones) return fail("the key names a bone the model lacks: '" + bone + "'");
            // The end itself is allowed, so a key can close its sequence exactly.
            if (!(seconds >= 0) || s.start + u32(std::lround(seconds * kTicksPerSecond)) > s.end)
                return fail("the key lies outside its sequence");
            k.bone = u32(b);
            // Moves the key onto the shared timeline: 0.5 s into a sequence that starts at 200000
            // is tick 250000.
            k.time = s.start + u32(std::lround(seconds * kTicksPerSecond));
            // A sequence's last key and the next one's first may share a time.
            for (const Description::Key& o : d->keys)
                if (o.bone == k.bone && (o.time > k.time || (o.time == k.time && o.time != s.start)))
                    return fail("a bone's keys must be in time order");
            d->keys.push_back(k);
        } else if (word == "event") {
            // A marker the views look up by value: 2 and 6 are the feet's steps.
            u32 value = 0;
            float seconds = 0;
            if (!(in >> value >> seconds) || value > 255 || !Finite({seconds}))
                return fail("expected 'event VALUE SECONDS', a value to 255");
            if (d->sequences.empty()) return fail("an event belongs to the sequence above it");
            MwSequence& s = d->sequences.back();
            const u32 ticks = u32(std::lround(seconds * kTicksPerSecond));
            if (!(seconds >= 0) || s.start + ticks > s.end) return fail("the event lies outside its sequence");
            // The last event in the list belongs to this sequence only if its range is not empty,
            // hence the first half of the test. Equal times are accepted.
            if (s.endEvent > s.firstEvent && ticks < d->events.back().first)
                return fail("a sequence's events must be in time order");
            // Sequences hold their event bounds in single bytes, so 255 is the highest count an
            // end bound can express.
            if (d->events.size() >= 255) return fail("too many events");
            // The range is half open and follows directly on the one before: two events in the
            // first sequence and one in the second give 0 to 2 and 2 to 3.
            if (s.endEvent == s.firstEvent) s.firstEvent = s.endEvent = u8(d->events.size());
            d->events.push_back({ticks, u8(value)});
            s.endEvent = u8(d->events.size());
        } else if (word == "footsteps") {
            // Both feet are required, so ModelDescribe can test the first id alone to know whether
            // there are footsteps.
            if (!(in >> d->footsteps[0] >> d->footsteps[1]) || !d->footsteps[0] || !d->footsteps[1])
                return fail("expected 'footsteps LEFT_SOUND_ID RIGHT_SOUND_ID'");
        } else if (word == "bounds") {
            u32 set = 0;
            float r = 0, high = 0, low = 0;
            if (!(in >> set >> r >> high >> low) || set > 2 || !Finite({r, high, low}) || r < 0)
                return fail("expected 'bounds SET RADIUS HIGH LOW', set 0 to 2");
            if (!d->bounds.emplace(set, std::array<float, 3>{r, high, low}).second)
                return fail("bounds set " + std::to_string(set) + " given twice");
        } else {
            return fail("unknown statement '" + word + "'");
        }
        return true;
    }, error);
}

}  // namespace

// Makes either a model with bones of its own, which must then have a sequence, or a part file
// whose borrowed bones serve to check and number the parts' bones and are not written. summary may
// be null; it and *out are filled on success.
bool ModelDescribe(const std::string& path, const std::string& text, std::vector<u8>* out, ModelSummary* summary,
                   std::string* error) {
    Description d;
    if (!Parse(path, text, &d, error, 0)) return false;
    if (d.parts.empty() && !d.ownBones) return *error = "the model has neither parts nor bones", false;
    if (d.ownBones && d.sequences.empty()) return *error = "a model with bones needs a sequence", false;
    if (!d.ownBones && (!d.sequences.empty() || !d.bounds.empty() || d.footsteps[0]))
        return *error = "sequences, bounds and footsteps belong to the model with the bones", false;

    MwModel m;
    // One plain material per texture. A part without one is skinned: it wears
    // the body's composite picture (instance slot 1, stored as slot code 2),
    // with a plain texture behind it for a model drawn without a composite.
    // A cutout part (leaves, grass) has a material of its own: its first
    // stage tests the texture's alpha at half (file op 8, the graphics op 1),
    // and its faces are not culled (blend flag bit 0), so a thin card shows
    // from both sides.
    std::map<std::pair<u32, bool>, u16> materialOf;
    // Materials are shared by texture and cutout together. Parts with texture 5, texture 5 as
    // cutout and texture 5 again get materials 0, 1 and 0, and the texture's name is listed twice,
    // once for each material.
    for (size_t i = 0; i < d.parts.size(); ++i) {
        const u32 t = d.partTextures[i];
        const bool cutout = d.partCutout[i];
        auto it = materialOf.find({t, cutout});
        if (it == materialOf.end()) {
            MwMaterial mat;
            MwStage st;
            // The index is taken before the name is added below, so it points at the entry about
            // to be appended.
            st.texture = u8(m.textures.size());
            if (!t) {
                st.slot = kCompositeBodySlotCode;
                m.stageFormat = 1;
            }
            if (cutout) {
                st.op = kCutoutFileOp;
                mat.blend = kNoCullBlend;
            }
            mat.stages = {st};
            m.textures.push_back(FileName(t ? t : kSkinnedFallbackTexture));
            it = materialOf.emplace(std::make_pair(t, cutout), u16(m.materials.size())).first;
            m.materials.push_back(mat);
        }
        d.parts[i].material = it->second;
        // Checked before writing, so that no stored index points outside the part's vertices or
        // the bone list.
        for (u16 index : d.parts[i].indices)
            if (index >= d.parts[i].positions.size() / 3) return *error = "a part's index is past its vertices", false;
        for (u8 b : d.parts[i].bones)
            if (b >= d.bones.size()) return *error = "a part names a bone the model lacks", false;
    }
    m.parts = d.parts;
    // A part file of a composite carries the vertices' bone word the combiner reads.
    if (!d.ownBones) m.geometryFlags |= 0x01;

    if (d.ownBones) {
        // Attach points go in bone order; each bone counts its own.
        std::stable_sort(d.points.begin(), d.points.end(),
                         [](const Description::Point& a, const Description::Point& b) { return a.bone < b.bone; });
        // The stable sort above keeps points of one bone in the order they were written. These
        // counts go into the bones' flag words, which is how the sorted list is divided among the
        // bones.
        std::vector<u32> pointsOn(d.bones.size(), 0);
        for (const Description::Point& p : d.points) {
            if (++pointsOn[p.bone] > 31) return *error = "more than 31 points on one bone", false;
            // The same 24-byte record as in ModelMake, here with the bone's index filled in at 16;
            // the last four bytes stay 0.
            u8 rec[24] = {};
            std::memcpy(rec, &p.key, 4);
            std::memcpy(rec + 4, p.at, 12);
            std::memcpy(rec + 16, &p.bone, 4);
            m.attachPoints.insert(m.attachPoints.end(), rec, rec + 24);
        }
        // Bones stored depth-first: each one's flag word says how many levels
        // of the transform stack lie between it and its parent.
        std::vector<int> stack;  // -1: the model's own place
        int current = -1;
        // The bone before is pushed, then entries are dropped until this bone's parent is on top,
        // and the drops are counted. Take A, B under A, C under B, then D under A: A, B and C step
        // back 0 levels, while D drops C and B and steps back 2.
        for (size_t j = 0; j < d.bones.size(); ++j) {
            const Bone& b = d.bones[j];
            stack.push_back(current);
            u32 back = 0;
            while (!stack.empty() && stack.back() != b.parent) stack.pop_back(), ++back;
            // The parent was dropped earlier, when a bone outside its branch followed. With A,
            // then B and C both under A, a bone under B comes too late and must be moved above C.
            if (stack.empty())
                return *error = "bone '" + b.name + "' does not follow its parent depth-first", false;
            current = int(j);
            MwBoneTrack t;
            // Two levels back and three attach points give the flag word 0x302.
            t.values = {FloatBits(b.at[0]), FloatBits(b.at[1]), FloatBits(b.at[2]), back | pointsOn[j] << 8};
            // Parse has already held each bone's keys to time order, so collecting them as they
            // stand gives ascending times.
            for (const Description::Key& k : d.keys) {
                if (k.bone != j) continue;
                t.positionTimes.push_back(k.time);
                t.positions.insert(t.positions.end(), k.at, k.at + 3);
            }
            m.tracks.push_back(std::move(t));
        }
        // The stack still holds the last bone's ancestors and the model's own place; the added one
        // stands for that bone. After A, B, C and D as above it holds two entries, which gives 3.
        m.trackWord = u32(stack.size() + 1);
        m.sequences = d.sequences;
        // The sequences' event bounds are positions in these two arrays, so the events must be
        // copied in the order they were read.
        for (const auto& [ticks, value] : d.events) {
            m.eventTimes.push_back(ticks);
            m.eventValues.push_back(value);
        }
        if (d.footsteps[0]) {
            // Every stepped place of the table plays the foot's step: the
            // even places are the left foot's, the odd ones the right's.
            m.soundNames = {FileName(d.footsteps[0]), FileName(d.footsteps[1])};
            for (u32 i = 0; i < kAvSoundSteppedKeys; ++i) MwAddSoundPoint(m, AvSoundSteppedKey(i), i & 1);
        }
        // A skeleton without parts is a composite's base: its parts combine.
        if (d.parts.empty()) m.skeletonFlags |= 0x01;
        for (const auto& [set, v] : d.bounds) {
            // Set number first, then radius, top and base: the layout ModelMake uses for its one
            // record.
            u8 rec[16];
            std::memcpy(rec, &set, 4);
            std::memcpy(rec + 4, v.data(), 12);
            m.bounds.insert(m.bounds.end(), rec, rec + 16);
        }
    }
    *out = MwWriteModel(m);
    // Borrowed bones are reported as 0 because the file carries no tracks for them, and ModelCheck
    // compares this figure with what was loaded.
    if (summary) *summary = {d.ownBones ? u32(d.bones.size()) : 0, u32(d.parts.size()), u32(d.sequences.size())};
    return true;
}

// Compares counts of parts, bones and sequences, not their contents. The folder must exist and be
// writable, since the loader is given a file and not a buffer.
bool ModelCheck(const std::vector<u8>& stored, const ModelSummary& expected, const std::string& folder,
                std::string* error) {
    MdlBloatOutput bloated;
    if (!MdlBloatConvert(u"check", u32(stored.size()), stored.data(), &bloated) || bloated.model.empty())
        return *error = "the model does not bloat", false;
    // A runtime file on disk is loaded as it is, never bloated again.
    static u32 serial = 0;
    // The serial number gives each check in a run a file name of its own.
    const std::string path =
        (std::filesystem::path(folder) / ("model-check-" + std::to_string(++serial) + ".mdl")).string();
    {
        // The inner block ends the stream's life, so the data is flushed and the file closed
        // before the loader opens it.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bloated.model.data()), std::streamsize(bloated.model.size()));
        if (!f) return *error = "cannot write " + path, false;
    }
    ExeIoEnsureStarted();
    // UTF-16 needs no more units than UTF-8 needs bytes, so the path's length plus one for the
    // terminator is enough.
    std::vector<char16_t> name(path.size() + 1);
    OsStrFromUtf8(name.data(), path.c_str(), s32(name.size()));
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    ModelFileLoad(name.data(), &g, &s, nullptr);
    // Both halves are needed. The comparisons below run only while ok holds, so neither is read
    // through a null pointer and the first mismatch keeps its message.
    bool ok = g && s;
    if (ok && g->parts.size() != expected.parts) *error = "the model loads without its parts", ok = false;
    if (ok && (s->boneTrackCount != expected.bones || s->sequenceCount != expected.sequences))
        *error = "the model loads without its bones or sequences", ok = false;
    if (!g || !s) *error = "the model does not load";
    // Released one by one, because a load that gave just one of the two still leaves that one to
    // free.
    if (g) ModelFileDestroyGeometry(g);
    if (s) ModelFileDestroySkeleton(s);
    // With an error code the removal does not throw, and a file that cannot be deleted does not
    // change the verdict.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}
