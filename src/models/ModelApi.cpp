// The model system is not built yet. Its detail counters are plain state
// that needs no model, so they are kept; the rest says it is missing.
#include "models/ModelApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<u32> s_fullDetail{0};
std::atomic<u32> s_noImpostors{0};

void Nest(std::atomic<u32>& counter, u32 push) {
    if (push) {
        counter.fetch_add(1);
        return;
    }
    const u32 before = counter.fetch_sub(1);
    KV_ASSERTM(before != 0, "ModelApi");
}
}  // namespace

void ModelKeepBuildData(u32 keep) {
    (void)keep;
    LogPrintA(2, "Models: not available");
}

void ModelForceFullDetail(u32 push) {
    Nest(s_fullDetail, push);
}

void ModelDisableImpostors(u32 push) {
    Nest(s_noImpostors, push);
}

u32 ModelGetForceFullDetail() {
    return s_fullDetail.load();
}

u32 ModelGetDisableImpostors() {
    return s_noImpostors.load();
}

void ModelShutdown(uintptr_t compositeValue) {
    (void)compositeValue;  // nothing was started
}
