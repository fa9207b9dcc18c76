/*
 * Lets the tests drive the store without real time, a server or a device. The fakes capture
 * nothing; they read and write the one World that W() returns, where a test sets up inputs and
 * looks at results. Changes make the store set timers there, and Advance fires them through
 * PrSaveTimer, which leads to the saved records. PrTest renews the World and installs the fakes
 * before each test, and PrInit must come after that. Build and Load pass whole records straight to
 * the store without going through a timer.
 */
#pragma once
// The preference store over fake services: a clock the test moves, save
// timers that fire as it moves, and a record of every notification, key map
// hand-over and saved record.

#include "prefs/PrApi.h"
#include "prefs/PrData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace prtest {

using Bytes = std::vector<u8>;

struct Broadcast {
    u32 code;
    uintptr_t wparam;
    uintptr_t lparam;
};

struct Saved {
    // The fake clock's value when the record was handed over, so a test can check when a save
    // happened.
    u32 time;
    Bytes record;
};

struct World {
    u32 now = 50000;
    std::map<u32, u32> timers;  // scope -> due time
    std::vector<Broadcast> broadcasts;
    u32 keyMapCalls = 0;
    std::vector<u32> keyMap;
    std::vector<Saved> account;
    std::vector<Saved> character;
    Bytes serverRecord;
    // While this is false the fake answers -1 with size 0, so a test can run the store before the
    // server's record is there.
    bool serverRecordArrived = false;
    u32 accountLanguage = 0;
    u32 deviceSettings[24] = {};
    u32 queryOk = 0;
    u32 queryCaps = 0;
    u32 queryMemory = 0;
};

// A static inside an inline function is one object for the whole program, so all test files and
// fakes share it.
inline World& W() {
    static World w;
    return w;
}

inline PrServices Fakes() {
    PrServices s{};
    s.TimeGetMs = [] { return W().now; };
    s.SetTimer = [](EvtHandlerProc callback, u32 scope, float seconds) {
        EXPECT_EQ(callback, PrSaveTimer);
        // A scope may have one pending timer. Setting another is reported as a failure and then
        // replaces the due time.
        EXPECT_EQ(W().timers.count(scope), 0u) << "a save timer set twice";
        // Adding a half rounds to the nearest millisecond. As a float, 0.7 is slightly too small,
        // and plain truncation would give 699 instead of 700.
        W().timers[scope] = W().now + u32(seconds * 1000.0 + 0.5);
    };
    s.KillTimer = [](EvtHandlerProc, u32 scope) { W().timers.erase(scope); };
    s.Broadcast = [](u32 code, uintptr_t w, uintptr_t l) { W().broadcasts.push_back({code, w, l}); };
    s.SetKeyMap = [](u32 count, const u32* table) {
        EXPECT_EQ(count, kPrKeyCount);
        ++W().keyMapCalls;
        W().keyMap.assign(table, table + count);
    };
    s.UploadAccount = [](u32 size, const void* record) {
        const u8* p = static_cast<const u8*>(record);
        W().account.push_back({W().now, Bytes(p, p + size)});
        return 1u;
    };
    s.GetAccountRecord = [](u8* out, u32 capacity, u32* size) -> s32 {
        *size = 0;
        if (!W().serverRecordArrived) return -1;
        *size = std::min<u32>(capacity, u32(W().serverRecord.size()));
        std::copy(W().serverRecord.begin(), W().serverRecord.begin() + *size, out);
        return 0;
    };
    s.GetAccountLanguage = [] { return W().accountLanguage; };
    s.SetCharacterRecord = [](u32 size, const void* record) {
        const u8* p = static_cast<const u8*>(record);
        W().character.push_back({W().now, Bytes(p, p + size)});
    };
    s.DeviceGetSetting = [](u32 setting) { return setting < 24 ? W().deviceSettings[setting] : 0u; };
    s.QueryApi = [](u32* caps, u32* memory) {
        *caps = W().queryCaps;
        *memory = W().queryMemory;
        return W().queryOk;
    };
    return s;
}

// Moves the clock a millisecond at a time, firing the save timers that fall due.
inline void Advance(u32 ms) {
    for (u32 i = 0; i < ms; ++i) {
        ++W().now;
        for (auto it = W().timers.begin(); it != W().timers.end();) {
            // A timer fires on exactly its due millisecond. The clock moves first, so a due time
            // equal to the current time has already been passed.
            if (it->second != W().now) {
                ++it;
                continue;
            }
            // The scope is copied before the entry is erased, and the entry is erased before the
            // callback, which may set a new timer for the same scope; SetTimer expects none to be
            // there.
            const EvtTimerPayload payload{it->first, 0};
            it = W().timers.erase(it);
            PrSaveTimer(nullptr, &payload);
        }
    }
}

// A fresh store over fresh fakes, in a known system language (German, 3),
// not yet initialised.
class PrTest : public ::testing::Test {
protected:
    void SetUp() override {
        W() = World{};
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        services = Fakes();
        PrSetHooksForTest(&services);
    }
    void TearDown() override {
        // The hooks are taken out while `services` still exists, since the store was given its
        // address.
        PrSetHooksForTest(nullptr);
        unsetenv("LC_ALL");
    }
    // PrInit with the notifications it sent forgotten.
    void Init() {
        PrInit();
        W().broadcasts.clear();
        W().keyMapCalls = 0;
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (const Broadcast& b : W().broadcasts) n += b.code == code;
        return n;
    }

    PrServices services{};
};

// c1 and c3 are the horizontal pair, c2 and c4 the vertical one.
inline PrWindowPos Window(u32 flags, float c1, float c2, float c3, float c4) {
    return PrWindowPos{flags, {c1, c2, c3, c4}};
}

inline Bytes Build(u32 scope) {
    TArray<u8> out;
    PrBuildRecord(scope, &out);
    return Bytes(out.begin(), out.end());
}

inline void Load(u32 scope, const Bytes& record) {
    PrLoadRecord(scope, u32(record.size()), record.data());
}

}  // namespace prtest
