#pragma once
// The account-portal library: publisher accounts log in through it, and the
// client then logs in to its own server with the portal user id and a game
// token (message 0x38). The library is a Windows library carried in the data
// archive; it is never loaded on this system (it would be downloaded code run
// unchecked, and it cannot run here), so GcPortalLoad reports that it is not
// available. Tests install a fake library through its table of entry points.

#include "base/rtl/Types.h"

// The library's data record addresses are passed as the first argument.
using GcPortalNotifyProc = void (*)(u32 type, const void* data);

struct GcPortalLibrary {
    void (*initialize)();
    void (*initializeWithParams)(u32, u32, const u8* address, const char* product);
    void (*startCleanup)();
    void (*destroy)();
    void (*registerNotify)(GcPortalNotifyProc proc, u32);
    void (*login)(const char16_t* account, const char16_t* password, const char* language);
    void (*loginSecondaryAuth)();  // never called; must exist
    const u8* (*getUserId)();
    void (*listGameAccounts)(const char* product);
    void (*requestGameToken)(const char* product, const char16_t* account);
    void (*cancelLogin)(u32);
    void (*getGameAccountList)(u32 record[4]);
};

constexpr u32 kGcEventPortalValue = 205;
// Local results of the portal login.
constexpr u32 kGcPortalUnknownNote = 243;
constexpr u32 kGcPortalNoAccount = 244;
constexpr u32 kGcPortalTooManyAccounts = 245;

// -> 1 loaded, 0 not (always 0 on this system: logged).
u32 GcPortalLoad(const char16_t* option);
// Tests: binds a library from its table, as a load would after reading the
// file: refused (logged, 0) when an entry point is missing; then initialised.
u32 GcPortalBind(const GcPortalLibrary* library, const char16_t* option);
u32 GcPortalIsLoaded();
void GcPortalCleanup();
void GcPortalUnload();
void GcPortalChooseAccount(const char16_t* account);
void GcPortalGetAccountList(u32* list, u32* count);
// The library's notification procedure.
void GcPortalNotify(u32 type, const void* data);
// Wrappers.
void GcPortalLogin(const char16_t* account, const char16_t* password);
void GcPortalRequestToken();
void GcPortalCancelLogin();
// The language tag of a language code (null for codes 11 and above).
const char* GcPortalLanguageTag(u32 code);
