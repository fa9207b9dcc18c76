#pragma once
// The profile's way to its files. These stand in for the file API (FileOpen,
// FileReadText, FileWrite), which is not built yet: they reach disk files only,
// and a file-id name (a file of the data archive) cannot be opened.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

namespace IProfile {

// An open file to be read later, or -1 when it cannot be opened for reading.
int FileOpenForText(const char16_t* path);
// Reads the whole file as UTF-16 text beginning with U+FEFF, the way the file
// API supplies text (8-bit text is converted from the program's code page and
// gets the mark), and closes it. The text is terminated; count excludes that.
bool FileReadAndCloseText(int file, TArray<char16_t>* text);
void FileCloseText(int file);
// Replaces the file's content; false when it cannot be opened or written.
bool FileWriteWhole(const char16_t* path, const u8* data, u32 size);

}  // namespace IProfile
