/*
 * Chooses and starts the sequences of a model instance and manages its deformer entries. Requests
 * by id resolve in PlayById and end in Play, which moves the running sequence from primary to
 * secondary for a cross-fade, sets the new primary and passes the id on to linked children through
 * Propagate. Timed overlays use the same secondary slot and fade fields, marked by
 * MDL_TIMED_OVERLAY. Times are in ticks of 1/100000 s. Sequence pointers kept in an instance point
 * into its skeleton's sequence array, so that array must not move while they are in use.
 */
#include "models/MdlSeq.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace IMdlSeq {

constexpr s32 kFadeTicks = 20000;  // 0.2 s
constexpr u32 kNoFallback = 0xFFFFFFFF;
constexpr u32 kFollowKey = 36543;

std::unique_ptr<std::unordered_map<u32, u32>> s_fallbacks;

// The instance when its skeleton has sequences, else null.
ModelInstance* WithSequences(HModel model) {
    ModelInstance* inst = ModelFromHandle(model);
    return inst->skeleton && !inst->skeleton->sequences.empty() ? inst : nullptr;
}

// Needs the sequences sorted by id. An id above all others gives the array's size, which callers
// must check before indexing.
u32 LowerBound(const ModelSkeleton* s, u32 id) {
    auto at = std::lower_bound(s->sequences.begin(), s->sequences.end(), id,
                               [](const ModelSequence& q, u32 v) { return q.id < v; });
    return u32(at - s->sequences.begin());
}

// Index of the first record with the id, or -1.
s32 FindFirst(const ModelSkeleton* s, u32 id) {
    u32 at = LowerBound(s, id);
    return at < s->sequences.size() && s->sequences[at].id == id ? s32(at) : -1;
}

void PlayById(ModelInstance* inst, u32 id, u32 flags);

// Recurses down the tree, since PlayById ends in Play, which calls this again for the child's own
// children. Only children with flag 0x4000 take part, and the play flags of their current primary
// are carried over.
void Propagate(ModelInstance* inst, u32 id) {
    if (!inst->linkedCount) return;
    for (ModelAttachPoint& point : inst->attach)
        for (ModelInstance* child : point.children) {
            if (!(child->flags & 0x4000)) continue;
            u32 flags = (point.key == kFollowKey || (child->flags & 0x80000)) ? u32(MDL_PLAY_KEEP_TIME) : 0u;
            PlayById(child, id, flags | child->primary.flags);
        }
}

void Play(ModelInstance* inst, const ModelSequence* q, u32 flags) {
    // Asking again for the running sequence only replaces its flags: no restart, no fade, and
    // nothing is sent to the children.
    if ((flags & MDL_PLAY_KEEP_TIME) && inst->primary.sequence == q) {
        inst->primary.flags = flags;
        inst->flags |= MDL_DIRTY;
        return;
    }
    if (flags & MDL_PLAY_NO_FADE) {
        inst->fadeElapsed = inst->fadeDuration = 0;
        inst->fadeWeight = 0;
        inst->flags &= ~MDL_TIMED_OVERLAY;
    } else if (inst->flags & MDL_TIMED_OVERLAY) {
        // a is the secondary's current share. Below one half the old primary dominates and becomes
        // the new secondary with the rest: a = 0.25 gives weight 0.75 and a fade of 5000 ticks.
        // Otherwise the secondary stays and only the primary is replaced.
        const float a = ModelSeqFadeFactor(inst) * inst->fadeWeight;
        if (a < 0.5f) {
            inst->fadeWeight = 1.0f - a;
            inst->secondary = inst->primary;
            inst->fadeDuration = inst->fadeOut = s32(a * 0.2f * 100000.0f);
            inst->fadeIn = 0;
        }
    } else if (inst->fadeElapsed >= inst->fadeDuration || ModelSeqFadeFactor(inst) * inst->fadeWeight < 0.5f) {
        // A new fade starts only when the last one is over or its secondary has dropped below
        // half. At 5000 of 20000 ticks the factor is still 0.75, so the old secondary goes on
        // fading and the briefly shown primary is simply replaced.
        inst->fadeWeight = 1.0f;
        inst->secondary = inst->primary;
        inst->fadeDuration = inst->fadeOut = kFadeTicks;
        inst->fadeIn = 0;
        inst->fadeElapsed = 0;
    }
    // Must follow the copies into secondary above, which need the old primary.
    inst->primary = {flags, s32((flags & MDL_PLAY_AT_END) ? q->end : q->start), q};
    inst->flags |= MDL_DIRTY;
    // Sends the id of the record actually chosen, so children get the fallback rather than the id
    // first asked for.
    Propagate(inst, q->id);
}

void PlayById(ModelInstance* inst, u32 id, u32 flags) {
    const ModelSkeleton* s = inst->skeleton;
    if (!s || s->sequences.empty()) return;
    s32 at = FindFirst(s, id);
    if (at < 0 && s_fallbacks) {
        // The table is consulted once: a fallback's own fallback is not followed.
        auto entry = s_fallbacks->find(id);
        if (entry != s_fallbacks->end() && entry->second != kNoFallback) at = FindFirst(s, entry->second);
    }
    // With neither the id nor its fallback present, the first sequence plays, so a request is not
    // dropped.
    Play(inst, &s->sequences[at < 0 ? 0 : u32(at)], flags);
}

// The skeleton that owns a record: the model's own or an animation file's.
const ModelSkeleton* Owner(const ModelInstance* inst, const ModelSequence* q) {
    const ModelSkeleton* s = inst->skeleton;
    if (q->source == 0) return s;
    // source counts from 1 into the animation list of the root skeleton: 1 is anims[0]. A number
    // past the list gives null.
    const ModelSkeleton* root = s->source ? s->source : s;
    return q->source <= root->anims.size() ? root->anims[q->source - 1] : nullptr;
}

}  // namespace IMdlSeq

using namespace IMdlSeq;

// Ramps up over fadeIn and down over the last fadeOut ticks. With duration 100, fadeIn 20 and
// fadeOut 40, elapsed 5 gives 0.25, 50 gives 1 and 80 gives 0.5.
float ModelSeqFadeFactor(const ModelInstance* inst) {
    const float c = float(inst->fadeElapsed), d = float(inst->fadeDuration);
    const float fi = float(inst->fadeIn), fo = float(inst->fadeOut);
    if (c < fi) return 1.0f - (fi - c) / fi;
    if (d - fo < c && fo > 0) return 1.0f - (c + fo - d) / fo;
    return 1.0f;
}

void ModelFindSequence(HModel model, u32 id, u32* count, u32* first) {
    KV_ASSERTM(count && first, "MdlSeq");
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    const ModelSkeleton* s = inst->skeleton;
    // A missing id gives count 0 with first at its insertion place; without sequences neither
    // output is written.
    u32 at = LowerBound(s, id), end = at;
    while (end < s->sequences.size() && s->sequences[end].id == id) ++end;
    *first = at;
    *count = end - at;
}

u32 ModelQuerySequence(HModel model, u32 index, ModelSequenceInfo* out) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return 0;
    const ModelSkeleton* s = inst->skeleton;
    if (index >= s->sequences.size()) {
        LogPrintA(2, "Attempt to query invalid sequence %d on model %S", s32(index), s->name.c_str());
        index = 0;
    }
    const ModelSequence& q = s->sequences[index];
    out->id = q.id;
    out->length = float(s64(q.end) - s64(q.start)) * 0.00001f;
    out->value2 = q.value2;
    return q.value2;
}

void ModelGetSequenceIds(HModel model, std::vector<u32>* ids) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    for (const ModelSequence& q : inst->skeleton->sequences) ids->push_back(q.id);
}

void ModelPlaySequence(HModel model, u32 id, u32 flags) {
    if (ModelInstance* inst = WithSequences(model)) PlayById(inst, id, flags);
}

void ModelPlaySequenceIndex(HModel model, u32 index, u32 flags) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    KV_ASSERTM(index < inst->skeleton->sequences.size(), "MdlSeq");
    Play(inst, &inst->skeleton->sequences[index], flags);
}

void ModelPlayOverlaySequence(HModel model, u32 index, float offset, float duration, float fadeIn, float fadeOut,
                              float weight) {
    ModelInstance* inst = WithSequences(model);
    if (!inst || (inst->flags & MDL_TIMED_OVERLAY)) return;
    KV_ASSERTM(index < inst->skeleton->sequences.size(), "MdlSeq");
    const ModelSequence* q = &inst->skeleton->sequences[index];
    auto ticks = [](float s) { return s32(s * 100000.0f); };
    inst->fadeElapsed = 0;
    // A negative offset starts at the sequence's start, and one past the end is held at the end:
    // start 1000, end 51000 and an offset of 1 s give 51000.
    const u64 time = u64(q->start) + u64(s64(ticks(offset)) < 0 ? 0 : ticks(offset));
    inst->secondary = {0, s32(std::min<u64>(time, q->end)), q};
    inst->fadeDuration = ticks(duration);
    inst->fadeIn = ticks(fadeIn);
    inst->fadeOut = ticks(fadeOut);
    inst->fadeWeight = weight;
    inst->flags |= MDL_TIMED_OVERLAY | MDL_DIRTY;
    Propagate(inst, q->id);
}

void ModelEnableDeformers(HModel model, u32 id, float weight, u32 flags) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    s32 at = FindFirst(inst->skeleton, id);
    if (at < 0) {
        LogPrintA(0, "model %S has no deformers for sequence 0x%x", inst->skeleton->name.c_str(), id);
        return;
    }
    const ModelSequence* q = &inst->skeleton->sequences[u32(at)];
    weight = std::clamp(weight, 0.0f, 1.0f);
    bool present = false;
    // If the sequence is already enabled its entries are reused, not added twice; their time
    // restarts unless MDL_PLAY_KEEP_TIME is set.
    for (ModelDeformerEntry& e : inst->extra)
        if (e.sequence == q) {
            present = true;
            e.flags = flags;
            if (!(flags & MDL_PLAY_KEEP_TIME)) e.time = q->start;
        }
    if (present) {
        inst->flags |= MDL_DIRTY;
        return;
    }
    const ModelSkeleton* owner = Owner(inst, q);
    const u32 variant = 0;
    // The search relies on the records being sorted by the id at byte 4, then the variant at byte
    // 8.
    auto list = owner ? std::lower_bound(owner->deformers.begin(), owner->deformers.end(), std::pair{id, variant},
                                         [](const u8* d, std::pair<u32, u32> key) {
                                             u32 sid = LeGet32(d + 4), v = LeGet32(d + 8);
                                             return sid != key.first ? sid < key.first : v < key.second;
                                         })
                      : std::vector<const u8*>::const_iterator{};
    if (!owner || list == owner->deformers.end() || LeGet32(*list + 4) != id || LeGet32(*list + 8) != variant) {
        LogPrintA(0, "model %S has no deformers for sequence 0x%x:%d", inst->skeleton->name.c_str(), id, variant);
        return;
    }
    const u8* d = *list;
    // The count at byte 12 is followed by bone numbers that start at 1, so a stored 3 becomes bone
    // 2.
    const u32 k = LeGet32(d + 12);
    for (u32 j = 0; j < k; ++j) inst->extra.push_back({flags, q->start, q, LeGet32(d + 16 + 4 * u64(j)) - 1, weight});
    // The stable sort keeps entries of the same bone in the order they were enabled.
    std::stable_sort(inst->extra.begin(), inst->extra.end(),
                     [](const ModelDeformerEntry& a, const ModelDeformerEntry& b) { return a.bone < b.bone; });
}

void ModelDisableDeformers(HModel model, u32 id) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    s32 at = FindFirst(inst->skeleton, id);
    if (at < 0) return;
    const ModelSequence* q = &inst->skeleton->sequences[u32(at)];
    std::erase_if(inst->extra, [q](const ModelDeformerEntry& e) { return e.sequence == q; });
}

void ModelSetDeformerPosition(HModel model, u32 id, float fraction) {
    ModelInstance* inst = WithSequences(model);
    if (!inst) return;
    s32 at = FindFirst(inst->skeleton, id);
    if (at < 0) return;
    const ModelSequence* q = &inst->skeleton->sequences[u32(at)];
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // Start 1000, end 5000 and fraction 0.25 give time 2000.
    for (ModelDeformerEntry& e : inst->extra)
        if (e.sequence == q) e.time = u32(s64(q->start) + s64(fraction * float(s64(q->end) - s64(q->start))));
}

const ModelSeqEvent* ModelGetSequenceEvents(HModel model, u32 index, u32* count) {
    *count = 0;
    ModelInstance* inst = WithSequences(model);
    if (!inst || index >= inst->skeleton->sequences.size()) return nullptr;
    const ModelSequence& q = inst->skeleton->sequences[index];
    *count = q.eventCount;
    return q.events;
}

void ModelSequenceFallbacksCreate(u32 count, const u32 (*entries)[2]) {
    KV_ASSERTM(!s_fallbacks, "MdlSeq");
    s_fallbacks = std::make_unique<std::unordered_map<u32, u32>>();
    // If an id is listed twice, the later entry wins.
    for (u32 k = 0; k < count; ++k) (*s_fallbacks)[entries[k][0]] = entries[k][1];
}

void ModelSequenceFallbacksFree() {
    s_fallbacks.reset();
}
