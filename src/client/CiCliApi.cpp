/*
 * Runs cinematics on the client, from the server's orders to the camera. Script bytes gather in
 * the context until an empty chunk has them parsed into a Script; CiCliBegin then marks it
 * playing, saves the volumes and tells the interface. CiCliStep advances it, Run carries out
 * single commands through the service table or as broadcasts, and Stop undoes the sound, map and
 * effect changes. The context holds one script at a time, so a new one first stops the old.
 */
#include "client/CiCliApi.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CiCliScript.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapEnv.h"
#include "graphics/d3d9/PostProcManager.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ICiCli {

namespace {

struct HeldFiles {
    std::vector<u32> ids;
    u32 flags;
};

struct Context {
    u32 agent;
    std::unique_ptr<Script> script;
    std::vector<u8> chunks;
    // Set at the end of Begin and cleared by Stop, so a script that is loaded but not begun does
    // not hold file requests back.
    u32 active;
    // Requests that came while a cinematic played, in order.
    std::vector<HeldFiles> held;
};

Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotCinematics));
    if (!c) {
        c = static_cast<Context*>(CiCliContextCreate());
        PropSet(kPropSlotCinematics, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotCinematics, CiCliContextDestroy);
    }
    return c;
}

// The pointer is kept, not the table, so the caller's struct must outlive its use here.
const CiCliServices* g_services;

const CiCliServices& Defaults() {
    static const CiCliServices s = [] {
        // Zeroed first: the agent view members are not filled below and stay null, which is why
        // callers test a member before using it.
        CiCliServices d{};
        d.GetCategoryVolume = SndGetCategoryVolume;
        d.SetCategoryVolume = SndSetCategoryVolume;
        d.ChannelFade = SndFadeCategory;
        d.AddTrigger = SndAddTrigger;
        d.RemoveTrigger = SndRemoveTrigger;
        d.SetParam = SndSetParam;
        d.Play = [](const char16_t* name, u32 flags) -> void* { return SndPlay(name, flags); };
        d.PlayAt = [](const char16_t* name, u32 flags, const float p[3]) -> void* {
            return SndPlayAt(name, flags, SndVector{p[0], p[1], p[2]}, 0.0f);
        };
        d.Stop = [](void* sound, u32 fadeMs) { SndStop(static_cast<HSound>(sound), fadeMs); };
        d.EffectStart = PostProcEffectStart;
        d.EffectParams = PostProcSetEffectParams;
        d.EffectFade = PostProcEffectFade;
        d.MapEnvFade = MapEnvFade;
        d.TerrainUpdate = MapTerrainUpdate;
        d.GroundHeight = MapGetGroundHeight;
        d.MapCinematicBegin = MapCinematicBegin;
        d.MapCinematicEnd = MapCinematicEnd;
        d.RequestFiles = DnRequestFiles;
        return d;
    }();
    return s;
}

// Sound engine callback for kCiCliSoundParam. It shows the text that order 41 left in pendingText
// and does not clear it, so a later firing shows it again.
void Trigger(u32) {
    Script* s = Ctx()->script.get();
    if (!s || s->pendingText.empty()) return;
    const CiCliText t{s->pendingText.c_str(), 10000};
    CliBroadcast(UI_MSG_CINEMATIC_TEXT, uintptr_t(&t), 0);
}

// Callers stop the old script first: replacing it here alone would skip Stop's cleanup. The
// trigger and the parameter set below are taken back by Stop.
Script* NewScript(Context* c) {
    c->script = std::make_unique<Script>();
    c->script->cam.fov = kCiCliDefaultFov;
    const CiCliServices& v = Services();
    if (v.AddTrigger) v.AddTrigger(Trigger, kCiCliSoundParam, 0);
    if (v.SetParam) v.SetParam(kCiCliSoundParam, 1);
    return c->script.get();
}

// Does nothing without a script, so it may be called at any time. Held file requests are issued
// even when notify is false.
void Stop(Context* c, bool notify) {
    Script* s = c->script.get();
    if (!s) return;
    const CiCliServices& v = Services();
    // Order 13 sets this flag. The volumes are those Begin saved.
    if (s->flags & kRestoreVolumes)
        for (u32 i = 0; i < kCiCliSoundCategories; ++i) {
            if (v.SetCategoryVolume) v.SetCategoryVolume(i, s->volumes[i]);
            if (v.ChannelFade) v.ChannelFade(i, 0, 1.0f);
        }
    if (s->flags & kPlaying) {
        if (v.MapCinematicEnd) v.MapCinematicEnd();
        if (v.AvCinematicEnd) v.AvCinematicEnd();
    }
    for (void* sound : s->sounds)
        if (v.Stop && sound) v.Stop(sound, 500);
    if (v.RemoveTrigger) v.RemoveTrigger(kCiCliSoundParam);
    if (v.SetParam) v.SetParam(kCiCliSoundParam, 0);
    if (v.EffectFade) v.EffectFade(0.0f);
    for (u32 i = 0; i < kCiCliSoundCategories; ++i)
        if (v.ChannelFade) v.ChannelFade(i, 250, 1.0f);
    // The script and the active mark go before the broadcast, so a listener already sees
    // CiCliIsPlaying as 0 and its file requests are not held.
    c->script.reset();
    c->active = 0;
    if (notify) CliBroadcast(UI_MSG_CINEMATIC_ENDED, 0, 0);
    std::vector<HeldFiles> held;
    // Swapped out so that the loop walks a private list and the context's own is already empty for
    // the next cinematic.
    held.swap(c->held);
    for (const HeldFiles& h : held)
        if (v.RequestFiles) v.RequestFiles(u32(h.ids.size()), h.ids.data(), h.flags);
}

// A new script or start stops the running one.
void StopRunning(Context* c) {
    if (!c->script) return;
    LogPrintA(0, "Cinematic already running (map #%d)", s32(MsCliGetMapId()));
    Stop(c, true);
}

void Begin(Context* c, u32 fromServer) {
    Script* s = c->script.get();
    s->flags |= kPlaying;
    const CiCliServices& v = Services();
    for (u32 i = 0; i < kCiCliSoundCategories; ++i) {
        s->volumes[i] = v.GetCategoryVolume ? v.GetCategoryVolume(i) : 1.0f;
        if (v.ChannelFade) v.ChannelFade(i, 0, 1.0f);
    }
    TakeGameCamera(s);
    if (v.MapCinematicBegin) v.MapCinematicBegin();
    if (v.AvCinematicBegin) v.AvCinematicBegin();
    const u32 payload[1] = {fromServer};
    // The payload is a local, so a receiver must read it during the broadcast. The same holds for
    // the other broadcasts here that pass a pointer.
    CliBroadcast(UI_MSG_CINEMATIC_PLAYING, uintptr_t(payload), 0);
    // Set last: on a first begin, files requested by a listener of the broadcast above still go
    // straight to the downloader.
    c->active = 1;
}

// Gives the running script, or logs the order's name and returns null; the caller must then drop
// the order.
Script* Need(const char* what) {
    Script* s = Ctx()->script.get();
    if (!s) LogPrintA(2, "Cinematic order %s without a script", what);
    return s;
}

void PlayFile(Script* s, u32 fileId, u32 flags, const float* point) {
    if (!fileId) {
        LogPrintA(2, "Cinematic sound without a file");
        return;
    }
    char16_t name[4];
    FileIdToName(fileId, name);
    const CiCliServices& v = Services();
    void* sound = nullptr;
    // Without a point, or without a PlayAt service, the sound plays unplaced. The handle is kept
    // so that Stop can fade it out over 500 ms.
    if (point && v.PlayAt) sound = v.PlayAt(name, flags, point);
    else if (v.Play) sound = v.Play(name, flags);
    if (sound) s->sounds.push_back(sound);
}

// The agent of a character token that names a known agent.
bool TokenAgent(const Script* s, u32 token, u32* agent) {
    // The agent may be filled in even when the result is false, so use it only on true.
    return CharacterAgent(s, token, agent) && AgIsAgentKnown(*agent);
}

struct FadeRow {
    u8 r, g, b, a;
    u32 flags;
};
constexpr FadeRow kFades[10] = {
    {0x00, 0x00, 0x00, 0xFF, 7}, {0x00, 0x18, 0x03, 0x8C, 7}, {0x00, 0x00, 0x00, 0x55, 7},
    {0x28, 0x8C, 0xFF, 0x23, 4}, {0x00, 0x05, 0x1E, 0x46, 7}, {0xFF, 0x55, 0x00, 0x14, 4},
    {0xF0, 0x00, 0x50, 0x5A, 4}, {0x5E, 0x26, 0x12, 0xFF, 7}, {0xFF, 0xFF, 0xFF, 0xF0, 4},
    {0xFF, 0xFF, 0xFF, 0xFF, 4},
};

// The commands that order 90 queues again. Order 90 is among them, which is what carries a repeat
// on to its next pass.
bool Regroups(u32 op) {
    switch (op) {
        case 1: case 10: case 11: case 12: case 34: case 40: case 41: case 50: case 51: case 76: case 89: case 90:
            return true;
        default: return op >= 54 && op <= 58;
    }
}

void SpeakLine(Script* s, const Command& c, bool keepSecond) {
    // A token without a character gives an empty name, and the line is still shown.
    auto it = s->characters.find(c.w[4]);
    const char16_t* name = it == s->characters.end() ? u"" : PoolText(s, it->second.name);
    const char16_t* line = PoolText(s, c.w[5]);
    // Name and line are tested separately, since either may be coded or plain; each kind goes to
    // the format under its own parameter number. Empty strings skip the test and pass as plain.
    const bool nameCoded = *name && TextIsCodedString(name);
    const bool lineCoded = *line && TextIsCodedString(line);
    const std::u16string text = TextChars(
        TextFormat(754, {nameCoded ? TextCoded(10, reinterpret_cast<const u16*>(name)) : TextStr(7, name),
                         lineCoded ? TextCoded(11, reinterpret_cast<const u16*>(line)) : TextStr(8, line)}));
    const CiCliText t{text.c_str(), 10000};
    CliBroadcast(UI_MSG_CINEMATIC_TEXT, uintptr_t(&t), 0);
    // Order 41 only stores its second text here; Trigger shows it when the sound engine calls.
    if (keepSecond) s->pendingText = PoolText(s, c.w[6]);
}

}  // namespace

const CiCliServices& Services() {
    return g_services ? *g_services : Defaults();
}

// Returns a reference, so the setter writes through it. The agent lives in the context, not the
// script, and stays set when a cinematic ends.
u32& FollowedAgent() {
    return Ctx()->agent;
}

// Carries out one command. w[0] selects the order, w[1] its group, w[3] its time offset and w[4]
// to w[6] are arguments, often milliseconds or percent scaled to float. Orders not matched here do
// nothing.
void Run(Script* s, const Node& n) {
    const Command& c = n.c;
    const CiCliServices& v = Services();
    const u32 op = c.w[0];
    switch (op) {
        case 10: {
            const float p[1] = {float(c.w[4]) * 0.001f};
            CliBroadcast(UI_MSG_CINEMATIC_FADE_IN, uintptr_t(p), 0);
            return;
        }
        case 11:
        case 12: {
            // Opaque black with flags 7 serves order 11, and order 12 when its index is outside
            // the table.
            CiCliFade f{float(c.w[4]) * 0.001f, 0xFF000000u, 7};
            if (op == 12 && c.w[5] < 10) {
                const FadeRow& r = kFades[c.w[5]];
                f.colour = u32(r.a) << 24 | u32(r.r) << 16 | u32(r.g) << 8 | r.b;
                f.flags = r.flags;
            }
            CliBroadcast(UI_MSG_CINEMATIC_FADE_OUT, uintptr_t(&f), 0);
            return;
        }
        case 13: {
            static constexpr u32 kCategory[4] = {0, 1, 3, 4};
            // Category 2 cannot be chosen: arguments 0, 1, 2 and 3 give 0, 1, 3 and 4, and larger
            // ones also give 4.
            const u32 category = kCategory[std::min(c.w[4], 3u)];
            const float level = float(std::min(c.w[5], 100u)) * 0.01f;
            if (v.ChannelFade) v.ChannelFade(category, c.w[6], level);
            s->flags |= kRestoreVolumes;
            return;
        }
        case 14: PlayFile(s, c.w[4], 1 | 0x2000, nullptr); return;
        case 16: PlayFile(s, c.w[4], 3 | 0x2000, nullptr); return;
        case 18: PlayFile(s, c.w[4], 4 | 0x2000, nullptr); return;
        case 15:
        case 17:
        case 19: {
            u32 flags = op == 19 ? 4u | 0x10000u : 1u;
            flags |= 0x2000;
            float point[3];
            bool placed = false;
            // Order 17 names a stored position; 15 and 19 name a character. If the lookup fails,
            // the sound still plays, without a place.
            if (op == 17) {
                auto it = s->positions.find(c.w[4]);
                if (it != s->positions.end()) {
                    for (int i = 0; i < 3; ++i) point[i] = it->second[i];
                    placed = true;
                }
            } else if (u32 agent = 0; TokenAgent(s, c.w[4], &agent)) {
                MapPos p{};
                AgGetAgentPosition(&p, agent);
                point[0] = p.x;
                point[1] = p.y;
                // The sound sits on the ground below the agent, not at the agent's own height.
                point[2] = v.GroundHeight ? v.GroundHeight(p.x, p.y) : 0.0f;
                placed = true;
            }
            PlayFile(s, c.w[5], flags, placed ? point : nullptr);
            return;
        }
        case 20:
            // From setting w[4] to setting w[5]: w[5] is the target.
            if (v.MapEnvFade) v.MapEnvFade(c.w[5], c.w[4], float(c.w[6]) * 0.001f);
            return;
        case 89:
            if (v.TerrainUpdate) v.TerrainUpdate(c.w[4]);
            return;
        case 21: {
            const float p[2] = {float(c.w[4]) * 0.32f, float(c.w[5]) * 0.001f};
            CliBroadcast(UI_MSG_CINEMATIC_BLUR, uintptr_t(p), 0);
            return;
        }
        case 22: {
            const float p[3] = {float(c.w[4]), float(c.w[5]) * 0.01f, float(c.w[6]) * 0.001f};
            CliBroadcast(UI_MSG_CINEMATIC_SHAKE, uintptr_t(p), 0);
            return;
        }
        case 27: {
            u32 agent = 0;
            if (!CharacterAgent(s, c.w[4], &agent)) return;
            if (!AgIsAgentKnown(agent)) {
                LogPrintA(2, "Character token %d invalid agent", s32(c.w[4]));
                return;
            }
            // The camera height is the agent's height less 80: an agent of 200 gives 120. Order 28
            // puts it back to 0.
            s->cam.height = (v.AvGetHeight ? v.AvGetHeight(agent) : 0.0f) - 80.0f;
            return;
        }
        case 28: s->cam.height = 0; return;
        case 34: {
            const CiCliText t{PoolText(s, c.w[4]), c.w[5] * 1000};
            CliBroadcast(UI_MSG_CINEMATIC_TEXT, uintptr_t(&t), 0);
            return;
        }
        case 40: SpeakLine(s, c, false); return;
        case 41: SpeakLine(s, c, true); return;
        case 76: {
            const CiCliCommandValues m{PoolText(s, c.w[4]), PoolText(s, c.w[5]), c.w[6]};
            CliBroadcast(UI_MSG_CINEMATIC_COMMAND, uintptr_t(&m), 0);
            return;
        }
        case 82:
            if (v.EffectStart) v.EffectStart(float(c.w[4]) * 0.001f);
            return;
        case 83:
        case 84:
        case 86:
            if (v.EffectParams) v.EffectParams(float(c.w[4]) * 0.01f, op == 83 ? 0.0f : float(c.w[5]) * 0.01f);
            return;
        case 90: {
            // w[4] counts the passes left. With 2, this pass queues the group again with 1, that
            // one queues it with 0, and the last stops here: two repeats in all.
            if (!c.w[4]) return;
            if (s->timed.size() >= kCiCliQueueLimit) {
                LogPrintA(2, "Cinematic repeat dropped: %u commands wait", kCiCliQueueLimit);
                return;
            }
            for (const Command& other : s->commands) {
                if (other.w[1] != c.w[1] || !Regroups(other.w[0])) continue;
                // A copy is queued at the current clock plus the command's own offset, so the
                // group keeps its spacing and the parsed commands stay unchanged for later passes.
                Node again{s->clock + F(other.w[3]), 0, other, {}};
                if (other.w[0] == 90) again.c.w[4] = c.w[4] - 1;
                s->timed.push_back(again);
            }
            // The copies were appended in script order behind commands already waiting, so the
            // queue must be put in order again.
            SortQueue(&s->timed);
            return;
        }
        default: break;
    }
    // These orders act on a character's agent and are skipped without a log line when the token or
    // the agent is unknown.
    if (op == 37 || op == 44 || (op >= 50 && op <= 58)) {
        u32 agent = 0;
        if (!TokenAgent(s, c.w[4], &agent)) return;
        switch (op) {
            case 50:
            case 51:
                if (v.AvPlayCinematicAnimation) v.AvPlayCinematicAnimation(agent, c.w[5], op == 51, 0);
                return;
            case 52:
            case 53:
                // Only a warning: the animation is still requested with offset 0.
                if (!c.w[6])
                    LogPrintA(2, op == 52 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                          : "CharacterAnimateLoopBeginOffset will choose a random animation if "
                                            "offset is 0!");
                if (v.AvPlayCinematicAnimation) v.AvPlayCinematicAnimation(agent, c.w[5], op == 53, c.w[6]);
                return;
            case 37:
                // The arguments change places: w[6] is the time and w[5] the percentage, so 50
                // gives opacity 0.5.
                if (v.AvFadeOpacity) v.AvFadeOpacity(agent, c.w[6], float(c.w[5]) * 0.01f);
                return;
            case 44:
                if (v.AvHideHeldItems) v.AvHideHeldItems(agent, c.w[5] != 0);
                return;
            case 54:
                if (v.AvEndCinematicAnimation) v.AvEndCinematicAnimation(agent);
                return;
            case 55:
            case 58:
                if (v.AvStartModelSequence) v.AvStartModelSequence(agent, c.w[5], op == 58);
                return;
            case 56:
                if (v.AvStopModelSequence) v.AvStopModelSequence(agent, c.w[5]);
                return;
            case 57:
                if (v.AvSeekModelSequence)
                    v.AvSeekModelSequence(agent, c.w[5], std::clamp(float(c.w[6]) * 0.01f, 0.0f, 1.0f));
                return;
        }
    }
}

}  // namespace ICiCli

using namespace ICiCli;

const CiCliServices& CiCliGetDefaultServices() {
    return Defaults();
}

void CiCliSetServices(const CiCliServices* services) {
    g_services = services;
}

void* CiCliContextCreate() {
    CiCliAgentRegister();
    return new Context{};
}

void CiCliContextDestroy(void* context) {
    delete static_cast<Context*>(context);
}

// True as soon as a script exists, even before CiCliBegin.
u32 CiCliIsPlaying() {
    return Ctx()->script != nullptr;
}

void CiCliStart(u32 notify) {
    Context* c = Ctx();
    StopRunning(c);
    NewScript(c);
    // Bytes gathered for a script not yet complete are dropped, so they cannot mix with the next
    // one.
    c->chunks.clear();
    Begin(c, 0);
    if (notify) CliBroadcast(UI_MSG_CINEMATIC_STARTED, 0, 0);
}

// A positive count appends a chunk; a count of 0 marks the end and parses what was gathered.
// Either way a running cinematic is stopped first.
void CiCliAddScriptData(u32 count, const u8* bytes) {
    Context* c = Ctx();
    StopRunning(c);
    if (count) {
        if (c->chunks.size() + count > kCiCliScriptLimit) {
            LogPrintA(2, "Cinematic script past %u bytes dropped", kCiCliScriptLimit);
            // The whole script is dropped, not just this chunk.
            c->chunks.clear();
            return;
        }
        c->chunks.insert(c->chunks.end(), bytes, bytes + count);
        return;
    }
    std::vector<u8> data;
    data.swap(c->chunks);
    Script* s = NewScript(c);
    Parse(data.data(), u32(data.size()), s);
}

void CiCliBegin() {
    if (Need("begin")) Begin(Ctx(), 1);
}

void CiCliPlayScene(u32 scene) {
    if (Script* s = Need("scene")) QueueScene(s, scene);
}

void CiCliSetEnding() {
    // Does not stop at once: CiCliStep ends the script when no timed command is left.
    if (Script* s = Need("ending")) s->flags |= kEnding;
}

void CiCliSkip() {
    Script* s = Need("skip");
    if (!s) return;
    // Clearing the timed queue along with setting this flag lets the end test in CiCliStep pass.
    // The camera returns to its start values.
    s->flags |= kEnding;
    s->cameraKeys.clear();
    s->fovKeys.clear();
    s->timed.clear();
    s->lookAtKeys.clear();
    s->cam = s->start;
    s->clock = 0;
}

void CiCliEvent(u32 value, u32 value2) {
    Script* s = Ctx()->script.get();
    if (!s || !(s->flags & kPlaying)) return;
    const u32 payload[2] = {value, value2};
    CliBroadcast(UI_MSG_CINEMATIC_EVENT, uintptr_t(payload), 0);
}

void CiCliSetCharacter(u32 token, u32 agent, const char16_t* name) {
    Script* s = Need("character");
    if (!s) return;
    // An offset is kept, not a pointer, because the pool may move as it grows. With 12 units in
    // the pool, a three-letter name gets offset 12 and leaves 16, its terminator included. A
    // repeated token gets a new record but stays listed once.
    const u32 offset = u32(s->pool.size());
    s->pool += name ? name : u"";
    s->pool += char16_t(0);
    s->characters[token] = {agent, offset};
    if (std::find(s->characterIds.begin(), s->characterIds.end(), token) == s->characterIds.end())
        s->characterIds.push_back(token);
}

void CiCliRequestFiles(u32 count, const u32* ids, u32 flags) {
    if (!count) return;
    Context* c = Ctx();
    // What went to the downloader before the cinematic is under way and
    // stays there; only what comes during it waits.
    if (c->active) {
        // The ids are copied, as the caller's array need not last until the cinematic ends.
        c->held.push_back({std::vector<u32>(ids, ids + count), flags});
        return;
    }
    if (auto f = Services().RequestFiles) f(count, ids, flags);
}

void CiCliStep(float eye[3], float lookAt[3], float elapsed, float* fov, u32* flags) {
    Context* c = Ctx();
    *flags = 0;
    Script* s = c->script.get();
    if (!s) return;
    Step(s, elapsed, eye, lookAt, fov, flags);
    // Tested after the step, so commands run in it count as done. Stop frees the script, so s must
    // not be used past it.
    if ((s->flags & kEnding) && s->timed.empty()) {
        Stop(c, true);
        *flags |= 1;
    }
}

void CiCliReset() {
    Context* c = Ctx();
    // Stop leaves gathered chunks alone, hence the clear that follows.
    Stop(c, false);
    c->chunks.clear();
}

