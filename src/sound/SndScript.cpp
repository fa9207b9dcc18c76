/*
 * Interprets byte code that starts sounds and music and sets up how they play. A code object holds
 * the instructions and the names they refer to; any number of contexts can share it, each with its
 * own stack, locals, position and play request. Instructions fill in the request step by step, and
 * a play instruction uses it and then resets its flags and envelopes. SndScriptRun drops ended
 * sounds and music, continues where the script paused, and returns how long to wait before the
 * next run, or 0 when nothing is left. An error ends the script for good until SndScriptRestart.
 * All contexts draw from one random generator.
 */
#include "sound/SndScript.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Path.h"
#include "base/rtl/Random.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "sound/SndMusic.h"
#include "sound/SndUtility.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
constexpr u32 kCodeKey = 0x73636F64;     // "scod"
constexpr u32 kContextKey = 0x73637478;  // "sctx"
constexpr u32 kSlots = 32;
constexpr u8 kHalt = 10;

// The fixed seed gives the same sequence in every process until SndScriptSeed is called.
RandomPm s_random = [] {
    RandomPm gen;
    RandomPmSeed(&gen, 1);
    return gen;
}();

class CScriptCode final : public CRefObject {
public:
    std::vector<u8> code;
    std::u16string strings;    // zero-terminated strings back to back
    std::vector<u32> offsets;  // where each string begins
    std::u16string baseDir;    // empty for archive file ids
};

// Holds everything that must survive between two runs, so a script can pause in the middle and
// resume.
class CScriptContext final : public CRefObject {
public:
    // A counted reference, taken in SndScriptContextCreate and released by the destructor.
    CScriptCode* code = nullptr;
    SndPlayRequest request{};
    std::vector<HSound> sounds;
    HMusic music = nullptr;
    // Set with each signal and cleared by SndScriptTakeSignal, while signal keeps the last value
    // (-1 before the first).
    u32 newSignal = 0;
    s32 signal = -1;
    u32 baseFlags = 0;
    // 3 means not yet taken from the category; the first play that isn't music replaces it with
    // 0..2.
    u32 mode3d = 3;
    // Byte offset of the next instruction, or -1 once the script has ended.
    s32 pc = 0;
    u32 depth = 0;
    s32 stack[kSlots] = {};
    s32 locals[kSlots] = {};
    std::unordered_map<u32, s32> mapping;

    ~CScriptContext() override {
        DropChildren();
        if (code) code->Release();
    }

    // Only closes the handles. Sounds that should fall silent must be stopped before this, as
    // SndScriptStop does.
    void DropChildren() {
        for (HSound s : sounds) HandleClose(s);
        sounds.clear();
        HandleClose(music);
        music = nullptr;
    }
};

CScriptContext* Context(HSndScriptContext handle) {
    KV_ASSERTM(handle, "SndScript: null script context");
    return static_cast<CScriptContext*>(HandleGetObject(handle, kContextKey));
}

// A random integer lo..hi inclusive, over the whole 32-bit range without overflow.
s64 RandomBetween(s64 lo, s64 hi) {
    // Needs lo <= hi. For 3..5 the span is 3, so a raw value of 7 gives 3 + 7 % 3 = 4. The full
    // 32-bit range has a span of 2^32, which is why the arithmetic is 64-bit.
    const u64 span = u64(hi - lo) + 1;
    return lo + s64(u64(RandomPmNext(&s_random)) % span);
}

// One run of the interpreter over a context.
class Machine {
public:
    explicit Machine(CScriptContext* c) : m(c), code(c->code->code) {}

    u32 Run();

private:
    // Like the other helpers here, it answers bad input with a usable value and sets error; the
    // instruction finishes with that value and Run ends the script afterwards.
    s32 Pop() {
        if (m->depth == 0) {
            error = true;
            return m->stack[0];
        }
        return m->stack[--m->depth];
    }
    void Push(s32 v) {
        if (m->depth >= kSlots) {
            error = true;
            return;
        }
        m->stack[m->depth++] = v;
    }
    // On an empty stack the depth becomes 1, so that the returned reference lies inside the array
    // and matches the depth.
    s32& Top() {
        if (m->depth == 0) {
            error = true;
            m->depth = 1;
        }
        return m->stack[m->depth - 1];
    }
    s32& Local(u8 index) {
        if (index >= kSlots) {
            error = true;
            return m->locals[0];
        }
        return m->locals[index];
    }
    // A value outside lo..hi becomes lo.
    s32 Range(s32 v, s32 lo, s32 hi) {
        if (v < lo || v > hi) {
            error = true;
            return lo;
        }
        return v;
    }
    // Scripts have only integers, so fractions come as hundredths: 150 is 1.5. With limits 0.2 and
    // 2.0, a value of 250 sets error and yields 0.2.
    float RangeF(s32 hundredths, float lo, float hi) {
        const float v = float(hundredths) / 100.0f;
        if (!(v >= lo && v <= hi)) {
            error = true;
            return lo;
        }
        return v;
    }
    u32& Flags() { return m->request.params.flags; }

    bool Resolve(s32 index, char16_t* out);
    void Play(s32 index);
    void StartMusic(s32 index, u32 c1, u32 c2, u32 c3);
    void EnvelopePoint(SndEnvelope& envelope, s32 value, float fvalue, bool integer, u32 time);

    CScriptContext* m;
    const std::vector<u8>& code;
    // Cleared before each instruction and checked after it.
    bool error = false;
};

// out must have room for kPathMax characters; a longer archive name is cut to leave space for the
// zero.
bool Machine::Resolve(s32 index, char16_t* out) {
    const CScriptCode& c = *m->code;
    if (index < 0 || u32(index) >= c.offsets.size()) return false;
    const char16_t* name = c.strings.c_str() + c.offsets[u32(index)];
    if (!c.baseDir.empty()) {
        PathCombine(out, c.baseDir.c_str(), name, kPathMax);
    } else {
        std::u16string s(name);
        s = s.substr(0, kPathMax - 1);
        std::copy(s.begin(), s.end(), out);
        out[s.size()] = 0;
    }
    return true;
}

// A bad index returns without setting error, so Play checks the index itself first. Closing the
// old handle doesn't stop its piece; SndMusicCreate does that, unless the piece has the wait flag
// 0x8000.
void Machine::StartMusic(s32 index, u32 c1, u32 c2, u32 c3) {
    char16_t path[kPathMax];
    if (!Resolve(index, path)) return;
    Flags() = (Flags() & ~kSndFlagCategoryMask) | 3;
    SndMusicSetCallbacks(c1, c2, c3);
    HandleClose(m->music);
    m->music = SndMusicCreate(path, &m->request);
}

void Machine::Play(s32 index) {
    if ((Flags() & kSndFlagCategoryMask) == 3) {
        // This is the flag that SndMusic.cpp calls kFlagOwnFiles: the piece is played from its
        // file and not offered to the add-on.
        Flags() |= 0x10000000;
        if (index < 0 || u32(index) >= m->code->offsets.size())
            error = true;
        else
            StartMusic(index, 0, 0, 0);
    } else {
        if (m->mode3d == 3) {
            const SndCategory* category = SndCategoryFind(m->request.params.categoryKey);
            m->mode3d = u32(std::clamp(category->mode3d, 0, 2));
            // 0x1400 is kSndFlag3d with kSndFlagDistance; 0x1C00 adds kSndFlagMovable.
            static constexpr u32 kModeFlags[3] = {0, 0x1400, 0x1C00};
            Flags() |= kModeFlags[m->mode3d];
        }
        char16_t path[kPathMax];
        if (!Resolve(index, path)) {
            error = true;
        } else if (HSound sound = SndPlayRequestRun(path, &m->request)) {
            m->sounds.push_back(sound);
        }
    }
    // Flags and envelopes set by the script hold for one play only. Values such as pan or pitch
    // stay in the request, but without their flags.
    Flags() = m->baseFlags;
    m->request.volume = {};
    m->request.pitch = {};
    m->request.pan = {};
}

void Machine::EnvelopePoint(SndEnvelope& envelope, s32 value, float fvalue, bool integer, u32 time) {
    auto& points = envelope.points;
    // Points must come in time order; one earlier than the last is dropped without an error. An
    // equal time is allowed.
    if (!points.empty() && time < points.back().time) return;
    // An envelope has to begin at time 0, so a later first point is stored twice: value -600 at
    // 500 becomes (0, -600) and (500, -600). The limit below counts both.
    const u32 adding = (points.empty() && time != 0) ? 2 : 1;
    if (points.size() + adding > ISndScript::kMaxEnvelopePoints) {
        error = true;
        return;
    }
    SndEnvelopePoint point{};
    if (integer)
        point.mb = value;
    else
        point.value = fvalue;
    if (points.empty() && time != 0) {
        point.time = 0;
        points.push_back(point);
    }
    point.time = time;
    points.push_back(point);
}

u32 Machine::Run() {
    const u32 length = u32(code.size());
    u32 executed = 0;
    while (m->pc >= 0 && u32(m->pc) < length) {
        const u32 pc = u32(m->pc);
        const u8 op = code[pc];
        if (op >= 48) break;
        // The size includes the opcode: ops 0 and 1 have one operand byte, op 2 has four, ops 7 to
        // 9 have two, the others none.
        const u32 size = (op <= 1) ? 2 : op == 2 ? 5 : (op >= 7 && op <= 9) ? 3 : 1;
        if (pc + size > length) break;
        const u8* arg = &code[pc + 1];
        u32 next = pc + size;
        error = false;
        SndPlayParams& p = m->request.params;
        switch (op) {
            case 0: Push(Local(arg[0])); break;
            case 1: Local(arg[0]) = Top(); break;
            // The operand is little-endian: bytes 10 27 00 00 (hex) push 10000.
            case 2: Push(s32(u32(arg[0]) | u32(arg[1]) << 8 | u32(arg[2]) << 16 | u32(arg[3]) << 24)); break;
            case 3: Pop(); break;
            case 4: {
                const s32 b = Pop();
                s32& t = Top();
                // Adding as unsigned lets an overflow wrap around; signed overflow would be
                // undefined.
                t = s32(u32(t) + u32(b));
                break;
            }
            case 5: {
                const s32 b = Pop();
                s32& t = Top();
                t = s32(u32(t) - u32(b));
                break;
            }
            case 6: {
                // The top of the stack is the right-hand side: pushing 3 and then 5 tests 3 < 5
                // and leaves 1.
                const s32 b = Pop();
                s32& t = Top();
                t = t < b ? 1 : 0;
                break;
            }
            case 7:
            case 8: {
                const s32 v = Pop();
                // Op 7 jumps on zero and op 8 on any other value. The target is an absolute
                // offset, not relative to this instruction; one beyond the code makes the loop
                // end.
                if ((op == 7) == (v == 0)) next = u32(arg[0]) | u32(arg[1]) << 8;
                break;
            }
            case 9: next = u32(arg[0]) | u32(arg[1]) << 8; break;
            case 10: m->pc = -1; return 0;
            case 11: {
                const s32 delay = Pop();
                // A delay out of range ends the script. The returned 1 still asks for another run,
                // which then reports whether sounds or music are left.
                if (delay < 1 || delay > 300000) {
                    m->pc = -1;
                    return 1;
                }
                m->pc = error ? -1 : s32(next);
                return u32(delay);
            }
            case 12: {
                const s32 a = Pop(), b = Pop();
                Push(s32(RandomBetween(std::min(a, b), std::max(a, b))));
                break;
            }
            case 13: Play(Pop()); break;
            case 14:
                p.pan = RangeF(Pop(), -1.0f, 1.0f);
                p.flags |= kSndFlagPan;
                break;
            case 15:
                p.volumeOffset = SndVolumeToMb(RangeF(Pop(), 0.0f, 1.0f));
                // Without this flag SndMusicCreate would set the offset back to 0.
                p.flags |= kSndFlagKeepOffset;
                break;
            case 16:
                p.pitch = RangeF(Pop(), 0.2f, 2.0f);
                p.flags |= kSndFlagPitch;
                break;
            case 17: {
                const s32 mode = Pop();
                // A pan set earlier wins: the 3-D flags are then left off.
                if (!(p.flags & kSndFlagPan)) {
                    if (mode == 1) p.flags |= 0x1400;
                    if (mode == 2) p.flags |= 0x1C00;
                }
                break;
            }
            case 18: Range(Pop(), 0, 4); break;
            case 19:
                p.duration = u32(Pop());
                // A duration of 0 asks for a loop, except in a context created with the top flag
                // bit, where it leaves the sound unlooped.
                if (p.duration)
                    p.flags |= kSndFlagTimed;
                else if (!(m->baseFlags & 0x80000000u))
                    p.flags |= kSndFlagLoop;
                break;
            case 20: {
                p.flags |= kSndFlagVolumeEnvelope | kSndFlagKeepOffset;
                // The value is popped before the time, so a script pushes the time first. Ops 21
                // and 22 use the same order.
                const s32 value = Range(Pop(), -10000, 0);
                const u32 time = u32(Pop());
                EnvelopePoint(m->request.volume, value, 0, true, time);
                break;
            }
            case 21: {
                p.flags |= kSndFlagPanEnvelope | kSndFlagPan;
                const float value = RangeF(Pop(), -1.0f, 1.0f);
                const u32 time = u32(Pop());
                EnvelopePoint(m->request.pan, 0, value, false, time);
                break;
            }
            case 22: {
                p.flags |= kSndFlagPitchEnvelope | kSndFlagPitch;
                const float value = RangeF(Pop(), 0.2f, 2.0f);
                const u32 time = u32(Pop());
                EnvelopePoint(m->request.pitch, 0, value, false, time);
                break;
            }
            case 23:
                p.volumeOffset = Range(Pop(), -10000, 0);
                p.flags |= kSndFlagKeepOffset;
                break;
            case 24: {
                const u32 key = u32(Pop());
                const SndCategory* category = SndCategoryFind(key);
                // The category's sound type replaces the low four bits; type 3 sends the next play
                // down the music path.
                p.flags = (p.flags & ~kSndFlagCategoryMask) | (u32(category->soundType) & kSndFlagCategoryMask) |
                          kSndFlagCategoryKey;
                p.categoryKey = key;
                break;
            }
            case 25: Push(s32(SndGetParam(kSndParamMusicA))); break;
            case 26: {
                const s32 index = Pop();
                // Separate initialisers fix the order of the pops; as arguments of one call their
                // order would be unspecified.
                const u32 c1 = u32(Pop()), c2 = u32(Pop()), c3 = u32(Pop());
                StartMusic(index, c1, c2, c3);
                break;
            }
            case 27:
                // Waits for all sounds and music to end by staying on this instruction.
                // SndScriptRun removes the ended ones before each run, so the test can pass on a
                // later one.
                if (!m->sounds.empty() || m->music) {
                    m->pc = s32(pc);
                    return 500;
                }
                break;
            case 28: {
                const s32 b = Pop();
                s32& t = Top();
                t = t == b ? 1 : 0;
                break;
            }
            case 29:
                m->signal = Pop();
                m->newSignal = 1;
                break;
            case 30: Push(m->music && SndMusicIsAlive(m->music) ? 1 : 0); break;
            case 31: SndMusicStopAll(); break;
            case 32: SndSetMusicParams(u32(Pop()), 0); break;
            case 33: Push(s32(p.flags & kSndFlagPriority)); break;
            case 34: Push(s32(SndGetParam(kSndParamMusicB))); break;
            case 35: {
                const s32 b = Pop();
                // The mask keeps the shift below 32, so 33 tests bit 1. The bit itself is pushed,
                // not 1: a set bit 4 gives 16.
                Push(s32((1u << (u32(b) & 31)) & SndGetParam(kSndParamMusicB)));
                break;
            }
            case 36: p.flags |= kSndFlagLevelMeter; break;
            case 37: SndFireTrigger(u32(Pop())); break;
            case 38: SndMusicFadeAll(u32(Pop())); break;
            case 39: {
                const s64 a = Pop(), b = Pop(), avoid = Pop();
                const s64 lo = std::min(a, b), hi = std::max(a, b);
                s64 r = RandomBetween(lo, hi);
                if (r == avoid) {
                    // A draw equal to avoid moves on and wraps past hi: with 1..5 and avoid 3,
                    // adding 3 gives 6, which becomes 6 + 1 - 5 - 1 = 1. If lo equals hi the same
                    // value comes back.
                    r += RandomBetween(1, std::max<s64>(hi - lo - 1, 1));
                    if (r > hi) r += lo - hi - 1;
                }
                Push(s32(r));
                break;
            }
            case 40: {
                const s32 b = Pop();
                s32& t = Top();
                t = t != b ? 1 : 0;
                break;
            }
            case 41: {
                // The `!error` test below also skips the fade when one of these pops found the
                // stack empty.
                const s32 index = Pop();
                const s32 level = Pop();
                const u32 duration = u32(Pop());
                // Scripts are downloaded content: a bad category or level is a
                // script error, not the engine's.
                if (index < 0 || index > 4 || level < 0 || level > 100)
                    error = true;
                else if (!error)
                    SndFadeCategory(u32(index), duration, float(level) / 100.0f);
                break;
            }
            case 42: {
                const float level = float(Pop()) / 100.0f;
                SndOcclusionFade(u32(Pop()), level);
                break;
            }
            case 43: p.distance = float(s32(u32(Pop()) * 12u)); break;
            case 44: {
                const u32 key = u32(Pop());
                const s32 value = Pop();
                // The size limit applies to new keys only; a known key can be changed even when
                // the map is full.
                auto found = m->mapping.find(key);
                if (found != m->mapping.end())
                    found->second = value;
                else if (m->mapping.size() >= ISndScript::kMaxMappings)
                    error = true;
                else
                    m->mapping.emplace(key, value);
                break;
            }
            case 45: {
                auto found = m->mapping.find(u32(Pop()));
                Push(found != m->mapping.end() ? found->second : 0);
                break;
            }
            case 46: {
                const u32 key = u32(Pop());
                SndSetParam(key, u32(Pop()));
                break;
            }
            case 47: Push(s32(SndGetParam(u32(Pop())))); break;
            default: break;
        }
        m->pc = error ? -1 : s32(next);
        // Reaching the limit ends the script rather than pausing it, so an endless loop without a
        // delay can't hold up the game thread.
        if (++executed >= ISndScript::kMaxInstructions) m->pc = -1;
    }
    if (m->pc >= 0 && u32(m->pc) < length) m->pc = -1;  // a bad opcode or a cut instruction
    return 0;
}
}  // namespace

void SndScriptSeed(u32 seed) {
    RandomPmSeed(&s_random, seed);
}

// A null riff is allowed and gives a script without strings that halts at once.
HSndScriptCode SndScriptCodeCreate(const char16_t* name, HRiff riff) {
    KV_ASSERT(name);
    auto* c = new CScriptCode;
    // A script that is a plain file has its names resolved against its own directory; with a file
    // id, baseDir stays empty and the names are used as they are.
    if (!FileNameToId(name)) {
        char16_t dir[kPathMax];
        PathGetDir(dir, name, kPathMax);
        c->baseDir = dir;
    }
    u32 size = 0;
    if (const void* data = riff ? RiffGetChunk(riff, 1, &size) : nullptr) {
        const u8* p = static_cast<const u8*>(data);
        // Characters are two bytes, low byte first; an odd last byte is ignored.
        for (u32 i = 0; i + 1 < size; i += 2) c->strings.push_back(char16_t(p[i] | p[i + 1] << 8));
        RiffReleaseChunk(riff, 1);
    }
    // The loop below stops before this zero when the data already ended in one, so it adds no
    // empty string: "a", 0, "bc", 0 gives offsets 0 and 2, with or without the final 0 in the
    // data.
    c->strings.push_back(0);
    // Every string ends at a zero; the appended one ends the last.
    for (u32 at = 0; at + 1 < c->strings.size();) {
        c->offsets.push_back(at);
        while (c->strings[at]) ++at;
        ++at;
    }
    if (const void* data = riff ? RiffGetChunk(riff, 2, &size) : nullptr) {
        const u8* p = static_cast<const u8*>(data);
        c->code.assign(p, p + size);
        RiffReleaseChunk(riff, 2);
    }
    // Code that runs off its end meets a halt.
    c->code.push_back(kHalt);
    return HandleCreate(c, "HSndScriptCode", kCodeKey);
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVector& position, float distance,
                                         u32 flags) {
    auto* c = static_cast<CScriptCode*>(HandleGetObject(code, kCodeKey));
    KV_ASSERTM(c, "SndScript: null script code");
    auto* m = new CScriptContext;
    // The context keeps the code alive even if the caller closes the code handle first.
    c->AddRef();
    m->code = c;
    m->request.params.position = position;
    m->request.params.distance = distance;
    // Of the caller's flags only the top bit, the level meter, priority and 0x8000 (music's wait
    // flag) get through. The category starts as 1.
    m->baseFlags = m->request.params.flags = (flags & 0x8001A000u) | 1;
    return HandleCreate(m, "HSndScriptContext", kContextKey);
}

u32 SndScriptRun(HSndScriptContext context) {
    CScriptContext* m = Context(context);
    for (size_t i = 0; i < m->sounds.size();) {
        if (SndIsActive(m->sounds[i])) {
            ++i;
            continue;
        }
        HandleClose(m->sounds[i]);
        // The last sound fills the gap and i stays put, so the moved one is checked next. The
        // order of the list is not kept.
        m->sounds[i] = m->sounds.back();
        m->sounds.pop_back();
    }
    if (m->music && !SndMusicIsAlive(m->music)) {
        HandleClose(m->music);
        m->music = nullptr;
    }
    if (const u32 wait = Machine(m).Run()) return wait;
    // The script itself asks for no wait, but its sounds or music still need to be looked after,
    // so the caller should come back in 100.
    return (!m->sounds.empty() || m->music) ? 100 : 0;
}

// The sounds fade out, but for music only the handle is closed; the piece itself is not stopped
// here.
void SndScriptStop(HSndScriptContext context, u32 fadeMs) {
    CScriptContext* m = Context(context);
    m->pc = -1;
    for (HSound s : m->sounds) SndStop(s, fadeMs);
    m->DropChildren();
}

void SndScriptSetPosition(HSndScriptContext context, const SndVector& position) {
    CScriptContext* m = Context(context);
    // Stored as well, so that sounds started later begin at the new position.
    m->request.params.position = position;
    for (HSound s : m->sounds) SndSetPosition(s, position);
}

// Reaches only what is playing now; the volume is not stored for sounds the script starts later.
void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CScriptContext* m = Context(context);
    for (HSound s : m->sounds) SndSetVolume(s, volume);
    if (m->music) SndMusicSetVolume(m->music, volume);
}

u32 SndScriptTakeSignal(HSndScriptContext context) {
    CScriptContext* m = Context(context);
    const u32 taken = m->newSignal;
    m->newSignal = 0;
    return taken;
}

u32 SndScriptGetSignal(HSndScriptContext context) {
    return u32(Context(context)->signal);
}

// Returns the first level that isn't zero, not the loudest one.
float SndScriptGetLevel(HSndScriptContext context) {
    for (HSound s : Context(context)->sounds)
        if (const float level = SndGetLevel(s); level != 0.0f) return level;
    return 0.0f;
}

// When the map is full a new key is dropped silently, whereas the script's own instruction for
// this would end with an error.
void SndScriptSetMapping(HSndScriptContext context, u32 key, s32 value) {
    CScriptContext* m = Context(context);
    auto found = m->mapping.find(key);
    if (found != m->mapping.end())
        found->second = value;
    else if (m->mapping.size() < ISndScript::kMaxMappings)
        m->mapping.emplace(key, value);
}

// Starts the code over without stopping the sounds. The request, mapping, signal and 3-D mode keep
// their values.
void SndScriptRestart(HSndScriptContext context) {
    CScriptContext* m = Context(context);
    m->DropChildren();
    m->pc = 0;
    m->depth = 0;
    std::fill(std::begin(m->stack), std::end(m->stack), 0);
    std::fill(std::begin(m->locals), std::end(m->locals), 0);
}

ISndScript::State ISndScript::Inspect(HSndScriptContext context) {
    CScriptContext* m = Context(context);
    // The request is handed out by address, so it must not be used after the context is gone.
    return {m->pc,  m->depth,     m->stack,  m->locals, m->request.params.flags, m->baseFlags, &m->request,
            u32(m->sounds.size()), m->music != nullptr};
}
