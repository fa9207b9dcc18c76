/*
 * Connects profiles to the file API. Loading opens the file and queues it on the profile together
 * with ReadText, which turns the file's data into terminated text; saving builds the text first
 * and writes it out as bytes in one go.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Profile.h"
#include "base/rtl/ProfileFile.h"
#include "platform/storage/File.h"

namespace IProfileFile {

bool ReadText(HHandle file, TArray<char16_t>* text) {
    u32 bytes;
    const char16_t* data = FileReadText(file, &bytes);
    u32 units = bytes / 2;  // an odd last byte is no character
    // UTF-8 with its own mark gets a second one in front from the conversion.
    u32 skip = units >= 2 && data[1] == 0xFEFF ? 1 : 0;
    text->SetCount(0);
    // Room for the kept units and the terminator: 10 units with a doubled mark need 10 - 1 + 1.
    text->Reserve(units - skip + 1);
    for (u32 i = skip; i < units; ++i) text->Add(data[i]);
    text->Add(0);
    FileFreeData(file, data);
    return true;
}

}  // namespace IProfileFile

u32 ProfileAddFile(HProfile profile, const char16_t* path) {
    KV_ASSERTM(path, "null profile path");
    HFile file = FileOpen(path, kFileRead, nullptr);
    if (!file) return 0;
    IProfile::AddPendingFile(profile, file, IProfileFile::ReadText);
    return 1;
}

u32 ProfileSaveFile(HProfile profile, const char16_t* path) {
    KV_ASSERTM(path, "null profile path");
    TArray<char16_t> text(4096);
    ProfileWriteText(profile, &text);
    HFile file = FileOpen(path, kFileWrite, nullptr);
    if (!file) return 0;
    // Relies on ProfileWriteText ending the text with a terminator; an empty array would wrap
    // around here.
    u32 units = text.Count() - 1;  // without the terminator
    TArray<u8> bytes(4096);
    bytes.SetCount(units * 2);
    for (u32 i = 0; i < units; ++i) {
        // Low byte first whatever the machine's order: U+0141 is stored as 41 01.
        bytes[2 * i] = u8(text[i]);
        bytes[2 * i + 1] = u8(text[i] >> 8);
    }
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    return 1;
}
