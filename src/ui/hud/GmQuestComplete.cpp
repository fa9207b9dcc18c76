/*
 * Turns completion notifications into a timed full-screen show: a lit 3-D model playing one
 * sequence, a title panel, a rewards panel and chat lines. CBanner registers for the codes in
 * kCodes and passes each to Show, which brings the payload into one common form, picks model and
 * sequence, and fills the parts. The model and both panels have a timer each, handled in Expire; a
 * fourth looks about once a second whether all three are gone and then destroys the frame. The
 * first completion must therefore arrive within about a second of attaching. A later one replaces
 * whatever is still showing.
 */
#include "ui/hud/GmQuestComplete.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "client/ChCliValues.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrLight.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/hud/GmCinematicEffects.h"
#include "ui/hud/GmLabel.h"

namespace {

constexpr char16_t kQuestModel[] = {0x9D25, 0x0104, 0};
constexpr char16_t kMissionModel[] = {0x9D32, 0x0104, 0};
constexpr char16_t kPartyModel[] = {0x7DB3, 0x0104, 0};
constexpr char16_t kRegion2Model[] = {0xAF55, 0x0102, 0};
constexpr char16_t kRegion45Model[] = {0x8474, 0x0103, 0};
constexpr char16_t kEndModel[] = {0x24DA, 0x0100, 0};

constexpr u32 kSeqDone = 0x35E6AE29, kSeqArea = 0xD08981E2;
constexpr u32 kSeqWin = 0xEED59343, kSeqDraw = 0x36375250, kSeqLoss = 0x3000A470;
constexpr u32 kSeqSoloWin = 0x31E4DA33, kSeqSecond = 0xEFFC3528;
constexpr u32 kSeqEndBoth = 0xCB8A2E7F, kSeqEndFirst = 0xB23844D1;
// Reward entries lie back to back, kEntryWords words each, so entry 2 starts at word 16. The first
// word of an entry is its kind; kSummary gets its own wording when it is the sole entry.
constexpr u32 kEntryWords = 8, kSummary = 4;
constexpr u32 kChatKind = 10;

// Owns the model and the light, which Release closes. A null model means nothing is playing, which
// both Draw and the check timer rely on. The drawn list is scratch space, filled and emptied
// within one Draw.
struct Banner : UiCtlSceneInstance {
    HModel model = nullptr;
    HGrLight light = nullptr;
    ModelRenderList drawn;
};

u32 PartyFlag() {
    return PyCliGetPartyOption();
}

// The bound check comes first because the map id indexes the mission table. Callers must cope with
// null: the region then becomes ~0u and the map's name falls back to text 3.
const u32* MapRow() {
    const u32 map = MsCliGetMapId();
    return map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

// Answers a text id, not a text. Kinds 1 to 3 have a name of their own; anything else, kSummary
// included, falls back to text 3.
u32 KindName(u32 kind) {
    return kind >= 1 && kind <= 3 ? ConstCharGetTextE(kind) : 3;
}

// May be called at any time, also twice in a row: closed handles are set to null, so neither is
// closed again. The timer is killed too, or the old model's expiry would release a model started
// after it.
void Release(Banner* b) {
    FrameKillTimer(b->frameId, kGmCompleteTimerModel);
    if (b->model) HandleClose(b->model);
    if (b->light) HandleClose(b->light);
    b->model = nullptr;
    b->light = nullptr;
    b->drawn.clear();
}

// Releases the running model before anything can fail, so a completion without a model, or with
// one that cannot be loaded, leaves no earlier celebration on screen. The new handle is stored in
// the banner only after its sequence was found.
void ShowModel(Banner* b, const char16_t* name, u32 sequence) {
    Release(b);
    if (!name) return;
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(name, origin, 18, nullptr);
    if (!model) {
        LogPrintA(2, "GmQuestComplete: the banner model is missing");
        return;
    }
    u32 count = 0, first = 0;
    ModelFindSequence(model, sequence, &count, &first);
    if (!count) {
        LogPrintA(2, "GmQuestComplete: the banner model has no sequence %08x", sequence);
        // The banner does not hold this model yet, so Release could not close it; it has to be
        // closed here.
        HandleClose(model);
        return;
    }
    // The query answers the sequence's own value word, not whether it found it.
    ModelSequenceInfo seq{};
    ModelQuerySequence(model, first, &seq);
    ModelPlaySequence(model, sequence, 4);
    static constexpr u8 kWhite[3] = {255, 255, 255};
    b->model = model;
    b->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1.0f);
    if (b->light) {
        GrLightSetDirection(b->light, Vec3{1, -1, 1}, 0);
        GrLightSetColor(b->light, kWhite, 0.5f);
        // The light stays off between frames. Draw switches it on for its own rendering and off
        // again, so it does not shine on other scenes.
        GrLightDisable(b->light);
    }
    // Ends the show after one run of the sequence: when the timer fires, Expire releases model and
    // light.
    FrameSetTimer(b->frameId, kGmCompleteTimerModel, seq.length);
}

// Replaces one text panel and restarts its hold time. The old timer and the old child go first,
// because the new panel takes over the same child id and an old timer would cut it short. A null
// or improperly coded text stops after that clearing, so passing null is the way to remove a
// panel. The answer is the new frame, or 0 when there is none.
u32 Panel(u32 frame, u32 id, u32 style, const u16* text, u32 timer) {
    FrameKillTimer(frame, timer);
    if (const u32 old = FrameGetChild(frame, id)) FrameDestroy(old);
    if (!text || !GmLabelCoded(TextChars(text))) return 0;
    const u32 p = FrameCreate(frame, style, id, CtlTextMlProc, uintptr_t(text), nullptr);
    if (!p) return 0;
    FrameSetMouseFlags(p, 0, ~0u);
    FramePushHandler(p, UiCtlTipProc, 0);
    FrameFade(p, 0, 1, 1.0f, 4);
    FrameSetTimer(frame, timer, kGmCompleteHold);
    FrameQueueLayout(frame);
    return p;
}

void Title(u32 frame, const char16_t* title) {
    const u16* t = reinterpret_cast<const u16*>(title);
    // The chat repeats the title only if the panel was created, so a null or uncoded title leaves
    // no chat line either.
    if (Panel(frame, kGmCompleteTitle, 0x20100, t, kGmCompleteTimerTitle)) CommCliShowText(kChatKind, t);
}

// Shows all rewards in one panel, and with chat set also writes them to the chat: a sole summary
// as the panel's own text, other rewards as one line per entry that also names the map. Without
// rewards it just clears the panel left by an earlier completion.
void Rewards(u32 frame, const u32* rewards, u32 count, bool chat) {
    if (!count || !rewards) {
        Panel(frame, kGmCompleteRewards, 0x100, nullptr, kGmCompleteTimerRewards);
        return;
    }
    const std::u16string built = GmQuestCompleteRewardsText(rewards, count);
    if (!Panel(frame, kGmCompleteRewards, 0x100, reinterpret_cast<const u16*>(built.c_str()), kGmCompleteTimerRewards))
        LogPrintA(2, "GmQuestComplete: the rewards built no text");
    if (!chat) return;
    if (count == 1 && rewards[0] == kSummary) {
        if (!built.empty()) CommCliShowText(kChatKind, reinterpret_cast<const u16*>(built.c_str()));
        return;
    }
    const u32* row = MapRow();
    const std::u16string map = TextChars(TextGet(row ? row[29] : 3));
    for (u32 i = 0; i < count; ++i) {
        const u32* e = rewards + i * kEntryWords;
        const std::u16string kind = TextChars(TextGet(KindName(e[0])));
        CommCliShowText(kChatKind, TextFormat(33632, {TextNum(1, e[1]), TextNum(2, e[2]), TextNum(3, e[3]),
                                                      TextCoded(10, reinterpret_cast<const u16*>(kind.c_str())),
                                                      TextCoded(11, reinterpret_cast<const u16*>(map.c_str()))}));
    }
}

// Handles one completion from payload to screen. The order of the parts also sets the order in the
// chat: title, then the two flag lines, then the rewards.
void Show(Banner* b, u32 code, uintptr_t payload) {
    GmCompletion c{};
    if (!GmQuestCompleteRead(code, payload, &c)) {
        LogPrintA(2, "GmQuestComplete: a completion without its payload");
        return;
    }
    // A list can announce entries without carrying any. Zeroing the count here means the later
    // steps need not tell the two cases apart.
    if (c.count && !c.rewards) c.count = 0;
    const GmCompleteBanner banner = GmQuestCompleteBannerFor(code, c);
    ShowModel(b, banner.model, banner.sequence);
    Title(b->frameId, c.title);
    if (code == UI_MSG_SERVER_RECORD_152) {
        // The two low bits of word4 are independent: a value of 3 writes both lines, 1 the first,
        // 2 the second. They are written even if no model fits the completion.
        if (c.word4 & 1) CommCliShowText(kChatKind, TextGet(1235));
        if (c.word4 & 2) CommCliShowText(kChatKind, TextGet(1236));
    }
    Rewards(b->frameId, c.rewards, c.count, banner.chat);
}

// Renders the model with a camera and light of its own. Both early exits lie before the first
// push, so the view transform, the model view and the fog are each popped again on every path that
// pushed them.
void Draw(Banner* b, float seconds) {
    if (!b->model || !b->light) return;
    FrameSetPerspective(b->frameId, 1.309f, 1000);
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_VIEW);
    // The eye sits 250 units along y and slightly off in z, looking at the origin where ShowModel
    // placed the model. Up is negative z, so models are expected to stand with their heads toward
    // smaller z.
    const float eye[3] = {0, 250, -35}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    const FrGraphicsServices& gr = FrGr();
    const u32 black = 0;
    gr.GrDeviceClear(nullptr, 2, &black);
    GrLightEnable(b->light);
    b->drawn.clear();
    ModelPushView();
    float ray[3];
    GrTransScreenToRay(ray, 0, 0);
    ModelViewChanged(eye[0], eye[1], eye[2], ray[0], ray[1], ray[2]);
    ModelRender(b->model, &b->drawn, seconds, 0);
    ModelPopView();
    if (!b->drawn.empty()) {
        gr.GrModelsSetView(u32(b->drawn.size()), b->drawn.data());
        // The fog of the world around would tint the model, so it is replaced for this one render
        // and put back after it.
        GrDevicePushFog(nullptr);
        GrDeviceSetFog(nullptr, &black, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        gr.GrDeviceRender(nullptr, u32(b->drawn.size()), b->drawn.data(), 0);
        GrDevicePopFog(nullptr);
    }
    b->drawn.clear();
    GrLightDisable(b->light);
    GrTransPop(GR_TRANS_VIEW, 1);
}

// Places both panels centred between the cinematic bars; y grows upward. With a client height of
// 1000, a bar of 100 and a title 40 high, the title's lower edge lies at 790 and its upper edge at
// 830, 70 below the top bar. The rewards start 60 above the bottom bar.
void Layout(u32 frame, const FrSizeMsg* m) {
    if (!m) return;
    const float bar = GmCinematicEffectsBarHeight();
    if (const u32 t = FrameGetChild(frame, kGmCompleteTitle)) {
        const FrSizeF s = FrameMeasure(t, {m->clientWidth, m->clientHeight});
        FrameSetRect(t, {(m->clientWidth - s.w) / 2, m->clientHeight - bar - 70 - s.h}, s);
    }
    if (const u32 r = FrameGetChild(frame, kGmCompleteRewards)) {
        const FrSizeF s = FrameMeasure(r, {m->clientWidth, m->clientHeight});
        FrameSetRect(r, {(m->clientWidth - s.w) / 2, bar + 60}, s);
    }
}

// Killing the timer first makes each of them fire once; the check arms itself anew as long as
// something is left. The panels are not removed at once but faded, and the check keeps the banner
// alive while either child still exists.
void Expire(Banner* b, u32 id) {
    const u32 frame = b->frameId;
    FrameKillTimer(frame, id);
    switch (id) {
        case kGmCompleteTimerModel: Release(b); break;
        case kGmCompleteTimerTitle:
        case kGmCompleteTimerRewards:
            if (const u32 p = FrameGetChild(frame, id == kGmCompleteTimerTitle ? kGmCompleteTitle : kGmCompleteRewards)) {
                FrameFade(p, 1, 0, 1.0f, 1);
            }
            break;
        case kGmCompleteTimerCheck:
            if (!b->model && !FrameGetChild(frame, kGmCompleteTitle) && !FrameGetChild(frame, kGmCompleteRewards))
                FrameDestroy(frame);
            else
                FrameSetTimer(frame, kGmCompleteTimerCheck, 1.0f);
            break;
        default: break;
    }
}

// Used both to register and to dispatch. A code added here also needs a case in
// GmQuestCompleteRead and one in GmQuestCompleteBannerFor, or Show logs it and stops.
constexpr u32 kCodes[] = {UI_MSG_SERVER_RECORD_79, UI_MSG_SERVER_RECORD_109, UI_MSG_LIST_SHOW, UI_MSG_SERVER_RECORD_152,
                          UI_MSG_SERVER_BIT};

class CBanner : public Banner {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        GmLabelFillParent(frameId);
        for (u32 code : kCodes) FrameRegisterNotify(frameId, code);
        FrameSetTimer(frameId, kGmCompleteTimerCheck, 1.0f);
    }
    void OnDetach() override { Release(this); }
    void OnCacheDraw(uintptr_t w) override {
        if (w) Draw(this, reinterpret_cast<const FrCacheDrawMsg*>(w)->seconds);
    }
    void OnSize(uintptr_t w) override { Layout(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    // The check may destroy the banner: nothing of it is touched after.
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w)) Expire(this, t->id);
    }
    void OnChildNotify(uintptr_t w) override {
        // A panel's decoded text changes its size.
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == CTL_TEXT_ML_NOTIFY_DECODED)
            FrameQueueLayout(frameId);
    }
    // Nothing past the completions goes further.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        for (u32 code : kCodes)
            if (code == info->code) Show(this, code, w);
        return 0;
    }
};

}  // namespace

// The payload's type follows from the code alone, so a wrong pairing would read foreign memory.
// Title and rewards in the result point into the payload's data and must not be kept beyond the
// notification. For null arguments or an unknown code the answer is 0 and out stays untouched.
u32 GmQuestCompleteRead(u32 code, uintptr_t w, GmCompletion* out) {
    if (!w || !out) return 0;
    switch (code) {
        case UI_MSG_SERVER_RECORD_79:
        case UI_MSG_SERVER_RECORD_109: {
            const auto* r = reinterpret_cast<const CharMsgValueRecord*>(w);
            *out = {nullptr, r->present && r->record ? 1u : 0u, r->record, 0, 0};
            return 1;
        }
        case UI_MSG_LIST_SHOW: {
            const auto* r = reinterpret_cast<const CharMsgList*>(w);
            *out = {r->text, r->count, r->records, r->kind, 0};
            return 1;
        }
        case UI_MSG_SERVER_RECORD_152: {
            // The two flag words swap places here: flags2 becomes word3 and flags1 becomes word4.
            // The banner choice and the chat lines both depend on that order.
            const auto* r = reinterpret_cast<const CharMsgFlaggedRecord*>(w);
            *out = {nullptr, r->present && r->record ? 1u : 0u, r->record, r->flags2, r->flags1};
            return 1;
        }
        case UI_MSG_SERVER_BIT: {
            const auto* r = reinterpret_cast<const ChCliServerBit*>(w);
            *out = {nullptr, r->one && r->values ? 1u : 0u, r->values, 0, 0};
            return 1;
        }
        default: return 0;
    }
}

// Chooses by code, then by the map's region and the party option. Each break leads to the log line
// at the end and a banner without a model whose rewards still reach the chat; an unknown code gets
// neither.
GmCompleteBanner GmQuestCompleteBannerFor(u32 code, const GmCompletion& c) {
    const u32* row = MapRow();
    // Without a map row the region matches none of the values tested below, so the cases that need
    // a region fall through to the log.
    const u32 region = row ? row[1] : ~0u;
    const bool party = PartyFlag() != 0;
    switch (code) {
        case UI_MSG_SERVER_RECORD_79: return {kQuestModel, kSeqDone, 0};
        case UI_MSG_SERVER_RECORD_109: return {kMissionModel, kSeqDone, 1};
        case UI_MSG_SERVER_BIT: return {kPartyModel, kSeqArea, 1};
        case UI_MSG_LIST_SHOW: {
            const u32 outcome = c.word3;
            // The outcome is used as outcome - 1 to index tables of three, so it must lie in 1 to
            // 3. Outcome 2, for example, picks kSeq[1], the draw.
            if (outcome < 1 || outcome > 3) break;
            if (party) {
                if (region != 2 && region != 4 && region != 5) break;
                static constexpr u32 kSeq[3] = {kSeqWin, kSeqDraw, kSeqLoss};
                return {kPartyModel, kSeq[outcome - 1], 1};
            }
            const char16_t* model = region == 2 ? kRegion2Model : region == 4 || region == 5 ? kRegion45Model : nullptr;
            if (!model) break;
            static constexpr u32 kSeq[3] = {kSeqSoloWin, kSeqDraw, kSeqLoss};
            return {model, kSeq[outcome - 1], 1};
        }
        case UI_MSG_SERVER_RECORD_152: {
            if (region != 0 && region != 1) break;
            const u32 w3 = c.word3, w4 = c.word4;
            if (party) {
                // In a party the two words are merged: word3 = 2 with word4 = 1 gives 3 and plays
                // kSeqDraw, while a lone 1 plays kSeqWin and a lone 2 kSeqSecond.
                const u32 x = w3 | w4;
                if (!(x & 3)) break;
                return {kPartyModel, (x & 3) == 3 ? kSeqDraw : (x & 1) ? kSeqWin : kSeqSecond, 1};
            }
            if (!(w4 & 3)) break;
            // Outside a party word4 decides first and word3 refines it. Word4 = 1 with word3 = 2
            // plays kSeqEndBoth, with word3 = 0 kSeqWin. Bit 0 of word4 goes before bit 1, so
            // word4 = 3 takes this branch as well.
            if (w4 & 1) return {kEndModel, (w3 & 2) ? kSeqEndBoth : kSeqWin, 1};
            return {kEndModel, (w3 & 1) ? kSeqEndFirst : kSeqSecond, 1};
        }
        default: return {nullptr, 0, 0};
    }
    LogPrintA(2, "GmQuestComplete: completion %08x outside the known cases (region %u, words %u %u): no model", code,
              region, c.word3, c.word4);
    return {nullptr, 0, 1};
}

// Builds the coded text for the panel. A sole summary picks one of several formats by which of its
// numbers are set; otherwise a heading is followed by one formatted line per entry.
std::u16string GmQuestCompleteRewardsText(const u32* r, u32 count) {
    if (!r || !count) return {};
    const u16* summary = nullptr;
    if (count == 1 && r[0] == kSummary) {
        // The argument numbers stay tied to the word they come from. With a = 5, b = 0 and c = 2,
        // format 64899 gets 5 as argument 1 and 2 as argument 3, and no argument 2.
        const u32 a = r[1], b = r[2], c = r[3];
        if (!a) summary = TextGet(3);
        else if (b && c) summary = TextFormat(61803, {TextNum(1, a), TextNum(2, b), TextNum(3, c)});
        else if (b) summary = TextFormat(61802, {TextNum(1, a), TextNum(2, b)});
        else if (c) summary = TextFormat(64899, {TextNum(1, a), TextNum(3, c)});
        else summary = TextFormat(1237, {TextNum(1, a)});
        return summary ? std::u16string(TextChars(summary)) : std::u16string();
    }
    TextBuffer text;
    TextBufferSet(&text, 33631);
    for (u32 i = 0; i < count; ++i) {
        const u32* e = r + i * kEntryWords;
        if (e[0] == kSummary) LogPrintA(2, "GmQuestComplete: a summary among other rewards shows as a line");
        // Text 2 goes before every entry, the first included, so it parts the heading from the
        // list as well as the entries from each other.
        TextBufferAppend(&text, 2);
        TextBuffer kind;
        TextBufferSet(&kind, KindName(e[0]));
        TextBufferAppendFormat(&text, 33630, {TextNum(1, e[1]), TextNum(2, e[2]), TextNum(3, e[3]), TextCoded(10, kind.Ptr())});
    }
    return text.Count() ? std::u16string(TextChars(text.Ptr())) : std::u16string();
}

u32 GmQuestCompleteProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBanner>::Proc(info, w, l);
}

// Null both when the frame has no CBanner instance and when the banner plays no model.
void* GmQuestCompleteModel(u32 frame) {
    const CBanner* b = UiCtlInstanceOf<CBanner>(frame, GmQuestCompleteProc);
    return b ? b->model : nullptr;
}
