/*
 * Drives a portal login through a table of twelve library functions held in s_lib, with s_loaded
 * telling whether that table may be called. GcPortalBind fills both, and GcPortalUnload clears
 * them. GcPortalLogin registers GcPortalNotify, which then moves the login on: type 0 without an
 * error asks for the game accounts, type 4 with exactly one account requests a token for it, and
 * type 2 without an error passes the user id and the data to GcApiPortalLogin. Failures go out
 * through GcApiPostPortalFailure.
 */
#include "net/gc/GcPortal.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcReq.h"
#include "platform/io/ExeAddr.h"

namespace {

constexpr const char* kProduct = "kv1";
constexpr u32 kPortalPort = 6600;

GcPortalLibrary s_lib{};
bool s_loaded = false;

// Same order as the fields of GcPortalLibrary: GcPortalBind uses one index for both, so a
// reordered entry would make the log name the wrong function.
const char* const kEntryNames[12] = {
    "PortalInitialize",    "PortalInitializeWithParams", "PortalStartCleanup",       "PortalDestroy",
    "PortalRegisterNotify", "PortalLogin",               "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts", "PortalRequestGameToken",  "PortalCancelLogin",        "PortalGetGameAccountList",
};

const char* NoteName(u32 type) {
    static const char* const names[] = {
        "PORTAL_NOTIFY_MIGRATE_ACCOUNT",       nullptr,
        "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
        "PORTAL_NOTIFY_AUTH_PORTAL_ID",        "PORTAL_NOTIFY_REGISTER_PHONE",
        "PORTAL_NOTIFY_AUTHZ_REQUEST",         "PORTAL_NOTIFY_GRANT_AUTHZ",
        "PORTAL_NOTIFY_DENY_AUTHZ",            "PORTAL_NOTIFY_WHITELIST_IP",
        "PORTAL_NOTIFY_PRESENCE_WHISPER",      "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
    };
    // The table starts at type 5, so type 7 reads names[2]; the null slot for type 6 falls through
    // to the unknown name.
    if (type >= 5 && type <= 16 && names[type - 5]) return names[type - 5];
    return "PORTAL_NOTIFY_UNKNOWN_CODE";
}

}  // namespace

u32 GcPortalLoad(const char16_t* option) {
    (void)option;
    // The library is a Windows library from the data archive: never extracted
    // nor run here.
    LogPrintA(2, "Portal: the account-portal library is not available on this system");
    return 0;
}

u32 GcPortalBind(const GcPortalLibrary* library, const char16_t* option) {
    KV_ASSERT(library);
    const void* entries[12];
    // Copying the struct into an array lets the loop test the entries by index; the static_assert
    // breaks the build if a field is added without growing the array.
    MemCopy(entries, library, sizeof entries);
    static_assert(sizeof(GcPortalLibrary) == sizeof entries);
    for (u32 i = 0; i < 12; ++i)
        if (!entries[i]) {
            LogPrintA(2, "Portal function %s not found in DLL", kEntryNames[i]);
            return 0;
        }
    // Reached only with all twelve entries present, so a refused table leaves the previous binding
    // as it was.
    s_lib = *library;
    if (option && option[0]) {
        u8 address[kExeIoAddrBytes];
        ExeAddrParse(address, option, kPortalPort);
        s_lib.initializeWithParams(1, 0, address, kProduct);
    } else {
        s_lib.initialize();
    }
    s_loaded = true;
    return 1;
}

u32 GcPortalIsLoaded() {
    return s_loaded;
}

void GcPortalCleanup() {
    if (s_loaded) s_lib.startCleanup();
}

void GcPortalUnload() {
    // A second unload does nothing, and destroy has to run before the table that holds it is
    // cleared.
    if (!s_loaded) return;
    s_lib.destroy();
    s_lib = {};
    s_loaded = false;
}

const char* GcPortalLanguageTag(u32 code) {
    static const char* const tags[] = {"en", "ko", "fr", "de", "it", "es", "zh-Hant", "zh-Hans", "ja", "pl", "ru"};
    return code < 11 ? tags[code] : nullptr;
}

void GcPortalLogin(const char16_t* account, const char16_t* password) {
    if (!s_loaded) {
        // Without a library no notification will come, so the failure is posted here to give the
        // login an outcome.
        GcApiPostPortalFailure(kGcPortalUnknownNote);
        return;
    }
    // Registered before login so that the login's notifications have a receiver.
    s_lib.registerNotify(GcPortalNotify, 0);
    s_lib.login(account, password, GcPortalLanguageTag(GcAuthGetLanguage()));
}

void GcPortalRequestToken() {
    if (!s_loaded) {
        GcApiPostPortalFailure(kGcPortalUnknownNote);
        return;
    }
    // Takes the account stored by GcApiSetPortalGameAccount, which is why GcPortalChooseAccount
    // sets it first.
    s_lib.requestGameToken(kProduct, GcApiPortalGameAccount());
}

void GcPortalCancelLogin() {
    if (s_loaded) s_lib.cancelLogin(1);
}

void GcPortalChooseAccount(const char16_t* account) {
    GcApiSetPortalGameAccount(account);
    GcPortalRequestToken();
}

void GcPortalGetAccountList(u32* list, u32* count) {
    // Zeroed so that the caller gets 0 and 0 when no library is loaded.
    u32 record[4] = {};
    if (s_loaded) s_lib.getGameAccountList(record);
    *list = record[2];
    *count = record[3];
}

void GcPortalNotify(u32 type, const void* data) {
    const u8* d = static_cast<const u8*>(data);
    switch (type) {
        case 0: {
            const u32 error = LeGet16(d);
            if (error) {
                // Only error 42 is renumbered, to 242; 41, for example, is posted unchanged.
                GcApiPostPortalFailure(error == 42 ? 242 : error);
                return;
            }
            s_lib.listGameAccounts(kProduct);
            return;
        }
        case 1: {
            u32 v;
            MemCopy(&v, data, 4);
            GcPostUi(kGcEventPortalValue, 4, &v);
            return;
        }
        case 2: {
            const u32 error = LeGet16(d);
            if (error) {
                LogPrintA(1, "Portal login failure");
                GcApiPostPortalFailure(error);
                return;
            }
            LogPrintA(1, "Portal login success");
            GcApiPortalLogin(s_lib.getUserId(), d + 8);
            return;
        }
        case 4: {
            const char16_t* const* names;
            // The account array's pointer sits at offset 8 and the count right after it, at offset
            // 16 with 8-byte pointers. MemCopy avoids assuming that the data is aligned.
            MemCopy(&names, d + 8, sizeof names);
            const u32 count = LeGet32(d + 8 + sizeof names);
            if (count == 0) {
                LogPrintA(2, "No Kv1 account associated with this portal account");
                GcApiPostPortalFailure(kGcPortalNoAccount);
            } else if (count == 1) {
                // A single account needs no choice by the user, so its token is requested at once.
                GcPortalChooseAccount(names[0]);
            } else {
                LogPrintA(2, "Too many Kv1 accounts associated with this portal account (n=%u)", count);
                GcApiPostPortalFailure(kGcPortalTooManyAccounts);
            }
            return;
        }
        case 6: return;
        default:
            LogPrintA(2, "Unknown PortalNotify code = %s", NoteName(type));
            GcApiPostPortalFailure(kGcPortalUnknownNote);
            return;
    }
}
