/*
 * Copies the client's tournament and result records into named fields, so that the numeric word
 * and statistic positions are read in one place. The readers return 0 for null and leave the
 * output untouched; otherwise they reset it and fill it. AtnTournState then sorts a filled
 * tournament into one of four list kinds.
 */
#include "ui/game/tournament/AtnRecord.h"

#include "client/MsCliTourn.h"

u32 AtnTournamentFieldsRead(const MsCliTournament* r, AtnTournamentFields* out) {
    if (!r || !out) return 0;
    const u32* w = r->words;
    *out = {};
    out->id = r->id;
    out->nameText = w[kAtnWordName];
    out->scheduleText = w[kAtnWordSchedule];
    out->startTime = r->baseTime + w[kAtnWordStart];
    out->timeA = r->baseTime + w[kAtnWordTimeA];
    out->timeB = r->baseTime + w[kAtnWordTimeB];
    out->kind = w[kAtnWordKind];
    out->lastRoundWord = w[kAtnWordLastRound];
    out->valueC = w[kAtnWordValueC];
    out->valueD = w[kAtnWordValueD];
    out->currentRound = w[kAtnWordCurrentRound];
    out->roundCount = w[kAtnWordRoundCount];
    out->valueE = w[kAtnWordValueE];
    out->valueF = w[kAtnWordValueF];
    out->typeIndex = w[kAtnWordTypeIndex];
    out->state = r->state;
    return 1;
}

u32 AtnTournamentFieldsGet(u32 id, AtnTournamentFields* out) {
    return id ? AtnTournamentFieldsRead(MsCliGetTournament(id), out) : 0;
}

u32 AtnPartyFieldsRead(const MsCliTournResultRow* row, AtnPartyFields* out) {
    if (!row || !out) return 0;
    const s32* s = row->stat;
    *out = {};
    // No characters are copied here: name and tag stay usable just as long as the client's own
    // text.
    out->name = row->teamName;
    out->tag = row->teamTag;
    out->opponent = s[1];
    for (u32 i = 1; i <= 4; ++i) {
        out->a[i] = u32(s[1 + i]);
        out->b[i] = u32(s[7 + i]);
    }
    // Entries 5 and 6 stay out of the loop because their statistics come in reverse order: s[7]
    // fills a[5] and s[6] fills a[6].
    out->a[5] = u32(s[7]);
    out->a[6] = u32(s[6]);
    out->b[5] = u32(s[13]);
    out->b[6] = u32(s[12]);
    out->seed = u32(s[14]);
    out->in = u32(s[15]);
    out->score = row->rank;
    out->state = u32(s[17]);
    return 1;
}

u32 AtnTournState(const AtnTournamentFields& t) {
    if (t.state == 1) return 0;
    if (t.currentRound == 0) return 1;
    return t.currentRound >= t.lastRoundWord ? 3 : 2;
}
