// The table of in-process classes.

#include "host/audio/HostAudioAsio.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace host {

namespace {
// Pairs a 16-byte class id, compared byte for byte, with the function that makes its objects.
struct Class {
    u8 clsid[16];
    AudioClassMaker maker;
};
std::mutex s_lock;
std::vector<Class> s_classes;
}  // namespace

void AudioClassRegisterForTest(const u8* clsid, AudioClassMaker maker) {
    std::lock_guard<std::mutex> guard(s_lock);
    Class c;
    std::memcpy(c.clsid, clsid, 16);
    c.maker = maker;
    s_classes.push_back(c);
}

void AudioClassClearForTest() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_classes.clear();
}

bool AudioClassCreate(const u8* clsid, void** out) {
    if (!out) return false;
    *out = nullptr;
    if (!clsid) return false;
    AudioClassMaker maker = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        for (const Class& c : s_classes) {
            // The search runs on to the end, so the latest registration of an id wins.
            if (std::memcmp(c.clsid, clsid, 16) == 0) maker = c.maker;
        }
    }
    // The maker is called after the lock is released, so it may use this table itself.
    if (!maker) return false;
    *out = maker();
    return *out != nullptr;
}

}  // namespace host
