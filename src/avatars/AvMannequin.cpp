/*
 * Keeps a sparse table of mannequins, each with a stored place and, once given a look, a composite
 * and a model. The AvMannequin calls check that the module runs and that the arguments fit, then
 * hand over to the Mannequin functions, which assert their slot. Placing stores values that the
 * model receives when its look is set, so the place has to come first. MannequinRender adds the
 * models of nearby mannequins to the caller's list.
 */
#include "avatars/AvMannequin.h"

#include "avatars/AvApi.h"
#include "avatars/AvModules.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"
#include "net/dn/DnApi.h"

#include <cmath>
#include <vector>

namespace IAvMannequin {

struct State {
    TArray<Mannequin*> slots{64};
    AvFileRequestProc request = nullptr;
};

State& S() {
    static State s;
    return s;
}

// Grows the table with nulls up to the slot and creates the mannequin on first use: asking for
// slot 5 of an empty table adds six entries and fills the last.
Mannequin* Slot(u32 slot) {
    KV_ASSERTM(slot < kMannequinSlots, "AvMannequin");
    TArray<Mannequin*>& s = S().slots;
    while (s.Count() <= slot) s.Add(nullptr);
    if (!s[slot]) s[slot] = new Mannequin;
    return s[slot];
}

void ReleaseHandles(Mannequin* m) {
    if (m->composite) HandleClose(m->composite);
    if (m->model) HandleClose(m->model);
    // Nulling both handles lets a repeated release find nothing to close. Position and facing
    // survive for the next look.
    m->composite = nullptr;
    m->model = nullptr;
}

bool SlotOk(const char* entry, u32 slot) {
    if (slot < kMannequinSlots) return true;
    LogPrintA(2, "%s: mannequin slot %u is past the last (63)", entry, slot);
    return false;
}

}  // namespace IAvMannequin

using namespace IAvMannequin;

void MannequinSetLook(u32 slot, u32 appearance, u32 count, const u32* ids, const u32* dyes, const u32* variants) {
    Mannequin* m = Slot(slot);
    // The previous look goes first, since the creation below overwrites both handles.
    ReleaseHandles(m);
    const float p[3] = {m->position.x, m->position.y, m->position.z};
    m->composite = CpsCreatePlayer(0x2, 0, appearance, p, &m->model, nullptr);
    for (u32 i = 0; i < count; ++i) CpsSetItem(m->composite, ids[i], dyes[i], variants[i]);
    std::vector<u32> files;
    files.reserve(64);
    CpsGetManifestFiles(count, ids, &files);
    if (!files.empty()) {
        AvFileRequestProc request = S().request ? S().request : DnRequestFiles;
        request(u32(files.size()), files.data(), kMannequinFileFlags);
    }
    // Without a model the composite is kept, but nothing can be posed and MannequinRender skips
    // the slot.
    if (!m->model) return;
    const float f[3] = {m->facing[0], m->facing[1], 0.0f};
    ModelSetPosition(m->model, p, f);
    ModelPlaySequence(m->model, kMannequinSequence, 0);
    ModelSetScale(m->model, kMannequinScale);
}

void MannequinPlace(u32 slot, const Vec3& position, const float facing[2]) {
    Mannequin* m = Slot(slot);
    m->position = position;
    m->facing[0] = facing[0];
    m->facing[1] = facing[1];
}

void MannequinRelease(u32 slot) {
    KV_ASSERTM(slot < kMannequinSlots, "AvMannequin");
    if (slot < S().slots.Count() && S().slots[slot]) ReleaseHandles(S().slots[slot]);
}

void MannequinRender(const Vec3& eye, TArray<HModel>* list, float) {
    AvModuleNote("MannequinRender");
    TArray<Mannequin*>& s = S().slots;
    for (u32 k = 0; k < s.Count(); ++k) {
        const Mannequin* m = s[k];
        if (!m || !m->model) continue;
        const float dx = m->position.x - eye.x, dy = m->position.y - eye.y, dz = m->position.z - eye.z;
        // Compares squares to spare the root; a mannequin exactly at the draw distance is left
        // out.
        if (dx * dx + dy * dy + dz * dz >= kMannequinDrawDistance * kMannequinDrawDistance) continue;
        ModelRenderList drawn;
        ModelRender(m->model, &drawn, 0.0f, 0);
        // The list receives handles of its own, which its owner must close; AvCollectRenderModels
        // does so at its next run.
        for (HGrModel g : drawn) list->Add(HandleDuplicate(g));
    }
}

void MannequinDestroyAll() {
    TArray<Mannequin*>& s = S().slots;
    for (u32 k = 0; k < s.Count(); ++k) {
        if (!s[k]) continue;
        ReleaseHandles(s[k]);
        delete s[k];
    }
    s.Destroy();
}

const Mannequin* MannequinGet(u32 slot) {
    // Null for a slot never used; a released mannequin is still returned, with null handles.
    return slot < S().slots.Count() ? S().slots[slot] : nullptr;
}

void AvMannequinShutdown() {
    MannequinDestroyAll();
    AvModuleNote("AvMannequinShutdown");
}

void AvMannequinSet(u32 slot, u32 appearance, u32 count, const u32* ids, const u32* dyes, const u32* variants) {
    if (!AvIsRunning() || !SlotOk("AvMannequinSet", slot)) return;
    // Too many items refuse the whole call, so the earlier look stays.
    if (count > kMannequinItems) {
        LogPrintA(2, "AvMannequinSet: %u items for mannequin %u, at most %u", count, slot, kMannequinItems);
        return;
    }
    MannequinSetLook(slot, appearance, count, ids, dyes, variants);
}

void AvMannequinPlace(u32 slot, const Vec3& position, const float facing[2]) {
    if (!AvIsRunning() || !SlotOk("AvMannequinPlace", slot)) return;
    const float values[5] = {position.x, position.y, position.z, facing[0], facing[1]};
    for (float v : values) {
        // A position that is not a number would make the distance comparison in MannequinRender
        // false, and the mannequin would be drawn from any distance.
        if (std::isfinite(v)) continue;
        LogPrintA(2, "AvMannequinPlace: mannequin %u has a position or facing that is not a number", slot);
        return;
    }
    MannequinPlace(slot, position, facing);
}

void AvMannequinRemove(u32 slot) {
    if (!AvIsRunning() || !SlotOk("AvMannequinRemove", slot)) return;
    MannequinRelease(slot);
}

void AvMannequinSetFileRequestForTest(AvFileRequestProc proc) {
    // Null brings back DnRequestFiles.
    S().request = proc;
}
