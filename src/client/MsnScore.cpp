/*
 * Keeps the numbered score boxes from records 424 to 427 and works out their timers. 424 makes or
 * replaces a box, 425 removes it, and 426 and 427 start and stop its timer. What ScoreBox::time
 * holds depends on kScoreRunning: the TimeGetMs moment the count began while running, the elapsed
 * ms while stopped, so flag and time must change together.
 */
#include "client/MsnScore.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsgTables.h"

using namespace IMsCli;

namespace {

ScoreBox* At(u32 box) {
    Context* c = Ctx();
    return box < c->scoreBoxes.size() ? c->scoreBoxes[box].get() : nullptr;
}

int Drop(u32 id, u32 box, const char* why) {
    LogPrintA(2, "Mission message %u dropped: score box %u %s", id, box, why);
    return 1;
}

}  // namespace

u32 MsCliGetScoreBoxTime(u32 box) {
    const ScoreBox* b = At(box);
    if (!b || !(b->flags & kScoreTimer)) return 0;
    // Unsigned subtraction gives the right span across a wrap of the ms clock.
    const u32 elapsed = (b->flags & kScoreRunning) ? TimeGetMs() - b->time : b->time;
    if (!b->v.limit) return elapsed;
    return elapsed >= b->v.limit ? 0 : b->v.limit - elapsed;
}

int MsCliOnScoreMsg(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    const u32 id = r.Id();
    const u32 box = r.U32();
    if (box >= kMsnScoreBoxLimit) return Drop(id, box, "is past the box limit");
    switch (id) {
        case 424: {
            auto b = std::make_unique<ScoreBox>();
            b->v.box = box;
            b->v.flags = r.U32();
            b->v.limit = r.U32();
            // Coded texts keep their marks below 32, which the grammar check needs.
            b->title = CodedText(r.RawText(kMsTextUnits));
            b->v.value = r.U32();
            b->text = CodedText(r.RawText(kMsTextUnits));
            b->v.a = r.U32();
            b->v.b = r.U32();
            b->v.c = r.U32();
            // These pointers lead into the box's own strings; they survive the move below because
            // the box itself stays at its heap address.
            b->v.title = b->title.c_str();
            b->v.text = b->text.c_str();
            // The running bit is kept by this client, so one in the record is ignored; a box with
            // a timer starts at once.
            b->flags = b->v.flags & ~kScoreRunning;
            if (b->flags & kScoreTimer) {
                b->flags |= kScoreRunning;
                b->time = TimeGetMs();
            }
            if (c->scoreBoxes.size() <= box) c->scoreBoxes.resize(box + 1);
            c->scoreBoxes[box] = std::move(b);
            const MsCliScoreBoxAdded added{box, &c->scoreBoxes[box]->v};
            CliBroadcast(UI_MSG_SCORE_BOX_ADDED, uintptr_t(&added), 0);
            return 1;
        }
        case 425: {
            if (!At(box)) return Drop(id, box, "is not there");
            c->scoreBoxes[box].reset();
            const u32 payload[1] = {box};
            CliBroadcast(UI_MSG_SCORE_BOX_REMOVED, uintptr_t(payload), 0);
            return 1;
        }
        case 426: {
            ScoreBox* b = At(box);
            if (!b) return Drop(id, box, "is not there");
            if (!(b->flags & kScoreTimer) || (b->flags & kScoreRunning)) return 1;
            // Moves the start back by the time already counted: stopped at 12000 and started again
            // at 50000 gives 38000, so at 53000 the elapsed time is 15000.
            b->time = TimeGetMs() - b->time;
            b->flags |= kScoreRunning;
            return 1;
        }
        case 427: {
            ScoreBox* b = At(box);
            if (!b) return Drop(id, box, "is not there");
            const u32 elapsed = r.U32();
            if (!(b->flags & kScoreRunning)) return 1;
            // The record's elapsed time replaces the local count.
            b->time = elapsed;
            b->flags &= ~kScoreRunning;
            return 1;
        }
    }
    return 1;
}
