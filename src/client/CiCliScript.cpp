// Cinematic scripts: the command kinds, the parser, the four queues a scene
// fills and the step that plays them.

#include "client/CiCliScript.h"

#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"

#include <algorithm>
#include <cmath>

namespace ICiCli {

// Command words hold integers and floats alike, the floats as their bit pattern. Copying the four
// bytes keeps the pattern exact; a numeric cast would convert the value instead.
float F(u32 bits) {
    float f;
    MemCopy(&f, &bits, 4);
    return f;
}

u32 Bits(float f) {
    u32 b;
    MemCopy(&b, &f, 4);
    return b;
}

namespace {

constexpr float kPi = 3.14159265f;

// A field: the slot its value goes to and its encoding (0 one byte, 1 two
// bytes, 2 four bytes, 3 a terminated UTF-16 string). Slot 24 ends a list.
struct Field {
    // The slot is a label that Put translates, not an index into Command::w: slot 2 lands in w[3],
    // and slots 16, 19, 7, 11 and 14 share w[4]. A new field therefore needs a case in Put as well
    // as an entry here.
    u8 slot, enc;
};
constexpr u8 kEnd = 24;
// Opcode, optional extra byte, scene, then a four-byte time. Parse skips slot 23 when the script's
// first byte is zero, so a k1 command takes 10 bytes then and 11 otherwise.
#define KV_HEAD {0, 0}, {23, 0}, {1, 0}, {2, 2}

constexpr Field k1[] = {KV_HEAD, {16, 2}, {kEnd, 0}};
// Opcodes 8 and 9 have no scene or time: they define a token's coordinates and take effect while
// parsing.
constexpr Field k8[] = {{0, 0}, {19, 0}, {20, 2}, {21, 2}, {22, 2}, {kEnd, 0}};
constexpr Field k9[] = {{0, 0}, {19, 0}, {20, 2}, {21, 2}, {kEnd, 0}};
constexpr Field k10[] = {KV_HEAD, {16, 1}, {kEnd, 0}};
constexpr Field k12[] = {KV_HEAD, {16, 1}, {17, 0}, {kEnd, 0}};
constexpr Field k13[] = {KV_HEAD, {16, 0}, {17, 0}, {18, 1}, {kEnd, 0}};
constexpr Field k14[] = {KV_HEAD, {16, 2}, {17, 0}, {kEnd, 0}};
constexpr Field k15[] = {KV_HEAD, {16, 2}, {17, 2}, {18, 0}, {kEnd, 0}};
constexpr Field k20[] = {KV_HEAD, {16, 1}, {17, 1}, {18, 1}, {kEnd, 0}};
constexpr Field k21[] = {KV_HEAD, {16, 0}, {17, 2}, {kEnd, 0}};
constexpr Field k22[] = {KV_HEAD, {16, 0}, {17, 0}, {18, 2}, {kEnd, 0}};
constexpr Field k23[] = {KV_HEAD, {7, 1}, {8, 1}, {9, 0}, {10, 0}, {kEnd, 0}};
constexpr Field k24[] = {KV_HEAD, {10, 0}, {kEnd, 0}};
constexpr Field k25[] = {KV_HEAD, {11, 0}, {12, 0}, {kEnd, 0}};
constexpr Field k26[] = {KV_HEAD, {12, 0}, {kEnd, 0}};
constexpr Field k27[] = {KV_HEAD, {16, 2}, {kEnd, 0}};
constexpr Field k28[] = {KV_HEAD, {kEnd, 0}};
constexpr Field k29[] = {KV_HEAD, {14, 0}, {13, 0}, {kEnd, 0}};
constexpr Field k31[] = {KV_HEAD, {14, 0}, {13, 0}, {15, 0}, {kEnd, 0}};
constexpr Field k32[] = {KV_HEAD, {13, 0}, {kEnd, 0}};
constexpr Field k33[] = {KV_HEAD, {14, 0}, {kEnd, 0}};
constexpr Field k34[] = {KV_HEAD, {16, 3}, {17, 0}, {kEnd, 0}};
constexpr Field k37[] = {KV_HEAD, {16, 2}, {17, 0}, {18, 1}, {kEnd, 0}};
constexpr Field k40[] = {KV_HEAD, {16, 2}, {17, 3}, {kEnd, 0}};
constexpr Field k41[] = {KV_HEAD, {16, 2}, {17, 3}, {18, 3}, {kEnd, 0}};
constexpr Field k44[] = {KV_HEAD, {16, 2}, {17, 0}, {kEnd, 0}};
constexpr Field k50[] = {KV_HEAD, {16, 2}, {17, 2}, {kEnd, 0}};
constexpr Field k52[] = {KV_HEAD, {16, 2}, {17, 2}, {18, 2}, {kEnd, 0}};
constexpr Field k54[] = {KV_HEAD, {16, 2}, {kEnd, 0}};
constexpr Field k57[] = {KV_HEAD, {16, 2}, {17, 2}, {18, 0}, {kEnd, 0}};
constexpr Field k76[] = {KV_HEAD, {16, 3}, {17, 3}, {18, 1}, {kEnd, 0}};
constexpr Field k82[] = {KV_HEAD, {16, 1}, {kEnd, 0}};
constexpr Field k83[] = {KV_HEAD, {16, 0}, {kEnd, 0}};
constexpr Field k84[] = {KV_HEAD, {16, 0}, {17, 0}, {kEnd, 0}};
constexpr Field k86[] = {KV_HEAD, {16, 0}, {17, 0}, {18, 0}, {kEnd, 0}};
#undef KV_HEAD

constexpr u32 kOpcodes = 95;
// The stream carries no command lengths, so an opcode without a field list cannot be skipped; null
// makes Parse stop there.
const Field* FieldsOf(u32 op) {
    switch (op) {
        case 1: return k1;
        case 8: return k8;
        case 9: return k9;
        case 10:
        case 11: return k10;
        case 12: return k12;
        case 13: return k13;
        case 14:
        case 16:
        case 18: return k14;
        case 15:
        case 17:
        case 19: return k15;
        case 20: return k20;
        case 21: return k21;
        case 22: return k22;
        case 23: return k23;
        case 24: return k24;
        case 25: return k25;
        case 26: return k26;
        case 27: return k27;
        case 28: return k28;
        case 29:
        case 30: return k29;
        case 31: return k31;
        case 32: return k32;
        case 33: return k33;
        case 34: return k34;
        case 37: return k37;
        case 40: return k40;
        case 41: return k41;
        case 44: return k44;
        case 50:
        case 51:
        case 55:
        case 56:
        case 58: return k50;
        case 52:
        case 53: return k52;
        case 54: return k54;
        case 57: return k57;
        case 76: return k76;
        case 82:
        case 85: return k82;
        case 83:
        case 89:
        case 90: return k83;
        case 84: return k84;
        case 86: return k86;
        default: return nullptr;
    }
}

// Brings an angle into -pi up to, but not including, pi. fmod keeps the sign of its input, hence
// the correction for negative remainders. 270 degrees: 3pi/2 + pi leaves pi/2 after fmod, and the
// result is -pi/2.
float Wrap(float a) {
    a = std::fmod(a + kPi, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a - kPi;
}

// Stores one read value by its slot.
void Put(Command* c, u32 slot, u32 v, u32 enc) {
    // Only four-byte values keep a sign here. A two-byte 0xFFFF becomes 65535, and one-byte values
    // run from 0 to 255.
    const auto asSigned = [&](u32 x) -> float {
        return enc == 1 ? float(u16(x)) : enc == 2 ? float(s32(x)) : float(u8(x));
    };
    switch (slot) {
        case 0: c->w[0] = v; break;
        case 23: c->w[1] = v; break;
        case 1: c->w[2] = v; break;
        // The stream counts in milliseconds and the clock in seconds: 1500 becomes 1.5.
        case 2: c->w[3] = Bits(float(v) * 0.001f); break;
        case 16: c->w[4] = v; break;
        case 17: c->w[5] = v; break;
        case 18: c->w[6] = v; break;
        case 19: c->w[4] = v; break;
        case 7: c->w[4] = Bits(asSigned(v)); break;
        case 20: c->w[5] = Bits(asSigned(v)); break;
        case 21: c->w[6] = Bits(asSigned(v)); break;
        case 22: c->w[7] = Bits(asSigned(v)); break;
        // Yaw arrives as signed whole degrees and is kept in wrapped radians, as the key code
        // expects.
        case 8: c->w[5] = Bits(Wrap(float(s16(u16(v))) * kPi / 180.0f)); break;
        case 9: c->w[6] = Bits(Wrap(float(s8(u8(v))) * kPi / 180.0f)); break;
        case 11: c->w[4] = Bits(Wrap(float(s8(u8(v))) * kPi / 180.0f)); break;
        case 10: c->w[7] = v; break;
        // Both slots are a key's flags byte, which QueueScene hands to Interp from w[5]. Camera
        // keys have theirs in w[7], because w[5] holds their yaw.
        case 12:
        case 13: c->w[5] = v; break;
        case 14: c->w[4] = v; break;
        case 15: c->w[6] = v; break;
        default: break;
    }
}

void Invalid() {
    LogPrintA(2, "Invalid cinematic script received");
}

// Interpolation flags of a key's flags byte; camera keys carry the turn.
u32 Interp(u32 k, bool camera) {
    // A zero byte means a cut: the previous key holds until this one is due. Otherwise bits 1-2
    // choose the turn and bits 3-4 the easing. For a camera key, 0x0B gives turn 1 and ease 1, so
    // interpolate, turn down and cubic.
    if (!(k & 0xFF)) return 0;
    u32 f = kKeyInterpolate;
    if (camera) {
        const u32 turn = (k >> 1) & 3;
        if (turn == 1) f |= kKeyTurnDown;
        if (turn >= 2) f |= kKeyTurnUp;
    }
    const u32 ease = (k >> 3) & 3;
    if (ease == 1) f |= kKeyCubic;
    if (ease >= 2) f |= kKeyCubeRoot;
    return f;
}

// Appends without regard to time, so SortQueue must run before Due reads the queue.
void Insert(std::vector<Node>* q, const Node& n) {
    q->push_back(n);
}

// The opcodes that go to the timed queue. The others that the parser accepts are either consumed
// in Parse (8 and 9) or become keys (23 to 26 and 29 to 33). A new opcode missing here is parsed
// and then silently dropped by QueueScene.
bool IsTimed(u32 op) {
    switch (op) {
        case 1: case 27: case 28: case 34: case 37: case 40: case 41: case 44: case 76: case 89: case 90: return true;
        default: return (op >= 10 && op <= 22) || (op >= 50 && op <= 58) || (op >= 82 && op <= 86);
    }
}

// Both curves keep 0 and 1 fixed. Halfway, the cubic gives 0.125, a slow start, and the root about
// 0.79, a fast one.
float Shape(float u, u32 flags) {
    if (flags & kKeyCubic) return u * u * u;
    if (flags & kKeyCubeRoot) return std::pow(u, 0.333f);
    return u;
}

// The pair (a, b) of queue q around the clock: a the latest due key, b the
// next one or null.
bool Due(std::vector<Node>& q, float clock, Node** a, Node** b) {
    *a = *b = nullptr;
    // Stops at the first key in the future, so it relies on time order. Of several due keys with
    // equal times the last one queued wins, which lets a scene's own key at time 0 override the
    // baseline key queued before it.
    for (size_t i = 0; i < q.size() && q[i].time <= clock; ++i) {
        *a = &q[i];
        *b = i + 1 < q.size() ? &q[i + 1] : nullptr;
    }
    return *a != nullptr;
}

float Fraction(const Node& a, const Node& b, float clock) {
    // Two keys at one time would divide by zero; the later one counts as reached.
    if (b.time <= a.time) return 1.0f;
    // The easing comes from the key being approached, not from the one being left.
    return Shape(std::clamp((clock - a.time) / (b.time - a.time), 0.0f, 1.0f), b.flags);
}

// Makes both yaws fit for plain linear interpolation, by shifting b's yaw a full turn where the
// path has to cross the wrap point.
void PrepareCameraPair(Script* s, Node* a, Node* b) {
    for (Node* k : {a, b}) {
        // Opcode 24 carries no position of its own. It takes the camera as it is now and becomes a
        // 23, so later steps see fixed values.
        if (k->c.w[0] != 24) continue;
        k->c.w[0] = 23;
        k->c.w[4] = Bits(s->cam.distance);
        k->c.w[5] = Bits(s->cam.yaw);
        k->c.w[6] = Bits(s->cam.pitch);
    }
    float ya = Wrap(F(a->c.w[5])), yb = Wrap(F(b->c.w[5]));
    // With no turn asked for, the shorter way is chosen. From 170 to -170 degrees the difference
    // is -340, below -180, so the turn is up; b then becomes 190 and the camera swings 20 degrees.
    if (!(b->flags & (kKeyTurnDown | kKeyTurnUp))) {
        const float d = yb - ya;
        b->flags |= (d >= 0 && d <= kPi) || d < -kPi ? kKeyTurnUp : kKeyTurnDown;
    }
    if ((b->flags & kKeyTurnUp) && yb < ya) yb += 2 * kPi;
    if ((b->flags & kKeyTurnDown) && yb > ya) yb -= 2 * kPi;
    a->c.w[5] = Bits(ya);
    b->c.w[5] = Bits(yb);
    // Step skips pairs where both keys have this flag. When b later becomes the start of a new
    // pair, the Wrap above brings a yaw such as 190 back to -170.
    a->flags |= kKeyPrepared;
    b->flags |= kKeyPrepared;
}

// A look-at key's point from its token; 0 when the token is unknown.
u32 Resolve(Script* s, Node* k) {
    const u32 op = k->c.w[0];
    const u32 token = k->c.w[4];
    // Uses the agent's position at this moment, with the ground height under it, or 0 when no such
    // service is set.
    if (k->flags & kKeyCharacter) {
        u32 agent = 0;
        if (!CharacterAgent(s, token, &agent)) return 0;
        // The server names the agent: one the world does not hold has no position.
        if (!AgIsAgentKnown(agent)) {
            LogPrintA(2, "Character token %d invalid agent", s32(token));
            return 0;
        }
        MapPos p{};
        AgGetAgentPosition(&p, agent);
        k->point[0] = p.x;
        k->point[1] = p.y;
        k->point[2] = Services().GroundHeight ? Services().GroundHeight(p.x, p.y) : 0.0f;
        return 1;
    }
    if (op == 29) {
        auto it = s->relatives.find(token);
        if (it == s->relatives.end()) {
            LogPrintA(2, "Relative token %d unavailable for resolution", s32(token));
            return 0;
        }
        // The offset is added to the followed agent's x and y. The third component is used as it
        // stands, and without a known agent the whole offset counts from the origin.
        float base[3] = {0, 0, 0};
        if (const u32 agent = CiCliAgentGet(); agent && AgIsAgentKnown(agent)) {
            MapPos p{};
            AgGetAgentPosition(&p, agent);
            base[0] = p.x;
            base[1] = p.y;
        }
        for (int i = 0; i < 3; ++i) k->point[i] = base[i] + it->second[i];
        return 1;
    }
    if (op == 32) return 1;  // keeps the point it was queued with
    auto it = s->positions.find(token);
    if (it == s->positions.end()) {
        LogPrintA(2, "Position token %d unavailable for resolution", s32(token));
        return 0;
    }
    for (int i = 0; i < 3; ++i) k->point[i] = it->second[i];
    return 1;
}

void ResolveIfDue(Script* s, Node* k, const float previous[3]) {
    // A key is resolved once and then stays put. The exception is a key with both the relative and
    // character flags, opcode 33, which is looked up again in each step that uses it, so the view
    // follows the agent.
    const bool fixed = (k->flags & kKeyPrepared) && (k->flags & (kKeyRelative | kKeyCharacter)) !=
                                                        (kKeyRelative | kKeyCharacter);
    if (fixed) return;
    // An unresolved key takes the caller's fallback point, so the view holds instead of jumping to
    // the origin.
    if (!Resolve(s, k))
        for (int i = 0; i < 3; ++i) k->point[i] = previous[i];
    k->flags |= kKeyPrepared;
}

}  // namespace

// Keeps the queue in time order; nodes of one time stay in the order queued.
void SortQueue(std::vector<Node>* q) {
    std::stable_sort(q->begin(), q->end(), [](const Node& a, const Node& b) { return a.time < b.time; });
}

// An offset outside the pool gives an empty string. The pointer is into the pool's own storage, so
// it must not be kept across a change to the pool.
const char16_t* PoolText(const Script* s, u32 offset) {
    return offset < s->pool.size() ? s->pool.c_str() + offset : u"";
}

// On failure the output is left untouched, so callers must check the result before using it.
u32 CharacterAgent(const Script* s, u32 token, u32* agent) {
    auto it = s->characters.find(token);
    if (it == s->characters.end()) {
        LogPrintA(2, "Character token %d unavailable for resolution", s32(token));
        return 0;
    }
    *agent = it->second.agent;
    return 1;
}

// Appends to s as it goes: commands read before a bad one are kept, and their scenes are still
// built below.
u32 Parse(const u8* data, u32 size, Script* s) {
    if (!size) {
        Invalid();
        return 0;
    }
    // One leading byte decides for the whole script whether commands carry the extra byte.
    const bool extra = data[0] != 0;
    u32 at = 1;
    bool sceneCut = false;
    while (at < size) {
        const u32 op = data[at];
        const Field* f = op < kOpcodes ? FieldsOf(op) : nullptr;
        if (!f) {
            Invalid();
            break;
        }
        // Zeroed, so that words the opcode has no field for read as 0, for example the flags byte
        // of opcode 33.
        Command c{};
        bool whole = true;
        for (; f->slot != kEnd && whole; ++f) {
            if (f->slot == 23 && !extra) continue;
            u32 v = 0;
            switch (f->enc) {
                case 0:
                case 1:
                case 2: {
                    const u32 n = f->enc == 0 ? 1 : f->enc == 1 ? 2 : 4;
                    // Comparing the remaining bytes, rather than at + n, cannot overflow, because
                    // at never passes size.
                    if (size - at < n) {
                        whole = false;
                        break;
                    }
                    // Assembles the value little-endian, whatever the alignment of the data.
                    for (u32 i = 0; i < n; ++i) v |= u32(data[at + i]) << (8 * i);
                    at += n;
                    break;
                }
                default: {
                    std::u16string t;
                    bool ended = false;
                    while (size - at >= 2) {
                        const char16_t u = char16_t(data[at] | data[at + 1] << 8);
                        at += 2;
                        if (!u) {
                            ended = true;
                            break;
                        }
                        t += u;
                    }
                    if (!ended) {
                        whole = false;
                        break;
                    }
                    // The command stores the text's offset, not a pointer, since the pool may move
                    // as it grows. Text is added only once its terminator was found, so a cut-off
                    // string leaves nothing behind.
                    v = u32(s->pool.size());
                    s->pool += t;
                    s->pool += char16_t(0);
                }
            }
            if (whole) Put(&c, f->slot, v, f->enc);
        }
        if (!whole) {
            Invalid();
            break;
        }
        // Token definitions never enter the command list. A second definition of one token
        // replaces the first.
        if (op == 8) {
            s->relatives[c.w[4]] = {F(c.w[5]), F(c.w[6]), F(c.w[7])};
            continue;
        }
        if (op == 9) {
            const float x = F(c.w[5]), y = F(c.w[6]);
            s->positions[c.w[4]] = {x, y, Services().GroundHeight ? Services().GroundHeight(x, y) : 0.0f};
            continue;
        }
        // The scene number sizes the scene table below, so it is bounded here. The command's bytes
        // are already consumed and parsing goes on; the log line appears once per call.
        if (c.w[2] >= kCiCliSceneLimit) {
            if (!sceneCut) LogPrintA(2, "Cinematic command dropped: scene %u past the limit", c.w[2]);
            sceneCut = true;
            continue;
        }
        s->commands.push_back(c);
    }
    // Each run of one scene's commands in stream order; a later run wins.
    for (u32 i = 0; i < s->commands.size();) {
        const u32 scene = s->commands[i].w[2];
        u32 j = i;
        while (j < s->commands.size() && s->commands[j].w[2] == scene) ++j;
        // Scene numbers may have gaps, which become empty scenes. For commands of scenes 1, 1, 2,
        // 1, scene 1 is first {0, 2}, scene 2 is {2, 1}, and the last run then sets scene 1 to {3,
        // 1}.
        if (s->scenes.size() <= scene) s->scenes.resize(scene + 1, Scene{0, 0});
        s->scenes[scene] = {i, j - i};
        i = j;
    }
    return at >= size;
}

// When the view gives no camera, the distance, angles and look-at point stay as they were.
void TakeGameCamera(Script* s) {
    CiCliSpherical sph{};
    float fov = 0, lookAt[3];
    if (CiCliCameraFromView(&sph, &fov, lookAt)) {
        s->cam.distance = sph.distance;
        s->cam.yaw = sph.yaw;
        s->cam.pitch = sph.pitch;
        for (int i = 0; i < 3; ++i) s->cam.lookAt[i] = lookAt[i];
    }
    // The view's own field of view is read but not used.
    s->cam.fov = kCiCliDefaultFov;
    s->start = s->cam;
    s->goodDistance = s->cam.distance;
    s->goodYaw = s->cam.yaw;
    s->goodPitch = s->cam.pitch;
}

void QueueScene(Script* s, u32 scene) {
    if (scene >= s->scenes.size()) return;
    // Scene 1 restarts time and takes over from the game's camera; other scenes continue from the
    // current clock and camera.
    if (scene == 1) {
        TakeGameCamera(s);
        s->clock = 0;
        s->flags |= kFromGameCamera;
    }
    // Records the present camera as keys at the scene's start, giving its first interpolating key
    // something to start from. They go in before the scene's commands, and the stable sort keeps
    // them ahead of keys with the same time. Scene 0 adds no such keys.
    if (scene != 0) {
        Node cam{s->clock, kKeyPrepared, {}, {}};
        cam.c.w[0] = 23;
        cam.c.w[4] = Bits(s->cam.distance);
        cam.c.w[5] = Bits(s->cam.yaw);
        cam.c.w[6] = Bits(s->cam.pitch);
        Insert(&s->cameraKeys, cam);
        Node fov{s->clock, 0, {}, {}};
        fov.c.w[0] = 25;
        fov.c.w[4] = Bits(s->cam.fov);
        Insert(&s->fovKeys, fov);
        // Marked prepared with its point filled in, so it is used without a token lookup.
        Node look{s->clock, kKeyPrepared, {}, {s->cam.lookAt[0], s->cam.lookAt[1], s->cam.lookAt[2]}};
        look.c.w[0] = 32;
        Insert(&s->lookAtKeys, look);
    }
    const Scene sc = s->scenes[scene];
    for (u32 i = sc.first; i < sc.first + sc.count; ++i) {
        const Command& c = s->commands[i];
        // Command times count from the moment the scene is queued: 2.5 at clock 10 falls due at
        // 12.5.
        Node n{F(c.w[3]) + s->clock, 0, c, {}};
        switch (c.w[0]) {
            case 23:
            case 24:
                n.flags = Interp(c.w[7], true);
                Insert(&s->cameraKeys, n);
                break;
            case 25:
            case 26:
                n.flags = Interp(c.w[5], false);
                Insert(&s->fovKeys, n);
                break;
            case 29:
                n.flags = Interp(c.w[5], false) | kKeyRelative;
                Insert(&s->lookAtKeys, n);
                break;
            case 30:
            case 31:
            case 32:
                n.flags = Interp(c.w[5], false);
                // For opcode 32 this is the final point: the look-at stays where it was when the
                // scene was queued. For 30 and 31 it is overwritten on resolution.
                for (int k = 0; k < 3; ++k) n.point[k] = s->cam.lookAt[k];
                Insert(&s->lookAtKeys, n);
                break;
            case 33:
                // Opcode 33 has no flags byte, so it never interpolates: the view cuts to the
                // character when the key falls due.
                n.flags = kKeyRelative | kKeyCharacter;
                Insert(&s->lookAtKeys, n);
                break;
            default:
                if (IsTimed(c.w[0])) Insert(&s->timed, n);
        }
    }
    // Must follow all inserts, because Step reads the queues assuming time order.
    for (std::vector<Node>* q : {&s->cameraKeys, &s->fovKeys, &s->timed, &s->lookAtKeys}) SortQueue(q);
}

// Advances the clock, evaluates the three key queues into s->cam, runs due commands, and only then
// computes the eye, so whatever a command changes in the camera shows in the same step.
void Step(Script* s, float elapsed, float eye[3], float lookAt[3], float* fov, u32* flags) {
    // A negative or non-finite interval leaves the clock alone; a NaN added once would stay in it
    // for good.
    if (std::isfinite(elapsed) && elapsed > 0) s->clock += elapsed;
    Node *a, *b;
    if (Due(s->cameraKeys, s->clock, &a, &b)) {
        if (b && (b->flags & kKeyInterpolate) && (!(a->flags & kKeyPrepared) || !(b->flags & kKeyPrepared)))
            PrepareCameraPair(s, a, b);
        // Needed when no pair was prepared, as with a lone key or before a cut. Changing the
        // opcode fixes the values at those of this first step.
        if (a->c.w[0] == 24) {
            a->c.w[0] = 23;
            a->c.w[4] = Bits(s->cam.distance);
            a->c.w[5] = Bits(s->cam.yaw);
            a->c.w[6] = Bits(s->cam.pitch);
        }
        float d = F(a->c.w[4]), y = F(a->c.w[5]), p = F(a->c.w[6]);
        // Without the flag on b, a's values hold until b is due.
        if (b && (b->flags & kKeyInterpolate)) {
            const float u = Fraction(*a, *b, s->clock);
            d += (F(b->c.w[4]) - d) * u;
            y += (F(b->c.w[5]) - y) * u;
            p += (F(b->c.w[6]) - p) * u;
        }
        s->cam.distance = d;
        s->cam.yaw = y;
        s->cam.pitch = p;
    }
    if (Due(s->fovKeys, s->clock, &a, &b)) {
        float f = F(a->c.w[0] == 26 ? Bits(s->cam.fov) : a->c.w[4]);
        if (b && (b->flags & kKeyInterpolate)) {
            // Opcode 26 has no value of its own, so moving towards it leaves the field of view
            // unchanged.
            const float to = b->c.w[0] == 26 ? f : F(b->c.w[4]);
            f += (to - f) * Fraction(*a, *b, s->clock);
        }
        // Accepts 30 to 180 degrees. Written as a negated range test so that NaN also falls to the
        // default.
        if (!(f >= 0.5235988f && f <= 3.1415927f)) f = kCiCliDefaultFov;
        s->cam.fov = f;
    }
    if (Due(s->lookAtKeys, s->clock, &a, &b)) {
        ResolveIfDue(s, a, s->cam.lookAt);
        float p[3] = {a->point[0], a->point[1], a->point[2]};
        // A character key is held, not blended, until the next key is due.
        if (b && (b->flags & kKeyInterpolate) && !(a->flags & kKeyCharacter)) {
            // With a's point as the fallback, an unknown target turns the movement into a hold.
            ResolveIfDue(s, b, p);
            const float u = Fraction(*a, *b, s->clock);
            for (int i = 0; i < 3; ++i) p[i] += (b->point[i] - p[i]) * u;
            s->flags |= kLookAtMoving;
        } else {
            s->flags &= ~kLookAtMoving;
        }
        for (int i = 0; i < 3; ++i) s->cam.lookAt[i] = p[i];
    }
    // Commands that these queue run from the next step, so a group of zero
    // time cannot spin.
    size_t dueCount = 0;
    while (dueCount < s->timed.size() && s->timed[dueCount].time <= s->clock) ++dueCount;
    // Copied and removed from the queue before running, since Run takes the script as mutable and
    // an insert into timed would invalidate references into it.
    const std::vector<Node> due(s->timed.begin(), s->timed.begin() + dueCount);
    s->timed.erase(s->timed.begin(), s->timed.begin() + dueCount);
    for (const Node& n : due) Run(s, n);

    // With zero distance the eye would sit on the look-at point and have no direction; a
    // non-finite one would spoil all coordinates.
    if (s->cam.distance == 0 || !std::isfinite(s->cam.distance)) {
        LogPrintA(2,
                  "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), "
                  "flags=%x",
                  s32(MsCliGetMapId()), double(s->clock), double(s->cam.lookAt[0]), double(s->cam.lookAt[1]),
                  double(s->cam.lookAt[2]), double(s->cam.distance), double(s->cam.yaw), int(s->cam.pitch),
                  double(s->start.lookAt[0]), double(s->start.lookAt[1]), double(s->start.lookAt[2]), s->flags);
        // The previous camera stays.
        s->cam.distance = s->goodDistance;
        s->cam.yaw = s->goodYaw;
        s->cam.pitch = s->goodPitch;
    } else {
        // Remembered for a later step whose distance is unusable.
        s->goodDistance = s->cam.distance;
        s->goodYaw = s->cam.yaw;
        s->goodPitch = s->cam.pitch;
    }
    const float d = s->cam.distance, cp = std::cos(s->cam.pitch);
    for (int i = 0; i < 3; ++i) lookAt[i] = s->cam.lookAt[i];
    // Spherical to Cartesian around the look-at point. Distance 1000, yaw 0, pitch 0.5 and height
    // 0 put the eye about 878 along x and -479 in z from it. A positive pitch or height lowers the
    // z value.
    eye[0] = lookAt[0] + cp * d * std::cos(s->cam.yaw);
    eye[1] = lookAt[1] + cp * d * std::sin(s->cam.yaw);
    eye[2] = lookAt[2] - d * std::sin(s->cam.pitch) - s->cam.height;
    float f = s->cam.fov;
    // The output limit is tighter, 135 degrees. A value of 150 stays in s->cam, where keys can go
    // on from it, while the caller gets the default.
    if (!(f >= 0.5235988f && f <= 2.3561945f)) f = kCiCliDefaultFov;
    *fov = f;
    *flags = (s->flags & kLookAtMoving) ? 2u : 0u;
}

}  // namespace ICiCli
