#include "base/rtl/ProfileFile.h"

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"

#include <cerrno>
#include <unistd.h>

namespace IProfile {

namespace {

// The file API's rule: two or three units from U+0100 up name a stream of the
// data archive. Such a name is never handed to Linux.
bool IsFileIdName(const char16_t* name) {
    if (name[0] < 0x100 || name[1] < 0x100) return false;
    return !name[2] || (name[2] >= 0x100 && !name[3]);
}

// Far beyond any settings file; keeps the sizes within 32 bits.
constexpr u32 kMaxTextBytes = 0x40000000;

bool ReadAll(int file, TArray<u8>* bytes) {
    for (;;) {
        u32 at = bytes->Count();
        if (at > kMaxTextBytes) return false;
        bytes->SetCount(at + 65536);
        ssize_t n = read(file, bytes->Ptr() + at, 65536);
        if (n < 0 && errno == EINTR) n = 0;
        if (n < 0) {
            bytes->SetCount(at);
            return false;
        }
        bytes->SetCount(at + u32(n));
        if (n == 0) return true;
    }
}

}  // namespace

int FileOpenForText(const char16_t* path) {
    if (IsFileIdName(path)) {
        LogPrintA(2, "Profile: files of the data archive are not available yet");
        return -1;
    }
    return OsCreateFile(path, kOsAccessRead, kOsShareRead | kOsShareWrite, nullptr,
                        kOsOpenExisting, 0, -1);
}

void FileCloseText(int file) {
    close(file);
}

bool FileReadAndCloseText(int file, TArray<char16_t>* text) {
    TArray<u8> bytes(65536);
    bool ok = ReadAll(file, &bytes);
    close(file);
    text->SetCount(0);
    if (!ok) {
        LogPrintA(2, "Profile: a file could not be read (%u bytes read)", bytes.Count());
        text->Add(0);
        return false;
    }
    const u8* b = bytes.Ptr();
    u32 size = bytes.Count();
    if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        // UTF-16 either way round; an odd last byte is no unit and is dropped.
        bool swapped = b[0] == 0xFE;
        u32 units = size / 2;
        text->SetCount(units + 1);
        for (u32 i = 0; i < units; ++i) {
            u32 lo = b[2 * i + (swapped ? 1 : 0)], hi = b[2 * i + (swapped ? 0 : 1)];
            (*text)[i] = char16_t(lo | hi << 8);
        }
        (*text)[units] = 0;
        return true;
    }
    bytes.Add(0);
    const char* narrow = reinterpret_cast<const char*>(bytes.Ptr());
    u32 length = u32(OsStrFromAnsi(nullptr, narrow, 0));
    text->SetCount(length + 2);
    (*text)[0] = 0xFEFF;
    OsStrFromAnsi(text->Ptr() + 1, narrow, s32(length + 1));
    if (length && (*text)[1] == 0xFEFF) {
        // The text brought its own mark (UTF-8 with a byte-order mark).
        text->MoveRange(0, 1, length + 1);
        text->SetCount(length + 1);
    }
    return true;
}

bool FileWriteWhole(const char16_t* path, const u8* data, u32 size) {
    if (IsFileIdName(path)) {
        LogPrintA(2, "Profile: files of the data archive are not available yet");
        return false;
    }
    int file = OsCreateFile(path, kOsAccessWrite, 0, nullptr, kOsCreateAlways, 0, -1);
    if (file < 0) return false;
    u32 done = 0;
    while (done < size) {
        ssize_t n = write(file, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += u32(n);
    }
    bool ok = done == size;
    if (close(file) != 0) ok = false;
    if (!ok) LogPrintA(2, "Profile: writing a file stopped after %u of %u bytes", done, size);
    return ok;
}

}  // namespace IProfile
