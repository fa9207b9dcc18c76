#include "base/rtl/Prop.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

#include <cstdlib>

namespace {

// Zero-initialised before any constructor of any module runs, so registrations
// and early writes from static initialisers land safely in any order.
PropCreateProc s_create[kPropSlotCount];
PropDestroyProc s_destroy[kPropSlotCount];
PropContextTable s_default;  // all slots 0, interactive
thread_local PropContextTable* t_current;

void TearDownDefault() {
    KV_ASSERT(!t_current || t_current == &s_default);
    for (u32 slot = kPropSlotCount; slot-- > 0;) {
        PropDestroyProc destroy = s_destroy[slot];
        if (!destroy || !s_default.slot[slot]) continue;
        s_destroy[slot] = nullptr;  // never twice
        destroy(s_default.slot[slot]);
    }
}

// The default table is torn down at process exit, after the exit-time clean-up
// of every module that registered later than the first registration.
void EnsureTearDown() {
    static const bool s_registered = [] {
        std::atexit(TearDownDefault);
        return true;
    }();
    (void)s_registered;
}

PropContextTable* Active() {
    return t_current ? t_current : &s_default;
}

}  // namespace

void PropRegisterCreate(u32 slot, PropCreateProc create) {
    EnsureTearDown();
    s_create[slot] = create;
}

void PropRegisterDestroy(u32 slot, PropDestroyProc destroy) {
    EnsureTearDown();
    s_destroy[slot] = destroy;
}

PropContextTable* PropCreateContextTable(u32 flags) {
    auto* table = static_cast<PropContextTable*>(
        MemAlloc(sizeof(PropContextTable), MEM_ZERO, __FILE_NAME__, __LINE__));
    table->nonInteractive = (flags & kPropInteractive) ? 0 : 1;
    PropContextTable* previous = t_current;
    t_current = table;
    if (!(flags & kPropNoConstructors)) {
        for (u32 slot = 0; slot < kPropSlotCount; ++slot)
            if (PropCreateProc create = s_create[slot]) table->slot[slot] = create();
    }
    t_current = previous;
    return table;
}

void PropDestroyContextTable(PropContextTable* table) {
    PropContextTable* previous = t_current;
    t_current = table;
    // Destructors may still use the lower slots, which are alive until their turn.
    for (u32 slot = kPropSlotCount; slot-- > 0;) {
        void* value = table->slot[slot];
        if (!value) continue;
        if (PropDestroyProc destroy = s_destroy[slot]) destroy(value);
    }
    t_current = previous == table ? nullptr : previous;
    KV_ASSERT(table != Active());
    MemFree(table);
}

PropContextTable* PropGetContextTable() {
    return t_current;
}

void PropSetContextTable(PropContextTable* table) {
    t_current = table;
}

void* PropGet(u32 slot) {
    KV_ASSERT(slot < kPropSlotCount);
    return Active()->slot[slot];
}

void PropSet(u32 slot, void* value) {
    KV_ASSERT(slot < kPropSlotCount);
    Active()->slot[slot] = value;
}

u32 PropIsInteractive() {
    return Active()->nonInteractive ? 0 : 1;
}
