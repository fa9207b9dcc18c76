#pragma once
// The character view fixture: creature bodies are writer-made models handed
// out through the composites' character calls, on the flat-map double.

#include "AvKit.h"

#include "avatars/AvChar.h"
#include "avatars/CpsApi.h"
#include "client/ItCliApi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace avtest {


inline constexpr u32 kClass = 0x20000005;
constexpr u32 kIdle = 0x337C96C1, kRun = 0x3712868A;

inline std::map<u32, u32>& Classes() {
    static std::map<u32, u32> classes;
    return classes;
}

const CpsCharacterCalls kCalls{
    [](u32) { return 100u << 24; },
    [](u32 id, u32* model, u32* texture) {
        *texture = 0;
        auto it = Classes().find(id);
        *model = it == Classes().end() ? 0 : it->second;
        return u32(it != Classes().end());
    },
    [](u32) { return 0u; },
    [](u32, u32*, u32*) { return 0u; },
};

// Items the views ask the composites about.
inline std::map<u32, ItemInfo>& Items() {
    static std::map<u32, ItemInfo> items;
    return items;
}

class AvCharTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Classes().clear();
        Items().clear();
        CpsSetCharacterServices(&kCalls);
        CpsBaseSetItemSourceForTest([](u32 item) -> const ItemInfo* {
            auto it = Items().find(item);
            return it == Items().end() ? nullptr : &it->second;
        });
    }
    void TearDown() override {
        AvTest::TearDown();
        CpsSetCharacterServices(nullptr);
        CpsBaseSetItemSourceForTest(nullptr);
    }

    // A body model file whose sequences are the keys (ascending), each
    // lasting `length` seconds; `events` gives the first sequence markers.
    u32 Body(u32 file, std::vector<u32> keys, float length = 1.0f, std::vector<std::pair<u32, u8>> events = {}) {
        std::sort(keys.begin(), keys.end());
        MwModel m = mdltest::InstModel();
        m.bounds = mdltest::Bytes(48, 0);
        for (u32 set = 0; set < 3; ++set) {
            m.bounds[16 * set] = u8(set);
            const float v[3] = {20, 0, -100};
            std::memcpy(&m.bounds[16 * set + 4], v, 12);
        }
        m.sequences.clear();
        u32 start = 0;
        const u32 ticks = u32(length * 100000.0f);
        for (u32 k : keys) {
            m.sequences.push_back({k, start, start + ticks, 0, 0, 0, 0});
            start += ticks;
        }
        for (auto [t, value] : events) {
            m.eventTimes.push_back(t);
            m.eventValues.push_back(value);
        }
        if (!events.empty() && !m.sequences.empty()) m.sequences[0].endEvent = u8(events.size());
        Store(file, m);
        return file;
    }

    // A creature of its own class with the body file.
    CCharView* Creature(u32 agent, u32 file, float x = 0, float y = 0) {
        Classes()[kClass + agent] = file;
        Agent(agent, x, y);
        AvCreateCharView(agent, kClass + agent);
        return AvCharView(agent);
    }

    static void Frame(float seconds = 0.05f) {
        AvFrameUpdate(seconds);
        TArray<HModel> list;
        u32 first, count;
        AvRender(&list, &first, seconds, &count);
        // Only the views' entries carry a reference of their own; the
        // ghosts', footprints', projectiles' and streaks' are borrowed.
        for (u32 k = first; k < first + count; ++k) HandleClose(list[k]);
    }
};

inline u32 Key(u32 id, char16_t letter) {
    return AvCharKey(id, letter);
}
}  // namespace avtest
