// The character view's record and life, the per-agent data that outlives it,
// and the nine view operations.
#include "avatars/AvChar.h"

#include "avatars/AvApi.h"
#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvMusic.h"
#include "avatars/AvSeq.h"
#include "avatars/AvShadow.h"
#include "avatars/AvSound.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliBase.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "client/PyCli.h"
#include "client/PyCliParty.h"
#include "const/ConstColor.h"
#include "engine/agent/AgApi.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <algorithm>
#include <cstdarg>
#include <new>
#include <vector>

using IAgentView::CCharData;
using IAgentView::CharMeter;

// The words of a character record the view reads (a player's data words, or
// a non-player record as message 87 gives it).
namespace {
// Indexes into the array of 32-bit words that ChCliGetCharRecord returns.
constexpr u32 kRecordAppearance = 3;
constexpr u32 kRecordFlags = 4;
constexpr u32 kRecordClass = 5;
constexpr u32 kRecordSlot = 6;
}  // namespace

namespace IAvChar {

// State shared by the whole module. The table is indexed directly by agent id and holds null for
// an id that has never had data. The records come from the pool, so they go back to it and are not
// deleted.
struct State {
    std::vector<CCharData*> data;
    TPool dataPool;
    CCharView* nullView = nullptr;
    float castOverride = __builtin_inff();
};

// Built on first use, so the data functions work even before AvCharStartup has run.
State& S() {
    static State s;
    return s;
}

// Red sits in the lowest byte and alpha in the highest: Rgba(255, 0, 0) is 0xFF0000FF. The
// channels are not masked, so each must fit in 8 bits.
u32 Rgba(u32 r, u32 g, u32 b, u32 a = 255) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// The agent's base record in the character client, when it keeps one.
bool Living(u32 agent) {
    u32 kind = 0;
    void* info = nullptr;
    // Agent 0 is turned away before the query. The agent must be known, of kind 1 and have an info
    // pointer; the character client is asked about an agent only after this test.
    return agent && AgGetAgentInfo(agent, &kind, &info) && kind == 1 && info;
}

// The callers pass arrays from their own stack, so the words are valid only until their function
// returns.
void Notify(u32 code, const u32* words) {
    AvNotify(code, reinterpret_cast<uintptr_t>(words));
}

}  // namespace IAvChar

using namespace IAvChar;

// Per-agent data.

CCharData* AvCharDataFetch(u32 agentId) {
    // The range check comes first because the id sizes the table below; a bad id would otherwise
    // grow it without bound.
    if (agentId == 0 || agentId > kAgMaxAgentId) {
        LogPrintKeyedA(2, reinterpret_cast<uintptr_t>("AvCharData"), 0, "AvChar: no data for agent id %u", agentId);
        return nullptr;
    }
    State& s = S();
    // Grows in blocks of 64: id 70 gives 128 entries. Only the pointers move when the vector
    // grows, not the records, so the persistent pointer a view keeps stays valid.
    if (s.data.size() <= agentId) s.data.resize((agentId / 64 + 1) * 64, nullptr);
    CCharData*& d = s.data[agentId];
    // The record is made on first request, so every setter that goes through here also creates the
    // data of an agent that has no view yet.
    if (!d) d = new (PoolAlloc(&s.dataPool, sizeof(CCharData), "IAgentView::CCharData")) CCharData();
    return d;
}

// Unlike AvCharDataFetch this creates nothing and logs nothing: an unknown id, 0 included, just
// gives null. The getters use it so that asking about an agent leaves no record behind.
const CCharData* AvCharDataFind(u32 agentId) {
    const State& s = S();
    return agentId < s.data.size() ? s.data[agentId] : nullptr;
}

u8 AvCharDataGetSlot(u32 agentId) {
    const CCharData* d = AvCharDataFind(agentId);
    // 255 stands for a slot that is not known.
    return d ? d->slot : 255;
}

u8 AvCharDataGetStatus(u32 agentId, u32 which) {
    const CCharData* d = AvCharDataFind(agentId);
    return d ? (which ? d->statusB : d->statusA) : 0;
}

AvCharMeterInfo AvCharDataGetMeter(u32 agentId, u32 meter) {
    const CCharData* d = AvCharDataFind(agentId);
    // An agent without data reads as a full meter with maximum 0. The meter index is tested here
    // too, before it is used on the array.
    if (!d || meter > 1) return {1.0f, 0, 0.0f, 0.0f, 0};
    const CharMeter& m = d->meters[meter];
    // The fraction is the lesser of the two values, held to 0..1: with valueA 0.8 and valueB 1.1
    // it is 0.8. The stored values may lie outside that range.
    AvCharMeterInfo out = {std::clamp(std::min(m.valueA, m.valueB), 0.0f, 1.0f), m.maximum, m.rateB,
                           std::max(m.valueA, 0.0f), d->state};
    // State bit 0x10 forces fraction and rate to zero even if a later event stored new values; the
    // maximum and the valueA field are still reported.
    if (d->state & 0x10) out.fraction = out.rate = 0.0f;
    return out;
}

u32 AvCharDataGetState(u32 agentId) {
    const CCharData* d = AvCharDataFind(agentId);
    return d ? d->state : 0;
}

u32 AvCharDataInUse(u32 agentId) {
    // A record whose slot is still 255 counts as not in use, just like no record at all.
    return AvCharDataGetSlot(agentId) != 255 ? 1 : 0;
}

void AvCharDataSetGuild(u32 agentId, u16 guild) {
    if (CCharData* d = AvCharDataFetch(agentId)) d->guild = guild;
}

void AvCharDataSetSlot(u32 agentId, u8 slot) {
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    // Stored before the message goes out, so a listener that reads the slot back gets the new one.
    // The message is sent even when the value is the same as before.
    d->slot = slot;
    const u32 w[2] = {agentId, slot};
    Notify(UI_MSG_AGENT_INFO_CHANGED, w);
}

void AvCharDataSetStatus(u32 agentId, u8 a, u8 b) {
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    d->statusA = a;
    d->statusB = b;
    const u32 w[3] = {agentId, a, b};
    Notify(UI_MSG_AGENT_PROFESSIONS_CHANGED, w);
}

void AvCharDataSetColour(u32 agentId, u8 colour) {
    if (CCharData* d = AvCharDataFetch(agentId)) d->colour = colour;
}

void AvCharDataSetPose(u32 agentId, u8 pose) {
    if (CCharData* d = AvCharDataFetch(agentId)) d->pose = pose;
}

void AvCharDataSetMeterA(u32 agentId, u32 meter, float value, float rate) {
    // The index is tested before the fetch, so a meter above 1 neither creates a record nor
    // reaches past the two meters.
    CCharData* d = meter <= 1 ? AvCharDataFetch(agentId) : nullptr;
    if (!d) return;
    d->meters[meter].valueA = value;
    d->meters[meter].rateA = rate;
}

void AvCharDataSetMeterB(u32 agentId, u32 meter, float value) {
    if (CCharData* d = meter <= 1 ? AvCharDataFetch(agentId) : nullptr) d->meters[meter].valueB = value;
}

void AvCharDataSetMeterRateB(u32 agentId, u32 meter, float rate) {
    if (CCharData* d = meter <= 1 ? AvCharDataFetch(agentId) : nullptr) d->meters[meter].rateB = rate;
}

void AvCharDataSetMeterMax(u32 agentId, u32 meter, u32 maximum) {
    // Changes the maximum alone and leaves the stored fractions as they are; AvCharMeterSetMax is
    // the function that rescales them.
    if (CCharData* d = meter <= 1 ? AvCharDataFetch(agentId) : nullptr) d->meters[meter].maximum = maximum;
}

void AvCharDataAddMeter(u32 agentId, u32 meter, float delta, u32 addFlags) {
    // Flag 1 suppresses the change for both meters, flag 2 for health (meter 1) only.
    if (meter > 1 || (addFlags & 1) || (meter == 1 && (addFlags & 2))) return;
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    CharMeter& m = d->meters[meter];
    // Counts from the lesser value, which is the one shown. With valueA 0.6, valueB 0.9 and a
    // delta of -0.1, valueB becomes 0.5 and the loss shows; taken from 0.9 it would give 0.8 and
    // the meter would stay at 0.6. The result is not clamped here, the readers do that.
    m.valueB = std::min(m.valueA, m.valueB) + delta;
}

namespace {

// Zeroing valueB is enough to empty the meter, since readers take the lesser of the two values.
// valueA and the maximum stay.
void ZeroMeters(CCharData* d) {
    for (CharMeter& m : d->meters) m.rateB = m.valueB = 0.0f;
}

}  // namespace

void AvCharDataSetState(u32 agentId, u32 state, u32 notify) {
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    if (state & 0x10) ZeroMeters(d);
    d->state = state;
    if (notify) {
        // The second word holds the watched bits of the new state, the third says which of them to
        // look at. Here that is the whole mask 0x8892, whether or not a bit differs from before.
        const u32 w[3] = {agentId, state & 0x8892, 0x8892};
        Notify(UI_MSG_AGENT_STATE_CHANGED, w);
    }
}

void AvCharDataChangeState(u32 agentId, u32 state, u32 notify) {
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    // Taken before the state is overwritten below; afterwards the difference would be lost.
    const u32 changed = d->state ^ state;
    // Meters are emptied only on entering 0x10, so repeating the state does not wipe values stored
    // since. AvCharDataSetState empties them each time.
    if ((state & 0x10) && !(d->state & 0x10)) ZeroMeters(d);
    d->state = state;
    // Reports just the watched bits that differ: going from 0x10 to 0x12 sends state 0x12 with
    // mask 0x2. A change outside the mask, such as 0x4, is stored without a message.
    if (notify && (changed & 0x8892)) {
        const u32 w[3] = {agentId, state & 0x8892, changed & 0x8892};
        Notify(UI_MSG_AGENT_STATE_CHANGED, w);
    }
}

void AvCharDataReset(u32 agentId) {
    CCharData* d = AvCharDataFetch(agentId);
    if (!d) return;
    // The pose is the one value that survives a reset, so it is carried around the assignment of a
    // fresh record. The view's destructor does the same.
    const u8 pose = d->pose;
    *d = CCharData();
    d->pose = pose;
}

void AvCharMeterSetMax(CharMeter* m, u32 maximum) {
    const u32 b = m->maximum, a = maximum;
    // A maximum of 0 clears the whole meter, and it keeps the divisions below from dividing by
    // zero.
    if (a == 0) {
        *m = CharMeter();
        return;
    }
    // Without an earlier maximum the fractions cannot be turned into points, so they are kept as
    // they stand.
    if (b != 0) {
        // Works in points. Going from 100 to 150 at 0.5, the 50 points gain 50 and become 100 of
        // 150, about 0.67; the gain is capped so that it cannot pass full. Going from 150 to 100
        // at 0.5, the 75 points lose 50 and give 0.25. A shrinking maximum can leave a negative
        // fraction, which readers show as 0.
        const float fa = float(a), fb = float(b);
        for (float* v : {&m->valueA, &m->valueB})
            *v = a > b ? (fb * *v + std::min(fa - fb, fa - fb * *v)) / fa : (fb * *v + (fa - fb)) / fa;
        // Rates are fractions of the maximum too, so they are scaled to keep the same points: 0.03
        // of 100 becomes 0.02 of 150.
        m->rateA = m->rateA * fb / fa;
        m->rateB = m->rateB * fb / fa;
    }
    m->maximum = a;
}

// Module life.

void AvCharStartup() {
    AvModuleNote("AvCharStartup");
    State& s = S();
    s.castOverride = __builtin_inff();
    AvCharFrameStartup();
    // The agentless view has agent id 0 and never enters the view table. The test keeps the
    // existing one if startup runs again.
    if (!s.nullView) s.nullView = new CCharView(0, 0, 1, 0);
}

void AvCharShutdown() {
    AvModuleNote("AvCharShutdown");
    State& s = S();
    // The views go first: they hold animation sets, records and attachments.
    for (u32 id = AvGetViewTableCount(); id-- > 0;)
        if (AgentView* v = AvGetCharView(id)) AvRemoveView(v);
    // Not in the view table, so the loop above does not reach it.
    delete s.nullView;
    s.nullView = nullptr;
    AvCharQueueShutdown();
    // Must come after the views are gone, because a view's destructor still writes to its agent's
    // record.
    for (CCharData* d : s.data)
        if (d) PoolFree(&s.dataPool, d);
    // Swapping with an empty vector also gives back the storage, which clear() would not.
    std::vector<CCharData*>().swap(s.data);
    PoolFreeAll(&s.dataPool);
    AvCharBodyShutdown();
    AvCharFrameShutdown();
}

float& AvCharCastOverride() {
    return S().castOverride;
}

u32 AvCharDataTableSize() {
    return u32(S().data.size());
}

CCharView* AvCharNullView() {
    return S().nullView;
}

CCharView* AvCharView(u32 agentId) {
    // Views of kind 219 made elsewhere (tests' own) are not character views.
    return agentId ? dynamic_cast<CCharView*>(AvGetCharView(agentId)) : nullptr;
}

CCharView* AvCharCreate(u32 agentId, u32 characterId, u32 playerId) {
    // An agent that the character client does not know starts with allegiance 1.
    const u8 allegiance = Living(agentId) ? u8(ChCliGetAgentRelation(agentId)) : 1;
    auto* view = new CCharView(agentId, characterId, allegiance, playerId);
    // When the table refuses the view it still belongs to this function. Deleting it runs the full
    // destructor, which also resets the agent's lasting data unless the party flag is set.
    if (!AvAddView(view)) {
        delete view;
        return nullptr;
    }
    return view;
}

// The record.

CCharView::CCharView(u32 agent, u32 character, u8 allegianceValue, u32 player)
    : AgentView(agent, kAvKindChar),
      queue(ListLinkOffset(&IAgentView::ActionChar::queueLink)),
      running(ListLinkOffset(&IAgentView::ActionChar::queueLink)),
      characterId(character),
      attached(ListLinkOffset(&IAgentView::LinkObject::link)),
      playerId(player),
      triggers(ListLinkOffset(&IAgentView::CTrigger::viewLink)),
      allegiance(allegianceValue),
      events(ListLinkOffset(&IAgentView::EffectChar::viewLink)) {
    // The agentless view stops here: no body, no lasting data and no animation. Methods that can
    // run on it have to allow for those being absent.
    if (agent == 0) return;
    // The test for a zero player id comes first, so that a non-player is not taken for the own
    // character while the client's own player id is 0.
    if (playerId && playerId == MsCliGetPlayerId()) charFlags |= kCharOwn;
    BuildBody();
    if (CharDataUnpackField(6, ChCliGetAgentAppearance(agent)) == 1) charFlags |= kCharFootprintStyle;
    persistent = AvCharDataFetch(agent);
    if (persistent) {
        // The record's slot is used only while none is known, so a slot event that came before the
        // view wins. It is filled in before the copy below, so the lasting record and the working
        // copy agree.
        if (persistent->slot == 255)
            if (const u32* r = CharRecord()) persistent->slot = u8(r[kRecordSlot]);
        data = *persistent;
    }
    SetWeapons(0, 0);
    StartFidgetTimer();
    skill = 0;
    skillVariant = 0;
    healthBar.colour = Colour(0);
    if ((data.state & 0x4) && model) ModelAddEffect(model, 3);
    // The events that led to this state may have come before the view existed, so their visible
    // results are set up again from the stored state bits.
    if (data.state & 0x10) {
        charFlags |= kCharDead;
        SetGroundTilt(1);
    }
    if (data.state & 0x1000) HoldPose(1);
    else PlayKind(IdleKind());
    if (data.state & 0x200) StateProp(1);
    ComputePartyFlag();
}

CCharView::~CCharView() {
    // The agent's record stays in the table but goes back to its defaults, except for the pose.
    // Party members keep theirs, so a view made later for the same agent starts with the old
    // values.
    if (persistent && !(charFlags & kCharParty)) {
        const u8 pose = persistent->pose;
        *persistent = CCharData();
        persistent->pose = pose;
    }
    for (HHandle h : sounds) {
        SndStop(h, 250);
        HandleClose(h);
    }
    sounds.clear();
    if (channel) StopChannel();
    if (voice) HandleClose(voice);
    voice = nullptr;
    AvCharFreeEvents(this);
    while (IAgentView::ActionChar* a = ListFirst(queue)) Retire(a);
    while (IAgentView::ActionChar* a = ListFirst(running)) Retire(a);
    AvCharDropPending(this);
    if (IsDead() || (charFlags & kCharDeathPending)) AvItemHolderGone(agentId);
    if (IsPlayer() && (animFlags & 0x2)) AvMusicRemoveCue(agentId);
    // Gives back the count that SetPartyFlag raises for a party member in combat; without this the
    // counter would stay too high after the view is gone.
    if ((charFlags & kCharCombat) && (charFlags & kCharParty)) AvCharCounterLower();
    // The pet goes with its character.
    if (charFlags & kCharProfPet) EndProfessionPet();
    while (IAgentView::CTrigger* t = ListFirst(triggers)) AvTriggerCancel(t);
    RemoveAllExcept(~0u, 1);
    if (bodySet) AvCharAnimRelease(bodySet);
    if (morphSet) AvCharAnimRelease(morphSet);
    if (body) HandleClose(body);
    if (morphModel) HandleClose(morphModel);
    if (shadow) AvShadowDestroy(shadow);
    shadow = nullptr;
    AvCharBarRelease(this);
}

const u32* CCharView::CharRecord() const {
    return Living(agentId) ? ChCliGetCharRecord(agentId) : nullptr;
}

u32 CCharView::RecordFlags() const {
    const u32* r = CharRecord();
    // No record reads as no flags, so callers can test bits without checking for null.
    return r ? r[kRecordFlags] : 0;
}

u32 CCharView::ClassValue() const {
    const u32* r = CharRecord();
    return r ? r[kRecordClass] : 0;
}

u32 CCharView::StatusA() const {
    // A status value received from an event goes first. The record's class word stands in only
    // when one of the flag bits 0x2030 is set.
    if (data.statusA) return data.statusA;
    return (RecordFlags() & 0x2030) ? ClassValue() : 0;
}

const char16_t* CCharView::NameCoded() const {
    if (!Living(agentId)) return nullptr;
    return TextChars(ChCliGetAgentName(agentId));
}

void CCharView::Warn(const char16_t* format, ...) {
    char16_t line[256];
    va_list args;
    va_start(args, format);
    StrVPrintfW(line, 256, format, args);
    va_end(args);
    const char16_t* name = NameCoded();
    // The finished line is passed as an argument, not as the format, so a percent sign in it is
    // not expanded a second time. Without a name the agent id identifies the character.
    if (name) AvLogText(2, name, u"%s", line);
    else LogPrintW(2, u"Character %u: %s", agentId, line);
}

// Picks the colour from the case alone, and the first rule that fits wins: players in view mode 0,
// then team colours in view mode 1, then grey, then allegiance. Players in view mode 0 therefore
// keep their colour when dead.
u32 AvCharColour(const AvCharColourCase& c) {
    if (c.player && c.viewMode == 0) {
        if (c.own) return Rgba(64, 255, 64);
        return c.playerWord1 > 1 ? Rgba(96, 96, 255) : Rgba(155, 190, 255);
    }
    // An index above 7 counts as 0, no team colour, so the team table is asked only for 1 to 7.
    const u32 index = c.colourIndex > 7 ? 0 : c.colourIndex;
    if (c.viewMode == 1 && c.teamColours && index) {
        u32 pair[2] = {};
        ConstColorGetTeam(pair, index);
        const u32 t = pair[c.variant ? 1 : 0];
        // The table keeps red in bits 16 to 23, the reverse of Rgba, so the channels are taken
        // apart and packed again: 0xFF8000 becomes 0xFF0080FF.
        u32 r = (t >> 16) & 0xFF, g = (t >> 8) & 0xFF, b = t & 0xFF;
        // The dead keep their team's hue at three quarters of its brightness: 200 becomes 150.
        if (c.dead) {
            r = r * 3 / 4;
            g = g * 3 / 4;
            b = b * 3 / 4;
        }
        return Rgba(r, g, b);
    }
    // Reached without a team colour: when there are several teams, allegiance 3 is shown grey
    // instead of the red below.
    if (c.viewMode == 1 && c.teamColours && c.teams > 1 && c.allegiance == 3) return Rgba(160, 160, 160);
    if (c.dead) return Rgba(160, 160, 160);
    return c.allegiance == 3 ? Rgba(255, 0, 0) : c.allegiance == 6 ? Rgba(160, 255, 0) : Rgba(0, 255, 0);
}

u32 CCharView::Colour(u32 variant) const {
    AvCharColourCase c = {};
    c.viewMode = AvGetViewMode();
    c.teamColours = (AvGetDisplayFlags() & 0x40000) ? 1 : 0;
    c.allegiance = allegiance;
    c.player = IsPlayer();
    c.own = (charFlags & kCharOwn) ? 1 : 0;
    // A player whose record is missing leaves the word at 0 and gets the same colour as one whose
    // word is 1 or less.
    if (c.player && !c.own)
        if (const ChCliPlayerData* p = ChCliGetPlayerRecord(playerId)) c.playerWord1 = p->words[1];
    c.dead = IsDead();
    c.colourIndex = data.colour;
    c.variant = variant;
    // The team queries hold only in an instance with teams.
    if (c.viewMode == 1 && c.teamColours && MsCliGetInstanceType() == kMsCliInstanceTeams)
        c.teams = MsCliGetTeamCount();
    return AvCharColour(c);
}

void CCharView::SetAttackTiming(float time, float speed) {
    // Both values are refused together, so the earlier timing stays complete.
    if (time == 0.0f || speed == 0.0f) {
        // From the server: a zero timing would divide strikes by zero.
        Warn(u"strike timing %g, %g refused", double(time), double(speed));
        return;
    }
    attackTime = time;
    attackSpeed = speed;
}

void CCharView::SetFocusState(u32 on) {
    if (on) charFlags |= kCharFocus;
    else charFlags &= ~kCharFocus;
}

void CCharView::SetGuild(u16 guild) {
    const bool changed = data.guild != guild;
    data.guild = guild;
    // Written to both copies, so that the value outlives this view. The agentless view has no
    // lasting record.
    if (persistent) persistent->guild = guild;
    if (changed) RefreshTint();
}

void CCharView::SetColourIndex(u8 index) {
    const bool changed = data.colour != index;
    data.colour = index;
    if (persistent) persistent->colour = index;
    if (changed) RefreshTint();
}

void CCharView::SetPose(u8 pose) {
    data.pose = pose;
    if (persistent) persistent->pose = pose;
}

void CCharView::SetPartyFlag(bool on) {
    const bool was = (charFlags & kCharParty) != 0;
    if (on) charFlags |= kCharParty;
    else charFlags &= ~kCharParty;
    // The counter moves only on a real change of the flag during combat, so raises and lowers stay
    // paired however often the party refreshes the view.
    if (was != on && (charFlags & kCharCombat)) {
        if (on) AvCharCounterRaise();
        else AvCharCounterLower();
    }
}

void CCharView::ComputePartyFlag() {
    const u32 rf = RecordFlags();
    if (AvGetViewMode() == 1) {
        // A player's character is a member when its player is in the own
        // party's player list; any other agent (henchman, hero, minion) when
        // the party lists it now: the party refreshes the views as it changes.
        if (IsPlayer()) {
            SetPartyFlag(PyCliPartyFindPlayerEntry(PyCliGetPartyId(), playerId, nullptr) != 0);
        } else {
            SetPartyFlag(PyCliIsPartyAgent(agentId) != 0);
        }
    } else if (IsPlayer() || (rf & 0x10)) {
        // Outside view mode 1, players and agents with record flag 0x10 count as members. For
        // other agents the flag is left as it was, not cleared.
        SetPartyFlag(true);
    }
}

// The nine operations.

void CCharView::GetRingStyle(u32 flag, RingStyle* out) {
    const u32 c = Colour(0) & 0x00FFFFFF;
    // The colour's own alpha is replaced: 192 with the flag, 96 without.
    out->colour = c | ((flag ? 192u : 96u) << 24);
    out->kind = (AvGetDisplayFlags() & 0x40000) && allegiance == 3 ? 0 : 1;
}

// The order matters: view mode first, then the own guild, so the alliance text can apply only to
// another guild in view mode 0.
u32 AvCharGuildTextId(u32 viewMode, u32 ownGuild, u32 guildTest, u32 guildFlags) {
    if (viewMode != 0) return 2067;
    if (ownGuild) return 2068;
    return guildTest && guildFlags > 1 ? 32577 : 2067;
}

void CCharView::GetLabels(AgentLabel* name, AgentLabel* title) {
    const u32 c = Colour(1);
    const u16* coded = reinterpret_cast<const u16*>(NameCoded());
    const u16* text = coded;
    // The plain name is the fallback: it stays when there is no guild, when the tag is missing or
    // empty, and for the own character while ChCliGetOwnText answers nonzero.
    if (coded && IsPlayer() && data.guild && !((charFlags & kCharOwn) && ChCliGetOwnText())) {
        const char16_t* tag = GuCliGetGuildTag(data.guild);
        if (tag && tag[0]) {
            const u32 id = AvCharGuildTextId(AvGetViewMode(), data.guild == GuCliGetOwnGuildIndex(),
                                             GuCliIsGuildInAlliance(data.guild), GuCliGetGuildValue(data.guild));
            text = TextFormat(id, {TextCoded(10, coded), TextStr(8, tag)});
        }
    } else if (coded && !IsPlayer() && IsDead()) {
        text = TextFormat(2027, {TextCoded(10, coded)});
    }
    if (name) *name = {TextChars(text), 0, c, (c & 0x00FFFFFF) | (192u << 24), 0};
    // Cleared first, so a caller gets an empty title for every character that has none. Either
    // output pointer may be null.
    if (title) *title = {};
    if (title && IsPlayer() && AvGetViewMode() == 0) {
        // The tier comes from the server: only a tier the table holds is named.
        const u32 tier = ChCliGetPlayerTier(playerId);
        const u32 form = CharDataUnpackField(kCharFieldForm, ChCliGetAgentAppearance(agentId));
        const u16* tierName = tier && tier < ChCliTitleTierCount() ? ChCliGetTitleTierName(tier, form, 0) : nullptr;
        if (tierName && tierName[0]) {
            const u32 dim = Rgba((c & 0xFF) * 3 / 4, ((c >> 8) & 0xFF) * 3 / 4, ((c >> 16) & 0xFF) * 3 / 4);
            *title = {TextChars(tierName), 0, dim, 0, 0};
        }
    }
}

s32 CCharView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
    if (!maxOpacity) return 0;
    const float h = Height();
    // A living body is hit in its middle part, a dead one in a low slab. At z 0 and height 100 the
    // ranges are -80 to -20 and -20 to 0; bottom is the smaller z.
    const float bottom = IsDead() ? position.z - 0.2f * h : position.z - 0.8f * h;
    const float top = IsDead() ? position.z : position.z - 0.2f * h;
    return MathIntersectRayCylinder(position, origin, Radius(), bottom, top, direction, distance) ? 1 : 0;
}

u32 AvCharMatch(u32 filter, const AvCharMatchCase& c, float* weight) {
    *weight = 0.0f;
    if (c.recordFlags & 0x10000) return 0;
    const u32 a = c.allegiance;
    // Also guards the shifts below, where an allegiance of 0 would wrap a - 1 to a huge count.
    const bool known = a >= 1 && a <= 6;
    // These cases bypass the kind and allegiance test, not the checks after it.
    const bool skip = ((filter & 0x100) && c.player) || ((filter & 0x20) && (c.recordFlags & 0x10)) ||
                      ((filter & 0x4) && (c.charFlags & kCharNpcProp));
    if (!skip) {
        // The filter bit that admits each allegiance, by index: allegiance 3 needs 0x8. Entry 0 is
        // filler.
        static constexpr u32 kBits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
        if (!(kAvKindChar & filter) || !known || !(filter & kBits[a])) return 0;
    }
    // The dead match only with record flag 0x8. Exclusion bits then run from 0x800 for allegiance
    // 1 to 0x10000 for 6; for the living they run from 0x40000 to 0x800000.
    if (c.charFlags & kCharDead) {
        if (!(c.recordFlags & 0x8)) return 0;
        if (known && (filter & (0x800u << (a - 1)))) return 0;
        if ((filter & 0x20000) && (c.state & 0x4)) return 0;
        if (filter & 0x4000000) *weight = 1.0f;
    } else if (known && (filter & (0x40000u << (a - 1)))) {
        return 0;
    }
    if ((filter & 0x2000000) && (c.charFlags & kCharFocus)) return 0;
    if ((filter & 0x8000000) && a == 6) *weight = 1.0f;
    return 1;
}

u32 CCharView::Match(u32 filter, float* weight) {
    const AvCharMatchCase c = {allegiance, IsPlayer() ? 1u : 0u, RecordFlags(), charFlags, data.state};
    return AvCharMatch(filter, c, weight);
}

void CCharView::Update(float seconds) {
    AgentView::Update(seconds);
    UpdateDistanceFade();
    if (charFlags & kCharFocus) AvSetFocusPoint(position);
    WaterCheck();
    RunEvents();
    CheckQueue();
    FollowSounds();
    const u32 m = MovementKind();
    if (m == kCharKindNone) {
        // Standing still changes the animation only when a moving one is playing, so other
        // sequences are not cut off by the idle one.
        if (animFlags & kAnimMoving) {
            if (IsPlayer()) StartFidgetTimer();
            PlayKind(IdleKind());
            if (charFlags & kCharInWater)
                if (Ghost* g = GhostFindFollower(agentId)) GhostPlay(g, 0xc45a93e0);
        }
    } else if (m != animKind && kCharAnimKinds[m].priority >= Priority()) {
        // Taken only when the new movement kind ranks at least as high as what plays now; a busier
        // animation keeps going and the test repeats on the next update.
        PlayKind(m);
        if (charFlags & kCharInWater)
            if (Ghost* g = GhostFindFollower(agentId)) GhostPlay(g, 0x58ef8db8);
    }
    if ((charFlags & kCharOwn) && !AvIsSpectating()) FootprintTrail();
    AdvanceOpacity(seconds);
    EndEmoteProps();
    // The steps below would refill the meters of a dead character and redraw its bar.
    if (IsDead()) return;
    RegenerateMeters(seconds);
    UpdateHealthBar();
}

s32 CCharView::Render(s32 hidden, float seconds, TArray<HModel>* models) {
    AgentView::Render(hidden, seconds, models);
    // A scale of 0 counts as normal speed.
    const float s = animScale == 0.0f ? 1.0f : animScale;
    float elapsed = seconds * s;
    // Written as a negated range test so that NaN fails it as well; a plain comparison for too
    // small or too large would let NaN through.
    if (!(elapsed >= 0.0f && elapsed < 10000.0f)) {
        // A long stall of the frame (a suspended machine): the frame goes on
        // without advancing the animation.
        LogPrintA(2, "scale=%g elapsed=%g", double(s), double(seconds));
        elapsed = 0.0f;
    }
    StartPendingSequence();
    if (hidden) {
        if (shadow) AvShadowDestroy(shadow);
        shadow = nullptr;
        // A hidden model still gets its time, without a draw list, so its animation is at the
        // right point when it shows again.
        if (model) ModelRender(model, nullptr, elapsed, 0);
        return 0;
    }
    UpdateShadow(seconds);
    if (model) {
        ModelRenderList drawn;
        // With shadowDrew set the model is drawn with zero time, so this call does not advance it.
        ModelRender(model, &drawn, shadowDrew ? 0.0f : elapsed, 0);
        // The manager closes its frame list: each entry carries a reference.
        for (HGrModel m : drawn) models->Add(HandleDuplicate(m));
    }
    DrawHealthBar(models);
    // The tint is refreshed once, on the first frame that is really drawn; hidden frames return
    // before this.
    if (!(flags & ViewPosed)) {
        flags |= ViewPosed;
        RefreshTint();
    }
    return 1;
}

// What other modules read of the views.

u32 AvCharGetAllegiance(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    // Answers 0 without a view, while AvGetCharAllegiance answers 7; callers of the two must test
    // for different values.
    return v ? v->allegiance : 0;
}

// The level is the view's slot byte: the character record's byte at first,
// then each slot event's; 255 (not known) counts as 0.
u32 AvCharGetLevel(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v && v->data.slot != 255 ? v->data.slot : 0;
}

u32 AvCharGetFlags(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->charFlags : 0;
}

u32 AvCharGetInfoFlags(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->RecordFlags() : 0;
}

void AvCharSetFocusState(u32 agentId, u32 focus) {
    if (CCharView* v = AvCharView(agentId)) v->SetFocusState(focus);
}

void AvCharDrainAgentless() {
    if (CCharView* v = AvCharNullView()) v->Drain();
}

void AvCharLeaveCinematic(u32 agentId) {
    CCharView* v = AvCharView(agentId);
    if (!v) return;
    v->EndHeldSequence();
    v->RefreshHeldObjects();
}

namespace IAvChar {

// Meter i of a view's working copy, else of the agent's record.
AvCharMeterInfo ViewMeter(u32 agentId, u32 i) {
    const CCharView* v = AvCharView(agentId);
    if (!v) return AvCharDataGetMeter(agentId, i);
    const CharMeter& m = v->data.meters[i];
    // With state bit 0x10 the last fraction is reported as 1, where AvCharDataGetMeter passes on
    // the stored valueA.
    if (v->data.state & 0x10) return {0.0f, m.maximum, 0.0f, 1.0f, v->data.state};
    return {std::clamp(std::min(m.valueA, m.valueB), 0.0f, 1.0f), m.maximum, m.rateB, std::max(m.valueA, 0.0f),
            v->data.state};
}

}  // namespace IAvChar

AvCharMeterInfo AvGetCharHealth(u32 agentId) {
    return ViewMeter(agentId, 1);
}

AvCharMeterInfo AvGetCharEnergy(u32 agentId) {
    return ViewMeter(agentId, 0);
}

u8 AvGetCharSlot(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->data.slot : AvCharDataGetSlot(agentId);
}

u8 AvGetCharAllegiance(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->allegiance : 7;
}

u32 AvGetStateFlags(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->data.state : AvCharDataGetState(agentId);
}

u32 AvGetCharPlayerId(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->playerId : 0;
}

s32 AvIsPlayerChar(u32 agentId) {
    const CCharView* v = AvCharView(agentId);
    return v && v->playerId ? 1 : 0;
}

u32 AvGetCharColor(u32 agentId, u32 variant) {
    const CCharView* v = AvCharView(agentId);
    return v ? v->Colour(variant) : 0;
}

// The composites' character calls.

namespace IAvChar {

u32 Look(u32 agent) {
    // The top byte is the size in percent, so an agent without a record gets 100 and zero in the
    // other bits.
    if (!Living(agent)) return 100u << 24;
    const u32 w = ChCliGetAgentLook(agent);
    // A scale of 0 percent would make a creature of no size: it counts as 100.
    return (w >> 24) ? w : (w & 0x00FFFFFF) | (100u << 24);
}

u32 ClassRecord(u32 characterId, u32* modelFile, u32* textureFile) {
    // Looked up by character id, not agent id, so there is no test for a living agent.
    return ChCliGetCharacterRecord(characterId, modelFile, textureFile);
}

u32 Flags(u32 agent) {
    if (!Living(agent)) return 0;
    const u32* r = ChCliGetCharRecord(agent);
    return r ? r[kRecordFlags] : 0;
}

u32 CompositeData(u32 agent, u32* iterator, u32* geometry) {
    // 0 is also the answer for an agent that the character client does not know.
    if (!Living(agent)) return 0;
    return ChCliNextAgentModelValue(agent, iterator, geometry);
}

}  // namespace IAvChar

const CpsCharacterCalls* AvCharCharacterCalls() {
    // The table is static, so the returned pointer stays valid for the life of the program.
    static const CpsCharacterCalls calls = {Look, ClassRecord, Flags, CompositeData};
    return &calls;
}
