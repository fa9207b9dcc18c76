#include "ui/charcreate/CrDownload.h"

#include <algorithm>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "platform/storage/File.h"
#include "ui/charcreate/CrArt.h"

namespace ICrDownload {
constexpr u32 kImages = 122641;
constexpr u32 kText = 684;
constexpr float kFade = 0.5f;
constexpr u32 kInspect = kCrDownloadReady + 1;  // wparam capacity, lparam CrDownloadIcon* out
constexpr u32 kCells[9] = {kCrNoIcon, kCrNoIcon, 2, 3, 4, 5, 6, 2, 2};
HFrameImageList s_images = nullptr;

struct Icon {
    float startX = 0, goalX = 0, progress = 0;
    u32 position = 0;
    float X() const { return startX + (goalX - startX) * progress; }
};

struct Indicator {
    FrSizeF size{};
    u32 frame = 0;
    std::vector<Icon> icons;
};

Indicator* Of(const FrMsgInfo* info) {
    return info->data ? reinterpret_cast<Indicator*>(*info->data) : nullptr;
}

void LayOutRow(Indicator* d) {
    const u32 text = FrameGetChild(d->frame, kCrDownloadText);
    float x = (text ? FrameMeasure(text, d->size).w : 0) + 4;
    for (Icon& i : d->icons) {
        i.startX = i.X();
        i.progress = 0;
        i.goalX = x;
        x += kCrDownloadIconStep;
    }
}

void Wait(Indicator* d, u32 p) {
    if (p >= 9 || kCells[p] == kCrNoIcon) return;
    if (std::any_of(d->icons.begin(), d->icons.end(), [p](const Icon& i) { return i.position == p; })) return;
    const u32 text = FrameGetChild(d->frame, kCrDownloadText);
    if (d->icons.empty() && text) FrameFade(text, 0, 1, kFade, 0);
    d->icons.push_back(Icon{0, 0, 0, p});
    if (const u32 old = FrameGetChild(d->frame, p + 1)) FrameDestroy(old);
    const u32 image = FrameCreate(d->frame, 0, p + 1, CtlImgProc, 0, nullptr);
    if (image) {
        FrameSetSize(image, {24, 24});
        FrameFade(image, 0, 1, kFade, FR_FADE_JUMP);
        if (s_images) {
            FrUv size{}, origin{};
            if (HHandle material = FrameImageListGetEntry(s_images, kCells[p], &size, &origin)) {
                CtlImgSetImage(image, material, size, origin, {24, 24});
                HandleClose(material);
            }
        }
    }
    LayOutRow(d);
    Icon& icon = d->icons.back();
    icon.startX = icon.goalX;
    if (image) FrameMove(image, {icon.goalX, 0});
}

void Ready(Indicator* d, u32 p) {
    auto it = std::find_if(d->icons.begin(), d->icons.end(), [p](const Icon& i) { return i.position == p; });
    if (it == d->icons.end()) return;
    if (const u32 image = FrameGetChild(d->frame, p + 1)) FrameFade(image, 1, 0, kFade, FR_FADE_DESTROY);
    d->icons.erase(it);
    LayOutRow(d);
    if (d->icons.empty())
        if (const u32 text = FrameGetChild(d->frame, kCrDownloadText)) FrameFade(text, 1, 0, kFade, 0);
}

void Draw(Indicator* d, float t) {
    for (Icon& i : d->icons) {
        i.progress = std::min(i.progress + t, 1.0f);
        if (const u32 image = FrameGetChild(d->frame, i.position + 1)) FrameMove(image, {i.X(), 0});
    }
}
}  // namespace ICrDownload

using namespace ICrDownload;

u32 CrDownloadIconCell(u32 position) {
    return position < 9 ? kCells[position] : kCrNoIcon;
}

u32 CrDownloadGetIcons(u32 frame, CrDownloadIcon* out, u32 capacity) {
    if (!frame || !FrameIsValid(frame) || !FrameHasHandler(frame, CrDownloadProc)) return 0;
    return FrameSendMessage(frame, kInspect, capacity, uintptr_t(out));
}

u32 CrDownloadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Indicator* d = Of(info);
    switch (info->code) {
        case FrMsgClassInit: {
            KV_ASSERTM(!s_images, "CrDownload: images loaded twice");
            char16_t name[16];
            FileIdToName(kImages, name);
            s_images = FrameImageListLoad(17, 7, 18, {32, 32}, {128, 64}, name, 8);
            return 0;
        }
        case FrMsgClassExit:
            if (s_images) HandleClose(s_images);
            s_images = nullptr;
            return 0;
        case FrMsgAttach: {
            d = new Indicator;
            d->frame = info->frameId;
            *info->data = reinterpret_cast<uintptr_t>(d);
            const u32 text = FrameCreate(d->frame, 0x8800, kCrDownloadText, CtlTextProc, 0, nullptr);
            CtlTextSetText(text, CrText(kText));
            FrameSetAlpha(text, 0);
            FrameRegisterNotify(d->frame, FrMsgDraw);
            break;
        }
        case FrMsgDetach:
            delete d;
            *info->data = 0;
            break;
        default:
            if (!d) break;
            switch (info->code) {
                case FrMsgSize: {
                    const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
                    if (!m) break;
                    d->size = {m->clientWidth, m->clientHeight};
                    if (const u32 text = FrameGetChild(d->frame, kCrDownloadText))
                        FrameSetRect(text, {0, 0}, {FrameMeasure(text, d->size).w, m->clientHeight});
                    return 0;
                }
                case FrMsgDraw:
                    if (w) Draw(d, reinterpret_cast<const FrDrawMsg*>(w)->seconds);
                    break;
                case kCrDownloadWait: Wait(d, u32(w)); return 0;
                case kCrDownloadReady: Ready(d, u32(w)); return 0;
                case kInspect: {
                    auto* out = reinterpret_cast<CrDownloadIcon*>(l);
                    for (u32 i = 0; i < d->icons.size() && i < w; ++i)
                        out[i] = {d->icons[i].position, d->icons[i].startX, d->icons[i].goalX, d->icons[i].progress};
                    return u32(d->icons.size());
                }
                default: break;
            }
            break;
    }
    return FrameDefProc(info, w, l);
}
