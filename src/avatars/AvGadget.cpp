/*
 * Gadget views turn calls from the gadget client into animations, thrown effects and texture
 * changes. Each call looks up the view by agent id and runs one of its methods; work that must
 * wait for a moment in an animation becomes a timed trigger, which comes back through OnTrigger.
 * Code 0 shows the items the gadget held, code 15 throws the waiting effects, and code 14 settles
 * a projectile's arrival. What a trigger acts on is kept apart from it, in the view's action list
 * or in the release list that all gadgets share, and is matched by id when it fires.
 */
#include "avatars/AvGadget.h"

#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "avatars/AvItem.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvProj.h"
#include "avatars/AvSeq.h"
#include "avatars/AvTrigger.h"
#include "avatars/AvUtil.h"
#include "avatars/CpsApi.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/GdCliApi.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "const/ConstColor.h"
#include "const/ConstEffect.h"
#include "engine/agent/AgApi.h"
#include "graphics/texture/GrTexture.h"
#include "models/ModelApi.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "platform/storage/File.h"

#include <cmath>
#include <cstring>

using IAgentView::CTrigger;
using IAgentView::GadgetAction;

namespace IAvGadget {

// Both sides are agent ids, not view pointers, so an entry can outlive either view; the item is
// looked up again when the gadget opens.
struct Release {
    u32 item, gadget;
};

struct State {
    TArray<Release> releases{32};
};

State& S() {
    static State s;
    return s;
}

// A value of a server message that names a gadget the views do not show.
CGadgetView* Find(const char* entry, u32 agentId) {
    CGadgetView* v = AvGadgetView(agentId);
    if (!v) LogPrintA(2, "%s: agent %u has no gadget view", entry, agentId);
    return v;
}

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0. The memcpy
// avoids the undefined behaviour of a pointer cast.
float FloatOf(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The seven emblem words of a mission team's guild, in the cape's order.
CpsCape CapeOf(const u32* emblem) {
    return {emblem[0], emblem[1], emblem[2], emblem[3], emblem[4], emblem[5], emblem[6]};
}

}  // namespace IAvGadget

using namespace IAvGadget;

// An unknown type leaves infoWord at 0 and the view without a model. Such a view still takes
// calls, so the methods check model before using it, and Match never accepts it.
CGadgetView::CGadgetView(u32 agent, u32 gadget)
    : AgentView(agent, kAvKindGadget),
      actions(ListLinkOffset(&GadgetAction::link)),
      gadgetId(gadget),
      triggers(ListLinkOffset(&CTrigger::viewLink)) {
    flags &= ~(0x8000u | 0x10000u);
    if (!GdCliHasGadgetType(gadgetId)) {
        LogPrintA(2, "Gadget %u: type %u is unknown; shown without a model", agentId, gadgetId);
        return;
    }
    infoWord = GdCliGetGadgetType(gadgetId)->word1;
    BuildModel();
    if (model) ModelPlaySequence(model, kGadgetSeqDefault, 7);
}

// The view owns its action records and deletes them, but it only unlinks its triggers.
CGadgetView::~CGadgetView() {
    // Queued triggers stay in the queue and find no view when they fire.
    ListUnlinkAll(triggers);
    while (GadgetAction* a = ListFirst(actions)) FreeAction(a);
}

void CGadgetView::BuildModel() {
    const GdCliType* type = GdCliGetGadgetType(gadgetId);
    if (!type->word0) {
        LogPrintA(2, "Gadget %u: type %u names no model", agentId, gadgetId);
        return;
    }
    char16_t name[16];
    FileIdToName(type->word0, name);
    const float p[3] = {position.x, position.y, position.z};
    HModel m = ModelCreate(name, p, 2, nullptr);
    if (!m) {
        LogPrintA(2, "Gadget %u: no model for file %u", agentId, type->word0);
        return;
    }
    AttachModel(m);
    ModelSetRenderParam(model, 3);
    // The local handle is closed once the model is attached; from there on the code works through
    // the view's own model member.
    HandleClose(m);
    // A size byte of 0 would make the gadget vanish: it keeps its natural size.
    const u32 size = type->word2 & 0xFF;
    // The low byte is a percentage: 150 scales to 1.5, while 100 needs no call.
    if (size != 100 && size != 0) SetScale(float(size) * 0.01f, 1);
}

// Linking the trigger to the view lets Drain fire it early and lets AddEffect see whether a launch
// is still pending.
CTrigger* CGadgetView::AddTrigger(u32 code, float delay, u32 key, u32 data) {
    CTrigger* t = AvTriggerAdd(code, agentId, {delay, key, data});
    ListInsert(triggers, t, LIST_INSERT_BEFORE, nullptr);
    return t;
}

GadgetAction* CGadgetView::NewAction(u32 type) {
    auto* a = new GadgetAction;
    a->type = type;
    a->agent = agentId;
    a->time = AvTriggerGetClock();
    ListInsert(actions, a, LIST_INSERT_BEFORE, nullptr);
    return a;
}

void CGadgetView::FreeAction(GadgetAction* a) {
    ListUnlink(actions, a);
    delete a;
}

void CGadgetView::GetRingStyle(u32 flag, RingStyle* out) {
    *out = {flag ? 0xFF00FF00u : 0x6000FF00u, 1};
}

// The name text stays null unless the agent info exists and is of kind 2; the label's colours are
// filled in either way.
void CGadgetView::GetLabels(AgentLabel* name, AgentLabel* title) {
    if (title) *title = {};
    if (!name) return;
    u32 kind = 0;
    void* info = nullptr;
    const char16_t* text = AgGetAgentInfo(agentId, &kind, &info) && kind == 2 ? GdCliGetGadgetName(agentId) : nullptr;
    *name = {text, 0, 0xFFFFFF00u, 0xC0FFFF00u, 0};
}

// Relies on a fired trigger leaving the list, or the loop would not end. Triggers added while
// draining fire too: a code 15 that throws an effect adds a code 14, which this same loop then
// settles.
void CGadgetView::Drain() {
    while (CTrigger* t = ListFirst(triggers)) AvTriggerFireNow(t);
}

s32 CGadgetView::Render(s32 hidden, float seconds, TArray<HModel>* models) {
    if (hidden) return 0;
    UpdateDistanceFade();
    if (!opacity || !model) return 0;
    ModelRenderList drawn;
    ModelRender(model, &drawn, seconds, 0);
    // The caller's list gets its own duplicate of each handle, separate from the local render
    // list.
    for (HGrModel m : drawn) models->Add(HandleDuplicate(m));
    flags |= ViewPosed;
    return 1;
}

u32 CGadgetView::Match(u32 filter, float* weight) {
    *weight = 0.0f;
    // Either of bits 1 and 2 of infoWord makes the gadget eligible, so 2 or 4 passes and 1 does
    // not. A locked gadget never matches.
    return (filter & kind) && (infoWord & 6) && !(flags & kGadgetNotPickable) ? 1 : 0;
}

void CGadgetView::OnTrigger(CTrigger* t) {
    if (t->code == 0 && t->key == kGadgetSeqOpen) {
        TArray<Release>& r = S().releases;
        for (u32 k = 0; k < r.Count();) {
            if (r[k].gadget != agentId) {
                ++k;
                continue;
            }
            // The item is read before the last entry overwrites this slot, and k stays put so the
            // moved entry is checked as well. With three entries and a match at 0, entry 2 moves
            // to 0, the count drops to 2 and index 0 is tested again.
            const u32 item = r[k].item;
            r[k] = r[r.Count() - 1];
            r.SetCount(r.Count() - 1);
            if (CItemView* v = AvItemView(item)) v->Show(1);
        }
    } else if (t->code == 14) {
        for (GadgetAction* a = ListFirst(actions); a;) {
            // The successor is taken first because FreeAction deletes the current record.
            GadgetAction* next = ListNext(actions, a);
            // The key is the projectile id. Type 14 only marks a flight and is just removed; type
            // 12 is a hit that was held back until now and is reported before its record goes.
            if ((a->type == 12 || a->type == 14) && a->args[0] == t->key) {
                if (a->type == 12) AvCharProjectileArrived(a->args[0]);
                FreeAction(a);
            }
            a = next;
        }
    } else if (t->code == 15) {
        for (GadgetAction* a = ListFirst(actions); a;) {
            GadgetAction* next = ListNext(actions, a);
            if (a->type == 11) {
                // {projectile id, flight time, effect row}, as a living agent's launch.
                const u32 projectile = a->args[0], effect = a->args[2];
                float flight = FloatOf(a->args[1]);
                // The flight time arrives as raw bits, so NaN, infinity and negative values become
                // 0, which means an immediate arrival with nothing drawn in flight.
                if (!std::isfinite(flight) || flight <= 0.0f) flight = 0.0f;
                Vec3 from = position;
                if (model) AvGetAttachPoint(model, kGadgetLaunchPoint, &from);
                // The gadget's own height is the starting value for the altitude query at the
                // target.
                float z = position.z;
                Vec3 normal;
                AvGetMapCalls().altitude(&a->target, 5.0f, &z, &normal);
                const Vec3 to = {a->target.x, a->target.y, z};
                if (flight > 0.0f && effect < kConstEffectCount && ConstEffectGet(effect)->model) {
                    char16_t name[16];
                    FileIdToName(ConstEffectGet(effect)->model, name);
                    AvProjLaunch(name, from, to, flight, 0);
                }
                // The arrival is queued even when no projectile was drawn, so a hit waiting on
                // this id is still settled. The new record has type 14, so this loop passes over
                // it if it comes to it.
                GadgetAction* arrival = NewAction(14);
                arrival->args[0] = projectile;
                AddTrigger(14, flight, projectile);
                FreeAction(a);
            }
            a = next;
        }
    }
}

void CGadgetView::PlayIndexed(u32 id, u32 playFlags, u32 keepBit) {
    if (!model) return;
    s32 index = AvSeqFindIndex(model, id, 0);
    // A model without the wanted sequence falls back to the one found for id 0; without that
    // either, nothing is played.
    if (index < 0) index = AvSeqFindIndex(model, 0, 0);
    if (index < 0) return;
    u32 f = (playFlags & 0x8) ? 0 : 4;
    // Bit 0x8 drops the 4, and the caller's keep bit drops the 3. For PlayAnimation, whose keep
    // bit is 0x4, flags 0 give 7, 0x4 gives 4 and 0xC gives 0.
    if (!(playFlags & keepBit)) f |= 3;
    ModelPlaySequenceIndex(model, u32(index), f);
}

void CGadgetView::PlayAnimation(u32 playFlags) {
    PlayIndexed(kGadgetSeqDefault, playFlags, 0x4);
    flags &= ~0x8000u;
}

// Unlike PlayIndexed this has no fallback sequence, since the release time must come from the open
// animation itself.
void CGadgetView::PlayOpen(u32 playFlags) {
    float delay = 0.0f;
    if (model) {
        const s32 index = AvSeqFindIndex(model, kGadgetSeqOpen, 0);
        if (index >= 0) {
            u32 f = (playFlags & 0x8) ? 0 : 4;
            if (!(playFlags & 0x2)) f |= 3;
            ModelPlaySequenceIndex(model, u32(index), f);
            const float t = AvSeqEventTime(model, index, 1);
            if (std::isfinite(t)) delay = t;
        }
    }
    // Added even without a model, an open sequence or a usable event time. The delay is then 0, so
    // held items still appear.
    AddTrigger(0, delay, kGadgetSeqOpen);
    flags |= 0x8000u;
}

void CGadgetView::Launch() {
    s32 index = model ? AvSeqFindIndex(model, kGadgetSeqLaunch, 0) : -1;
    if (index < 0) {
        AvLog(2, u"Gadget lacks launch animation");
        index = 0;
    }
    if (model) ModelPlaySequenceIndex(model, u32(index), 4);
    // Infinity stands for no event time, so a missing model takes the same path as an animation
    // without the event and the effects go out with no delay.
    float t = model ? AvSeqEventTime(model, index, 1) : __builtin_inff();
    if (!std::isfinite(t)) {
        AvLog(2, u"Gadget launch animation lacks execute trigger");
        t = 0.0f;
    }
    AddTrigger(15, t);
}

void CGadgetView::AddEffect(const MapPos& target, u32 a, u32 b, u32 c) {
    bool pending = false;
    // One code 15 trigger throws all waiting effects, so a launch already under way is shared:
    // three effects added during it leave together. Only when none is pending is one added with
    // delay 0.
    for (CTrigger* t = ListFirst(triggers); t; t = ListNext(triggers, t)) pending |= t->code == 15 && !t->fired;
    if (!pending) AddTrigger(15, 0.0f);
    GadgetAction* r = NewAction(11);
    r->args[0] = a;
    r->args[1] = b;
    r->args[2] = c;
    r->target = target;
}

void CGadgetView::AddAction(u32 a, u32 b) {
    // Only the projectile id is kept, as the key that the arrival trigger matches; b is just
    // passed on.
    GadgetAction* r = NewAction(12);
    r->args[0] = a;
    AvCharAction12Agentless(a, b);
}

void CGadgetView::Tint(u32 colourRow) {
    if (!model) return;
    HGrTexture texture = nullptr, file = nullptr;
    u32 slot = 2;
    ModelGetTexture(model, slot, &texture, &file);
    // Slot 2 is preferred and slot 1 is used when it holds no texture. The handles from this probe
    // are closed before the reload and fetched again afterwards.
    if (!texture) slot = 1;
    if (texture) HandleClose(texture);
    if (file) HandleClose(file);
    // Reloading first keeps a new tint from being applied on top of the last one. Row 0 stops here
    // and so removes the tint.
    ModelReloadTexture(model, slot);
    if (!colourRow) return;
    texture = file = nullptr;
    ModelGetTexture(model, slot, &texture, &file);
    if (texture) {
        const float* r = ConstColorGetTeamRow(colourRow);
        GrTextureAdjust(texture, r[0], r[1], r[2], r[3], r[4]);
        HandleClose(texture);
    }
    if (file) HandleClose(file);
}

void CGadgetView::SetTeam(u32 teamKey) {
    // The key comes from the server: one the mission client does not know is dropped.
    if (MsCliGetInstanceType() != kMsCliInstanceTeams || !MsCliIsTeamKnown(teamKey)) {
        LogPrintA(2, "AvGadgetSetTeam: agent %u names unknown team key %u", agentId, teamKey);
        return;
    }
    const s32 team = MsCliFindTeam(teamKey, 0);
    // A team that is not found gives value 0 and no emblem, which ends in Tint(0) and a plain
    // reloaded texture.
    const u32 value = team < 0 ? 0 : MsCliGetTeamValue(u32(team));
    const u32* emblem = team < 0 ? nullptr : MsCliGetTeamInfo(u32(team));
    HGrTexture texture = nullptr, file = nullptr;
    if (model) ModelGetTexture(model, 2, &texture, &file);
    if (file) HandleClose(file);
    if (texture) {
        HandleClose(texture);
        ModelReloadTexture(model, 2);
        texture = file = nullptr;
        ModelGetTexture(model, 2, &texture, &file);
        if (file) HandleClose(file);
    }
    // The emblem is drawn only into slot 2. Without an emblem or that texture, the team's value
    // serves as a colour row for Tint, which can also use slot 1.
    if (texture && emblem) {
        const CpsCape cape = CapeOf(emblem);
        CpsBlitTexture(texture, 0, &cape, value);
        HandleClose(texture);
        return;
    }
    if (texture) HandleClose(texture);
    Tint(value);
}

// A nonzero argument locks the gadget and also drops its ring and label; unlocking only clears the
// flag and does not bring them back.
void CGadgetView::SetPickable(u32 on) {
    if (on) {
        SetFlag(kGadgetNotPickable, 1);
        SetRinged(0);
        SetLabelled(0);
    } else {
        SetFlag(kGadgetNotPickable, 0);
    }
}

CGadgetView* AvGadgetView(u32 agentId) {
    return static_cast<CGadgetView*>(AvGetGadgetView(agentId));
}

CGadgetView* AvGadgetCreate(u32 agentId, u32 gadgetId) {
    auto* v = new CGadgetView(agentId, gadgetId);
    // The view is deleted here only when it could not be added; after success the returned pointer
    // is for use, not for the caller to delete.
    if (!AvAddView(v)) {
        delete v;
        return nullptr;
    }
    return v;
}

void GadgetAddRelease(u32 itemAgent, u32 gadgetAgent) {
    S().releases.Add({itemAgent, gadgetAgent});
}

u32 AvGadgetReleaseCount() {
    return S().releases.Count();
}

void AvGadgetShutdown() {
    // Forgets the waiting releases without showing their items.
    S().releases.SetCount(0);
    AvModuleNote("AvGadgetShutdown");
}

void AvGadgetStaticsShutdown() {
    S().releases.Destroy();
    AvModuleNote("AvGadgetStaticsShutdown");
}

void AvGadgetActivate(u32 agentId, u32 flags) {
    if (CGadgetView* v = Find("AvGadgetActivate", agentId)) v->PlayOpen(flags);
}

void AvGadgetPlayDefault(u32 agentId, u32 flags) {
    if (CGadgetView* v = Find("AvGadgetPlayDefault", agentId)) v->PlayAnimation(flags);
}

u32 AvGetGadgetClientWord(u32 agentId) {
    CGadgetView* v = Find("AvGetGadgetClientWord", agentId);
    return v && GdCliHasGadgetType(v->gadgetId) ? GdCliGetGadgetType(v->gadgetId)->word1 : 0;
}

void AvGadgetEvent(u32 agentId, const MapPos* target, u32 a, u32 b, u32 c) {
    // The target is dereferenced once a view is found, so it must not be null for an existing
    // gadget.
    if (CGadgetView* v = Find("AvGadgetEvent", agentId)) v->AddEffect(*target, a, b, c);
}

void AvGadgetEvent2(u32 agentId, u32 a, u32 b) {
    if (CGadgetView* v = Find("AvGadgetEvent2", agentId)) v->AddAction(a, b);
}

void AvGadgetLaunch(u32 agentId) {
    if (CGadgetView* v = Find("AvGadgetLaunch", agentId)) v->Launch();
}

void AvGadgetSetState(u32 agentId, u32 colourRow) {
    if (CGadgetView* v = Find("AvGadgetSetState", agentId)) v->Tint(colourRow);
}

void AvGadgetSetTeam(u32 agentId, u32 teamKey) {
    if (CGadgetView* v = Find("AvGadgetSetTeam", agentId)) v->SetTeam(teamKey);
}

void AvGadgetSetLocked(u32 agentId, u32 on) {
    if (CGadgetView* v = Find("AvGadgetSetLocked", agentId)) v->SetPickable(on);
}

namespace IAvGadget {

void BlitEmblem(void* texture, const u32* emblem, u32 colour) {
    const CpsCape cape = CapeOf(emblem);
    CpsBlitTexture(static_cast<HGrTexture>(texture), 0, &cape, colour);
}

// The gadget client's state word: bit 0 opens, its absence plays the default
// animation; bit 5 locks.
void FlagsOn(u32 agentId, u32 flags) {
    // The word is passed on unchanged: PlayOpen reads its bits 0x2 and 0x8, PlayAnimation its bits
    // 0x4 and 0x8.
    AvGadgetActivate(agentId, flags);
}
void FlagsOff(u32 agentId, u32 flags) {
    AvGadgetPlayDefault(agentId, flags);
}

}  // namespace IAvGadget

const GdCliViews* AvGetGadgetViews() {
    // The entries are matched by position. Several share one signature, such as FlagsOn and
    // FlagsOff, so swapping them would still compile.
    static const GdCliViews views = {AvCreateGadgetView, AvRemoveGadgetView, AvGadgetLaunch,    AvGadgetSetState,
                                     AvGadgetSetTeam,    FlagsOn,            FlagsOff,          AvGadgetSetLocked,
                                     BlitEmblem};
    return &views;
}
