/*
 * Keeps the progress bars in the shared context, indexed by bar number, and applies the server's
 * add, remove, value and text messages to them. Every accepted change is broadcast with the bar
 * number. Between messages MsCliTick moves each fill by its rate, without a broadcast, so readers
 * fetch the current fill through MsCliGetProgress.
 */
#include "client/MsCliProgress.h"
#include "client/MsCliApi.h"

#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsgTables.h"

#include <cmath>

using namespace IMsCli;

namespace {

float Clamp(float f) {
    // NaN fails both comparisons below and would otherwise pass through as the fill.
    if (std::isnan(f)) return 0.0f;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// Read as sent: a coded string's structure words lie below 32.
std::u16string CodedText(CliRecord& r) {
    return IMsCli::CodedText(r.RawText(kMsTextUnits));
}

Bar* Find(u32 bar) {
    Context* c = Ctx();
    return bar < c->bars.size() ? c->bars[bar].get() : nullptr;
}

// Has to run after every change to the strings, since assigning them can move the storage the
// record's pointers refer to.
void Point(Bar* b) {
    b->r.title = b->title.empty() ? nullptr : b->title.c_str();
    b->r.text = b->text.empty() ? nullptr : b->text.c_str();
}

void Tell(u32 code, u32 bar) {
    // The payload lives on the stack, so it is valid only until the broadcast returns.
    const u32 payload[1] = {bar};
    CliBroadcast(code, uintptr_t(payload), 0);
}

// The server never breaks the bar protocol; a message that does is dropped.
int Refuse(u32 id, u32 bar, const char* why) {
    LogPrintA(2, "Mission message %u dropped: bar %u %s", id, bar, why);
    return 1;
}

void SetValues(Bar* b, CliRecord& r) {
    // The byte is sign-extended: 255 becomes -1.
    b->r.kind = s32(s8(u8(r.U32())));
    b->r.rate = r.F32();
    b->r.fill = Clamp(r.F32());
    b->r.valueC = r.U32();
    b->r.valueD = r.U32();
}

}  // namespace

u32 MsCliGetProgress(u32 bar, MsCliProgressRecord* out) {
    const Bar* b = Find(bar);
    if (!b) {
        MemZero(out, sizeof *out);
        return 0;
    }
    *out = b->r;
    return 1;
}

void MsCliAdvanceProgress(float elapsed) {
    // With fill 0.7, rate 0.25 and elapsed 2, the sum 1.2 is held at 1.
    for (auto& b : Ctx()->bars)
        if (b) b->r.fill = Clamp(b->r.fill + elapsed * b->r.rate);
}

int MsCliOnProgressMsg(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    const u32 bar = r.U32();
    Context* c = Ctx();
    switch (id) {
        case 418: {
            // Checked before the resize below, so the list never grows past 32 slots.
            if (bar >= kMsCliProgressBars) return Refuse(id, bar, "past the last bar");
            if (Find(bar)) return Refuse(id, bar, "already shown");
            auto b = std::make_unique<Bar>();
            b->r.bar = bar;
            b->title = CodedText(r);
            b->text = CodedText(r);
            SetValues(b.get(), r);
            Point(b.get());
            // Adding bar 3 to an empty list makes four slots, with 0 to 2 null; Find returns null
            // for such gaps.
            if (c->bars.size() <= bar) c->bars.resize(bar + 1);
            c->bars[bar] = std::move(b);
            Tell(UI_MSG_PROGRESS_ADDED, bar);
            break;
        }
        case 419:
            if (!Find(bar)) return Refuse(id, bar, "not shown");
            // Told before the reset, so the record can still be read during the broadcast.
            Tell(UI_MSG_PROGRESS_REMOVED, bar);
            c->bars[bar].reset();
            break;
        case 420: {
            Bar* b = Find(bar);
            if (!b) return Refuse(id, bar, "not shown");
            SetValues(b, r);
            Tell(UI_MSG_PROGRESS_CHANGED, bar);
            break;
        }
        case 421: {
            Bar* b = Find(bar);
            if (!b) return Refuse(id, bar, "not shown");
            b->title = CodedText(r);
            b->text = CodedText(r);
            Point(b);
            Tell(UI_MSG_PROGRESS_CHANGED, bar);
            break;
        }
        default:
            break;
    }
    return 1;
}

void MsCliTick(float seconds) {
    MsCliAdvanceProgress(seconds);
}
