#pragma once
// The party search: the server's list of advertised parties on the map, the
// own advertisement and the requests between entries. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct PartySearchEntry {
    u32 index;
    u32 sixthValue;
    u32 seventhValue;
    u32 secondValue;
    u32 thirdValue;
    u32 fourthValue;
    u32 fifthValue;
    char16_t name[32];
    char16_t text[20];
    u32 eighthValue;
    u32 ninthValue;
    u32 tenthValue;
    u32 eleventhValue;
};

// Entry indexes that grow the list stop here.
constexpr u32 kPyCliMaxSearchIndex = 4096;

// Mask 0: replaced whole; 1: fourth and fifth values; 4 and 2: sixth and
// seventh values.
struct PyCliSearchChange {
    const PartySearchEntry* entry;
    u32 mask;
};

u32 PyCliSearchGetOwnEntryId();
const PartySearchEntry* PyCliGetSearchEntry(u32 index);
const PartySearchEntry* PyCliSearchNextEntry(u32* cursor);
u32 PyCliSearchHasRequestFrom(u32 index);
u32 PyCliSearchHasRequestTo(u32 index);

// Commands: each sends at most one message; a failed gate sends nothing.
void PyCliSearchAdvertise(u32 kind, const char16_t* text, u32 index);
void PyCliSearchWithdraw();
void PyCliSearchRequestA(u32 index);
void PyCliSearchRequestB(u32 index);
void PyCliSearchSetValue(u32 value);

// The party channel's operations.
void PyCliSearchSetEntry(const PartySearchEntry& e);
void PyCliSearchUpdateFourthFifth(u32 index, u32 fourth, u32 fifth);
void PyCliSearchUpdateSixthSeventh(u32 index, u32 sixth, u32 seventh);
void PyCliSearchSetOwnEntry(u32 id);
void PyCliSearchRequestAdd(u32 from, u32 to);
void PyCliSearchRequestRemove(u32 from, u32 to);
void PyCliSearchRemoveEntry(u32 index);
