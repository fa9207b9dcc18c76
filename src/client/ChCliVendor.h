#pragma once
// Talks with a non-player agent that trades, teaches or unlocks: the agent of
// the current interaction, whether the interaction is new, and every step of
// the offer handed to the user interface. Offer values collect in the skill
// offers' list A. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// One step of an offer: the header, then what the message carries.
// 203: values[0]; 202: values[0..1]; 207 kind 12: values[0..2], kind 13:
// values[0..1]; 201: count and list (the message's values); 204: count and
// list A; 205: count and pairs {id, flag} (2 x count words); 199: scale 1.0,
// count of list A - 1, list A's second value on, the text and list A's first.
struct ChCliTransaction {
    u32 kind;
    u32 agent;
    u32 value;
    u32 isNew;
    u32 values[3];
    u32 count;
    const u32* list;
    float scale;
    const char16_t* text;
    u32 first;
};

void ChCliInteractWith(u32 agent);
void ChCliTransaction197(u32 kind, u32 value);
void ChCliTransaction202(u32 kind, u32 value1, u32 value2);
void ChCliTransaction203(u32 kind, u32 value);
void ChCliTransactionValues(u32 kind, u32 value, u32 count, const u32* values);
void ChCliTransactionList(u32 kind, u32 value);
// List A must hold a value (the caller checks: ChCliVendorHasOffer).
void ChCliTransactionOffer(u32 kind, const char16_t* text);
void ChCliTransactionPairs(u32 kind);
void ChCliTransaction207(u32 kind, u32 value1, u32 value2, u32 value3);
void ChCliTransactionFailed(u32 kind, u32 value);
void ChCliTransactionDone(u32 kind);
void ChCliNotify208(u32 value1, u32 value2);

u32 ChCliVendorHasOffer();
u32 ChCliGetInteractionAgent();
