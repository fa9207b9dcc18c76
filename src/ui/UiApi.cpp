/*
 * Starts and stops the interface and holds what it shares in between: a copy of the start data,
 * the context and the graphics device. UiInit creates the contexts, copies the start data and
 * finds a working device before it sets up frames, languages, sound, fonts and forms; UiShutdown
 * takes these down and returns at once if nothing was started. The remaining functions are small
 * services for screens, such as web addresses, text ids, window anchors and skill icons.
 */
#include "ui/UiApi.h"

#include "prefs/UiPrefMap.h"
#include "ui/world/GmApi.h"
#include "ui/world/GmContext.h"

#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"

#include <cmath>
#include <cstring>
#include <string.h>
#include <array>
#include <string>
#include <vector>

#include "avatars/AvShadow.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/MsCliApi.h"
#include "const/ConstFont.h"
#include "const/ConstKey.h"
#include "const/ConstSkill.h"
#include "const/ConstTxtEmb.h"
#include "const/ConstTxtStyle.h"
#include "events/EvtApi.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrFont.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMain.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "engine/map/MapDetail.h"
#include "gen/content/ContentIds.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProcManager.h"
#include "models/MdlEffect.h"
#include "models/MdlImpostor.h"
#include "net/dn/Alert.h"
#include "platform/storage/File.h"
#include "platform/system/OsUrl.h"
#include "platform/system/Param.h"
#include "prefs/PrApi.h"
#include "prefs/PrConst.h"
#include "sound/SndMain.h"
#include "ui/UiDistrictCountsContext.h"
#include "ui/UiIcon.h"
#include "ui/UiLanguage.h"
#include "ui/UiTabard.h"

namespace IUiApi {
// Byte offsets in the start data block (the start-up's layout, little-endian).
constexpr u32 kLoginBytes = 1132;
constexpr u32 kLoginSoundEax = 4;
constexpr u32 kLoginEmail = 12;
constexpr u32 kLoginKeysHeld = 524;
constexpr u32 kLoginPostProcess = 528;
constexpr u32 kLoginSoundGlobalFocus = 532;
constexpr u32 kLoginSoundHardware3d = 536;
// The password field covers bytes 540 to 1051, as 540 + 512 = 1052.
constexpr u32 kLoginPassword = 540;
constexpr u32 kLoginPasswordBytes = 512;
constexpr u32 kLoginReflections = 1092;
constexpr u32 kLoginShadowQuality = 1096;
constexpr u32 kLoginTerrainQuality = 1100;
constexpr u32 kLoginTextureLod = 1104;
constexpr u32 kLoginVolMusic = 1108;
constexpr u32 kLoginVolBackground = 1112;
constexpr u32 kLoginVolDialog = 1116;
constexpr u32 kLoginVolEffect = 1120;
constexpr u32 kLoginVolUi = 1124;
constexpr u32 kLoginSoundQuality = 1128;

// Preferences read here.
constexpr u32 kFlagWindowed = 46;
constexpr u32 kFlagVerticalSync = 65;
constexpr u32 kNumberGamma = 8;
constexpr u32 kNumberLastDevice = 12;
constexpr u32 kNumberRefresh = 13;
constexpr u32 kNumberScreenX = 14;
constexpr u32 kNumberScreenY = 15;
constexpr u32 kNumberTexFilter = 23;
constexpr u32 kNumberWindowPosX = 30;
constexpr u32 kNumberWindowPosY = 31;
constexpr u32 kNumberWindowSizeX = 32;
constexpr u32 kNumberWindowSizeY = 33;
constexpr u32 kChoiceMultiSample = 1;
constexpr u32 kChoiceShaderQuality = 3;
constexpr u32 kChoiceUiScale = 6;

// The device keeps separate settings per mode; these values pick the set a setting goes to and the
// mode made current.
constexpr u32 kModeFull = 0;
constexpr u32 kModeWindowed = 2;

struct State {
    bool started = false;
    // Holds the password until UiForgetStartPassword or UiShutdown wipes it.
    u8 login[kLoginBytes] = {};
    UiContext* context = nullptr;
    HGrDevice device = nullptr;
    char wikiHost[128] = {};
};
// The state is built on the first call, so its use does not depend on the order of static
// initialisation.
State& S() {
    static State s;
    return s;
}

// Puts the value together byte by byte, so offset needs no alignment and the host's byte order
// does not matter. Bytes 10 02 00 00 (hex) give 0x210, which is 528. The last offset that fits is
// 1128.
u32 LoginWord(u32 offset) {
    const u8* p = S().login + offset;
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// A run of device ids of one vendor, with both ends included.
struct WarnRange {
    u32 vendor, first, last;
};
// These are tested before the last device is looked at, so a match warns even if the same device
// was there at the last start.
constexpr WarnRange kAlwaysWarn[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// A match here warns only while the device id differs from the stored one.
constexpr WarnRange kOnceWarn[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57},
    {0x1002, 0x5159, 0x515A}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

template <size_t N>
bool InTable(const WarnRange (&table)[N], u32 vendor, u32 device) {
    for (const WarnRange& r : table)
        if (r.vendor == vendor && device >= r.first && device <= r.last) return true;
    return false;
}

// A device of the first table warns and is not stored; the device stored last time passes
// silently; another one is stored, and warns if its vendor is unknown or the second table lists
// it. For example 0x8086:0x7121 warns while 0 is stored, and passes once 0x7121 is.
HardwareVerdict CheckHardware(u32 vendor, u32 device, u32 lastDevice) {
    if (InTable(kAlwaysWarn, vendor, device)) return {true, false};
    if (device == lastDevice) return {false, false};
    // Vendor 0 is the software device of this build: known, never warned about.
    const bool known = vendor == 0 || vendor == 0x1002 || vendor == 0x10DE || vendor == 0x8086;
    return {!known || InTable(kOnceWarn, vendor, device), true};
}

// Keeps the wanted size only if a 24 bit mode of that size is listed and no keys were held, else
// falls back to 800 by 600. The refresh rate is checked apart from the size: if 1024 by 768 at 85
// is wanted but only 60 is listed, the result is {1024, 768, 0}.
DisplayMode ChooseDisplayMode(const u32 (*modes)[4], u32 count, u32 wantWidth, u32 wantHeight, u32 wantRefresh,
                              bool keysHeld) {
    bool sizeListed = false, refreshListed = false;
    for (u32 i = 0; i < count; ++i) {
        if (modes[i][0] != wantWidth || modes[i][1] != wantHeight || modes[i][2] != 24) continue;
        sizeListed = true;
        if (modes[i][3] == wantRefresh) refreshListed = true;
    }
    if (!sizeListed || keysHeld) return {800, 600, 0};
    return {wantWidth, wantHeight, refreshListed ? wantRefresh : 0};
}

void Fail(const char* why) {
    LogPrintA(2, "UI: %s", why);
    EvtQuitContext();
}

// Creates the device and applies the first display mode that works.
HGrDevice CreateDevice() {
    const u32 api = ParamGetSwitch(kParamDx8) ? GR_API_D3D8 : GR_API_CHOOSE;
    HGrDevice d = GrDeviceCreate(api, 0, nullptr);
    if (!d) return nullptr;
    std::vector<std::array<u32, 4>> list;
    // Indices are tried until the device reports no further mode. An empty list is fine:
    // ChooseDisplayMode then gives 800 by 600.
    for (u32 i = 0;; ++i) {
        u32 w, h, bits, refresh;
        if (!GrDeviceEnumDisplayModes(GrDeviceGetApi(d), 0, i, &w, &h, &bits, &refresh)) break;
        list.push_back({w, h, bits, refresh});
    }
    const DisplayMode mode =
        ChooseDisplayMode(reinterpret_cast<const u32(*)[4]>(list.data()), u32(list.size()), PrGetNumber(kNumberScreenX),
                          PrGetNumber(kNumberScreenY), PrGetNumber(kNumberRefresh), LoginWord(kLoginKeysHeld) != 0);
    GrDeviceSetSetting(d, kModeWindowed, 6, PrGetNumber(kNumberWindowPosX));
    GrDeviceSetSetting(d, kModeWindowed, 7, PrGetNumber(kNumberWindowPosY));
    GrDeviceSetSetting(d, kModeWindowed, 10, PrGetNumber(kNumberWindowSizeX));
    GrDeviceSetSetting(d, kModeWindowed, 11, PrGetNumber(kNumberWindowSizeY));
    GrDeviceSetSetting(d, kModeFull, 10, mode.width);
    GrDeviceSetSetting(d, kModeFull, 11, mode.height);
    GrDeviceSetSetting(d, kModeFull, 8, mode.refresh);
    // The same depth that ChooseDisplayMode demands of a listed mode.
    GrDeviceSetSetting(d, kModeFull, 0, 24);
    for (u32 m : {kModeFull, kModeWindowed}) {
        GrDeviceSetSetting(d, m, 4, PrGetNumber(kNumberGamma));
        GrDeviceSetSetting(d, m, 15, PrGetFlag(kFlagVerticalSync));
        GrDeviceSetSetting(d, m, 5, u32(PrGetChoice(kChoiceMultiSample)));
        GrDeviceSetSetting(d, m, 9, u32(PrGetChoice(kChoiceShaderQuality)));
        GrDeviceSetSetting(d, m, 12, PrGetNumber(kNumberTexFilter));
    }
    GrDeviceSetTitle(d, u"Korvane");
    // kParamMce overrules both the preference and the windowed switch. If full screen is tried
    // first and fails, the window comes next; if the window fails, the fallback list below
    // follows.
    const bool windowedFirst =
        !ParamGetSwitch(kParamMce) && (PrGetFlag(kFlagWindowed) || ParamGetSwitch(kParamWindowed));
    if (!windowedFirst) {
        GrDeviceSetModeCurrent(d, kModeFull);
        if (GrDeviceApplySettings(d)) return d;
    }
    GrDeviceSetModeCurrent(d, kModeWindowed);
    if (GrDeviceApplySettings(d)) return d;
    // Last resort: multisampling goes to 0 in both modes and the refresh rate to 0, then full
    // screen sizes are tried from large to small until one applies.
    for (u32 m : {kModeWindowed, kModeFull}) GrDeviceSetSetting(d, m, 5, 0);
    GrDeviceSetModeCurrent(d, kModeFull);
    GrDeviceSetSetting(d, kModeFull, 8, 0);
    static constexpr u32 kFallback[][3] = {{1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto& f : kFallback) {
        GrDeviceSetSetting(d, kModeFull, 10, f[0]);
        GrDeviceSetSetting(d, kModeFull, 11, f[1]);
        GrDeviceSetSetting(d, kModeFull, 0, f[2]);
        if (GrDeviceApplySettings(d)) return d;
    }
    // The caller only gets null and could not free the device itself.
    HandleFree(d);
    return nullptr;
}

bool HardwareAccepted(HGrDevice d) {
    const u32 vendor = GrDeviceGetSetting(d, 17), device = GrDeviceGetSetting(d, 16);
    const HardwareVerdict v = CheckHardware(vendor, device, PrGetNumber(kNumberLastDevice));
    if (v.storeDevice) PrSetNumber(kNumberLastDevice, device);
    if (!v.warn) return true;
    LogPrintA(2, "UI: graphics adapter %04x:%04x is not supported", vendor, device);
    // A refused question refuses the adapter. After consent the settings are applied again, and a
    // failure there counts as a refusal too.
    if (!AlertAsk(ConstTxtEmbGet(57), ConstTxtEmbGet(56), 2)) return false;
    return GrDeviceApplySettings(d) != 0;
}

void OnDriverError(const EvtInfo*, const void*) {
    AlertShow(ConstTxtEmbGet(58), 6);
    LogPrintA(2, "Driver internal error encountered.");
    EvtQuitContext();
}

void RegisterFonts() {
    const u32* ranges = ConstFontGetRanges();
    for (u32 i = 0; i < kConstFontRows; ++i) {
        const ConstFontRow* row = ConstFontGet(i);
        const u32 sizes[2] = {row->a, row->b};
        FrFontDefine(row->group, row->size, row->font, row->flag, sizes, kConstFontFaces, row->faces, ranges);
    }
    for (u32 i = 0; i < kConstTxtStyleRows; ++i) {
        const ConstTxtStyleRow* s = ConstTxtStyleGet(i);
        // Packs the channels below a full alpha byte, with each masked to 8 bits: red 255, green
        // 128, blue 0 gives 0xFFFF8000.
        const u32 color = 0xFF000000u | (s->red & 0xFF) << 16 | (s->green & 0xFF) << 8 | (s->blue & 0xFF);
        FrTextDefineStyle(s->style, s->font, s->flags, color, s->name);
    }
}

void ChooseLanguages() {
    bool text = UiLanguageTrySet(PrGetNumber(kPrNumberLanguage), kUiLanguageText, nullptr);
    // Skipped if the stored language was accepted; otherwise the first accepted code from 0 to 10
    // wins.
    for (u32 code = 0; !text && code <= 10; ++code) text = UiLanguageTrySet(code, kUiLanguageText, nullptr);
    // No text language may be chosen here (territories 5 and 6 at the login
    // screen): the system's, unchecked, so the texts and fonts have one.
    if (!text) UiLanguageSet(UiLanguageSystemDefault(), kUiLanguageText);
    // Matching follows the stored text language, not the one the search above may have settled on.
    const u32 audio = PrGetFlag(kPrFlagLanguageAudioMatchText) ? PrGetNumber(kPrNumberLanguage)
                                                                : PrGetNumber(kPrNumberLanguageAudio);
    bool set = UiLanguageTrySet(audio, kUiLanguageAudio, nullptr);
    // Sound has no unchecked fallback as text does: if the codes are all refused, no audio
    // language is set here.
    for (u32 code = 0; !set && code <= 10; ++code) set = UiLanguageTrySet(code, kUiLanguageAudio, nullptr);
}

// Needs the start block copied and S().device set, as it reads both.
void ApplyStartPreferences() {
    MapSetDetailLevel(kMapDetailReflections, LoginWord(kLoginReflections));
    MapSetDetailLevel(kMapDetailTerrain, LoginWord(kLoginTerrainQuality));
    MapApplyDetailLevels();
    AvSetShadowQuality(LoginWord(kLoginShadowQuality));
    // Volumes are stored in percent: 75 becomes 0.75.
    SndSetCategoryVolume(3, float(LoginWord(kLoginVolMusic)) * 0.01f);
    SndSetCategoryVolume(0, float(LoginWord(kLoginVolBackground)) * 0.01f);
    SndSetCategoryVolume(1, float(LoginWord(kLoginVolEffect)) * 0.01f);
    SndSetCategoryVolume(4, float(LoginWord(kLoginVolDialog)) * 0.01f);
    SndSetCategoryVolume(2, float(LoginWord(kLoginVolUi)) * 0.01f);
    SndSetQuality(s32(LoginWord(kLoginSoundQuality)));
    SndSetHardware3d(LoginWord(kLoginSoundHardware3d));
    SndSetEax(LoginWord(kLoginSoundEax));
    SndSetGlobalFocus(LoginWord(kLoginSoundGlobalFocus));
    for (u32 m : {kModeWindowed, kModeFull}) GrDeviceSetSetting(S().device, m, 13, LoginWord(kLoginTextureLod));
}

// Undoes the first steps of UiInit in reverse: district counts, value map, in-game context, then
// the UiContext.
void FreeContexts() {
    if (UiDistrictCountsExists()) UiDistrictCountsDestroy();
    UiPrefSetValueMap(nullptr);
    GmContextDestroy();
    delete S().context;
    S().context = nullptr;
}
}  // namespace IUiApi

using namespace IUiApi;

void* IUiApi::Device() {
    return S().device;
}

UiFiles& UiFilesGet() {
    using namespace ContentIds;
    // One shared set, returned by reference, so a change made before UiInit decides what the start
    // loads. An id of 0 for the markup image or the forms skips that load.
    static UiFiles files{FormsFile,  UiMarkupImage, UiMsgBoxIcons, {UiCursor0, UiCursor1, UiCursor2, UiCursor3,
                                                                   UiCursor4, UiCursor5}};
    return files;
}

// Returns 1 on success. It returns 0 if no device could be made or the adapter was refused; Fail
// has then logged the reason and called EvtQuitContext. A second start needs UiShutdown first,
// even after a failure, because the context must not exist yet.
u32 UiInit(const LoginInfo* login) {
    KV_ASSERT(login);
    State& s = S();
    KV_ASSERTM(!s.context, "UiContext");
    s.context = new UiContext{};
    GmContextCreate();
    UiPrefSetValueMap(GmApiPrefValueMap);
    UiDistrictCountsCreate();
    CtChatLogCreate();
    CtChatLogSetFlagReader(PrGetFlag);
    CtChatEditInit();
    // login must have kLoginBytes readable bytes; as they are copied, the caller's block need not
    // outlive the call.
    std::memcpy(s.login, login, kLoginBytes);
    // Set before the device is tried, so that UiShutdown also frees the contexts and wipes the
    // login data after a failed start.
    s.started = true;

    s.device = CreateDevice();
    if (!s.device) {
        AlertShow(ConstTxtEmbGet(59), 1);
        Fail("the graphics device could not be created");
        return 0;
    }
    if (!HardwareAccepted(s.device)) {
        HandleFree(s.device);
        // Cleared with the free, so that UiShutdown skips the parts that were not set up yet.
        s.device = nullptr;
        Fail("the graphics adapter was refused");
        return 0;
    }
    EvtRegisterHandler(EVT_DRIVER_ERROR, OnDriverError, 0);
    GrDeviceSetDefault(s.device);
    if (ParamGetSwitch(kParamNoShaders)) GrDeviceDisableCaps(s.device, 0x181000);
    FrInit(s.device);
    ChooseLanguages();
    UiLanguageTextSetup();
    FrameSetUiScaleLevel(PrGetChoice(kChoiceUiScale));
    SndSetWindow(GrDeviceGetWindow(s.device));
    if (ParamGetSwitch(kParamNoUi)) FrCacheShowInterface(0);
    FrameSetKeyMap(kConstKeyCount, ConstKeyGetDefaultMap());
    if (LoginWord(kLoginPostProcess)) PostProcInit();
    ApplyStartPreferences();
    ModelImpostorsCreate();
    ModelEffectsLoad(kModelEffectsFileId, nullptr);
    RegisterFonts();
    if (const u32 markup = UiFilesGet().markupImage) {
        char16_t name[16];
        FileIdToName(markup, name);
        CtlTextMlSetBullet(name, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    }
    if (const u32 forms = UiFilesGet().forms) {
        char16_t name[16];
        FileIdToName(forms, name);
        FrameLoadForms(name);
    }
    return 1;
}

void UiShutdown() {
    State& s = S();
    if (!s.started) return;
    // Without a device the start ended early, and only the chat, the contexts and the caches below
    // need cleaning up.
    if (s.device) {
        CtlTextMlSetBullet(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
        EvtUnregisterHandler(EVT_DRIVER_ERROR, OnDriverError);
        SndSetWindow(nullptr);
        // The tables' textures and the impostor sheets go before the device.
        ModelImpostorsRelease();
        ModelEffectsRelease();
        PostProcShutdown();
        FrShutdown();
        FrFontResetTable();
        // The start loaded the set's forms; a later start may read another set.
        FrFormResetTables();
        GrDeviceSetDefault(nullptr);
        HandleFree(s.device);
        s.device = nullptr;
    }
    CtChatEditShutdown();
    CtChatLogSetFlagReader(nullptr);
    CtChatLogDestroy();
    FreeContexts();
    UiLanguageReset();
    UiIconReleaseAll();
    UiTabardClearRegistry();
    // Wipes the whole block, so the email goes along with the password.
    explicit_bzero(s.login, sizeof s.login);
    s.started = false;
}

// Points at the live copy, not a snapshot: the password in it turns to zeros once it is forgotten,
// and the whole block does at shutdown.
const LoginInfo* UiGetLoginInfo() {
    return S().started ? reinterpret_cast<const LoginInfo*>(S().login) : nullptr;
}

void UiForgetStartPassword() {
    // Only the password's bytes go; the other start values are still read later. Unlike a plain
    // memset, explicit_bzero may not be optimised away.
    explicit_bzero(S().login + kLoginPassword, kLoginPasswordBytes);
}

// Asserts instead of returning null, so it may only be called between UiInit and UiShutdown.
UiContext* UiContextGet() {
    KV_ASSERTM(S().context, "UiContext");
    return S().context;
}

void UiContextSetKey(const u8 key[16]) {
    UiContext* c = UiContextGet();
    u32 words[4];
    std::memcpy(words, key, 16);
    // The same key again changes nothing: district counts, in-game state and both times survive. A
    // different key clears the first two and restarts the times at the current minute.
    if (std::memcmp(words, c->key, 16) == 0) return;
    UiDistrictCountsClear();
    // Another account: the in-game state of the last one goes.
    if (GmContextExists()) GmContextOnAccountChange();
    std::memcpy(c->key, words, 16);
    c->created = c->lastNotice = TimeGetMinutes2001();
}

// The two flag words differ in a single bit of value 32: 8258 + 32 = 8290.
HSound UiSoundPlay(const char16_t* name, u32 flag) {
    return SndPlay(name, flag ? 8290 : 8258);
}

// Only broadcasts the pointer. Callers here pass local buffers that end with their call, so a
// handler that wants the address later has to copy it.
void UiOpenUrl(const char* url) {
    KV_ASSERTM(url && *url, "UiApi: empty address");
    FrameBroadcast(UI_MSG_OPEN_URL, uintptr_t(url), 0);
}

void UiOpenUrlW(const char16_t* url) {
    KV_ASSERTM(url, "UiApi: null address");
    // Surrogate pairs become one four-byte sequence: at most three bytes a unit.
    std::string utf8(StrUtf8MaxSize(url), '\0');
    OsStrToUtf8(utf8.data(), url, s32(utf8.size()));
    // An empty result is dropped here, because UiOpenUrl asserts on an empty address.
    if (utf8[0]) UiOpenUrl(utf8.c_str());
}

void UiOpenUrlById(u32 page) {
    KV_ASSERTM(page >= 1 && page <= kOsUrlPageCount, "UiApi: web page index");
    char url[256];
    OsUrlBuild(page, sizeof url, url);
    // A valid page may still have no address; that is logged and nothing is broadcast.
    if (url[0]) UiOpenUrl(url);
    else LogPrintA(2, "UI: web page %u has no address", page);
}

void UiSetWikiHost(const char* host) {
    // A null host is stored as an empty name, and UiIsWikiUrl then answers 0.
    StrCopyA(S().wikiHost, host ? host : "", sizeof S().wikiHost);
}

u32 UiIsWikiUrl(const char* url) {
    KV_ASSERT(url);
    const char* host = S().wikiHost;
    const char* dot = std::strchr(host, '.');
    if (!*host || !dot) return 0;
    // The host's first label with its dot.
    const std::string label(host, size_t(dot - host + 1));
    // Finds the label at any position in url. The host "abc.def.gh" gives the label "abc."; a host
    // without a dot has returned 0 above.
    return std::strstr(url, label.c_str()) != nullptr;
}

u32 UiGetScreen() {
    u32 screen = kUiScreenNone;
    // Handlers write their answer through the pointer during the broadcast. Before the frames are
    // up, or if nobody answers, kUiScreenNone is left.
    if (FrIsInitialised()) FrameBroadcast(UI_MSG_SCREEN_QUERY, uintptr_t(&screen), 0);
    return screen;
}

// Kinds 5 and 6 share a text, and values not listed, such as -1, get 100267.
u32 UiMapKindTextId(s32 kind) {
    switch (kind) {
        case 0: return 2576;
        case 1: return 2580;
        case 2: return 2578;
        case 3: return 2581;
        case 4: return 2579;
        case 5:
        case 6: return 2577;
        case -2: return 2575;
        default: return 100267;
    }
}

// Decides for x and y separately whether a window belongs to an edge of the area. It does if its
// centre is at least as far from the area's middle as its nearer side is from the area's edge. In
// an area 1000 wide, a window of 200 at 50 is 350 off the middle and 50 from the edge, so it gets
// flag 2; at 300 it is 100 off and 300 away, and gets none.
u32 UiGetWindowAnchor(const float position[2], const float size[2], const float area[2]) {
    u32 flags = 0;
    static constexpr u32 kNear[2] = {2, 4}, kFar[2] = {8, 16};
    for (u32 axis = 0; axis < 2; ++axis) {
        const float p = position[axis], s = size[axis], a = area[axis];
        const float centre = p + s * 0.5f - a * 0.5f;
        const float nearDist = p, farDist = a - (p + s);
        // Negative if the window sticks out of the area, which makes the test below succeed.
        const float edge = nearDist < farDist ? nearDist : farDist;
        // A tie goes to the near side, so a window that fills the area exactly gets the near flag.
        if ((centre < 0 ? -centre : centre) >= edge) flags |= nearDist <= farDist ? kNear[axis] : kFar[axis];
    }
    return flags;
}

// An id out of range gives 0. The alternative icon needs both a nonzero iconAlt and the state
// check; otherwise the normal icon is used.
u32 UiSkillIconFile(u32 skill) {
    if (skill >= kConstSkillCount) return 0;
    const ConstSkillRow* row = ConstSkillGet(skill);
    return row->iconAlt && MsCliIsState5Or6() ? row->iconAlt : row->icon;
}

void UiViewportSetPerspective(float width, float height, float fieldOfView, float depth) {
    // Half the view's width at the given depth, with the angle in radians: a field of pi/2 at
    // depth 10 gives 10, and a view of 800 by 600 then gets hh = 7.5.
    const float hw = std::tan(fieldOfView / 2) * depth;
    // A width or height that is not positive gives a square view, which also avoids a division by
    // zero.
    const float hh = width > 0 && height > 0 ? hw * height / width : hw;
    const float rect[4] = {-hw, -hh, hw, hh};
    GrTransMultFrustum(GR_TRANS_PROJECTION, rect, depth);
}
