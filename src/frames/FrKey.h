#pragma once
// Keyboard focus, key bindings, the key map and modal frames.

#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct EvtInfo;
struct EvtKeyPayload;
struct FrFrame;

constexpr u32 kFrKeyCount = 117;  // key codes 0..116
constexpr u32 kFrNoKey = 117;
// Codes a binding may name: the physical keys and the actions (128 to 261)
// the key map turns them into.
constexpr u32 kFrKeyBindingCodes = 512;

// A binding, a receiver entry (key -1) or a delivery record of a held key.
struct FrKeyEntry {
    u32 key;
    u32 flags;
    FrFrame* frame;
    TLink frameLink;
    TLink keyLink;  // in the key's bindings, the receiver list or the held key's deliveries
};

struct FrKeyBlock {
    TList<FrKeyEntry> held{ListLinkOffset(&FrKeyEntry::frameLink)};
    TList<FrKeyEntry> bindings{ListLinkOffset(&FrKeyEntry::frameLink)};
};

// Binding flags.
enum : u32 {
    FR_KEY_PRIORITY = 0x01,
    FR_KEY_ALT = 0x02,
    FR_KEY_ANY_MODIFIERS = 0x04,
    FR_KEY_CTRL = 0x08,
    FR_KEY_REPEATS = 0x10,
    FR_KEY_SHIFT = 0x20,
    FR_KEY_BOUND = 0x40,
};

// wparam of messages 3, 24 and 26.
struct FrKeyMsg {
    u32 key;  // message 3: the UTF-16 unit
    u32 repeat;
    u32 modifiers;
};

void FrKeyInitFrame(FrFrame* frame);
void FrKeyOnCreate(FrFrame* frame);
void FrKeyOnFlags(FrFrame* frame, u32 flags, u32 changed);
// Destruction: modal stack, focus, bindings and held keys.
void FrKeyReleaseRefs(FrFrame* frame);
// Record release: nothing may still refer to the frame.
void FrKeyReleaseFrame(FrFrame* frame);

// Gives the frame the keyboard focus; refuses a frame not displayed (0).
u32 FrKeySetFocus(FrFrame* frame);
FrFrame* FrKeyGetFocus();
void FrKeyOnKeyDown(const EvtKeyPayload& event);
void FrKeyOnKeyUp(const EvtKeyPayload& event);
// Forgets the focus, bindings and held keys; the key map stays.
void FrKeyReset();

// The input language the keyboard module last saw.
u32 FrKeyGetInputLanguage();
void FrKeyOnInputStatus(const void* payload);

// Events 3, 10 to 13, 15 to 18, 20 and 21.
void FrOnKeyEvent(const EvtInfo* info, const void* payload);

// Public functions.
u32 FrameSetFocus(u32 frame);  // 0 or a frame; 1 when the focus is the frame
u32 FrameGetFocus();
u32 FrameHasFocus(u32 frame);
void FrameRegisterKey(u32 frame, u32 key, u32 flags);
void FrameUnregisterKey(u32 frame, u32 key, u32 flags);
void FrameUnregisterAllKeys(u32 frame);
void FrameAddKeyReceiver(u32 frame, u32 mode);
void FrameRemoveKeyReceiver(u32 frame);
// count must be 117; then message 57 goes to every registered frame.
void FrameSetKeyMap(u32 count, const u32* table);
void FrameGetKeyMap(u32 count, u32* table);
// From *index upward; 1 with the physical key, *index past it.
u32 FrameFindKeyMapping(u32 logicalKey, u32* index, u32* physicalKey);
// The input method's conversion mode (0 to 5) and value for the UI's
// indicator; 0 (no indicator) while the host has no input method.
u32 FrImeGetMode();
u32 FrImeGetValue();
