/*
 * Holds the one heap record of the open book, which must be created before it is read and freed
 * before the next.
 */
#include "ui/game/book/BkContext.h"

#include "base/rtl/EdAssert.h"

namespace {

BkContext* s_context = nullptr;

void Init(BkContext* c) {
    *c = {};
    // Zero is a valid row and kind, so an empty record needs these.
    c->book = kBkNoBook;
    c->kind = kBkNoKind;
}

}  // namespace

BkContext* BkContextCreate() {
    KV_ASSERTM(!s_context, "BkContext: a second book context");
    s_context = new BkContext;
    Init(s_context);
    return s_context;
}

BkContext* BkContextGet() {
    KV_ASSERTM(s_context, "BkContext: no book context");
    return s_context;
}

u32 BkContextExists() { return s_context ? 1 : 0; }

void BkContextFree() {
    delete s_context;
    s_context = nullptr;
}
