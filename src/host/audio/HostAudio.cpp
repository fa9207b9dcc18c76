// The audio host's clock, endpoint, device counts, fault switches and modules.

#include "host/audio/HostAudio.h"

#include "base/rtl/Log.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <strings.h>

namespace host {

// ---------------------------------------------------------------------------
// Clock

bool AudioClock::manual() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_manual;
}

// Manual time restarts at zero on each change from real to manual; setting manual again while it
// is already manual keeps the time reached so far.
void AudioClock::setManual(bool manual) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (manual && !m_manual) m_manualUs = 0;
    m_manual = manual;
}

u64 AudioClock::nowUs() const {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_manual) return m_manualUs;
    }
    // The real clock needs no shared state, so it is read after the lock is released.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return u64(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// Moves the time under the lock, then calls a copy of the listener list in the order of
// registration. A listener may therefore call nowUs(), addListener() or removeListener() without
// deadlock; its changes to the list show from the next advance on.
void AudioClock::advance(u32 ms) {
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_manual) return;
        // Widened before multiplying: 5,000,000 ms is 5,000,000,000 us, which does not fit 32
        // bits.
        m_manualUs += u64(ms) * 1000;
        listeners = m_listeners;
    }
    // Outside the lock: a listener reads the clock.
    for (const Listener& l : listeners) l.proc(l.context);
}

void AudioClock::addListener(TickProc proc, void* context) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_listeners.push_back({proc, context});
}

void AudioClock::removeListener(TickProc proc, void* context) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Proc and context must both match, and one entry goes per call, so a pair added twice has to
    // be removed twice.
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                           [&](const Listener& l) { return l.proc == proc && l.context == context; });
    if (it != m_listeners.end()) m_listeners.erase(it);
}

AudioClock& AudioClockProcess() {
    static AudioClock clock;
    return clock;
}

// ---------------------------------------------------------------------------
// Endpoint

AudioEndpoint::AudioEndpoint(u32 capacityFrames, AudioFormat format)
    : m_format(format), m_capacity(std::max<u32>(capacityFrames, 1)) {
    // A capacity, channel count or rate of zero is replaced, so the modulo by m_capacity is
    // defined and every frame has at least one sample.
    if (m_format.channels == 0) m_format.channels = 1;
    if (m_format.rate == 0) m_format.rate = 48000;
    m_ring.assign(size_t(m_capacity) * m_format.channels, 0.0f);
}

u32 AudioEndpoint::write(const float* frames, u32 count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // m_written and m_consumed are running totals that never wrap to the ring's size. Their
    // difference is the fill level, which stays within 0..m_capacity and so fits 32 bits.
    u32 space = m_capacity - u32(m_written - m_consumed);
    u32 n = std::min(count, space);
    const u32 ch = m_format.channels;
    // At most two copies, split where the ring ends. With capacity 8, m_written 6 and n 4, the
    // first run puts 2 frames at slot 6 and the second puts 2 at slot 0.
    for (u32 i = 0; i < n;) {
        u32 at = u32((m_written + i) % m_capacity);
        u32 run = std::min(n - i, m_capacity - at);
        std::memcpy(&m_ring[size_t(at) * ch], frames + size_t(i) * ch, size_t(run) * ch * sizeof(float));
        i += run;
    }
    m_written += n;
    return n;
}

u32 AudioEndpoint::consume(float* out, u32 count) {
    u32 n;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const u32 ch = m_format.channels;
        // Running dry takes nothing from the ring, so the whole request falls through to the
        // silence below and counts as an underrun.
        n = m_dry ? 0 : std::min(count, u32(m_written - m_consumed));
        for (u32 i = 0; i < n;) {
            u32 at = u32((m_consumed + i) % m_capacity);
            u32 run = std::min(n - i, m_capacity - at);
            std::memcpy(out + size_t(i) * ch, &m_ring[size_t(at) * ch], size_t(run) * ch * sizeof(float));
            i += run;
        }
        // With 480 frames asked for and 300 queued, 180 frames are zeroed, m_underrunFrames grows
        // by 180 and m_underruns by one.
        if (n < count) {
            std::fill(out + size_t(n) * ch, out + size_t(count) * ch, 0.0f);
            m_underrunFrames += count - n;
            ++m_underruns;
        }
        // Only frames from the ring count, not the silence; otherwise m_consumed could pass
        // m_written and the fill level would wrap.
        m_consumed += n;
    }
    // Signalled after the lock is released, so a woken waiter can take it at once. This happens
    // even when n is 0; waitConsumed() tests its condition again.
    m_consumedSignal.notify_all();
    return n;
}

u64 AudioEndpoint::written() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_written;
}

u64 AudioEndpoint::consumed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_consumed;
}

u32 AudioEndpoint::queued() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return u32(m_written - m_consumed);
}

u32 AudioEndpoint::freeFrames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // With a single writer this can only grow until that writer's next write(), since consume()
    // just frees space.
    return m_capacity - u32(m_written - m_consumed);
}

u64 AudioEndpoint::underrunFrames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_underrunFrames;
}

u32 AudioEndpoint::underruns() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_underruns;
}

void AudioEndpoint::setRunDry(bool dry) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dry = dry;
}

bool AudioEndpoint::waitConsumed(u64 target, u32 timeoutMs) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // The target is a total since construction, not an amount from now: to wait for 100 more
    // frames, pass consumed() + 100. The lock is given up while waiting, so consume() can proceed,
    // and a target already reached returns at once.
    return m_consumedSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_consumed >= target; });
}

// ---------------------------------------------------------------------------
// Devices and fault switches

namespace {
std::mutex s_faultLock;
AudioFaults s_faults;
}  // namespace

void AudioSetFaults(const AudioFaults& faults) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_faults = faults;
}

AudioFaults AudioGetFaults() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    return s_faults;
}

u32 AudioGetWaveOutCount() {
    AudioFaults f = AudioGetFaults();
    // Only a negative count means the host's own, which is one device; 0 is a real setting and
    // gives no devices.
    return f.waveOutCount >= 0 ? u32(f.waveOutCount) : 1;
}

u32 AudioGetWaveInCount() {
    AudioFaults f = AudioGetFaults();
    return f.waveInCount >= 0 ? u32(f.waveInCount) : 1;
}

// ---------------------------------------------------------------------------
// Modules

struct AudioModule {
    void* so;                     // a shared object, or null for a face of the host
    const AudioSymbol* symbols;   // the face's exports, ending with a null name
};

namespace {

// avrt: the scheduling class is granted and means nothing here.
void* AvrtSetThreadClass(const char*, u32* taskIndex) {
    // Only its address matters: a non-null handle that stays valid for the whole run.
    static int s_handle;
    if (taskIndex) *taskIndex = 1;
    return &s_handle;
}

const AudioSymbol kAvrtSymbols[] = {
    {"AvSetMmThreadCharacteristicsA", reinterpret_cast<void*>(&AvrtSetThreadClass)},
    {nullptr, nullptr},
};

// Non-null symbols mark an in-process face, whose soName is not used; otherwise soName is handed
// to dlopen.
struct ModuleEntry {
    std::string fileName;
    std::string soName;
    const AudioSymbol* symbols;
    bool forTest = false;
};

std::mutex s_moduleLock;

// Callers hold s_moduleLock for as long as they use the returned reference, because the test
// functions insert and erase entries.
std::vector<ModuleEntry>& ModuleTable() {
    static std::vector<ModuleEntry> table = {
        {"openal32.dll", "libopenal.so.1", nullptr},
        {"avrt.dll", "", kAvrtSymbols},
        {"dsound.dll", "", kDsoundSymbols},
    };
    return table;
}

}  // namespace

AudioModule* AudioModuleOpen(const char* fileName) {
    if (!fileName) return nullptr;
    // The entry is copied so that dlopen, which runs the library's initialisers, is called without
    // s_moduleLock held.
    ModuleEntry found;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(s_moduleLock);
        for (const ModuleEntry& e : ModuleTable()) {
            if (strcasecmp(e.fileName.c_str(), fileName) == 0) {
                found = e;
                known = true;
                // The first match wins, which lets a test's entry at the front hide the built-in
                // one.
                break;
            }
        }
    }
    if (!known) return nullptr;
    if (found.symbols) return new AudioModule{nullptr, found.symbols};
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* so = dlopen(found.soName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so) return nullptr;
    return new AudioModule{so, nullptr};
}

AudioModule* AudioModuleOpenPath(const char* absolutePath) {
    // The leading slash matters: dlopen searches the library folders for a name without any slash.
    if (!absolutePath || absolutePath[0] != '/') return nullptr;
    LogPrintA(1, "Audio: loading %s", absolutePath);
    void* so = dlopen(absolutePath, RTLD_NOW | RTLD_LOCAL);
    if (!so) {
        // Read once and kept, since dlerror() clears its message when read and may return null.
        const char* why = dlerror();
        LogPrintA(1, "Audio: %s did not load: %s", absolutePath, why ? why : "unknown");
        return nullptr;
    }
    return new AudioModule{so, nullptr};
}

void* AudioModuleSymbol(AudioModule* module, const char* name) {
    if (!module || !name) return nullptr;
    // A face is searched by exact, case-sensitive name up to its null-named end entry; it has no
    // shared object to pass to dlsym.
    if (module->symbols) {
        for (const AudioSymbol* s = module->symbols; s->name; ++s) {
            if (std::strcmp(s->name, name) == 0) return s->address;
        }
        return nullptr;
    }
    return dlsym(module->so, name);
}

bool AudioModuleClose(AudioModule* module) {
    if (!module) return false;
    // A face has nothing to unload and so closes successfully. The module is deleted whatever
    // dlclose answers, so the pointer must not be used again.
    bool ok = !module->so || dlclose(module->so) == 0;
    delete module;
    return ok;
}

void AudioModuleAddForTest(const char* fileName, const char* soPath) {
    std::lock_guard<std::mutex> guard(s_moduleLock);
    // First, so that it stands in for an entry of the same name.
    ModuleTable().insert(ModuleTable().begin(), {fileName, soPath, nullptr, true});
}

void AudioModuleRemoveForTest(const char* fileName) {
    std::lock_guard<std::mutex> guard(s_moduleLock);
    std::vector<ModuleEntry>& table = ModuleTable();
    table.erase(std::remove_if(table.begin(), table.end(),
                               [&](const ModuleEntry& e) {
                                   // The forTest check spares the table's own entry of the same
                                   // name, which AudioModuleOpen() then finds again.
                                   return e.forTest && strcasecmp(e.fileName.c_str(), fileName) == 0;
                               }),
                table.end());
}

}  // namespace host
