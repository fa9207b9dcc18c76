// The detail counters: plain state that needs no model.
#include "models/ModelApi.h"

#include "base/rtl/EdAssert.h"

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
