#pragma once
// The character view: the visible side of a living agent (player character,
// creature, pet). Its body is a composite model that plays one of 63
// animation kinds, wears its equipment, carries attached objects and plays
// the agent model's actions in order, timed by triggers. Next to each view
// stands the agent's CCharData, which outlives the view. Game thread only.
//
// The module is split: AvChar.cpp (record, life, per-agent data, the nine
// operations), AvCharPlay.cpp (animation kinds and playback),
// AvCharBody.cpp (body, equipment, attached objects), AvCharQueue.cpp
// (actions, dispatcher, triggers).

#include "avatars/AvAgent.h"
#include "avatars/AvCharAnim.h"
#include "avatars/AvTrigger.h"
#include "avatars/CpsApi.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

#include <vector>

class CCharView;
struct AgentShadow;

namespace IAgentView {

struct CharMeter {
    float rateA = 0.0f, rateB = 0.0f;
    float valueA = 1.0f, valueB = 1.0f;
    u32 maximum = 0;
};

struct CCharData {
    u16 guild = 0;
    u8 statusA = 0, statusB = 0;
    u8 slot = 255;
    u8 colour = 0;
    u8 pose = 0;
    CharMeter meters[2];  // 0 energy, 1 health
    u32 state = 0;
};

using BarrierProc = void (*)();

struct ActionChar;

// An event shown on a character view: at once on the next frame, or, when
// chained to an action, at that action's impact or recovery.
struct EffectChar {
    u32 type = 0;
    u32 agent = 0;
    ActionChar* action = nullptr;
    TLink viewLink;
    TLink actionLink;
    u32 args[6] = {};
};

struct ActionChar {
    u32 type = 0;
    u32 agent = 0;
    double time = 0.0;  // trigger clock when queued
    TLink queueLink;    // the view's queue or running list
    TLink globalLink;   // the module's list, in arrival order
    TLink waitLink;     // a trigger's waiting list
    u32 args[6] = {};
    BarrierProc barrier = nullptr;  // type 16
    int (*callback)() = nullptr;    // type 16, handed by the client
    TList<EffectChar> events{ListLinkOffset(&EffectChar::actionLink)};
};

// An effect model waiting for its file before it is shown.
struct PendingGhost {
    CCharView* owner = nullptr;
    u32 value = 0;
    u32 file = 0;
    TLink link;
    u32 placement = 0;  // 1 on the body, 2 scaled by height / 14, 4 follows, 8 at the position
    u32 sequence = 0;
    u32 extra = 0;
    u32 ghostFlags = 0;
    u32 modelFlags = 0;
    Vec3 position = {};
    u32 second = 0;
};

struct LinkObject {
    u32 kind = 0;
    uintptr_t key = 0;
    u32 fading = 0;
    HModel models[2] = {};
    TLink link;
};

}  // namespace IAgentView

// charFlags.
enum : u32 {
    kCharCombat = 0x1,
    kCharNpcProp = 0x2,
    kCharOwn = 0x4,
    kCharDead = 0x8,
    kCharProfProp = 0x40,
    kCharProfPet = 0x80,
    kCharFootprintStyle = 0x200,
    kCharTeamApplied = 0x400,
    kCharTeamKept = 0x800,
    kCharTeamSuppressed = 0x1000,
    kCharHitFlash = 0x2000,
    kCharInWater = 0x4000,
    kCharDeepWater = 0x8000,
    kCharDeathPending = 0x10000,
    kCharParty = 0x20000,
    kCharRestPose = 0x40000,
    kCharSeqRestart = 0x100000,
    kCharSeqNew = 0x200000,
    kCharFocus = 0x400000,
};

// loggedOnce.
enum : u32 {
    kCharLoggedRunLimit = 0x1,
    kCharLoggedScale = 0x2,
};

// animFlags the module names.
enum : u32 {
    kAnimLooping = 0x4,
    kAnimMoving = 0x8,
    kAnimPose = 0x10,
    kAnimBlocked = 0x400,
};

constexpr u32 kCharKindNone = 63;
constexpr u32 kCharKindCount = 63;
constexpr u32 kCharItemNone = 46;
constexpr float kCharInf = __builtin_inff();

// One row of the animation kind table.
struct CharAnimKind {
    u32 idA, idB;  // 0xFFFFFFFF: none
    u32 priority;
    u32 firstLetterOnly;
    u32 bits, moreBits;
    u32 keep;
    u32 play;
};
extern const CharAnimKind kCharAnimKinds[kCharKindCount];
// The five pose sequence ids (pose bytes 1 to 5).
extern const u32 kCharPoseIds[5];

struct CharWeaponLetter {
    char16_t letter;
    u32 own;
    u32 fallbacks[7];
};
extern const CharWeaponLetter kCharWeaponLetters[12];

struct CharLookup {
    u32 found;
    u32 id;
    s32 index;
};

class CCharView final : public AgentView {
public:
    CCharView(u32 agentId, u32 characterId, u8 allegiance, u32 playerId);
    ~CCharView() override;

    void GetRingStyle(u32 flag, RingStyle* out) override;
    void GetLabels(AgentLabel* name, AgentLabel* title) override;
    void Update(float seconds) override;
    void Drain() override;
    s32 Pick(const Vec3& origin, const Vec3& direction, float* distance) override;
    s32 Render(s32 hidden, float seconds, TArray<HModel>* models) override;
    u32 Match(u32 filter, float* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    // Record.
    bool IsPlayer() const { return playerId != 0; }
    bool IsDead() const { return (charFlags & kCharDead) != 0; }
    bool IsFocus() const { return (charFlags & kCharFocus) != 0; }
    const u32* CharRecord() const;
    u32 RecordFlags() const;
    u32 ClassValue() const;
    const char16_t* NameCoded() const;
    // Variant 0 or 1: bytes red, green, blue, alpha.
    u32 Colour(u32 variant) const;
    void SetAttackTiming(float time, float speed);
    void SetFocusState(u32 on);
    void SetGuild(u16 guild);
    void SetColourIndex(u8 index);
    void SetPose(u8 pose);
    void ComputePartyFlag();
    void SetPartyFlag(bool on);
    CAvAnimSet* AnimSet() const { return morphSet ? morphSet : bodySet; }
    void Warn(const char16_t* format, ...);

    // Animation.
    CharLookup Lookup(u32 letter, u32 kind);
    CharLookup LookupById(u32 letter, u32 id);
    u32 Priority() const;
    void Play(u32 kind, u32 id, s32 index, float duration);
    // Looks the kind up with the view's letter and plays it.
    void PlayKind(u32 kind, float duration = kCharInf);
    void SetSequence(u32 id, s32 index, float duration);
    void StartPendingSequence();
    u32 MovementKind();
    u32 IdleKind();
    u32 IdleMoveKind();
    void StartFidgetTimer();
    void OnFidget();
    void OnSequenceEnd(u32 kind);
    void HoldPose(u32 on);
    void OnPosture(u32 oldState, u32 newState);
    void PoseTransition(float duration);
    void OnPoseTransitionEnd(float l58);
    void Flinch(u32 heavy);
    s32 PlayNamedSequence(u32 id, u32 held, u32 variant);
    void EndHeldSequence();

    // Body.
    void BuildBody();
    void Morph(u32 modelFile);
    void EndMorph();
    void SetWeapons(u32 mainItem, u32 offItem);
    void Equip(u32 hand, u32 item);
    void EmptyHand(u32 hand);
    void RefreshHeldObjects();
    void RefreshPutAway();
    u32 Attach(u32 kind, uintptr_t key, u32 modelFile, float scale, u32 flags);
    void Remove(u32 kind, uintptr_t key);
    void RemoveAllExcept(u32 kind, u32 immediate);
    void RemoveFaded(u32 kind, uintptr_t key);
    void NpcPropOn(u32 row);
    void NpcPropOff();
    void ProfessionWeaponProp();
    void ClassProp(u32 classValue);
    void ProfessionPet(u32 classValue);
    void EndProfessionPet();
    void StateProp(u32 on);
    // Status byte a; a zero byte reads the class value of a record flagged so.
    u32 StatusA() const;
    void MapTypeProp();
    void RefreshTint();
    void SetTint(u32 on);
    // A separate copy of the body for the interface: a new model and the
    // composite that builds it (both the caller's; null when none).
    void DisplayCopy(HModel* outModel, HHandle* outComposite) const;
    HModel WeaponModel() const;
    u32 CountAttached(u32 kind) const;

    // Queue.
    IAgentView::ActionChar* Queue(u32 type, const u32* args = nullptr, u32 count = 0);
    void RunQueue();
    void CheckQueue();
    void ForceQueue();
    void Retire(IAgentView::ActionChar* action);
    IAgentView::CTrigger* AddTrigger(float delay, u32 code, u32 a0 = 0, u32 a1 = 0);
    IAgentView::CTrigger* AddTriggerAtMarker(u32 code, u32 a0 = 0, u32 a1 = 0);
    IAgentView::CTrigger* FindTrigger(u32 code) const;
    void CancelTriggers(u32 code);
    void CancelFirstTrigger(u32 code);
    void EnterCombat();
    void EndCombat();
    void TriggerPass(bool drain);
    void DrainQueue();

    // Fields (in the record's order).
    TList<IAgentView::ActionChar> queue;
    TList<IAgentView::ActionChar> running;
    u32 animKind = kCharKindNone;
    float animScale = 1.0f;
    CAvAnimSet* bodySet = nullptr;
    CAvAnimSet* morphSet = nullptr;
    float attackTime = 0.0f;
    float attackSpeed = 1.0f;
    u32 characterId;
    u32 morphFile = 0;
    HHandle body = nullptr;  // HComposite or HCompositePlayer
    bool bodyIsPlayer = false;
    HModel morphModel = nullptr;
    IAgentView::CCharData* persistent = nullptr;
    IAgentView::CCharData data;
    float opacityValue = 1.0f, opacityRate = 0.0f, opacityTarget = 1.0f;
    u32 animFlags = 0;
    u32 charFlags = 0;
    TList<IAgentView::LinkObject> attached;
    u32 playerId;
    float seqLength = 0.0f;
    u32 seqId = 0xFFFFFFFFu;
    s32 seqIndex = -1;
    TList<IAgentView::CTrigger> triggers;
    u8 marker = 0;
    u8 allegiance;
    u8 weaponSound = 0;
    u8 skillVariant = 0;
    u16 skill = 0;
    u8 weaponClass = 0;
    u8 mainType = kCharItemNone, offType = kCharItemNone;
    u16 mainItem = 0, offItem = 0;
    u32 hiddenSlots = 0;  // composite slots 0 and 1 hidden by held models
    u32 loggedOnce = 0;   // kCharLogged*: a view's recurring faults are logged once in its life

    // Events and meters.
    IAgentView::EffectChar* QueueEvent(u32 type, const u32* args, u32 count);
    void RunEvents();
    // Runs this view's events up to and including the one given.
    void RunEventsThrough(IAgentView::EffectChar* last);
    void RunEvent(IAgentView::EffectChar* event);
    void DrainEvents();
    void RegenerateMeters(float seconds);
    void HitNumber(u32 source, float delta, float applied, u32 skill, u32 flags);
    void HitReaction(u32 target, u32 flags, u32 soundClass);
    void StartHitFlash();
    void EndHitFlash();
    u32 SurfaceFlags(u32 part) const;
    float HealthFraction() const;

    // Strikes and skills.
    void StrikeTiming(u32 kind, u32 id, s32 index, u32 altFlag, float duration, u32 streak, u32 flagsValue,
                      float* outLength, float* outImpact, u32* actionFlags);
    void SkillStrike(IAgentView::ActionChar* action);
    void SkillActivation(IAgentView::ActionChar* action);
    void StopStrike(u32 kind);
    void OnImpact(IAgentView::CTrigger* trigger);
    void OnPreImpact(IAgentView::CTrigger* trigger);
    void OnRecovery(IAgentView::CTrigger* trigger);
    void OnArrival(IAgentView::CTrigger* trigger);
    void OnDelayedStrike(IAgentView::CTrigger* trigger);
    void OnDelayedCast(IAgentView::CTrigger* trigger);
    void LaunchProjectile(IAgentView::ActionChar* action);
    void RetireWaiting(IAgentView::CTrigger* trigger);
    // -> false when the action stays queued or running.
    bool RunActionHandler(IAgentView::ActionChar* action);
    void ClearSkill();

    // State word.
    void ApplyState(u32 state);
    void ShowDeath();
    void EndDying();

    // Frame, bar and effects.
    void WaterCheck();
    void FollowSounds();
    void FootprintTrail();
    void AdvanceOpacity(float seconds);
    void EndEmoteProps();
    void UpdateHealthBar();
    void SetBarFraction(float fraction);
    void SetBarRow(u32 row);
    void UpdateShadow(float seconds);
    void DrawHealthBar(TArray<HModel>* models);
    bool BarWanted() const;
    void FadeTo(float target, u32 ms);
    void Footstep(u32 foot);
    void HitSpark(u32 attacker, u32 strength);
    void PlaceEffect(u32 file, u32 second, u32 sequence = 0, u32 value = 0, u32 ghostFlags = 0,
                     u32 placement = 0, const Vec3* at = nullptr);
    void PlaceEffectRow(u32 row, u32 second, u32 ghostFlags = 0);
    HHandle VoiceSound(const char16_t* name, u32 flags);
    void StartChannel(HHandle sound);
    void StopChannel();

    TList<IAgentView::EffectChar> events;
    // The health bar.
    struct HealthBar {
        HHandle vertices = nullptr;
        HModel bar = nullptr;
        HModel marker = nullptr;
        HHandle markerVertices = nullptr;
        float fraction = 1.0f;
        u32 row = 0;
        u32 colour = 0xFFFFFFFFu;
        u32 builds = 0;  // how often the quads were built
    } healthBar;
    AgentShadow* shadow = nullptr;
    HHandle voice = nullptr;
    HHandle channel = nullptr;
    u32 channelSequence = 0;
    std::vector<HHandle> sounds;  // positioned sounds following the view
    u32 shadowDrew = 0;

private:
    void HandleAction(IAgentView::ActionChar* action);
    void BeginAction(IAgentView::ActionChar* action, u32 triggerCode);
    void LinkRemove(IAgentView::LinkObject* object);
    void ShowHandItems();
    void PutItemOn(u32 slot, u32 value, u32 data);
    void SetBodyScale(float scale);
};

// Module life (the view API's start and stop).
void AvCharStartup();
void AvCharShutdown();
CCharView* AvCharNullView();
// The agent's character view, or null.
CCharView* AvCharView(u32 agentId);
CCharView* AvCharCreate(u32 agentId, u32 characterId, u32 playerId);

// Per-agent data without a view (each creates the record on first use).
IAgentView::CCharData* AvCharDataFetch(u32 agentId);
const IAgentView::CCharData* AvCharDataFind(u32 agentId);
u8 AvCharDataGetSlot(u32 agentId);
u8 AvCharDataGetStatus(u32 agentId, u32 which);
struct AvCharMeterInfo {
    float fraction;
    u32 maximum;
    float rate;
    float target;
    u32 state;
};
AvCharMeterInfo AvCharDataGetMeter(u32 agentId, u32 meter);
u32 AvCharDataGetState(u32 agentId);
u32 AvCharDataInUse(u32 agentId);
void AvCharDataSetGuild(u32 agentId, u16 guild);
void AvCharDataSetSlot(u32 agentId, u8 slot);
void AvCharDataSetStatus(u32 agentId, u8 a, u8 b);
void AvCharDataSetColour(u32 agentId, u8 colour);
void AvCharDataSetPose(u32 agentId, u8 pose);
void AvCharDataSetMeterA(u32 agentId, u32 meter, float value, float rate);
void AvCharDataSetMeterB(u32 agentId, u32 meter, float value);
void AvCharDataSetMeterRateB(u32 agentId, u32 meter, float rate);
void AvCharDataSetMeterMax(u32 agentId, u32 meter, u32 maximum);
void AvCharDataAddMeter(u32 agentId, u32 meter, float delta, u32 flags);
void AvCharDataSetState(u32 agentId, u32 state, u32 notify);
void AvCharDataChangeState(u32 agentId, u32 state, u32 notify);
void AvCharDataReset(u32 agentId);
// The maximum change rule on one meter.
void AvCharMeterSetMax(IAgentView::CharMeter* meter, u32 maximum);

// The rules of colours, filters and name texts, apart from the view.
struct AvCharColourCase {
    u32 viewMode, teamColours, allegiance, player, own, playerWord1, dead, colourIndex, variant;
    u32 teams;  // the instance's team count
};
// Bytes red, green, blue, alpha.
u32 AvCharColour(const AvCharColourCase& c);
struct AvCharMatchCase {
    u32 allegiance, player, recordFlags, charFlags, state;
};
u32 AvCharMatch(u32 filter, const AvCharMatchCase& c, float* weight);
// The text of a player's name with its guild tag: 2067, 2068 or 32577.
u32 AvCharGuildTextId(u32 viewMode, u32 ownGuild, u32 guildTest, u32 guildFlags);

// Animation: the key of a (sequence id, letter) pair and the letter code.
u32 AvCharKey(u32 id, char16_t letter);
u32 AvCharLetterCode(char16_t letter);

// Queue: operations by type (the view API calls them with the agent's view;
// an agent without a view uses the agentless view), the barrier and the
// stall test.
void AvCharQueueAction(CCharView* view, u32 type, const u32* args, u32 count);
void AvCharBarrier(IAgentView::BarrierProc callback);
// A record that plays a sequence on a ghost when the ghost's trigger it waits
// on fires (args[0] the sequence id); freed by the ghost, barriers then run.
constexpr u32 kCharSequenceRecord = 28;
IAgentView::ActionChar* AvCharSequenceRecord(u32 agentId, u32 sequence);
void AvCharFreeAction(IAgentView::ActionChar* action);
u32 AvCharActionCount();
void AvCharSetAlternateStrike();

// The view's fixed models (content file ids; 0 none).
enum : u32 {
    kCharModelArrow,
    kCharModelMapProp,
    kCharModelHeld1,
    kCharModelHeld2,
    kCharModelHeld2Off,
    kCharModelHeld3,
    kCharModelHeld5,
    kCharModelOff1,
    kCharModelOff2,
    kCharModelAway9,
    kCharModelAway8,
    kCharModelAway7,
    kCharModelStateProp,                              // state bit 0x200
    kCharModelWeaponProp,                             // eleven: classes 1 to 10, then any other
    kCharModelClassProp9 = kCharModelWeaponProp + 11,  // class 9, then class 10
    kCharModelPet7 = kCharModelClassProp9 + 2,         // four: class 7 by form 0 and 1, then class 8
    kCharModelCount = kCharModelPet7 + 4
};
u32 AvCharFixedModel(u32 which);
// The NPC prop of a row for a character record's flags; 0 none.
u32 AvCharNpcPropFile(u32 row, u32 recordFlags);
// The profession props' model files: the weapon prop by class value, the
// class prop and the pet (by appearance form) of their classes; 0 none.
u32 AvCharWeaponPropFile(u32 classValue);
u32 AvCharClassPropFile(u32 classValue);
u32 AvCharPetFile(u32 classValue, u32 form);
// The profession pet an agent's view shows (null none).
struct Ghost;
Ghost* AvCharFindPet(u32 agentId);
// The ghosts stop before the views: the pets are theirs to free.
void AvCharForgetPets();
// Whether a new player body takes its low-detail textures (1) or full ones.
u32 AvCharBodyLowDetail(bool own);

// The module's parts' own shutdowns (AvCharShutdown calls them).
void AvCharQueueShutdown();
void AvCharBodyShutdown();

// What the in-game windows read of a character view (the no-view branch
// reads the agent's CCharData).
AvCharMeterInfo AvGetCharHealth(u32 agentId);
AvCharMeterInfo AvGetCharEnergy(u32 agentId);
u8 AvGetCharSlot(u32 agentId);
u8 AvGetCharAllegiance(u32 agentId);
u32 AvGetStateFlags(u32 agentId);
u32 AvGetCharPlayerId(u32 agentId);
s32 AvIsPlayerChar(u32 agentId);
// Bytes red, green, blue, alpha; 0 without a view.
u32 AvGetCharColor(u32 agentId, u32 variant);
// The display copy of the agent's body (both null without a character view).
void AvGetCharModels(u32 agentId, HModel* outModel, HHandle* outComposite);

// Events and meters. The add rule: current + delta, at most 1 and at least
// min(current, 0), stored in *value; -> the applied change.
float AvCharMeterAdd(float* value, float current, float delta);
// A body part's flag word as the impact sounds read it.
u32 AvCharRemapSurface(u32 flags);
u32 AvCharEventCount();
void AvCharRunChainedEvents(IAgentView::ActionChar* action);
void AvCharUnchainEvents(IAgentView::ActionChar* action);
void AvCharFreeEvents(CCharView* view);
void AvCharDropEvent(IAgentView::EffectChar* event);
void AvCharCurrentPair(u32* type, u32* agent);
void AvCharLeaveGlobal(IAgentView::ActionChar* action);
// A callback of the client run once every action queued before it has run.
void AvCharClientBarrier(int (*callback)());
// A gadget's projectile arrived: the agentless view's hit action of that
// projectile runs and retires.
void AvCharProjectileArrived(u32 projectileId);
// The item views: the end of an agent's pickups (trigger 16), and the items
// a holder that died or went away held.
void ItemEndPickup(u32 agentId);
void AvItemHolderGone(u32 agentId);
u32 AvCharDataTableSize();
// The cast time a skill activation takes instead of its own (+inf: none).
float& AvCharCastOverride();

// The placed effects' fixed models (content file ids).
enum : u32 {
    kCharEffectSlot,
    kCharEffectHeal,
    kCharEffectHurt,
    kCharEffectMeter0,
    kCharEffectSpark0,
    kCharEffectSpark1,
    kCharEffectSpark2,
    kCharEffectSplash0,
    kCharEffectSplash1,
    kCharEffectSplash2,
    kCharEffectSplash3,
    kCharEffectRipple,
    kCharEffectDust,
    kCharEffectInterrupt,
    kCharEffectSkillInterrupt,
    kCharEffectCheer1,
    kCharEffectCheer2,
    kCharEffectLevel0,  // five, for named sequences by level
    kCharEffectEmote0 = kCharEffectLevel0 + 5,  // twelve
    kCharEffectCount = kCharEffectEmote0 + 12
};
u32 AvCharFixedEffect(u32 which);
// Effect rows of the skills (content ids of the effect table).
constexpr u32 kCharEffectRowSkill14 = 620;
constexpr u32 kCharEffectRowQuick = 1587;
constexpr u32 kCharEffectRowSlow = 1588;
// Placed effects waiting for their model files.
u32 AvCharPendingCount();
void AvCharDropPending(CCharView* view);
void AvCharBarRelease(CCharView* view);
void AvCharFrameStartup();
void AvCharFrameShutdown();

// The health bar's geometry: four quads over the bar's width, each vertex
// with the colour row's and the fill row's texture coordinates.
struct AvCharBarVertex {
    float x, y, z;
    float u0, v0;  // colour row
    float u1, v1;  // fill row
};
void AvCharBarQuads(float fraction, u32 row, AvCharBarVertex out[16]);
// The footprint of a foot (0 or 1) by the view's footprint style.
u32 AvCharFootprintKind(u32 charFlags, u32 foot);
extern const u16 kCharBarIndices[24];

// The composites' character calls, filled from the character client.
const CpsCharacterCalls* AvCharCharacterCalls();
