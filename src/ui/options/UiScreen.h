#pragma once
// The handler the root pushes for three global features: screenshots (made
// ready on a key, captured after the next draw and saved as numbered files
// in the documents folder's product folder, "Screens"), the exit menu and
// the options frame, which its key toggles.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Key actions and notifications the handler answers.
constexpr u32 kUiKeyCustomize = 193;
constexpr u32 kUiKeyOptions = 141;
constexpr u32 kUiKeyExitMenu = 135;

// Children of the root the handler owns.
constexpr u32 kUiRootOptions = 0;
constexpr u32 kUiRootExitMenu = 1;

// Chat kind of the screenshot's notices.
constexpr u32 kUiScreenChatKind = 10;

u32 UiScreenProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// keepInterface 0 hides the interface for the shot.
void UiScreenPrepare(u32 keepInterface);
u32 UiScreenIsPrepared();
void UiScreenCapture();
// 1 with a new file name in out (capacity characters), 0 when none can be made.
u32 UiScreenMakeName(u32 capacity, char16_t* out);
// 1 when the picture of the current display mode was written at path (the
// extension becomes ".bmp" with the `bmp` switch or when the JPEG fails).
u32 UiScreenSave(u32 capacity, char16_t* path);
// The folder the shots go to (capacity characters).
void UiScreenGetFolder(u32 capacity, char16_t* out);

// What the screenshot calls outside the UI; each member starts as the real one.
struct UiScreenServices {
    // A line of the chat of the kind.
    void (*ChatShow)(u32 kind, const u16* coded);
    // The folder shots go to.
    void (*GetFolder)(u32 capacity, char16_t* out);
};
UiScreenServices UiScreenRealServices();
// Tests: null restores the real ones.
void UiScreenSetHooksForTest(const UiScreenServices* services);
