/*
 * Shows a speech bubble over an agent, with a tail that points at the agent. A child text control
 * decodes the coded text; when it reports back, the result is cleaned, filtered and kept for
 * painting, and until then Layout keeps the bubble hidden. A timer, set from the record or from
 * the reading time, starts the fade that ends the bubble. The uncleaned text is kept as well, so a
 * change of the chat filter can redo the cleaning.
 */
#include "ui/overhead/AtMonolog.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/CtFilter.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/options/DlgOptGeneral.h"
#include "ui/overhead/AtBase.h"
#include "ui/world/GmApi.h"

namespace {

// "[name;code]" becomes "[name]"; the scan ends at the first opening bracket
// that does not complete that form, and the rest stays as it is.
void DropLinkCodes(std::u16string* t) {
    size_t at = 0;
    for (;;) {
        const size_t open = t->find(u'[', at);
        if (open == std::u16string::npos) return;
        const size_t semi = t->find(u';', open + 1);
        // The name and the code each need at least one character. In "[Axe;12] x" the brackets are
        // at 0 and 7 and the semicolon at 4; erasing 3 characters from 4 leaves "[Axe] x", and the
        // scan goes on at 5.
        if (semi == std::u16string::npos || semi < open + 2) return;
        const size_t close = t->find(u']', semi + 1);
        if (close == std::u16string::npos || close < semi + 2) return;
        t->erase(semi, close - semi);
        at = semi + 1;
    }
}

// Every "<p>" goes; the scan ends at the first '<' that starts anything else.
void DropParagraphTags(std::u16string* t) {
    size_t at = 0;
    for (;;) {
        const size_t lt = t->find(u'<', at);
        if (lt == std::u16string::npos) return;
        if (t->compare(lt, 3, u"<p>") != 0) return;
        t->erase(lt, 3);
        // The next tag may now stand where this one was, so the scan resumes at the same place:
        // "<p><p>Hi" becomes "Hi".
        at = lt;
    }
}

}  // namespace

void AtMonologClean(std::u16string* text, u32 filterLevel, u32 shorten) {
    const size_t source = text->size();
    DropLinkCodes(text);
    DropParagraphTags(text);
    std::vector<char16_t> filtered(text->size() + 1);
    // The output is read back at the input's length, so the buffer has room for that many
    // characters and a terminator. Filtering comes before the cut, so the filter sees whole words.
    CtFilterApply(text->c_str(), filterLevel, filtered.data());
    text->assign(filtered.data(), text->size());
    // The cut leaves 28 characters and three dots, 31 in all; a text of 31 characters or fewer
    // stays whole.
    if (shorten && text->size() >= 32) {
        text->resize(28);
        *text += u"...";
    }
    // Only the steps above change it, and none lengthens it; should one
    // ever do, the bubble keeps no more than the source gave.
    if (text->size() > source) text->resize(source);
}

namespace {

constexpr u32 kTextChild = 3;
constexpr u32 kBubbleFile = 144538;

class CAtMonolog : public CAtAvoid {
public:
    // Nothing shows before the text arrives.
    u32 Layout() override {
        if (!arrived) {
            if (!(flags & AT_HIDDEN)) Hide();
            return 0;
        }
        return CAtBase::Layout();
    }
    // source is the decoded text as it arrived; shown is the cleaned copy that is measured and
    // painted.
    std::u16string shown, source;
    bool arrived = false;
};

void Init(CAtMonolog* a, const AtMonologDesc* d) {
    KV_ASSERTM(d, "AtMonolog");
    a->agent = d->agent;
    if (d->shorten) a->flags |= AT_SHORTEN;
    // A given time runs from creation, before the text has arrived, and AT_TIMED keeps TextArrived
    // from replacing it with the reading time.
    if (d->displayMs) {
        FrameSetTimer(a->frameId, 0, float(d->displayMs) * 0.001f);
        a->flags |= AT_TIMED;
    }
    const u32 text = FrameCreate(a->frameId, 0x40001, kTextChild, CtlTextProc, 0, nullptr);
    CtlTextSetText(text, TextChars(d->text));
    const u32 white = 0xFFFFFFFF;
    CtlTextSetTint(text, &white);
    FrameRegisterNotify(a->frameId, UI_MSG_CHAT_FILTER_CHANGED);
    FrameEnable(a->frameId, 0);
    a->flags |= AT_ABOVE_HEAD;
    a->Hide();
}

void TextArrived(CAtMonolog* a) {
    TArray<char16_t> t;
    CtlTextGetText(FrameGetChild(a->frameId, kTextChild), &t);
    // Trailing zeros are dropped so that the length counts characters only.
    u32 n = t.Count();
    while (n && t[n - 1] == 0) --n;
    a->shown.assign(t.Ptr(), n);
    a->source = a->shown;
    AtMonologClean(&a->shown, PrGetChatFilterLevel(), a->flags & AT_SHORTEN);
    // The reading time is taken from the cleaned text, so a shortened bubble is timed by what it
    // shows.
    if (!(a->flags & AT_TIMED)) FrameSetTimer(a->frameId, 0, GmApiReadingTime(a->shown.c_str()));
    a->arrived = true;
    a->flags &= ~AT_HIDDEN;
    FrameShow(a->frameId, 1);
    // Content painted before the text arrived is dropped, so that the next paint includes it.
    FrameClearContent(a->frameId);
}

void Paint(CAtMonolog* a, const FrPaintInfo* p) {
    if (!(p->layers & 1)) return;
    const float rect[4] = {p->client.x0, p->client.y0, p->client.x1, p->client.y1};
    const float tail = AtMonologTailLeft(rect, a->anchor.x - a->position.x, a->rect[2] - a->rect[0]);
    AtMonologMesh mesh;
    AtMonologBuildMesh(rect, tail, &mesh);
    FrModelVertex v[24];
    for (u32 i = 0; i < 24; ++i) v[i] = {mesh.x[i], mesh.y[i], 0, mesh.u[i], mesh.v[i]};
    char16_t name[16];
    FileIdToName(kBubbleFile, name);
    if (HHandle texture = GrTextureLoad(name, 48)) {
        const u32 op = 7, value = 402;
        HHandle material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
        HandleClose(texture);
        HHandle model = FrModelBuild(v, 24, mesh.indices, 90, material);
        HandleClose(material);
        // White with the frame's alpha in the top byte: alpha 0.5 gives 127, so 0x7FFFFFFF.
        const u32 colour = 0xFFFFFF | u32(std::floor(FrameGetAlpha(a->frameId) * 255)) << 24;
        GrModelSetColor(model, &colour);
        FrameAddContent(a->frameId, 1, &model, 0);
        HandleClose(model);
    }
    // This stands outside the texture's block, so the text is painted even when the bubble's
    // texture does not load.
    if (!a->shown.empty())
        FrameAddText(a->frameId, a->shown.c_str(), u32(a->shown.size()), {0, 0, p->clientWidth, p->clientHeight}, 0, -1, 0,
                     0, nullptr, 6);
}

class CAtBubble : public CAtMonolog {
public:
    static void OnClassQuery(FrClassQuery* q) {
        if (q->outFlags) *q->outFlags |= 1;
    }
    void OnAttach(uintptr_t w) override {
        Init(this, reinterpret_cast<const AtMonologDesc*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0));
    }
    void OnPaint(uintptr_t w) override {
        if (w) Paint(this, reinterpret_cast<const FrPaintInfo*>(w));
    }
    void OnGetMargins(uintptr_t l) override {
        // The margin of 10 matches the bottom row of AtMonologBuildMesh, which holds the tail, and
        // the 4s match its corners. Change them together.
        if (l) *reinterpret_cast<FrRectF*>(l) = {4, 10, 4, 4};
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == kTextChild && n->code == CTL_TEXT_NOTIFY_DECODED)
            TextArrived(this);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        FrSizeF s{0, 0};
        if (!shown.empty())
            s = FrameMeasureText(frameId, shown.c_str(), u32(shown.size()),
                                 {0, 0, std::min(m->availableWidth, 256.0f), m->availableHeight}, 0, -1, 0);
        // An empty text still answers 2 by 2.
        FrameAnswerMeasure(w, {s.w + 2, s.h + 2});
    }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && t->id == 0)
            FrameFade(frameId, 1.0f, 0.0f, 1.0f, FR_FADE_DESTROY);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_CHAT_FILTER_CHANGED) return FrameDefProc(info, w, l);
        // Cleaning cannot be undone, so it starts again from source, with the level in the message
        // or else the stored preference. Before the text arrives source is empty and there is
        // nothing to redo.
        if (!source.empty()) {
            shown = source;
            AtMonologClean(&shown, w ? *reinterpret_cast<const u32*>(w) : PrGetChatFilterLevel(), flags & AT_SHORTEN);
            FrameClearContent(frameId);
        }
        return 0;
    }
};

}  // namespace

// Centres the 8 wide tail on the anchor but keeps it between the corners. In a bubble from 0 to
// 100, an anchor at 50 gives 46, one at 0 gives 4, and one at 200 gives 88, so the tail ends at 96
// where the right corner begins.
float AtMonologTailLeft(const float* r, float anchorOffset, float width) {
    float b = std::min(anchorOffset, width);
    if (b < 0) b = 0;
    const float d = std::min(b - 4, (r[2] - r[0]) - 12);
    return r[0] + std::max(d, 4.0f);
}

// Six columns by four rows make 24 vertices and 15 cells, hence 90 indices. The corners and the
// tail column keep their size and the columns between them stretch. f must lie from L + 4 to R -
// 12, as AtMonologTailLeft gives for a wide enough bubble, or the columns cross.
void AtMonologBuildMesh(const float* r, float f, AtMonologMesh* m) {
    const float L = r[0], B = r[1], R = r[2], T = r[3];
    const float xs[6] = {L, L + 4, f, f + 8, R - 4, R};
    const float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    const float ys[4] = {T, T - 4, B + 10, B};
    const float vs[4] = {0, 0.0625f, 0.84375f, 1};
    for (u32 c = 0; c < 6; ++c)
        for (u32 row = 0; row < 4; ++row) {
            const u32 i = c * 4 + row;
            m->x[i] = xs[c], m->u[i] = us[c], m->y[i] = ys[row], m->v[i] = vs[row];
        }
    u32 n = 0;
    for (u16 row = 0; row < 3; ++row)
        for (u16 c = 0; c < 5; ++c) {
            // Vertices are stored by column, so +1 is the next row down and +4 the next column.
            // Column 2, row 1 gives a = 9 and the triangles 9, 13, 14 and 9, 14, 10.
            const u16 a = u16(c * 4 + row), b = u16(a + 1), c2 = u16(a + 4), d = u16(a + 5);
            const u16 tri[6] = {a, c2, d, a, d, b};
            for (u16 x : tri) m->indices[n++] = x;
        }
}

u32 AtMonologProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAtBubble>::Proc(info, w, l);
}
