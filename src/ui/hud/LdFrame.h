#pragma once
// The loading screen: covers the game frame while a map loads and its files
// arrive. It shows the map's picture (or a capture of the map when the player
// comes back to the one already loaded), the map's name, the download
// progress with a status line and a count of files left, the art band and the
// game server's address. Control message 64 fades it out over 3 seconds, and
// it destroys itself at the end of the fade. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "net/dn/DnTrack.h"

// The creation record, as the game frame passes it from 0x1000010e.
struct LdFrameCreate {
    u32 mapId;
    u32 sameMap;  // nonzero: a capture of the loaded map may be the picture
    u32 notify;   // the tracker's hold flag
};

// The children of the loading screen.
constexpr u32 kLdChildArt = 0;
constexpr u32 kLdChildServer = 1;
constexpr u32 kLdChildProgress = 2;
constexpr u32 kLdChildMission = 3;
constexpr u32 kLdChildStatus = 4;
constexpr u32 kLdChildCount = 5;
constexpr u32 kLdChildPicture = 6;
constexpr u32 kLdChildBand = 8;
constexpr u32 kLdMsgClose = 64;

// The archive file of the loading picture for a map (row 0's for an
// unknown map or a picture word above 26).
u32 LdFramePictureFile(u32 mapId);

u32 LdFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Tests: what stands in front of the tracker's progress read and of the game
// server's address (null: the real ones), and what the last background was.
void LdFrameSetProgressForTest(void (*read)(DnProgress* out));
void LdFrameSetServerAddressForTest(void (*read)(u8* out));
struct LdFrameBackground {
    u32 preview;      // 1: a capture of the map
    u32 file;         // the picture's file id (0 for a capture)
    u32 size[2];      // the texture's size
    u32 shaderMaterial;  // 1: the loading effect, 0: the plain material
};
LdFrameBackground LdFrameLastBackgroundForTest();
