#pragma once
// The root of the whole interface, under the frame toolkit's root: the
// caption buttons, the "Game" frame, the per-frame services while no world
// view is up, the global keys and the question before a web page opens.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Children of the root.
constexpr u32 kUiRootGame = 2;
constexpr u32 kUiRootBtnExit = 3;
constexpr u32 kUiRootBtnRestore = 4;
constexpr u32 kUiRootBtnMin = 5;
constexpr u32 kUiRootRating = 6;
constexpr u32 kUiRootUrlBox = 8;
constexpr u32 kUiRootLeaveBox = 9;

// Key actions the root owns.
constexpr u32 kUiKeyScreenshot = 174;
constexpr u32 kUiKeyLanguage = 187;
constexpr u32 kUiKeyHideUi = 72;
constexpr u32 kUiKeyPerfGraphs = 41;

u32 UiRootProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiRootGet();
// The play-time notice its timer shows in the chat at minute now (minutes
// since 2001, as the UI context keeps them): null until 60 minutes passed
// since the last one; text 31477 past two hours of play, else 31476.
const u16* UiRootPlayTimeNotice(u32 now, u32 created, u32 lastNotice);

// The per-frame services, in the order they run; each member starts as the real one.
struct UiRootServices {
    u32 (*DownloaderStep)();
    void (*TextStep)(u32 budgetMs);
    void (*TextStep2)();
    void (*SendFlush)();
    void (*SoundUpdate)();
    u32 (*SelfTest)(u32 budgetMs);
    // Opens an address in the browser (1 when handed to it).
    u32 (*OpenAddress)(const char* address);
};
UiRootServices UiRootRealServices();
// Runs the services in their order; the world view calls it while it is up.
void UiRootRunServices(const FrUpdateAllMsg* update);
// Tests: replaces the services (null: the real ones).
void UiRootSetHooksForTest(const UiRootServices* services);
