#pragma once
// The announcement panel of the login screen ("Motd"): the sections of the
// message-of-the-day file the player's language and region may see, the
// yearly event windows and the entries of the two weekly rotations, each an
// entry that expands to show its body. The panel stays faded out while it
// has no entry.

#include <string>
#include <vector>

#include "base/rtl/Profile.h"
#include "frames/FrTypes.h"

constexpr u32 kActMotdFileId = 10;
constexpr u32 kActMotdLiteral = 100267;  // the entry's text is its literal text

// Children of the panel and of an entry.
enum : u32 {
    kActMotdAnnounce = 0,
    kActMotdList = 1,
    kActMotdEntryArrow = 0,
    kActMotdEntryHeader = 1,
    kActMotdEntryBody = 2,
};

// One announcement: literal texts, or text ids other than kActMotdLiteral.
struct ActMotdItem {
    std::u16string header, text;
    u32 headerId = kActMotdLiteral, textId = kActMotdLiteral;
};

// The creation parameter of an entry.
struct ActMotdEntryParam {
    const char16_t* header;
    const char16_t* text;
    u32 headerId, textId;
    u32 expanded;
};

// The bits a section's flags must match: the text language's and the
// region's (a region of -1 counts as 0).
u32 ActMotdMask(u32 language, s32 region);
// Flag tokens -> bits; false (with the token) for a token not in the table.
bool ActMotdParseFlags(const char16_t* text, u32* bits, std::u16string* unknown);
// The file's sections the mask may see, in file order.
void ActMotdCollectFile(HProfile profile, u32 mask, std::vector<ActMotdItem>* out);
// The yearly windows open at a second since 2001-01-01 UTC (both ends excluded).
void ActMotdCollectCalendar(u32 seconds2001, std::vector<ActMotdItem>* out);
// The entries of the nine- and six-week rotations' current values.
void ActMotdCollectRotations(u32 nineWeek, u32 sixWeek, std::vector<ActMotdItem>* out);

u32 ActMotdProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActMotdEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
