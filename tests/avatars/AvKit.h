#pragma once
// The agent views on a flat-map double: a 40000-unit square whose ground is a
// plane z = ax + by (0 by default) that counts its altitude queries and can
// fail them, rays that stop at that plane, visibility masks with every bit
// set (or the test's own), and agents entered straight into the agent
// store's client view (emptied after each test).

#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "avatars/AvModules.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Random.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "frames/FrMsg.h"
#include "models/MdlApi.h"

#include "models/MdlInstKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace avtest {

struct FlatMap {
    float rect[4] = {-20000, -20000, 20000, 20000};
    float a = 0, b = 0;  // z = a x + b y
    float (*hill)(float x, float y) = nullptr;  // added to the plane
    u32 noProfile = 0;
    u32 surfaceKind = 0;
    u32 hasWater = 0;
    float waterLevel = 0;
    u32 waterKind = 0;
    u32 fail = 0;
    u32 queries = 0;
    std::vector<u32> masks[2];
    Vec3 near = {}, far = {};  // what unprojection gives
};

inline FlatMap& Map() {
    static FlatMap map;
    return map;
}

inline u32 Altitude(const MapPos* p, float, float* altitude, Vec3* normal) {
    FlatMap& m = Map();
    ++m.queries;
    if (m.fail) return 0;
    *altitude = m.a * p->x + m.b * p->y + (m.hill ? m.hill(p->x, p->y) : 0.0f);
    // The upward normal of z = ax + by with z growing downwards.
    const float l = std::sqrt(m.a * m.a + m.b * m.b + 1.0f);
    *normal = {m.a / l, m.b / l, -1.0f / l};
    return 1;
}

inline void TerrainHit(const Vec3& o, const Vec3& d, float* length) {
    const FlatMap& m = Map();
    // Along the ray, ground - z = (a ox + b oy - oz) + t (a dx + b dy - dz).
    const float g0 = m.a * o.x + m.b * o.y - o.z, slope = m.a * d.x + m.b * d.y - d.z;
    if (slope == 0.0f) return;
    const float t = -g0 / slope;
    if (t > 0.0f && t < *length) *length = t;
}

// The ground every 48 units along the segment, both ends included.
inline u32 Profile(const Vec3& from, const Vec3& to, TArray<Vec3>* points) {
    const FlatMap& m = Map();
    if (m.noProfile) return 0;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const u32 n = u32(std::ceil(std::sqrt(dx * dx + dy * dy) / 48.0f)) + 1;
    for (u32 k = 0; k < n; ++k) {
        const float f = n > 1 ? float(k) / float(n - 1) : 0.0f;
        const float x = from.x + f * dx, y = from.y + f * dy;
        points->Add({x, y, m.a * x + m.b * y + (m.hill ? m.hill(x, y) : 0.0f)});
    }
    return 1;
}

inline u32 SurfaceKind(const MapPos*) {
    return Map().surfaceKind;
}

inline u32 Water(float* level, u32* kind) {
    *level = Map().waterLevel;
    *kind = Map().waterKind;
    return Map().hasWater;
}

inline u32 Rect(float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = Map().rect[k];
    return 1;
}

inline const u32* Mask(u32 kind, u32 level) {
    auto& m = Map().masks[kind];
    if (m.empty()) {
        const u32 side = 272 >> level, words = (side + 31) / 32;
        m.assign(side * words, 0xFFFFFFFFu);
    }
    return m.data();
}

inline void Unproject(Vec3* out, u32 depth, float, float) {
    *out = depth ? Map().far : Map().near;
}

// Every notification of the views: its code, word and, for labels, the
// agent and priority.
struct Sent {
    u32 code;
    uintptr_t w;
    u32 agent = 0;
    s32 priority = 0;
    AvTargetChanged target = {};  // the record lives only while it is sent
};

inline std::vector<Sent>& Broadcasts() {
    static std::vector<Sent> sent;
    return sent;
}

inline std::vector<std::string>& Hooks() {
    static std::vector<std::string> hooks;
    return hooks;
}

inline void Record(u32 code, uintptr_t w) {
    Sent s = {code, w};
    if (code == UI_MSG_AGENT_LABEL_SHOW || code == UI_MSG_AGENT_LABEL_UPDATE) {
        const auto* r = reinterpret_cast<const AvLabelRecord*>(w);
        s.agent = r->agentId;
        s.priority = r->priority;
    } else if (code == UI_MSG_AGENT_LABEL_HIDE) {
        s.agent = reinterpret_cast<const AvLabelHide*>(w)->agentId;
    } else if (code == UI_MSG_TARGET_CHANGED) {
        s.target = *reinterpret_cast<const AvTargetChanged*>(w);
    } else if (code == UI_MSG_AGENT_VIEW_DESTROYED) {
        s.w = *reinterpret_cast<const u32*>(w);  // the agent, which outlives the record
    }
    Broadcasts().push_back(s);
}

inline u32 Count(u32 code) {
    u32 n = 0;
    for (const Sent& s : Broadcasts()) n += s.code == code;
    return n;
}

// What the server's events give a character view: its allegiance, its level
// (the slot byte) and flag bits.
inline void SetCharacter(u32 id, u32 allegiance, u32 level, u32 charFlags = 0) {
    CCharView* v = AvCharView(id);
    ASSERT_NE(v, nullptr) << id;
    v->allegiance = u8(allegiance);
    v->charFlags |= charFlags;
    AvCharSetSlotNow(id, level);
}

class AvTest : public mdltest::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        Map() = FlatMap{};
        static const AvMapCalls calls = {Altitude, TerrainHit, Rect, Mask, Unproject, Profile, SurfaceKind, Water};
        AvSetMapHooksForTest(&calls);
        Broadcasts().clear();
        Hooks().clear();
        AvSetNotifyHooksForTest(Record);
        AvSetModuleHooksForTest([](const char* hook) { Hooks().push_back(hook); });
        AvSetCamera({0, 0, -1000}, {0, 100, 0});
        // The character views draw idle variants and fidget times: the test
        // clock's table has no generator of its own.
        if (!PropGet(kPropSlotRandom)) {
            RandomMwcSeed(&kitRandom, 5, 6);
            PropSet(kPropSlotRandom, &kitRandom);
        }
        AvStartup();
        Hooks().clear();
    }
    void TearDown() override {
        AvShutdown();
        if (PropGet(kPropSlotRandom) == &kitRandom) PropSet(kPropSlotRandom, nullptr);
        AvSetModuleHooksForTest(nullptr);
        AvSetMapHooksForTest(nullptr);
        AgApiRemoveAll(0);
        AvSetNotifyHooksForTest(nullptr);
        // The store lives in the fixture clock's context table: free it with the table.
        if (void* store = PropGet(kPropSlotAgent)) {
            AgStoreDestroy(store);
            PropSet(kPropSlotAgent, nullptr);
        }
        for (HModel m : models) HandleClose(m);
        ModelFixture::TearDown();
    }

    // A writer-made model: pick body of the radius and height (bounds set 1),
    // model flags (0x10000 gives data flag 0x8), sequence keys and attach
    // points {key, x, y, z}.
    HModel MakeModel(u32 id, float radius = 20, float height = 100, u32 modelFlags = 0,
                     const std::vector<u32>& keys = {}, u32 attachCount = 0) {
        MwModel m = mdltest::InstModel();
        m.modelFlags = modelFlags;
        m.bounds = mdltest::Bytes(48, 0);
        for (u32 set = 0; set < 3; ++set) {
            m.bounds[16 * set] = u8(set);
            const float v[3] = {radius, 0, -height};
            std::memcpy(&m.bounds[16 * set + 4], v, 12);
        }
        if (!keys.empty()) m.sequences.clear();
        u32 start = 0;
        for (u32 k : keys) {
            m.sequences.push_back({k, start, start + 100000, 0, 0, 0, 0});
            start += 100000;
        }
        m.attachPoints = mdltest::AttachPoints(attachCount);
        HModel h = ModelCreateSimple(Store(id, m).c_str(), nullptr);
        EXPECT_TRUE(ModelIsReady(h));
        models.push_back(h);
        return h;
    }

    // An agent standing in the store's client view.
    AgAgent* Agent(u32 id, float x, float y, float fx = 1, float fy = 0, u32 plane = 0) {
        AgCreateArgs args = {};
        args.agent = id;
        args.kind = 1;
        args.position = {x, y, plane, 0};
        args.facing[0] = fx;
        args.facing[1] = fy;
        args.speed = 100;
        args.speedFactor = 1;
        args.goal = kAgNone;
        args.segmentEnd = kAgNone;
        const float radii[3] = {0, 0, 0};
        const u32 tags[3] = {0, 0, 0};
        AgAgent* a = AgAgentCreate(1, args, radii, tags);
        a->pos = {x, y, plane, 0};
        return a;
    }
    static void Face(AgAgent* a, float fx, float fy) {
        a->facing[0] = fx;
        a->facing[1] = fy;
        a->heading = __builtin_inff();
    }

    std::vector<HModel> models;
    RandomMwc kitRandom;
};

// A view of the test's own kind, whose bounds, labels and weight the test sets.
class TestView : public AgentView {
public:
    TestView(u32 agent, u32 kind, float radius = 20, float height = 100) : AgentView(agent, kind) {
        bounds[1][0] = radius;
        bounds[1][1] = height;
    }
    void GetLabels(AgentLabel* name, AgentLabel* title) override {
        if (name) *name = {label, 0, 1, 2, 0};
        if (title) *title = {};
    }
    u32 Match(u32 filter, float* w) override {
        *w = weight;
        return kind & filter;
    }
    void OnTrigger(IAgentView::CTrigger* t) override { triggers.push_back(t->code); }
    const char16_t* label = nullptr;
    float weight = 0;
    std::vector<u32> triggers;
};

}  // namespace avtest
