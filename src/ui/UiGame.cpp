/*
 * Runs the game frame, which decides which top-level screen is open: pregame, account pages,
 * creation, store, loading screen or world. Broadcasts arrive in CUiGame::OnControl and notices
 * from the screens in OnChildNotify; both call helpers that destroy and create children and record
 * the outcome in s_game. Travel goes through UiGameTravel, and its result returns later as a
 * connecting, connect-result or connection-closed broadcast. The tick is registered while a
 * download mode or the wait for a whole world is pending. Attach resets s_game and must precede
 * everything else; Detach sends a last summary and shuts the clients down.
 */
#include "ui/UiGame.h"

#include "base/rtl/Time.h"
#include "graphics/core/GrDev.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmView.h"

#include <cstring>
#include <iterator>

#include "avatars/AvApi.h"
#include "avatars/CpsApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/GuCliApi.h"
#include "client/PyCliCmd.h"
#include "client/FriendApi.h"
#include "client/MsCliApi.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "ui/charcreate/CharCreate.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/map/Map.h"
#include "engine/map/MapEnv.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "net/dn/DnApi.h"
#include "net/fc/FcApi.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "platform/system/InInstall.h"
#include "models/MdlTex.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiApi.h"
#include "ui/controls/UiArt.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/hud/LdFrame.h"
#include "ui/UiDistrictCountsContext.h"
#include "ui/UiError.h"
#include "ui/UiLanguage.h"
#include "ui/UiReconnect.h"
#include "ui/UiRoot.h"
#include "ui/account/ActCreate.h"
#include "ui/account/ActDlgConciseSkillTextOffer.h"
#include "ui/account/ActEdit.h"
#include "ui/store/DnStat.h"
#include "ui/store/Store.h"

namespace IUiGame {
// Set from the pregame's creation choice until the wizard is cancelled, the character is created
// or the pregame is opened anew. While it is set, a connecting broadcast does not replace the
// screens with the loading screen.
constexpr u32 kFlagCreation = 0x1;
// Remembers whether the creation choice came with a nonzero argument, which is handed to the
// wizard when the server's answer opens it.
constexpr u32 kFlagCreationChoice = 0x2;
// Makes ConnectionEnded log the account out instead of returning to character select.
constexpr u32 kFlagLogoutAfterLeave = 0x4;
// Set once leaving the world was asked for. It changes the code that ScreenCode reports for the
// world and goes when the flags are reset as a whole.
constexpr u32 kFlagLeaving = 0x8;

// Stands for "no map named". UiGameEnterRequest accepts map ids up to 876, so this value lies just
// past the usable range.
constexpr u32 kNoMap = 877;
// The one server kind whose request carries the 16-byte instance key.
constexpr u32 kTravelByKeyServerKind = 2;
constexpr u32 kMapTypeWord = 3;
constexpr u32 kNumberDistrictLanguage = kUiPrefDistrictLanguage;
constexpr u32 kNumberDistrictRegion = kUiPrefDistrictRegion;
constexpr u32 kNumberNonIntlLanguage = 5;
constexpr u32 kNumberNonIntlRegion = 6;
constexpr u32 kNumberTerritory = 21;
constexpr u32 kFlagSkillOffer = 37;

// The character-list entry: state, summary length, key, name, summary.
constexpr u32 kEntrySummaryLength = 4;
// Byte offsets within the entry: they leave 16 bytes for the key (8 to 24) and 40 bytes, or 20
// UTF-16 units, for the name (24 to 64).
constexpr u32 kEntryKey = 8;
constexpr u32 kEntryName = 24;
constexpr u32 kEntrySummary = 64;

struct State {
    u32 attached = 0;
    u32 frame = 0;
    u32 flags = 0;
    u32 connectFlags = 0;
    u32 downloadMode = 0;
    u32 ticks = 0;
    // The last request given to UiGameTravel, kept so that a yes to the travel question can send
    // it again.
    UiTravelRequest pending;
    // One unit longer than the longest account name, so the text stays terminated when the
    // unterminated name fields of login records are copied in.
    char16_t account[kGcAccountUnits + 1] = {};
    bool autoLoginDone = false;
    bool modePending = false;  // the download mode waits for its second tick
    u32 wholeWait = 0;         // the clock when the loading screen began to wait for a whole world; 0: none
    u32 coveredTops[16] = {};  // the world view's top-level children hidden under the loading screen
    u32 coveredCount = 0;
    FrSizeF size{0, 0};        // the frame's client area
};
State s_game;

// A child that is being destroyed can still be found by its id, so it is counted as absent here.
bool Exists(u32 frame, u32 child) {
    const u32 c = FrameGetChild(frame, child);
    return c && !FrameIsDestroying(c);
}

void Destroy(u32 frame, u32 child) {
    if (const u32 c = FrameGetChild(frame, child)) FrameDestroy(c);
}

// Used to block the screens behind a wait box and to free them again. Screens that are not open
// are skipped.
void EnableScreens(u32 frame, u32 enable) {
    for (u32 id : {kUiGameCreation, kUiGamePregame, kUiGameWorld})
        if (const u32 c = FrameGetChild(frame, id)) FrameEnable(c, enable);
}

// Ids outside the mission table give type 0 instead of reading past its end, so callers may pass
// ids that came from a server.
u32 MapType(u32 map) {
    return map < kConstMissionCount ? ConstMissionGet(map)[kMapTypeWord] : 0;
}

bool ValidRegion(s32 r) {
    return r < 7 || r == -2;
}

// Asks by broadcast: whoever knows the answer writes it to the passed address before the call
// returns. With nobody answering the result is 0.
u32 Query(u32 code) {
    u32 out = 0;
    FrameBroadcast(code, uintptr_t(&out), 0);
    return out;
}

// The downloader's mode and the file cache's transfer setting that goes with it.
void SetDownloads(u32 mode) {
    DnSetMode(mode);
    FcSetPolicy(DnModePolicy(mode));
}

void Broadcast2(u32 code, u32 a, u32 b) {
    // The pair lives on this stack, so receivers must read it during the broadcast and not keep
    // the pointer.
    const u32 ab[2] = {a, b};
    FrameBroadcast(code, uintptr_t(ab), 0);
}

// The screens fill the game frame.
void FillFrame(u32 screen) {
    // Before the first size message the stored size is 0 and nothing is placed; OnSize then fills
    // the screens that exist by that time.
    if (screen && s_game.size.w > 0) FrameSetRect(screen, {0, 0}, s_game.size);
}

FrProc ScreenProc(u32 child) {
    if (child == kUiGameLoad) return LdFrameProc;
    if (child == kUiGameAccountWizard) return ActCreateProc;
    if (child == kUiGameAccount) return ActEditProc;
    KV_ASSERTM(child == kUiGameCreation, "UiGame: a screen without a procedure");
    return CharCreateProc;
}

// The default param of all one bits means "pass the child id", so a screen that wants a parameter
// of its own cannot use that value. A layer of 0 leaves the frame's layer untouched.
u32 CreateScreen(u32 frame, u32 child, u32 style, s32 layer = 0, uintptr_t param = ~uintptr_t(0)) {
    const u32 f = FrameCreate(frame, style, child, ScreenProc(child), param == ~uintptr_t(0) ? child : param, nullptr);
    FillFrame(f);
    if (layer) FrameSetLayer(f, layer);
    return f;
}

void OpenReconnect(u32 frame, u32 child, u32 countdown, u32 text) {
    const UiReconnectParams params{countdown, TextChars(TextGet(text))};
    FrameCreate(frame, 32, child, UiReconnectProc, uintptr_t(&params), nullptr);
}

// Does nothing when the pregame is not open, so callers need not check for it.
void SendPregame(u32 frame, u32 code, uintptr_t w) {
    if (const u32 p = FrameGetChild(frame, kUiGamePregame)) FrameSendMessage(p, code, w, 0);
}

// Opening the pregame sends the automatic login once per run: the UI's copy
// of the password is wiped as soon as it has gone, so a logout stays one.
void OpenPregame(u32 frame) {
    s_game.flags = 0;
    UiGameSetDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    FillFrame(FrameCreate(frame, 128, kUiGamePregame, UiPregameProc, uintptr_t(s_game.account), u"UiPregame"));
    const auto* login = reinterpret_cast<const u8*>(UiGetLoginInfo());
    if (login && !s_game.autoLoginDone) {
        char16_t password[257] = {}, character[21] = {};
        // The buffers are zeroed and one unit longer than the copied fields (512 bytes are 256
        // units, 40 bytes are 20), so each text stays terminated even when its field is full.
        std::memcpy(password, login + 540, 512);
        std::memcpy(character, login + 1052, 40);
        // Needs the account, the password and the character. If one is empty nothing is sent, and
        // autoLoginDone stays false.
        if (s_game.account[0] && password[0] && character[0]) {
            const UiAutoLogin auto_{s_game.account, password, character};
            SendPregame(frame, kUiPregameAutoLogin, uintptr_t(&auto_));
            s_game.autoLoginDone = true;
            UiForgetStartPassword();
        }
        // Also wipes the local copy when no login was sent. explicit_bzero is used because a plain
        // memset of a buffer about to go out of scope may be optimised away.
        explicit_bzero(password, sizeof password);
    }
    FrameBroadcast(UI_MSG_RATING_STOP, 0, 0);
}

void LeaveGameCleanUp(u32 frame);

// The account server keeps the summary that character select draws the
// character from; a character made in this session joins the list with it.
// What the composite does not hold (chapter, kind, secondary profession,
// display number) stays as the character's entry had it.
void SendSummary(u32 map) {
    char16_t name[kGcNameUnits + 1] = {};
    StrCopyW(name, MsCliGetCharacterName(), kGcNameUnits + 1);
    CpsItemList worn{};
    if (!name[0] || !CpsGetItemList(nullptr, &worn)) {
        LogPrintA(2, "UiGame: no character summary without the own character");
        return;
    }
    // kNoMap asks for the current map, which exists only in a game; outside one nothing is sent. A
    // caller that names a map skips that test.
    if (map == kNoMap) {
        if (!MsCliIsInGame()) return;
        map = MsCliGetMapId();
    }
    CharSummary summary;
    CharSummaryInit(&summary);
    u8 entry[kGcCharacterBytes];
    if (GcFindCharacter(name, entry)) {
        // The stored length is capped before unpacking, so a bad length cannot lead the reader
        // past the summary area.
        const u32 length = std::min<u32>(LeGet32(entry + kEntrySummaryLength), kCharSummaryMaxBytes);
        CharSummaryUnpack(&summary, length, entry + kEntrySummary, nullptr);
    }
    // Copied out because CharSummaryUpdate writes the same summary that the key would otherwise be
    // read from.
    u32 guildKey[4];
    std::memcpy(guildKey, summary.guildKey, sizeof guildKey);
    CharSummaryUpdate(&summary, summary.kindFlag, 1, map, summary.tag, guildKey, worn.appearance, summary.chapter,
                      worn.count, worn.ids, worn.variants, worn.dyes, summary.secondary, summary.displayNumber,
                      summary.extraFlag);
    TArray<u8> bytes(kCharSummaryMaxBytes);
    CharSummaryPack(&summary, &bytes);
    KV_ASSERTM(bytes.Count() <= kCharSummaryMaxBytes, "UiGame: character summary too long");
    GcCreateCharacter(name, MsCliGetAccessKey(), bytes.Count(), bytes.Ptr());
}

// Sends a last summary unless a character is being created, judged both by the flag and by asking
// whether the creation screen is open. ConnectionEnded and Detach run it while the mission client
// is still up, since SendSummary reads the character's name and map from it.
void LeaveGameCleanUp(u32) {
    // The summary reads the own composite, which goes with the views.
    if (!(s_game.flags & kFlagCreation) && !Query(UI_MSG_CREATION_OPEN_QUERY)) SendSummary(kNoMap);
    // The views go before the map, and take the agents with them.
    AvShutdown();
}

// The loading screen stays until the world can be shown whole: the own
// character with its body and textures, and the heads-up set with its bars. A body that
// never completes (a missing file) lets the world in after a while.
constexpr u32 kWholeWaitMs = 20000;

// An observer has no own character to wait for, so the world counts as whole at once. Otherwise
// the own agent must exist with a whole body, and the three named bars must be found under the
// world view.
bool WorldWhole(u32 world) {
    if (MsCliIsObserving()) return true;
    const u32 own = ChCliGetOwnAgentId();
    if (!own || !AvIsBodyWhole(own)) return false;
    for (const char16_t* name : {u"SkillBar", u"StatHealth", u"StatEnergy"})
        if (!FrameFindChildByNameHash(world, StrHashIW(name))) return false;
    return true;
}

// The world view's top-level children (the start menu's bar) are drawn in
// front of every other frame, the loading screen too: while it stands over
// the world they stay hidden, then each takes the world view's own choice.
void CoverWorldTops(u32 world) {
    // Runs on each check of the wait, so children that appear later are covered too. Hidden ones
    // are skipped, which keeps a covered child from being recorded twice while it stays hidden.
    for (u32 c = FrameGetRelative(world, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(world, FR_REL_NEXT_SIBLING, c)) {
        if (!FrameTestStyle(c, FR_STYLE_TOPLEVEL) || !FrameIsVisible(c)) continue;
        // With 16 children recorded the rest stay visible, because a child hidden without a record
        // would not be shown again by UncoverWorldTops.
        if (s_game.coveredCount == std::size(s_game.coveredTops)) return;
        FrameShow(c, 0);
        s_game.coveredTops[s_game.coveredCount++] = c;
    }
}

void UncoverWorldTops() {
    const u32 world = FrameGetChild(s_game.frame, kUiGameWorld);
    for (u32 i = 0; i < s_game.coveredCount; ++i) {
        const u32 c = s_game.coveredTops[i];
        // The world view or the child may have gone since it was covered, and a frame that now has
        // another parent is not ours to show.
        if (!world || !FrameIsValid(c) || FrameGetParent(c) != world) continue;
        const u32 id = FrameGetChildId(c);
        // For the view's own child ids the view decides, so a child the player has switched off
        // stays hidden. Ids above kGmChildLast are simply shown.
        FrameShow(c, id <= kGmChildLast ? GmViewChildVisible(id) : 1);
    }
    s_game.coveredCount = 0;
}

void CheckWholeWorld(u32 frame) {
    const u32 load = FrameGetChild(frame, kUiGameLoad), world = FrameGetChild(frame, kUiGameWorld);
    if (!load || !world) {
        // If either frame is gone there is nothing left to wait for; clearing wholeWait lets
        // OnTick stop the checks.
        s_game.wholeWait = 0;
        return;
    }
    CoverWorldTops(world);
    const bool whole = WorldWhole(world);
    if (!whole && TimeGetMs() - s_game.wholeWait < kWholeWaitMs) return;
    if (!whole) LogPrintA(2, "UiGame: the own character is not whole after %u ms; the world is shown", kWholeWaitMs);
    s_game.wholeWait = 0;
    // The loading screen closes itself after this. Its destroying notice then reaches
    // OnChildNotify, which uncovers the world's top-level children.
    FrameSendMessage(load, kLdMsgClose, 0, 0);
}

void AwaitWholeWorld(u32 frame) {
    s_game.wholeWait = TimeGetMs() | 1;
    FrameRegisterNotify(frame, FrMsgTick);
    CheckWholeWorld(frame);
}

void EnterWorldView(u32 frame) {
    // A second world view would replace the first mid-game: the later
    // announcements are dropped.
    if (Exists(frame, kUiGameWorld)) return;
    // Destroy ignores ids without a frame, so the sweep can run over the whole range without
    // knowing which screens are open.
    for (u32 id = 1; id <= 17; ++id)
        if (id != kUiGameWorld) Destroy(frame, id);
    const bool hasLoad = Exists(frame, kUiGameLoad);
    const u32 world = FrameCreate(frame, 128, kUiGameWorld, GmViewProc, s_game.connectFlags, nullptr);
    FrameSetLayer(world, -1);
    FillFrame(world);
    if (!(s_game.connectFlags & 1)) {
        if (!hasLoad) {
            LogPrintA(2,
                      "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                      "(s_missionConnectFlags = %u)",
                      s_game.flags, s_game.connectFlags);
        } else {
            AwaitWholeWorld(frame);
        }
    }
    // The loading screen fades out and destroys itself once the world is whole.
    DnStatSetWatching(1);
    // Remembers the district for UiChooseDistrict. Region 2 with language 0 writes both pairs of
    // numbers, while region -2 writes just the first pair, so the last district outside region -2
    // is kept. The region is stored as u32 and turned back by the cast to s32 on reading:
    // 0xFFFFFFFE becomes -2 again.
    if (MsCliGetInstanceType() == 0 && MsCliGetMapId() < kConstMissionCount) {
        const u32 type = MsCliGetMapType();
        if (type != 4 && type != 19) {
            const u32 language = GcGetDistrictLanguage();
            const s32 region = s32(MsCliGetDistrictRegion());
            if (language <= 17 && (region <= 6 || region == -2)) {
                PrSetNumber(kNumberDistrictLanguage, language);
                PrSetNumber(kNumberDistrictRegion, u32(region));
                if (region != -2) {
                    PrSetNumber(kNumberNonIntlLanguage, language);
                    PrSetNumber(kNumberNonIntlRegion, u32(region));
                }
            }
        }
    }
}

// Packs the code as four little-endian bytes followed by up to 60 bytes of the record. The 28-byte
// record from TravelFailed gives a length of 32; one of 100 bytes would be cut to 60 and give 64.
void OpenErrorCode(u32 frame, u32 child, u32 kind, u32 code, const u8* record, u32 recordLength) {
    u8 bytes[64] = {};
    LePut32(bytes, code);
    u32 length = 4;
    if (record && recordLength) {
        const u32 n = recordLength < sizeof bytes - 4 ? recordLength : u32(sizeof bytes - 4);
        std::memcpy(bytes + 4, record, n);
        length += n;
    }
    UiErrorShowFor(frame, child, UiErrorRecord{kind, bytes, length, nullptr, 0});
}

// Tidies up after the game connection, then picks the next screen. Nothing is opened if someone
// answers the leave query or the connection flags match 0x220. An open creation returns to the
// pregame, code 7 with saved access asks about reconnecting, and otherwise the flags choose
// between logout and character select.
void ConnectionEnded(u32 frame, u32 code) {
    Destroy(frame, kUiGameWorld);
    GmApiSkillImageCacheTrim();
    UiDistrictCountsExpire();
    LeaveGameCleanUp(frame);
    if (Query(UI_MSG_LEAVE_QUERY) || (MsCliGetConnFlags() & 0x220)) return;
    if (Query(UI_MSG_CREATION_OPEN_QUERY)) {
        if (Exists(frame, kUiGameCreation) && Exists(frame, kUiGamePregame)) {
            Destroy(frame, kUiGameCreation);
            SendPregame(frame, kUiPregameEndCreation, 0);
        }
        UiGameSetDownloadMode(frame, 1);
    } else {
        if (code == 7 && MsCliHasSavedAccess(MsCliGetAccessKey())) {
            OpenReconnect(frame, kUiGameReconnectAsk, 0, 47342);
            return;
        }
        if (s_game.flags & (kFlagCreation | kFlagLogoutAfterLeave)) {
            s_game.flags &= ~(kFlagCreation | kFlagLogoutAfterLeave);
            UiGameLogout(frame);
        } else {
            UiGameBackToSelect(frame);
        }
    }
    // Opened last because UiGameLogout and UiGameBackToSelect destroy the frame's children, and a
    // box opened earlier would go with them. Codes 0 and 1 end the connection without a message.
    if (code != 0 && code != 1) OpenErrorCode(frame, kUiGameError17, 31, code, nullptr, 0);
}

// Handles the result of a connect request. Destroying the wait box also enables the screens again,
// through its destroying notice in OnChildNotify. Code 0 is success and stops there, leaving the
// creation wait box open until the creation broadcast closes it.
void TravelFailed(u32 frame, const UiTravelFailure* f) {
    Destroy(frame, kUiGameWaitTravel);
    if (!f || f->code == 0) return;
    Destroy(frame, kUiGameWaitCreation);
    // These two codes leave the saved server in place, because the reconnect question still needs
    // it. The failures below delete it.
    if ((f->code == 5 || f->code == 187) && MsCliHasSavedAccess(MsCliGetAccessKey())) {
        OpenReconnect(frame, kUiGameReconnectAsk, 1, 47343);
        return;
    }
    MsCliDeleteSavedServer();
    if (f->code == 1) {
        if (!(s_game.flags & kFlagCreation)) UiGameLogout(frame);
    } else if (f->code == 106 || f->code == 116) {
        CreateScreen(frame, kUiGameAccount, 4096);
        TextBuffer text;
        TextBufferSet(&text, 1260);
        UiErrorOpen(frame, kUiGameError14, text.Ptr(), f->code);
    } else {
        // A connection that fails under the loading screen would leave the
        // player there behind the box: back to character select first.
        if (Exists(frame, kUiGameLoad)) UiGameBackToSelect(frame);
        // Four bytes of value and 24 of record make 28; OpenErrorCode puts the code in front of
        // them.
        u8 record[28];
        LePut32(record, f->value);
        std::memcpy(record + 4, f->record, 24);
        OpenErrorCode(frame, kUiGameError16, 29, f->code, record, sizeof record);
    }
}

// The pregame's request carries {offer flags, promotion flag, store argument}.
void OpenStore(u32 frame, const u32* request) {
    // The record takes the store argument first, then the offer flags and the promotion flag, so
    // the request's words 2, 0, 1 are passed in that order. Without a request they are zero.
    const StoreOpenRecord record{request ? request[2] : 0, request ? request[0] : 0, request ? request[1] : 0};
    FillFrame(FrameCreate(frame, 64, kUiGameStore, StoreFrameProc, uintptr_t(&record), nullptr));
}

void OnPregameNotify(u32 frame, u32 code, uintptr_t w, uintptr_t l) {
    switch (code) {
        case kUiPregameNotifyCreateAccount:
            if (UiLanguageGet(kUiLanguageText) == 7 && (InGetTerritory() == 5 || InGetTerritory() == 6)) {
                UiOpenUrlById(26);
                break;
            }
            // The pregame's screen is switched off while the wizard is open; the wizard's closed
            // notice switches it on again in OnChildNotify.
            SendPregame(frame, kUiPregameShowScreen, 0);
            CreateScreen(frame, kUiGameAccountWizard, 0);
            break;
        case kUiPregameNotifyEditAccount:
        case kUiPregameNotifyAccountPage:
            SendPregame(frame, kUiPregameShowScreen, 0);
            CreateScreen(frame, kUiGameAccount, code == kUiPregameNotifyEditAccount ? 0 : 2048);
            break;
        case kUiPregameNotifyStore:
            DnCancelAll();
            UiGameSetDownloadMode(frame, 2);
            SendPregame(frame, kUiPregameShowScreen, 0);
            OpenStore(frame, reinterpret_cast<const u32*>(w));
            break;
        case kUiPregameNotifyLoggedIn: UiGameLoginSucceeded(frame, reinterpret_cast<const u8*>(w), u32(l)); break;
        case kUiPregameNotifyEnter: {
            const auto* record = reinterpret_cast<const UiChPlayRecord*>(w);
            if (!record) break;
            char16_t name[kGcNameUnits + 1] = {};
            // The name field need not be terminated, but the zeroed buffer is longer than the
            // copied bytes and supplies the end.
            std::memcpy(name, record->name, sizeof record->name);
            u8 key[16];
            // The record holds the key as four words and the client wants 16 bytes. Each word is
            // written low byte first: 0x04030201 becomes 01 02 03 04.
            for (u32 i = 0; i < 4; ++i) LePut32(key + 4 * i, record->key[i]);
            MsCliSetAccessKey(key);
            MsCliSetCharacterName(name);
            // No map and no key are named, so UiGameEnterRequest falls back to the character's
            // last place. The key and name must be set before this call, which looks the character
            // up by the name.
            UiGameEnterWorld(frame, s32(kNoMap), nullptr, record->status);
            break;
        }
        case kUiPregameNotifyAccountName:
            if (w) StrCopyW(s_game.account, reinterpret_cast<const char16_t*>(w), kGcAccountUnits + 1);
            break;
        case kUiPregameNotifyCreationChoice:
            FrameCreate(frame, 0, kUiGameWaitCreation, DlgNetCancelProc, 0, nullptr);
            EnableScreens(frame, 0);
            // Set before MsCliPlay: without the flag the creation broadcast would be ignored, and
            // a connecting broadcast would open the loading screen over the pregame.
            s_game.flags |= kFlagCreation;
            if (w) s_game.flags |= kFlagCreationChoice;
            else s_game.flags &= ~kFlagCreationChoice;
            MsCliPlay(u32(w));
            break;
        default: break;
    }
}

void LeaveToSelect(u32 frame) {
    MsCliCancelRequests();
    MsCliResetChapterAccess();
    // The words 1, 1 come back to this frame's own handler, which marks the game as being left and
    // clears the logout flag, so that ConnectionEnded goes to character select.
    Broadcast2(UI_MSG_LEAVE_WORLD, 1, 1);
}

// A character the wizard created and the server accepted.
void EnterCreated(u32 frame, const CharCreateCreated* c) {
    if (!c) {
        LogPrintA(2, "UiGame: created character without its record");
        return;
    }
    // With the flag still set, the connecting broadcast that follows would be ignored and no
    // loading screen would open.
    s_game.flags &= ~kFlagCreation;
    char16_t name[kGcNameUnits + 1] = {};
    std::memcpy(name, c->name, sizeof c->name);
    u8 key[16];
    for (u32 i = 0; i < 4; ++i) LePut32(key + 4 * i, c->key[i]);
    MsCliSetAccessKey(key);
    MsCliSetCharacterName(name);
    UiGameEnterWorld(frame, s32(kNoMap), nullptr, 4);
}

void OnChildNotify(u32 frame, const FrNotifyInfo* n) {
    const u32 child = n->childId, code = n->code;
    switch (child) {
        case kUiGamePregame: OnPregameNotify(frame, code, n->wparam, n->lparam); break;
        case kUiGameAccountWizard:
        case kUiGameAccount:
            static_assert(kActCreateNotifyClosed == kActEditNotifyClosed);
            if (code == kActEditNotifyClosed) {
                // Both account screens close in the same way, which the assertion above secures by
                // requiring equal notice codes.
                Destroy(frame, child);
                SendPregame(frame, kUiPregameShowScreen, 1);
            } else if (child == kUiGameAccount && code == kActEditNotifyStore) {
                UiOpenUrlById(48);
            }
            break;
        case kUiGameCreation:
            if (code == kUiGameScreenNotifyDone) {
                UiGameLogout(frame);
            } else if (code == kCharCreateNotifyCancelled) {
                s_game.flags &= ~kFlagCreation;
                // A first word of 0 makes this frame's own handler leave its flags alone, so
                // cancelling creation is not recorded as leaving a world.
                Broadcast2(UI_MSG_LEAVE_WORLD, 0, 0);
            } else if (code == kCharCreateNotifyCreated) {
                EnterCreated(frame, reinterpret_cast<const CharCreateCreated*>(n->wparam));
            }
            break;
        case kUiGameStore:
            if (code == kStoreNotifyClosed) {
                Destroy(frame, child);
                if (const u32 p = FrameGetChild(frame, kUiGamePregame)) {
                    FrameEnable(p, 1);
                    FrameSendMessage(p, kUiPregameShowScreen, 1, 0);
                    FrameSendMessage(p, kUiPregameForwardToCharSelect, 0, 0);
                }
            }
            break;
        case kUiGameWaitCreation:
        case kUiGameWaitTravel:
            if (code == kDlgNetCancelNotify) {
                MsCliCancelConnect();
                // The destroying notice enables the screens as well. That second route covers a
                // wait box closed by a result instead of by the player.
                EnableScreens(frame, 1);
                Destroy(frame, child);
                if (child == kUiGameWaitTravel) FrameBroadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            } else if (code == FrNotifyDestroying) {
                EnableScreens(frame, 1);
            }
            break;
        case kUiGameReconnectAsk:
            if (code == kUiReconnectNotifyNo) {
                MsCliDeleteSavedServer();
                UiGameLogout(frame);
            } else if (code == kUiReconnectNotifyYes) {
                Destroy(frame, child);
                if (!MsCliReconnect()) {
                    // The logout comes before the error box, because it rebuilds the pregame and
                    // destroys the frame's other children.
                    UiGameLogout(frame);
                    TextBuffer text;
                    TextBufferSet(&text, 47358);
                    UiErrorOpen(frame, kUiGameError17, text.Ptr(), 17);
                }
            }
            break;
        case kUiGameReconnectOffer:
            if (code == kUiReconnectNotifyNo) {
                Destroy(frame, child);
                MsCliDeleteSavedServer();
            } else if (code == kUiReconnectNotifyYes) {
                Destroy(frame, child);
                Broadcast2(UI_MSG_GAME_ENTERED, 1, 0);
                FriendSetStatus(1);
                if (!MsCliReconnect()) {
                    TextBuffer text;
                    TextBufferSet(&text, 47358);
                    UiErrorOpen(frame, kUiGameError17, text.Ptr(), 17);
                }
            }
            break;
        case kUiGameLoad:
        case kUiGameWorld:
            if (child == kUiGameLoad && code == FrNotifyDestroying) UncoverWorldTops();
            // The screen's done: the player leaves the game as from the leave
            // question, and character select returns when the game
            // connection has closed.
            if (code == kUiGameScreenNotifyDone) LeaveToSelect(frame);
            break;
        case kUiGameTravelAsk:
            // The question concerns the last travel request. On yes it is sent again from
            // s_game.pending, this time with the party flag 0.
            if (code == DLG_MSG_NOTIFY_BUTTON6) UiGameTravel(frame, s_game.pending, 0);
            else if (code == DLG_MSG_NOTIFY_BUTTON4) FrameBroadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            break;
        default: break;
    }
}

// The first screen found wins, so the order matters: while the loading screen still covers a world
// that exists, the world's code is reported. The pregame has several screens of its own and is
// asked for its code.
u32 ScreenCode(u32 frame) {
    if (Exists(frame, kUiGameCreation)) return kUiScreenCreation;
    if (Exists(frame, kUiGameStore)) return kUiScreenStore;
    if (Exists(frame, kUiGameWorld)) return s_game.flags & kFlagLeaving ? kUiScreenWorldLeaving : kUiScreenWorld;
    if (Exists(frame, kUiGameLoad)) return kUiScreenLoad;
    if (Exists(frame, kUiGameAccount)) return kUiScreenAccount;
    if (Exists(frame, kUiGamePregame))
        return FrameSendMessage(FrameGetChild(frame, kUiGamePregame), kUiPregameGetScreen, 0, 0);
    return kUiScreenNone;
}

// The camera at the spawn and the map drawn once with every texture counted
// ready, so that the first frame finds its caches full.
void DrawMapOnce(const MsCliMapLoad* load) {
    const float ground[2] = {load->x, load->y};
    Vec3 eye{}, target{}, direction{0, 1, 0};
    GmApiComputeStartView(ground, load->angle, &eye, &target);
    MapUpdateView(eye, target, TimeGetMs(), Vec3{0, 0, -1}, &direction);
    TArray<HHandle> list, extra;
    // The two calls form a pair. If the second were skipped, later drawing would go on without
    // waiting for textures. The lists filled by MapDraw are dropped; the drawing is done for its
    // effect on the caches.
    ModelSkipTextureWait(1);
    MapDraw(&list, &extra, MapDrawArgs{TimeGetMs(), nullptr, nullptr});
    ModelSkipTextureWait(0);
    GrDeviceFlush(static_cast<HGrDevice>(IUiApi::Device()));
}

// Loads the map the mission client names. A map that cannot be read (the
// default map stands in) clears the caller's position, so the mission client
// reports the failure and the map's files are fetched again.
void LoadMap(u32 f, const MsCliMapLoad* load) {
    if (!load || !load->fileName || !load->position) return;
    // A download mode set shortly before may still be waiting for its second tick. With the tick
    // off it cannot replace mode 4 until the tick is registered again.
    FrameUnregisterNotify(f, FrMsgTick);
    SetDownloads(4);
    SndStopAll(500);
    if (!MapOpen(load->fileName, 0, nullptr, 0) || MapOpenedDefault()) {
        *load->position = nullptr;
        return;
    }
    MapSetNumber(load->mapId);
    float rect[4];
    MapGetRect(rect);
    // The agent module gets the new map's bounds before AvStartup creates the views for it;
    // LeaveGameCleanUp shuts those views down again.
    AgApiSetMapBounds(rect);
    AvStartup();
    // Without the interface the agent views stay hidden; they start afresh
    // with each map, so each map hides them again.
    if (ParamGetSwitch(kParamNoUi)) AvHideAll();
    DrawMapOnce(load);
}

void Attach(u32 f) {
    // The state is one static object, so a second game frame would overwrite the first one's.
    // Detach resets it, which allows a later attach.
    KV_ASSERTM(s_game.attached == 0, "UiGame");
    s_game = State{};
    s_game.attached = 1;
    s_game.frame = f;
    FriendInit();
    MsCliInit();
    GmApiSkillImageCacheAcquire();
    // A broadcast has to be registered here to reach OnControl, so a new case there needs its code
    // in this list as well. The registration precedes OpenPregame, whose children may already
    // broadcast.
    for (u32 code : {UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OWN_AGENT_IN_WORLD, UI_MSG_LOAD_SCREEN_READY,
                     UI_MSG_DROP_GAME_SERVER, UI_MSG_CHARACTER_CREATE, UI_MSG_MAP_LOAD, UI_MSG_SUMMARY_UPDATE,
                     UI_MSG_LEAVE_WORLD, UI_MSG_PARTY_SERVER_TEXT, UI_MSG_GAME_CONNECTION_CLOSED,
                     UI_MSG_GAME_CONNECTING, UI_MSG_GAME_CONNECT_RESULT, UI_MSG_PARTY_RESULT_TEXT, UI_MSG_SCREEN_QUERY,
                     UI_MSG_TRAVEL_549, UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_RETURN_MAP, UI_MSG_TRAVEL_BACK,
                     UI_MSG_TRAVEL_DISTRICT, UI_MSG_SKILL_FILES_READY})
        FrameRegisterNotify(f, code);
    if (const auto* login = reinterpret_cast<const u8*>(UiGetLoginInfo())) {
        for (u32 i = 0; i < kGcAccountUnits; ++i) s_game.account[i] = char16_t(LeGet16(login + 12 + 2 * i));
        MsCliSetAccountName(s_game.account);
    }
    OpenPregame(f);
}

void Detach(u32 f) {
    // The summary is read from the mission client, so it must be sent before MsCliShutdown.
    LeaveGameCleanUp(f);
    MsCliShutdown();
    MsCliDeleteSavedServer();
    FriendShutdown();
    GmCtlSkImageCacheRelease();
    s_game = State{};
}

u32 TextLanguage() {
    const s32 l = UiLanguageGetEffective(kUiLanguageText);
    return l < 0 ? 0 : u32(l);
}

void TravelTo(u32 frame, s32 kind, s32 map, u32 partyFlag) {
    UiTravelRequest r;
    r.kind = kind;
    r.map = map;
    UiGameTravel(frame, r, partyFlag);
}
}  // namespace IUiGame

using namespace IUiGame;

// Tries sources from the most personal to the most general: the saved preference, the current
// district, then the account's region or the text language. The region is settled first because
// the last language fallback depends on it. A saved language of 12 lies outside 0 to 10 and is
// passed over.
void UiChooseDistrict(u32 map, s32* region, s32* language) {
    KV_ASSERTM(region && language, "UiGame: null out pointer");
    s32 r = s32(PrGetNumber(kNumberDistrictRegion));
    if (!ValidRegion(r)) r = s32(MsCliGetDistrictRegion());
    if (!ValidRegion(r)) r = s32(GcGetAccountCode());
    s32 l = s32(PrGetNumber(kNumberDistrictLanguage));
    if (l < 0 || l > 10) l = s32(GcGetDistrictLanguage());
    if (l < 0 || l > 10) l = s32(GmCheckRegionLanguage(u32(r), TextLanguage()));
    // Maps from the server may name none (877 and above): no international rule.
    if (map < kConstMissionCount && MapType(map) == 19 && GmRegionMatches(GcGetAccountCode(), -2)) {
        r = -2;
        l = s32(GmCheckRegionLanguage(u32(-2), TextLanguage()));
    }
    *region = r;
    *language = l;
}

// Picks where a character enters, first match first: a named map, a given key, map 0 if a reset
// was asked for, the last guild key, then the last map. Kind 0 travels by key and kind 1 by map. A
// summary without a map leads to map 0.
UiTravelRequest UiGameEnterRequest(s32 map, const u8 key[16], u32 lastMap, const u32 lastKey[4], bool resetMap) {
    UiTravelRequest r;
    static const u8 kNoKey[16] = {};
    if (!key) key = kNoKey;
    const bool hasKey = std::memcmp(key, kNoKey, 16) != 0;
    const bool hasLastKey = lastKey && (lastKey[0] | lastKey[1] | lastKey[2] | lastKey[3]) != 0;
    if (map != s32(kNoMap)) {
        r.kind = 1;
        r.map = map;
    } else if (hasKey) {
        r.kind = 0;
        std::memcpy(r.key, key, 16);
    } else if (resetMap) {
        r.kind = 1;
        r.map = 0;
    } else if (CharSummaryHasMap(lastMap)) {
        if (hasLastKey) {
            r.kind = 0;
            std::memcpy(r.key, lastKey, 16);
        } else {
            s32 region, language;
            UiChooseDistrict(lastMap, &region, &language);
            r.kind = 1;
            // If the chosen region does not fit the account, the last map cannot be entered there
            // and map 0 is used, with the region and language left at their defaults.
            r.map = GmRegionMatches(GcGetAccountCode(), region) ? s32(lastMap) : 0;
            if (r.map) {
                r.region = region;
                r.language = language;
            }
        }
    } else {
        r.kind = 1;
        r.map = 0;
    }
    // Catches ids that came from a stored summary or a caller: -5 or 900 becomes 0, and so does a
    // map of type 21. The range tests come first, so MapType is asked with an id from 0 to 876.
    if (r.kind == 1 && (r.map < 0 || r.map > 876 || MapType(u32(r.map)) == 21)) r.map = 0;
    return r;
}

void UiGameEnterWorld(u32 frame, s32 map, const u8 key[16], u32 status) {
    Broadcast2(UI_MSG_GAME_ENTERED, 1, 0);
    FriendSetStatus(status >= 4 ? 1 : status);  // 4: unknown, and no larger one reaches the list
    u32 lastMap = 0, lastKey[4] = {};
    char16_t name[kGcNameUnits + 1] = {};
    StrCopyW(name, MsCliGetCharacterName(), kGcNameUnits + 1);
    u8 entry[kGcCharacterBytes];
    if (name[0] && GcFindCharacter(name, entry)) {
        CharSummary summary;
        u32 length = LeGet32(entry + kEntrySummaryLength);
        // Capped as in SendSummary, so that unpacking stays inside the entry. If unpacking fails,
        // the last map and key stay zero.
        if (length > kCharSummaryMaxBytes) length = kCharSummaryMaxBytes;
        if (CharSummaryUnpack(&summary, length, entry + kEntrySummary, nullptr)) {
            lastMap = summary.mapId;
            std::memcpy(lastKey, summary.guildKey, sizeof lastKey);
        }
    }
    UiGameTravel(frame, UiGameEnterRequest(map, key, lastMap, lastKey, ParamGetSwitch(kParamResetMap) != 0), 0);
}

void UiGameTravel(u32 frame, const UiTravelRequest& r, u32 partyFlag) {
    s_game.pending = r;
    // In a game the request goes through the party client, which may answer with a question or a
    // refusal text. Outside one, or while observing, this frame asks for the connection itself and
    // partyFlag is not used.
    if (MsCliIsInGame() && !MsCliIsObserving() && !MsCliGetStateBit0()) {
        PyCliTravelRequest request{};
        std::memcpy(request.key, r.key, sizeof request.key);
        request.values[0] = u32(r.district);
        request.values[1] = u32(r.language);
        request.values[2] = u32(r.map);
        request.values[3] = u32(r.region);
        request.kind = u32(r.kind);
        PyCliSendTravel(&request, partyFlag);
        return;
    }
    u32 serverKind = 1;
    if (r.kind == 1) {
        const u32 type = MapType(u32(r.map));
        serverKind = MsCliGetServerKind(u32(r.map), type == 2 || type == 14 || type == 18);
        // A map row no server kind fits cannot be asked for: the travel fails here.
        if (serverKind == kMsCliNoServerKind) {
            // Refused before the wait box is created, since no result would arrive to close it.
            // The screens are enabled in case an earlier step had disabled them.
            LogPrintA(2, "UiGame: no game server kind for map %d; travel dropped", r.map);
            EnableScreens(frame, 1);
            return;
        }
    }
    // Opened before the request goes out. TravelFailed destroys it on success and failure alike,
    // the player can cancel it, and a connecting broadcast removes it with the other children.
    FrameCreate(frame, 0, kUiGameWaitTravel, DlgNetCancelProc, 0, nullptr);
    EnableScreens(frame, 0);
    // The request's district fields travel in the request's value words: region
    // as the district language (-3 keeps it), district number, language.
    if (r.kind == 0) MsCliTravel(kTravelByKeyServerKind, r.key);
    else if (r.kind == 1) MsCliRedirect(serverKind, u32(r.map), r.region, u32(r.district), r.language);
    else if (r.kind == 2) MsCliRedirect(1, 0, -3, 0, -1);
}

void UiGameLogout(u32 frame) {
    FriendSetStatus(0);
    GcLogout();
    Broadcast2(UI_MSG_GAME_ENTERED, 0, 0);
    // OpenPregame starts with the account name filled in. The automatic login is not repeated once
    // it has been sent, so the player stays logged out.
    OpenPregame(frame);
}

// Differs from UiGameLogout in that the account stays logged in: there is no GcLogout, and the
// pregame is opened without an account name and without trying the automatic login.
void UiGameBackToSelect(u32 frame) {
    FriendSetStatus(0);
    Broadcast2(UI_MSG_GAME_ENTERED, 0, 0);
    s_game.flags = 0;
    UiGameSetDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    FillFrame(FrameCreate(frame, 128, kUiGamePregame, UiPregameProc, 0, u"UiPregame"));
}

// The mode takes effect on the second tick, not at once. A further call before that replaces the
// mode and restarts the count, so setting 1 and then 3 in quick succession applies just 3.
void UiGameSetDownloadMode(u32 frame, u32 mode) {
    KV_ASSERTM(mode <= 4, "UiGame: download mode");
    s_game.downloadMode = mode;
    s_game.ticks = 0;
    s_game.modePending = true;
    FrameRegisterNotify(frame, FrMsgTick);
}

void UiGameLoginSucceeded(u32 frame, const u8* result, u32 length) {
    // The fields below are read at fixed offsets, so a shorter block is dropped before one of them
    // is touched.
    if (!result || length < kGcLoginBlockBytes) {
        LogPrintA(2, "UiGame: login result of %u bytes dropped", length);
        return;
    }
    UiContextSetKey(result + kGcLoginAccountKey);
    // The previous account's preferences are cleared before the new ones are loaded. The language,
    // territory and offer steps further down work with the loaded values, so they must stay after
    // PrLoadAccount.
    PrReset();
    GuCliClearOwnGuild();
    for (u32 i = 0; i < kGcAccountUnits; ++i) s_game.account[i] = char16_t(LeGet16(result + kGcLoginAccount + 2 * i));
    s_game.account[kGcAccountUnits] = 0;
    MsCliSetAccountName(s_game.account);
    PrLoadAccount(0, nullptr);
    SendPregame(frame, kUiPregameLoginDone, uintptr_t(result));
    const s32 region = s32(GcGetAccountCode());
    bool thirdKeyZero = true;
    for (u32 i = 0; i < 16; ++i) thirdKeyZero = thirdKeyZero && result[kGcLoginAccess1 + i] == 0;
    if (region == -1 && thirdKeyZero) CreateScreen(frame, kUiGameAccount, 4096);
    if (region >= 0 && region <= 6) {
        InSetTerritory(u32(region));
        PrSetNumber(kNumberTerritory, u32(region));
    }
    const s32 text = UiLanguageGet(kUiLanguageText);
    u32 reason = 0;
    // A text language that this account may not use is reset to the defaults; the player is told
    // so only for reason 1.
    if (text >= 0 && !UiLanguageIsAllowed(u32(text), kUiLanguageText, &reason)) {
        UiLanguageResetDefaults();
        if (reason == 1) {
            TextBuffer refused;
            TextBufferSetFormat(&refused, 1382, {TextNum(1, u32(text))});
            UiErrorOpen(0, 0, refused.Ptr(), 1382);
        }
    }
    if (MsCliHasSavedAccess(result + kGcLoginPlayKey)) OpenReconnect(frame, kUiGameReconnectOffer, 0, 47344);
    if (PrGetFlag(kFlagSkillOffer))
        FrameCreate(frame, 0, kUiGameSkillOffer, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

namespace IUiGame {

// The game frame is the base-most entry of its frame: nothing it hears goes further.
class CUiGame final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { Attach(frameId); }
    void OnDetach() override { Detach(frameId); }
    void OnChildNotify(uintptr_t w) override { IUiGame::OnChildNotify(frameId, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override {
        if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w)) {
            s_game.size = {size->clientWidth, size->clientHeight};
            // The size was stored first because FillFrame reads it. Ids without a frame give 0,
            // which FillFrame skips.
            for (u32 id = 0; id <= kUiGameWorld; ++id) FillFrame(Child(id));
        }
    }
    void OnTick(uintptr_t) override {
        // Two separate waits share one tick notice: the delayed download mode and the whole-world
        // check. The notice is dropped only when both are finished, so that ending one does not
        // stall the other.
        if (s_game.modePending && ++s_game.ticks >= 2) {
            s_game.modePending = false;
            SetDownloads(s_game.downloadMode);
        }
        if (s_game.wholeWait) CheckWholeWorld(frameId);
        if (!s_game.modePending && !s_game.wholeWait) FrameUnregisterNotify(frameId, FrMsgTick);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t);
};

u32 CUiGame::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
    const u32 f = frameId;
    switch (info->code) {
        case UI_MSG_SCREEN_QUERY:
            if (w) *reinterpret_cast<u32*>(w) = ScreenCode(f);
            return 0;
        case UI_MSG_AGENT_INIT_REPORTING: EnterWorldView(f); return 0;
        case UI_MSG_OWN_AGENT_IN_WORLD:
            if (!Exists(f, kUiGameWorld)) EnterWorldView(f);
            return 0;
        case UI_MSG_LOAD_SCREEN_READY:
            if ((s_game.connectFlags & 1) && Exists(f, kUiGameLoad)) FrameSendMessage(FrameGetChild(f, kUiGameLoad), kLdMsgClose, 0, 0);
            return 0;
        case UI_MSG_DROP_GAME_SERVER: MsCliDisconnect(); return 0;
        case UI_MSG_MAP_LOAD: LoadMap(f, reinterpret_cast<const MsCliMapLoad*>(w)); return 0;
        case UI_MSG_CHARACTER_CREATE:
            // Ignored when no creation was asked for, and on a repeat while the wizard is already
            // open.
            if (!(s_game.flags & kFlagCreation) || Exists(f, kUiGameCreation)) return 0;
            // The answer the wait box stood for has come: left open, it would
            // show over the wizard and hold the mouse.
            Destroy(f, kUiGameWaitCreation);
            DnCancelAll();
            UiGameSetDownloadMode(f, 2);
            SendPregame(f, kUiPregameBeginCreation, 0);
            {
                const CharCreateParams params{(s_game.flags & kFlagCreationChoice) ? 1u : 0u,
                                              FrameGetChild(f, kUiGamePregame)};
                CreateScreen(f, kUiGameCreation, 128, 1, uintptr_t(&params));
            }
            return 0;
        // The first word names the map to record. Without data kNoMap is passed, and SendSummary
        // uses the current map.
        case UI_MSG_SUMMARY_UPDATE: SendSummary(w ? reinterpret_cast<const u32*>(w)[0] : kNoMap); return 0;
        case UI_MSG_LEAVE_WORLD:
            if (const auto* ab = reinterpret_cast<const u32*>(w); ab && ab[0]) {
                s_game.flags |= kFlagLeaving;
                // The second word chooses what follows the leave: 0 logs out and 1 returns to
                // character select. Other values keep the earlier choice.
                if (ab[1] == 0) s_game.flags |= kFlagLogoutAfterLeave;
                else if (ab[1] == 1) s_game.flags &= ~kFlagLogoutAfterLeave;
            }
            return 0;
        case UI_MSG_PARTY_SERVER_TEXT:
            if (w) {
                // The previous box is removed first, so that repeated server texts replace each
                // other instead of piling up under one id.
                Destroy(f, kUiGameServerText);
                // The box takes a coded text; one that breaks the grammar shows as a literal.
                const auto* sent = reinterpret_cast<const char16_t*>(w);
                TextBuffer text;
                if (!TextIsCodedString(sent)) TextBufferSetFormat(&text, 8, {TextStr(7, sent)});
                UiErrorOpen(f, kUiGameServerText, text.Count() ? text.Ptr() : reinterpret_cast<const u16*>(sent), 0);
            }
            return 0;
        case UI_MSG_SKILL_FILES_READY:
            GmCtlSkImagePreloadIcons(reinterpret_cast<const MsCliSkillFiles*>(w));
            return 0;
        // Without data the code is 0, which ConnectionEnded treats as an end without an error box.
        case UI_MSG_GAME_CONNECTION_CLOSED: ConnectionEnded(f, w ? *reinterpret_cast<const u32*>(w) : 0); return 0;
        case UI_MSG_GAME_CONNECTING:
            // Creation also connects to a game server, but the pregame must stay open under the
            // wizard, so the screens are kept.
            if (s_game.flags & kFlagCreation) return 0;
            // A new connection drops flags left from the last one; a remaining logout flag would
            // send the player to the login when this game ends.
            s_game.flags = 0;
            FrameDestroyChildren(f);
            CreateScreen(f, kUiGameLoad, 128, 0, w);
            UiGameSetDownloadMode(f, 3);
            // Switched on again by EnterWorldView once the world view has been created.
            DnStatSetWatching(0);
            return 0;
        case UI_MSG_GAME_CONNECT_RESULT: TravelFailed(f, reinterpret_cast<const UiTravelFailure*>(w)); return 0;
        case UI_MSG_PARTY_RESULT_TEXT:
            if (const auto* q = reinterpret_cast<const UiTravelQuestion*>(w); q && q->text) {
                Destroy(f, kUiGameTravelAsk);
                FrameCreate(f, 0, kUiGameTravelAsk, UiArtQuestionBoxProc, uintptr_t(q->text), nullptr);
            }
            return 0;
        case UI_MSG_TRAVEL_549: TravelTo(f, 1, 549, 1); return 0;
        case UI_MSG_TRAVEL_KEY:
            if (w) {
                UiTravelRequest r;
                r.kind = 0;
                std::memcpy(r.key, reinterpret_cast<const u8*>(w), 16);
                UiGameTravel(f, r, 1);
            }
            return 0;
        case UI_MSG_TRAVEL_RETURN_MAP:
            if (MsCliGetReturnMapId() != kNoMap) TravelTo(f, 1, s32(MsCliGetReturnMapId()), 1);
            return 0;
        // Kind 2 names no destination of its own, so the map is passed as none.
        case UI_MSG_TRAVEL_BACK: TravelTo(f, 2, s32(kNoMap), 1); return 0;
        case UI_MSG_TRAVEL_DISTRICT:
            if (const auto* d = reinterpret_cast<const s32*>(w)) {
                UiTravelRequest r;
                r.kind = 1;
                // The data is four signed words in the order map, region, language, district,
                // which is not the order in which the travel request sends them.
                r.map = d[0];
                r.region = d[1];
                r.language = d[2];
                r.district = d[3];
                UiGameTravel(f, r, 1);
            }
            return 0;
        default: return 0;
    }
}

}  // namespace IUiGame

u32 UiGameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CUiGame>::Proc(info, w, l);
}

