#pragma once
// The outer UI's start and shutdown, and the small services every screen
// uses: the start data, the signed-in account's context, web pages and the
// current-screen query. Game thread only.

#include "base/rtl/Types.h"
#include "sound/SndMain.h"
#include "ui/UiMsg.h"

struct LoginInfo;

// UiGetScreen codes.
constexpr u32 kUiScreenAccount = 0;
constexpr u32 kUiScreenLogin = 1;
constexpr u32 kUiScreenCharSelect = 2;
constexpr u32 kUiScreenCreationPage = 3;
constexpr u32 kUiScreenCreation = 4;
constexpr u32 kUiScreenPregameOther = 5;
constexpr u32 kUiScreenStore = 6;
constexpr u32 kUiScreenLoad = 7;
constexpr u32 kUiScreenWorld = 8;
constexpr u32 kUiScreenWorldLeaving = 9;
constexpr u32 kUiScreenNone = 10;

// The archive files the UI starts with (0: none); the content set's by default.
struct UiFiles {
    u32 forms;
    u32 markupImage;
    u32 messageIcons;
    u32 cursors[6];
};
UiFiles& UiFilesGet();

// 1 success. On failure (0) the quit event has been posted into the calling
// context. The UI keeps its own copy of the start data until shutdown.
u32 UiInit(const LoginInfo* login);
void UiCreateRoot();
void UiShutdown();

// The UI copy of the start data (the raw block); null outside UiInit..UiShutdown.
const LoginInfo* UiGetLoginInfo();
// Wipes the password of the UI copy (once the automatic login was sent).
void UiForgetStartPassword();

struct UiContext {
    u32 key[4];
    u32 created;     // minutes since 2001-01-01
    u32 lastNotice;  // minutes since 2001-01-01
};
UiContext* UiContextGet();
void UiContextSetKey(const u8 key[16]);

// A sound of the interface; flag: play it with flags 8290 rather than 8258.
HSound UiSoundPlay(const char16_t* name, u32 flag);

void UiOpenUrl(const char* url);
void UiOpenUrlW(const char16_t* url);
void UiOpenUrlById(u32 page);
// The wiki host is a setting with nothing built in: unset, nothing is a wiki address.
void UiSetWikiHost(const char* host);
u32 UiIsWikiUrl(const char* url);
u32 UiGetScreen();
// The art file of a skill (0: none): the alternate art while the mission
// client is in state 5 or 6 and the skill has one.
u32 UiSkillIconFile(u32 skill);
u32 UiMapKindTextId(s32 kind);
u32 UiGetWindowAnchor(const float position[2], const float size[2], const float area[2]);
// Multiplies the projection by a perspective for a viewport of width by
// height: half-width tan(fov / 2) * depth, the height by the aspect.
void UiViewportSetPerspective(float width, float height, float fieldOfView, float depth);

namespace IUiApi {
// The device the UI made (null outside UiInit..UiShutdown).
void* Device();
// The display mode a start asks for, from the adapter's list of
// {width, height, bits, refresh}.
struct DisplayMode {
    u32 width, height, refresh;
};
DisplayMode ChooseDisplayMode(const u32 (*modes)[4], u32 count, u32 wantWidth, u32 wantHeight,
                              u32 wantRefresh, bool keysHeld);
// The graphics hardware check: whether to warn, and whether the device id is
// to be stored as the last device.
struct HardwareVerdict {
    bool warn;
    bool storeDevice;
};
HardwareVerdict CheckHardware(u32 vendor, u32 device, u32 lastDevice);
}  // namespace IUiApi
