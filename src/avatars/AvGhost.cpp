/*
 * Runs a pool of effect models whose records pass from active to released to free, all held in
 * s_ghosts. Creating a ghost starts its sequence and, unless the lifetime is infinite, queues an
 * end trigger. When that fires, OnTrigger runs the end callback, stops the emitters and releases
 * the ghost at once or after the effects' remaining time. Each frame GhostsRender first frees the
 * records released earlier, then places, turns and draws the active ghosts. Owners and targets are
 * kept as agent ids and looked up at use, so an agent may vanish between frames.
 */
#include "avatars/AvGhost.h"

#include "avatars/AvAgent.h"
#include "avatars/AvChar.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvTrigger.h"
#include "avatars/AvUtil.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstColor.h"
#include "engine/map/Map.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"

#include <algorithm>
#include <cmath>
#include <memory>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace IAvGhost {

enum : u32 { kFree = 0, kActive = 1, kReleased = 2 };
constexpr u32 kTriggerRelease = 11, kTriggerEnd = 12, kTriggerPlay = 17;

struct State {
    // Each record has its own allocation, so a Ghost pointer held by a caller or in followers
    // stays valid when this vector grows.
    std::vector<std::unique_ptr<Ghost>> records;
    std::vector<u32> active, released, free;  // record indices, in order
    struct Follower {
        u32 owner;
        Ghost* ghost;
    };
    TArray<Follower> followers;
};

State s_ghosts;

void RemoveFrom(std::vector<u32>& list, u32 index) {
    list.erase(std::find(list.begin(), list.end(), index));
}

void Unfollow(Ghost* g) {
    auto& f = s_ghosts.followers;
    for (u32 k = 0; k < f.Count(); ++k) {
        if (f[k].ghost != g) continue;
        // Closes the gap without changing the order: with 4 entries and k = 1, two entries move
        // down one place and the count becomes 3.
        f.MoveRange(k, k + 1, f.Count() - k - 1);
        f.Truncate(f.Count() - 1);
        return;
    }
}

void OnTrigger(CTrigger* t);

// The loop takes the head each time, so it ends only because AvCharFreeAction unlinks the record
// it frees. An unset offset means that GhostQueuePlay never put a record on this trigger.
void FreeWaiting(CTrigger* t) {
    if (t->waiting.linkOffset == LIST_OFFSET_UNSET) return;
    while (auto* a = static_cast<ActionChar*>(IList::First(t->waiting))) AvCharFreeAction(a);
}

// The trigger carries the record index and not the pointer, so OnTrigger can check through Live
// that the ghost is still active. The entry in triggers lets GhostRelease cancel it.
void Queue(Ghost* g, u32 code, float delay) {
    g->triggers.push_back(AvTriggerAddCallback(code, OnTrigger, {delay, 0, g->index}));
}

// A lifetime of 0 is replaced by the length of the sequence, with play flags 6. Another value is
// used as it stands, with flags 2, so 3.0 ends the ghost after 3.0 however long the sequence is.
void StartSequence(Ghost* g, u32 id, float lifetime) {
    u32 count = 0, first = 0;
    ModelFindSequence(g->model, id, &count, &first);
    // A model without this sequence id plays its sequence at index 0 instead.
    if (!count) first = 0;
    u32 playFlags = 2;
    if (lifetime == 0.0f) {
        ModelSequenceInfo info = {};
        ModelQuerySequence(g->model, first, &info);
        lifetime = info.length;
        playFlags = 6;
    }
    ModelPlaySequenceIndex(g->model, first, playFlags);
    // An infinite lifetime queues no end, so the ghost stays until GhostEnd or GhostRelease is
    // called.
    if (lifetime != __builtin_inff()) Queue(g, kTriggerEnd, lifetime);
}

// Takes over the model handle passed in, which GhostRelease closes later.
Ghost* Create(HModel model, u32 sequence, float lifetime, const Vec3& position, u32 flags) {
    KV_ASSERTM(!((flags & GhostRaise) && (flags & GhostWater)), "AvGhost");
    Ghost* g;
    if (!s_ghosts.free.empty()) {
        g = s_ghosts.records[s_ghosts.free.front()].get();
        s_ghosts.free.erase(s_ghosts.free.begin());
    } else {
        s_ghosts.records.push_back(std::make_unique<Ghost>());
        g = s_ghosts.records.back().get();
        g->index = u32(s_ghosts.records.size() - 1);
    }
    // The reset below wipes the index along with the previous use's data, so it is saved and put
    // back.
    const u32 index = g->index;
    *g = Ghost{};
    g->index = index;
    g->model = model;
    g->flags = flags;
    g->position = position;
    g->list = kActive;
    s_ghosts.active.push_back(index);
    StartSequence(g, sequence, lifetime);
    return g;
}

Ghost* Live(u32 index) {
    return index < s_ghosts.records.size() && s_ghosts.records[index]->list == kActive
               ? s_ghosts.records[index].get()
               : nullptr;
}

void OnTrigger(CTrigger* t) {
    Ghost* g = Live(t->data);
    if (!g) return;
    // The fired trigger leaves the list before anything else runs, or a GhostRelease below would
    // cancel the trigger that is being handled.
    auto it = std::find(g->triggers.begin(), g->triggers.end(), t);
    if (it != g->triggers.end()) g->triggers.erase(it);
    switch (t->code) {
        case kTriggerEnd: {
            if (g->endCallback) g->endCallback(g);
            if (g->list != kActive) return;  // the callback released it
            // The result is the time the effects still need. With 0 the ghost goes now; with 1.5
            // it is drawn with GhostEnding for another 1.5 and then released.
            const float rest = ModelStopEmitters(g->model, 1);
            if (rest == 0.0f) {
                GhostRelease(g);
            } else {
                Queue(g, kTriggerRelease, rest);
                g->flags |= GhostEnding;
            }
            break;
        }
        case kTriggerRelease:
            GhostRelease(g);
            break;
        case kTriggerPlay:
            if (t->waiting.linkOffset == LIST_OFFSET_UNSET) break;
            while (auto* a = static_cast<ActionChar*>(IList::First(t->waiting))) {
                KV_ASSERTM(a->type == kCharSequenceRecord, "AvGhost");
                ModelPlaySequence(g->model, a->args[0], 0);
                AvCharFreeAction(a);
            }
            break;
        default:
            KV_ASSERTM(false, "AvGhost");
    }
}

Vec3 Raised(const AgentView* v, u32 flags) {
    Vec3 p = v->position;
    if (flags & GhostRaise) p.z -= v->Height() * 0.5f;
    return p;
}

Vec3 End(AgentView* v, u32 key) {
    Vec3 p;
    if (key && v->model && AvGetAttachPoint(v->model, key, &p)) return p;
    return {v->position.x, v->position.y, v->position.z - v->Height() * 0.5f};
}

// A beam whose owner or target has no posed view fails: the server removes
// agents whenever it likes.
bool PlaceBeam(Ghost* g) {
    AgentView* target = AvGetView(g->target);
    AgentView* owner = AvGetView(g->owner);
    if (!target || !owner || !(target->flags & ViewPosed) || !(owner->flags & ViewPosed)) return false;
    const Vec3 a = End(owner, g->attachKey), b = End(target, g->attachKey);
    const float ea[4] = {a.x, a.y, a.z, 0.0f}, eb[4] = {b.x, b.y, b.z, 0.0f};
    ModelSetEffectParam(g->model, 1, ea);
    ModelSetEffectParam(g->model, 2, eb);
    g->position = owner->position;
    return true;
}

// Without an owner view the ghost keeps its last position. A beam that cannot be placed falls back
// to the owner's attach point, and then to the owner's position.
void PlaceAtOwner(Ghost* g) {
    KV_ASSERTM(g->flags & GhostFollowing, "AvGhost");
    AgentView* owner = AvGetView(g->owner);
    if (!owner) return;
    g->flags |= GhostMoved;
    bool placed = false;
    if ((g->flags & GhostBeam) && g->attachKey && (owner->flags & ViewPosed)) placed = PlaceBeam(g);
    if (!placed) {
        Vec3 p;
        if (g->attachKey && (owner->flags & ViewPosed) && owner->model && AvGetAttachPoint(owner->model, g->attachKey, &p))
            g->position = p;
        else
            g->position = Raised(owner, g->flags);
    }
    if (g->flags & GhostWater) g->position.z = MapGetWaterLevel() - 0.5f;
}

// Points along x and y to the target, or copies the owner's facing. An offset of 3, 4 has length 5
// and gives 0.6, 0.8; a target on the same spot gives 0, 0, which Render turns into 1, 0. If the
// view is gone, the last facing stays.
void Face(Ghost* g) {
    if (g->flags & GhostFacing) {
        const AgentView* t = AvGetView(g->target);
        if (!t) return;
        const float dx = t->position.x - g->position.x, dy = t->position.y - g->position.y;
        const float l = std::sqrt(dx * dx + dy * dy);
        g->facing[0] = l > 0.0f ? dx / l : 0.0f;
        g->facing[1] = l > 0.0f ? dy / l : 0.0f;
    } else {
        const AgentView* o = AvGetView(g->owner);
        if (!o) return;
        g->facing[0] = o->facing[0];
        g->facing[1] = o->facing[1];
    }
    g->flags |= GhostMoved;
}

u32 Render(Ghost* g, TArray<HModel>* list, float seconds) {
    if (g->flags & GhostFollowing) PlaceAtOwner(g);
    if (g->flags & (GhostFacing | GhostFollowing)) Face(g);
    if (g->facing[0] == 0.0f && g->facing[1] == 0.0f) g->facing[0] = 1.0f;
    if (g->flags & GhostMoved) {
        const float p[3] = {g->position.x, g->position.y, g->position.z};
        const float f[3] = {g->facing[0], g->facing[1], 0.0f};
        ModelSetPosition(g->model, p, f);
    }
    ModelRenderList drawn;
    ModelRender(g->model, &drawn, seconds, g->flags & GhostEnding);
    // A ghost that neither follows nor faces an agent then reaches ModelSetPosition again only
    // after a setter raises the flag.
    g->flags &= ~GhostMoved;
    for (HGrModel m : drawn) list->Add(m);
    return u32(drawn.size());
}

}  // namespace IAvGhost

using namespace IAvGhost;

// The ghost gets its own duplicate handle; the caller still owns the one passed in.
Ghost* GhostCreateFromModel(HModel model, u32 sequence, float lifetime, const Vec3& position, u32 flags) {
    KV_ASSERT(model);
    return Create(HandleDuplicate(model), sequence, lifetime, position, flags);
}

Ghost* GhostCreateFromFile(const char16_t* file, u32 sequence, float lifetime, const Vec3& position, u32 flags) {
    if (!(flags & GhostNoWait) && !ModelPreload(file)) return nullptr;
    const float p[3] = {position.x, position.y, position.z};
    HModel model = ModelCreate(file, p, (flags & GhostModelFlags10) ? 10 : 2, nullptr);
    if (!model) return nullptr;
    ModelSetRenderParam(model, 2);
    return Create(model, sequence, lifetime, position, flags);
}

Ghost* GhostCreateAtAgent(HModel model, u32 sequence, float lifetime, u32 agentId, u32 flags) {
    Vec3 p = {0.0f, 0.0f, 0.0f};
    if (const AgentView* v = AvGetView(agentId)) p = Raised(v, flags);
    const float at[3] = {p.x, p.y, p.z};
    ModelSetLocation(model, at);
    return GhostCreateFromModel(model, sequence, lifetime, p, flags);
}

void GhostFollow(Ghost* g, u32 owner) {
    g->owner = owner;
    g->attachKey = ModelGetLinkKey(g->model);
    g->flags |= GhostFollowing | GhostMoved;
    if (g->flags & GhostWater) s_ghosts.followers.Add({owner, g});
}

// The beam is placed only if GhostFollow was called too, since PlaceBeam is reached through
// PlaceAtOwner. GhostFace writes the same target field.
void GhostBeamTo(Ghost* g, u32 target) {
    g->target = target;
    g->flags |= GhostBeam | GhostMoved;
}

void GhostFace(Ghost* g, u32 target) {
    g->target = target;
    g->flags |= GhostFacing | GhostMoved;
}

// Clearing GhostFacing stops Face from turning the ghost back to its target; a following ghost
// still takes its owner's facing at the next render.
void GhostSetFacing(Ghost* g, float x, float y) {
    g->facing[0] = x;
    g->facing[1] = y;
    g->flags = (g->flags & ~GhostFacing) | GhostMoved;
}

void GhostSetScale(Ghost* g, float scale) {
    if (scale != 0.0f) ModelSetScale(g->model, scale);
}

void GhostTint(Ghost* g, u32 colourRow) {
    const float* row = ConstColorGetTeamRow(colourRow);
    HGrTexture texture = nullptr, companion = nullptr;
    ModelGetTexture(g->model, 0, &texture, &companion);
    if (row && texture) GrTextureAdjust(texture, row[0], row[1], row[2], row[3], row[4]);
}

void GhostPlay(Ghost* g, u32 sequence) {
    ModelPlaySequence(g->model, sequence, 0);
}

// Takes over the record in both cases: for an inactive ghost it is freed at once, otherwise it
// waits on the trigger until OnTrigger plays it or GhostRelease frees it.
void GhostQueuePlay(Ghost* g, ActionChar* record, float delay) {
    KV_ASSERTM(record->type == kCharSequenceRecord, "AvGhost");
    if (g->list != kActive) {
        AvCharFreeAction(record);
        return;
    }
    Queue(g, kTriggerPlay, delay);
    CTrigger* t = g->triggers.back();
    if (t->waiting.linkOffset == LIST_OFFSET_UNSET) ListInitOffset(t->waiting, ListLinkOffset(&ActionChar::waitLink));
    IList::Insert(t->waiting, record, LIST_INSERT_BEFORE, nullptr);
}

void GhostEnd(Ghost* g, float delay) {
    Unfollow(g);
    Queue(g, kTriggerEnd, delay);
}

void GhostRelease(Ghost* g) {
    if (g->list != kActive) return;
    if (g->model) HandleClose(g->model);
    g->model = nullptr;
    // A copy is walked with the member already empty, so nothing called while cancelling can alter
    // the list under the loop.
    const auto triggers = g->triggers;
    g->triggers.clear();
    for (CTrigger* t : triggers) {
        FreeWaiting(t);
        AvTriggerCancel(t);
    }
    if (g->flags & GhostWater) Unfollow(g);
    RemoveFrom(s_ghosts.active, g->index);
    s_ghosts.released.push_back(g->index);
    g->list = kReleased;
}

Ghost* GhostFindFollower(u32 owner) {
    for (u32 k = 0; k < s_ghosts.followers.Count(); ++k)
        if (s_ghosts.followers[k].owner == owner) return s_ghosts.followers[k].ghost;
    return nullptr;
}

s32 GhostsRender(TArray<HModel>* list, float seconds) {
    AvModuleNote("GhostsRender");
    // Done before rendering, so a ghost released during this pass is freed by the next call.
    for (u32 index : s_ghosts.released) {
        s_ghosts.records[index]->list = kFree;
        s_ghosts.free.push_back(index);
    }
    s_ghosts.released.clear();
    u32 grew = 0;
    // GhostRelease edits the active list, so a copy is walked and Live skips the ghosts released
    // meanwhile.
    const auto active = s_ghosts.active;
    for (u32 index : active)
        if (Ghost* g = Live(index)) grew += Render(g, list, seconds);
    return grew ? 1 : 0;
}

void GhostsShutdown() {
    AvModuleNote("GhostsShutdown");
    const auto active = s_ghosts.active;
    for (u32 index : active) GhostRelease(s_ghosts.records[index].get());
    s_ghosts.records.clear();
    s_ghosts.active.clear();
    s_ghosts.released.clear();
    s_ghosts.free.clear();
    s_ghosts.followers.SetCapacity(0);
}

u32 GhostCount(u32 list) {
    return u32(list == kActive ? s_ghosts.active.size() : list == kReleased ? s_ghosts.released.size()
                                                                             : s_ghosts.free.size());
}
