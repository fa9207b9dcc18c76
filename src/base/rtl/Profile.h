#pragma once
// Profile files: the program's INI-style settings text. UTF-16 with the mark
// U+FEFF; "[section]" lines; "key=value,value,..." lines; comments from ";" when a
// blank, a line break or the mark comes before it. A double quote toggles quoted
// mode (not stored), in which commas, semicolons and line breaks are part of the
// value. Section and key names compare without regard to ASCII case and keep
// their insertion order.
//
// Every query and change first merges the files added and not yet read, in the
// order they were added. A profile is used by one thread at a time.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HProfile = HHandle;
using HProfSectionEnum = HHandle;
using HProfKeyEnum = HHandle;

HProfile ProfileCreate();
// The two file entry points use the file API and are defined in the platform
// layer (platform/ProfileFile.cpp).
// 1 when the file (a path, or a file-id name) opened for reading; it is read and
// merged at the next query.
u32 ProfileAddFile(HProfile profile, const char16_t* path);
// Merges text (count units, or up to a terminator) as if read from a file. Text
// that does not begin with U+FEFF is ignored with a log line.
void ProfileMergeText(HProfile profile, const char16_t* text, u32 count);
// 1 when the whole profile was written to path; 0 when it cannot be written.
u32 ProfileSaveFile(HProfile profile, const char16_t* path);
// Appends the profile's text, beginning with U+FEFF, to a terminated UTF-16
// string (an empty array starts one). Values that would not read back as they
// are (commas, semicolons, line breaks, blanks at either end) are quoted; a
// double quote cannot be stored in a value and is left out. Names cannot be
// quoted: a section or key whose name would not read back as itself is left
// out, with a log line.
void ProfileWriteText(HProfile profile, TArray<char16_t>* text);

// The value of occurrence index of the key; the default when it is missing or
// empty. The text stays valid until the value changes or the profile goes.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section,
                                 const char16_t* key, const char16_t* defaultValue, u32 index);
// Numbers: 0x hexadecimal, leading 0 octal, else decimal. Text that is no number
// gives the default, text after the number is ignored; both are logged.
s32 ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key,
                  s32 defaultValue, u32 index);
u32 ProfileGetUInt(HProfile profile, const char16_t* section, const char16_t* key,
                   u32 defaultValue, u32 index);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key,
                      float defaultValue, u32 index);

// Stores a copy, creating the section and key as needed.
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, u32 index);
void ProfileSetUInt(HProfile profile, const char16_t* section, const char16_t* key, u32 value,
                    u32 index);

// Enumerators hold a reference to the profile until closed with HandleClose.
// Names come in insertion order, then null.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum sections);
// A missing section gives an enumerator that yields nothing.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* section);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum keys);
