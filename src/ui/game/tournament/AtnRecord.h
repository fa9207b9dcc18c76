#pragma once
// The tournament window's reading of the mission client's records: one place
// that turns a stored tournament and a stored result row into the named
// fields the list, the details and the party list show.
//
// The words of a tournament (the store's `words`, by number):
//
// | field                | word                  |
// |----------------------|-----------------------|
// | name text id         | 1                     |
// | schedule text id     | 2                     |
// | time A, time B       | 4, 5 (base time + w)  |
// | start time           | 6 (base time + w)     |
// | kind                 | 7                     |
// | last-round word      | 8                     |
// | value C, value D     | 9, 11                 |
// | current round        | 10                    |
// | round count          | 12                    |
// | value E              | 17                    |
// | type index           | 18                    |
// | value F              | 19                    |
// | state                | the store's `state`   |
//
// Words 13 to 16, 20 and 21 are not read here. The battle guide counts the
// words as the server lays them out (words 18 and 19 the other way round), so
// its "word 17", "word 18" and "word 19" are value E, value F and the type
// index.
//
// A result row: the name and tag; statistic 1 the opponent (-1 none);
// statistics 2 to 5 values A1 to A4, 7 and 6 values A5 and A6; 8 to 11 values
// B1 to B4, 13 and 12 values B5 and B6; 14 the seed; 15 the in flag; the
// row's rank the score; 17 the state.

#include "base/rtl/Types.h"

struct MsCliTournament;
struct MsCliTournResultRow;

// Word numbers of the table above.
enum : u32 {
    kAtnWordName = 1,
    kAtnWordSchedule = 2,
    kAtnWordTimeA = 4,
    kAtnWordTimeB = 5,
    kAtnWordStart = 6,
    kAtnWordKind = 7,
    kAtnWordLastRound = 8,
    kAtnWordValueC = 9,
    kAtnWordCurrentRound = 10,
    kAtnWordValueD = 11,
    kAtnWordRoundCount = 12,
    kAtnWordValueE = 17,
    kAtnWordTypeIndex = 18,
    kAtnWordValueF = 19,
};

struct AtnTournamentFields {
    u32 id;
    u32 nameText;
    u32 scheduleText;
    u32 startTime;  // seconds since 2001-01-01 00:00 UTC
    u32 timeA;
    u32 timeB;
    u32 kind;
    u32 lastRoundWord;
    u32 valueC;
    u32 valueD;
    u32 currentRound;
    u32 roundCount;
    u32 valueE;
    u32 valueF;
    u32 typeIndex;
    u32 state;
};

// Fills *out from a stored record; -> 0 (and fills nothing) for null.
u32 AtnTournamentFieldsRead(const MsCliTournament* record, AtnTournamentFields* out);
// The same for the current table's tournament id.
u32 AtnTournamentFieldsGet(u32 id, AtnTournamentFields* out);

struct AtnPartyFields {
    const char16_t* name;
    const char16_t* tag;  // empty when its first unit is 0
    s32 opponent;         // -1 none
    u32 a[7];             // values A1..A6 at 1..6
    u32 b[7];             // values B1..B6 at 1..6
    u32 seed;
    u32 in;
    u32 score;
    u32 state;
};

u32 AtnPartyFieldsRead(const MsCliTournResultRow* row, AtnPartyFields* out);

// The list kind of a tournament: state 1 -> 0; current round 0 -> 1; current
// round not below the last-round word -> 3; else 2.
u32 AtnTournState(const AtnTournamentFields& t);
