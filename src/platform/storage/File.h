#pragma once
// The file API: whole files read and written at once, on disk or as streams of
// the data archive. A name is either a path or a file-id name, two or three
// UTF-16 units of U+0100 and above that encode an archive file id and stream.
// File-id names never reach the operating system.

#include "base/rtl/Handle.h"
#include "platform/storage/ExeFile.h"

using HFile = HHandle;     // type "HFile", key 'file'
using HArchive = HHandle;  // type "HArchive", key 'file'

// Open flags.
constexpr u32 kFileRead = 1;      // opening starts reading the whole file
constexpr u32 kFileWrite = 2;
constexpr u32 kFileOrdered = 4;   // disk files: a growing file's new tail reaches the disk first
constexpr u32 kFileReadOnly = 8;  // passed to the disk back end

// Error codes besides the disk back end's.
constexpr u32 kFileErrNotFound = 2;   // id or stream not in the archive
constexpr u32 kFileErrBadPath = 3;    // the path cannot be made absolute
constexpr u32 kFileErrOtherKind = 5;  // open as the other kind of file
constexpr u32 kFileErrNoArchive = 6;  // not a usable archive, not created

// The open storage object behind a handle.
class CFile final : public CRefObject {
public:
    CFile(ExeArchiveFile* archive, u32 flags);
    CFile(ExeDiskFile* disk, u32 flags);
    CFile(CFile* archiveFile, u32 id, u32 stream, u32 flags, u32 streamOpened);
    ~CFile() override;

    ExeArchiveFile* archive = nullptr;
    ExeDiskFile* disk = nullptr;
    u32 fileId = 0;
    u8 stream = 0;
    u32 flags;
    u32 streamOpened = 0;
    u32 blocksOut = 0;
};

// Names. name holds 4 units.
void FileIdToName(u32 id, char16_t* name);
void FileIdStreamToName(u32 id, u32 stream, char16_t* name);
u32 FileNameToId(const char16_t* name);  // 0: an ordinary path
u32 FileNameToIdStream(const char16_t* name, u32* stream);

// error may be null. A path that is not found for reading is looked up again
// in its folder without regard to case.
HFile FileOpen(const char16_t* name, u32 flags, u32* error);
HFile FileOpenId(u32 id, u32 flags, u32* error);
HFile ArchiveFileOpen(HArchive archive, u32 id, u32 stream, u32 flags, u32* error);
HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, ArchiveProgressProc progress);
// Only outside every event context.
void ArchiveSetDefault(HArchive archive);
bool ArchiveHasDefault();

// A null archive is the default one.
u32 ArchiveFileDelete(HArchive archive, u32 id);
bool ArchiveStreamExists(HArchive archive, u32 id, u32 stream);
bool ArchiveStreamExistsByName(HArchive archive, const char16_t* name);
u32 ArchiveFileGetIdRange(HArchive archive, u32 id, u32* lowest, u32* highest);
void ArchiveSetAutoFlush(HArchive archive, bool on);

void* FileGetImpl(HFile file);
bool FileIsReady(HFile file);
// An archive file open for reading whose file was deleted or replaced since:
// its holder closes it (and may open the name again); reading it is an error.
bool FileIsGone(HFile file);
// The size of the data FileRead would hand out, 0 until it has arrived.
u32 FileGetSize(HFile file);
// The whole file followed by zero bytes; free with FileFreeData.
const void* FileRead(HFile file, u32* size);
// As UTF-16 with a byte-order mark; *bytes counts the mark.
const char16_t* FileReadText(HFile file, u32* bytes);
void FileFreeData(HFile file, const void* data);
void FileWrite(HFile file, const void* data, u32 size);
u32 FileDelete(const char16_t* name, u32* error);
