/*
 * Shows an agent's effects as a grid of icons. Window fills itself when it is given an agent and
 * then adds icons from broadcasts; a style bit chooses between effects on the agent and effects it
 * maintains on others. After that, each icon follows its own updates and reports to Window, which
 * sorts it on kNotifyChanged and destroys it on kNotifyGone. Where the window lies in its parent
 * decides the direction in which icons run and their tooltip placement. The tally, counter and
 * morale icons use image lists shared by user count.
 */
#include "ui/hud/GmEffect.h"

#include "ui/game/windows/GmHelpGuide.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ChCliApi.h"
#include "client/ChCliBuff.h"
#include "client/ChCliCmd.h"
#include "client/ChCliPools.h"
#include "client/ChCliQuest.h"
#include "client/ChCliValues.h"
#include "client/CharMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlProgress.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkImageEffect.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/hud/GmEffectFloater.h"
#include "ui/game/controls/GmTipSkill.h"
#include "ui/hud/GmUpkeepInfo.h"
#include "ui/world/GmViewInput.h"

namespace {

constexpr u32 kPrefNoTips = 51;
// What an icon tells Window: sort me again, or destroy me.
constexpr u32 kNotifyChanged = 6, kNotifyGone = 7;
// Control messages of the icons: pop in, take a corner, show an entry.
constexpr u32 kIconMsgPopIn = 64, kIconMsgPlace = 65, kIconMsgSet = 66;
constexpr char16_t kTallyName[3] = {0x7DA3, 0x0104, 0};
constexpr char16_t kCounterName[3] = {0xF58E, 0x0102, 0};
constexpr char16_t kMoraleBoost[3] = {0x80E8, 0x0100, 0};
constexpr char16_t kMoralePenalty[3] = {0x80E9, 0x0100, 0};

u32 Style(u32 frame) {
    return FrApiFrame(frame)->style;
}

// Null for skill 0 and for ids outside the table, so callers can pass an id as it came from the
// server.
const ConstSkillRow* Row(u32 skill) {
    return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
}

// A shared image list that lives while icons of its kind do.
struct SharedList {
    HHandle list = nullptr;
    u32 users = 0;
};
SharedList s_tally, s_counter, s_morale;

// The user is counted even when make gives null, so each Acquire needs its Release. A failed list
// is not tried again until the last user has gone.
HHandle Acquire(SharedList* s, HHandle (*make)()) {
    if (s->users++ == 0) s->list = make();
    return s->list;
}
// The last user closes the list and clears the pointer, so the next Acquire makes a new one.
void Release(SharedList* s) {
    KV_ASSERTM(s->users, "GmEffect: a list freed twice");
    if (--s->users == 0 && s->list) {
        HandleClose(s->list);
        s->list = nullptr;
    }
}
HHandle MakeTally() {
    return FrameImageListLoad(0, 7, 0, {56, 56}, {128, 64}, kTallyName, 2);
}
HHandle MakeCounter() {
    HHandle l = UiIconImageListCreate(1, 1);
    if (l) UiIconDrawFile(l, 0, kCounterName);
    return l;
}
// Cell 0 is the boost and cell 1 the penalty; MoraleIcon::Update picks by these numbers.
HHandle MakeMorale() {
    HHandle l = UiIconImageListCreate(2, 1);
    if (l) {
        UiIconDrawFile(l, 0, kMoraleBoost);
        UiIconDrawFile(l, 1, kMoralePenalty);
    }
    return l;
}

// Tooltip placement by the window's corner flags.
void Place(u32 icon, u32 corner) {
    static constexpr u32 kModes[8][2] = {{5, 12}, {3, 10}, {12, 5}, {10, 3}, {5, 3}, {3, 5}, {12, 10}, {10, 12}};
    const u32 i = (corner & 4 ? 4 : 0) | (corner & 2 ? 2 : 0) | (corner & 1);
    FrameSetTooltipPlacement(icon, kModes[i][0], kModes[i][1], {0, 0});
}

// The pop-in of an icon's image: a floater over it that grows, overshoots
// and settles, after which the image shows again.
void PopIn(u32 icon, u32 image, u32 floaterId, HHandle model, const float* rect, s32 layer) {
    // A pop-in still running is left to finish and not started again.
    if (FrameGetChild(icon, floaterId)) return;
    static constexpr GmFloatKey kAlpha[2] = {{0, 0, 0}, {0.2f, 3, 1}};
    static constexpr GmFloatPointKey kPos[1] = {{0, 0, 0.5f, 0.5f}};
    const bool small = Style(icon) & 0x400;
    // Grows from a quarter size to its peak at 0.2 s and is at normal size at 0.3 s. Small icons
    // peak at 1.6 instead of 4.
    const GmFloatKey scale[3] = {{0, 0, 0.25f}, {0.2f, 3, small ? 1.6f : 4.0f}, {0.3f, 2, 1}};
    const GmEffectFloaterDesc d{model, {rect[0], rect[1], rect[2], rect[3]}, {1, 1}, kAlpha, 2, kPos, 1, scale, 3};
    // Hidden until the floater reports that it is done; PopInDone shows it again.
    if (image) FrameShow(image, 0);
    const u32 f = FrameCreate(icon, 0x480, floaterId, GmEffectFloaterProc, uintptr_t(&d), nullptr);
    FrameSetLayer(f, layer);
}

// A skill image's pop-in from its drag image.
void PopInSkill(u32 icon, u32 image, u32 floaterId) {
    if (!image || FrameGetChild(icon, floaterId)) return;
    GmCtlSkDragImage drag{};
    FrameSendMessage(image, GM_SKIMAGE_MSG_DRAG_IMAGE, uintptr_t(&drag), 0);
    // Without a model nothing has been hidden yet, so the image just stays visible without an
    // animation.
    if (!drag.model) return;
    const float rect[4] = {drag.x0, drag.y0, drag.x1, drag.y1};
    PopIn(icon, image, floaterId, drag.model, rect, 1);
    HandleClose(drag.model);
}

// The end of a pop-in: the image shows again, the floater goes.
bool PopInDone(u32 icon, const FrNotifyInfo* n, u32 floaterId, u32 imageId) {
    if (!n || n->childId != floaterId || n->code != kGmEffectFloaterDone) return false;
    if (const u32 image = FrameGetChild(icon, imageId)) FrameShow(image, 1);
    if (const u32 floater = FrameGetChild(icon, floaterId)) FrameDestroy(floater);
    return true;
}

bool Clicked(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
    return m && m->button == 0 && m->pressed;
}
// Reads the message without a null check, so call it only after Clicked has returned true.
bool DoubleClicked(uintptr_t w) {
    return (reinterpret_cast<const FrMouseMsg*>(w)->doubleClick & 1) != 0;
}

// ---- The effect icon: one skill's effects on the agent.

struct Instance {
    u32 effect, caster, level;
};
struct IconCreate {
    u32 agent, skill;
};

// One icon stands for one skill and gathers its instances on the agent. The back of the list gives
// the tooltip level, and the longest time left drives the blinking. Child 0 is the image, child 1
// the pop-in floater.
class EffectIcon : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The message points at a slot that holds the creation parameter. The parameter is a local
        // of Window::AddEffect, so its values are copied here.
        const auto* c = reinterpret_cast<const IconCreate*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(c && c->agent && c->skill, "GmEffect: an effect icon without agent or skill");
        agent = c->agent;
        skill = c->skill;
        const u32 image = FrameCreate(frameId, 0x480, 0, GmCtlSkImageProc, 0, nullptr);
        // The image lets the mouse through, so clicks and the tooltip belong to the icon.
        FrameSetMouseFlags(image, 0, ~0u);
        FrameSendMessage(image, GM_SKIMAGE_MSG_SKILL, skill, 0);
        Tooltip();
        for (u32 code : {UI_MSG_BUFF_TARGET_ADDED, UI_MSG_BUFF_TARGET_EXTENDED, UI_MSG_BUFF_TARGET_REMOVED, UI_MSG_PREF_CHANGED})
            FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case kIconMsgPopIn: PopInSkill(frameId, FrameGetChild(frameId, 0), 1); return 0;
            case kIconMsgPlace: Place(frameId, u32(w)); return 0;
            case kIconMsgSet:
                if (const auto* e = reinterpret_cast<const ChCliTargetEffect*>(w)) Add(*e);
                return 0;
            case UI_MSG_BUFF_TARGET_ADDED:
                if (const auto* a = reinterpret_cast<const ChCliBuffAdded*>(w); a && a->agent == agent && a->entry) {
                    const auto* e = static_cast<const ChCliTargetEffect*>(a->entry);
                    // The broadcast goes to each registered icon, so each one picks out its own
                    // agent and skill.
                    if (e->skill == skill) Add(*e);
                }
                return 0;
            case UI_MSG_BUFF_TARGET_EXTENDED:
                // The payload is effect, level and the bits of a float duration. The agent isn't
                // compared; Renew does nothing unless the effect is listed here.
                if (const auto* p = reinterpret_cast<const u32*>(w)) Renew(p[0], p[1], std::bit_cast<float>(p[2]));
                return 0;
            case UI_MSG_BUFF_TARGET_REMOVED: Remove(u32(w)); return 0;
            case UI_MSG_PREF_CHANGED:
                if (w == kPrefNoTips) Tooltip();
                return 0;
            default: return 0;
        }
    }

    void OnChildNotify(uintptr_t w) override { PopInDone(frameId, reinterpret_cast<const FrNotifyInfo*>(w), 1, 0); }

    void OnTick(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTickMsg*>(w);
        if (!t) return;
        elapsed += t->smoothed;
        // Time is up: the icon stays dim and stops ticking, but remains until a removal message
        // takes its last instance.
        if (elapsed > end) {
            SetAlpha(0.25f);
            FrameUnregisterNotify(frameId, FrMsgTick);
        } else if (elapsed > nextBlink) {
            SetAlpha(alpha > 0.25f ? 0.25f : 1.0f);
            // The step is an eighth of the time left, within 0.0625 and 0.333 s, so the blinking
            // speeds up: 4 s before the end it is 0.333, 1 s before it is 0.125.
            nextBlink += std::clamp((end - nextBlink) * 0.125f, 0.0625f, 0.333f);
        }
    }

    void OnMouseDown(uintptr_t w) override {
        if (!Clicked(w)) return;
        if (const u32 caster = Caster()) {
            // The request carries 7 for a double click and 6 for a single one, followed by the
            // caster to select.
            const u32 r[2] = {DoubleClicked(w) ? 7u : 6u, caster};
            FrameBroadcast(UI_MSG_SELECT_AGENT, uintptr_t(r), 0);
        }
        if (GmCallKeyHeld()) {
            // This one skill is called out as a target call of kind 8; the others are sent as a
            // skill on the agent.
            if (skill == 2854)
                ChCliCallTarget(8, agent);
            else
                ChCliSendEffectSkill(agent, skill);
        }
    }

    // Searches from the back, the instance whose level the tooltip shows, for a caster that is
    // still valid; 0 if there is none.
    u32 Caster() const {
        for (size_t i = instances.size(); i-- > 0;)
            if (AvIsAgentValid(instances[i].caster)) return instances[i].caster;
        return 0;
    }

    void Add(const ChCliTargetEffect& e) {
        if (e.skill != skill) return;
        // Goes in before the first entry of the same or a higher level, so a higher level ends up
        // nearer the back. Example: level 5 added to 3, 5, 5 lands at index 1.
        auto at = std::find_if(instances.begin(), instances.end(), [&](const Instance& i) { return i.level >= e.value; });
        instances.insert(at, {e.buffId, e.source, e.value});
        // A duration that is not a finite positive number is untimed.
        if (std::isfinite(e.duration) && e.duration > 0) {
            // The entry may be older than the icon, so the time already spent is taken off: 10 s
            // begun 4000 ms ago leaves 6. Nothing left means no timer, but the instance is still
            // listed.
            const float remaining = e.duration - float(TimeGetMs() - e.start) * 0.001f;
            if (remaining > 0) StartTimer(remaining);
        }
        Level();
        FrameNotifyParent(frameId, kNotifyChanged, 0, 0);
    }

    // Unlike in Add, the duration counts from now, so no start time is subtracted. An effect that
    // isn't listed is ignored.
    void Renew(u32 effect, u32 level, float duration) {
        for (Instance& i : instances)
            if (i.effect == effect) {
                i.level = level;
                if (std::isfinite(duration) && duration > 0) StartTimer(duration);
                Level();
                FrameNotifyParent(frameId, kNotifyChanged, 0, 0);
                return;
            }
    }

    void Remove(u32 effect) {
        for (size_t i = instances.size(); i-- > 0;)
            if (instances[i].effect == effect) {
                instances.erase(instances.begin() + i);
                Level();
                // Window destroys the icon on this notification, so nothing may touch the members
                // after it.
                if (instances.empty()) FrameNotifyParent(frameId, kNotifyGone, 0, 0);
                return;
            }
    }

    void StartTimer(float r) {
        // The longest time left wins: with 6 s to go, an instance of 4 s changes nothing, while
        // one of 10 s takes over.
        if (end - elapsed >= r) return;
        // The longest time seen so far, sent to the image beside the time left. It never shrinks,
        // so a shorter timer later shows as partly run down.
        full = std::max(full, r);
        elapsed = 0;
        end = r;
        SetAlpha(1.0f);
        // Example: 30 s has a lead of 4, so blinking starts at 26. With 1 s the lead of 2 would
        // give -1, so it starts at 0, on the first ticks.
        nextBlink = std::max(0.0f, r - GmEffectBlinkLead(r));
        if (const u32 image = FrameGetChild(frameId, 0)) {
            const GmCtlSkTimePair t{end - elapsed, full};
            FrameSendMessage(image, GM_SKIMAGE_MSG_DURATION, uintptr_t(&t), 0);
        }
        // Ticks are asked for only while a timer runs; OnTick signs off again at its end.
        FrameRegisterNotify(frameId, FrMsgTick);
    }

    // The value is also kept here, because OnTick decides from it which way to toggle.
    void SetAlpha(float a) {
        alpha = a;
        if (const u32 image = FrameGetChild(frameId, 0)) FrameSetAlpha(image, a);
    }

    void Level() {
        const u32 l = instances.empty() ? 0 : instances.back().level;
        // Levels of 100 and up are shown less 100: 112 gives 12, 99 stays 99.
        tooltipLevel = l >= 100 ? l - 100 : l;
        Tooltip();
    }

    // Called again when the preference or the level changes, so it has to handle both setting the
    // tooltip and clearing it.
    void Tooltip() {
        if (PrGetFlag(kPrefNoTips)) {
            FrameClearTooltipPlacement(frameId);
            return;
        }
        GmTipSkillSet(frameId, {skill, 0, kGmTipSkillFixedRank, 0, tooltipLevel});
    }

    u32 agent = 0, skill = 0, tooltipLevel = 0;
    std::vector<Instance> instances;
    // In seconds. StartTimer sets elapsed back to 0, and end and nextBlink are measured from that
    // moment.
    float full = 0, elapsed = 0, end = 0, nextBlink = 0, alpha = 1;
};

// ---- The maintained-effect icon.

struct UpkeepCreate {
    u32 agent;
    // Used only while the icon attaches, which copies the fields, so the entry needn't outlive the
    // creation.
    const ChCliSourceEffect* entry;
};

// One icon per maintained effect, not per skill, so there is no list of instances. Here child 1 is
// the image and child 0 the floater, the reverse of EffectIcon, and the ids given to PopInSkill
// and PopInDone follow from that.
class UpkeepIcon : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* c = reinterpret_cast<const UpkeepCreate*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(c && c->agent && c->entry && c->entry->target, "GmEffect: a maintained effect without agent or target");
        agent = c->agent;
        skill = c->entry->skill;
        value = c->entry->value;
        effect = c->entry->buffId;
        target = c->entry->target;
        const u32 image = FrameCreate(frameId, 0x80, 1, GmCtlSkImageProc, 0, nullptr);
        FrameSetLayer(image, 0);
        FrameSetMouseFlags(image, 0, ~0u);
        FrameSendMessage(image, GM_SKIMAGE_MSG_SKILL, skill, 0);
        const GmUpkeepInfoRecord r{effect, skill, target};
        FrameSetTooltip(frameId, 0, GmUpkeepInfoProc, &r, sizeof r);
        FrameRegisterNotify(frameId, UI_MSG_BUFF_SOURCE_REMOVED);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case kIconMsgPopIn: PopInSkill(frameId, FrameGetChild(frameId, 1), 0); return 0;
            case kIconMsgPlace: Place(frameId, u32(w)); return 0;
            case UI_MSG_BUFF_SOURCE_REMOVED:
                // The second word of the payload is the effect id, and that alone decides.
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[1] == effect)
                    FrameNotifyParent(frameId, kNotifyGone, 0, 0);
                return 0;
            default: return 0;
        }
    }

    void OnChildNotify(uintptr_t w) override { PopInDone(frameId, reinterpret_cast<const FrNotifyInfo*>(w), 0, 1); }

    void OnMouseDown(uintptr_t w) override {
        if (!Clicked(w)) return;
        // A double click sends its message for the effect and stops there. A single click hovers
        // the target, and sends a call only if the target is valid and the call key is held.
        if (DoubleClicked(w)) {
            ChCliSendMsg48(effect);
            return;
        }
        if (AvIsAgentValid(target)) {
            AvSetHover(target);
            if (GmCallKeyHeld()) ChCliSendMsg39(agent, effect);
        }
    }

    u32 agent = 0, skill = 0, value = 0, effect = 0, target = 0;
};

// ---- The special icons' tooltips.

enum TipKind : u32 { kTipTally, kTipCounter, kTipMorale };

struct TipRequest {
    // Must stay the first member: MakeTip gets a pointer to this base and casts it back to the
    // whole request.
    UiTipSourceRequest base;
    u32 agent, kind;
};

// Example: n = 70 is bit 6 of word 2. A list too short to hold that word answers 0.
u32 BitOf(const std::vector<u32>& bits, u32 n) {
    return n / 32 < bits.size() && (bits[n / 32] >> (n % 32) & 1) ? 1 : 0;
}

// The tally's map check: 1 qualifies, 0 fails.
u32 MapQualifies(u32 left, const u32** rowOut = nullptr) {
    const u32 map = MsCliGetMapId();
    const u32* row = map < 877 ? ConstMissionGet(map) : nullptr;
    if (rowOut) *rowOut = row;
    if (!row) return 1;
    // Comes before the other rules: on a map with this flag, anything left means the check fails.
    if ((row[4] & 0x10000000) && left) return 0;
    if (row[3] != 5 && row[3] != 6) return 1;
    switch (row[1]) {
        // Both bit lists must have the map's bit.
        case 0: return BitOf(ChCliGetMapBitsA1(), map) && BitOf(ChCliGetMapBitsA2(), map);
        case 2:
        case 4:
        case 5:
        case 6: return ChCliGetMapStateA(map) == 3;
        default: LogPrintA(2, "GmEffect: region %u of map %u has no tally rule", row[1], map); return 0;
    }
}

// Gives a form that can be embedded as coded text: a missing name becomes text 1, a coded one
// passes as it is, and a plain one is wrapped in text 8.
const u16* NameOf(u32 agent) {
    const u16* n = ChCliGetAgentName(agent);
    if (!n) return TextGet(1);
    return TextIsCodedString(TextChars(n)) ? n : TextFormat(8, {TextStr(7, TextChars(n))});
}

// Stores just the agent and the kind and reads the values on each GetText, so a refreshed tooltip
// shows the present state.
class SpecialTip : public UiTipSource {
public:
    SpecialTip(u32 a, u32 k) : agent(a), kind(k) {}
    const char16_t* GetText() override {
        // The own agent gets a text without a name; for others the name is filled in.
        const bool own = agent == ChCliGetOwnAgentId();
        if (kind == kTipCounter) {
            const u32* pair = ChCliFindAgentPair(agent);
            const u32 counter = pair ? *pair : 0;
            return TextChars(own ? TextFormat(50499, {TextNum(1, counter)})
                             : TextFormat(50498, {TextNum(1, counter), TextCoded(10, NameOf(agent))}));
        }
        if (kind == kTipMorale) {
            const bool up = MoraleGet(agent) > 100;
            return TextChars(own ? TextGet(up ? 50501 : 50503) : TextFormat(up ? 50500 : 50502, {TextCoded(10, NameOf(agent))}));
        }
        const u32 done = ChCliGetPairFirst(), left = ChCliGetPairSecond();
        const u32* row = nullptr;
        const u32 ok = MapQualifies(left, &row);
        if (row && (row[4] & 0x10000000)) return TextChars(TextFormat(left ? 64879 : 64880, {TextNum(1, done)}));
        if (row && (row[3] == 5 || row[3] == 6)) {
            // One text if the map qualifies, and two for a failure, chosen by row[1].
            const u32 id = ok ? 64875 : row[1] == 0 ? 64877 : 64876;
            return TextChars(TextFormat(id, {TextNum(1, done)}));
        }
        return TextChars(TextFormat(64878, {TextNum(1, done)}));
    }
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t w, uintptr_t) override {
        // The tally's values aren't tied to an agent, so the code is enough. The other two kinds
        // also compare the agent in the payload.
        if (kind == kTipTally) return info->code == UI_MSG_VALUE_PAIR || info->code == UI_MSG_SERVER_BIT;
        const u32 code = kind == kTipCounter ? UI_MSG_AGENT_PAIR : UI_MSG_MORALE;
        const auto* p = reinterpret_cast<const u32*>(w);
        return info->code == code && p && p[0] == agent;
    }
    // Lists the same codes that IsAffectedBy tests; change the two together.
    void CollectItems(std::vector<u32>* codes) override {
        if (kind == kTipCounter) codes->push_back(UI_MSG_AGENT_PAIR);
        if (kind == kTipMorale) codes->push_back(UI_MSG_MORALE);
        if (kind == kTipTally) codes->insert(codes->end(), {UI_MSG_VALUE_PAIR, UI_MSG_SERVER_BIT});
    }
    u32 agent, kind;
};

UiTipSource* MakeTip(const UiTipSourceRequest* r) {
    const auto* t = reinterpret_cast<const TipRequest*>(r);
    KV_ASSERTM(t->agent, "GmEffect: a tooltip for no agent");
    // The caller receives a heap object.
    return new SpecialTip(t->agent, t->kind);
}

void SpecialTooltip(u32 frame, u32 agent, u32 kind) {
    if (PrGetFlag(kPrefNoTips)) {
        FrameClearTooltipPlacement(frame);
        return;
    }
    const TipRequest r{{MakeTip}, agent, kind};
    FrameSetTooltip(frame, 0x400, UiTipTextProc, &r, sizeof r);
}

u32 NumberFont(u32 frame) {
    // The same style bit that makes PopIn use the lower peak; small icons get font 0.
    return (Style(frame) & 0x400) ? 0 : 8;
}

// For the special icons the creation parameter is the agent id itself and not a pointer to a
// struct, so one step through the slot is enough.
u32 AgentOf(uintptr_t w) {
    const u32 a = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
    KV_ASSERTM(a, "GmEffect: a special icon without an agent");
    return a;
}

// ---- The counter icon.

class CounterIcon : public UiCtlInstance {
public:
    static void OnClassInit() {}
    void OnAttach(uintptr_t w) override {
        agent = AgentOf(w);
        const CtlImageListRecord cell{Acquire(&s_counter, MakeCounter), 0};
        // If the list couldn't be made, the image is created without one and the number still
        // shows.
        const u32 image = FrameCreate(frameId, 0x80, 1, CtlImageListProc, cell.list ? uintptr_t(&cell) : 0, nullptr);
        FrameSetLayer(image, 0);
        const u32 text = FrameCreate(frameId, 0x25080, 2, CtlTextProc, 0, nullptr);
        FrameSetLayer(text, 1);
        FrameSetFont(text, NumberFont(frameId));
        FrameRegisterNotify(frameId, UI_MSG_AGENT_PAIR);
        FrameRegisterNotify(frameId, UI_MSG_PREF_CHANGED);
        SpecialTooltip(frameId, agent, kTipCounter);
        // Has to stay last: with a counter of 0 it tells Window to destroy this icon, and
        // Window::Create checks for that case.
        Update();
    }
    // Balances the Acquire in OnAttach.
    void OnDetach() override { Release(&s_counter); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case kIconMsgPlace: Place(frameId, u32(w)); return 0;
            case UI_MSG_AGENT_PAIR:
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[0] == agent) Update();
                return 0;
            case UI_MSG_PREF_CHANGED:
                if (w == kPrefNoTips) SpecialTooltip(frameId, agent, kTipCounter);
                return 0;
            default: return 0;
        }
    }
    void OnMouseDown(uintptr_t w) override {
        if (Clicked(w) && GmCallKeyHeld()) ChCliCallTarget(6, agent);
    }
    void Update() {
        const u32* pair = ChCliFindAgentPair(agent);
        const u32 counter = pair ? *pair : 0;
        if (!counter) {
            FrameNotifyParent(frameId, kNotifyGone, 0, 0);
            return;
        }
        CtlTextSetText(FrameGetChild(frameId, 2), TextChars(TextFormat(4, {TextNum(1, counter)})));
        // Window sorts the icon again, which can move it or replay an animation message; this icon
        // ignores the pop-in message.
        FrameNotifyParent(frameId, kNotifyChanged, 0, 0);
    }
    u32 agent = 0;
};

// ---- The morale icon.

// A morale the server has not told counts as neutral: an agent just entered
// (or one whose morale never changed) carries no penalty.
u32 MoraleOf(u32 agent) {
    return MoraleKnown(agent) ? MoraleGet(agent) : 100;
}

// Shows how far the agent's morale is from 100 and asks to go when it is back at 100. Built like
// CounterIcon, with Update last in OnAttach for the same reason.
class MoraleIcon : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        agent = AgentOf(w);
        const CtlImageListRecord cell{Acquire(&s_morale, MakeMorale), 0};
        const u32 image = FrameCreate(frameId, 0x80, 1, CtlImageListProc, cell.list ? uintptr_t(&cell) : 0, nullptr);
        FrameSetLayer(image, 0);
        const u32 text = FrameCreate(frameId, 0x25080, 2, CtlTextProc, 0, nullptr);
        FrameSetLayer(text, 1);
        FrameSetFont(text, NumberFont(frameId));
        FrameRegisterNotify(frameId, UI_MSG_MORALE);
        FrameRegisterNotify(frameId, UI_MSG_PREF_CHANGED);
        SpecialTooltip(frameId, agent, kTipMorale);
        Update();
    }
    void OnDetach() override { Release(&s_morale); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case kIconMsgPlace: Place(frameId, u32(w)); return 0;
            case UI_MSG_MORALE:
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[0] == agent) Update();
                return 0;
            case UI_MSG_PREF_CHANGED:
                if (w == kPrefNoTips) SpecialTooltip(frameId, agent, kTipMorale);
                return 0;
            default: return 0;
        }
    }
    void OnMouseDown(uintptr_t w) override {
        if (Clicked(w) && GmCallKeyHeld()) ChCliCallTarget(7, agent);
    }
    void Update() {
        const u32 morale = MoraleOf(agent);
        if (morale == 100) {
            FrameNotifyParent(frameId, kNotifyGone, 0, 0);
            return;
        }
        cell = morale > 100 ? 0 : 1;
        // Tested against the shared list because the image was made without one if loading failed.
        if (const u32 image = FrameGetChild(frameId, 1); image && s_morale.list) CtlImageListSetIndex(image, cell);
        // Computed in 64 bits: a server value far from 100 still prints.
        const s64 delta = s64(morale) - 100;
        // The digits are made from the absolute value and the sign is put in front: 85 gives -15%,
        // 110 gives +10%.
        const std::u16string t = u"" + Utf16(std::to_string(delta >= 0 ? delta : -delta));
        text = (delta >= 0 ? u"+" : u"-") + t + u"%";
        CtlTextSetLiteral(FrameGetChild(frameId, 2), text.c_str());
        FrameNotifyParent(frameId, kNotifyChanged, 0, 0);
    }
    // Widens char by char, which is right for the ASCII digits it is given.
    static std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    u32 agent = 0, cell = 0;
    // A member and not a local, so the characters handed to CtlTextSetLiteral outlive the call.
    std::u16string text;
};

// ---- The tally icon.

class TallyIcon : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        agent = AgentOf(w);
        const CtlImageListRecord list{Acquire(&s_tally, MakeTally), 0};
        const u32 image = FrameCreate(frameId, 0x100, 1, CtlImageListProc, list.list ? uintptr_t(&list) : 0, nullptr);
        FrameSetLayer(image, 0);
        const u32 bar = FrameCreate(frameId, 0x100, 2, UiCtlProgressEffectProc, 0, nullptr);
        FrameSetLayer(bar, 2);
        const u32 text = FrameCreate(frameId, 0x100, 3, CtlTextProc, 0, nullptr);
        FrameSetFont(text, 0);
        const u32 white = 0xFFFFFFFF;
        CtlTextSetColor(text, &white);
        CtlTextSetStyleFlags(text, 8);
        FrameSetLayer(text, 1);
        Refresh(true);
        SpecialTooltip(frameId, agent, kTipTally);
        for (u32 code : {UI_MSG_VALUE_PAIR, UI_MSG_PREF_CHANGED, UI_MSG_SERVER_BIT}) FrameRegisterNotify(frameId, code);
    }
    void OnDetach() override { Release(&s_tally); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case kIconMsgPopIn: PopInTally(); return 0;
            case kIconMsgPlace: Place(frameId, u32(w)); return 0;
            case UI_MSG_VALUE_PAIR: {
                Refresh(true);
                // Something done and nothing left: the tally has just been completed, which earns
                // a pop-in.
                if (ChCliGetPairFirst() && !ChCliGetPairSecond()) PopInTally();
                return 0;
            }
            case UI_MSG_SERVER_BIT: Refresh(false); return 0;
            case UI_MSG_PREF_CHANGED:
                if (w == kPrefNoTips) SpecialTooltip(frameId, agent, kTipTally);
                return 0;
            default: return 0;
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0 || n->code != kGmEffectFloaterDone) return;
        if (const u32 image = FrameGetChild(frameId, 1)) FrameShow(image, 1);
        // The floater has to be gone before Refresh, which returns early while child 0 exists and
        // would leave the bar and number hidden.
        if (const u32 floater = FrameGetChild(frameId, 0)) FrameDestroy(floater);
        Refresh(false);
    }
    void OnMouseDown(uintptr_t w) override {
        if (Clicked(w) && GmCallKeyHeld()) ChCliCallTarget(4, agent);
    }
    void Refresh(bool withCell) {
        const u32 done = ChCliGetPairFirst(), left = ChCliGetPairSecond();
        const u32 ok = MapQualifies(left);
        // MapQualifies gives 0 or 1, and that is used directly as the cell of the image.
        if (const u32 image = FrameGetChild(frameId, 1); withCell && image && s_tally.list) CtlImageListSetIndex(image, ok);
        // lastDone isn't updated on this path either, so a rise that comes during the pop-in still
        // flashes the bar afterwards.
        if (FrameGetChild(frameId, 0)) return;  // popping in: 2 and 3 wait
        const u32 text = FrameGetChild(frameId, 3), bar = FrameGetChild(frameId, 2);
        // The number is shown only while something is left. The bar also stays when all is done,
        // and goes when both counts are 0.
        FrameShow(text, left ? 1 : 0);
        if (left) CtlTextSetText(text, TextChars(TextFormat(4, {TextNum(1, done)})));
        FrameShow(bar, done + left ? 1 : 0);
        if (done + left) {
            // Example: 15 done and 10 left set the bar to 15 of 25.
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, done + left, 0);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, done, 0);
            // lastDone starts at 0, so the first refresh also flashes if anything is done.
            if (done > lastDone) FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_FLASH, 0, 0);
            const u32 argb = ok ? 0xFFCCAA00 : 0xFFCC0000;
            FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_COLOR, uintptr_t(&argb), 0);
        }
        lastDone = done;
    }
    // Builds the model from the image's present cell. Each handle taken on the way is closed as
    // soon as the next one has been made from it.
    void PopInTally() {
        if (FrameGetChild(frameId, 0)) return;
        const u32 image = FrameGetChild(frameId, 1);
        HHandle list = nullptr;
        u32 cell = 0;
        if (image) CtlImageListGetList(image, &list, &cell);
        if (!list) return;
        FrUv size{}, halfTexel{};
        HHandle texture = FrameImageListGetEntryRect(list, cell, &size, &halfTexel);
        HandleClose(list);
        if (!texture) return;
        HHandle material = GmCtlSkMaterialFromTexture(texture);
        HandleClose(texture);
        HHandle quad = GmCtlSkImageMakeQuad({0, 0, 1, 1}, material, {0, 0}, {1, 1});
        HandleClose(material);
        // The floater stands in for the whole icon, so all three parts are hidden here and PopIn
        // is given no image to hide.
        for (u32 id : {1u, 2u, 3u})
            if (const u32 c = FrameGetChild(frameId, id)) FrameShow(c, 0);
        const float rect[4] = {0, 0, 1, 1};
        // Layer 3 lies above the image, number and bar on 0, 1 and 2.
        PopIn(frameId, 0, 0, quad, rect, 3);
        HandleClose(quad);
    }
    u32 agent = 0, lastDone = 0;
};

// Also serves as the mark of an effect icon: IconOf looks the instance up by this procedure.
u32 EffectIconProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return UiCtlBind<EffectIcon>::Proc(i, w, l);
}
u32 UpkeepIconProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return UiCtlBind<UpkeepIcon>::Proc(i, w, l);
}
u32 TallyIconProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return UiCtlBind<TallyIcon>::Proc(i, w, l);
}
u32 CounterIconProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CounterIcon>::Proc(i, w, l);
}
u32 MoraleIconProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return UiCtlBind<MoraleIcon>::Proc(i, w, l);
}

// ---- The window.

class Window : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // Only the icons take the mouse; between them it reaches the world.
        FrameSetMouseFlags(frameId, 0, ~0u);
        // Registered once for good; the handlers compare the payload's agent with the present one.
        for (u32 code : {UI_MSG_AGENT_PAIR, UI_MSG_MORALE, UI_MSG_BUFF_TARGET_ADDED, UI_MSG_BUFF_SOURCE_ADDED})
            FrameRegisterNotify(frameId, code);
    }
    // Decides which of the two jobs this window has, and so which broadcasts it acts on.
    bool Upkeep() const { return Style(frameId) & GM_EFFECT_UPKEEP; }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* p = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case GM_EFFECT_MSG_SET_AGENT: SetAgent(u32(w)); return 0;
            case GM_EFFECT_MSG_MAX_SIZE:
                if (const auto* f = reinterpret_cast<const float*>(w); f && *f != maxSize) {
                    maxSize = *f;
                    Relayout();
                }
                return 0;
            case UI_MSG_AGENT_PAIR:
                // Only creates a missing icon; one that exists hears the same message and updates
                // itself.
                if (p && agent && p[0] == agent && !Upkeep()) AddCounter();
                return 0;
            case UI_MSG_MORALE:
                if (p && agent && p[0] == agent && !Upkeep()) AddMorale();
                return 0;
            case UI_MSG_BUFF_TARGET_ADDED:
                if (const auto* a = reinterpret_cast<const ChCliBuffAdded*>(w); a && agent && a->agent == agent && a->entry && !Upkeep())
                    AddEffect(*static_cast<const ChCliTargetEffect*>(a->entry), false);
                return 0;
            case UI_MSG_BUFF_SOURCE_ADDED:
                if (const auto* a = reinterpret_cast<const ChCliBuffAdded*>(w); a && agent && a->agent == agent && a->entry && Upkeep())
                    AddUpkeep(*static_cast<const ChCliSourceEffect*>(a->entry));
                return 0;
            default: return 0;
        }
    }

    // Starts over: the old children go, then the icons are built from what the client already
    // knows. Agent 0 leaves the window empty.
    void SetAgent(u32 a) {
        if (a == agent) return;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c;) {
            // Fetched before the destroy, since the child can't be asked for its neighbour
            // afterwards.
            const u32 next = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c);
            FrameDestroy(c);
            c = next;
        }
        agent = a;
        if (!agent) return;
        u32 cursor = 0;
        if (Upkeep()) {
            while (const ChCliSourceEffect* e = ChCliNextSourceEffect(agent, &cursor)) AddUpkeep(*e);
            return;
        }
        AddCounter();
        AddMorale();
        while (const ChCliTargetEffect* e = ChCliNextTargetEffect(agent, &cursor)) AddEffect(*e, true);
    }

    // Does nothing for a counter of 0 or an icon already there, so it can be called on each
    // message.
    void AddCounter() {
        const u32* pair = ChCliFindAgentPair(agent);
        if (pair && *pair && !FrameGetChild(frameId, kGmEffectCounter)) Create(kGmEffectCounter, CounterIconProc, agent);
    }
    void AddMorale() {
        if (MoraleOf(agent) != 100 && !FrameGetChild(frameId, kGmEffectMorale)) Create(kGmEffectMorale, MoraleIconProc, agent);
    }

    // One icon per skill. During a fill no broadcast reaches the icons, so more instances are
    // handed over directly. Later, an existing icon has heard the broadcast itself, and sending
    // the entry as well would add it twice.
    void AddEffect(const ChCliTargetEffect& e, bool filling) {
        if (e.skill == kGmEffectTallySkill) {
            if (!FrameGetChild(frameId, kGmEffectTally)) Create(kGmEffectTally, TallyIconProc, agent);
            return;
        }
        // Skill ids come from the server: one outside the table gets no icon.
        const ConstSkillRow* row = Row(e.skill);
        if (!row) {
            LogPrintA(2, "GmEffect: effect %u of unknown skill %u", e.buffId, e.skill);
            return;
        }
        const u32 id = kGmEffectSkillBase + e.skill;
        if (const u32 icon = FrameGetChild(frameId, id)) {
            // A fill hands further instances to the icon made a moment ago.
            if (filling) FrameSendMessage(icon, kIconMsgSet, uintptr_t(&e), 0);
        } else {
            const IconCreate c{agent, e.skill};
            if (const u32 icon = Create(id, EffectIconProc, uintptr_t(&c))) FrameSendMessage(icon, kIconMsgSet, uintptr_t(&e), 0);
        }
        if (row->type != 8) GmHelpGuideNoteSkill(e.skill);
    }

    // One icon per effect, keyed by its id. The limit on the id bounds the child id built from it,
    // and an effect already shown is skipped.
    void AddUpkeep(const ChCliSourceEffect& e) {
        if (!e.target || e.buffId > 0xFFFFFF) {
            LogPrintA(2, "GmEffect: maintained effect %u (target %u) can't be shown", e.buffId, e.target);
            return;
        }
        if (FrameGetChild(frameId, kGmEffectUpkeepBase + e.buffId)) return;
        const UpkeepCreate c{agent, &e};
        Create(kGmEffectUpkeepBase + e.buffId, UpkeepIconProc, uintptr_t(&c));
    }

    // Makes an icon, places it and sorts it in. Returns 0 if the icon is already gone again, so
    // callers must check before they send it anything.
    u32 Create(u32 id, FrProc proc, uintptr_t param) {
        KV_ASSERTM(!FrameGetChild(frameId, id), "GmEffect: an icon made twice");
        // 0x700 adds to 0x300 the bit 0x400, which the icon reads for its font and its pop-in
        // size.
        const u32 icon = FrameCreate(frameId, (Style(frameId) & GM_EFFECT_SMALL) ? 0x700 : 0x300, id, proc, param, nullptr);
        // The icon may have asked to go at once (a counter of 0).
        if (!FrameIdIsLive(icon) || !FrameGetChild(frameId, id)) return 0;
        // The counter only rises, so the icon made or activated last lies on top.
        FrameSetLayer(icon, s32(layer++));
        FrameSendMessage(icon, kIconMsgPlace, corner, 0);
        // Marks the icon for Activate, which then assigns a group and plays the first pop-in.
        FrameSetUserValue(icon, kGmEffectUnsorted);
        FrameSetRelation(icon, 1, 0);
        Activate(icon, id);
        return icon;
    }

    // Moves the icon to the end of its sort group and pops it in if it moved or is new. With
    // groups 4, 4, 9, an update of the first icon puts it behind the second; an update of the
    // second moves nothing.
    void Activate(u32 icon, u32 kind) {
        bool changed = false;
        u32 group = FrameGetUserValue(icon);
        // The group is worked out once and kept as the frame's user value; later calls only read
        // it.
        if (group == kGmEffectUnsorted) {
            if (kind == kGmEffectTally)
                group = 0;
            else if (kind == kGmEffectCounter)
                group = 2;
            else if (kind == kGmEffectMorale)
                group = 1;
            else if (kind < kGmEffectUpkeepBase) {
                const ConstSkillRow* row = Row(kind - kGmEffectSkillBase);
                const u32 type = row ? row->type : 0;
                group = GmEffectSkillGroup(type);
                if (group == kGmEffectUnsorted)
                    LogPrintA(2,
                              "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. "
                              "(Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                              type, kind - kGmEffectSkillBase);
            } else {
                // Maintained effects share one group, so they stand in the order in which they
                // were last activated.
                group = 3;
            }
            FrameSetUserValue(icon, group);
            changed = true;
        }
        // The first icon of a higher group, before which this one belongs; 0 means it goes last.
        // Icons of the same group don't count, so it lands behind them.
        u32 successor = 0;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) < kGmEffectIconEnd && FrameGetUserValue(c) > group) {
                successor = c;
                break;
            }
        if (successor != FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, icon) && successor != icon) {
            FrameSetRelation(icon, 1, successor);
            Relayout();
            changed = true;
        }
        if (changed) {
            FrameSendMessage(icon, kIconMsgPopIn, 0, 0);
            FrameSetLayer(icon, s32(layer++));
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Children numbered past the icon range aren't icons and are left alone.
        if (!n || n->childId >= kGmEffectIconEnd) return;
        const u32 icon = FrameGetChild(frameId, n->childId);
        if (!icon) return;
        if (n->code == kNotifyChanged)
            Activate(icon, n->childId);
        else if (n->code == kNotifyGone) {
            FrameDestroy(icon);
            // Closes the gap that the destroyed icon leaves.
            Relayout();
        }
    }

    // Derives the corner bits from the window's centre and shape. Example: 52 by 300 at (1500,
    // 100) in a parent of 1600 by 1200 has its centre at (1526, 250), which gives 1, 2 and 4, so
    // corner 7.
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        const float cx = p->x + p->width / 2, cy = p->y + p->height / 2;
        u32 c = 0;
        if (cx >= p->parentWidth / 2) c |= 1;
        if (cy < p->parentHeight / 2) c |= 2;
        if (p->height > p->width) c |= 4;
        if (c == corner) return;
        corner = c;
        // The icons need the new corner for their tooltips, and the layout for the direction in
        // which they run.
        for (u32 i = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); i; i = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, i))
            if (FrameGetChildId(i) < kGmEffectIconEnd) FrameSendMessage(i, kIconMsgPlace, corner, 0);
        Relayout();
    }

    // The largest square that fits, up to maxSize. At least 1, so the divisions by it can't hit
    // zero in a collapsed window.
    float IconSize(float w, float h) const { return std::max(1.0f, std::min({w, h, maxSize})); }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight, e = IconSize(W, H);
        const u32 cols = u32(std::floor(W / e)), rows = u32(std::floor(H / e));
        const bool tall = H > W;
        // Icons start at the side named by the corner bits and run away from it.
        const float x0 = (corner & 1) ? W - e : 0, dx = (corner & 1) ? -e : e;
        const float y0 = (corner & 2) ? 0 : H - e, dy = (corner & 2) ? e : -e;
        u32 n = 0;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c)) {
            if (FrameGetChildId(c) >= kGmEffectIconEnd) continue;
            u32 along = n, across = 0;
            // A wide window fills rows first, a tall one columns first. Example: 200 by 110 with
            // size 52 has 3 columns and 2 rows, so icon 4, counted from 0, is second along in the
            // second row. With one line there is no wrapping, and further icons run past the edge.
            if (!tall && rows > 1 && cols) along = n % cols, across = n / cols;
            if (tall && cols > 1 && rows) along = n % rows, across = n / rows;
            const float x = tall ? x0 + dx * float(across) : x0 + dx * float(along);
            const float y = tall ? y0 + dy * float(along) : y0 + dy * float(across);
            FrameSetRect(c, {x, y}, {e, e});
            ++n;
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        if (Style(frameId) & GM_EFFECT_KEEP_SIZE) {
            *m->out = {m->availableWidth, m->availableHeight};
            return;
        }
        const float W = m->availableWidth, H = m->availableHeight, e = IconSize(W, H);
        const float cols = std::floor(W / e), rows = std::floor(H / e);
        float n = 0;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) < kGmEffectIconEnd) ++n;
        // Uses the full short side first and grows along the long one. Example: 5 icons of 52 in
        // 400 by 110 have 2 rows, need 3 columns and answer 156 by 104.
        if (H <= W)
            *m->out = {(cols > 1 && rows > 0 ? std::ceil(n / rows) : 1) * e, std::min(rows, n) * e};
        else
            *m->out = {std::min(cols, n) * e, (rows > 1 && cols > 0 ? std::ceil(n / cols) : 1) * e};
    }

    void Relayout() {
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
    }

    u32 agent = 0, layer = 0, corner = 0;
    float maxSize = 52;
};

}  // namespace

u32 GmEffectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Window>::Proc(info, w, l);
}

// The order of skill icons by skill type. Groups 0 to 3 belong to the tally, morale, counter and
// maintained icons, so these start at 4.
u32 GmEffectSkillGroup(u32 type) {
    switch (type) {
        case 3: return 9;
        case 4: return 5;
        case 5: return 7;
        case 6: return 12;
        case 8: return 4;
        case 10: return 8;
        case 12: return 11;
        case 19: return 10;
        case 22: return 6;
        // Types 1 to 29 without a place of their own share the last group, 13. Others stay
        // unsorted, which makes Activate log them.
        default: return type >= 1 && type <= 29 ? 13 : kGmEffectUnsorted;
    }
}

// A fifth of the time, between 2 and 4 s: 5 s gives 2, 15 s gives 3 and 60 s gives 4.
float GmEffectBlinkLead(float remaining) {
    return std::clamp(remaining * 0.2f, 2.0f, 4.0f);
}

namespace {

const EffectIcon* IconOf(u32 icon) {
    return UiCtlInstanceOf<EffectIcon>(icon, EffectIconProc);
}

}  // namespace

// Copies the values out, so the view doesn't follow later changes. If the frame is no effect icon,
// out is left untouched.
bool GmEffectIconGetView(u32 icon, GmEffectIconView* out) {
    const EffectIcon* e = IconOf(icon);
    if (!e) return false;
    *out = {e->skill, u32(e->instances.size()), e->tooltipLevel, e->full, e->elapsed, e->end, e->nextBlink, e->alpha};
    return true;
}

// Returns 0 both for a frame that is no effect icon and for an icon without a valid caster.
u32 GmEffectIconCaster(u32 icon) {
    const EffectIcon* e = IconOf(icon);
    return e ? e->Caster() : 0;
}

