/*
 * Puts archive streams and disk files behind one kind of handle. A name is first tried as a
 * file-id name, which leads to the default archive; anything else is made a full path and goes to
 * the disk back end. The resulting CFile holds either an archive or a disk object, and the file
 * operations branch on which one is set. Data handed out by a read is counted and must be given
 * back before the handle's object is destroyed.
 */
#include "platform/storage/File.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "platform/system/OsPath.h"

namespace IFile {

constexpr u32 kAccessKey = FourCC("file");
// The number of values one unit can take from U+0100 to U+FFFF: 65536 - 256.
constexpr u32 kIdsPerUnit = 65280;
constexpr char16_t kFirstUnit = 0x100;

// Not a counted reference: the destructor of the default archive's CFile clears it.
CFile* s_default = nullptr;

// Handles of files and archives share one key, so both pass here; callers that need a stream check
// fileId themselves.
CFile* Get(HFile handle) {
    KV_ASSERTM(handle, "File: null handle");
    CFile* f = static_cast<CFile*>(HandleGetObject(handle, kAccessKey));
    KV_ASSERTM((f->archive != nullptr) != (f->disk != nullptr), "File: neither or both of archive and disk");
    return f;
}

// A null handle means the default archive. A file id of 0 is what tells an archive handle from a
// handle to one of its streams.
CFile* GetArchive(HArchive handle) {
    CFile* f = handle ? Get(handle) : s_default;
    KV_ASSERTM(f, "File: no default archive");
    KV_ASSERTM(f->archive && f->fileId == 0, "File: not an archive handle");
    return f;
}

// Gives callers without an error variable a local one, so the code behind can write and test the
// error without null checks.
u32* ErrorOut(u32* error, u32& local) {
    u32* e = error ? error : &local;
    *e = 0;
    return e;
}

bool HasWildcard(const char16_t* path) {
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'*' || *p == u'?') return true;
    return false;
}

// Names taken from data may differ in case from the disk: the name part is
// looked up in its folder without regard to ASCII case.
bool FindWithoutCase(const char16_t* full, char16_t* out) {
    // The search below would take a wildcard as a pattern and could return some unrelated file.
    if (HasWildcard(full)) return false;
    OsFindData found;
    HOsFind find = OsFindFirstFile(full, &found);
    if (!find) return false;
    OsFindClose(find);
    if (found.attributes & kOsAttrDirectory) return false;
    const char16_t* name = PathFindFileName(full);
    u32 folder = u32(name - full);
    // The name on disk is joined to the caller's folder part, so the two and the terminator must
    // fit: a folder of 250 units leaves room for a name of kOsMaxPath - 251.
    if (folder + StrLenW(found.fileName) >= kOsMaxPath) return false;
    StrCopyW(out, full, folder + 1);
    StrCopyW(out + folder, found.fileName, kOsMaxPath - folder);
    // With the same spelling a second open would only repeat the first, so this counts as not
    // found.
    return StrCmpW(out, full) != 0;
}

HFile NewHandle(CFile* f, const char* type) {
    return HandleCreate(f, type, kAccessKey);
}

}  // namespace IFile

using namespace IFile;

// Takes over the reference that came with the open; the destructor releases it.
CFile::CFile(ExeArchiveFile* a, u32 f) : archive(a), flags(f) {
    KV_ASSERT(a);
}

CFile::CFile(ExeDiskFile* d, u32 f) : disk(d), flags(f) {
    KV_ASSERT(d);
}

// Shares the archive object and adds a reference, so a stream's handle keeps the archive open
// after the archive's own handle is closed.
CFile::CFile(CFile* archiveFile, u32 id, u32 streamNo, u32 f, u32 opened)
    : archive(archiveFile->archive), fileId(id), stream(u8(streamNo)), flags(f), streamOpened(opened) {
    KV_ASSERTM(id != 0, "File: file id 0");
    // Fails when a read or write bit is asked for that the archive's flags lack.
    KV_ASSERTM((f & (kFileRead | kFileWrite) & ~archiveFile->flags) == 0,
               "File: access the archive was not opened for");
    ExeFileAddRefArchive(archive);
}

CFile::~CFile() {
    KV_ASSERTM(blocksOut == 0, "File: data block still out when the file is closed");
    if (disk) {
        ExeFileReleaseDisk(disk);
        return;
    }
    if (fileId) {
        // The stream is closed while the archive reference is still held; releasing that first
        // could take the archive away.
        ExeFileCloseStream(archive, fileId, stream, &streamOpened);
    } else if (s_default == this) {
        KV_ASSERTM(!PropGetContextTable(), "File: default archive closed inside an event context");
        s_default = nullptr;
    }
    ExeFileReleaseArchive(archive);
}

// ---- Names ----

void FileIdToName(u32 id, char16_t* name) {
    FileIdStreamToName(id, 0, name);
}

// Writes id - 1 in base 65280, low digit first, each digit raised by U+0100. Id 65281 with stream
// 2 gives U+0100, U+0101, U+0102; stream 0 is left out, which makes the name two units long.
void FileIdStreamToName(u32 id, u32 stream, char16_t* name) {
    KV_ASSERTM(id != 0, "File: file id 0");
    KV_ASSERT(name && stream < 256);
    name[0] = char16_t((id - 1) % kIdsPerUnit + kFirstUnit);
    name[1] = char16_t((id - 1) / kIdsPerUnit + kFirstUnit);
    name[2] = stream ? char16_t(kFirstUnit + stream) : 0;
    name[3] = 0;
}

u32 FileNameToIdStream(const char16_t* name, u32* stream) {
    KV_ASSERTM(name, "File: null name");
    if (stream) *stream = 0;
    // An empty name stops at its terminator here, before name[1] is read. A first or second unit
    // below U+0100, as in a path starting with a drive letter, makes it an ordinary path.
    if (name[0] < kFirstUnit || name[1] < kFirstUnit) return 0;
    u32 s = 0;
    if (name[2] != 0) {
        if (name[2] < kFirstUnit || name[3] != 0) return 0;
        s = u8(name[2] - kFirstUnit);
    }
    if (stream) *stream = s;
    // The reverse of the naming: U+0100, U+0101 gives 1 * 65280 + 0 + 1 = 65281. The added 1 keeps
    // 0 free to mean "no id".
    return u32(name[1] - kFirstUnit) * kIdsPerUnit + u32(name[0] - kFirstUnit) + 1;
}

u32 FileNameToId(const char16_t* name) {
    return FileNameToIdStream(name, nullptr);
}

// ---- Opening ----

HFile FileOpen(const char16_t* name, u32 flags, u32* error) {
    KV_ASSERTM(name, "File: null name");
    u32 local;
    u32* err = ErrorOut(error, local);
    u32 stream;
    if (u32 id = FileNameToIdStream(name, &stream)) {
        KV_ASSERTM(s_default, "File: no default archive");
        return ArchiveFileOpen(nullptr, id, stream, flags, err);
    }
    char16_t full[kOsMaxPath];
    if (!PathGetFullPath(full, name, kOsMaxPath)) {
        *err = kFileErrBadPath;
        return nullptr;
    }
    // kFileOrdered is held back from the disk open, but the handle keeps the full flags and
    // FileWrite looks it up there.
    u32 diskFlags = flags & (kFileRead | kFileWrite | kFileReadOnly);
    ExeDiskFile* disk = ExeFileOpenDisk(full, diskFlags, err);
    // The second lookup is for error 2 without write access only; an open for writing keeps the
    // caller's spelling.
    char16_t other[kOsMaxPath];
    if (!disk && *err == 2 && !(flags & kFileWrite) && FindWithoutCase(full, other))
        disk = ExeFileOpenDisk(other, diskFlags, err);
    if (!disk) return nullptr;
    return NewHandle(new CFile(disk, flags), "HFile");
}

HFile FileOpenId(u32 id, u32 flags, u32* error) {
    KV_ASSERTM(s_default, "File: no default archive");
    return ArchiveFileOpen(nullptr, id, 0, flags, error);
}

HFile ArchiveFileOpen(HArchive archive, u32 id, u32 stream, u32 flags, u32* error) {
    KV_ASSERTM(id != 0, "File: file id 0");
    KV_ASSERT(stream < 256);
    u32 local;
    u32* err = ErrorOut(error, local);
    // Only the archive object and the flags are used from here; the new CFile takes its own
    // archive reference.
    CFile* a = GetArchive(archive);
    u32 opened = 0;
    if (!ExeFileOpenStream(a->archive, id, stream, flags, &opened)) {
        *err = kFileErrNotFound;
        return nullptr;
    }
    return NewHandle(new CFile(a, id, stream, flags, opened), "HFile");
}

HArchive ArchiveOpen(const char16_t* path, u32 flags, u32* error, ArchiveProgressProc progress) {
    KV_ASSERTM(path, "File: null name");
    // FileOpen would take such a name for a stream of the default archive and never for a path.
    KV_ASSERTM(!FileNameToId(path), "File: an archive cannot be a file-id name");
    u32 local;
    u32* err = ErrorOut(error, local);
    char16_t full[kOsMaxPath];
    if (!PathGetFullPath(full, path, kOsMaxPath)) {
        *err = kFileErrBadPath;
        return nullptr;
    }
    ExeArchiveFile* a = ExeFileOpenArchive(full, flags & (kFileWrite | kFileReadOnly), err, progress);
    if (!a) return nullptr;
    // Reading is added whatever the caller asked for, so streams can be opened for reading even
    // through an archive opened with kFileWrite alone.
    return NewHandle(new CFile(a, flags | kFileRead), "HArchive");
}

void ArchiveSetDefault(HArchive archive) {
    KV_ASSERTM(!PropGetContextTable(), "File: default archive set inside an event context");
    s_default = GetArchive(archive);
}

bool ArchiveHasDefault() {
    return s_default != nullptr;
}

// ---- Archive operations ----

u32 ArchiveFileDelete(HArchive archive, u32 id) {
    KV_ASSERTM(id != 0, "File: file id 0");
    return ExeFileDeleteId(GetArchive(archive)->archive, id);
}

bool ArchiveStreamExists(HArchive archive, u32 id, u32 stream) {
    KV_ASSERTM(id != 0, "File: file id 0");
    return ExeFileStreamExists(GetArchive(archive)->archive, id, stream);
}

bool ArchiveStreamExistsByName(HArchive archive, const char16_t* name) {
    u32 stream;
    // Only the id and stream come from the name; the archive handle decides where they are looked
    // up.
    u32 id = FileNameToIdStream(name, &stream);
    KV_ASSERTM(id != 0, "File: not a file-id name");
    return ArchiveStreamExists(archive, id, stream);
}

u32 ArchiveFileGetIdRange(HArchive archive, u32 id, u32* lowest, u32* highest) {
    KV_ASSERTM(lowest && highest, "File: null output");
    KV_ASSERTM(id != 0, "File: file id 0");
    *lowest = *highest = 0;
    return ExeFileGetIdRange(GetArchive(archive)->archive, id, lowest, highest);
}

void ArchiveSetAutoFlush(HArchive archive, bool on) {
    ExeFileSetAutoFlush(GetArchive(archive)->archive, on);
}

// ---- File operations ----

void* FileGetImpl(HFile file) {
    CFile* f = Get(file);
    return f->archive ? static_cast<void*>(f->archive) : static_cast<void*>(f->disk);
}

bool FileIsReady(HFile file) {
    CFile* f = Get(file);
    KV_ASSERTM(f->flags & kFileRead, "File: not open for reading");
    if (f->disk) return ExeFileIsDiskReady(f->disk);
    KV_ASSERTM(f->fileId, "File: an archive handle");
    if (!f->streamOpened) return true;  // a stream still to be written: nothing to wait for
    return ExeFileIsStreamReady(f->archive, f->fileId, f->stream);
}

// False for disk files, archive handles, streams not opened yet and handles without read access,
// so it can be asked of any valid file handle.
bool FileIsGone(HFile file) {
    CFile* f = Get(file);
    if (f->disk || !f->archive || !f->streamOpened || !(f->flags & kFileRead)) return false;
    return ExeFileIsStreamGone(f->archive, f->fileId, f->stream);
}

// Learns the size by a real read that is given back at once, which leaves blocksOut as it was. A
// stream that vanished after the ready check yields null, and FileFreeData accepts that.
u32 FileGetSize(HFile file) {
    CFile* f = Get(file);
    if (!(f->flags & kFileRead) || (f->archive && !f->streamOpened) || !FileIsReady(file)) return 0;
    u32 size;
    const void* data = FileRead(file, &size);
    FileFreeData(file, data);
    return size;
}

// Null (size 0) when the archive stream went meanwhile: another thread
// deleted it after the holder's last check.
const void* FileRead(HFile file, u32* size) {
    KV_ASSERT(size);
    CFile* f = Get(file);
    KV_ASSERTM(f->flags & kFileRead, "File: not open for reading");
    const void* data;
    if (f->disk) {
        data = ExeFileReadDisk(f->disk, size);
    } else {
        KV_ASSERTM(f->fileId, "File: an archive handle");
        data = ExeFileReadStream(f->archive, f->fileId, f->stream, size);
    }
    if (data) ++f->blocksOut;  // null: the stream went meanwhile
    return data;
}

// The conversion may swap the block for another, but one lock stays out either way. The count made
// by FileRead therefore still fits, and the returned pointer goes to FileFreeData.
const char16_t* FileReadText(HFile file, u32* bytes) {
    KV_ASSERT(bytes);
    u32 size;
    const void* data = FileRead(file, &size);
    return ExeFileToUtf16(data, size, bytes);
}

void FileFreeData(HFile file, const void* data) {
    // The handle is resolved before the null test, so it must be valid even when there is nothing
    // to free.
    CFile* f = Get(file);
    if (!data) return;  // a read of a stream that went
    KV_ASSERTM(f->blocksOut > 0, "File: no data block out");
    ExeFileFreeData(data);
    --f->blocksOut;
}

void FileWrite(HFile file, const void* data, u32 size) {
    KV_ASSERTM(data, "File: null data");
    CFile* f = Get(file);
    KV_ASSERTM(f->flags & kFileWrite, "File: not open for writing");
    if (f->disk) {
        // The ordered flag matters just for disk files; the archive branch does not pass it on.
        ExeFileWriteDisk(f->disk, data, size, f->flags & kFileOrdered);
        return;
    }
    KV_ASSERTM(f->fileId, "File: an archive handle");
    ExeFileWriteStream(f->archive, f->fileId, f->stream, data, size, 0, &f->streamOpened);
}

u32 FileDelete(const char16_t* name, u32* error) {
    KV_ASSERTM(name, "File: null name");
    u32 local;
    u32* err = ErrorOut(error, local);
    // The stream part of a file-id name is dropped, so a name with stream 2 deletes by the id
    // alone, not just that stream.
    if (u32 id = FileNameToId(name)) {
        u32 ok = ArchiveFileDelete(nullptr, id);
        if (!ok) *err = kFileErrNotFound;
        return ok;
    }
    char16_t full[kOsMaxPath];
    if (!PathGetFullPath(full, name, kOsMaxPath)) {
        *err = kFileErrBadPath;
        return 0;
    }
    return ExeFileDeleteDisk(full, err);
}
