#pragma once
// The person list: what the world view learns about one person from friend
// and guild notifications within two seconds falls into one record, which
// goes when its delay runs out. Data of the in-game context: created on
// entry, cleared on an account change, freed on leaving. Game thread only.

#include <string>

#include "base/rtl/Types.h"

struct GmPersonRecord {
    u32 kind;  // 0 or 1
    float delay;
    std::u16string name;  // never empty; the key
    std::u16string friendText;
    std::u16string guildText;
};

constexpr float kGmPersonDelay = 2.0f;

void GmPersonCreate();
void GmPersonDestroy();
void GmPersonClear();
// 1 while the list exists.
u32 GmPersonExists();
// The first record of the kind whose name equals the name ignoring case.
GmPersonRecord* GmPersonFind(u32 kind, const char16_t* name);
GmPersonRecord* GmPersonAdd(u32 kind, const char16_t* name);
GmPersonRecord* GmPersonGet(u32 kind, const char16_t* name);
// The friend or guild text of the kind-0 or kind-1 record of the name. An
// empty or missing name makes no record (one log line).
void GmPersonSetFriendText0(const char16_t* text, const char16_t* name);
void GmPersonSetFriendText1(const char16_t* text, const char16_t* name);
void GmPersonSetGuildText0(const char16_t* text, const char16_t* name);
void GmPersonSetGuildText1(const char16_t* text, const char16_t* name);
// Counts every delay down; a record whose delay is no longer above 0 goes.
void GmPersonTick(float seconds);
// The number of records (tests).
u32 GmPersonCount();
