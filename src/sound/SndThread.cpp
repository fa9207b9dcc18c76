/*
 * Decodes sound data into device buffers on a background thread. The start functions wrap each
 * job, be it a whole sound, a stream kept in a ring buffer or a volume fade, in a task and queue
 * it; the thread runs all queued tasks in passes and moves those that are done to a finished list.
 * The game thread collects buffers with SndDecodePoll and deletes finished tasks with
 * SndDecodePurgeTasks. A handle and its task point at each other, so closing the handle abandons
 * the task. One mutex guards both lists, and SndDecodeThreadStop joins the thread before it
 * deletes what is left.
 */
#include "sound/SndThread.h"

#include "base/rtl/EdAssert.h"
#include "sound/Melodia.h"
#include "sound/Mp3Api.h"
#include "sound/SndFilter.h"
#include "sound/SndMain.h"
#include "sound/SndUtility.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace ISndThread {

namespace {

constexpr u32 kHandleKey = 0x73646563;  // "sdec"
// Stands for a wait without a time limit, used when no task asks to be run again.
constexpr u32 kWait = 0xFFFFFFFF;
// Limits only the memory reserved up front; the decoded output may still grow past it.
constexpr u64 kReserveCap = 64ull << 20;

class CDecodeTask;

// The object behind an HDecodeTask: its last reference going abandons the task.
class CTaskRef final : public CRefObject {
public:
    std::atomic<CDecodeTask*> task{nullptr};
    ~CTaskRef() override;
};

// Counts whole-sound tasks until they are deleted, so one that has finished but not been purged is
// still included.
std::atomic<u32> s_wholeTasks{0};
std::atomic<u32> s_liveTasks{0};
// Keeps the thread loop going and also lets task destructors make their callbacks, so a shutdown
// makes none.
std::atomic<u32> s_running{0};

class CDecodeTask {
public:
    CDecodeTask() { s_liveTasks.fetch_add(1); }
    // The completion callback is made here, on the thread that deletes the task and after its
    // meter and buffer are let go.
    virtual ~CDecodeTask() {
        meter.reset();
        if (buffer)
            SndGetDevice()->ReleaseBuffer(buffer);
        if (CTaskRef* r = ref.exchange(nullptr))
            r->task.store(nullptr);
        if (callback && s_running.load())
            callback(argument);
        s_liveTasks.fetch_sub(1);
    }
    // Nonzero asks for another run after at most Interval() milliseconds; 0 sends the task to the
    // finished list.
    virtual u32 Run() = 0;
    virtual u32 Interval() = 0;
    virtual bool IsStream() const { return false; }

    // A fade never gets a handle, so it counts as abandoned from the start and can be purged as
    // soon as it is done.
    bool Abandoned() const { return ref.load() == nullptr; }

    std::atomic<CTaskRef*> ref{nullptr};
    u32 flags = 0;
    SoundDeviceBuffer* buffer = nullptr;
    // Set with release order after buffer, length and format are written; SndDecodePoll reads it
    // with acquire order before it touches them.
    std::atomic<u32> ready{0};
    u32 length = 0;
    SndWaveFormat format{};
    std::shared_ptr<SndLevelMeter> meter;
    std::shared_ptr<const void> keep;  // holds the source data while the task lives
    SndDecodeCallback callback = nullptr;
    void* argument = nullptr;
    std::atomic<u32> hasCallback{0};
};

// Clears the task's pointer back to this object. The task itself is deleted later, by a purge or
// by the stop.
CTaskRef::~CTaskRef() {
    if (CDecodeTask* t = task.exchange(nullptr))
        t->ref.store(nullptr);
}

void Analyse(const std::shared_ptr<SndLevelMeter>& meter, const void* pcm, u32 bytes) {
    if (meter && bytes)
        SndFilterProcess(meter.get(), static_cast<const s16*>(pcm), bytes);
}

// The constructor parses the header and opens the decoder on the caller's thread; only the
// decoding itself happens in Run.
class CWholeDecode final : public CDecodeTask {
public:
    CWholeDecode(const u8* data, u32 size, u32 taskFlags, std::shared_ptr<SndLevelMeter> m) {
        s_wholeTasks.fetch_add(1);
        flags = taskFlags;
        meter = std::move(m);
        steps = SndGetDecodeSteps();
        u32 skip = ReadAmpHeader(data, size, &leading, &trailing);
        opened = Mp3Open(&mp3, data + skip, size - skip, &format);
        // Guesses 16 bytes of PCM per compressed byte to avoid regrowth: 100,000 bytes reserve
        // 1,600,000, and inputs above 4 MiB stop at the cap.
        output.reserve(size_t(std::min<u64>(u64(size) * 16, kReserveCap)));
        if (meter)
            SndFilterInit(meter.get(), &format, size);
    }
    ~CWholeDecode() override { s_wholeTasks.fetch_sub(1); }
    u32 Interval() override { return 1; }

    u32 Step() {
        if (!opened)
            return 0;
        // Grows the output by one full frame, lets the decoder write into it, then cuts off the
        // room it left unused.
        size_t at = output.size();
        output.resize(at + IMp3::kFramePcmBytes);
        u8* cursor = output.data() + at;
        u32 room = IMp3::kFramePcmBytes;
        s32 r = Mp3Decode(&mp3, &cursor, &room);
        output.resize(output.size() - room);
        return r == 1;
    }

    // Decodes a limited number of frames per pass, at least one, so that a long sound does not
    // hold up the streams and fades sharing the thread.
    u32 Run() override {
        for (u32 i = 0; i < std::max(steps, 1u); ++i)
            if (!Step()) {
                Finish();
                return 0;
            }
        return 1;
    }

private:
    void Finish() {
        TrimSkips(output, format, leading, trailing);
        // If decoding or trimming leaves nothing, no buffer is made, and SndDecodePoll reports the
        // job as done without one.
        if (!output.empty()) {
            length = u32(output.size());
            buffer = SndGetDevice()->CreateSound(flags, &format, length, output.data());
            Analyse(meter, output.data(), length);
        }
        // Gives the PCM memory back now, since the task may wait a long time for its purge.
        output = {};
        ready.store(1, std::memory_order_release);
    }

    Mp3Stream mp3;
    u32 opened = 0;
    u32 steps = 1;
    u32 leading = 0, trailing = 0;
    std::vector<u8> output;
};

// The ring buffer both stream kinds keep filled: the kind reads its data into
// the regions the device hands out.
class CStreamTask : public CDecodeTask {
public:
    // Must stay well below the playing time of the ring, or playback would overtake the refill.
    u32 Interval() override { return 166; }
    bool IsStream() const override { return true; }

    // The first run opens the ring and reports ready even on failure, so a poller never waits for
    // nothing. Later runs refill until the data ends, the handle is closed or a callback is set.
    u32 Run() override {
        u32 ok;
        if (!buffer) {
            ok = Open();
            ready.store(1, std::memory_order_release);
        } else {
            ok = Refill();
        }
        return ok && !Abandoned() && !hasCallback.load();
    }

protected:
    // Sets the format, the length and the chunk, then calls OpenRing.
    virtual u32 Open() = 0;
    // Fills the region; 0 once the data has ended. written: the bytes that count.
    virtual u32 Read(u8* dest, u32 bytes, u32* written) = 0;
    virtual void OnEnd() {}

    u32 OpenRing() {
        SoundDevice* device = SndGetDevice();
        buffer = device->CreateSound(flags, &format, length, nullptr);
        if (!buffer)
            return 0;
        if (meter)
            SndFilterInit(meter.get(), &format, length);
        void *r1, *r2;
        u32 l1, l2;
        if (!device->Lock(buffer, 0, length, &r1, &l1, &r2, &l2)) {
            device->ReleaseBuffer(buffer);
            buffer = nullptr;
            return 0;
        }
        u32 written = 0;
        Read(static_cast<u8*>(r1), l1, &written);
        if (written < l1)
            std::memset(static_cast<u8*>(r1) + written, 0, l1 - written);
        if (r2 && l2)
            std::memset(r2, 0, l2);
        // The whole ring has just been filled, so the next data belongs at the start, once
        // playback has moved past it.
        write = 0;
        device->Unlock(buffer, r1, l1, r2, l2);
        return 1;
    }

    // Returns 1 to be run again and 0 when the stream is over or the buffer cannot be locked.
    u32 Refill() {
        if (!buffer)
            return 0;
        SoundDevice* device = SndGetDevice();
        u32 play = 0;
        if (!device->GetPlayPosition(buffer, &play))
            return 1;
        // The bytes from the write offset forward to the play position, across the wrap if needed:
        // length 1000, write 800 and play 300 give 500. Equal offsets give 0, a full ring, which
        // is the state just after OpenRing.
        u32 free = play >= write ? play - write : length - write + play;
        if (free <= chunk + 32)
            return 1;
        // Writes whole chunks and keeps 32 bytes clear, so the write offset never catches up with
        // the play position and makes a drained ring look full. With a chunk of 100, 350 free
        // bytes give 300.
        u32 n = (free - 32) / chunk * chunk;
        if (n == 0 || n > length)
            return 1;
        void *r1, *r2;
        u32 l1, l2;
        if (!device->Lock(buffer, write, n, &r1, &l1, &r2, &l2))
            return 0;
        u32 written = 0, more = 0;
        u32 continues = Read(static_cast<u8*>(r1), l1, &written);
        // A short first read leaves the second region for the next refill, so
        // the data stays contiguous in the ring.
        if (r2 && l2 && continues && written == l1) {
            continues = Read(static_cast<u8*>(r2), l2, &more);
            written += more;
        } else if (r2 && l2 && !continues) {
            // The data ended in the first region, so the second is silenced to keep old audio from
            // being heard again.
            std::memset(r2, 0, l2);
            written += l2;
        }
        device->Unlock(buffer, r1, l1, r2, l2);
        // After the data ends, silence is still written until a refill reaches the end of the
        // ring. With length 1000, a last write of 300 at 600 stops at 900, so one more refill
        // follows before EndLoop.
        if (continues || write + n < length) {
            // Advances by the bytes that count, not by the size locked, so a short read leaves no
            // gap.
            write = u32((u64(write) + written) % length);
            return 1;
        }
        device->EndLoop(buffer);
        OnEnd();
        return 0;
    }

    // The refill unit in bytes, set by Open; write below is the ring offset where the next refill
    // starts.
    u32 chunk = 0;
    u32 write = 0;
};

class CMp3StreamTask final : public CStreamTask {
public:
    CMp3StreamTask(const u8* data, u32 size, u32 taskFlags, std::shared_ptr<SndLevelMeter> m)
        : source(data), sourceSize(size) {
        flags = taskFlags;
        meter = std::move(m);
    }

private:
    u32 Open() override {
        u32 skip = ReadAmpHeader(source, sourceSize, &leading, &trailing);
        // Moving past the header here means that a loop's reopen in Read starts at the MP3 data
        // again.
        source += skip;
        sourceSize -= skip;
        if (!Mp3Open(&mp3, source, sourceSize, &format))
            return 0;
        flags |= kFlagStreamed;
        chunk = Mp3GetFrameBytes(format.samplesPerSec, format.channels, 2);
        length = chunk * kStreamFrames;
        return OpenRing();
    }

    // Always fills the whole region, with silence once the data is over, so written equals bytes.
    // A return of 0 tells Refill that the stream has ended.
    u32 Read(u8* dest, u32 bytes, u32* written) override {
        KV_ASSERTM(dest, "SndThread: null stream destination");
        *written = bytes;
        if (!bytes)
            return 1;
        u8* cursor = dest;
        u32 room = bytes;
        bool looping = flags & (0x10 | 0x4000);
        bool sinceReopen = false;  // a reopen that yields nothing ends the stream
        while (room) {
            u8* before = cursor;
            s32 r = Mp3Decode(&mp3, &cursor, &room);
            Analyse(meter, before, u32(cursor - before));
            if (r == 1) {
                sinceReopen = false;
                continue;
            }
            // Only a result of 0 lets a loop start over; any other result but 1 ends even a
            // looping stream. The null format leaves the one set in Open untouched.
            if (r == 0 && looping && !sinceReopen && Mp3Open(&mp3, source, sourceSize, nullptr)) {
                sinceReopen = true;
                continue;
            }
            std::memset(cursor, 0, room);
            return 0;
        }
        return 1;
    }

    const u8* source;
    u32 sourceSize;
    Mp3Stream mp3;
    u32 leading = 0, trailing = 0;
};

// The music add-on's PCM for one of its tickets.
class CAddOnStreamTask final : public CStreamTask {
public:
    explicit CAddOnStreamTask(u32 t) : ticket(t) {
        KV_ASSERTM(t, "SndThread: music ticket 0");
        flags = kFlagStreamed;
    }
    // The ticket is stopped when the task is deleted, not when its last run ends.
    ~CAddOnStreamTask() override { MusicLinkStop(ticket); }

private:
    u32 Open() override {
        if (!MusicLinkGetFormat(ticket, &format) || !AddOnFormatUsable(format))
            return 0;
        // The ring holds 4 seconds, cut to whole sample blocks. At 176,400 bytes per second that
        // is 705,600 bytes, with a chunk of 7,056 or 40 ms.
        length = u32(u64(format.avgBytesPerSec) * 4000 / 1000);
        length -= length % format.blockAlign;
        chunk = length / 100;
        if (!chunk)
            return 0;
        return OpenRing();
    }

    u32 Read(u8* dest, u32 bytes, u32* written) override {
        KV_ASSERTM(dest, "SndThread: null stream destination");
        // May deliver fewer bytes than asked for, and written passes that on; no bytes at all ends
        // the stream.
        const u32 got = MusicLinkGetData(ticket, dest, bytes);
        if (!got) {
            std::memset(dest, 0, bytes);
            *written = bytes;
            return 0;
        }
        *written = got;
        return 1;
    }

    u32 ticket;
};

class CFadeTask final : public CDecodeTask {
public:
    CFadeTask(SoundDeviceBuffer* b, u32 ms, s32 volume) : duration(ms), startVolume(volume) {
        buffer = b;
        // The task's own reference keeps the buffer alive during the fade; the base destructor
        // releases it.
        SndGetDevice()->AddRefBuffer(b);
        start = SndClockNow();
    }
    u32 Interval() override { return 50; }
    u32 Run() override {
        // The factor falls linearly with time: 250 ms into a 1000 ms fade it is 0.75. It is
        // converted to a level and added to the starting volume; at 0 that level is set once more
        // and the task ends.
        float x = 1.0f - float(SndClockNow() - start) / float(duration);
        if (x < 0)
            x = 0;
        SndGetDevice()->SetVolume(buffer, SndVolumeToMb(x) + startVolume);
        return x != 0;
    }

private:
    u32 duration;
    u32 start;
    s32 startVolume;
};

struct ThreadState {
    std::mutex lock;
    std::condition_variable wake;
    // Remembers a wake-up that comes while the thread is busy, so the next wait returns at once.
    bool signalled = false;
    std::deque<CDecodeTask*> tasks;
    std::deque<CDecodeTask*> finished;
    std::thread thread;
    u32 lastPurge = 0;
    bool started = false;

    // A program that exits without stopping the sound engine still ends the
    // thread before its state goes.
    ~ThreadState() {
        if (!thread.joinable()) return;
        s_running.store(0);
        {
            std::lock_guard hold(lock);
            signalled = true;
        }
        wake.notify_one();
        thread.join();
    }
};

ThreadState& State() {
    static ThreadState s;
    return s;
}

// Runs every task once; returns the shortest wait the continuing ones ask for.
u32 Pass() {
    ThreadState& st = State();
    std::deque<CDecodeTask*> again;
    u32 result = kWait;
    std::unique_lock hold(st.lock);
    while (!st.tasks.empty()) {
        CDecodeTask* task = st.tasks.front();
        st.tasks.pop_front();
        // The lock is dropped while a task runs, so the game thread can queue more. Tasks added
        // meanwhile are still run in this pass, and the running one is in neither list, so a purge
        // cannot delete it.
        hold.unlock();
        u32 more = task->Run();
        hold.lock();
        if (more) {
            result = std::min(result, task->Interval());
            again.push_back(task);
        } else {
            st.finished.push_back(task);
        }
    }
    // The continuing tasks go back in the order they ran.
    st.tasks.insert(st.tasks.begin(), again.begin(), again.end());
    return result;
}

void ThreadBody() {
    pthread_setname_np(pthread_self(), "DsDecodeThread");
    ThreadState& st = State();
    u32 wait = kWait;
    for (;;) {
        {
            std::unique_lock hold(st.lock);
            auto woken = [&] { return st.signalled; };
            if (wait == kWait)
                st.wake.wait(hold, woken);
            else
                st.wake.wait_for(hold, std::chrono::milliseconds(wait), woken);
            st.signalled = false;
        }
        // Checked after every wake-up and before any work. On a serious device error the thread
        // ends too, leaving its tasks for SndDecodeThreadStop to delete.
        if (!s_running.load() || SndGetDevice()->HasSeriousError())
            break;
        wait = Pass();
    }
}

// From here on the task belongs to the lists and must not be deleted by the caller.
void Queue(CDecodeTask* task) {
    ThreadState& st = State();
    {
        std::lock_guard hold(st.lock);
        st.tasks.push_back(task);
        st.signalled = true;
    }
    st.wake.notify_one();
}

// Call this before Queue: a task without its reference looks abandoned, and a stream would stop
// after its first run.
HDecodeTask MakeHandle(CDecodeTask* task) {
    auto* ref = new CTaskRef;
    ref->task.store(task);
    task->ref.store(ref);
    return HandleCreate(ref, "HDecodeTask", kHandleKey);
}

// Returns null once the task behind the handle has been deleted.
CDecodeTask* TaskOf(HDecodeTask handle) {
    KV_ASSERTM(handle, "SndThread: invalid HDecodeTask");
    auto* ref = static_cast<CTaskRef*>(HandleGetObject(handle, kHandleKey));
    return ref->task.load();
}

}  // namespace

u32 LiveTaskCount() {
    return s_liveTasks.load();
}

}  // namespace ISndThread

using namespace ISndThread;

u32 SndDecodeThreadStart() {
    Mp3Initialize();
    MusicLinkLoad();
    ThreadState& st = State();
    KV_ASSERTM(!st.started, "SndThread: started twice");
    // Set before the thread exists, because ThreadBody quits when it finds this at 0.
    s_running.store(1);
    st.signalled = false;
    // Set back by one full interval so that the first purge call does its work.
    st.lastPurge = SndClockNow() - kPurgeMs;
    st.thread = std::thread(ThreadBody);
    st.started = true;
    return 1;
}

void SndDecodeThreadStop() {
    ThreadState& st = State();
    if (!st.started)
        return;
    // Also silences the callbacks of the tasks deleted below.
    s_running.store(0);
    {
        std::lock_guard hold(st.lock);
        st.signalled = true;
    }
    st.wake.notify_one();
    st.thread.join();
    st.started = false;
    // With the thread joined, nothing else runs tasks, so the lists are walked without the lock.
    for (CDecodeTask* t : st.tasks)
        delete t;
    for (CDecodeTask* t : st.finished)
        delete t;
    st.tasks.clear();
    st.finished.clear();
    // Must come last, since deleting an add-on stream above still calls MusicLinkStop.
    MusicLinkUnload();
}

HDecodeTask SndDecodeStart(const void* data, u32 length, u32 flags, std::shared_ptr<SndLevelMeter> meter,
                           std::shared_ptr<const void> keep) {
    KV_ASSERTM(data, "SndThread: null data");
    const u8* bytes = static_cast<const u8*>(data);
    CDecodeTask* task;
    if (flags & kFlagStreamed)
        task = new CMp3StreamTask(bytes, length, flags, std::move(meter));
    else
        task = new CWholeDecode(bytes, length, flags, std::move(meter));
    // Set before Queue, so the thread never works on data that nothing holds.
    task->keep = std::move(keep);
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

HDecodeTask SndDecodeStartMusicAddOn(u32 ticket) {
    CDecodeTask* task = new CAddOnStreamTask(ticket);
    HDecodeTask handle = MakeHandle(task);
    Queue(task);
    return handle;
}

void SndDecodeStartFade(SoundDeviceBuffer* buffer, u32 durationMs, s32 startVolume) {
    KV_ASSERTM(buffer, "SndThread: fade without a buffer");
    // A duration of 0 becomes 1 because the fade divides by it.
    Queue(new CFadeTask(buffer, durationMs ? durationMs : 1, startVolume));
}

// Returns 0 while the job is pending and 1 once it is settled, with a null buffer on failure;
// format is written only when there is a buffer.
u32 SndDecodePoll(HDecodeTask* handle, SoundDeviceBuffer** buffer, u32* length, SndWaveFormat* format) {
    KV_ASSERTM(handle && *handle, "SndThread: invalid HDecodeTask");
    *buffer = nullptr;
    *length = 0;
    CDecodeTask* task = TaskOf(*handle);
    if (!task) {
        HandleClose(*handle);
        *handle = nullptr;
        return 1;
    }
    if (!task->ready.load(std::memory_order_acquire))
        return 0;
    if (task->buffer) {
        // The caller gets a reference of its own to release, so the buffer outlives the task.
        SndGetDevice()->AddRefBuffer(task->buffer);
        *buffer = task->buffer;
        *length = task->length;
        *format = task->format;
    }
    // The handle of a working stream stays open, since closing it would abandon the task and end
    // the refills. In all other cases it is closed and nulled here.
    if (!task->IsStream() || !task->buffer) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return 1;
}

// The callback is made when the task is deleted, or at once if that has already happened. Setting
// it also makes a stream stop after its next run and allows the purge without the handle being
// closed.
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback callback, void* argument) {
    CDecodeTask* task = TaskOf(handle);
    if (!task) {
        callback(argument);
        return;
    }
    std::lock_guard hold(State().lock);
    task->callback = callback;
    task->argument = argument;
    task->hasCallback.store(1);
}

void SndDecodePurgeTasks() {
    ThreadState& st = State();
    u32 now = SndClockNow();
    // The unsigned difference keeps the interval right when the clock wraps.
    if (now - st.lastPurge < kPurgeMs)
        return;
    st.lastPurge = now;
    std::vector<CDecodeTask*> gone;
    {
        std::lock_guard hold(st.lock);
        size_t n = st.finished.size();
        // Goes round the list at most once and stops at the first task still in use, which moves
        // to the back so that the next purge starts with another one.
        for (size_t i = 0; i < n; ++i) {
            CDecodeTask* t = st.finished.front();
            st.finished.pop_front();
            if (t->Abandoned() || t->hasCallback.load()) {
                gone.push_back(t);
            } else {
                st.finished.push_back(t);
                break;
            }
        }
    }
    // Deleted after the lock is released, because a destructor may make a callback that queues new
    // work and needs that lock.
    for (CDecodeTask* t : gone)
        delete t;
}

u32 SndDecodeTaskCount() {
    return s_wholeTasks.load();
}

// Accepts only plain PCM whose fields agree: stereo, 16 bits at 44100 Hz needs a block of 4 and
// 176,400 bytes per second. This also rules out a block of 0, by which Open divides.
bool ISndThread::AddOnFormatUsable(const SndWaveFormat& f) {
    if (f.formatTag != 1 || f.channels < 1 || f.channels > 8) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < 8000 || f.samplesPerSec > 192000) return false;
    return f.blockAlign == f.channels * f.bitsPerSample / 8 && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

u32 ISndThread::ReadAmpHeader(const u8* data, u32 length, u32* leading, u32* trailing) {
    *leading = 0;
    *trailing = 0;
    // The header fields reach up to byte 10, so at least 11 bytes are needed. Without the mark
    // both skips stay 0 and the data is read from its start.
    if (!data || length <= 10 || data[0] != 'A' || data[1] != 'M' || data[2] != 'P')
        return 0;
    auto le32 = [](const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; };
    *leading = le32(data + 3);
    *trailing = le32(data + 7);
    return kAmpHeaderBytes;
}

// The skips count sample blocks: 528 leading blocks of 4 bytes remove 2112 bytes. Skips that cover
// the whole sound leave it empty.
void ISndThread::TrimSkips(std::vector<u8>& pcm, const SndWaveFormat& format, u32 leading, u32 trailing) {
    u64 align = format.blockAlign ? format.blockAlign : u64(format.channels) * (format.bitsPerSample / 8);
    u64 front = u64(leading) * align;
    u64 back = u64(trailing) * align;
    if (front + back >= pcm.size()) {
        pcm.clear();
        return;
    }
    pcm.erase(pcm.end() - ptrdiff_t(back), pcm.end());
    pcm.erase(pcm.begin(), pcm.begin() + ptrdiff_t(front));
}

// Short sounds are decoded whole and long ones streamed, except for long loops with skips: only
// the whole decode trims them, and in a stream the untrimmed ends would be heard at each repeat.
u32 SndDecodeShouldStream(const void* data, u32 length, u32 flags) {
    if (length <= ISndThread::kWholeDecodeMax)
        return 0;
    if (!(flags & (0x10 | 0x4000)))
        return 1;
    u32 leading, trailing;
    ISndThread::ReadAmpHeader(static_cast<const u8*>(data), length, &leading, &trailing);
    return leading == 0 && trailing == 0;
}
