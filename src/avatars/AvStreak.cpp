/*
 * Draws fading ribbons that trail a pair of attach points on a source model. AvStreakCreate reads
 * the first pair and puts the streak in s_st.list; AvStreaksFrame then fades the existing
 * segments, adds those now due and appends the models to the caller's render list. A segment is a
 * quad of six vertices in Streak::data, and slots that have faded out are reused. The list holds
 * one reference to a streak and its creator may hold another, so a streak can leave the list while
 * its creator still has it.
 */
#include "avatars/AvStreak.h"

#include "avatars/AvModules.h"
#include "avatars/AvUtil.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstColor.h"
#include "const/ConstEffect.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IAvStreak {

struct State {
    std::vector<Streak*> list;
    // Scratch shared by all streaks: Update empties it first, so its contents mean nothing between
    // calls.
    TArray<u32> freeSegments;
};

State s_st;

// Drops one reference; the last one closes the handles and deletes the streak, so the caller must
// not touch s afterwards.
void Release(Streak* s) {
    if (--s->refs) return;
    if (s->source) HandleClose(s->source);
    if (s->vertices) HandleClose(s->vertices);
    if (s->model) HandleClose(s->model);
    delete s;
}

// Grows the bounds to hold p. They do not shrink when segments fade, so they cover the streak's
// whole path rather than its visible part.
void Extend(Streak* s, const Vec3& p) {
    KV_ASSERTM(p.x != __builtin_inff(), "AvStreak");
    if (s->boundsEmpty) {
        s->boundsMin = s->boundsMax = p;
        s->boundsEmpty = 0;
        return;
    }
    s->boundsMin = {std::min(s->boundsMin.x, p.x), std::min(s->boundsMin.y, p.y), std::min(s->boundsMin.z, p.z)};
    s->boundsMax = {std::max(s->boundsMax.x, p.x), std::max(s->boundsMax.y, p.y), std::max(s->boundsMax.z, p.z)};
}

u8 AlphaOf(const AvStreakVertex& v) {
    return u8(v.colour >> 24);
}

void SetAlpha(AvStreakVertex& v, u8 a) {
    v.colour = (v.colour & 0x00FFFFFFu) | (u32(a) << 24);
}

// Builds the vertex buffer and the model that draws it. If a step fails, s->model stays null and
// the streak still ages and finishes, but AvStreaksFrame has nothing to append.
void MakeGraphics(Streak* s) {
    const ConstStreakRow* row = s->row;
    HHandle texture = nullptr;
    if (row->file) {
        char16_t name[8] = {};
        FileIdToName(row->file, name);
        texture = GrTextureLoad(name, 64);
    } else {
        const u8 rgba[4] = {64, 64, 192, 255};
        texture = GrTextureCreateColorEx(rgba, 64);
    }
    if (texture) {
        float f[3];
        ConstColorAdjust(s8(row->bytes[0]), s8(row->bytes[1]), s8(row->bytes[2]), f);
        GrTextureAdjust(texture, 0.0f, 1.0f, f[0], f[1], f[2]);
    }
    s->vertices = GrDynasetCreate(kAvStreakFormat, 0);
    const u32 op = 7, layer = 66;
    const s32 coord = 0, transform = 0;
    HHandle material = texture ? GrMaterialCreate(1, &texture, &op, &layer, &coord, &transform, 194, 0) : nullptr;
    if (s->vertices && material) {
        s->model = GrModelCreate(1, &s->vertices, &material, nullptr, nullptr);
        if (s->model) {
            // The vertices hold the attach points' positions unchanged, so the model is given an
            // identity transform; the push and pop keep the caller's transform intact.
            GrTransPush(GR_TRANS_MODEL);
            GrTransIdentity(GR_TRANS_MODEL);
            GrModelSetTransform(s->model, 0);
            GrTransPop(GR_TRANS_MODEL, 1);
            GrModelSetLayer(s->model, 2);
        }
    }
    if (material) HandleClose(material);
    if (texture) HandleClose(texture);
}

// Writes one quad into a slot, from the end of the last segment to the point at fraction d between
// the current sample and the new one (p, q). Vertices 2 and 5 are the new edge, on the p and q
// sides, and the next segment starts from them.
void Fill(Streak* s, u32 segment, const Vec3& p, const Vec3& q, float d) {
    Vec3 old[2] = {s->current[0], s->current[1]};
    u8 oldAlpha[2] = {s->alpha, s->alpha};
    // Continuing from the stored edge, with its already faded alpha, joins the quads without a gap
    // or a jump in brightness. With no last segment the ribbon starts at the current sample at
    // full alpha.
    if (s->lastSegment >= 0) {
        const AvStreakVertex* prev = &s->data[6 * u32(s->lastSegment)];
        old[0] = {prev[2].x, prev[2].y, prev[2].z};
        old[1] = {prev[5].x, prev[5].y, prev[5].z};
        oldAlpha[0] = AlphaOf(prev[2]);
        oldAlpha[1] = AlphaOf(prev[5]);
    }
    Vec3 np[2];
    u8 na[2];
    if (d != 1.0f) {
        const float d2 = d * d, d3 = d2 * d;
        // Weights of a cubic through the current and new samples, with the previous one bending
        // the curve. They sum to 1: at d = 0.5 they are 0.40625 new, 0.6875 current and -0.09375
        // previous.
        const float wNew = 0.5f * d + 0.75f * d2 - 0.25f * d3;
        const float wCur = 1.0f - 1.5f * d2 + 0.5f * d3;
        const float wPrev = 0.75f * d2 - 0.25f * d3 - 0.5f * d;
        const Vec3 target[2] = {p, q};
        for (int k = 0; k < 2; ++k) {
            const Vec3 &a = s->previous[k], &b = s->current[k], &c = target[k];
            np[k] = {wPrev * a.x + wCur * b.x + wNew * c.x, wPrev * a.y + wCur * b.y + wNew * c.y,
                     wPrev * a.z + wCur * b.z + wNew * c.z};
            na[k] = u8(std::lround(d * (float(s->alpha) - float(oldAlpha[k])) + float(oldAlpha[k])));
        }
    } else {
        np[0] = p;
        np[1] = q;
        na[0] = na[1] = s->alpha;
    }
    // The texture advances a tenth of its width per sample, so ten segments span it once, and u1
    // here equals u0 of the next segment.
    const float u0 = float(s->samples) * 0.1f, u1 = u0 + 0.1f;
    auto V = [](const Vec3& at, u8 a, float u, float v) {
        return AvStreakVertex{at.x, at.y, at.z, 0x00FFFFFFu | (u32(a) << 24), u, v};
    };
    AvStreakVertex* out = &s->data[6 * segment];
    out[0] = V(old[1], oldAlpha[1], u0, 0.0f);
    out[1] = V(old[0], oldAlpha[0], u0, 1.0f);
    out[2] = V(np[0], na[0], u1, 1.0f);
    out[3] = out[0];
    out[4] = out[2];
    out[5] = V(np[1], na[1], u1, 0.0f);
    Extend(s, np[0]);
    Extend(s, np[1]);
}

// -> 1 when the streak has finished.
bool Update(Streak* s, float seconds) {
    bool finished = true;
    s_st.freeSegments.Truncate(0);
    bool touched = false;
    if (s->segmentCount) {
        // The alpha step for this frame: an alpha of 200 with a fade time of 0.5 s gives 400 per
        // second, so a frame of 0.05 s takes off 20.
        const s32 k = s32(std::lround(seconds * s->alphaPerSecond));
        for (u32 n = 0; n < s->segmentCount; ++n) {
            AvStreakVertex* v = &s->data[6 * n];
            for (int i : {0, 1, 2, 5}) SetAlpha(v[i], u8(std::max(0, s32(AlphaOf(v[i])) - k)));
            v[3] = v[0];
            v[4] = v[2];
            // The new edge is at least as bright as the old one, so once it reaches 0 the whole
            // quad is invisible and its slot can be reused. lastSegment must be cleared too, since
            // that slot may be overwritten.
            if (AlphaOf(v[2]) == 0 && AlphaOf(v[5]) == 0) {
                s_st.freeSegments.Add(n);
                if (s32(n) == s->lastSegment) s->lastSegment = -1;
            } else {
                finished = false;
            }
        }
        touched = true;
    }
    // Before the first sample is due there are no segments, which would otherwise count as
    // finished.
    if (s->samples == 0) finished = false;
    s->age += seconds;
    KV_ASSERTM(s->age >= 0.0f && s->samplesPerSecond >= 0.0f, "AvStreak");
    const float maxSamples = float(s->row->value);
    // Samples due by now, capped at the row's value. For a value of 30 over 0.5 s the rate is 60
    // per second, so at age 0.125 it is 7. After the cap is reached the streak just fades.
    const u32 wanted = u32(std::floor(std::min(s->age * s->samplesPerSecond, maxSamples)));
    if (s->samples < wanted) {
        Vec3 pq[2];
        // A source that lost the point ends its streak like one whose point went to infinity.
        if (!AvGetAttachPoints(s->source, kAvStreakPoint, 2, pq) || pq[1].x == __builtin_inff()) return true;
        if (s->samples == 0) {
            Extend(s, pq[0]);
            Extend(s, pq[1]);
        }
        // The samples missed since the last one are spread along the curve to the new points:
        // going from 4 to 7 uses d = 1/3, 2/3 and 1.
        const float step = 1.0f / float(wanted - s->samples);
        float d = step;
        u32 nextFree = 0;
        while (s->samples < wanted) {
            u32 segment;
            if (nextFree < s_st.freeSegments.Count()) {
                segment = s_st.freeSegments[nextFree++];
            } else {
                segment = s->segmentCount++;
                // The array must grow before Fill, which writes into the slot by index.
                s->data.resize(6 * size_t(s->segmentCount));
            }
            Fill(s, segment, pq[0], pq[1], d);
            s->lastSegment = s32(segment);
            ++s->samples;
            d += step;
        }
        // Shifted after the loop, because every segment of this frame is interpolated from the
        // same previous and current samples.
        s->previous[0] = s->current[0];
        s->previous[1] = s->current[1];
        s->current[0] = pq[0];
        s->current[1] = pq[1];
        touched = true;
    }
    if (touched && s->vertices && !s->data.empty()) {
        // The whole array is uploaded, including faded slots, which stay in place with alpha 0.
        void* out = GrDynasetLockVertices(s->vertices, u32(s->data.size()));
        if (out) std::memcpy(out, s->data.data(), s->data.size() * sizeof(AvStreakVertex));
        GrDynasetSetBounds(s->vertices, s->boundsMin, s->boundsMax);
    }
    return finished;
}

}  // namespace IAvStreak

using namespace IAvStreak;

Streak* AvStreakCreate(u32 kind, HModel source, float duration, u32 flags) {
    // Kinds and durations come from skill rows and server flight times.
    if (kind > 11 || !(duration < 60.0f)) {
        LogPrintA(2, "AvStreakCreate: kind %u for %g seconds refused", kind, double(duration));
        return nullptr;
    }
    if (!source || !(duration > 0.0f)) return nullptr;
    Vec3 pq[2];
    if (!AvGetAttachPoints(source, kAvStreakPoint, 2, pq) || pq[1].x == __builtin_inff()) return nullptr;
    auto* s = new Streak();
    s->row = ConstStreakGet(kind);
    s->alpha = s->row->bytes[3];
    s->samplesPerSecond = float(s->row->value) / duration;
    s->fadeTime = s->row->scale;
    // A row without a positive fade time fades over one second.
    s->alphaPerSecond = s->fadeTime > 0.0f ? float(s->alpha) / s->fadeTime : float(s->alpha);
    s->previous[0] = s->current[0] = pq[0];
    s->previous[1] = s->current[1] = pq[1];
    s->source = HandleDuplicate(source);
    MakeGraphics(s);
    s->refs = 1;
    s_st.list.push_back(s);
    // With flag 1 the list alone owns the streak, so null is returned here on success as well as
    // on failure.
    if (flags & 1) return nullptr;
    ++s->refs;
    return s;
}

// Gives up the creator's reference; a streak still in the list goes on until it finishes.
void AvStreakClose(Streak* s) {
    if (s) Release(s);
}

s32 AvStreaksFrame(TArray<HModel>* list, float seconds) {
    AvModuleNote("AvStreaksFrame");
    u32 appended = 0;
    // The list is rebuilt from a copy with the streaks that go on. A finished one loses the list's
    // reference and is not updated again, even if its creator still holds it.
    const auto all = s_st.list;
    s_st.list.clear();
    for (Streak* s : all) {
        if (Update(s, seconds)) {
            Release(s);
            continue;
        }
        s_st.list.push_back(s);
        if (s->model) {
            list->Add(s->model);
            ++appended;
        }
    }
    // The streaks of a frame share one render group.
    if (appended) GrModelsSetView(appended, list->Ptr() + (list->Count() - appended));
    return appended ? 1 : 0;
}

// Releases just the list's references; creators must still close theirs.
void AvStreakShutdown() {
    AvModuleNote("AvStreakShutdown");
    for (Streak* s : s_st.list) Release(s);
    s_st.list.clear();
    s_st.freeSegments.SetCapacity(0);
}

u32 AvStreakCount() {
    return u32(s_st.list.size());
}
