// Opens arbitrary bytes as a data archive: read-only (every stream read and
// checked), then writable (a change committed), and the written result must
// open again holding that change. Each input runs twice: as given, and with the
// header's, MFT's and directory's checksums made to fit, so that the structure
// behind them is reached too.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "platform/storage/ExeArchive.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

struct Image {
    std::vector<u8> bytes;
    ExeArchiveRec* rec = nullptr;
    enum Kind { Flush, Barrier };
    std::deque<Kind> pending;

    static void Read(void* user, void* buffer, u64 offset, u32 size) {
        const std::vector<u8>& b = static_cast<Image*>(user)->bytes;
        std::memset(buffer, 0, size);
        if (offset < b.size()) std::memcpy(buffer, b.data() + offset, std::min<u64>(size, b.size() - offset));
    }
    static void Write(void* user, const void* data, u64 offset, u32 size) {
        std::vector<u8>& b = static_cast<Image*>(user)->bytes;
        if (b.size() < offset + size) b.resize(offset + size);
        std::memcpy(b.data() + offset, data, size);
    }
    static void CommitFlush(void* user) { static_cast<Image*>(user)->pending.push_back(Flush); }
    static void BarrierCb(void* user) { static_cast<Image*>(user)->pending.push_back(Barrier); }

    void Run() {
        while (!pending.empty()) {
            Kind k = pending.front();
            pending.pop_front();
            ExeArchiveOnComplete(rec, k == Flush ? kArchiveCompleteFlush : kArchiveCompleteBarrier);
        }
    }
};

void ReadEverything(Image& img) {
    TArray<ArchiveListRecord> list;
    ExeArchiveList(img.rec, list);
    for (const ArchiveListRecord& r : list) {
        u32 entry, size, trailer;
        if (!ExeArchiveGetStream(img.rec, r.highId, r.stream, &entry, &size, &trailer)) abort();
        if (trailer > size || !size) continue;  // a damaged trailer length: the stream reads as corrupt
        std::vector<u8> buffer(size);
        u32 crc;
        ExeArchiveReadStream(img.rec, entry, buffer.data(), &crc);
        (void)CrcCompute(0, buffer.data(), size);
    }
}

// Makes the checksums fit: header, the MFT the header names (with entry 3
// naming it) and the directory of that MFT.
void FixChecksums(std::vector<u8>& b) {
    if (b.size() < 32) return;
    LePut32(b.data(), 0x1A4E5133);
    LePut32(b.data() + 12, CrcCompute(0, b.data(), 12));
    u64 offset = LeGet64(b.data() + 16);
    u32 size = LeGet32(b.data() + 24);
    if (size < 384 || offset > b.size() || size > b.size() - offset) return;
    u8* mft = b.data() + offset;
    LePut64(mft + 72, offset);
    LePut32(mft + 80, size);
    u64 dirOffset = LeGet64(mft + 48);
    u32 dirSize = LeGet32(mft + 56);
    if (dirOffset <= b.size() && dirSize <= b.size() - dirOffset)
        LePut32(mft + 68, CrcCompute(0, b.data() + dirOffset, dirSize));
    u32 crc = CrcCompute(CrcCompute(0, mft, 72), mft + 96, size - 96);
    LePut32(mft + 92, crc);
}

void RunOne(const u8* data, size_t size, bool fix) {
    Image img;
    img.bytes.assign(data, data + size);
    if (fix) FixChecksums(img.bytes);

    ArchiveIoCallbacks ro{nullptr, Image::Read, Image::Read, nullptr, nullptr, nullptr};
    img.rec = ExeArchiveOpen(false, &ro, &img, img.bytes.size(), nullptr);
    if (img.rec) {
        ReadEverything(img);
        ExeArchiveClose(img.rec);
    }

    ArchiveIoCallbacks rw{Image::CommitFlush, Image::Read, Image::Read, Image::BarrierCb, Image::Write, Image::Write};
    const std::vector<u8> before = img.bytes;
    img.rec = ExeArchiveOpen(true, &rw, &img, img.bytes.size(), nullptr);
    if (!img.rec) {
        // Nothing readable: the bytes are never written over (the file layer
        // moves such a file aside), and an empty file becomes a new archive.
        if (img.bytes.empty() || img.bytes != before) abort();
        img.bytes.clear();
        img.rec = ExeArchiveOpen(true, &rw, &img, 0, nullptr);
        if (!img.rec) abort();
    }
    img.Run();
    ReadEverything(img);
    static const u8 kPayload[] = "written by the harness";
    u32 entry;
    ExeArchiveWriteStream(img.rec, 0x7FFFFFF1, 5, kPayload, sizeof kPayload, 0, &entry);
    TArray<ArchiveListRecord> list;
    ExeArchiveList(img.rec, list);
    if (list.Count() && list[0].highId != 0x7FFFFFF1) ExeArchiveDeleteFile(img.rec, list[0].highId);
    img.Run();
    u64 end = ExeArchiveClose(img.rec);
    if (end < img.bytes.size()) img.bytes.resize(end);

    img.rec = ExeArchiveOpen(false, &ro, &img, img.bytes.size(), nullptr);
    if (!img.rec) abort();  // what was committed must open again
    u32 found, stored, trailer;
    if (!ExeArchiveGetStream(img.rec, 0x7FFFFFF1, 5, &found, &stored, &trailer) || stored != sizeof kPayload)
        abort();
    std::vector<u8> back(stored);
    u32 crc;
    ExeArchiveReadStream(img.rec, found, back.data(), &crc);
    if (std::memcmp(back.data(), kPayload, stored) != 0 || crc != CrcCompute(0, kPayload, stored)) abort();
    ExeArchiveClose(img.rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunOne(data, size, false);
    RunOne(data, size, true);
    return 0;
}
