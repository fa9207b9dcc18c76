#pragma once
// The record every agent view shares and the generic behaviour the kinds build
// on: movement, facing, ground contact, model orientation, distance fade, the
// ring, labels and floating-text requests. A kind derives from AgentView and
// overrides the operations it supplies. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"
#include "engine/services/Partition.h"
#include "models/MdlBuild.h"

// Kind words: a bit set, so that filter words select kinds by masking. The six
// bits of the character kind are the allegiance bits.
constexpr u32 kAvKindChar = 219;
constexpr u32 kAvKindGadget = 512;
constexpr u32 kAvKindItem = 1024;

// View flag word.
enum : u32 {
    ViewNoGround = 0x1,
    ViewPosed = 0x2,
    ViewKeepFade = 0x4,
    ViewNearRay = 0x8,
    ViewHighlighted = 0x10,
    ViewNearFocus = 0x20,
    ViewGroundTilt = 0x40,
    ViewRinged = 0x80,
    ViewLabelled = 0x100,
    ViewHidden = 0x200,
    ViewMatchA = 0x400,
    ViewNoNearLabel = 0x800,
    ViewMatchB = 0x1000,
    ViewTurningLeft = 0x2000,
    ViewTurningRight = 0x4000,
};

constexpr float kAvFadeDistance = 5000.0f;

struct RingStyle {
    u32 colour;  // bytes red, green, blue, alpha
    u32 kind;
};

struct AgentLabel {
    const char16_t* text;  // null: no label
    u32 alwaysShow;
    u32 colour;
    u32 nearColour;
    u32 spare;
};

class AgentView;
namespace IAgentView {
class CTrigger;
}

// The partition's bookkeeping of a view: the object the partition holds.
struct AvPartitionEntry {
    PartitionObjectRecord record;  // words[0] the cell stamp, words[1] the draw stamp
    AgentView* view = nullptr;
};

class AgentView {
public:
    // Agent 0 builds only the lists, stamps and fixed fields (the agentless
    // character view); any other agent must be known to the agent store.
    AgentView(u32 agentId, u32 kind);
    AgentView(const AgentView&) = delete;
    AgentView& operator=(const AgentView&) = delete;

    virtual void GetRingStyle(u32 flag, RingStyle* out);
    virtual void GetLabels(AgentLabel* name, AgentLabel* title);
    virtual ~AgentView();
    virtual void Update(float seconds);
    virtual void Drain();
    virtual s32 Pick(const Vec3& origin, const Vec3& direction, float* distance);
    virtual s32 Render(s32 hidden, float seconds, TArray<HModel>* models);
    virtual u32 Match(u32 filter, float* weight);
    virtual void OnTrigger(IAgentView::CTrigger* trigger);

    void AttachModel(HModel model);
    void ReleaseModel();
    void SetScale(float scale, s32 apply);
    void SetMaxOpacity(u8 value);
    void SetKeepFade(s32 on);
    void SetGroundTilt(s32 on);
    void SetHighlighted(s32 on);
    void SetRinged(s32 on);
    void SetLabelled(s32 on);
    void GetAttachPoint(u32 point, Vec3* out);
    void GetVelocity(Vec3* out);
    // -> the new flag word.
    u32 SetFlag(u32 bits, s32 on);
    void UpdateDistanceFade();
    // The mouse ray passes within the view's radius (plus maxT x k).
    bool NearRay(const Vec3& origin, const Vec3& direction, float maxT, float k);
    void ShowRing(u32 flag);
    void HideRing();
    void PlaceRing();
    // Ground altitude under the position (minus 1) and the normal there.
    float QueryGround(const MapPos& position, Vec3* normal);
    void PlaceModel();

    void PostFloatText(u32 a, const u32* data, const u32* source, u32 b, u32 c);
    void PostFloatNumber(u32 a, u32 b, u32 c);
    void PostFloatSkill(u32 skill, u32 a, u32 b, u32 c);
    void PostFloatValue(u32 a, u32 b, u32 c, u32 d);

    float Radius() const { return bounds[1][0]; }
    float Height() const { return bounds[1][1]; }

    AvPartitionEntry partition;
    bool cycleLinked = false;  // in the target cycler's visited list
    u32 agentId;
    float groundAltitude = 0.0f;
    float bounds[3][2] = {};  // {radius, extent} x scale
    float facingAngle = 0.0f;
    float facing[2] = {1.0f, 0.0f};
    u32 flags = 0;
    u32 plane = 0;
    HModel model = nullptr;
    Vec3 groundNormal = {0.0f, 0.0f, -1.0f};
    u8 opacity = 255;
    u8 maxOpacity = 255;
    struct {
        float x, y;
        s32 plane;
        u32 extra;
    } groundCache = {__builtin_inff(), __builtin_inff(), -1, 0};
    Vec3 position = {};
    u16 rangeCount = 0, rangeStart = 0;
    float scale = 1.0f;
    HHandle ring = nullptr;
    u32 kind;
    Vec3 velocity = {};
    Vec3 forward = {1.0f, 0.0f, 0.0f};
    Vec3 up = {0.0f, 0.0f, -1.0f};

protected:
    // Labels after a change of the flag word from old to new.
    void FlagsChanged(u32 oldFlags, u32 newFlags, bool forced);
    void ComputeAxes();
};

// The label rule: -> 1 when a label is visible; *nearOnly when it is visible
// only because the view is near the focus point; *priority -4, -5 or -6.
u32 AvLabelRule(u32 flags, u32* nearOnly, s32* priority);

// Every notification of the views goes through here to FrameBroadcast; a
// test may watch them (null: none).
void AvNotify(u32 code, uintptr_t wparam);
void AvSetNotifyHooksForTest(void (*recorder)(u32 code, uintptr_t wparam));

struct AvLabelHide {
    u32 agentId;
    u32 zero;
};

struct AvLabelRecord {
    u32 agentId;
    u32 show, show2;
    const char16_t* name;
    s32 priority;
    u32 colour;
    u32 nameSpare;
    u32 highlighted;  // 0x100 or 0
    const char16_t* title;
    u32 titleColour;
    u32 titleSpare;
};

struct AvFloatText {
    u32 agentId;
    u32 a;
    const u32* data;
    u32 source;
    u32 b, c;
};

// Both number floaters; words the request leaves are 0.
struct AvFloatNumber {
    u32 agentId;
    u32 c;
    const char16_t* text;  // the skill's name, or null
    u32 colour;
    u32 kind;  // 7 for a skill
    u32 unused5;
    u32 skill;
    u32 style;  // 1 or 2 for a skill, else 0
    u32 b;
    u32 a;
    u32 last;
};

struct AvFloatValue {
    u32 agentId;
    u32 d, a, b, c;
    u32 unused5, zero6, unused7, zero8, zero9;
};
