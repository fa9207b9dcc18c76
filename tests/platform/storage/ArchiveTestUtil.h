#pragma once
// Test tools for the data archive: an in-memory disk behind the archive's I/O
// callbacks (requests complete in queue order when the test runs them, and a
// crash can be injected at any write), an independent byte-level archive
// writer for fixtures (CRCs from zlib), and a log capture.

#include "base/rtl/Log.h"
#include "platform/storage/ExeArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace archive_test {

using Bytes = std::vector<u8>;

inline u32 Crc(const u8* p, size_t n, u32 crc = 0) {
    return u32(crc32(crc, p, uInt(n)));
}
inline u32 Crc(const Bytes& b) {
    return Crc(b.data(), b.size());
}

inline void Put16(Bytes& b, size_t at, u16 v) {
    for (int i = 0; i < 2; ++i) b[at + i] = u8(v >> (8 * i));
}
inline void Put32(Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}
inline void Put64(Bytes& b, size_t at, u64 v) {
    for (int i = 0; i < 8; ++i) b[at + i] = u8(v >> (8 * i));
}
inline u32 Get32(const Bytes& b, size_t at) {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= u32(b[at + i]) << (8 * i);
    return v;
}

inline Bytes Pattern(u32 size, u32 seed) {
    Bytes b(size);
    u32 x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = u8(x >> 16);
    }
    return b;
}

// ---------------------------------------------------------------------------
// The in-memory disk.

struct MemDisk {
    Bytes bytes;
    ExeArchiveRec* rec = nullptr;

    struct Request {
        enum Kind { Write, Flush, Barrier, Read } kind;
        u64 offset = 0;
        Bytes data = {};
        void* buffer = nullptr;
        u32 size = 0;
    };
    std::deque<Request> queue;

    // Crash injection: the write with this number (counted from 0, synchronous
    // writes included) and everything after it never reach the disk, and no
    // completion is delivered any more. torn: that write's first half does.
    s64 crashAt = -1;
    bool torn = false;
    bool crashed = false;
    u32 writes = 0;
    u32 flushes = 0;
    // What a flush made durable, and the writes since then.
    Bytes durable;
    std::vector<std::pair<u64, Bytes>> unflushed;

    static void CommitFlush(void* user) {
        static_cast<MemDisk*>(user)->queue.push_back({Request::Flush});
    }
    static void StreamRead(void* user, void* buffer, u64 offset, u32 size) {
        Request r{Request::Read, offset};
        r.buffer = buffer;
        r.size = size;
        static_cast<MemDisk*>(user)->queue.push_back(std::move(r));
    }
    static void SyncRead(void* user, void* buffer, u64 offset, u32 size) {
        static_cast<MemDisk*>(user)->ReadAt(buffer, offset, size);
    }
    static void BarrierCb(void* user) {
        static_cast<MemDisk*>(user)->queue.push_back({Request::Barrier});
    }
    static void WriteCb(void* user, const void* data, u64 offset, u32 size) {
        Request r{Request::Write, offset};
        r.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        static_cast<MemDisk*>(user)->queue.push_back(std::move(r));
    }
    static void SyncWrite(void* user, const void* data, u64 offset, u32 size) {
        static_cast<MemDisk*>(user)->Apply(static_cast<const u8*>(data), offset, size);
    }

    ArchiveIoCallbacks Callbacks(bool writable = true) const {
        if (!writable) return ArchiveIoCallbacks{nullptr, StreamRead, SyncRead, nullptr, nullptr, nullptr};
        return ArchiveIoCallbacks{CommitFlush, StreamRead, SyncRead, BarrierCb, WriteCb, SyncWrite};
    }

    void ReadAt(void* buffer, u64 offset, u32 size) const {
        u8* out = static_cast<u8*>(buffer);
        std::memset(out, 0, size);
        if (offset >= bytes.size()) return;
        size_t n = std::min<u64>(size, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, n);
    }

    void Apply(const u8* data, u64 offset, u32 size) {
        if (crashed) return;
        if (s64(writes++) == crashAt) {
            crashed = true;
            if (!torn) return;
            size /= 2;
        }
        if (bytes.size() < offset + size) bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
        unflushed.push_back({offset, Bytes(data, data + size)});
    }

    // The disk after a power loss: what was flushed, plus any of the writes
    // since the last flush (each kept or lost as the seed decides).
    Bytes PowerLossImage(u32 seed) const {
        Bytes image = durable;
        u32 x = seed * 2654435761u + 7;
        for (const auto& [offset, data] : unflushed) {
            x = x * 1103515245u + 12345u;
            if (!((x >> 16) & 1)) continue;
            if (image.size() < offset + data.size()) image.resize(offset + data.size());
            std::memcpy(image.data() + offset, data.data(), data.size());
        }
        return image;
    }

    // Runs the queued requests in order, including those they queue.
    void Run() {
        while (!queue.empty()) {
            Request r = std::move(queue.front());
            queue.pop_front();
            switch (r.kind) {
            case Request::Write:
                Apply(r.data.data(), r.offset, u32(r.data.size()));
                break;
            case Request::Read:
                ReadAt(r.buffer, r.offset, r.size);
                break;
            case Request::Flush:
                ++flushes;
                if (crashed) break;
                durable = bytes;
                unflushed.clear();
                ExeArchiveOnComplete(rec, kArchiveCompleteFlush);
                break;
            case Request::Barrier:
                if (!crashed) ExeArchiveOnComplete(rec, kArchiveCompleteBarrier);
                break;
            }
        }
    }

    // As the archive-file layer opens: a writable archive is created when the
    // file is none, and a repair of it is committed.
    bool Open(bool writable, ArchiveProgressProc progress = nullptr) {
        durable = bytes;
        unflushed.clear();
        ArchiveIoCallbacks io = Callbacks(writable);
        rec = ExeArchiveOpen(writable, &io, this, bytes.size(), progress);
        return rec != nullptr;
    }
    // Closes as the archive-file layer does after writing: the file is cut to
    // the end of used space.
    void Close(bool cut = true) {
        Run();
        u64 end = ExeArchiveClose(rec);
        rec = nullptr;
        if (cut && !crashed) bytes.resize(end);
    }

    // The stream's bytes through the archive's asynchronous read, checked
    // against the entry's CRC as the storage layer does; nullopt when absent,
    // "corrupt" when the CRC fails.
    std::optional<Bytes> Read(u32 id, u32 stream, bool* corrupt = nullptr) {
        u32 entry, size, trailer;
        if (corrupt) *corrupt = false;
        if (!ExeArchiveGetStream(rec, id, stream, &entry, &size, &trailer)) return std::nullopt;
        Bytes b(size);
        u32 crc = 0;
        if (size) {
            ExeArchiveReadStream(rec, entry, b.data(), &crc);
            Run();
        }
        if (crc && Crc(b) != crc) {
            if (corrupt) *corrupt = true;
            return Bytes{};
        }
        return b;
    }
};

// ---------------------------------------------------------------------------
// The independent fixture writer. Lays an archive out field by field.

class FixtureArchive {
public:
    struct Entry {
        u64 offset = 0;
        u32 size = 0;
        u16 trailer = 0;
        u8 flags = 0;
        u8 stream = 0;
        u32 next = 0;
        u32 crc = 0;
    };

    explicit FixtureArchive(u32 blockSize = 512) : m_block(blockSize) {
        m_bytes.assign(32, 0);
        m_entries.resize(16);
        for (int i = 1; i <= 3; ++i) m_entries[i].flags = 3;
        m_entries[1].size = 32;
        Align();
    }

    Bytes& bytes() { return m_bytes; }
    std::vector<Entry>& entries() { return m_entries; }
    u32 blockSize() const { return m_block; }

    // Appends data at the next block; -> its offset.
    u64 Place(const Bytes& data) {
        Align();
        u64 at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        Align();
        return at;
    }

    // A new entry for stream (a file head when head is 0, else added at the end
    // of head's chain); the data is placed now. -> the entry index.
    u32 AddStream(u32 head, u8 stream, const Bytes& data, u16 trailer = 0) {
        Entry e;
        e.flags = head ? 1 : 3;
        e.stream = stream;
        e.trailer = trailer;
        e.size = u32(data.size());
        if (!data.empty()) {
            e.offset = Place(data);
            e.crc = Crc(data);
        }
        u32 index = u32(m_entries.size());
        m_entries.push_back(e);
        if (head) {
            u32 last = head;
            while (m_entries[last].next) last = m_entries[last].next;
            m_entries[last].next = index;
        }
        return index;
    }
    void AddFreeEntry() { m_entries.push_back(Entry{}); }
    void AddId(u32 id, u32 head) { m_dir.push_back({id, head}); }
    void AddFreeSlot() { m_dir.push_back({0, 0}); }

    // Writes the directory and the MFT at the end; -> the MFT's offset. The
    // header names it when point is set.
    u64 Commit(u32 generation, bool point = true, u32 flags = 0) {
        Bytes dir(m_dir.size() * 8);
        for (size_t i = 0; i < m_dir.size(); ++i) {
            Put32(dir, i * 8, m_dir[i].first);
            Put32(dir, i * 8 + 4, m_dir[i].second);
        }
        m_entries[2] = Entry{};
        m_entries[2].flags = 3;
        m_entries[2].size = u32(dir.size());
        m_entries[2].crc = Crc(dir);
        if (!dir.empty()) m_entries[2].offset = Place(dir);
        Align();
        u64 at = m_bytes.size();
        u32 size = u32(m_entries.size() * 24);
        m_entries[3] = Entry{at, size, 0, 3, 0, 0, 0};
        Bytes mft = PackMft(generation);
        m_bytes.insert(m_bytes.end(), mft.begin(), mft.end());
        Align();
        if (point) WriteHeader(at, size, flags);
        return at;
    }

    Bytes PackMft(u32 generation) {
        u32 count = u32(m_entries.size());
        Bytes mft(size_t(count) * 24, 0);
        Put32(mft, 0, 0x1A74664D);
        Put32(mft, 4, generation);
        Put32(mft, 12, count);
        for (u32 i = 1; i < count; ++i) PackEntry(mft, i);
        m_entries[3].crc = Crc(mft.data() + 96, mft.size() - 96, Crc(mft.data(), 72));
        PackEntry(mft, 3);
        return mft;
    }

    void WriteHeader(u64 mftOffset, u32 mftSize, u32 flags = 0, u32 headerSize = 32) {
        m_bytes[0] = 0x33;
        m_bytes[1] = 'Q';
        m_bytes[2] = 'N';
        m_bytes[3] = 0x1A;
        Put32(m_bytes, 4, headerSize);
        Put32(m_bytes, 8, m_block);
        Put32(m_bytes, 12, Crc(m_bytes.data(), 12));
        Put64(m_bytes, 16, mftOffset);
        Put32(m_bytes, 24, mftSize);
        Put32(m_bytes, 28, flags);
    }

private:
    void Align() {
        size_t rem = m_bytes.size() % m_block;
        if (rem) m_bytes.resize(m_bytes.size() + m_block - rem, 0);
    }
    void PackEntry(Bytes& mft, u32 i) {
        const Entry& e = m_entries[i];
        size_t at = size_t(i) * 24;
        Put64(mft, at, e.offset);
        Put32(mft, at + 8, e.size);
        Put16(mft, at + 12, e.trailer);
        mft[at + 14] = e.flags;
        mft[at + 15] = e.stream;
        Put32(mft, at + 16, e.next);
        Put32(mft, at + 20, e.crc);
    }

    u32 m_block;
    Bytes m_bytes;
    std::vector<Entry> m_entries;
    std::vector<std::pair<u32, u32>> m_dir;
};

// ---------------------------------------------------------------------------
// Log lines of the test's span.

class LogCapture {
public:
    LogCapture() : m_reader(LogQueueOpenReader(0)) {}
    ~LogCapture() { LogQueueCloseReader(m_reader); }
    std::vector<std::string> Lines() {
        u32 level;
        while (const char16_t* t = LogQueueRead(m_reader, &level)) {
            std::string s;
            for (; *t; ++t) s.push_back(char(*t));
            m_lines.push_back(s);
        }
        return m_lines;
    }
    bool Has(const std::string& line) {
        auto l = Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

private:
    LogQueueReader* m_reader;
    std::vector<std::string> m_lines;
};

}  // namespace archive_test
