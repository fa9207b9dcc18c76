#pragma once
// The district selector: a drop list showing the district of the current map
// and offering its numbered districts (as many as the server counts), the
// other languages of the region, the international district and a chooser
// dialog for any other region, language and number. A pick goes to the
// owner, or with style 0x800 becomes a travel request after a confirmation.

#include <vector>

#include "frames/FrTypes.h"

// A district of a map as the interface passes it around.
struct UiDistrictRecord {
    s32 map;       // 877: none
    s32 region;    // region code 0 to 6, -2 international; 7: none
    s32 language;  // 18: none
    s32 district;  // 1 upward, 0 any; -1: none
};

constexpr s32 kUiDistrictNoMap = 877;
constexpr s32 kUiDistrictNoRegion = 7;
constexpr s32 kUiDistrictNoLanguage = 18;
constexpr s32 kUiDistrictIntl = -2;
// The most districts a list names: the number field of an entry's key.
constexpr u32 kUiDistrictMaxNumber = 0xFFF;

// Style bits of the selector.
enum : u32 {
    UI_DISTRICT_STYLE_FULL_WIDTH = 0x400,  // the list takes the control's width
    UI_DISTRICT_STYLE_TRAVEL = 0x800,      // a pick travels after a confirmation
};

// Message 64 to either procedure: wparam a const UiDistrictRecord*.
constexpr u32 UI_DISTRICT_MSG_SET = 64;

// Notifications: the selector's pick to its owner (wparam the record); the
// chooser's OK (record), Cancel and preview (record) to its parent.
enum : u32 {
    UI_DISTRICT_NOTIFY_PICKED = 6,
    UI_DISTRICT_NOTIFY_OK = 64,
    UI_DISTRICT_NOTIFY_CANCEL = 65,
    UI_DISTRICT_NOTIFY_PREVIEW = 66,
};

// Children of the selector and of the chooser.
enum : u32 {
    kUiDistrictList = 0,
    kUiDistrictChooser = 1,
    kUiDistrictConfirm = 2,
};
enum : u32 {
    kUiChooserOk = 0,
    kUiChooserCancel = 1,
    kUiChooserNumbers = 2,
    kUiChooserLanguages = 3,
    kUiChooserRegions = 4,
};

// Busy bits of the selector.
enum : u32 {
    UI_DISTRICT_BUSY_COUNTS = 0x1,
    UI_DISTRICT_BUSY_TRAVEL = 0x2,
    UI_DISTRICT_BUSY_CHOOSER = 0x4,
    UI_DISTRICT_BUSY_CONFIRM = 0x8,
};

u32 UiCtlDistrictProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The district choice remembered from the last normal entry, offered for
// travel to a map: {map, region, language, 0}, the region 7 and language 18
// ("none") when nothing valid was remembered.
UiDistrictRecord UiGetPreferredDistrict(u32 map);
u32 UiCtlDistrictChooserProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The selector's state, for tests and pictures.
UiDistrictRecord UiCtlDistrictGetCurrent(u32 frame);
UiDistrictRecord UiCtlDistrictGetShown(u32 frame);
u32 UiCtlDistrictGetBusy(u32 frame);

// Entry keys of the selector's list: region, language, kind (0 a region and
// language, 2 the chooser, 3 a numbered district) and number.
struct UiDistrictKey {
    s32 region, language;
    u32 kind;
    s32 number;
};
UiDistrictKey UiCtlDistrictDecodeKey(u32 key);

// The lists without their frames. The selector's keys for the current and
// shown districts (kept: the key selected before, or null) -> the index to
// select, -1 when none fits.
s32 UiCtlDistrictBuildList(const UiDistrictRecord& current, const UiDistrictRecord& shown, const u32* kept,
                           std::vector<u32>* keys);
const u16* UiCtlDistrictEntryText(u32 key);
// The chooser's region items, language items of a region item, and district
// numbers (0 any) for a region code and language.
std::vector<u32> UiCtlDistrictRegionItems(u32 account);
std::vector<u32> UiCtlDistrictLanguageItems(u32 item, u32 account);
std::vector<u32> UiCtlDistrictNumberItems(s32 map, s32 code, s32 language, s32 requested);
// The chooser's selection as a record (region 7 or language 18 when it names none).
UiDistrictRecord UiCtlDistrictChooserRecord(s32 map, u32 item, s32 languageItem, s32 number);
// A record from outside as the tables know it: unknown values become none,
// a number past what an entry holds is capped.
UiDistrictRecord UiCtlDistrictKnown(const UiDistrictRecord& record);

// What the selector asks of the world; each member starts as the real one.
struct UiCtlDistrictServices {
    u32 (*AccountCode)();
    u32 (*TextLanguage)();
    // The district the game reports for the player.
    void (*PlayerDistrict)(UiDistrictRecord* out);
    u32 (*NumberPref)(u32 index);
    // The district counts: state as the counts context gives it, and the
    // count of a language (0 to 10) once the state is not 0.
    u32 (*CountsState)(s32 map, s32 region);
    s32 (*CountsGet)(s32 map, s32 region, u32 language);
};
// Tests: replaces the services (null, or a null member: the real ones).
void UiCtlDistrictSetHooksForTest(const UiCtlDistrictServices* services);
