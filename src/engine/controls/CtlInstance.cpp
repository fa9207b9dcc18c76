/*
 * Turns a message's data word into the control's state object, and frees that object without
 * running a destructor.
 */
#include "engine/controls/CtlInstance.h"

void* CtlInstanceObject(const FrMsgInfo* info) {
    KV_ASSERTM(info->data != nullptr, "CtlInstance.h: no data word");
    KV_ASSERTM(*info->data != 0, "CtlInstance.h: no object in the data word");
    return reinterpret_cast<void*>(*info->data);
}

void CtlInstanceDeleteTrivial(const FrMsgInfo* info) {
    MemFree(CtlInstanceObject(info));
    *info->data = 0;
}
