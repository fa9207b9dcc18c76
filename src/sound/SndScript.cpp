#include "sound/SndScript.h"

#include "base/rtl/EdAssert.h"

struct SndScriptCodeRec {
    u32 unused = 0;
};

struct SndScriptContextRec {
    u32 delay = 0;
    u32 signal = 0;
    u32 pending = 0;  // a signal raised, not yet run
    u32 newSignal = 0;
};

namespace {
u32 s_runDelay = 0;
}

void SndScriptSeed(u32) {}

HSndScriptCode SndScriptCodeCreate() {
    return new SndScriptCodeRec;
}

void SndScriptCodeClose(HSndScriptCode code) {
    delete code;
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const SndVector&, float, u32) {
    KV_ASSERT(code);
    auto* context = new SndScriptContextRec;
    context->delay = s_runDelay;
    return context;
}

void SndScriptContextClose(HSndScriptContext context) {
    delete context;
}

u32 SndScriptRun(HSndScriptContext context) {
    KV_ASSERT(context);
    if (context->pending) {
        context->pending = 0;
        context->newSignal = 1;
    }
    return context->delay;
}

u32 SndScriptTakeSignal(HSndScriptContext context) {
    const u32 taken = context->newSignal;
    context->newSignal = 0;
    return taken;
}

u32 SndScriptGetSignal(HSndScriptContext context) {
    return context->signal;
}

void SndScriptSetMapping(HSndScriptContext, u32, s32) {}
void SndScriptSetPosition(HSndScriptContext, const SndVector&) {}
void SndScriptSetVolume(HSndScriptContext, float) {}
void SndScriptStop(HSndScriptContext, u32) {}
void SndScriptReset(HSndScriptContext) {}

float SndScriptGetLevel(HSndScriptContext) {
    return 0;
}

void ISndScript::SetRunDelay(u32 ms) {
    s_runDelay = ms;
}

void ISndScript::RaiseSignal(HSndScriptContext context, u32 signal) {
    KV_ASSERT(context);
    context->signal = signal;
    context->pending = 1;
}
