/*
 * Turns numbered agent events into state changes and into named reactions of the views.
 * ChCliAgentEvent takes whole values and ChCliAgentValueEvent mostly float bits; both feed the
 * stores and the base record first and reach the views last, unless the context's flag 2 is set.
 * Some kinds merely park a value in the context for a later kind to use up, so events must be
 * handled in the order they arrive. Equipment, placement and map sounds have their own entry
 * points, and ChCliEventReset drops the parked values and the sounds.
 */
#include "client/ChCliEvent.h"

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliBase.h"
#include "client/ChCliContext.h"
#include "client/ChCliHero.h"
#include "client/ChCliPools.h"
#include "client/CliNotify.h"
#include "client/ItCliApi.h"
#include "const/ConstCostume.h"
#include "const/ConstEffect.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapQuery.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace IChCli;

namespace {

// Held by pointer, not copied, so the table must outlive its use here. While it is null, reactions
// and preloads do nothing.
const ChCliEventViews* s_views = nullptr;
u32 KnownItem(u32 item, u32* type, u32* model) {
    // Leaves the outputs untouched for an unknown item; LookUpItem has set them to 0 by then.
    if (!ItCliItemExists(item)) return 0;
    const auto* info = ItCliGetItemInfo(item);
    *type = info->type;
    *model = info->fileId;
    return 1;
}

void PoolsValue(u32 kind, u32 agentId, u32, u32 value) {
    PoolsOnValue(agentId, kind, value);
}
// The word holds a float's bits, so it is copied, not converted: 0x3F800000 means 1.0. As in
// PoolsValue, agent and kind change places on the way to the pools.
void PoolsChange(u32 kind, u32 agentId, u32, u32 value) {
    float f;
    std::memcpy(&f, &value, 4);
    PoolsOnChange(agentId, kind, f);
}

// Pools and heroes watch the values; items come from the item client.
constexpr ChCliEventStores kDefaultStores{PoolsValue, PoolsChange, HeroSetLevel, KnownItem};
const ChCliEventStores* s_stores = &kDefaultStores;

// In radians, so a half turn takes 1.5 seconds.
constexpr float kFaceTurnSpeed = 2.0943952f;  // a third of a turn per second
constexpr u32 kFadeMs = 500;
// The agent views' slot of each equipment slot.
constexpr u32 kViewSlot[kChCliEquipSlots] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The argument list is a temporary of the caller, so the callback has to copy what it wants to
// keep.
void React(const char* reaction, u32 agentId, std::initializer_list<u32> args = {}) {
    if (s_views && s_views->React) s_views->React(reaction, agentId, args.begin(), u32(args.size()));
}

u32 Preload(const char16_t* name) {
    return s_views && s_views->ModelPreload ? s_views->ModelPreload(name) : 0;
}

bool LookUpItem(u32 item, u32* type, u32* model) {
    *type = *model = 0;
    // Item 0 stands for an empty slot and fails like an unknown item, with type and model both 0.
    return item && s_stores && s_stores->ItCliGetItemInfo && s_stores->ItCliGetItemInfo(item, type, model);
}

bool IsBundle(u32 item) {
    u32 type, model;
    return LookUpItem(item, &type, &model) && type == kChCliItemTypeBundle;
}

// The aura an item shows from a costume slot (7: the first costume table, 8:
// the second); kChCliNoAura when it shows none.
u32 ItemAura(u32 slot, u32 item) {
    u32 type, model;
    // Both costume tables are searched by model, so an item without one shows no aura. Slots other
    // than 7 would fall through to the second table; callers pass just 7 and 8.
    if (!LookUpItem(item, &type, &model) || !model) return kChCliNoAura;
    if (slot == 7) {
        const u32 costume = ConstCostumeFind(model, 0);
        return costume ? ConstCostumeGetBase(costume) : kChCliNoAura;
    }
    const u32 costume = ConstCostumeFindPart(model, 0);
    return costume ? ConstCostumeGet2(costume) : kChCliNoAura;
}

void AuraOff(u32 agentId, u32 slot, u32 oldItem) {
    if ((slot != 7 && slot != 8) || !oldItem) return;
    const u32 aura = ItemAura(slot, oldItem);
    if (aura != kChCliNoAura) React("AvAgentEvent6", agentId, {aura, 0});
}

CChCliBase* Living(u32 agentId) {
    u32 kind = 0;
    void* info = nullptr;
    // The kind is checked before the record is looked up, because only agents of kind 1 have a
    // base record.
    if (!AgGetAgentInfo(agentId, &kind, &info) || kind != 1) return nullptr;
    return BaseFind(agentId);
}

u32 AgentKind(u32 agentId) {
    u32 kind = 0;
    void* info = nullptr;
    // 0 means that the agent is unknown, which ChCliAgentPlace tells apart from a kind it does not
    // handle.
    return AgGetAgentInfo(agentId, &kind, &info) ? kind : 0;
}

void ClearPending(Context* c) {
    for (u32& v : c->pendingEvent) v = 0;
}

}  // namespace

void ChCliSetEventViews(const ChCliEventViews* views) {
    s_views = views;
}

void ChCliEventReact(const char* reaction, u32 agentId, const u32* args, u32 count) {
    if (s_views && s_views->React) s_views->React(reaction, agentId, args, count);
}

void ChCliSetEventStoresForTest(const ChCliEventStores* stores) {
    // Null brings the default stores back.
    s_stores = stores ? stores : &kDefaultStores;
}

void ChCliAgentEvent(u32 kind, u32 agentId, u32 sub, u32 value) {
    // For these two kinds sub indexes the five-element arrays of the agent's entry, so it is
    // checked before anything is touched. An event that fails here reaches neither the stores nor
    // the record.
    if ((kind == 14 || kind == 15) && sub >= kChCliEntrySlots) {
        LogPrintA(2, "ChCliAgentEvent (kind %u, agent %u): slot %u past the entry's five", kind, agentId, sub);
        return;
    }
    Context* c = Ctx();
    if (s_stores && s_stores->PoolsOnValue) s_stores->PoolsOnValue(kind, agentId, sub, value);
    CChCliBase* base = Living(agentId);
    if (base) BaseOnAgentValue(base, kind, sub, value);
    // Here sub is the other agent, and 0 means there is none to face. The turn comes before the
    // flag test, so it happens even when the views are not told.
    if ((kind == 4 || kind == 50 || kind == 60) && base && sub) ChCliFaceAgent(agentId, sub);
    // Parked until a hit of kind 16 to 18, 55 or 56 in ChCliAgentValueEvent takes it along.
    if (kind == 10) c->pendingHit = value;
    if (kind == 64) c->value1700 = agentId;
    // Flag 2 skips more than reactions: the agent entries, the five pending values and the hero
    // level below are not updated either, while the stores, the record and the pending hit already
    // are.
    if (c->flags & 2) return;
    switch (kind) {
        case 0:
            GrowAgent(agentId).appearance = value;
            React("AvAgentEvent0", agentId);
            break;
        case 1: React("AvAgentEvent1", agentId); break;
        case 2: React("AvAgentEvent2", agentId); break;
        case 3: React("AvAgentEvent3", agentId); break;
        case 4: React("AvAgentEvent4", agentId, {sub, 0}); break;
        // The second argument switches on (kind 6) or off (kind 7), the same pair that costume
        // auras send from ChCliSetAgentSlotItem and AuraOff.
        case 6:
        case 7: React("AvAgentEvent6", agentId, {value, kind == 6 ? 1u : 0u}); break;
        case 9: React("AvAgentEvent9", agentId); break;
        case 11: React("AvAgentEvent11", agentId, {value}); break;
        case 12: React("AvAgentEvent12", agentId); break;
        case 13: React("AvAgentEvent13", agentId); break;
        case 14:
            GrowAgent(agentId).slots[sub] = value;
            React("AvAgentEvent0", agentId);
            break;
        case 15:
            GrowAgent(agentId).slotData[sub] = value;
            React("AvAgentEvent0", agentId);
            break;
        case 19: React("AvAgentEvent19", agentId); break;
        case 20: React("AvAgentEvent20", agentId, {sub, value}); break;
        case 21: React("AvAgentEvent20", agentId, {agentId, value}); break;
        // Kind 21 shares the reaction of kind 20 but names the agent itself where 20 passes sub.
        case 22: {
            // Uses up what kinds 23 to 27 parked; the first nonzero of p[3], p[4] and p[2] picks
            // the reaction. If kind 25 parked 7 and kind 26 parked 9, the views get 22a with 9,
            // and the 7 is cleared unused. With none of the three set, p[1] and p[0] go along,
            // zero or not.
            const u32* p = c->pendingEvent;
            if (p[3]) React("AvAgentEvent22a", agentId, {value, p[3]});
            else if (p[4]) React("AvAgentEvent22b", agentId, {value, p[4]});
            else if (p[2]) React("AvAgentEvent22c", agentId, {value, p[2]});
            else React("AvAgentEvent22d", agentId, {value, p[1], p[0]});
            ClearPending(c);
            break;
        }
        case 23:
        case 24:
        case 25:
        case 26:
        // Kind 23 fills index 0 and kind 27 index 4. A repeat before kind 22 or 28 overwrites the
        // earlier value.
        case 27: c->pendingEvent[kind - 23] = value; break;
        case 28:
            // Always takes the plain form and marks it with bit 0x10, so a parked 3 goes out as
            // 0x13. Values parked by kinds 25 to 27 are ignored but cleared as well.
            React("AvAgentEvent22d", agentId, {value, c->pendingEvent[1], c->pendingEvent[0] | 0x10});
            ClearPending(c);
            break;
        case 29: React("AvAgentEvent29", agentId, {value}); break;
        case 30: React("AvAgentEvent30", agentId, {value}); break;
        case 31: React("AvAgentEvent31", agentId, {value}); break;
        case 32:
            // Both reactions are shared with ChCliAgentValueEvent: the first equals its kind 44
            // with 0.0, the second its kind 34 with 1.0.
            React("AvAgentEvent32a", agentId, {1, 0});
            React("AvAgentEvent32b", agentId, {1, Bits(1.0f)});
            break;
        // The event's own value is not used; kind 63 of ChCliAgentValueEvent sends the same
        // reaction with a value of its own.
        case 35: React("AvAgentEvent35", agentId, {Bits(0.4f)}); break;
        case 36:
            GrowAgent(agentId).eventValue = value;
            React("AvAgentEvent36", agentId, {value});
            break;
        case 37:
            GrowAgent(agentId).eventValue = value;
            // Kind 36 stores the same field but does not tell the heroes.
            if (s_stores && s_stores->HeroOnValue) s_stores->HeroOnValue(agentId, value);
            React("AvAgentEvent37", agentId, {value});
            break;
        case 38: React("AvAgentEvent38", agentId, {sub, value}); break;
        case 39: React("AvAgentEvent39", agentId, {value}); break;
        case 41:
        case 42: React("AvAgentEvent41", agentId, {kind == 42 ? 1u : 0u, value}); break;
        case 45:
        case 57: React("AvAgentEvent45", agentId); break;
        case 46: React("AvAgentEvent46", agentId); break;
        case 47: React("AvAgentEvent47", agentId); break;
        case 48: {
            const u32 payload[2] = {agentId, value};
            CliBroadcast(UI_MSG_AGENT_EVENT_48, uintptr_t(payload), 0);
            break;
        }
        case 49: React("AvAgentEvent49", agentId); break;
        case 50: React("AvAgentEvent50", agentId, {sub, value}); break;
        case 54: React("AvAgentEvent54", agentId, {0, value}); break;
        case 58: React("AvAgentEvent58", agentId); break;
        case 59: React("AvAgentEvent59", agentId); break;
        case 60: React("AvAgentEvent60", agentId, {sub, value}); break;
        case 65: React("AvAgentEvent65", agentId, {value}); break;
        case 66: React("AvAgentEvent66", agentId, {value}); break;
        default: break;
    }
}

void ChCliAgentValueEvent(u32 kind, u32 agentId, u32 sub, u32 value) {
    Context* c = Ctx();
    // Follows the order of ChCliAgentEvent: stores, then record, then flag 2, then views.
    if (s_stores && s_stores->PoolsOnChange) s_stores->PoolsOnChange(kind, agentId, sub, value);
    if (CChCliBase* base = Living(agentId)) BaseOnAgentValue(base, kind, sub, value);
    if (c->flags & 2) return;
    switch (kind) {
        case 16:
        case 17:
        case 18:
            // Takes the parked hit value along and clears it, so that it counts for one hit. After
            // kind 10 with 5, kind 17 sends sub, value, 5 and 1, and the next hit sends 0 in place
            // of the 5.
            React("AvAgentValue16", agentId, {sub, value, c->pendingHit, kind - 16});
            c->pendingHit = 0;
            break;
        case 33:
        case 34: React("AvAgentEvent32b", agentId, {kind - 33, value}); break;
        case 43:
        case 44: React("AvAgentEvent32a", agentId, {kind - 43, value}); break;
        case 52:
        // Passes 0 for the hit value and leaves a parked one waiting, whereas kinds 55 and 56 use
        // it up.
        case 53: React("AvAgentValue52", agentId, {sub, 0, value, 0, kind - 52}); break;
        case 55:
        case 56:
            React("AvAgentValue52", agentId, {sub, 1, value, c->pendingHit, kind - 55});
            c->pendingHit = 0;
            break;
        case 61: React("AvAgentValue61", agentId, {value}); break;
        case 62: React("AvAgentValue62", agentId, {0, value}); break;
        case 63: React("AvAgentEvent35", agentId, {value}); break;
        default: break;
    }
}

void ChCliFaceAgent(u32 agentId, u32 otherAgentId) {
    CChCliBase* base = BaseFind(agentId);
    if (!base || !AgIsAgentKnown(otherAgentId) || (base->control & kBaseNoAutoFacing)) return;
    float from[2], to[2];
    AgGetAgentPosition2D(from, agentId);
    AgGetAgentPosition2D(to, otherAgentId);
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    // Two agents on one spot give no direction; atan2 would answer 0 and turn the agent towards
    // positive x.
    if (dx == 0 && dy == 0) return;
    // The angle runs from the positive x axis: another agent straight along positive y gives about
    // 1.57.
    AgApiTurnTo(agentId, 0, std::atan2(dy, dx), kFaceTurnSpeed);
}

void ChCliSetVisibleItems(u32 agentId, u32 count, const u32* items) {
    // The index in the list is the slot. Items past the last slot are ignored, and slots past a
    // shorter list keep what they hold.
    for (u32 i = 0; i < count && i < kChCliEquipSlots; ++i) ChCliSetAgentSlotItem(agentId, i, items[i]);
}

void ChCliSetAgentSlotItem(u32 agentId, u32 slot, u32 itemId) {
    if (slot >= kChCliEquipSlots) {
        LogPrintA(2, "ChCliSetAgentSlotItem (agent %u, slot %u): no such slot", agentId, slot);
        return;
    }
    CChCliBase* base = Living(agentId);
    if (!base) return;  // only living agents show equipment
    // Both old items are read before BaseSetEquipment overwrites them; the bundle messages and
    // AuraOff need them.
    const u32 old0 = base->equipment[0];
    const u32 old = base->equipment[slot];
    BaseSetEquipment(base, slot, itemId);
    if (slot == 0) {
        u32 type = 0, model = 0;
        base->weaponType = LookUpItem(itemId, &type, &model) ? type : kBaseDefaultWeapon;
    }
    // Setting the same item again announces nothing. Trading one bundle for another tells just of
    // the new one; trading a bundle for a weapon or an empty hand tells that it was dropped.
    if (slot == 0 && itemId != old0) {
        if (itemId && IsBundle(itemId)) {
            const u32 payload[2] = {agentId, itemId};
            CliBroadcast(UI_MSG_AGENT_BUNDLE_HELD, uintptr_t(payload), 0);
        } else if (old0 && IsBundle(old0)) {
            const u32 payload[1] = {agentId};
            CliBroadcast(UI_MSG_AGENT_BUNDLE_DROPPED, uintptr_t(payload), 0);
        }
    }
    // The views number some slots differently: slot 3 goes to their 5, and slot 4 to their 3.
    const u32 view = kViewSlot[slot];
    // Goes before the new aura is switched on, for if both items share one, switching off last
    // would put it out. It also precedes the early return, so that emptying a slot ends its aura.
    AuraOff(agentId, slot, old);
    if (!itemId) {
        React("AvClearSlot", agentId, {view});
        return;
    }
    if (slot == 7 || slot == 8) {
        const u32 aura = ItemAura(slot, itemId);
        if (aura != kChCliNoAura) {
            // The index is checked before the row is read. An aura without a row or model is still
            // switched on, just without a preload.
            const ConstAuraRow* row = aura < kConstAuraCount ? ConstAuraGet(aura) : nullptr;
            if (row && row->model) {
                char16_t name[4];
                FileIdToName(row->model, name);
                Preload(name);
            }
            React("AvAgentEvent6", agentId, {aura, 1});
        }
    }
    React("AvSetSlotItem", agentId, {view, itemId});
}

void ChCliAgentPlace(u32 agentId, const MapPos* position, u32 value1, u32 value2, u32 value3) {
    const u32 kind = AgentKind(agentId);
    if (!kind) {
        LogPrintA(2, "ChCliAgentPlace (agent %u): agent is not on the map", agentId);
        return;
    }
    const std::initializer_list<u32> args = {Bits(position->x), Bits(position->y), position->plane, 0,
                                             value1,            value2,            value3};
    if (kind == 1) React("AvAgentPlaceLiving", agentId, args);
    else if (kind == 2) React("AvAgentPlaceGadget", agentId, args);
}

void ChCliAgentPair169(u32 agentId, u32 value1, u32 value2) {
    const u32 kind = AgentKind(agentId);
    // An unknown agent has kind 0 and matches neither branch, so it is passed over without a log
    // line.
    if (kind == 1) React("AvAgentPairLiving", agentId, {value1, value2});
    else if (kind == 2) React("AvAgentPairGadget", agentId, {value1, value2});
}

void ChCliPlaySoundAt(const MapPos* position, u32 soundFileId) {
    if (!soundFileId) {
        LogPrintA(2, "ChCliPlaySoundAt: file id 0 names no sound");
        return;
    }
    Context* c = Ctx();
    // Sounds that ended are released here, so that the list holds only what
    // still plays however many the server starts.
    u32 kept = 0;
    for (HHandle h : c->sounds) {
        // Packs the active handles to the front in place, which works because kept never passes
        // the handle being read. With A ended and B and C playing, A is closed, B and C move up,
        // and the resize cuts the leftover C.
        if (SndIsActive(h)) c->sounds[kept++] = h;
        else HandleClose(h);
    }
    c->sounds.resize(kept);
    char16_t name[4];
    FileIdToName(soundFileId, name);
    const SndVector at{position->x, position->y, MapQueryAltitudeAt(position, 1.0f)};
    // A sound that did not start gives no handle and is not listed, so the list holds handles that
    // need closing.
    if (HHandle h = SndPlayAt(name, 1, at, 0)) c->sounds.push_back(h);
}

u32 ChCliGetPendingEventValue(u32 index) {
    // An index past the five answers 0, the same as a value that was not set.
    return index < 5 ? Ctx()->pendingEvent[index] : 0;
}

u32 ChCliGetPendingHitValue() {
    return Ctx()->pendingHit;
}

u32 ChCliGetValue1700() {
    return Ctx()->value1700;
}

u32 ChCliGetSoundCount() {
    return u32(Ctx()->sounds.size());
}

void ChCliEventReset() {
    Context* c = Ctx();
    ClearPending(c);
    c->pendingHit = 0;
    c->value1700 = 0;
    for (HHandle h : c->sounds) {
        // Each sound is told to fade out over half a second before its handle is given up, as the
        // handle is needed for the order.
        SndStop(h, kFadeMs);
        HandleClose(h);
    }
    c->sounds.clear();
}
