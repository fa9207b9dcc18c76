/*
 * Runs the skill bar, its eight slots and the window with the own character's warm-up bars. CBar
 * creates the slots, lays them out in a grid and hands them the agent and the side of the screen
 * it sits on. A CSlot caches the skill and copy it shows, compares them with the skillbar store
 * when messages arrive, and forwards its state to a child image through ToImage. Clicks and drops
 * change the store or send commands; they do not write the cached pair, which follows the store.
 * CWarmup is separate and tracks the newest warm-up by child id.
 */
#include "ui/hud/GmSkBar.h"

#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkProgress.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/game/controls/GmTipSkill.h"

namespace IGmSkBar {

constexpr u32 kSides = 4, kLocks = 2;
// The unknown values are one past the valid range, so a test against kSides or kLocks catches
// them, and the first real side and lock count as a change in ApplySide and in the slot.
constexpr u32 kSideUnknown = 4, kLockUnknown = 2;
constexpr u32 kImageStyle = 0x880, kShadeStyle = 128;
constexpr u32 kNoKey = 117;
constexpr u32 kUseKeyFirst = 164, kLinkAction = 148;
constexpr u32 kPrefNoTips = 52, kPrefDeck = 34;
constexpr u32 kSkillLinked = 3068, kSkillLinkedTo = 411;
constexpr u32 kNever = 0x7FFFFFFF;
constexpr u32 kSlotStyleMask = GM_SKBAR_STYLE_TIPS_ALWAYS | GM_SKBAR_STYLE_EDIT | GM_SKBAR_STYLE_USE;

// How the bar looks and where its tips go for one side and lock state. The insets say how far the
// background reaches beyond the client area; flag 1 mirrors it in x and flag 2 in y, so opposite
// sides can share a texture.
struct SideRow {
    const char16_t* texture;
    FrRectF insets;  // left, bottom, right, top
    u32 anchor, align;
    FrPointF offset;
    u32 flags;
};
constexpr char16_t kLockedHorz[] = {0x31AC, 0x0102, 0}, kLockedVert[] = {0x31AD, 0x0102, 0},
                   kUnlockedHorz[] = {0x31AE, 0x0102, 0}, kUnlockedVert[] = {0x31AF, 0x0102, 0};
// Indexed by side + kSides * lock. Side 2 with lock 1 gives row 6, the unlocked vertical texture
// mirrored in x. The order of the rows must match the sides that GmSkBarSideOf answers.
constexpr SideRow kSideRows[kSides * kLocks] = {
    {kLockedHorz, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},     {kLockedVert, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {kLockedVert, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},   {kLockedHorz, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
    {kUnlockedHorz, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},   {kUnlockedVert, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {kUnlockedVert, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1}, {kUnlockedHorz, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
};
constexpr char16_t kCursorAllowed[] = {0x2472, 0x0100, 0}, kCursorRefused[] = {0x23FC, 0x0100, 0},
                   kCursorImage[] = {0x60DB, 0x0101, 0};

struct BarState : UiCtlInstance {
    u32 agent = 0;
    u32 side = kSideUnknown;
    u32 lock = kLockUnknown;
};

// The pair of skill and copy is a cache of the store and tells apart two slots that hold the same
// skill. Agent 0 means no bar is assigned yet, and such a slot reads as empty.
struct Slot : UiCtlInstance {
    u32 agent = 0;
    s32 index = -1;
    u32 highlight = 0;
    u32 skill = 0;
    u32 copy = 0;
    u32 side = kSideUnknown;
    u32 lock = kLockUnknown;
    u32 style = 0;
};

GmSkBarImageObserver s_observer = nullptr;
HHandle s_shadeMaterial = nullptr;
// Counts the shades alive. They share one material, created with the first and closed with the
// last.
u32 s_shades = 0;

// Skill 0 and ids beyond the table have no row, so callers need to test for null before reading
// one.
const ConstSkillRow* Row(u32 skill) { return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

u32 Image(const Slot& s) { return FrameGetChild(s.frameId, kGmSkBarSlotImage); }

// Every state change for the picture passes through here, and the observer hears it even if the
// image child does not exist. Several payloads are addresses of the caller's locals, so a receiver
// must copy what it wants to keep.
void ToImage(const Slot& s, u32 code, uintptr_t w) {
    if (s_observer) s_observer(s.agent, u32(s.index), code, w);
    if (const u32 image = Image(s)) FrameSendMessage(image, code, w, 0);
}

bool Own(u32 agent) { return agent && agent == ChCliGetOwnAgentId(); }
bool Hero(u32 agent) { return agent && ChCliGetHeroEntry(agent) != nullptr; }
bool Observing() { return MsCliIsObserving() != 0; }

// An action may be bound to several keys. The index carries the search from one mapping to the
// next, and one held key is enough.
bool ActionHeld(u32 action) {
    u32 index = 0, key = 0;
    while (FrameFindKeyMapping(action, &index, &key))
        if (FrameIsKeyDown(key)) return true;
    return false;
}

// Both results are cleared first, so a slot without agent, index or skillbar reads as skill 0,
// copy 0 and never as leftover values.
void ReadSlot(Slot& s, u32* skill, u32* copy) {
    *skill = *copy = 0;
    if (s.agent && s.index >= 0 && SkillbarHas(s.agent)) ChCliGetSkillbarSlot(s.agent, u32(s.index), skill, copy);
}

void Refresh(Slot& s);

// The slot follows the store; a cached pair that no longer matches it is
// read again rather than trusted.
void Check(Slot& s) {
    u32 skill = 0, copy = 0;
    ReadSlot(s, &skill, &copy);
    if (skill == s.skill && copy == s.copy) return;
    LogPrintA(2, "GmSkBar: slot %d held skill %u copy %u, the store %u copy %u", s.index, s.skill, s.copy, skill, copy);
    s.skill = skill;
    s.copy = copy;
    Refresh(s);
}

// Sets the tip and, once the bar has told its side, its position. Tips can be switched off by
// preference, but GM_SKBAR_STYLE_TIPS_ALWAYS overrides that. For an agent other than the own one,
// the slot flag selects between the two hero modes.
void SetTooltip(Slot& s) {
    if (!s.skill || (!(s.style & GM_SKBAR_STYLE_TIPS_ALWAYS) && PrGetFlag(kPrefNoTips))) {
        FrameSetTooltip(s.frameId, 0, nullptr, nullptr, 0);
    } else {
        u32 mode = 0;
        if (!Own(s.agent)) {
            const u32 flag = s.agent && SkillbarHas(s.agent) ? ChCliGetSkillbarSlotFlag(s.agent, u32(s.index)) : 0;
            mode = flag ? kGmTipSkillHeroOff : kGmTipSkillHeroOn;
        }
        GmTipSkillSet(s.frameId, {s.skill, mode, kGmTipSkillAtAgentRank, s.agent, 0});
    }
    // A slot is created before its bar sends the side and lock, so the first calls stop here. The
    // side message calls this again.
    if (s.side >= kSides || s.lock >= kLocks) return;
    const SideRow& r = kSideRows[s.side + kSides * s.lock];
    FrameSetTooltipPlacement(s.frameId, r.anchor, r.align, r.offset);
}

// Finds the key that uses this slot by searching the key map for the slot's action: slot 3 looks
// for 164 + 3 = 167. The first matching key wins. kNoKey is also the map's size and so can't be a
// real index; it tells the image to show no key.
void ShowKey(Slot& s) {
    u32 key = kNoKey;
    if ((s.style & GM_SKBAR_STYLE_USE) && Own(s.agent) && s.index >= 0) {
        u32 map[kNoKey];
        FrameGetKeyMap(kNoKey, map);
        for (u32 i = 0; i < kNoKey; ++i)
            if (map[i] == kUseKeyFirst + u32(s.index)) {
                key = i;
                break;
            }
    }
    ToImage(s, GM_SKIMAGE_MSG_KEY, key);
}

// The charge matters only in instance type 1. Elsewhere, and for an empty slot, a null payload
// goes out so that the image does not keep an old charge.
void SendCharge(Slot& s) {
    const ConstSkillRow* row = Row(s.skill);
    if (row && s.agent && SkillbarHas(s.agent) && MsCliGetInstanceType() == 1) {
        const GmCtlSkCharge charge{ChCliGetSkillbarCharge(s.agent, u32(s.index)), row->chargeCap};
        ToImage(s, GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&charge));
    } else {
        ToImage(s, GM_SKIMAGE_MSG_ADRENALINE, 0);
    }
}

// Sends the image the slot's full state from the store, with cleared values for whatever an empty
// slot lacks. Because nothing is left out, it can follow any change of skill, copy or agent
// without knowing what was shown before.
void Refresh(Slot& s) {
    const u32 slot = u32(s.index);
    const bool has = s.skill && s.agent && SkillbarHas(s.agent);
    const u32 instance = MsCliGetInstanceType();
    ToImage(s, GM_SKIMAGE_MSG_SKILL, s.skill);
    const ConstSkillRow* row = Row(s.skill);
    SendCharge(s);
    ToImage(s, GM_SKIMAGE_MSG_MARKER_A, has ? ChCliGetSkillbarSlotFlag(s.agent, slot) : 0);
    ToImage(s, GM_SKIMAGE_MSG_ANIM_MARKER, has ? ChCliIsSkillbarSlotPending(s.agent, slot) : 0);
    ToImage(s, GM_SKIMAGE_MSG_MARKER_D, has ? ChCliIsSkillbarSlotActive(s.agent, slot) : 0);
    GmCtlSkTimePair recharge{0, 0};
    if (has) {
        const u32 r = ChCliGetSkillbarRecharge(s.agent, slot);
        // kNever marks a recharge without an end and becomes infinity for both times instead of a
        // huge number of seconds.
        if (r == kNever) {
            recharge = {INFINITY, INFINITY};
        } else if (r) {
            // The store counts in milliseconds, the image in seconds: 4500 becomes 4.5. With a
            // table recharge of 8 the total is 8; with 3 it is raised to 4.5, so the total is
            // never below what remains. A missing row also uses the remaining time.
            recharge.remaining = float(r) * 0.001f;
            const u32 total = row ? row->recharge : kNever;
            recharge.total = (total == kNever || float(total) < recharge.remaining) ? recharge.remaining : float(total);
        }
    }
    ToImage(s, GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&recharge));
    ToImage(s, GM_SKIMAGE_MSG_UNAVAILABLE, GmSkIsUsableHere(s.skill) ? 0 : 1);
    ToImage(s, GM_SKIMAGE_MSG_HIGHLIGHT, ((s.style & GM_SKBAR_STYLE_USE) && s.skill && instance == 1) ? 1 : 0);
    SetTooltip(s);
}

// A slot's dark cover; the mouse passes through it.
class CShade final : public UiCtlInstance {
public:
    // The count rises even if the material could not be created, since each detach lowers it
    // again.
    void OnAttach(uintptr_t) override {
        if (s_shades++ == 0) {
            static const u8 kShade[4] = {0, 0, 0, 160};
            s_shadeMaterial = FrGr().GrMaterialCreateColor(kShade, 0x3E0, 0);
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnDetach() override {
        if (s_shades && --s_shades == 0) {
            HandleClose(s_shadeMaterial);
            s_shadeMaterial = nullptr;
        }
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgPaint) return false;
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && s_shadeMaterial) FrameAddModel(frameId, p->client, s_shadeMaterial, {1, 1}, {0, 0}, 0, nullptr);
        return true;
    }
};

// Only slots with the edit style can be highlighted; for others the value stays 0. The shade child
// exists exactly for the time of the highlight, and asking for the present state again changes
// nothing.
void SetHighlight(Slot& s, u32 on) {
    const u32 value = (s.style & GM_SKBAR_STYLE_EDIT) && on ? 1 : 0;
    if (value == s.highlight) return;
    s.highlight = value;
    ToImage(s, GM_SKIMAGE_MSG_DIMMED, value);
    const u32 shade = FrameGetChild(s.frameId, kGmSkBarSlotShade);
    if (value && !shade) {
        if (const u32 c = FrameCreate(s.frameId, kShadeStyle, kGmSkBarSlotShade, UiCtlBind<CShade>::Proc, 0, nullptr)) FrameSetLayer(c, 2);
    } else if (!value && shade) {
        FrameDestroy(shade);
    }
}

// Moves the slot to another agent's bar. The pair is read straight into the cache and not through
// Check, as a difference is expected here and not worth a log line.
void SetAgent(Slot& s, u32 agent) {
    if (agent == s.agent) return;
    s.agent = agent;
    ToImage(s, GM_SKIMAGE_MSG_OWNER, agent);
    ReadSlot(s, &s.skill, &s.copy);
    Refresh(s);
    ShowKey(s);
    // The highlight is not stored with the agent, so whoever knows it is asked by broadcast. The
    // answer is preset to 0 and stays so when nobody replies.
    u32 answer = 0;
    FrameBroadcast(UI_MSG_SKILLBAR_HIGHLIGHT_QUERY, uintptr_t(&answer), 0);
    SetHighlight(s, answer);
}

void Reread(Slot& s) {
    u32 skill = 0, copy = 0;
    ReadSlot(s, &skill, &copy);
    if (skill && skill != s.skill && MsCliGetInstanceType() == 1) ToImage(s, GM_SKIMAGE_MSG_CAPTURE, 0);
    s.skill = skill;
    s.copy = copy;
    Refresh(s);
}

// Puts a skill from outside the bar into the slot.
void Equip(Slot& s, u32 skill) {
    if (!skill || skill >= kConstSkillCount || skill == s.skill || s.index < 0) return;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // A variant skill is stored as its counterpart. The row is fetched again after each exchange
    // because the ownership test below reads its flags and profession.
    if ((row->flags & kSkillFlagVariant) && row->counterpart < kConstSkillCount) {
        skill = row->counterpart;
        row = ConstSkillGet(skill);
    }
    if (skill == kSkillLinked) {
        skill = kSkillLinkedTo;
        row = ConstSkillGet(skill);
    }
    const u32 agent = s.agent;
    // Number of copies that may be on the bar; 0 refuses the skill. The own character takes it
    // from the store, with sealed deck rules able to set it to 1, while a hero gets one copy.
    u32 owned = 0;
    if (Own(agent)) {
        owned = ChCliGetSkillState(skill);
        const u32 map = MsCliGetMapId();
        const u32 deck = PrGetNumber(kPrefDeck);
        const u32 elite = (row->flags & kSkillFlagOnePerBar) ? 1 : 0;
        if (ConstSealedDeckIsSkillSetB(map) ||
            (ConstSealedDeckIsSpecialSkill(map) && deck &&
             (ConstSealedDeckHasSkill(skill, deck, row->profession, elite) || ConstSealedDeckHasSkill(skill, deck, 0, elite))))
            owned = 1;
    } else if (Hero(agent)) {
        // Heroes draw on the account's skills.
        if (!ChCliGetSkillState(skill)) {
            LogPrintA(2, "GmSkBar: hero agent %u does not know skill %u", agent, skill);
            return;
        }
        owned = 1;
    } else {
        LogPrintA(2, "GmSkBar: agent %u is neither the own character nor a hero", agent);
        return;
    }
    if (!owned) return;
    u32 used = 0, bar[kConstSkillBarSlots] = {};
    s32 copyZero = -1;
    // Collects which copy numbers of the skill are in use, one bit each, and where copy 0 sits. It
    // also fills bar for the conflict check below.
    for (u32 i = kConstSkillBarSlots; i-- > 0;) {
        u32 copy = 0;
        ChCliGetSkillbarSlot(agent, i, &bar[i], &copy);
        if (bar[i] != skill) continue;
        if (copy < 32) used |= 1u << copy;
        if (copy == 0) copyZero = s32(i);
    }
    // The lowest free copy number. With copies 0 and 1 on the bar, used is 3 and next becomes 2;
    // if two copies are owned, none is free, so copy 0 is taken out of its slot and placed here.
    u32 next = 0;
    while (next < 32 && (used & (1u << next))) ++next;
    if (next == owned) {
        if (copyZero < 0) {
            LogPrintA(2, "GmSkBar: every copy of skill %u is on the bar, none as copy 0", skill);
            return;
        }
        ChCliSetSkillbarSlot(agent, u32(copyZero), 0, 0);
        next = 0;
    } else {
        // Ids outside the skill table are blanked before the bar is handed to the conflict check.
        for (u32& id : bar)
            if (id >= kConstSkillCount) id = 0;
        // Bit i of the mask means slot i cannot stay beside the new skill and is emptied. This has
        // to happen before the new skill is written at the end. Removing a skill with
        // kSkillFlagTwoPerBar is announced in the chat.
        const u32 mask = ConstSkillBarConflicts(skill, u32(s.index), bar);
        for (u32 i = 0; i < kConstSkillBarSlots; ++i) {
            if (!(mask & (1u << i))) continue;
            const u32 removed = bar[i];
            ChCliSetSkillbarSlot(agent, i, 0, 0);
            const ConstSkillRow* r = Row(removed);
            if (r && (r->flags & kSkillFlagTwoPerBar))
                CommCliShowText(10, TextFormat(72196, {TextNum(1, 3), TextCoded(10, TextGet(r->name))}));
        }
    }
    ChCliSetSkillbarSlot(agent, u32(s.index), skill, next);
}

// The cursor carries a copy of the slot's picture in the same size, held at its centre. The drag
// data names the source slot, by which Drop later tells a swap within the bar from a skill brought
// in from outside.
void BeginDrag(Slot& s) {
    FrSizeF size{};
    if (const u32 image = Image(s)) FrameGetGeometry(image, nullptr, &size, nullptr, nullptr);
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlSkImageProc, 0, size, {size.w / 2, size.h / 2}))
        FrameSendMessage(cursor, GM_SKIMAGE_MSG_SKILL, s.skill, 0);
    const GmSkDragData data{s.skill, s.agent, u32(s.index)};
    FrameBeginDrag(s.frameId, 0, 0, kGmSkDragKind, &data, sizeof data);
}

// Tries the meanings of a left click in order and stops at the first that fits: hero toggle, link
// action, edit, use, and finally the start of a drag. Changing the order changes which one wins
// when several apply.
void Click(Slot& s, const FrMouseMsg* m) {
    if (!m || m->button != 0 || s.index < 0) return;
    const u32 slot = u32(s.index);
    if (Hero(s.agent) && s.skill) {
        u32 toggle = 0;
        // Some window may be in a mode where clicks toggle hero skills. Without a reply toggle
        // stays 0 and the click keeps its usual meaning.
        FrameBroadcast(UI_MSG_HERO_SKILL_TOGGLE_QUERY, uintptr_t(&toggle), 0);
        if (toggle) {
            ChCliSendSkillbarSlot(s.agent, slot);
            return;
        }
    }
    const u32 instance = MsCliGetInstanceType();
    if (!Observing() && ActionHeld(kLinkAction) && instance == 0) {
        ChCliCallTarget(9, s.agent);
        return;
    }
    if (s.style & GM_SKBAR_STYLE_EDIT) {
        FrameBroadcast(UI_MSG_SKILLBAR_EDIT, s.agent, 0);
        return;
    }
    if ((s.style & GM_SKBAR_STYLE_USE) && s.skill && instance == 1) {
        if (Own(s.agent)) {
            GmSkUseSkill(s.agent, slot);
        } else if (Hero(s.agent)) {
            if (ChCliIsSkillbarSlotActive(s.agent, slot)) ChCliCommandSkillActive(s.agent, slot);
            else ChCliCommandSkill(s.agent, slot, AvGetHoverOrSelected());
        }
        // Returns also for an agent that is neither own nor a hero, so in instance type 1 a filled
        // slot with the use style does not start a drag.
        return;
    }
    if (s.skill) BeginDrag(s);
}

// Every drag handler that reads the data goes through this, as the pointer may be read as
// GmSkDragData only if the kind matches.
const GmSkDragData* DragData(const FrDragMsg* m) {
    if (!m || m->kind != kGmSkDragKind || !m->data) return nullptr;
    return reinterpret_cast<const GmSkDragData*>(m->data);
}

void DragOver(Slot& s, const FrDragMsg* m) {
    const GmSkDragData* d = DragData(m);
    if (!d) return;
    // A drop is welcome from the same agent's bar with a different skill; a skill from outside the
    // bar is taken only in instance type 0. The last comparison turns away slot numbers beyond
    // kGmSkDragOutside.
    const bool ok = s.agent && d->agent == s.agent && d->skill != s.skill &&
                    (d->slot != kGmSkDragOutside || MsCliGetInstanceType() == 0) && d->slot <= kGmSkDragOutside;
    ToImage(s, GM_SKIMAGE_MSG_MARKER_E, ok ? 1 : 0);
    // Here accepted is the address for the answer. In DragFeedback the same field is read as a yes
    // or no, and in DragDone as a result code.
    if (m->accepted) *reinterpret_cast<u32*>(m->accepted) = ok ? 3 : 0;
}

void Drop(Slot& s, const FrDragMsg* m) {
    const GmSkDragData* d = DragData(m);
    if (!d) return;
    if (s.agent && d->skill && d->agent && d->slot <= kGmSkDragOutside) {
        if (d->slot == kGmSkDragOutside) {
            Equip(s, d->skill);
        } else if (SkillbarHas(s.agent)) {
            u32 skill = 0, copy = 0;
            ChCliGetSkillbarSlot(s.agent, d->slot, &skill, &copy);
            // The source slot may have changed while the mouse was under way. The swap goes ahead
            // only if it still holds the skill that was picked up.
            if (skill == d->skill) ChCliSwapSkillbarSlots(s.agent, d->slot, u32(s.index));
        }
    } else {
        LogPrintA(2, "GmSkBar: a skill drop without skill, agent or source slot");
    }
    ToImage(s, GM_SKIMAGE_MSG_MARKER_E, 0);
}

void DragFeedback(Slot& s, const FrDragMsg* m) {
    if (!m || m->kind != kGmSkDragKind) return;
    static const u32 kHot[2] = {0, 0};
    if (m->accepted) {
        FrameSetCursor(s.frameId, kCursorAllowed, kHot);
    } else {
        FrameSetCursor(s.frameId, kCursorRefused, kHot);
        FrameLoadCursor(s.frameId, kCursorImage);
    }
}

// Runs on the slot the drag came from. Result 5 empties that slot; for other results the bar stays
// as it is. Either way the cursor set by DragFeedback is cleared.
void DragDone(Slot& s, const FrDragMsg* m) {
    if (!m || m->kind != kGmSkDragKind) return;
    if (m->accepted == 5 && s.agent && s.index >= 0 && SkillbarHas(s.agent))
        ChCliSetSkillbarSlot(s.agent, u32(s.index), 0, 0);
    FrameClearCursor(s.frameId);
}

bool ForThisAgent(const Slot& s, const u32* r) { return r && s.agent && r[0] == s.agent; }
// The copy number is compared too, otherwise two slots with the same skill would both react to a
// message meant for one. An empty slot never matches.
bool ForThisSkill(const Slot& s, const u32* r) { return ForThisAgent(s, r) && s.skill && r[1] == s.skill && r[2] == s.copy; }

// Passes one notification on to the image. For most codes w is the address of a record starting
// with the agent id; for the preference, highlight and hint codes it is a plain value, so r must
// not be read there.
void Notification(Slot& s, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_SKILLBAR_CHARGE_GAINED:
            if (ForThisAgent(s, r)) {
                Check(s);
                float value = 0;
                // The record is made of 32-bit words and this one holds the bits of a float, so it
                // is copied and not converted. Values that are not finite are dropped.
                std::memcpy(&value, &r[1], 4);
                if (std::isfinite(value)) ToImage(s, GM_SKIMAGE_MSG_ADRENALINE_TIME, uintptr_t(&value));
            }
            break;
        case UI_MSG_SKILLBAR_CHARGE_CHANGED:
            if (ForThisAgent(s, r)) SendCharge(s);
            break;
        case UI_MSG_SKILLBAR_PENDING:
            if (ForThisSkill(s, r)) ToImage(s, GM_SKIMAGE_MSG_ANIM_MARKER, r[3] ? 1 : 0);
            break;
        case UI_MSG_SKILLBAR_ACTIVE:
            if (ForThisSkill(s, r)) ToImage(s, GM_SKIMAGE_MSG_MARKER_D, r[3] ? 1 : 0);
            break;
        case UI_MSG_SKILLBAR_RECHARGE:
            if (ForThisSkill(s, r)) {
                GmCtlSkTimePair t{};
                std::memcpy(&t.remaining, &r[3], 4);
                std::memcpy(&t.total, &r[4], 4);
                // Not a number counts as no recharge.
                if (std::isnan(t.remaining) || std::isnan(t.total)) t = {0, 0};
                ToImage(s, GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&t));
            }
            break;
        case UI_MSG_SKILLBAR_SLOT_FLAG:
            // This record names the slot by index in its second word, unlike the ones above that
            // give skill and copy.
            if (ForThisAgent(s, r) && r[1] == u32(s.index)) {
                Check(s);
                ToImage(s, GM_SKIMAGE_MSG_MARKER_A, r[2] ? 1 : 0);
                SetTooltip(s);
            }
            break;
        case UI_MSG_SKILLBAR_CHANGED:
            if (ForThisAgent(s, r)) Reread(s);
            break;
        case UI_MSG_PREF_CHANGED:
            if (u32(w) == kPrefNoTips) SetTooltip(s);
            break;
        case UI_MSG_SKILLBAR_HIGHLIGHT: SetHighlight(s, w ? 1 : 0); break;
        case UI_MSG_HINT_TARGET:
            // Hint targets for the slots start at 6: slot 2 answers to 8.
            if (s.index >= 0 && u32(w) == u32(s.index) + 6 && Own(s.agent)) ToImage(s, GM_SKIMAGE_MSG_CAPTURE, 0);
            break;
        default: break;
    }
}

// Each code here has its case in Notification; the two need to be kept in step, since a slot hears
// only what it registered for.
constexpr u32 kSlotNotifications[] = {UI_MSG_SKILLBAR_CHARGE_GAINED, UI_MSG_SKILLBAR_CHARGE_CHANGED,
                                      UI_MSG_SKILLBAR_SLOT_FLAG,     UI_MSG_SKILLBAR_PENDING,
                                      UI_MSG_SKILLBAR_ACTIVE,        UI_MSG_SKILLBAR_RECHARGE,
                                      UI_MSG_SKILLBAR_CHANGED,       UI_MSG_PREF_CHANGED,
                                      UI_MSG_SKILLBAR_HIGHLIGHT,     UI_MSG_HINT_TARGET};

// Stores side and lock and tells every slot, which moves its tooltip. The painted content is
// dropped because the background's texture, insets and mirroring depend on both.
void ApplySide(BarState& b, u32 side, u32 lock) {
    if (side == b.side && lock == b.lock) return;
    b.side = side;
    b.lock = lock;
    const u32 pair[2] = {side, lock};
    for (u32 i = 0; i < kConstSkillBarSlots; ++i)
        if (const u32 c = FrameGetChild(b.frameId, i)) FrameSendMessage(c, GM_SKBAR_SLOT_MSG_SIDE, uintptr_t(pair), 0);
    FrameClearContent(b.frameId);
}

// The warm-up window.
struct Warmup : UiCtlInstance {
    // Id of the newest warm-up. The start value lies just below the first id handed out, so no
    // child answers to it before the first warm-up.
    u32 current = 0x1000000;
    s32 layer = 0;
};

u32 TakeId(Warmup& w) {
    w.current = GmSkWarmupNextId(w.current);
    return w.current;
}

class CBar : public BarState {
public:
    void OnAttach(uintptr_t) override {
        // The slots take over only the bits in kSlotStyleMask; the bar's layout and background
        // styles stay with the bar. The child id and the create parameter are both the slot index.
        const u32 slotStyle = FrameTestStyle(frameId, kSlotStyleMask);
        for (u32 i = 0; i < kConstSkillBarSlots; ++i) FrameCreate(frameId, slotStyle, i, GmSkBarSlotProc, i, nullptr);
        // The slots must exist by now, as this sends them their first side and lock. Side 0 holds
        // until the bar is placed.
        ApplySide(*this, 0, MsCliGetInstanceType() == 0 ? 1 : 0);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !FrameTestStyle(frameId, GM_SKBAR_STYLE_BACKGROUND) || side >= kSides || lock >= kLocks) return;
        const SideRow& r = kSideRows[side + kSides * lock];
        // Grows the client area by the insets. For side 0 with lock 0, a client area of 400 by 50
        // at the origin is painted from -16 to 416 in x and from -11 to 57 in y.
        FrRectF rect{p->client.x0 - r.insets.x0, p->client.y0 - r.insets.y0, p->client.x1 + r.insets.x1,
                     p->client.y1 + r.insets.y1};
        if (r.flags & 1) std::swap(rect.x0, rect.x1);
        if (r.flags & 2) std::swap(rect.y0, rect.y1);
        FrameAddTextureThirds(frameId, rect, r.texture, {64, 64}, 7, 0, 7, nullptr);
    }
    void OnMsg42(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrPlacedMsg*>(w))
            ApplySide(*this, GmSkBarSideOf(m->x, m->y, m->width, m->height, m->parentWidth, m->parentHeight), lock);
    }
    void OnSize(uintptr_t) override {
        FrSizeF size{};
        FrameGetGeometry(frameId, nullptr, &size, nullptr, nullptr);
        const GmSkBarGrid g = GmSkBarLayout(FrameTestStyle(frameId, ~0u), size.w, size.h);
        for (u32 i = 0; i < kConstSkillBarSlots; ++i)
            if (const u32 c = Child(i))
                FrameSetRect(c, {float(i % g.columns) * g.size, size.h - float(i / g.columns + 1) * g.size}, {g.size, g.size});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        // Uses the same grid function as OnSize, so the size asked for matches the one the slots
        // will be laid out in.
        const GmSkBarGrid g = GmSkBarLayout(FrameTestStyle(frameId, ~0u), m->availableWidth, m->availableHeight);
        FrameAnswerMeasure(w, {float(g.columns) * g.size, float(g.rows) * g.size});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKBAR_MSG_AGENT:
                if (u32(w) != agent) {
                    agent = u32(w);
                    for (u32 i = 0; i < kConstSkillBarSlots; ++i)
                        if (const u32 c = Child(i)) FrameSendMessage(c, GM_SKBAR_SLOT_MSG_AGENT, w, 0);
                }
                return 0;
            case GM_SKBAR_MSG_SLOT_SIZE: {
                KV_ASSERTM(w, "GmSkBar: no out size");
                // Stays zero when slot 0 does not exist, so the caller's output is written in any
                // case.
                FrSizeF size{};
                if (const u32 c = Child(0)) FrameGetGeometry(c, nullptr, &size, nullptr, nullptr);
                *reinterpret_cast<FrSizeF*>(w) = size;
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CSlot : public Slot {
public:
    void OnAttach(uintptr_t w) override {
        // The parameter arrives as the address of the create value. An index outside the bar
        // becomes 0, which keeps later reads of the store within its slots.
        index = w ? s32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        if (index < 0 || index >= s32(kConstSkillBarSlots)) index = 0;
        style = FrameTestStyle(frameId, ~0u);
        if (const u32 image = FrameCreate(frameId, kImageStyle, kGmSkBarSlotImage, GmCtlSkImageProc, 0, nullptr)) {
            FrameSetLayer(image, 0);
            // The image takes no mouse input, so clicks, hovers and drops reach the slot itself.
            FrameSetMouseFlags(image, 0, ~0u);
        }
        // No agent is known yet, so this draws an empty slot without a key.
        // GM_SKBAR_SLOT_MSG_AGENT brings the real content.
        Refresh(*this);
        ShowKey(*this);
        FrameSetMouseFlags(frameId, FR_MOUSE_DROP, 0);
        FrameRegisterNotify(frameId, FrMsgKeyMapChanged);
        if (style & GM_SKBAR_STYLE_EDIT) FrameRegisterNotify(frameId, FrMsgHoverChanged);
        for (u32 code : kSlotNotifications) FrameRegisterNotify(frameId, code);
    }
    void OnMouseDown(uintptr_t w) override { Click(*this, reinterpret_cast<const FrMouseMsg*>(w)); }
    void OnMouseHover(uintptr_t w) override {
        // Slots with the edit style are marked through the hover change instead, which lights the
        // whole bar at once; reacting here too would set the same marker twice.
        if (!(style & GM_SKBAR_STYLE_EDIT)) ToImage(*this, GM_SKIMAGE_MSG_MARKER_C, w && skill ? 1 : 0);
    }
    void OnKeyMapChanged() override { ShowKey(*this); }
    // Drags and the hovered frame's change: messages without a slot of the binding.
    void OnUnslotted(u32 code, uintptr_t w) {
        const auto* drag = reinterpret_cast<const FrDragMsg*>(w);
        if (code == FrMsgHoverChanged) {
            const u32* ids = reinterpret_cast<const u32*>(w);
            if (!ids) return;
            const u32 bar = FrameGetParent(frameId);
            // True for the bar itself and for any frame within it, so all its slots show the
            // marker while the mouse is over one of them.
            const bool inside = ids[0] && bar && (ids[0] == bar || FrameContains(bar, ids[0]));
            ToImage(*this, GM_SKIMAGE_MSG_MARKER_C, inside ? 1 : 0);
            return;
        }
        Check(*this);
        switch (code) {
            case FrMsgDragFinished: DragDone(*this, drag); return;
            case FrMsgDragMove: DragFeedback(*this, drag); return;
            case FrMsgDrop: Drop(*this, drag); return;
            case FrMsgDropTarget:
                // A zero w takes back the drop marker that DragOver may have set.
                if (!w) ToImage(*this, GM_SKIMAGE_MSG_MARKER_E, 0);
                return;
            case FrMsgDragOver: DragOver(*this, drag); return;
            default: return;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_SKBAR_SLOT_MSG_AGENT: SetAgent(*this, u32(w)); return 0;
            case GM_SKBAR_SLOT_MSG_SIDE: {
                const u32* pair = reinterpret_cast<const u32*>(w);
                KV_ASSERTM(pair && pair[0] < kSides && pair[1] < kLocks, "GmSkBar: side or lock state");
                if (pair[0] != side || pair[1] != lock) {
                    side = pair[0];
                    lock = pair[1];
                    SetTooltip(*this);
                }
                return 0;
            }
            default:
                // Codes from FrMsgUiBase on are game notifications. The cache is compared with the
                // store before they are handled, because the handlers match records against the
                // cached skill and copy.
                if (info->code >= FrMsgUiBase) {
                    Check(*this);
                    Notification(*this, info->code, w);
                    return 0;
                }
                return FrameDefProc(info, w, l);
        }
    }
    // What the slot does unslotted it answers alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Must list the same codes as OnUnslotted handles. Answering true ends the matter here;
        // everything else takes the usual way.
        switch (info->code) {
            case FrMsgDragFinished:
            case FrMsgDragMove:
            case FrMsgDrop:
            case FrMsgDropTarget:
            case FrMsgDragOver:
            case FrMsgHoverChanged: OnUnslotted(info->code, w); return true;
            default: return false;
        }
    }
};

class CWarmup : public Warmup {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_SKILL_EXECUTED);
        FrameRegisterNotify(frameId, UI_MSG_SKILL_INTERRUPTED);
        FrameRegisterNotify(frameId, UI_MSG_SKILL_WARMUP);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // A bar that has run out is faded and destroyed. The id range keeps children with other
        // ids out of it.
        if (n && n->code == GM_SKPROGRESS_NOTIFY_STOPPED && n->childId >= 0x1000000 && n->childId <= 0x1FFFFFF)
            if (const u32 c = Child(n->childId)) FrameFade(c, 1, 0, 1, FR_FADE_DESTROY | FR_FADE_JUMP);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* q = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!q) return;
        // Eight percent of the width, limited by the offered height but at least 20: a width of
        // 1000 asks for 80, a width of 100 for 20 and not 8.
        const float h = std::fmin(0.08f * q->availableWidth, q->availableHeight);
        FrameAnswerMeasure(w, {q->availableWidth, h < 20 ? 20 : h});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_SKILL_WARMUP: {
                if (!r || !Own(r[0])) return 0;
                float seconds = 0;
                std::memcpy(&seconds, &r[2], 4);
                u32 maximum = 0;
                // Short warm-ups get no bar. The test is written as a negation so that a value
                // that is not a number fails it as well.
                if (!(seconds >= 1.5f) || !GmCtlSkProgressMaximum(seconds, &maximum)) return 0;
                // The id is taken before the frame is created, so current names the newest bar and
                // an end message finds it.
                const u32 id = TakeId(*this);
                const u32 c = FrameCreate(frameId, 0x480, id, GmCtlSkProgressProc, 0, nullptr);
                if (!c) return 0;
                FrameSendMessage(c, GM_SKPROGRESS_MSG_SKILL, r[1] < kConstSkillCount ? r[1] : 0, 0);
                FrameSendMessage(c, GM_SKPROGRESS_MSG_TIMED, uintptr_t(&seconds), 0);
                // Each new bar gets a higher layer than the one before, which may still be fading.
                FrameSetLayer(c, layer++);
                FrameFade(c, 0, 1, 1, FR_FADE_JUMP);
                return 0;
            }
            case UI_MSG_SKILL_EXECUTED:
            case UI_MSG_SKILL_INTERRUPTED: {
                if (!r || !Own(r[0])) return 0;
                const bool done = info->code == UI_MSG_SKILL_EXECUTED;
                if (const u32 c = Child(current)) {
                    FrameSendMessage(c, done ? GM_SKPROGRESS_MSG_START : GM_SKPROGRESS_MSG_RESET, 0, 0);
                    FrameFade(c, 1, 0, done ? 1.0f : 2.0f, FR_FADE_DESTROY | FR_FADE_JUMP);
                }
                // Moves on to an unused id, so a second end message finds no child and leaves the
                // fading bar alone.
                TakeId(*this);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmSkBar

using namespace IGmSkBar;

// Picks the grid of eight square slots whose shape is closest to the offered one. No height gives
// size 0 and also avoids the division by h below.
GmSkBarGrid GmSkBarLayout(u32 style, float w, float h) {
    if (h <= 0) return {8, 1, 0};
    if (style & GM_SKBAR_STYLE_ONE_ROW) return {8, 1, std::fmin(w / 8, h)};
    u32 best = 1;
    float bestError = INFINITY;
    for (u32 c : {1u, 2u, 4u, 8u}) {
        // With c columns there are 8 / c rows, so the shape is c * c / 8: 0.125, 0.5, 2 or 8. An
        // area of 400 by 100 has shape 4, nearest to 2, which gives 4 columns, 2 rows and slots of
        // 50. On a tie the smaller column count stays.
        const float error = std::fabs(w / h - float(c * c) / 8);
        if (error < bestError) {
            bestError = error;
            best = c;
        }
    }
    const u32 rows = 8 / best;
    return {best, rows, std::fmin(w / float(best), h / float(rows))};
}

// Judges by the bar's centre: a tall bar is on side 2 or 1 by its half in x, a wide or square one
// on side 3 or 0 by its half in y. A wide bar 50 high at y 20 has its centre at 45, so in a parent
// 1000 high it is on side 0. An exact middle counts as the lower half.
u32 GmSkBarSideOf(float x, float y, float width, float height, float parentWidth, float parentHeight) {
    if (height > width) return x + width / 2 > parentWidth / 2 ? 2 : 1;
    return y + height / 2 > parentHeight / 2 ? 3 : 0;
}

u32 GmSkWarmupNextId(u32 id) {
    // Ids run from 0x1000001 to 0x1FFFFFF and then start over; anything outside the range starts
    // there too. The answer stays within what CWarmup accepts in a child notification.
    return id >= 0x1FFFFFF || id < 0x1000000 ? 0x1000001 : id + 1;
}

void GmSkBarSetImageObserverForTest(GmSkBarImageObserver observer) { s_observer = observer; }

// Uses a skill of the own bar and finds its target. The tries go from the hovered agent to the own
// character to the selected one, so a skill that can be used on oneself ignores the selection
// unless that agent is hovered.
void GmSkUseSkill(u32 agent, u32 slot) {
    if (!agent || slot >= kConstSkillBarSlots || !Own(agent) || !SkillbarHas(agent)) return;
    u32 skill = 0, copy = 0;
    ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
    const ConstSkillRow* row = Row(skill);
    if (!row) return;
    const u32 q = !Observing() && ActionHeld(kLinkAction) ? 1 : 0;
    const u32 kind = row->targetType;
    // Target type 0 needs no target, so the search is skipped.
    if (kind == 0) {
        ChCliUseSkillSlot(agent, slot, 0, q);
        return;
    }
    u32 hover = AvGetHover();
    // An agent that is no longer valid is dropped at once, so neither the test below nor the last
    // resort uses it.
    if (hover && !AvIsAgentValid(hover)) hover = 0;
    if (hover && ChCliIsSkillTargetValid(kind, hover)) {
        ChCliUseSkillSlot(agent, slot, hover, q);
        return;
    }
    if (ChCliIsSkillTargetValid(kind, agent)) {
        ChCliUseSkillSlot(agent, slot, agent, q);
        return;
    }
    const u32 selected = AvGetSelected();
    if (selected && AvIsAgentValid(selected) && ChCliIsSkillTargetValid(kind, selected)) {
        AvSetHover(selected);
        ChCliUseSkillSlot(agent, slot, selected, q);
        return;
    }
    // Nothing suited the skill. The request still goes out, with the hovered agent or 0 as its
    // target.
    ChCliUseSkillSlot(agent, slot, hover, q);
}

u32 GmSkBarProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBar>::Proc(info, w, l);
}

u32 GmSkBarSlotProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSlot>::Proc(info, w, l);
}

u32 GmSkWarmupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWarmup>::Proc(info, w, l);
}
