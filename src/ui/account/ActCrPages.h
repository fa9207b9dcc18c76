#pragma once
// The account wizard's two pages: the e-mail address and password page,
// which marks each of its four rows as passed or failed while the player
// types, and the name and postal address page with its country list. Each
// reports 6 (complete and valid) or 7 (not yet) to its owner after every
// change that matters, and hands its values over on control message 64.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kActCrNotifyValid = 6, kActCrNotifyInvalid = 7;
constexpr u32 kActCrMsgGet = 64;  // wparam: the caller's buffer
constexpr u32 kActCrMsgSet = 65;  // address page: wparam the record to show

// The e-mail page's buffer: the address, and 64 units further on the password.
constexpr u32 kActCrEmailUnits = 64, kActCrPasswordUnits = 101;
constexpr u32 kActCrEmailBufferUnits = kActCrEmailUnits + kActCrPasswordUnits;

// Children of the e-mail page.
enum : u32 {
    kActCrEmailExplain = 0,
    kActCrEmailPolicy = 1,
    kActCrEmailText = 2,
    kActCrEmailEdit = 3,
    kActCrEmailVerifyText = 4,
    kActCrEmailVerifyEdit = 5,
    kActCrPasswordText = 6,
    kActCrPasswordEdit = 7,
    kActCrPasswordVerifyText = 8,
    kActCrPasswordVerifyEdit = 9,
    kActCrEmailBorder = 10,
    kActCrEmailMarkFirst = 11,  // 11 to 14, one per check row
    kActCrEmailRowFirst = 16,   // 16 to 19
};

// Children of the address page: labels at even ids and edits at odd ids
// for the name and address fields.
enum : u32 {
    kActCrFirstName = 1,
    kActCrLastName = 3,
    kActCrExplain = 4,
    kActCrAddress1 = 6,
    kActCrAddress2 = 8,
    kActCrCity = 10,
    kActCrPostal = 12,
    kActCrCountryText = 13,
    kActCrCountry = 14,
    kActCrAddressBorder = 15,
    kActCrAddressMark = 16,
    kActCrAddressRow = 18,
};

// The address record of messages 64 and 65: a leading word the page leaves
// alone, then the fields in this order, each of the given units with its
// terminator.
struct ActCrAddressRecord {
    u32 reserved;
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t address1[32];
    char16_t address2[32];
    char16_t postal[12];
    char16_t city[28];
    char16_t country[28];
};

u32 ActCrEmailProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ActCrAddressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The rules, apart from the frames.
struct ActCrEmailValues {
    const char16_t* email;
    const char16_t* emailAgain;
    const char16_t* password;
    const char16_t* passwordAgain;
};
// Bit r set when check row r (0 to 3) passes.
u32 ActCrEmailCheck(const ActCrEmailValues& values);
bool ActCrAddressIsValid(const ActCrAddressRecord& record, const char16_t* countryCode);
// The country list's order: nonzero when the entry with code a stands after b.
u32 ActCrCountryAfter(const char16_t* nameA, const char16_t* codeA, const char16_t* nameB, const char16_t* codeB);
