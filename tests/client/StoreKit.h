/*
 * Records what the client's stores do so that tests can compare it as plain words, strings and
 * function pointers. StoreTest::SetUp installs StListen as the broadcast hook and two tables of
 * callbacks; feeding a message then fills StNotes, StViews and StDeferred. StListen picks the
 * payload's layout by the broadcast code and copies its values out, so a test can read them after
 * the broadcast has returned. Deferred functions do not run by themselves: a test calls
 * RunDeferred at the point where it wants them. The three lists are statics shared by all tests of
 * the process, which is why SetUp empties them.
 */
#pragma once
// The character client's smaller stores on the test's own context table, fed
// as bytes through the game channel: what they broadcast (with the words of
// their payloads), what they tell the agent views and what they defer.

#include "client/ChCliEvent.h"
#include "client/ChCliHero.h"
#include "client/ChCliSkill.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"

#include "engine/agent/AgTimer.h"

#include "CliKit.h"

#include <cmath>

#include <map>

namespace kvtest {

struct StNote {
    u32 code;
    std::vector<u32> words;
    std::u16string text;
};

// An inline function's static is one object for the whole program, so each source file that
// includes this header sees the same list.
inline std::vector<StNote>& StNotes() {
    static std::vector<StNote> n;
    return n;
}
inline std::vector<std::string>& StViews() {
    static std::vector<std::string> v;
    return v;
}
inline std::vector<int (*)()>& StDeferred() {
    static std::vector<int (*)()> d;
    return d;
}

// Payloads that are a few words, by code.
inline u32 StWordCount(u32 code) {
    // 0 means that the code has no fixed word payload; StListen then records the first argument
    // itself.
    switch (code) {
        case 0x10000047: case 0x10000049: case 0x1000004B: case 0x1000004C: case 0x1000006B:
        case 0x1000006C: case 0x10000064: case 0x100000B3: return 2;
        case 0x100000B8: return 1;
        case 0x100000B9: return 3;
        default: return 0;
    }
}

inline void StListen(u32 code, uintptr_t first, uintptr_t) {
    StNote n{code, {}, {}};
    if (code == UI_MSG_TRANSACTION) {
        const auto* t = reinterpret_cast<const ChCliTransaction*>(first);
        n.words = {t->kind, t->agent, t->value, t->isNew, t->values[0], t->values[1], t->values[2], t->count};
        // Kind 10 lists pairs, so a count of 3 stands for 6 words; for other kinds it is 3 words.
        const u32 listWords = t->kind == 10 ? 2 * t->count : t->count;
        for (u32 i = 0; i < listWords; ++i) n.words.push_back(t->list[i]);
        // The comma joins both actions under the if: a transaction with text also gets its first
        // value appended after the list words, one without text gets neither.
        if (t->text) n.text = t->text, n.words.push_back(t->first);
    } else if (code == UI_MSG_HERO_ACTIVATED || code == UI_MSG_HERO_DEACTIVATED || code == UI_MSG_HERO_AI_MODE ||
               code == UI_MSG_HERO_TARGET) {
        const auto* e = reinterpret_cast<const ChCliHeroEntry*>(first);
        n.words = {e->hero, e->agent, e->inventory, e->aiMode, e->point.plane, e->target};
        n.words.push_back(std::isinf(e->point.x) ? 1 : 0);
    } else if (code == UI_MSG_HERO_ADDED || code == UI_MSG_HERO_DISABLED || code == UI_MSG_HERO_ENABLED) {
        const auto* r = reinterpret_cast<const ChCliHeroRecord*>(first);
        n.words = {r->hero, r->flags};
        n.text = r->name;
    } else if (code == 0x1000010B) {
        const auto* w = reinterpret_cast<const u32*>(first);
        // The payload starts with its own length, which is kept: a first word of 2 gives three
        // recorded words.
        n.words.assign(w, w + 1 + w[0]);
    } else if (code == 0x1000007E) {
        const auto* w = reinterpret_cast<const u32*>(first);
        const u16* coded;
        // The string pointer lies one pointer size into the payload, behind the leading word and
        // its padding. A null pointer leaves the text empty.
        std::memcpy(&coded, reinterpret_cast<const u8*>(first) + sizeof(void*), sizeof coded);
        n.words = {w[0]};
        for (const u16* p = coded; p && *p; ++p) n.text += char16_t(*p);
    } else if (const u32 count = StWordCount(code)) {
        const auto* w = reinterpret_cast<const u32*>(first);
        n.words.assign(w, w + count);
    } else {
        // Here the argument is taken as a value, cut to 32 bits, and never dereferenced.
        n.words = {u32(first)};
    }
    StNotes().push_back(n);
}

class StoreTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        CliSetBroadcastHooksForTest(StListen);
        StNotes().clear();
        StViews().clear();
        StDeferred().clear();
        // The table is static because the client is handed its address and uses it after SetUp has
        // returned.
        static const ChCliEventViews views = {
            [](const char* name, u32 agent, const u32* args, u32 count) {
                std::string s = std::string(name) + " " + std::to_string(agent);
                for (u32 i = 0; i < count; ++i) s += " " + std::to_string(args[i]);
                StViews().push_back(s);
            },
            [](const char16_t*) { return 0u; },
        };
        ChCliSetEventViews(&views);
        static const ChCliSkillServices services = {[](const char16_t*) { return 0u; },
                                                    [](int (*f)()) { StDeferred().push_back(f); }};
        ChCliSkillSetServices(&services);
    }
    void TearDown() override {
        ChCliSkillSetServices(nullptr);
        ChCliSetEventViews(nullptr);
        CliTest::TearDown();
    }
    // Runs what the agent views deferred.
    void RunDeferred() {
        std::vector<int (*)()> d;
        // Swapping empties the shared list first, so a function that defers again does not disturb
        // this loop; its entry waits for the next RunDeferred.
        d.swap(StDeferred());
        for (auto f : d) f();
    }
    std::vector<std::vector<u32>> Heard(u32 code) {
        std::vector<std::vector<u32>> out;
        for (const StNote& n : StNotes())
            if (n.code == code) out.push_back(n.words);
        return out;
    }
    // The result points into StNotes, so a further broadcast may invalidate it. It is null when
    // the code was not heard.
    const StNote* LastNote(u32 code) {
        const StNote* found = nullptr;
        for (const StNote& n : StNotes())
            if (n.code == code) found = &n;
        return found;
    }
    static loopsrv::Field Words(std::vector<u32> w) {
        std::vector<u8> b(4 * w.size());
        // The guard keeps memcpy from getting the null pointer that an empty vector's data() may
        // return.
        if (!b.empty()) std::memcpy(b.data(), w.data(), b.size());
        return loopsrv::Bytes(b);
    }
    static loopsrv::Field Array(std::vector<u32> w) { return Words(w); }
    // The server clock: the agent store's server view moves on by ms.
    static void Advance(u32 ms) { AgTimerAdvance(AgApiGetTimer(0), s32(ms)); }
};

}  // namespace kvtest
