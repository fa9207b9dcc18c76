#pragma once
// The profile's files are opened, read and written through the file API, which
// lives above the base runtime: ProfileAddFile and ProfileSaveFile are in the
// platform layer (platform/ProfileFile.cpp) and hand the profile its open files
// here, with the function that reads them when the profile next needs them.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"

namespace IProfile {

// Reads the whole file as terminated UTF-16 text beginning with U+FEFF.
using ReadTextProc = bool (*)(HHandle file, TArray<char16_t>* text);

// The profile keeps the handle, reads it at the next query and closes it.
void AddPendingFile(HHandle profile, HHandle file, ReadTextProc read);

}  // namespace IProfile
