/*
 * Builds coded strings, either in buffers lent out by the thread's context or in a buffer the
 * caller owns. A ring builder checks its inputs, takes a buffer, encodes into it and returns a
 * pointer into that buffer. Taken buffers pile up in inUse until TextResetBuffers moves them back
 * to the free list. The settings kept in the same context are read by the decoder and the string
 * cache.
 */
#include "text/TextApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "text/TextContext.h"
#include "text/TextParser.h"

using namespace IText;

namespace {

void* ContextCreate() {
    return new Context;
}

// A buffer is in inUse or in freeBuffers, not in both, so the two loops delete each one once. The
// cache and the requests hold plain pointers to each other, but neither clean-up follows them.
void ContextDestroy(void* value) {
    Context* ctx = static_cast<Context*>(value);
    for (TextBuffer* b : ctx->inUse) delete b;
    for (TextBuffer* b : ctx->freeBuffers) delete b;
    CacheDestroy(ctx->cache);
    DecodeFreeAll(*ctx);
    delete ctx;
}

struct Registration {
    Registration() {
        PropRegisterCreate(kPropSlotText, ContextCreate);
        PropRegisterDestroy(kPropSlotText, ContextDestroy);
    }
} s_registration;

// The buffer joins inUse before the caller fills it, so the context owns it from the start. There
// is no limit on how many are taken between two resets.
TextBuffer* RingTake() {
    Context& ctx = Ctx();
    TextBuffer* b;
    if (!ctx.freeBuffers.empty()) {
        b = ctx.freeBuffers.front();
        ctx.freeBuffers.pop_front();
    } else {
        b = new TextBuffer;
    }
    ctx.inUse.push_back(b);
    b->SetCount(0);
    return b;
}

// A non-empty input must pass the strict check; the empty one is the lone 0.
void CheckMaybeEmpty(const u16* coded) {
    KV_ASSERTM(coded, "TextApi");
    if (*coded) TextCheckStrict(coded);
}

const u16* Finish(TArray<u16>* b) {
    TextCheckStrict(b->Ptr());
    return b->Ptr();
}

void CopyInto(TArray<u16>* b, const u16* coded) {
    const u16* end = TextEnd(coded);
    for (; coded < end; ++coded) b->Add(*coded);
}

// An empty buffer has nothing to check and counts as the start of a new string.
void CheckBuffer(const TextBuffer* buffer) {
    KV_ASSERTM(buffer, "TextBuffer");
    if (buffer->Count()) TextCheck(buffer->Ptr(), buffer->Ptr() + buffer->Count(), true);
}

}  // namespace

namespace IText {

Context& Ctx() {
    void* value = PropGet(kPropSlotText);
    if (!value) {
        // The default table has no constructor run; make its context on first use.
        value = ContextCreate();
        PropSet(kPropSlotText, value);
    }
    return *static_cast<Context*>(value);
}

}  // namespace IText

const u16* TextGet(u32 id) {
    return TextFormat(id, {});
}

const u16* TextFormat(u32 id, TextParams params) {
    TextBuffer* b = RingTake();
    TextEncodeId(b, id, params);
    return Finish(b);
}

const u16* TextFormatCoded(const u16* id, TextParams params) {
    TextBuffer* b = RingTake();
    TextEncodeCodedId(b, id, params);
    return Finish(b);
}

const u16* TextAppend(const u16* coded, u32 id) {
    return TextAppendFormat(coded, id, {});
}

// coded may itself be a ring string: RingTake hands out a buffer that is not in use, so the source
// stays intact while it is copied.
const u16* TextAppendFormat(const u16* coded, u32 id, TextParams params) {
    CheckMaybeEmpty(coded);
    TextBuffer* b = RingTake();
    CopyInto(b, coded);
    TextEncodeId(b, id, params);
    return Finish(b);
}

const u16* TextConcat(const u16* a, const u16* b) {
    CheckMaybeEmpty(a);
    // The second string gets no allowance for being empty, unlike the first.
    TextCheckStrict(b);
    TextBuffer* out = RingTake();
    CopyInto(out, a);
    TextEncodeConcat(out, b);
    return Finish(out);
}

const u16* TextBindParameter(const u16* coded, u32 firstTag, u32 lastTag, TextResolveProc resolver) {
    TextCheckStrict(coded);
    TextBuffer* b = RingTake();
    TextParserBind(b, coded, firstTag, lastTag, resolver);
    // The result is tested here instead of going through Finish: a bound string that does not pass
    // is dropped, and text id 0 is encoded in its place.
    if (!TextCheck(b->Ptr(), b->Ptr() + b->Count(), false)) {
        b->SetCount(0);
        TextEncodeId(b, 0, {});
    }
    return b->Ptr();
}

const u16* TextBufferSet(TextBuffer* buffer, u32 id) {
    return TextBufferSetFormat(buffer, id, {});
}

const u16* TextBufferSetFormat(TextBuffer* buffer, u32 id, TextParams params) {
    KV_ASSERTM(buffer, "TextBuffer");
    buffer->SetCount(0);
    TextEncodeId(buffer, id, params);
    return Finish(buffer);
}

const u16* TextBufferAppend(TextBuffer* buffer, u32 id) {
    return TextBufferAppendFormat(buffer, id, {});
}

const u16* TextBufferAppendFormat(TextBuffer* buffer, u32 id, TextParams params) {
    CheckBuffer(buffer);
    TextEncodeId(buffer, id, params);
    return Finish(buffer);
}

const u16* TextBufferConcat(TextBuffer* buffer, const u16* coded) {
    CheckBuffer(buffer);
    TextCheckStrict(coded);
    TextEncodeConcat(buffer, coded);
    return Finish(buffer);
}

void TextSetLanguage(u32 language) {
    KV_ASSERTM(language < kLanguageSlots, "TextApi");
    // Decode requests already started keep the language they copied at their start.
    Ctx().language = language;
}

u32 TextGetLanguage() {
    return Ctx().language;
}

void TextSetCharacterForm(u32 form) {
    Ctx().form = form;
}

void TextStep(u32 elapsedMs) {
    CacheStep(Ctx().cache, elapsedMs);
}

// Ends the life of the ring strings handed out so far. With 3 buffers free and 20 in use, 23
// become free and the 7 at the front are deleted, which leaves 16.
void TextResetBuffers() {
    Context& ctx = Ctx();
    for (TextBuffer* b : ctx.inUse) ctx.freeBuffers.push_back(b);
    ctx.inUse.clear();
    while (ctx.freeBuffers.size() > kFreeBuffersKept) {
        delete ctx.freeBuffers.front();
        ctx.freeBuffers.pop_front();
    }
}

u32 TextIsCodedString(const char16_t* text) {
    KV_ASSERTM(text, "TextApi");
    const u16* w = reinterpret_cast<const u16*>(text);
    // The first word is tested before TextEnd walks the text, so a string that cannot be coded is
    // turned away early.
    if (!TextIsValueWord(*w)) return 0;
    return TextCheck(w, TextEnd(w), false) ? 1 : 0;
}
