/*
 * Turns messages into wire bytes and back by following lists of format words, the first holding
 * the message's code and each later one describing a field. TableBuild checks formats through
 * FormatRecordSize and files them by code for Decode to look up, while Encode is handed its format
 * directly and does not repeat those checks. Encode and Decode walk words and fields in step, and
 * return to the words after an array count once per further element. The two game format lists are
 * built on first use and then only read.
 */
#include "LsCodec.h"

#include "base/rtl/ByteLe.h"
#include "client/AcctCliMsgTables.h"
#include "client/CharMsgTables.h"
#include "client/CiCliMsgTables.h"
#include "client/ChCliEventMsgTables.h"
#include "client/ChCliSkillMsgTables.h"
#include "client/ChCliStoreMsgTables.h"
#include "client/CommCliMsgTables.h"
#include "client/GdCliMsgTables.h"
#include "client/GuCliMsgTables.h"
#include "client/MsCliMsgTables.h"
#include "client/PyCliMsgTables.h"
#include "client/TrdCliMsgTables.h"
#include "client/ItCliMsgTables.h"
#include "engine/agent/AgMsgTables.h"

#include <cstdio>

namespace loopsrv {

namespace {
// A format word keeps the kind in bits 0 to 3, a shift in bits 4 to 7 and a size from bit 8 up:
// 0x102B is kind 11, shift 2, size 16.
u32 Kind(u32 w) { return w & 0xF; }
u32 Shift(u32 w) { return (w >> 4) & 0xF; }
u32 Size(u32 w) { return w >> 8; }

// The constant false lets a caller report and leave in one statement; functions that return a size
// follow the call with ", 0". A null reason drops the text.
bool Fail(std::string* reason, const char* text, u32 code) {
    if (reason) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s (code 0x%02X)", text, code);
        *reason = buf;
    }
    return false;
}

// Fixed wire width of kinds that have one; 0 for the others.
u32 FixedBytes(u32 w) {
    // Encode and Decode use this just for the byte-string kinds 2, 3, 5 and 9; they work out
    // integer widths themselves.
    switch (Kind(w)) {
    case 0: case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4: case 8: return Size(w);
    case 5: case 9: return Size(w);
    default: return 0;
    }
}
}  // namespace

Field Num(u32 v) {
    Field f;
    f.num = v;
    return f;
}
Field Bytes(std::vector<u8> b) {
    Field f;
    f.bytes = std::move(b);
    return f;
}
Field Text(std::u16string t) {
    Field f;
    f.text = std::move(t);
    return f;
}

// Adds up the unpacked record, which is roomier than the wire form: integers and counts take 4
// bytes, strings and counted blobs their full capacity. Returning 0 for a refusal is unambiguous,
// since the code alone already makes the size 4.
u32 FormatRecordSize(const GcMsgFormat& f, u32 limit, std::string* reason) {
    if (!f.words || f.count == 0) return Fail(reason, "empty format", 0), 0;
    const u32 code = f.words[0];
    u32 size = 4;
    bool pending = false;
    u32 pendingCap = 0;
    bool array = false;
    u32 arrayMax = 0, groupStart = 0;
    for (u32 i = 1; i < f.count; ++i) {
        const u32 w = f.words[i];
        const u32 k = Kind(w), n = Size(w);
        // Encode and Decode remember a single pending length, so the blob has to come straight
        // after its count.
        if (pending && k != 6 && k != 10) return Fail(reason, "count not followed by its blob", code), 0;
        switch (k) {
        case 0: case 1: size += 4; break;
        case 2: size += 8; break;
        case 3: size += 12; break;
        case 4: case 8:
            // An integer may be 1 to 4 bytes on the wire, yet it fills a 4-byte slot in the
            // record.
            if (n < 1 || n > limit || n > 4) return Fail(reason, "bad integer size", code), 0;
            size += 4;
            break;
        case 5: case 9:
            if (n < 1 || n > limit) return Fail(reason, "bad blob size", code), 0;
            size += n;
            break;
        case 11: {
            // The count is in elements and the shift turns it into bytes: size 16 with shift 2
            // allows 64 bytes. A 24-bit size shifted by up to 15 does not fit 32 bits, hence the
            // wider type before the limit test.
            const u64 c = u64(n) << Shift(w);
            if (c < 1 || c > limit) return Fail(reason, "bad count capacity", code), 0;
            size += 4;
            pending = true;
            pendingCap = u32(c);
            break;
        }
        case 6: case 10:
            if (!pending) return Fail(reason, "blob without count", code), 0;
            size += pendingCap;
            pending = false;
            break;
        case 7:
            // n counts 16-bit units, so it is held against half of the byte limit.
            if (n < 1 || n > limit / 2 || (n & 1) || Shift(w) != 1)
                return Fail(reason, "bad string size", code), 0;
            size += 2 * n;
            break;
        case 12:
            if (array) return Fail(reason, "second array", code), 0;
            if (n < 1 || n > 128) return Fail(reason, "bad array size", code), 0;
            size += 4;
            array = true;
            arrayMax = n;
            // No word closes an array group: it runs from here to the end of the format. That is
            // why a format can have just one array.
            groupStart = size;
            break;
        default: return Fail(reason, "bad field kind", code), 0;
        }
    }
    // Catches a count in the last word, which the test inside the loop never gets to see.
    if (pending) return Fail(reason, "count at the end", code), 0;
    if (array) {
        const u32 group = size - groupStart;
        if (group == 0) return Fail(reason, "empty array group", code), 0;
        size += arrayMax * group;
    }
    return size;
}

// Refills *out from empty. After a failure it still holds the formats accepted so far, so the
// caller should discard it. Entries keep the pointer to the format's words, not a copy, so those
// words must outlive the table.
bool TableBuild(const GcMsgFormat* formats, u32 count, u32 limit, Table* out, std::string* reason) {
    out->byCode.clear();
    out->fieldLimit = limit;
    for (u32 i = 0; i < count; ++i) {
        const GcMsgFormat& f = formats[i];
        const u32 size = FormatRecordSize(f, limit, reason);
        if (!size) return false;
        if (size > 8192) return Fail(reason, "record above 8192 bytes", f.words[0]);
        const u32 code = f.words[0] & 0xFFFF;
        // The code is the index, and the gaps become entries with count 0: codes 3 and 9 alone
        // give ten slots, eight of them empty.
        if (code >= out->byCode.size()) out->byCode.resize(code + 1, GcMsgFormat{nullptr, 0});
        if (out->byCode[code].count) return Fail(reason, "code registered twice", code);
        out->byCode[code] = f;
    }
    return true;
}

const GcMsgFormat* TableFind(const Table& t, u32 code) {
    if (code >= t.byCode.size() || !t.byCode[code].count) return nullptr;
    return &t.byCode[code];
}

// Appends to *out without clearing it, and a false return leaves the bytes written up to that
// point, which the caller must drop.
bool Encode(const GcMsgFormat& f, const Msg& msg, std::vector<u8>* out, bool unchecked) {
    std::vector<u8>& o = *out;
    // Lowest byte first: put(0x1234, 2) appends 34 12.
    auto put = [&](u32 v, u32 bytes) {
        for (u32 b = 0; b < bytes; ++b) o.push_back(u8(v >> (8 * b)));
    };
    put(f.words[0], 2);
    size_t fi = 0;
    u32 pendingLen = 0;
    u32 groupStart = 0, elementsLeft = 0;
    u32 i = 1;
    while (i < f.count) {
        const u32 w = f.words[i];
        const u32 k = Kind(w), n = Size(w);
        // Too few fields end here; too many are caught by the comparison at the end.
        if (fi >= msg.fields.size()) return false;
        const Field& v = msg.fields[fi++];
        switch (k) {
        case 0: case 1: case 4: case 8:
            put(v.num, k <= 1 ? 4 : n);
            break;
        case 2: case 3: case 5: case 9: {
            const u32 len = FixedBytes(w);
            if (v.bytes.size() != len) return false;
            o.insert(o.end(), v.bytes.begin(), v.bytes.end());
            break;
        }
        case 11:
            // unchecked lifts the format's maximum but not the width of the wire field, so a count
            // above 0xFFFF still fails.
            if (v.num > 0xFFFF || (!unchecked && v.num > n)) return false;
            put(v.num, 2);
            pendingLen = v.num << Shift(w);
            break;
        case 6: case 10:
            if (v.bytes.size() != pendingLen) return false;
            o.insert(o.end(), v.bytes.begin(), v.bytes.end());
            break;
        case 7:
            // A string of size n carries at most n - 1 units: size 20 accepts 19 and refuses 20.
            if (v.text.size() > 0xFFFF || (!unchecked && v.text.size() >= n)) return false;
            put(u32(v.text.size()), 2);
            for (char16_t c : v.text) put(c, 2);
            break;
        case 12:
            if (v.num > 0xFF || (!unchecked && v.num > n)) return false;
            put(v.num, 1);
            // The group reaches the end of the format, so with no elements there are no more words
            // to visit and the message is complete.
            if (v.num == 0) return fi == msg.fields.size();
            groupStart = i + 1;
            elementsLeft = v.num - 1;
            break;
        default: return false;
        }
        ++i;
        // The pass under way covers the first element, so a count of 3 sets elementsLeft to 2 and
        // jumps back twice.
        if (i == f.count && elementsLeft) {
            --elementsLeft;
            i = groupStart;
        }
    }
    return fi == msg.fields.size();
}

// Keeps no progress between calls. After NeedMore the caller must pass the same bytes again with
// more behind them, and *msg may be half filled. *used is written just on Ok.
DecodeResult Decode(const Table& t, const u8* data, size_t length, Msg* msg, size_t* used,
                    std::string* reason) {
    size_t p = 0;
    // p moves only past bytes already tested, so it never exceeds length and the subtraction
    // cannot wrap.
    auto have = [&](size_t n) { return length - p >= n; };
    if (!have(2)) return DecodeResult::NeedMore;
    const u32 code = LeGet16(data);
    p = 2;
    const GcMsgFormat* f = TableFind(t, code);
    // The format is the one source of a message's length, so an unknown code cannot be skipped and
    // has to be Bad.
    if (!f) {
        Fail(reason, "no entry for the code", code);
        return DecodeResult::Bad;
    }
    msg->code = code;
    msg->fields.clear();
    u32 pendingLen = 0;
    u32 groupStart = 0, elementsLeft = 0;
    u32 i = 1;
    while (i < f->count) {
        const u32 w = f->words[i];
        const u32 k = Kind(w), n = Size(w);
        Field v;
        switch (k) {
        case 0: case 1: case 4: case 8: {
            const u32 len = k <= 1 ? 4 : n;
            if (!have(len)) return DecodeResult::NeedMore;
            for (u32 b = 0; b < len; ++b) v.num |= u32(data[p + b]) << (8 * b);
            p += len;
            break;
        }
        case 2: case 3: case 5: case 9: {
            const u32 len = FixedBytes(w);
            if (!have(len)) return DecodeResult::NeedMore;
            v.bytes.assign(data + p, data + p + len);
            p += len;
            break;
        }
        case 11:
            if (!have(2)) return DecodeResult::NeedMore;
            v.num = LeGet16(data + p);
            p += 2;
            // Tested before waiting for the blob, so an excessive count is reported at once
            // instead of as NeedMore.
            if (v.num > n) {
                Fail(reason, "count above its maximum", code);
                return DecodeResult::Bad;
            }
            pendingLen = v.num << Shift(w);
            break;
        case 6: case 10:
            if (!have(pendingLen)) return DecodeResult::NeedMore;
            v.bytes.assign(data + p, data + p + pendingLen);
            p += pendingLen;
            break;
        case 7: {
            if (!have(2)) return DecodeResult::NeedMore;
            const u32 c = LeGet16(data + p);
            if (c >= n) {
                Fail(reason, "string length above its maximum", code);
                return DecodeResult::Bad;
            }
            // p still stands on the length prefix here, which is why its 2 bytes are part of the
            // test.
            if (!have(2 + 2 * size_t(c))) return DecodeResult::NeedMore;
            p += 2;
            for (u32 u = 0; u < c; ++u, p += 2) v.text.push_back(char16_t(LeGet16(data + p)));
            break;
        }
        case 12:
            if (!have(1)) return DecodeResult::NeedMore;
            v.num = data[p++];
            if (v.num > n) {
                Fail(reason, "array count above its maximum", code);
                return DecodeResult::Bad;
            }
            // The array count stores its own field and bypasses the shared tail below, because a
            // count of zero must finish the message before any group word is read.
            msg->fields.push_back(std::move(v));
            if (msg->fields.back().num == 0) {
                *used = p;
                return DecodeResult::Ok;
            }
            groupStart = i + 1;
            elementsLeft = msg->fields.back().num - 1;
            ++i;
            continue;
        default:
            Fail(reason, "bad field kind in the table", code);
            return DecodeResult::Bad;
        }
        msg->fields.push_back(std::move(v));
        ++i;
        if (i == f->count && elementsLeft) {
            --elementsLeft;
            i = groupStart;
        }
    }
    *used = p;
    return DecodeResult::Ok;
}

std::string MsgText(const Msg& m) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%02X {", m.code);
    std::string s = buf;
    for (size_t i = 0; i < m.fields.size(); ++i) {
        const Field& f = m.fields[i];
        if (i) s += ", ";
        // A field does not record its kind, so the filled member decides the form. An empty blob
        // or string therefore prints as its num, 0.
        if (!f.bytes.empty()) {
            std::snprintf(buf, sizeof buf, "[%zu bytes]", f.bytes.size());
            s += buf;
        } else if (!f.text.empty()) {
            s += '"';
            for (char16_t c : f.text) s += (c >= 0x20 && c < 0x7F && c != '"') ? char(c) : '?';
            s += '"';
        } else {
            std::snprintf(buf, sizeof buf, "%u", f.num);
            s += buf;
        }
    }
    return s + "}";
}

const std::vector<GcMsgFormat>& GameSendFormats() {
    // Built once, on the first call, and the reference stays good for the rest of the program.
    // Joining the modules' lists lets one TableBuild take them all, where a code used by two
    // modules is refused.
    static const std::vector<GcMsgFormat> formats = [] {
        std::vector<GcMsgFormat> f(std::begin(kGcGameSendFormats), std::end(kGcGameSendFormats));
        f.insert(f.end(), std::begin(kAgSendFormats), std::end(kAgSendFormats));
        f.insert(f.end(), std::begin(kMsSendFormats), std::end(kMsSendFormats));
        f.insert(f.end(), std::begin(kChSendFormats), std::end(kChSendFormats));
        f.insert(f.end(), std::begin(kChSkillSendFormats), std::end(kChSkillSendFormats));
        f.insert(f.end(), std::begin(kCommSendFormats), std::end(kCommSendFormats));
        f.insert(f.end(), std::begin(kTrdSendFormats), std::end(kTrdSendFormats));
        f.insert(f.end(), std::begin(kPySendFormats), std::end(kPySendFormats));
        f.insert(f.end(), std::begin(kGuSendFormats), std::end(kGuSendFormats));
        f.insert(f.end(), std::begin(kEvSendFormats), std::end(kEvSendFormats));
        f.insert(f.end(), std::begin(kItSendFormats), std::end(kItSendFormats));
        f.insert(f.end(), std::begin(kCiSendFormats), std::end(kCiSendFormats));
        return f;
    }();
    return formats;
}

const std::vector<GcMsgFormat>& GameRecvFormats() {
    // Built like the send list, but it also takes the Acct, ChStore and Gd tables, which have no
    // counterpart there.
    static const std::vector<GcMsgFormat> formats = [] {
        std::vector<GcMsgFormat> f(std::begin(kGcGameRecvFormats), std::end(kGcGameRecvFormats));
        f.insert(f.end(), std::begin(kAgRecvFormats), std::end(kAgRecvFormats));
        f.insert(f.end(), std::begin(kMsRecvFormats), std::end(kMsRecvFormats));
        f.insert(f.end(), std::begin(kChRecvFormats), std::end(kChRecvFormats));
        f.insert(f.end(), std::begin(kChSkillRecvFormats), std::end(kChSkillRecvFormats));
        f.insert(f.end(), std::begin(kCommRecvFormats), std::end(kCommRecvFormats));
        f.insert(f.end(), std::begin(kAcctRecvFormats), std::end(kAcctRecvFormats));
        f.insert(f.end(), std::begin(kTrdRecvFormats), std::end(kTrdRecvFormats));
        f.insert(f.end(), std::begin(kPyRecvFormats), std::end(kPyRecvFormats));
        f.insert(f.end(), std::begin(kGuRecvFormats), std::end(kGuRecvFormats));
        f.insert(f.end(), std::begin(kEvRecvFormats), std::end(kEvRecvFormats));
        f.insert(f.end(), std::begin(kItRecvFormats), std::end(kItRecvFormats));
        f.insert(f.end(), std::begin(kChStoreRecvFormats), std::end(kChStoreRecvFormats));
        f.insert(f.end(), std::begin(kGdRecvFormats), std::end(kGdRecvFormats));
        f.insert(f.end(), std::begin(kCiRecvFormats), std::end(kCiRecvFormats));
        return f;
    }();
    return formats;
}

}  // namespace loopsrv
