// Decode requests: a coded string is rewritten as its string records arrive,
// then fixed up and handed to the caller's callback.

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "net/crypt/CptApi.h"
#include "text/TextContext.h"
#include "text/TextParser.h"

namespace IText {

namespace {

// What codes 0 to 31 of a packed record stand for; code 0 ends the text.
constexpr char16_t kPackedChars[32] = {0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',
                                       u'n', u'u', u'm', u'(', u')', u'[', u']', u'<', u'>', u'%', u'#',
                                       u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n'};

void LogInvalid(const char16_t* first, const char16_t* end) {
    LogPrintA(2, "Invalid string:");
    char line[64];
    u32 used = 0;
    for (const char16_t* p = first; p < end; ++p) {
        used += StrPrintfA(line + used, sizeof line - used, "%04x ", u32(*p));
        // A unit prints as five characters, so a line is flushed after 8 units, at 40 characters,
        // within the 64 available.
        if (used >= 40 || p + 1 == end) {
            LogPrintA(2, "%s", line);
            used = 0;
        }
    }
}

// The record's text, ended by 0.
void Unpack(const u8* record, u32 size, u64 key, std::vector<char16_t>* text) {
    KV_ASSERTM(size >= 6, "TextDecode");
    u32 base = LeGet16(record + 2);
    u32 bits = record[4];
    u32 length = size - 6;
    std::vector<u8> payload(record + 6, record + size);
    // Key 0 means the payload is used as it is. Otherwise an RC4 key derived from the key's 8
    // little-endian bytes deciphers it; the header is not enciphered.
    if (key && length) {
        u8 keyBytes[8];
        LePut64(keyBytes, key);
        TArray<u8> digest;
        CptKeyDerive(kCptKeyRc4, 8, keyBytes, &digest);
        HCryptKey h = CptKeyCreate(kCptKeyRc4, digest.Count(), digest.Ptr());
        TArray<u8> plain;
        CptKeyCrypt(h, &plain, length, payload.data());
        HandleFree(h);
        payload.assign(plain.begin(), plain.end());
    }
    text->clear();
    // Base 0 with 16 bits marks plain 16-bit units, which bypass the code table.
    if (base == 0 && bits == 16 && length % 2 == 0) {
        for (u32 i = 0; i + 1 < length; i += 2) text->push_back(char16_t(LeGet16(&payload[i])));
        text->push_back(0);
    } else if (bits) {
        // One code more than fits whole, with zero bits supplied past the end. 5 bytes at 6 bits
        // give 40 / 6 + 1 = 7 codes, the last padded with two zero bits.
        u32 codes = length * 8 / bits + 1;
        u64 acc = 0;
        u32 have = 0, next = 0;
        for (u32 i = 0; i < codes; ++i) {
            while (have < bits) {
                acc |= u64(next < length ? payload[next] : 0) << have;
                ++next;
                have += 8;
            }
            // Codes are taken from the low end of acc. Codes from 32 up count from base: with base
            // 64, code 33 becomes 65, the letter A.
            u32 code = u32(acc & ((1u << bits) - 1));
            acc >>= bits;
            have -= bits;
            text->push_back(code < 32 ? kPackedChars[code] : char16_t(base + code - 32));
        }
        text->push_back(0);
    } else {
        text->push_back(0);
    }
    // The text ends at its first 0.
    for (size_t i = 0; i < text->size(); ++i)
        if (!(*text)[i]) {
            text->resize(i + 1);
            break;
        }
}

// Only for a request with nothing outstanding, as the next TextDecodeStart may take it at once.
void Release(Context& ctx, Request* r) {
    r->done = nullptr;
    r->context = nullptr;
    r->invalid = false;
    ctx.freeRequests.push_back(r);
}

// Must run before done and context are cleared, since the key is computed from them. Different
// pairs can share a key, so the entry is picked by its request pointer.
void Unhash(Context& ctx, Request* r) {
    if (!r->live) return;
    r->live = false;
    auto range = ctx.liveRequests.equal_range(RequestKey(r->done, r->context));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == r) {
            ctx.liveRequests.erase(it);
            return;
        }
}

// Takes one off the outstanding count; whoever brings it to 0 finishes the request.
void Complete(Request* r) {
    KV_ASSERTM(r->outstanding > 0, "TextDecode");
    if (--r->outstanding) return;
    Context& ctx = Ctx();
    if (!r->done) {
        Release(ctx, r);  // cancelled while its strings were on their way
        return;
    }
    TextBuffer& coded = r->buffers[r->current];
    std::vector<char16_t> text;
    Fixup(&text, coded.Ptr(), r->language, r->form);
    KV_ASSERTM(!text.empty() && text.back() == 0, "TextDecode");
    bool bad = false;
    // A control character other than a newline empties the whole text. The closing 0 is left out
    // of the test.
    for (size_t i = 0; i + 1 < text.size() && !bad; ++i) bad = text[i] < 32 && text[i] != u'\n';
    if (bad) LogInvalid(text.data(), text.data() + text.size());
    if (bad || r->invalid) text.assign(1, 0);
    // Out of the hash before the call: a cancel inside the callback finds nothing.
    TextDecodeDoneProc done = r->done;
    void* context = r->context;
    Unhash(ctx, r);
    if (done) done(context, text.data());
    // Released only after the callback, so a decode started inside it cannot be given this same
    // request. The text is a local here and ends with this call, so the callback must copy what it
    // wants to keep.
    Release(ctx, r);
}

}  // namespace

// Rewrites the coded string with the record's text in place of id, from one buffer into the other,
// then requests the ids this made ready. Its own count is given back last, after the new ones are
// added, so the request cannot finish early.
void DecodeArrive(Request* r, u32 id, const u8* bytes, u32 size) {
    Context& ctx = Ctx();
    // A cancelled request just counts down.
    if (!r->done) {
        Complete(r);
        return;
    }
    TextBuffer& coded = r->buffers[r->current];
    TextBuffer& next = r->buffers[r->current ^ 1];
    TextCheckStrict(coded.Ptr());
    u64 key = TextParserFindKey(coded.Ptr(), id);
    std::vector<char16_t> text;
    Unpack(bytes, size, key, &text);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] < STRING_CHAR_FIRST) {
            // No literal part may hold such a unit: the whole text is shown empty.
            LogInvalid(text.data(), text.data() + text.size());
            r->invalid = true;
            text.assign(1, 0);
            break;
        }
    // A rejected record is still substituted, as an empty text, so the remaining ids are worked
    // off and the count can reach 0.
    next.SetCount(0);
    std::vector<u32> ready;
    TextParserSubstitute(coded.Ptr(), id, text.data(), &next, &ready);
    r->current ^= 1;
    TextCheckStrict(next.Ptr());
    for (u32 readyId : ready) {
        ++r->outstanding;
        CacheRequest(ctx.cache, r->language, readyId, r);
    }
    Complete(r);
}

// allRequests owns the requests, whether free or live. Those still waiting are deleted without a
// callback.
void DecodeFreeAll(Context& ctx) {
    for (Request* r : ctx.allRequests) delete r;
    ctx.allRequests.clear();
    ctx.freeRequests.clear();
    ctx.liveRequests.clear();
}

}  // namespace IText

using namespace IText;

TextRequest* TextDecodeStart(const u16* coded, TextDecodeDoneProc done, void* context) {
    KV_ASSERTM(coded && done && TextIsValueWord(*coded), "TextDecode");
    Context& ctx = Ctx();
    Request* r;
    if (!ctx.freeRequests.empty()) {
        r = ctx.freeRequests.back();
        ctx.freeRequests.pop_back();
    } else {
        r = new Request;
        ctx.allRequests.push_back(r);
    }
    KV_ASSERTM(r->outstanding == 0, "TextDecode");
    r->done = done;
    r->context = context;
    r->live = true;
    ctx.liveRequests.emplace(RequestKey(done, context), r);
    r->current = 0;
    TextBuffer& b = r->buffers[0];
    b.SetCount(0);
    for (const u16* p = coded; p < TextEnd(coded); ++p) b.Add(*p);
    TextCheckStrict(b.Ptr());
    // Copied now, so a later change of the settings does not touch a running request.
    r->language = ctx.language;
    r->form = ctx.form;
    // This call holds one count of its own, so the request cannot finish while ids are still being
    // added. With two ids the count is 3; if CacheStep answers both it falls to 1, and the last
    // Complete runs the callback.
    r->outstanding = 1;
    std::vector<u32> ids;
    TextParserCollect(b.Ptr(), &ids);
    KV_ASSERTM(!ids.empty(), "TextDecode");
    for (u32 id : ids) {
        ++r->outstanding;
        CacheRequest(ctx.cache, r->language, id, r);
    }
    // No time passes, but strings in memory are answered and a file newly wanted gets its first
    // attempt.
    CacheStep(ctx.cache, 0);
    Complete(r);
    return reinterpret_cast<TextRequest*>(r);
}

void TextDecodeCancel(TextDecodeDoneProc done, void* context) {
    Context& ctx = Ctx();
    auto range = ctx.liveRequests.equal_range(RequestKey(done, context));
    std::vector<Request*> hit;
    for (auto it = range.first; it != range.second;) {
        Request* r = it->second;
        // The key is an exclusive or, so other pairs can share it: 0x30 with 0x05 gives the same
        // as 0x35 with 0. Both fields must match.
        if (r->done == done && r->context == context) {
            hit.push_back(r);
            it = ctx.liveRequests.erase(it);
        } else {
            ++it;
        }
    }
    // Cached strings may still list the request as a waiter, so it is not reused yet: with done
    // cleared, Complete releases it when the last answer arrives.
    for (Request* r : hit) {
        r->live = false;
        r->done = nullptr;
        r->context = nullptr;
        if (!r->outstanding) Release(ctx, r);
    }
}
