/*
 * A one-second timer samples the latency and rebuilds the tooltip, and the tooltip code is also
 * where the quality icon is chosen. The tick handler polls the download tracker and shows or hides
 * the child icon. The watching switch, the activity flag, the icon list and the test sources are
 * shared by all indicators, while the byte count shown and the linger clock belong to one frame.
 * The query functions at the end ask a frame through private message codes.
 */
#include "ui/store/DnStat.h"

#include <cmath>
#include <limits>

#include "base/rtl/Handle.h"
#include "client/MsCliGame.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "graphics/core/GrPerf.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "net/gc/GcGameCmd.h"
#include "platform/io/ExeAddr.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"

namespace IDnStat {

constexpr u32 kQualityFile = 277147, kDownloadFile = 8976;
// Seconds the download icon stays up after the last change of the byte count.
constexpr float kLinger = 3;
constexpr u32 kQualityQuery = 0x7FFF0010, kShownQuery = 0x7FFF0011, kBytesQuery = 0x7FFF0012;

bool s_watching = true;
bool s_active = false;
HFrameImageList s_quality = nullptr;
u32 s_classes = 0;
DnStatTrackProc s_track = nullptr;
DnStatPingProc s_ping = nullptr;

void Track(u32* bytes, u32* pending) {
    if (s_track) s_track(bytes, pending);
    else DnGetTrackStatus(bytes, pending);
}

void Ping(u32* latest, u32* average) {
    if (s_ping) s_ping(latest, average);
    else GcGetPing(latest, average);
}

u32 Bytes() {
    u32 bytes = 0, pending = 0;
    Track(&bytes, &pending);
    return bytes;
}

bool Pending() {
    u32 bytes = 0, pending = 0;
    Track(&bytes, &pending);
    return pending != 0;
}

// The flag lets this run from the tick, the switch and the class exit alike: deferred writing is
// requested once per activity.
void StopActive() {
    if (!s_active) return;
    s_active = false;
    // Nothing was downloaded into an archive that is not open.
    if (DnArchiveIsOpen()) DnArchiveSetDeferredWrite(1);
}

class Indicator final : public UiCtlInstance {
public:
    // The count goes up before the test, so an early return is still counted and needs its
    // matching exit.
    static void OnClassInit() {
        if (s_classes++ || s_quality) return;
        char16_t name[16];
        FileIdToName(kQualityFile, name);
        s_quality = FrameImageListLoad(17, 7, 0, {16, 16}, {64, 16}, name, 3);
    }
    // The zero test keeps an unmatched exit from wrapping the unsigned count.
    static void OnClassExit() {
        if (!s_classes || --s_classes != 0) return;
        if (s_quality) {
            HandleClose(s_quality);
            s_quality = nullptr;
        }
        // With the last indicator its activity ends: the next one starts from
        // a new baseline.
        StopActive();
    }

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameSetMouseFlags(f, 16, 40);
        // Infinity fails the linger test until a download starts here, and adding tick times
        // leaves it infinite.
        seconds = std::numeric_limits<float>::infinity();
        // Bytes that came in before this frame existed are the baseline, not a change.
        shownBytes = Bytes();
        FrameRegisterNotify(f, FrMsgTick);
        const u32 icon = FrameCreate(f, 256, 0, CtlImgProc, 0, nullptr);
        char16_t name[16];
        FileIdToName(kDownloadFile, name);
        if (HHandle texture = GrTextureLoad(name, 16)) {
            const u32 op = 7, stage = 384;
            HHandle material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
            HandleClose(texture);
            if (material) {
                CtlImgSetImage(icon, material, {1, 1}, {0, 0}, {16, 16});
                HandleClose(material);
            }
        }
        // Starts hidden to agree with iconShown, because the tick calls FrameShow only when that
        // flag changes.
        FrameShow(icon, 0);
        FrameSetTimer(f, 0, 1.0f);
        Tooltip();
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != 0) return;
        // Set again under the same id, so the next sample comes a second after this one is
        // handled.
        FrameKillTimer(frameId, 0);
        FrameSetTimer(frameId, 0, 1.0f);
        Ping(&latest, &average);
        Tooltip();
    }

    void OnTick(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTickMsg*>(w);
        if (!t) return;
        seconds += t->smoothed;
        bool changed = false, show = false;
        u32 bytes = shownBytes;
        if (s_watching) {
            const bool pending = Pending();
            // While active, the icon stays for a change, for pending work or for the linger time.
            // With nothing pending and the last change at 0 s, it still shows at 3.0 s and goes at
            // the first tick after that.
            if (s_active) {
                bytes = Bytes();
                changed = bytes != shownBytes;
                show = changed || seconds <= kLinger || pending;
            } else if (pending) {
                s_active = true;
                seconds = 0;
                // Called without outputs, so a test source has to accept null pointers.
                Track(nullptr, nullptr);
                bytes = Bytes();
                changed = bytes != shownBytes;
                show = changed || seconds <= kLinger || pending;
            }
        }
        const u32 f = frameId;
        // Switching the watching off leaves show false, so the icon goes at the next tick.
        if (show != iconShown) {
            iconShown = show;
            if (const u32 icon = FrameGetChild(f, 0)) FrameShow(icon, show ? 1 : 0);
            if (!show) StopActive();
        }
        if (changed) {
            shownBytes = bytes;
            seconds = 0;
            Tooltip();
        }
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Quality 3 means no sample and paints nothing.
        if (!p || !(p->layers & 1) || quality > 2 || !s_quality) return;
        FrameAddImage(frameId, p->client, s_quality, quality, 0, nullptr);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 icon = FrameGetChild(frameId, 0); s && icon) FrameSetRect(icon, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {16, 16};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kQualityQuery: return quality;
            case kShownQuery: return iconShown ? 1 : 0;
            case kBytesQuery: return shownBytes;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Rebuilds the whole tooltip from the frame counter, then the latency, address and amount
    // where there are any. It must run after latest, average or shownBytes change, as nothing else
    // updates the quality icon.
    void Tooltip() {
        const u32 f = frameId;
        const u16* text = TextFormat(47357, {TextNum(1, GrPerfCounterGet(4, GR_PERF_WINDOW))});
        auto piece = [&text](const u16* more) {
            text = TextAppend(TextAppend(text, 2), 2);
            text = TextConcat(text, more);
        };
        const u32 q = DnStatQualityOf(latest, average);
        if (latest || average) piece(TextFormat(47339, {TextNum(1, latest), TextNum(2, average)}));
        // Repaints only when the icon differs, not at each sample.
        if (q != quality) {
            quality = q;
            FrameClearContent(f);
        }
        u8 address[kMsCliAddressBytes] = {};
        MsCliGetServerAddress(address);
        // An address that starts with four zero bytes gets no line.
        if (address[0] | address[1] | address[2] | address[3]) {
            char16_t at[32] = {};
            ExeAddrToString(address, at, 32, 0);
            piece(TextFormat(47338, {TextStr(7, at)}));
        }
        if (shownBytes) {
            u32 id, whole, tenth;
            DnStatAmount(shownBytes, &id, &whole, &tenth);
            const u16* amount = id == 47336 ? TextFormat(id, {TextNum(1, whole)}) : TextFormat(id, {TextNum(1, whole), TextNum(2, tenth)});
            piece(TextFormat(8, {TextCoded(10, amount)}));
        }
        const u32 bytes = u32(TextEnd(text) - text) * sizeof(u16);
        FrameSetTooltip(f, 0, UiCtlTipProc, text, bytes);
        FrameSetTooltipPlacement(f, 3, 12, {0, 0});
    }

    u32 latest = 0, average = 0, shownBytes = 0;
    bool iconShown = false;
    u32 quality = 3;
    float seconds = 0;
};

}  // namespace IDnStat

using namespace IDnStat;

u32 DnStatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Indicator>::Proc(info, w, l);
}

void DnStatSetWatching(u32 on) {
    s_watching = on != 0;
    if (!s_watching) StopActive();
}

u32 DnStatIsWatching() {
    return s_watching ? 1 : 0;
}

// Only the latest value picks the icon; the average merely proves that there is a sample. Latest 0
// with average 300 therefore gives 0, and latest 250 gives 1.
u32 DnStatQualityOf(u32 latest, u32 average) {
    if (!latest && !average) return 3;
    return latest < 250 ? 0 : latest < 750 ? 1 : 2;
}

// 1023999 bytes give 999 with text 47336. 2560000 bytes give whole 2 and tenth 25 % 10 = 5 with
// text 47337.
void DnStatAmount(u32 bytes, u32* text, u32* whole, u32* tenth) {
    if (bytes < 1024000) {
        *text = 47336, *whole = bytes / 1024, *tenth = 0;
    } else {
        *text = 47337, *whole = bytes / 1024000, *tenth = (bytes / 102400) % 10;
    }
}

u32 DnStatQuality(u32 frame) {
    return FrameSendMessage(frame, kQualityQuery, 0, 0);
}

bool DnStatDownloadShown(u32 frame) {
    return FrameSendMessage(frame, kShownQuery, 0, 0) != 0;
}

u32 DnStatBytesShown(u32 frame) {
    return FrameSendMessage(frame, kBytesQuery, 0, 0);
}

void DnStatSetSourcesForTest(DnStatTrackProc track, DnStatPingProc ping) {
    s_track = track;
    s_ping = ping;
}
