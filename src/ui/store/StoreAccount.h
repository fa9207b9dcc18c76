#pragma once
// The store's account pages: LinkExisting (states 4 and 5) chooses between
// linking an existing payment account and creating a new one and takes the
// existing account's name and password; CreateNew (state 3) takes the new
// account holder's personal details and CreateLogin (state 2) the new
// account's name, password and two further texts. The store frame asks them
// to fill its request forms; the pages empty their secret fields when they
// go. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    // LinkExisting
    kStoreLinkRadioLink = 1,
    kStoreLinkRadioCreate = 2,
    kStoreLinkAccount = 3,
    kStoreLinkPassword = 4,
    // CreateLogin
    kStoreLoginCheck = 1,
    kStoreLoginName = 2,
    kStoreLoginPassword = 3,
    kStoreLoginRepeat = 4,
    kStoreLoginLong = 5,
    kStoreLoginShort = 6,
    kStoreLoginFirstMarker = 11,
    // CreateNew
    kStoreNewCountry = 1,
    kStoreNewMonth = 2,
    kStoreNewDay = 3,
    kStoreNewYear = 4,
    kStoreNewState = 5,
    kStoreNewRadioA = 6,
    kStoreNewRadioB = 7,
    kStoreNewFirstName = 8,
    kStoreNewLastName = 9,
    kStoreNewStreet1 = 10,
    kStoreNewStreet2 = 11,
    kStoreNewCity = 12,
    kStoreNewPostal = 13,
    kStoreNewOtherState = 14,
    kStoreNewPhone = 15,
    kStoreNewEmail = 16,
    kStoreNewStateLabel = 22,
    kStoreNewFirstMarker = 23,
};

// The label colours of the link page's fields.
constexpr u32 kStoreLabelGrey = 0xFFA0A0A0, kStoreLabelLight = 0xFFF0F0F0;

u32 StoreLinkExistingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreCreateNewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreCreateLoginProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The rules of the forms.
bool StoreAccountNameOk(const char16_t* name);
bool StorePasswordOk(const char16_t* password, const char16_t* repeat);
// Removes what a phone number may not hold; true when it then has more
// than 8 digits.
bool StorePhoneOk(char16_t* phone, bool* changed);
// At least 13 years old on the day (year, month, day) today.
bool StoreOldEnough(u32 year, u32 month, u32 day, u32 todayYear, u32 todayMonth, u32 todayDay);

// Tests: a page's requirement bits.
u32 StoreAccountRequirements(u32 page);
