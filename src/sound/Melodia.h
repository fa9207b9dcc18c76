#pragma once
// The music add-on binding: an optional outside library ("ml_Korvane", found in
// the folder that the registry value "MusicPath" of "Software\MusicLink" names)
// that supplies the music as PCM in place of the game's own files. Every run of
// the add-on has a ticket; calls with an older ticket are ignored.

#include "base/rtl/Types.h"
#include "sound/SndDevice.h"

struct SndMusicStartRecord;

u32 MusicLinkLoad();  // 1 when the add-on is ready
void MusicLinkUnload();
u32 MusicLinkStart(const SndMusicStartRecord* record);  // the ticket, or 0
void MusicLinkStop(u32 ticket);
u32 MusicLinkGetFormat(u32 ticket, SndWaveFormat* out);  // 1 with a format
u32 MusicLinkGetData(u32 ticket, void* destination, u32 length);
s32 MusicLinkGetVolume(u32 ticket);
// 0 no add-on, 1 registered but unusable, 2 ready, 3 playing.
u32 MusicLinkGetState();

namespace IMelodia {
// The library's file name on this host.
constexpr const char16_t* kLibraryName = u"ml_Korvane.so";
u32 CurrentTicket();
}  // namespace IMelodia
