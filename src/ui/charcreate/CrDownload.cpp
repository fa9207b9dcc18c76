/*
 * Shows a text followed by a row of small icons, one for each equipment position still waiting,
 * and slides the rest together when one leaves. OnControl turns the two control messages into Wait
 * and Ready, which add or remove an Icon and then call LayOutRow to set new goals; Draw moves the
 * image frames towards those goals. An Icon is tied to its image frame only by the child id,
 * position + 1, so the vector and the child frames must change together. The image list s_images
 * is shared by all indicators.
 */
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
#include "ui/UiCtlInstance.h"
#include "ui/charcreate/CrArt.h"

namespace ICrDownload {
constexpr u32 kImages = 122641;
constexpr u32 kText = 684;
constexpr float kFade = 0.5f;
// Indexed by equipment position: 0 and 1 have no icon and are ignored by Wait, while 2, 7 and 8
// share cell 2.
constexpr u32 kCells[9] = {kCrNoIcon, kCrNoIcon, 2, 3, 4, 5, 6, 2, 2};
HFrameImageList s_images = nullptr;

struct Icon {
    float startX = 0, goalX = 0, progress = 0;
    u32 position = 0;
    float X() const { return startX + (goalX - startX) * progress; }
};

struct Indicator : UiCtlInstance {
    FrSizeF size{};
    std::vector<Icon> icons;
};

// Each icon starts its new slide from where it stands now, so a change in the middle of a slide
// causes no jump. With a text 60 wide the goals are 64, 92, 120 and so on.
void LayOutRow(Indicator* d) {
    const u32 text = FrameGetChild(d->frameId, kCrDownloadText);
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
    const u32 text = FrameGetChild(d->frameId, kCrDownloadText);
    // The text fades in with the first icon only, so this test has to come before the push_back.
    if (d->icons.empty() && text) FrameFade(text, 0, 1, kFade, 0);
    d->icons.push_back(Icon{0, 0, 0, p});
    // An image that Ready is still fading out keeps its child id until it is destroyed, so it must
    // go before the new one takes the same id.
    if (const u32 old = FrameGetChild(d->frameId, p + 1)) FrameDestroy(old);
    const u32 image = FrameCreate(d->frameId, 0, p + 1, CtlImgProc, 0, nullptr);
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
    // LayOutRow gave the new icon a slide from 0; starting it at its goal makes it appear in
    // place.
    Icon& icon = d->icons.back();
    icon.startX = icon.goalX;
    if (image) FrameMove(image, {icon.goalX, 0});
}

// The image fades and destroys itself, while the Icon leaves the vector at once so that the others
// can close the gap during the fade.
void Ready(Indicator* d, u32 p) {
    auto it = std::find_if(d->icons.begin(), d->icons.end(), [p](const Icon& i) { return i.position == p; });
    if (it == d->icons.end()) return;
    if (const u32 image = FrameGetChild(d->frameId, p + 1)) FrameFade(image, 1, 0, kFade, FR_FADE_DESTROY);
    d->icons.erase(it);
    LayOutRow(d);
    if (d->icons.empty())
        if (const u32 text = FrameGetChild(d->frameId, kCrDownloadText)) FrameFade(text, 1, 0, kFade, 0);
}

void Draw(Indicator* d, float t) {
    for (Icon& i : d->icons) {
        // Progress grows by the seconds passed, so a slide takes one second; the cap at 1 stops
        // the icon at its goal.
        i.progress = std::min(i.progress + t, 1.0f);
        if (const u32 image = FrameGetChild(d->frameId, i.position + 1)) FrameMove(image, {i.X(), 0});
    }
}

class CIndicator : public Indicator {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_images, "CrDownload: images loaded twice");
        char16_t name[16];
        FileIdToName(kImages, name);
        s_images = FrameImageListLoad(17, 7, 18, {32, 32}, {128, 64}, name, 8);
    }
    static void OnClassExit() {
        if (s_images) HandleClose(s_images);
        s_images = nullptr;
    }
    void OnAttach(uintptr_t) override {
        const u32 text = FrameCreate(frameId, 0x8800, kCrDownloadText, CtlTextProc, 0, nullptr);
        CtlTextSetText(text, CrText(kText));
        // The text stays invisible until Wait fades it in for the first icon.
        FrameSetAlpha(text, 0);
        FrameRegisterNotify(frameId, FrMsgDraw);
    }
    void OnSize(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
        if (!m) return;
        size = {m->clientWidth, m->clientHeight};
        if (const u32 text = Child(kCrDownloadText)) FrameSetRect(text, {0, 0}, {FrameMeasure(text, size).w, m->clientHeight});
    }
    void OnDraw(uintptr_t w) override {
        if (w) Draw(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kCrDownloadWait: Wait(this, u32(w)); return 0;
            case kCrDownloadReady: Ready(this, u32(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICrDownload

using namespace ICrDownload;

u32 CrDownloadIconCell(u32 position) {
    return position < 9 ? kCells[position] : kCrNoIcon;
}

u32 CrDownloadGetIcons(u32 frame, CrDownloadIcon* out, u32 capacity) {
    const CIndicator* d = UiCtlInstanceOf<CIndicator>(frame, CrDownloadProc);
    if (!d) return 0;
    for (u32 i = 0; i < d->icons.size() && i < capacity; ++i)
        out[i] = {d->icons[i].position, d->icons[i].startX, d->icons[i].goalX, d->icons[i].progress};
    // Answers the full count even when capacity was smaller, so a caller can tell that icons were
    // left out.
    return u32(d->icons.size());
}

u32 CrDownloadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CIndicator>::Proc(info, w, l);
}
