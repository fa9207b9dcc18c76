/*
 * Keeps the latest district counts for each map and region asked for, and fetches them on demand.
 * A request adds an entry for the pair if there is none and sends a query unless one is pending or
 * the numbers are fresh. The answer comes back later as a posted event, where OnPosted fills the
 * entry and broadcasts UI_MSG_DISTRICT_COUNTS. The context must be created first: whatever touches
 * the entries asserts without it, while UiDistrictCountsExists can be asked at any time.
 */
#include "ui/UiDistrictCountsContext.h"

#include <cstring>
#include <list>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "events/EvtApi.h"
#include "frames/FrMsg.h"
#include "net/gc/GcApi.h"
#include "platform/system/Param.h"
#include "client/MsCliApi.h"

namespace IUiDistrictCounts {
struct Entry {
    s32 map, region;
    s32 counts[kUiDistrictLanguages];
    // A good answer sets valid and clears pending; a sent query sets pending and leaves the old
    // counts readable.
    u32 valid, pending;
    u32 time;  // of the last answer; ~0 before the first
};

struct Context {
    std::list<Entry> entries;
};
Context* s_context = nullptr;

constexpr u32 kStaleSeconds = 30;
constexpr u32 kExpireSeconds = 300;
// As the authentication module posts it: result, travel kind, map, region,
// the total, then one count per language.
constexpr u32 kAnswerMap = 8, kAnswerRegion = 12, kAnswerCounts = 20;
// 20 + 4 * 11 = 64 bytes. A shorter answer is refused, and bytes beyond that are ignored.
constexpr u32 kAnswerBytes = kAnswerCounts + 4 * kUiDistrictLanguages;

Context& C(const char* what) {
    KV_ASSERTM(s_context, what);
    return *s_context;
}

Entry* Find(s32 map, s32 region) {
    for (Entry& e : s_context->entries)
        if (e.map == map && e.region == region) return &e;
    return nullptr;
}

u32 AgeSeconds(const Entry& e) {
    // Rounds down to whole seconds: 30999 ms counts as 30, so numbers turn stale at 31000 ms.
    return (TimeGetMs() - e.time) / 1000;
}

void Login() {
    GcLogin(nullptr, nullptr, nullptr, nullptr, ParamGetSwitch(kParamNewAuth));
}

const UiDistrictCountsServices kReal{GcGetLoginFlag, Login, GcRequestDistrictCounts};
UiDistrictCountsServices s_services = kReal;

void OnPosted(const EvtInfo* info, const void* payload) {
    if (!s_context || info->size < sizeof(EvtPostHeader)) return;
    const auto* header = static_cast<const EvtPostHeader*>(payload);
    if (header->code != kUiDistrictCountsEvent) return;
    const u8* data = static_cast<const u8*>(payload) + sizeof(EvtPostHeader);
    const u32 length = info->size - u32(sizeof(EvtPostHeader));
    UiDistrictCountsAnswer answer{};
    // Takes the smaller of the length the header claims and the bytes delivered, so a wrong header
    // cannot carry the read past the payload.
    if (!UiDistrictCountsReadAnswer(data, header->length < length ? header->length : length, &answer)) {
        LogPrintA(2, "UiDistrictCountsContext: answer of %u bytes dropped", header->length);
        return;
    }
    if (answer.result != 0) return;
    const s32 map = answer.map, region = answer.region;
    // An answer whose entry has been cleared or expired meanwhile is ignored; only
    // UiDistrictCountsRequest adds entries.
    Entry* e = Find(map, region);
    if (!e) return;
    for (u32 i = 0; i < kUiDistrictLanguages; ++i) e->counts[i] = answer.counts[i];
    e->valid = 1;
    e->pending = 0;
    e->time = TimeGetMs();
    // The step through u32 keeps a negative id from being sign-extended where uintptr_t is wider.
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, uintptr_t(u32(map)), uintptr_t(u32(region)));
}
}  // namespace IUiDistrictCounts

using namespace IUiDistrictCounts;

void UiDistrictCountsCreate() {
    KV_ASSERTM(!s_context, "UiDistrictCountsContext: created twice");
    s_context = new Context;
    EvtRegisterHandler(EVT_POSTED, OnPosted, 0);
}

void UiDistrictCountsDestroy() {
    C("UiDistrictCountsContext: destroyed without one");
    EvtUnregisterHandler(EVT_POSTED, OnPosted);
    delete s_context;
    s_context = nullptr;
}

bool UiDistrictCountsExists() {
    return s_context != nullptr;
}

void UiDistrictCountsClear() {
    C("UiDistrictCountsContext: clear").entries.clear();
}

void UiDistrictCountsExpire() {
    C("UiDistrictCountsContext: expire").entries.remove_if([](const Entry& e) {
        // An entry still waiting for its first answer has time ~0 and no meaningful age, so it is
        // kept.
        return e.time != ~0u && AgeSeconds(e) > kExpireSeconds;
    });
}

u32 UiDistrictCountsGetState(s32 map, s32 region) {
    C("UiDistrictCountsContext: state");
    const Entry* e = Find(map, region);
    if (!e) return 0;
    // 1 also covers an entry not answered yet, whose counts all read 0.
    return e->valid && AgeSeconds(*e) > kStaleSeconds ? 2 : 1;
}

s32 UiDistrictCountsGet(s32 map, s32 region, u32 language) {
    C("UiDistrictCountsContext: counts");
    const Entry* e = Find(map, region);
    KV_ASSERTM(e, "UiDistrictCountsContext: counts of a map never asked for");
    KV_ASSERTM(language < kUiDistrictLanguages, "UiDistrictCountsContext: language");
    return e->counts[language];
}

void UiDistrictCountsRequest(s32 map, s32 region) {
    Context& c = C("UiDistrictCountsContext: request");
    Entry* e = Find(map, region);
    if (!e) {
        c.entries.push_back(Entry{map, region, {}, 0, 0, ~0u});
        e = &c.entries.back();
    }
    if (e->pending || (e->valid && AgeSeconds(*e) <= kStaleSeconds)) return;
    if (!s_services.LoggedIn()) s_services.Login();
    // The query is sent after the login check, and its result is not awaited: the counts arrive
    // through OnPosted.
    s_services.Query(MsCliGetServerKind(u32(map), 0), u32(map), u32(region));
    e->pending = 1;
}

bool UiDistrictCountsReadAnswer(const u8* data, u32 length, UiDistrictCountsAnswer* out) {
    if (!data || length < kAnswerBytes) return false;
    out->result = LeGet32(data);
    out->map = s32(LeGet32(data + kAnswerMap));
    out->region = s32(LeGet32(data + kAnswerRegion));
    for (u32 i = 0; i < kUiDistrictLanguages; ++i) out->counts[i] = s32(LeGet32(data + kAnswerCounts + 4 * i));
    return true;
}

void UiDistrictCountsSetHooksForTest(const UiDistrictCountsServices* services) {
    s_services = services ? *services : kReal;
}
