// Account and character preference records of any shape, of every version the
// upgrades know, are applied without harm; whatever the store then holds
// writes a record that reads back to the same record.
#include "prefs/PrApi.h"
#include "prefs/PrData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

u32 s_now = 0;

PrServices Quiet() {
    PrServices s{};
    s.TimeGetMs = [] { return s_now; };
    s.SetTimer = [](EvtHandlerProc, u32, float) {};
    s.KillTimer = [](EvtHandlerProc, u32) {};
    s.Broadcast = [](u32, uintptr_t, uintptr_t) {};
    s.SetKeyMap = [](u32, const u32*) {};
    s.UploadAccount = [](u32, const void*) { return 1u; };
    s.GetAccountRecord = [](u8*, u32, u32* size) -> s32 { return *size = 0, -1; };
    s.GetAccountLanguage = [] { return 0u; };
    s.SetCharacterRecord = [](u32, const void*) {};
    s.DeviceGetSetting = [](u32) { return 0u; };
    s.QueryApi = [](u32*, u32*) { return 0u; };
    return s;
}

void Fresh() {
    static const PrServices services = Quiet();
    PrSetHooksForTest(&services);
    PrInit();
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

// First byte: bit 0 the scope; bit 1 replaces the record's version by the
// second byte's low bits (0 to 8), so every upgrade path is reached often.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const u32 scope = data[0] & 1;
    TArray<u8> record;
    record.SetCount(u32(size - 1));
    if (size > 1) std::memcpy(record.Ptr(), data + 1, size - 1);
    if ((data[0] & 2) && record.Count() >= 2) {
        record[0] = u8(record[0] % 9);
        record[1] = 0;
    }
    Fresh();
    if (record.Count()) PrLoadRecord(scope, record.Count(), record.Ptr());

    TArray<u8> first, second;
    PrBuildRecord(scope, &first);
    Fresh();
    PrLoadRecord(scope, first.Count(), first.Ptr());
    PrBuildRecord(scope, &second);
    Check(first.Count() == second.Count() && std::memcmp(first.Ptr(), second.Ptr(), first.Count()) == 0);
    return 0;
}
