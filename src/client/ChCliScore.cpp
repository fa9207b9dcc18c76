/*
 * Collects loose score words and unpacks them into rows of three-value entries. ScoreAppendWords
 * fills a pending buffer, and ScoreRebuild or ScoreAppend then checks it against a row mask, so
 * the words have to come before the call that uses them. Both empty the buffer whether they
 * succeed or fail, and broadcast only on success. The getters read the finished rows.
 */
#include "client/ChCliScore.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliStoreState.h"
#include "client/CliNotify.h"

#include <bit>

using namespace IChCliStores;

namespace {

std::vector<std::array<u32, 3>>& Row(u32 index) {
    auto& rows = St().rows;
    if (index >= rows.size()) rows.resize(index + 1);
    return rows[index];
}

}  // namespace

u32 ScoreAppendWords(u32 count, const u32* words) {
    std::vector<u32>& w = St().scoreWords;
    if (w.size() + count > kScoreWordLimit) return 0;
    w.insert(w.end(), words, words + count);
    return 1;
}

u32 ScoreRebuild(u32 count, u32 mask) {
    Stores& s = St();
    // The pending words must fit exactly: count 2 with mask 0b101 needs 2 * 2 * 3 = 12 words, the
    // first six for row 0 and the rest for row 2.
    const u64 need = u64(count) * std::popcount(mask) * 3;
    if (need != s.scoreWords.size()) {
        s.scoreWords.clear();
        return 0;
    }
    // Rows outside the mask stay as empty vectors, so row indexes keep matching mask bits and
    // ScoreNextRow skips them.
    for (auto& row : s.rows) row.clear();
    u32 at = 0;
    for (u32 bit = 0; bit < 32; ++bit) {
        if (!(mask >> bit & 1)) continue;
        auto& row = Row(bit);
        row.resize(count);
        for (auto& e : row)
            for (u32& v : e) v = s.scoreWords[at++];
    }
    s.nextEntry = count;
    s.scoreWords = {};
    CliBroadcast(UI_MSG_SCORE_REBUILT, 0, 0);
    return 1;
}

u32 ScoreAppend(u32 entry, u32 mask) {
    Stores& s = St();
    if (u64(std::popcount(mask)) * 3 != s.scoreWords.size() || entry != s.nextEntry) {
        s.scoreWords.clear();
        return 0;
    }
    u32 at = 0;
    for (u32 bit = 0; bit < 32; ++bit) {
        if (!(mask >> bit & 1)) continue;
        auto& row = Row(bit);
        // A row that earlier entries left out is padded with zero entries, so entry indexes line
        // up across rows.
        if (row.size() < entry + 1) row.resize(entry + 1, {0, 0, 0});
        for (u32& v : row[entry]) v = s.scoreWords[at++];
    }
    ++s.nextEntry;
    s.scoreWords.clear();
    CliBroadcast(UI_MSG_SCORE_APPENDED, s.nextEntry, 0);
    return 1;
}

void ScoreReset() {
    Stores& s = St();
    s.scoreWords.clear();
    s.rows.clear();
    s.nextEntry = 0;
}

u32 ScoreNextRow(u32* cursor, u32* row) {
    const auto& rows = St().rows;
    for (u32 i = *cursor; i < rows.size(); ++i)
        if (!rows[i].empty()) {
            *row = i;
            *cursor = i + 1;
            return 1;
        }
    *cursor = u32(rows.size());
    return 0;
}

void ScoreGetColumn(u32 row, u32 column, std::vector<u32>* out) {
    KV_ASSERTM(column < 3, "ChCliScore: column");
    const auto& rows = St().rows;
    if (row >= rows.size()) return;
    for (const auto& e : rows[row]) out->push_back(e[column]);
}

u32 ScoreGetEntryCount() {
    return St().nextEntry;
}
