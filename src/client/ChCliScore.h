#pragma once
// The score table of the current game: rows (one per bit of a row mask) of
// entries of three values, filled from the loose words the server sends
// first. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

#include <vector>

// Pending words kept before later ones are dropped.
constexpr u32 kScoreWordLimit = 1024;

// -> 0 when the words would pass the limit (nothing is kept).
u32 ScoreAppendWords(u32 count, const u32* words);
// -> 0 when the pending words do not fill the rows exactly, or (append) the
// entry is not the next one: the pending words are dropped, the rows stay.
u32 ScoreRebuild(u32 count, u32 rows);
u32 ScoreAppend(u32 entry, u32 rows);
void ScoreReset();

// The next row at or after the cursor that has entries: 1, its index and the
// cursor past it; 0 when none.
u32 ScoreNextRow(u32* cursor, u32* row);
// Appends the column's (0..2) value of every entry of the row.
void ScoreGetColumn(u32 row, u32 column, std::vector<u32>* out);
u32 ScoreGetEntryCount();
