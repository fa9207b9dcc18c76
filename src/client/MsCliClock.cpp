/*
 * Keeps one optional mission clock in the context, driven by server messages and read back in
 * milliseconds. A running clock stores the stamp at which its elapsed time was zero, so nothing
 * has to tick; a stopped one stores the elapsed time itself. Creating, relabelling and effective
 * corrections broadcast the new state, removal has its own broadcast, and stopping is silent.
 */
#include "client/MsCliClock.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsgTables.h"
#include "text/TextApi.h"

using namespace IMsCli;

namespace {

// The unsigned subtraction stays right when the millisecond counter wraps.
u32 Elapsed(const Clock& k) {
    return (k.flags & kClockRunning) ? TimeGetMs() - k.time : k.time;
}

void Changed(const Clock& k) {
    // The record is a local and its caption points into the clock, so a receiver must copy what it
    // keeps.
    MsCliClockChanged m{k.flags & 1, (k.flags >> 1) & 1, k.caption.c_str()};
    CliBroadcast(UI_MSG_CLOCK_CHANGED, uintptr_t(&m), 0);
}

// A coded caption that breaks the grammar is shown as nothing.
std::u16string Caption(CliRecord& r) {
    std::u16string t = r.RawText(kMsTextUnits);
    if (!t.empty() && !TextIsCodedString(t.c_str())) t.clear();
    return t;
}

void Remove(Context* c) {
    if (!c->clock) return;
    c->clock.reset();
    CliBroadcast(UI_MSG_CLOCK_REMOVED, 0, 0);
}

}  // namespace

u32 MsCliGetClockRemaining(u32* out) {
    const Clock* k = Ctx()->clock.get();
    if (!k) {
        *out = 0;
        return 0;
    }
    const u32 elapsed = Elapsed(*k);
    if (!k->duration) {
        *out = elapsed;
    } else {
        *out = elapsed >= k->duration ? 0 : k->duration - elapsed;
    }
    return 1;
}

int MsCliOnClockMsg(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    switch (r.Id()) {
        case 389:
            Remove(c);
            break;
        case 390: {
            const u32 value = r.U32();
            Clock* k = c->clock.get();
            if (!k) break;
            bool changed = false;
            if (k->flags & kClockRunning) {
                // At 6000 with a stamp of 1000 the clock has 5000 elapsed: a value of 4000 gives
                // stamp 2000 and is taken, 5500 gives 500 and is ignored.
                const u32 stamp = TimeGetMs() - value;
                // A correction may shorten the elapsed time, never lengthen it.
                if (s32(stamp - k->time) > 0) {
                    k->time = stamp;
                    changed = true;
                }
            } else if (k->time != value) {
                k->time = value;
                changed = true;
            }
            if (changed) Changed(*k);
            break;
        }
        case 391: {
            std::u16string caption = Caption(r);
            const u32 flags = r.U32();
            const u32 elapsed = r.U32();
            const u32 duration = r.U32();
            // Listeners hear of the old clock's removal before the new one is announced.
            Remove(c);
            c->clock = std::make_unique<Clock>(Clock{duration, TimeGetMs() - elapsed, flags | kClockRunning,
                                                     std::move(caption)});
            Changed(*c->clock);
            break;
        }
        case 392: {
            const u32 value = r.U32();
            if (Clock* k = c->clock.get()) {
                // The time changes meaning with the running bit, so both must change together.
                k->time = value;
                k->flags &= ~kClockRunning;
            }
            break;
        }
        case 393: {
            std::u16string caption = Caption(r);
            const u32 flag = r.U32();
            if (Clock* k = c->clock.get()) {
                // Only bit 0 is replaced; bit 1 and the running bit stay.
                k->flags = (k->flags & ~1u) | (flag & 1);
                k->caption = std::move(caption);
                Changed(*k);
            }
            break;
        }
        default:
            break;
    }
    return 1;
}
