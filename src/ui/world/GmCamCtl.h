#pragma once
// The camera's controllers, one per mode: each reads the world, computes a
// target point and goals for the shared orbit state and integrates it. The
// camera context owns one at a time. Game thread only.

#include <memory>

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "ui/world/GmCamState.h"

constexpr float kGmCamFov = 1.3089969f;

class GmCamController {
public:
    virtual ~GmCamController() = default;
    // 1 when the view was updated this frame.
    virtual u32 Update(GmCamState* s, float dt, u32 agent) = 0;
    virtual void OnEffectAdded(u32) {}
    virtual void OnDetach(GmCamState*) {}
    virtual void OnDrag(GmCamState* s, u32 flags, const float d[2]);
    virtual void OnWheel(GmCamState* s, s32 steps);
    virtual void OnEffectRemoved(u32) {}
};

// The player cameras' effect flags (modes 0, 4 and 5).
class GmCamCtlPlayerBase : public GmCamController {
public:
    void OnEffectAdded(u32 skill) override;
    void OnDetach(GmCamState* s) override;
    void OnEffectRemoved(u32 skill) override;
    u32 alternate = 0, lowered = 0;
};

class GmCamCtlPlayer final : public GmCamCtlPlayerBase {
public:
    explicit GmCamCtlPlayer(GmCamState* s);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDrag(GmCamState* s, u32 flags, const float d[2]) override;
    void OnWheel(GmCamState* s, s32 steps) override;
    u32 follow = 1;
};

class GmCamCtlCinematic final : public GmCamController {
public:
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnWheel(GmCamState*, s32) override {}
};

class GmCamCtlFollowAgent final : public GmCamController {
public:
    GmCamCtlFollowAgent(GmCamState* s, const float facing[2]);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDetach(GmCamState* s) override;
    void OnDrag(GmCamState* s, u32 flags, const float d[2]) override;
    void OnWheel(GmCamState* s, s32 steps) override;
    float facingYaw = 0, sign = 1, orbiting = 1, heightOffset = 0;
};

class GmCamCtlDev final : public GmCamController {
public:
    explicit GmCamCtlDev(GmCamState* s);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDetach(GmCamState* s) override;
    void OnWheel(GmCamState* s, s32 steps) override;
    Vec3 position{};
    float moveSpeed = 50, turnSpeed = 50;
    u32 readout = 0;
};

class GmCamCtlMode4 final : public GmCamCtlPlayerBase {
public:
    explicit GmCamCtlMode4(GmCamState* s);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDrag(GmCamState* s, u32 flags, const float d[2]) override;
    void OnWheel(GmCamState* s, s32 steps) override;
    float time = 0;
};

class GmCamCtlMode5 final : public GmCamCtlPlayerBase {
public:
    explicit GmCamCtlMode5(GmCamState* s);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDrag(GmCamState*, u32, const float*) override {}
    void OnWheel(GmCamState*, s32) override {}
};

// The overview cameras (modes 6 and 7) share their start and detach.
class GmCamCtlOverview : public GmCamController {
public:
    void OnDetach(GmCamState* s) override;
    u32 agent = 0;
    GmCamSmoothPoint goal;

protected:
    void Start(GmCamState* s, u32 agent, u32 marker, bool observer, const Vec3& start);
};

class GmCamCtlMode6 final : public GmCamCtlOverview {
public:
    GmCamCtlMode6(GmCamState* s, u32 agent, u32 marker, const Vec3& start);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
};

class GmCamCtlObserver final : public GmCamCtlOverview {
public:
    GmCamCtlObserver(GmCamState* s, u32 agent, u32 marker, const Vec3& start);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    float turnWeight = 1, moveWeight = 1;
    TArray<u32> list{64};
    // The average position of the views between inner and outer around p
    // (ground distance) whose group passes; p itself when none does.
    Vec3 Average(const Vec3& p, float inner, float outer, u32 group);
};

class GmCamCtlMode8 final : public GmCamController {
public:
    explicit GmCamCtlMode8(GmCamState* s);
    u32 Update(GmCamState* s, float dt, u32 agent) override;
    void OnDrag(GmCamState* s, u32 flags, const float d[2]) override;
    void OnWheel(GmCamState* s, s32 steps) override;
    u32 follow = 0;
};

// The start point of an overview: the agent's position 100 up, or the
// marker agent's map marker at the ground 100 up; false when the marker
// agent has no marker.
bool GmCamOverviewStart(u32 agent, u32 marker, Vec3* out);

// Free-camera keys: the key bits and speed scale shared by every free camera.
void GmCamFreeKeyDown(u32 key, u32* consumed);
void GmCamFreeKeyUp(u32 key, u32* consumed);
void GmCamRegisterFreeKeys(u32 frame);
void GmCamDebugReadout(const GmCamState* s);
u32 GmCamFreeKeyBits();
float GmCamFreeSpeedScale();

// First person, shared by the player cameras.
u32 GmCamFirstPerson();
float GmCamFirstPersonSum();

// Tests: the process-wide values back to their start.
void GmCamCtlResetForTest();
