#pragma once
// How many districts each language of a region has for a map: asked of the
// authentication server on demand, kept for a while, announced when new
// numbers arrive. Game thread only.

#include "base/rtl/Types.h"
#include "ui/UiMsg.h"

constexpr u32 kUiDistrictLanguages = 11;
constexpr u32 kUiDistrictCountsEvent = 27;

void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
bool UiDistrictCountsExists();
void UiDistrictCountsClear();
void UiDistrictCountsExpire();
// 0 no entry, 2 valid and more than 30 s old, else 1.
u32 UiDistrictCountsGetState(s32 map, s32 region);
s32 UiDistrictCountsGet(s32 map, s32 region, u32 language);
void UiDistrictCountsRequest(s32 map, s32 region);

// An answer as the authentication module posts it (event 27): result, travel
// kind, map, region, total, then one count per language. False when too short.
struct UiDistrictCountsAnswer {
    u32 result;
    s32 map, region;
    s32 counts[kUiDistrictLanguages];
};
bool UiDistrictCountsReadAnswer(const u8* data, u32 length, UiDistrictCountsAnswer* out);

// The services the context calls; each member starts as the real one.
struct UiDistrictCountsServices {
    u32 (*LoggedIn)();
    void (*Login)();
    void (*Query)(u32 travelKind, u32 map, u32 region);
};
// Tests: replaces the services (null: the real ones).
void UiDistrictCountsSetHooksForTest(const UiDistrictCountsServices* services);
