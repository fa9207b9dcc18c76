/*
 * Builds the loading screen, then on each tick turns the download tracker's report into a bar, a
 * status line and a count. Attaching takes over a device setting, makes the background, restarts
 * the downloads and creates the remaining children; detaching puts the setting back. In between,
 * OnTick repaints when the tracker's signature has changed, until a close message starts the fade
 * that ends in the frame's destruction. The background is a stored picture or a capture rendered
 * from the loaded map. Static state ties the screen to one instance at a time and holds the test
 * hooks.
 */
#include "ui/hud/LdFrame.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Time.h"
#include "client/MsCliGame.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlProgress.h"
#include "engine/controls/CtlText.h"
#include "engine/map/Map.h"
#include "engine/map/MapSight.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "platform/io/ExeAddr.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/controls/UiMake.h"

namespace {

// This map gets its stored picture even when it is the one already loaded.
constexpr u32 kNoPreviewMap = 855;
constexpr u32 kEffectFile = 132626;
constexpr u32 kArtFile = 205453;
constexpr u32 kSettingHold = 3;
constexpr u32 kSettingCaps = 18;
constexpr u32 kSettingWidth = 10;
constexpr u32 kSettingHeight = 11;
constexpr u32 kCapsPreview = 0x10000;
constexpr u32 kRepaintMs = 200;
constexpr float kArtHeight = 0.13020833f;  // 100 of 768

// Indexed by word 2 of a mission's row. LdFramePictureFile tests against 26, the last index here,
// so that limit has to change together with the table's length.
constexpr u32 kPictures[27] = {134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                               164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                               283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};

// The device setting the screen holds belongs to one screen at a time.
bool s_up = false;
// The hooks are process-wide and stay in force until set back to null, so one left installed also
// feeds every later loading screen.
void (*s_progress)(DnProgress*) = nullptr;
void (*s_address)(u8*) = nullptr;
// BuildBackground clears and refills this for each background, including one whose texture then
// fails to load.
LdFrameBackground s_last{};

void ReadProgress(DnProgress* out) {
    if (s_progress)
        s_progress(out);
    else
        DnPollProgress(out);
}

void ReadAddress(u8* out) {
    if (s_address)
        s_address(out);
    else
        MsCliGetServerAddress(out);
}

HHandle FileTexture(u32 file, u32 flags) {
    char16_t name[16];
    FileIdToName(file, name);
    return GrTextureLoad(name, flags);
}

HHandle PlainMaterial(HHandle texture, u32 value) {
    const u32 op = 7;
    return GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0x3E0, 0);
}

// The loading effect over the texture; the plain one-texture material when
// the effect's file is missing or damaged or the device cannot prepare it.
HHandle BackgroundMaterial(HHandle texture, u32* effect) {
    *effect = 0;
    // The file is opened and closed at once just to learn whether it is there; the material itself
    // is loaded by name.
    char16_t name[16];
    FileIdToName(kEffectFile, name);
    if (HFile file = FileOpenId(kEffectFile, 0, nullptr)) {
        HandleClose(file);
        if (HHandle material = GrMaterialLoad(name, 1, &texture, 0, nullptr, 0x3E0)) {
            IGrMaterialResolve(GrMaterialFromHandle(material));
            // Loading alone is not enough: the effect counts as usable once it is resolved, valid
            // and prepared by the device. Any other outcome closes the handle and falls through to
            // the plain material, with *effect still 0.
            if (GrMaterialIsValid(GrMaterialFromHandle(material)) && GrDevicePrepareMaterial(nullptr, material)) {
                *effect = 1;
                return material;
            }
            HandleClose(material);
        }
    }
    LogPrintA(2, "LdFrame: the loading effect %u cannot be prepared; the picture is drawn plain", kEffectFile);
    return PlainMaterial(texture, 274);
}

// Decides between a capture and the stored picture. The tests run from the request itself to the
// device, and the first one that fails selects the picture.
bool PreviewWanted(u32 mapId, u32 sameMap) {
    if (mapId == kNoPreviewMap || !sameMap) return false;
    if (!MapExists()) {
        // The map went away before its screen came: its picture will do.
        LogPrintA(2, "LdFrame: a preview was asked for while no map is loaded");
        return false;
    }
    if (!(GrDeviceGetSetting(nullptr, kSettingCaps) & kCapsPreview)) return false;
    // Both sizes must be nonzero because CapturePreview divides the width by the height and
    // allocates an image of that size.
    return GrDeviceGetSetting(nullptr, kSettingWidth) && GrDeviceGetSetting(nullptr, kSettingHeight);
}

// Rounds up to a power of two but stops at 1024: 600 gives 1024, 512 stays 512, 1920 gives 1024
// and 0 gives 1. A result below n is therefore possible, and the capture is then scaled down.
u32 NextPowerOfTwoLimited(u32 n) {
    u32 p = 1;
    while (p < n && p < 1024) p <<= 1;
    return p;
}

// A capture of the loaded map from its mission camera, as a texture.
HHandle CapturePreview(FrSizeF* natural, u32 size[2]) {
    // PreviewWanted has already checked that a map is loaded and that neither size is zero; call
    // this only after it.
    const u32 w = GrDeviceGetSetting(nullptr, kSettingWidth), h = GrDeviceGetSetting(nullptr, kSettingHeight);
    Vec3 eye{}, target{};
    MapGetMissionCamera(&eye, &target);
    const Vec3 up{0, 0, -1};
    const float a = float(w) / float(h);
    // e is half the height of the view rectangle at distance 48000, chosen so that its half
    // diagonal is tan(37.5 degrees) * 48000, about 36832. For 1024 x 768, a is 1.333 and the root
    // 1.667, so e is about 22099 and the half width a * e about 29465.
    const float e = std::tan(1.3089969f / 2) * 48000.0f / std::sqrt(a * a + 1);
    const float rect[4] = {-a * e, -e, a * e, e};
    // The rectangle is the far end of a 75-degree diagonal view: a frustum.
    GrTransIdentity(0);
    GrTransMultFrustum(0, rect, 48000.0f);
    GrTransIdentity(1);
    GrTransLookAt(1, &eye.x, &target.x, &up.x);
    // Avatars stay out of the picture. No path below returns before AvShowAll, so a failed
    // allocation cannot leave them hidden; keep it that way when adding an exit.
    AvHideAll();
    MapRenderToTexture(eye, target, up, nullptr);
    // The rendering has to be flushed to the device before its result is read back below.
    GrDeviceFlush(nullptr);
    const u32 full[2] = {w, h};
    // A failed allocation here or for the scaled copy leaves the texture null, which the caller
    // reports while the screen goes on without a picture.
    u8** capture = GrImageAlloc(A8R8G8B8, {w, h}, 1, nullptr);
    HHandle texture = nullptr;
    if (capture) {
        GrDeviceCapture(nullptr, A8R8G8B8, full, capture[0]);
        size[0] = NextPowerOfTwoLimited(w);
        size[1] = NextPowerOfTwoLimited(h);
        // The capture keeps the screen's proportions, the texture does not: 1920 x 1080 is
        // squeezed into 1024 x 1024. The natural size handed back below still says 1920 x 1080, so
        // the image control knows the real shape.
        if (u8** scaled = GrImageAlloc(A8R8G8B8, {size[0], size[1]}, 1, nullptr)) {
            GrImageResample(scaled[0], nullptr,
                            {A8R8G8B8, {size[0], size[1]}, capture[0], nullptr, A8R8G8B8, {w, h}, 1.0f});
            texture = GrTextureCreate(scaled, A8R8G8B8, size, 1, 48);
            GrImageFree(scaled);
        }
        GrImageFree(capture);
    }
    AvShowAll();
    *natural = {float(w), float(h)};
    return texture;
}

void BuildBackground(u32 frame, u32 mapId, u32 sameMap) {
    // The old picture goes first because the new one takes the same child id.
    if (const u32 old = FrameGetChild(frame, kLdChildPicture)) FrameDestroy(old);
    const u32 picture = FrameCreate(frame, 2176, kLdChildPicture, CtlImgProc, 0, nullptr);
    // Layer -1 keeps the picture beneath the texts and the bar on layer 1 and the server address
    // on layer 2.
    FrameSetLayer(picture, -1);
    FrameEnableCacheDraw(picture, 0);
    s_last = {};
    HHandle texture = nullptr;
    FrUv scale{1, 1}, offset{0, 0};
    // The default shape is 4:3 although a stored picture's texture is 1024 x 512; the image is
    // stretched back to it when drawn.
    FrSizeF natural{1024, 768};
    if (PreviewWanted(mapId, sameMap)) {
        texture = CapturePreview(&natural, s_last.size);
        s_last.preview = 1;
    } else {
        s_last.file = LdFramePictureFile(mapId);
        s_last.size[0] = 1024;
        s_last.size[1] = 512;
        texture = FileTexture(s_last.file, 16);
        // Insets the picture by half a texel on each side so that filtering does not reach past
        // the edge: across the width the coordinates run from 0.5/1024 to 1023.5/1024 instead of 0
        // to 1.
        scale = {1 - 1.0f / 1024, 1 - 1.0f / 512};
        offset = {0.5f / 1024, 0.5f / 512};
    }
    if (!texture) {
        LogPrintA(2, "LdFrame: the loading picture %u does not load", s_last.file);
        // The empty picture frame stays, and the progress and texts work without it.
        return;
    }
    HHandle material = BackgroundMaterial(texture, &s_last.shaderMaterial);
    if (material) CtlImgSetImage(picture, material, scale, offset, natural);
    // The local handles are closed on success and failure alike; the material may be null here,
    // the texture may not.
    HandleClose(texture);
    if (material) HandleClose(material);
}

class CBand : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    void OnPaint(uintptr_t w) override {
        const auto* paint = reinterpret_cast<const FrPaintInfo*>(w);
        // The band art is a strip for the foot of a screen: it goes under
        // the Loading art, not over the picture.
        if (paint && (paint->layers & 1))
            UiArtBuildBandModel(frameId, {paint->clientWidth, kArtHeight * paint->clientHeight}, 0);
    }
};

u32 BandProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CBand>::Proc(info, w, l); }

u32 Text(u32 frame, u32 style, u32 id, u32 textId, const char16_t* name, s32 layer) {
    const u32 t = UiMakeText(frame, id, style, textId, name);
    FrameSetLayer(t, layer);
    return t;
}

// Creates the children other than the server address and the picture, which OnAttach has made by
// then. An unknown map id has no row, so the mission text simply stays empty.
void BuildLayout(u32 frame, u32 mapId) {
    const u32 mission = Text(frame, 0x9000, kLdChildMission, UI_NO_TEXT, u"Mission", 1);
    FrameSetFont(mission, 8);
    static constexpr u32 kWhite = 0xFFFFFFFF;
    CtlTextSetColor(mission, &kWhite);
    const u32* row = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
    if (row) CtlTextSetText(mission, TextChars(TextGet(row[29])));
    const u32 bar = FrameCreate(frame, 2304, kLdChildProgress, UiCtlProgressLoadProc, 0, nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, 1, 0);
    // Both texts start out with text 680, the connecting message, until the first repaint in
    // OnTick replaces them.
    for (u32 id : {kLdChildStatus, kLdChildCount}) {
        const u32 t = Text(frame, id == kLdChildStatus ? 0x20100 : 0x2100, id, 680, nullptr, 1);
        CtlTextSetStyleFlags(t, 8);
    }
    const u32 band = FrameCreate(frame, 128, kLdChildBand, BandProc, 0, nullptr);
    (void)band;
    const u32 art = FrameCreate(frame, 256, kLdChildArt, CtlImgProc, 0, nullptr);
    if (HHandle texture = FileTexture(kArtFile, 48)) {
        if (HHandle material = PlainMaterial(texture, 274)) {
            CtlImgSetImage(art, material, {1, 1}, {0, 0}, {8, 32});
            HandleClose(material);
        }
        HandleClose(texture);
    } else {
        LogPrintA(2, "LdFrame: the loading art %u does not load", kArtFile);
    }
    // Comes last so that the children the layout is applied to already exist.
    FrameApplyLayout(frame, u"Loading");
}

// Centres the bar and puts the status and the count on one line beside it, the status flush with
// the bar's left end and the count with its right end. It does nothing until those three children
// exist.
void Layout(u32 frame, float w, float h) {
    const u32 bar = FrameGetChild(frame, kLdChildProgress);
    const u32 status = FrameGetChild(frame, kLdChildStatus);
    const u32 count = FrameGetChild(frame, kLdChildCount);
    if (!bar || !status || !count) return;
    const FrSizeF m = FrameMeasure(bar, {0.8f * w, 0});
    // The margin scales with the height: 768 gives 16.
    const float x = (w - m.w) / 2, y = h / 48;
    FrameSetRect(bar, {x, y}, m);
    const FrSizeF c4 = FrameMeasure(status, {w, h});
    const FrSizeF c5 = FrameMeasure(count, {w, h});
    FrameSetRect(status, {x, y + m.h + 4}, {c4.w, c4.h});
    // The count gives way when the two texts would overlap. With a bar 800 wide and a count 150
    // wide, a status up to 650 leaves room; at 651 the count is hidden, and a later layout with
    // enough room shows it again.
    if (x + c4.w > x + m.w - c5.w) {
        FrameShow(count, 0);
    } else {
        FrameSetRect(count, {x + m.w - c5.w, y + m.h + 4}, {c5.w, c5.h});
        FrameShow(count, 1);
    }
    if (const u32 art = FrameGetChild(frame, kLdChildArt)) FrameSetRect(art, {0, 0}, {w, kArtHeight * h});
}

// Picks the line for the tracker's phase. An unknown phase is logged and shown as connecting, so
// the line is never left without a text.
const u16* StatusText(const DnProgress& p) {
    switch (p.phase) {
        case kDnPhaseConnecting: return TextGet(680);
        case kDnPhaseDownloading: {
            const u32 k = p.bytes / 1024;
            // Adding 512 rounds the speed to the nearest 1024 bytes, so 1536 becomes 2. The sum is
            // made in 64 bits so that a very high speed cannot wrap to a small number.
            const u32 r = u32((u64(p.speed) + 512) / 1024);
            if (k < 1000) return TextFormat(681, {TextNum(1, k), TextNum(2, r)});
            // From 1000 up the amount is shown with one decimal, cut and not rounded: 2400256
            // bytes are k = 2344, which gives 2 and 3.
            return TextFormat(682, {TextNum(1, k / 1000), TextNum(2, (k / 100) % 10), TextNum(3, r)});
        }
        case kDnPhaseDecompressing: return TextGet(683);
        case kDnPhaseLoading: return TextGet(684);
        case kDnPhaseFailed: return TextGet(685);
        default:
            LogPrintA(2, "LdFrame: the tracker reports the unknown state %u", p.phase);
            return TextGet(680);
    }
}

class CLoadScreen : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // A second screen would read the held value 25 as the old one and later restore that.
        KV_ASSERTM(!s_up, "LdFrame: a second loading screen");
        // A missing record loads no known map: no name, row 0's picture.
        const auto* r = w ? reinterpret_cast<const u32*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        const LdFrameCreate record = r ? LdFrameCreate{r[0], r[1], r[2]} : LdFrameCreate{~0u, 0, 0};
        s_up = true;
        FrameSetMouseFlags(frameId, 0, ~0u);
        // Must be read before the two writes below replace it.
        savedSetting_ = GrDeviceGetModeSetting(nullptr, 2, kSettingHold);
        GrDeviceSetSetting(nullptr, 0, kSettingHold, 25);
        GrDeviceSetSetting(nullptr, 2, kSettingHold, 25);
        const u32 server = Text(frameId, 0, kLdChildServer, UI_NO_TEXT, u"ServerIp", 2);
        static constexpr u32 kGrey = 0xFF7F7F7F;
        CtlTextSetColor(server, &kGrey);
        FrameSetFont(server, 2);
        // Hidden until OnTick has an address to show; that hidden state is also what makes OnTick
        // keep asking.
        FrameShow(server, 0);
        mapId_ = record.mapId;
        BuildBackground(frameId, mapId_, record.sameMap);
        FrameRegisterNotify(frameId, FrMsgTick);
        // Cancelling comes first, since after the request it would drop the startup set as well.
        // Tracking begins once the new request is in place.
        DnCancelAll();
        DnRequestStartupSet(0);
        DnTrackBegin(record.notify, 1);
        BuildLayout(frameId, mapId_);
    }
    void OnDetach() override {
        GrDeviceSetSetting(nullptr, 0, kSettingHold, savedSetting_);
        GrDeviceSetSetting(nullptr, 2, kSettingHold, savedSetting_);
        if (DnArchiveIsOpen()) DnArchiveSetDeferredWrite(1);
        FrameUnregisterNotify(frameId, FrMsgTick);
        s_up = false;
    }
    void OnSize(uintptr_t w) override {
        if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w))
            Layout(frameId, size->clientWidth, size->clientHeight);
    }
    // Runs in two parts: the address is looked up until it is shown, then the progress is polled.
    // Once the fade has begun the screen stays as it was.
    void OnTick(uintptr_t) override {
        if (closing_) return;
        if (const u32 server = Child(kLdChildServer); server && !FrameIsVisible(server)) {
            u8 address[kMsCliAddressBytes] = {};
            ReadAddress(address);
            // A zero first byte means there is no address yet, and the next tick asks again.
            if (address[0]) {
                char16_t text[32] = {};
                ExeAddrToString(address, text, 32, 0);
                CtlTextSetText(server, TextChars(TextFormat(8, {TextStr(7, text)})));
                FrameShow(server, 1);
            }
        }
        DnProgress p{};
        ReadProgress(&p);
        const u32 now = TimeGetMs();
        // Repaints at most once per 200 ms, and not at all for an unchanged signature. A change
        // that comes too early is not lost, because lastKey_ is left alone: after a repaint at
        // 1000 ms, one at 1100 is drawn by the first tick from 1200 on. The unsigned difference
        // also holds when the clock wraps.
        if (now - lastUpdate_ < kRepaintMs || p.signature == lastKey_) return;
        lastKey_ = p.signature;
        lastUpdate_ = now;
        if (const u32 bar = Child(kLdChildProgress)) FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_PERCENT, p.percent, 0);
        if (const u32 status = Child(kLdChildStatus)) CtlTextSetText(status, TextChars(StatusText(p)));
        if (const u32 count = Child(kLdChildCount))
            CtlTextSetText(count, TextChars(p.remaining == -1 ? TextGet(1)
                                                              : TextFormat(686, {TextNum(1, u32(p.remaining))})));
    }
    // Only the first close message starts the fade; repeats would restart it. Each message, the
    // close included, still goes on to the default handler.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kLdMsgClose && !closing_) {
            closing_ = true;
            FrameFade(frameId, 1.0f, 0.0f, 3.0f, FR_FADE_DESTROY);
        }
        return FrameDefProc(info, w, l);
    }

private:
    u32 mapId_ = 0;
    u32 savedSetting_ = 0;
    u32 lastUpdate_ = 0;
    u32 lastKey_ = 0;
    bool closing_ = false;
};

}  // namespace

u32 LdFramePictureFile(u32 mapId) {
    const u32* row = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
    // Word 2 of the mission's row selects the picture; for a map without a row it counts as 0.
    const u32 word = row ? row[2] : 0;
    return kPictures[word <= 26 ? word : 0];
}

u32 LdFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLoadScreen>::Proc(info, w, l);
}

void LdFrameSetProgressForTest(void (*read)(DnProgress*)) {
    s_progress = read;
}

void LdFrameSetServerAddressForTest(void (*read)(u8*)) {
    s_address = read;
}

LdFrameBackground LdFrameLastBackgroundForTest() {
    return s_last;
}
