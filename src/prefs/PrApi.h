#pragma once
// The preference store: every setting of the player, kept in memory, told to
// the frames when it changes and saved a little later into its scope's place
// (the account record, the character record or the local file). Everything
// runs on the game thread, except PrInit, which runs on the main thread before
// the game context exists.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "events/EvtTypes.h"
#include "frames/FrTypes.h"
#include "prefs/PrConst.h"

// Window record flags.
constexpr u32 kPrWindowSet = 0x1;       // the window has a stored position
constexpr u32 kPrWindowFromForm = 0x2;  // the position comes from the window's form
constexpr u32 kPrWindowLeft = 0x4;      // edges anchored
constexpr u32 kPrWindowTop = 0x8;
constexpr u32 kPrWindowRight = 0x10;
constexpr u32 kPrWindowBottom = 0x20;

// The coordinates are the anchor values a0, a3, a2, a1 of FrAnchor.
struct PrWindowPos {
    u32 flags;
    float c[4];
};

struct PrGraphicsRecommendation {
    u32 extendedEffects;
    u32 postProcessing;
    u32 reflections;
    u32 shadowQuality;
    u32 terrainQuality;
    u32 textureDetail;
};

// Save delays.
constexpr u32 kPrSaveDelayMs = 3000;
constexpr u32 kPrSaveDelayWindowMs = 120000;

// Once per process: the defaults, then the local file over them. Arms no
// timer; its notifications reach no frame yet.
void PrInit();
// At each login: the account and character preferences back to their
// defaults, their saves dropped. Local preferences keep their values.
void PrReset();
// Applies a record from a server without saving it. PrLoadAccount then hands
// the key bindings to the frame toolkit. A null record (size 0) reads the
// account record the authentication server sent (none while none arrived).
void PrLoadAccount(u32 size, const void* record);
void PrLoadCharacter(u32 size, const void* record);

u32 PrGetFlag(u32 index);
void PrSetFlag(u32 index, u32 value);
u32 PrGetNumber(u32 index);
// Always tells the frames. A number whose client value must be in range ends
// in a fatal assertion when it is not.
void PrSetNumber(u32 index, u32 value);
// The allowed value at the stored position.
s32 PrGetChoice(u32 index);
u32 PrGetChoiceIndex(u32 index);
// A value that is not allowed stores position 0.
void PrSetChoice(u32 index, s32 value);
// The stored text (255 characters at most).
const char16_t* PrGetString(u32 index);
void PrSetString(u32 index, const char16_t* text);

void PrGetWindowPos(u32 index, PrWindowPos* out);
void PrSetWindowPos(u32 index, const PrWindowPos* record);
void PrSetWindowPosFlags(u32 index, u32 on);
u32 PrIsWindowPosSet(u32 index);
u32 PrIsWindowPosDefault(u32 index);
void PrResetWindowPos(u32 index);
void PrWindowPosToPlacement(const PrWindowPos* record, FrAnchor* out);
// From the stored record of index, whose flag kPrWindowSet is kept.
void PrWindowPosFromPlacement(u32 index, const FrAnchor* placement, PrWindowPos* out);

const u32* PrGetKeyBindings();
void PrSetKeyBindings(u32 count, const u32* table);

// 0 to 3.
u32 PrGetChatFilterLevel();
void PrSetChatFilterLevel(u32 level);

// From the running device, else from the back end's description of its first
// device.
void PrGetRecommendedGraphics(bool fromDevice, PrGraphicsRecommendation* out);

// The value a number stores for value (unchanged when it has no check).
u32 PrCheckNumberRange(u32 index, u32 value);
// Arms the scope's save: 3 s after the change, 120 s for window records; a
// pending save is never put off, and is brought forward by a shorter delay.
void PrScheduleSave(u32 scope, bool longDelay);
// The save timer (parameter: the scope).
void PrSaveTimer(const EvtInfo* info, const void* payload);
// When the game context quits: saves every scope with a change waiting, at
// once. Nothing before PrInit.
void PrSavePending();

// The services the store calls in other subsystems; each member starts as
// the real one.
struct PrServices {
    u32 (*TimeGetMs)();
    void (*SetTimer)(EvtHandlerProc callback, u32 parameter, float delaySeconds);
    void (*KillTimer)(EvtHandlerProc callback, u32 parameter);
    void (*Broadcast)(u32 code, uintptr_t wparam, uintptr_t lparam);
    void (*SetKeyMap)(u32 count, const u32* table);
    u32 (*UploadAccount)(u32 size, const void* record);
    s32 (*GetAccountRecord)(u8* out, u32 capacity, u32* size);
    u32 (*GetAccountLanguage)();
    void (*SetCharacterRecord)(u32 size, const void* record);
    u32 (*DeviceGetSetting)(u32 setting);
    u32 (*QueryApi)(u32* caps, u32* videoMemory);
};

PrServices PrRealServices();
// Where the character record goes: the character client, which sits above the
// store, installs it at start-up. Without one the record goes nowhere.
using PrCharacterRecordHook = void (*)(u32 size, const void* record);
void PrSetCharacterRecordServices(PrCharacterRecordHook hook);
// Tests: replaces the services (null: the real ones) and forgets everything,
// as before PrInit.
void PrSetHooksForTest(const PrServices* services);

// The store's own setters, which loading uses without saving.
namespace IPrApi {
const PrServices& Services();
bool Initialised();
void SetFlag(u32 index, u32 value, bool save);
void SetNumber(u32 index, u32 value, bool save);
void SetChoicePosition(u32 index, u32 position, bool save);
void SetString(u32 index, const char16_t* text, bool save);
void SetWindowPos(u32 index, const PrWindowPos& record, bool save);
void SetKeyBindings(const u32* table, bool save);
void DefaultWindowPos(u32 index, PrWindowPos* out);
// Coordinates compare and are stored as whole numbers.
s32 RoundCoord(float v);
// Numbers with a value map: the code stored for the current value, and the
// value of a stored code (the map's first value when the code is not there).
u32 NumberCode(u32 index);
u32 NumberFromCode(u32 index, u32 code);
}  // namespace IPrApi
