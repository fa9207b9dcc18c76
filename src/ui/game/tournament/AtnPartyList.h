#pragma once
// The parties of one round of a tournament: the party list (a view of
// category items under the header row, or a note when the round has none),
// the header row, the party rows and the pairing of opponents.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliTournResultRow;
struct AtnPartyFields;

// Party list: 64 rebuild, 65 {tournament, round}, 66 the view mode.
enum : u32 {
    ATN_PARTIES_MSG_REBUILD = 64,
    ATN_PARTIES_MSG_SET = 65,  // wparam const u32* {tournament, round}
    ATN_PARTIES_MSG_MODE = 66,
};
enum : u32 {
    kAtnPartiesView = 0,
    kAtnPartiesNote = 1,
};
// Header row: 64 the tournament's kind.
constexpr u32 ATN_HEADER_MSG_KIND = 64;
// Party row: 64 the payload.
constexpr u32 ATN_PROW_MSG_SET = 64;
enum : u32 {
    kAtnPRowName = 0,
    kAtnPRowScore = 1,
    kAtnPRowCounts = 2,
    kAtnPRowTiming = 3,
    kAtnPRowState = 4,
};

// What a category and a row are given for one party.
struct AtnPartyRowPayload {
    u32 category;
    u32 listKind;
    u32 style;  // 0..3 the first and second row of a pair, strong then weak; 4 alone
    const MsCliTournResultRow* party;
};

u32 AtnPartyListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtnPartyHeaderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AtnPartyRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The rows of one category in order: the party's index and its style.
struct AtnPartyPlace {
    u32 index;
    u32 style;
    bool operator==(const AtnPartyPlace&) const = default;
};
// Every party, alone (onlyIn: only those with the in flag).
std::vector<AtnPartyPlace> AtnPartyListed(const std::vector<AtnPartyFields>& parties, bool onlyIn);
// Parties that name each other as opponents side by side (not both in state
// 5), the pairs alternating strong and weak; then every other party alone.
// An opponent that names no party of the round leaves the party alone.
std::vector<AtnPartyPlace> AtnPartyPaired(const std::vector<AtnPartyFields>& parties, bool onlyIn);

// The timing column's minutes: zero-padded to three digits, never cut.
std::u16string AtnPartyTiming(u32 value);
// The text id of a party state (100267 for none).
u32 AtnPartyStateText(u32 state);
