#pragma once
// The character client's agent events and quests on the test's own context
// table: what the agent views are told and what the stores of later modules
// see are recorded as lines "name agent arg ...".

#include "client/ChCliEvent.h"
#include "client/ChCliQuest.h"
#include "text/TextEncode.h"

#include "CliKit.h"

#include <functional>

#include <map>

namespace kvtest {

inline std::vector<std::string>& EvCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Item types the item store knows for the test, by item id.
inline std::map<u32, u32>& EvItemTypes() {
    static std::map<u32, u32> types;
    return types;
}

inline void EvRecord(const char* name, u32 agent, const u32* args, u32 count) {
    std::string s = std::string(name) + " " + std::to_string(agent);
    for (u32 i = 0; i < count; ++i) s += " " + std::to_string(args[i]);
    EvCalls().push_back(s);
}

inline const ChCliEventViews* RecordingEventViews() {
    static const ChCliEventViews views = {
        EvRecord,
        [](const char16_t*) {
            EvCalls().push_back("ModelPreload");
            return 0u;
        },
    };
    return &views;
}

inline const ChCliEventStores* RecordingEventStores() {
    static const ChCliEventStores stores = {
        [](u32 kind, u32 agent, u32 sub, u32 value) {
            const u32 a[3] = {kind, sub, value};
            EvRecord("PoolsOnValue", agent, a, 3);
        },
        [](u32 kind, u32 agent, u32 sub, u32 value) {
            const u32 a[3] = {kind, sub, value};
            EvRecord("PoolsOnChange", agent, a, 3);
        },
        [](u32 agent, u32 value) { EvRecord("HeroOnValue", agent, &value, 1); },
        [](u32 item, u32* type, u32* model) -> u32 {
            auto it = EvItemTypes().find(item);
            if (it == EvItemTypes().end()) return 0;
            *type = it->second;
            *model = 0;
            return 1;
        },
    };
    return &stores;
}

inline u32 FloatBits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A coded string of one text id, as the server sends quest texts.
inline std::u16string CodedText(u32 id) {
    TextBuffer b;
    TextEncodeId(&b, id, {});
    std::u16string s;
    for (const u16* p = b.Ptr(); p && *p; ++p) s += char16_t(*p);
    return s;
}

inline loopsrv::Field WordsField(std::vector<u32> words) {
    std::vector<u8> b(4 * words.size());
    if (!b.empty()) std::memcpy(b.data(), words.data(), b.size());
    return loopsrv::Bytes(b);
}

class EvTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ChCliSetEventViews(RecordingEventViews());
        ChCliSetEventStoresForTest(RecordingEventStores());
        EvCalls().clear();
        EvItemTypes().clear();
    }
    void TearDown() override {
        ChCliSetEventViews(nullptr);
        ChCliSetEventStoresForTest(nullptr);
        CliTest::TearDown();
    }

public:
    // Calls of the agent views only (the stores' lines dropped).
    static std::vector<std::string> Views() {
        std::vector<std::string> out;
        for (const std::string& c : EvCalls())
            if (c.rfind("Pools", 0) && c.rfind("Hero", 0)) out.push_back(c);
        return out;
    }
    bool Event(u32 kind, u32 agent, u32 sub, u32 value) {
        using loopsrv::Num;
        return sub ? Send({162, {Num(kind), Num(agent), Num(sub), Num(value)}})
                   : Send({161, {Num(kind), Num(agent), Num(value)}});
    }
    bool ValueEvent(u32 kind, u32 agent, u32 sub, u32 value) {
        using loopsrv::Num;
        return sub ? Send({165, {Num(kind), Num(agent), Num(sub), Num(value)}})
                   : Send({164, {Num(kind), Num(agent), Num(value)}});
    }
};

}  // namespace kvtest
