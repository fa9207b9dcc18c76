/*
 * Turns a failure into a coded text and shows it in a box that reports the user's answer to its
 * parent. For a failure record, UiErrorDescribe picks text ids, name, number and addresses,
 * UiErrorBuildText formats them, and UiErrorShowFor creates the frame; UiErrorShowCode starts from
 * a bare code instead. Special texts by record kind are tried first and the default text of the
 * code is the fallback. The box classes each host one child dialog and share the answer and close
 * path of CAnswerBox. Texts are handed over by pointer, often to buffers on the creator's stack.
 */
#include "ui/UiError.h"


#include <cstdio>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/DlgMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcReq.h"
#include "platform/io/ExeAddr.h"
#include "text/TextApi.h"
#include "ui/account/ActDlgAuth.h"
#include "ui/UiApi.h"
#include "ui/UiCtlDefInstance.h"
#include "client/MsCliGame.h"

namespace IUiError {
struct CodeText {
    u16 code;
    u32 text;
};
constexpr CodeText kDefaults[] = {
    {5, 1258},   {6, 1255},    {7, 1257},   {9, 1283},   {11, 1265},  {12, 1256},  {17, 1279},  {26, 1264},
    {34, 1302},  {35, 1282},   {41, 1266},  {43, 1267},  {44, 1268},  {45, 1271},  {47, 1281},  {49, 1263},
    {58, 1253},  {93, 1284},   {94, 1299},  {95, 1300},  {102, 1244}, {103, 1243}, {104, 1246}, {105, 1247},
    {107, 1254}, {116, 1288},  {119, 1250}, {120, 1248}, {121, 1249}, {122, 1251}, {125, 1297}, {126, 1298},
    {128, 81872}, {133, 1245}, {140, 1306}, {141, 1305}, {164, 1259}, {165, 1260}, {167, 31413}, {180, 61773},
    {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475},
    // The client's own codes for faults no server code names.
    {kGcResultUnreadable, kUiErrorTextUnreadable}, {kMsCliResultMapNotLoaded, kUiErrorTextMapNotLoaded},
};
constexpr u16 kGeneric[] = {3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241};

// A nested parameter the default text of a code carries.
u32 DefaultParam(u32 code) {
    // 0 means the default text stands alone. A code given a parameter here needs a default text
    // that takes tag 10, since both UiErrorShowCode and UiErrorBuildText then format with it.
    return code == 128 ? 81862 : code == 167 ? 31412 : 0;
}

// Portal sub-codes in runs: {first, last, first text}.
struct SubRun {
    // Both ends are inclusive, and the text ids rise in step with the sub-codes of a run.
    u16 first, last;
    u32 text;
};
// The search is linear, so rows need no sorting (1131 stands before 1023), but they must not
// overlap because the first match wins.
constexpr SubRun kSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1131, 1131, 38529}, {1023, 1032, 39401},
    {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534},
    {1081, 1082, 39452}, {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456},
    {1093, 1093, 39378}, {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833},
    {1129, 1129, 78168}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

u32 SubCodeText(s32 sub) {
    // Sub-code 1005 falls in the run 1001..1008 and gives 39379 + 4 = 39383. Sub-code 1033 lies in
    // a gap and gives 0, which sends the caller to the default text. Negative values match no run.
    for (const SubRun& r : kSubCodes)
        if (sub >= r.first && sub <= r.last) return r.text + u32(sub - r.first);
    return 0;
}

// Suspension texts by reason: {reason, text for hours, permanent text}.
struct Suspension {
    u8 reason;
    // The hours text is formatted with a number; the permanent text takes none.
    u32 hours, permanent;
};
constexpr Suspension kSuspensions[] = {
    {1, 1319, 1310},   {2, 1321, 1310},   {4, 1322, 1315},   {5, 1318, 1309},   {6, 1317, 1308},
    {7, 1316, 1307},   {10, 1320, 1310},  {12, 1324, 1310},  {13, 1325, 1310},  {14, 1326, 1310},
    {15, 1327, 1310},  {16, 1328, 1311},  {17, 1329, 1312},  {18, 1330, 1313},  {19, 1331, 1314},
    {20, 1323, 81870}, {21, 1333, 1310},  {22, 1334, 1310},  {25, 79423, 1310}, {26, 1323, 81875},
    {27, 1323, 81874}, {28, 85985, 1310}, {29, 88053, 88053}, {30, 88053, 88053},
};

// Bounded reads: false when the bytes are not all there.
bool Word(const u8* p, u32 length, u32 at, u32* out) {
    // Testing at against length first keeps length - at from wrapping below zero. On failure out
    // is left untouched, so callers must check the result or preset the variable.
    if (!p || at > length || length - at < 4) return false;
    *out = LeGet32(p + at);
    return true;
}

bool Address(const u8* p, u32 length, u32 at, u8* out) {
    if (!p || at > length || length - at < kUiErrorAddressBytes) return false;
    std::memcpy(out, p + at, kUiErrorAddressBytes);
    // An address of all zero bytes counts as absent, even though the bytes were there.
    for (u32 i = 0; i < kUiErrorAddressBytes; ++i)
        if (out[i]) return true;
    return false;
}

// An 8-bit name up to its terminator or the end of the bytes.
bool Name(const u8* p, u32 length, u32 at, char* out, u32 size) {
    // At least one byte must exist at the offset. A terminator right there still gives true with
    // an empty name, which UiErrorBuildText then treats as no name.
    if (!p || at >= length) return false;
    u32 n = 0;
    // n + 1 < size leaves room for the terminator, so a 64-byte buffer keeps at most 63 characters
    // and longer names are cut.
    for (u32 i = at; i < length && p[i] && n + 1 < size; ++i) out[n++] = char(p[i]);
    out[n] = 0;
    return true;
}

void SetDefault(UiErrorText* t, u32 code) {
    t->text = UiErrorDefaultText(code);
    t->param = DefaultParam(code);
}

// The special text of a record's kind; false when it has none (or the
// record is too short for it).
bool Special(const UiErrorRecord& r, u32 code, UiErrorText* t) {
    const u8* rec = r.record;
    const u8* data = r.data;
    // A false result sends UiErrorDescribe to the default text, so unknown kinds, unlisted codes
    // and records too short all end the same way.
    switch (r.kind) {
        case 13:
            // The assignment binds tighter than the comma, so this stores the text id and then
            // returns true; the same form is used throughout the switch.
            if (code == 22 && Name(data, r.dataLength, 8, t->name, sizeof t->name)) return t->text = 1270, true;
            return false;
        case 14: {
            switch (code) {
                case 8: {
                    u32 mapKind;
                    if (!Word(data, r.dataLength, 236, &mapKind)) return false;
                    t->param = UiMapKindTextId(s32(mapKind));
                    t->param2 = 17;
                    // UiErrorDescribe must have read the address before calling Special. Text 1296
                    // takes the address itself, and addressInText keeps UiErrorBuildText from
                    // appending it a second time.
                    if (t->hasA) {
                        t->text = 1296;
                        t->addressInText = true;
                    } else {
                        t->text = 1295;
                    }
                    return true;
                }
                case 18: return t->text = 1280, true;
                case 21:
                    if (!Name(rec, r.recordLength, 4, t->name, sizeof t->name)) return false;
                    return t->text = 1277, true;
                case 32: return t->text = 1261, true;
                case 128: return t->text = 81872, t->param = 81862, true;
                case 224: return t->text = 81871, true;
                case 225: return t->text = 81873, t->param = 81864, true;
                case 226: return t->text = 82873, true;
                case 227: return t->text = 89055, true;
                case 45: {
                    u32 minutes, reason;
                    if (!Word(data, r.dataLength, 312, &minutes) || !Word(data, r.dataLength, 316, &reason))
                        return false;
                    if (minutes == 0) return t->text = 1271, true;
                    // Rounds up to whole hours: 61 minutes give (61 + 59) / 60 = 2. The 64-bit sum
                    // cannot wrap for minutes near the 32-bit limit.
                    u64 hours = (u64(minutes) + 59) / 60;
                    if (hours < 1) hours = 1;
                    // Stands for reasons the table does not list: text 1323 with hours, 1310 when
                    // permanent.
                    Suspension s{0, 1323, 1310};
                    for (const Suspension& row : kSuspensions)
                        if (row.reason == reason) s = row;
                    // From 8760 hours, that is 365 days, the permanent text is shown without a
                    // number. The rounding up means 525541 minutes already reach it.
                    if (hours > 8759) return t->text = s.permanent, true;
                    t->text = s.hours;
                    t->number = u32(hours);
                    t->hasNumber = true;
                    // The text of this reason takes a nested text besides the number;
                    // UiErrorBuildText passes both when param is set.
                    if (reason == 25) t->param = 81877;
                    return true;
                }
                default: return false;
            }
        }
        case 16:
            if (code == 22 && Name(data, r.dataLength, 116, t->name, sizeof t->name)) return t->text = 1270, true;
            if (code == 70) return t->text = 1252, true;
            return false;
        case 18:
            if (code == 68) return t->text = 1269, true;
            if ((code == 21 || code == 67) && Name(rec, r.recordLength, 4, t->name, sizeof t->name))
                return t->text = code == 21 ? 1277 : 1278, true;
            return false;
        case 29:
            if (code == 19) {
                u32 w;
                // The word at offset 12 of the payload chooses the text: 1289 for zero, 1290 for
                // anything else.
                if (!Word(rec, r.recordLength, 12, &w)) return false;
                return t->text = w ? 1290 : 1289, true;
            }
            if (code == 33) return t->text = 1291, true;
            return false;
        case 35:
            if (code == 8) {
                // Unlike code 8 of kind 14, the value comes from GcGetAccountCode and not from the
                // data block. Text 1295 has no place for an address, so one that was read is added
                // around it later.
                t->param = UiMapKindTextId(s32(GcGetAccountCode()));
                t->param2 = 17;
                t->text = 1295;
                return true;
            }
            return false;
        case 37:
        case 203: {
            // Both kinds share the first three codes; 232 and 235 have a text only for kind 203.
            // Each of these texts needs the name after the code, and without it the default is
            // used.
            u32 text = 0;
            if (code == 25) text = 1273;
            else if (code == 29) text = 1274;
            else if (code == 31) text = 1275;
            else if (r.kind == 203 && code == 232) text = 88054;
            else if (r.kind == 203 && code == 235) text = 87738;
            if (!text || !Name(rec, r.recordLength, 4, t->name, sizeof t->name)) return false;
            return t->text = text, true;
        }
        case 55:
        case 59:
        case 60:
            if (code == 173) return t->text = 40825, true;
            if (code == 174) return t->text = 41252, true;
            if (code == 175 || code == 179) {
                u32 sub;
                if (!Word(rec, r.recordLength, 4, &sub)) return false;
                // Joins both codes into one number: code 175 with sub-code 1005 shows 1751005. It
                // is set before the text lookup, so a sub-code without a text still shows the
                // joined number beside the default text.
                t->shownCode = sub + code * 10000;
                if (const u32 text = SubCodeText(s32(sub))) return t->text = text, true;
                return false;
            }
            return false;
        default: return false;
    }
}

// Child id of the hosted dialog; OnAnswer lets notifications from any other child pass on.
constexpr u32 kBoxMessage = 0;
constexpr u32 kOkLabel = 23;
constexpr u32 kStyleNoIcon = 0x400;
constexpr u32 kStyleWide = 0x800;

// Links of the error texts open these web pages (link 1 first).
constexpr u32 kLinkPages[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// Each box holds one message box on the control default. An answer it
// handles tells its parent and closes it, and goes no further.
class CAnswerBox : public UiCtlDefInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Returning false leaves the message for further handling; true from Answer stops it here.
        if (info->code != FrMsgChildNotify) return false;
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        return n->childId == kBoxMessage && Answer(n);
    }

protected:
    virtual bool Answer(const FrNotifyInfo* n) = 0;
    // The box is gone after this.
    void Close(u32 code) {
        // The id is copied first because the parent may destroy this box while handling the
        // notification, after which no member may be read. The checks below then avoid destroying
        // the frame twice.
        const u32 box = frameId;
        FrameNotifyParent(box, code, 0, 0);
        if (FrameIsValid(box) && !FrameIsDestroying(box)) FrameDestroy(box);
    }
};

// The box: one message box with the text and OK; OK tells the parent 6 and
// closes the box.
class CBox final : public CAnswerBox {
public:
    void OnAttach(uintptr_t w) override {
        // w points at the creation parameter, which is itself the address of the coded text.
        const auto* text = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(w));
        // With kStyleNoIcon set on the outer frame, the message box loses the bit 0x20000.
        u32 style = FrameTestStyle(frameId, kStyleNoIcon) ? 0x42000 : 0x62000;
        if (FrameTestStyle(frameId, kStyleWide)) style |= DLG_MSG_WIDE;
        const u32 box = FrameCreate(frameId, style, kBoxMessage, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton5Text(box, TextChars(TextGet(kOkLabel)));
    }

private:
    bool Answer(const FrNotifyInfo* n) override {
        if (n->code == DLG_MSG_NOTIFY_LINK) {
            // Links count from 1 and the table from 0. A number outside 1..9 opens nothing, yet
            // the notification still counts as handled, and the box stays open either way.
            if (n->wparam >= 1 && n->wparam <= 9) UiOpenUrlById(kLinkPages[n->wparam - 1]);
            return true;
        }
        if (n->code != DLG_MSG_NOTIFY_BUTTON5) return false;
        Close(kUiErrorNotifyClosed);
        return true;
    }
};

// A box with two answers: button 5 tells the parent 7, button 2 tells it 6;
// either closes the box. The creation failure box ("Create" tries again,
// "Back" returns to editing) and the question box of code 104.
struct TwoAnswers {
    // The creator keeps this struct on its stack, so OnAttach reads it there and then and stores
    // no pointer to it.
    const u16* text;
    u32 style, label5, label2;
};
constexpr u32 kCreateLabel = 447, kBackLabel = 27;
constexpr u32 kYesLabel = 23, kNoLabel = 24;

class CTwoAnswers final : public CAnswerBox {
public:
    void OnAttach(uintptr_t w) override {
        const auto* a = reinterpret_cast<const TwoAnswers*>(*reinterpret_cast<const uintptr_t*>(w));
        const u32 box = FrameCreate(frameId, a->style, kBoxMessage, UiCtlMsgBoxProc, uintptr_t(a->text), nullptr);
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton5Text(box, TextChars(TextGet(a->label5)));
        DlgMsgSetButton2Text(box, TextChars(TextGet(a->label2)));
    }

private:
    bool Answer(const FrNotifyInfo* n) override {
        if (n->code != DLG_MSG_NOTIFY_BUTTON5 && n->code != DLG_MSG_NOTIFY_BUTTON2) return false;
        // Button 5 is the positive choice in both uses, "Create" and "Yes", and reports 7; button
        // 2 reports 6.
        Close(n->code == DLG_MSG_NOTIFY_BUTTON5 ? kUiErrorNotifyRetry : kUiErrorNotifyClosed);
        return true;
    }
};

// The dialog's answer, turned round (signed in again is 7, cancelled 6), goes
// to the box's parent; then the box closes.
class CAuthBox final : public CAnswerBox {
public:
    void OnAttach(uintptr_t) override {
        // The dialog gets the same child id as the message boxes, so the shared OnAnswer
        // recognises it.
        FramePushHandler(FrameCreate(frameId, 48, kBoxMessage, ActDlgAuthProc, 0, u"ActDlgAuth"), UiCtlDlgProc, 0);
    }

private:
    bool Answer(const FrNotifyInfo* n) override {
        if (n->code != kActDlgAuthNotifyDone && n->code != kActDlgAuthNotifyCancel) return false;
        Close(n->code == kActDlgAuthNotifyDone ? kUiErrorNotifySignedIn : kUiErrorNotifyClosed);
        return true;
    }
};

u32 BoxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBox>::Proc(info, w, l);
}

u32 TwoAnswerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTwoAnswers>::Proc(info, w, l);
}

}  // namespace IUiError

using namespace IUiError;

u32 UiErrorAuthBoxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAuthBox>::Proc(info, w, l);
}

u32 UiErrorDefaultText(u32 code) {
    // kDefaults is searched before kGeneric, so a code in both would take its own text. A code
    // found only in kGeneric gives 1262, and one in neither gives 1272.
    for (const CodeText& c : kDefaults)
        if (c.code == code) return c.text;
    for (u16 g : kGeneric)
        if (g == code) return 1262;
    return 1272;
}

UiErrorText UiErrorDescribe(const UiErrorRecord& r) {
    UiErrorText t;
    u32 code = 0;
    // When the payload is shorter than four bytes the code stays 0, and the box shows 000.
    Word(r.record, r.recordLength, 0, &code);
    t.shownCode = code;
    // Where the address lies depends on the kind: in the data block for 13, 14, 29 and 35, in the
    // payload for 22 and 30. This has to run before Special, which looks at hasA.
    switch (r.kind) {
        case 13: t.hasA = Address(r.data, r.dataLength, 136, t.addressA); break;
        case 14: t.hasA = Address(r.data, r.dataLength, 196, t.addressA); break;
        case 22: t.hasA = Address(r.record, r.recordLength, 4, t.addressA); break;
        case 29: t.hasA = Address(r.data, r.dataLength, 40, t.addressA); break;
        case 30: t.hasA = Address(r.record, r.recordLength, 12, t.addressA); break;
        case 35: t.hasA = Address(r.data, r.dataLength, 44, t.addressA); break;
        default: break;
    }
    // shownCode is not reset here, so a joined sub-code number survives the fallback.
    if (!Special(r, code, &t)) {
        SetDefault(&t, code);
        t.name[0] = 0;
        t.hasNumber = false;
        t.addressInText = false;
    }
    // For code 7 the server's current address is added: as the first address when the record has
    // none, as the second when the two differ, and not at all when they are equal. An all-zero
    // address means it is not known.
    if (code == 7) {
        u8 server[kUiErrorAddressBytes] = {};
        MsCliGetServerAddress(server);
        bool known = false;
        for (u8 b : server) known = known || b != 0;
        if (known) {
            if (!t.hasA) {
                std::memcpy(t.addressA, server, sizeof server);
                t.hasA = true;
            } else if (std::memcmp(server, t.addressA, sizeof server) != 0) {
                std::memcpy(t.addressB, server, sizeof server);
                t.hasB = true;
            }
        }
    }
    return t;
}

void UiErrorBuildText(const UiErrorText& t, TextBuffer* out) {
    char16_t name[64];
    u32 n = 0;
    // Widening through u8 keeps bytes from 0x80 up as 128..255; a signed char would turn them into
    // values such as 0xFF80.
    for (; t.name[n] && n + 1 < 64; ++n) name[n] = char16_t(u8(t.name[n]));
    name[n] = 0;
    TextBuffer param, param2, main;
    if (t.param) TextBufferSet(&param, t.param);
    if (t.param2) TextBufferSet(&param2, t.param2);
    // The first branch that fits decides which parameters the text gets: address, number, name,
    // two nested texts, one nested text, none. A non-empty name therefore hides the nested texts,
    // and a new kind of text must fit one of these sets.
    if (t.addressInText) {
        char16_t a[33];
        ExeAddrToString(t.addressA, a, 33, 1);
        TextBufferSetFormat(&main, t.text, {TextCoded(10, param.Ptr()), TextStr(8, a), TextCoded(11, param2.Ptr())});
    } else if (t.hasNumber) {
        if (t.param) TextBufferSetFormat(&main, t.text, {TextCoded(10, param.Ptr()), TextNum(1, t.number)});
        else TextBufferSetFormat(&main, t.text, {TextNum(1, t.number)});
    } else if (n) {
        TextBufferSetFormat(&main, t.text, {TextStr(7, name)});
    } else if (t.param && t.param2) {
        TextBufferSetFormat(&main, t.text, {TextCoded(10, param.Ptr()), TextCoded(11, param2.Ptr())});
    } else if (t.param) {
        TextBufferSetFormat(&main, t.text, {TextCoded(10, param.Ptr())});
    } else {
        TextBufferSet(&main, t.text);
    }
    // A second buffer is needed because text still points into main while the address is wrapped
    // around it. Both must live until the final format call.
    TextBuffer withAddress;
    const u16* text = main.Ptr();
    if (!t.addressInText && t.hasA) {
        char16_t a[33], b[33];
        ExeAddrToString(t.addressA, a, 33, 1);
        if (t.hasB) {
            ExeAddrToString(t.addressB, b, 33, 1);
            // Text 38864 holds two addresses and 1241 holds one; in both the message so far goes
            // in as tag 10.
            text = TextBufferSetFormat(&withAddress, 38864, {TextCoded(10, text), TextStr(8, a), TextStr(9, b)});
        } else {
            text = TextBufferSetFormat(&withAddress, 1241, {TextCoded(10, text), TextStr(8, a)});
        }
    }
    char code[16];
    // Pads to three digits, so 7 becomes 007, while longer numbers such as 1751005 are printed
    // whole. Sixteen bytes are enough for any 32-bit value.
    std::snprintf(code, sizeof code, "%03u", t.shownCode);
    char16_t code16[16];
    for (u32 i = 0; i < 16; ++i) code16[i] = char16_t(u8(code[i]));
    TextBufferSetFormat(out, 1240, {TextCoded(10, text), TextStr(8, code16)});
}

// A box fills its parent, and its message is centred on the screen at the
// size it measures. The re-authentication box too: a box of its own size
// would measure nothing and hide its dialog.
u32 UiErrorOpen(u32 parent, u32 childId, const u16* text, u32 code) {
    KV_ASSERTM(text, "UiError: no text");
    // The sign-in box builds its own dialog, so the text is not used for code 14.
    if (code == 14) return FrameCreate(parent, 160, childId, UiErrorAuthBoxProc, 0, nullptr);
    if (code == 104) {
        // The question is shown without its code: the digits are added only further down, for the
        // plain box.
        const TwoAnswers a{text, DLG_MSG_ICON1 | DLG_MSG_ALT | DLG_MSG_CANCEL, kYesLabel, kNoLabel};
        return FrameCreate(parent, 160, childId, TwoAnswerProc, uintptr_t(&a), nullptr);
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", code);
    char16_t digits16[16];
    for (u32 i = 0; i < 16; ++i) digits16[i] = char16_t(u8(digits[i]));
    TextBuffer full;
    // The text must arrive without a code, because it is wrapped with one here.
    TextBufferSetFormat(&full, 1240, {TextCoded(10, text), TextStr(8, digits16)});
    // 2208 is 160 + 0x800, so for code 227 CBox finds kStyleWide set and adds DLG_MSG_WIDE.
    const u32 style = code == 227 ? 2208 : 160;
    return FrameCreate(parent, style, childId, BoxProc, uintptr_t(full.Ptr()), nullptr);
}

u32 UiErrorFrameCreate(u32 parent, u32 childId, const u16* text, u32 flags, u32 flags2) {
    KV_ASSERTM(text, "UiError: no text");
    (void)flags, (void)flags2;
    // The text is shown exactly as given, in the normal width; both flag arguments are ignored.
    return FrameCreate(parent, 160, childId, BoxProc, uintptr_t(text), nullptr);
}

u32 UiErrorShowCode(u32 parent, u32 childId, u32 code) {
    TextBuffer text;
    const u32 param = DefaultParam(code);
    // Code 128, for example, formats text 81872 with text 81862 nested as tag 10. The code number
    // is then added by UiErrorOpen.
    if (param) {
        TextBuffer nested;
        TextBufferSet(&nested, param);
        TextBufferSetFormat(&text, UiErrorDefaultText(code), {TextCoded(10, nested.Ptr())});
    } else {
        TextBufferSet(&text, UiErrorDefaultText(code));
    }
    return UiErrorOpen(parent, childId, text.Ptr(), code);
}

u32 UiErrorShowFor(u32 parent, u32 childId, const UiErrorRecord& record) {
    const UiErrorText t = UiErrorDescribe(record);
    TextBuffer text;
    UiErrorBuildText(t, &text);
    // UiErrorBuildText has already put the code into the text. These two codes may still go
    // through UiErrorOpen because it returns for them before adding digits; any other code would
    // show its number twice.
    if (t.shownCode == 14 || t.shownCode == 104) return UiErrorOpen(parent, childId, text.Ptr(), t.shownCode);
    const u32 style = t.shownCode == 227 ? 2208 : 160;
    return FrameCreate(parent, style, childId, BoxProc, uintptr_t(text.Ptr()), nullptr);
}

u32 UiErrorShowCreateFailure(u32 parent, u32 childId, u32 code, const char16_t* name) {
    TextBuffer message;
    const char16_t none[1] = {};
    // The name goes in as tag 8 here, not as tag 7 like the names of failure records. A null name
    // becomes an empty string.
    TextBufferSetFormat(&message, UiErrorDefaultText(code), {TextStr(8, name ? name : none)});
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", code);
    char16_t digits16[16];
    for (u32 i = 0; i < 16; ++i) digits16[i] = char16_t(u8(digits[i]));
    TextBuffer full;
    TextBufferSetFormat(&full, 1240, {TextCoded(10, message.Ptr()), TextStr(8, digits16)});
    // The struct points into full, so both must outlive the FrameCreate call.
    const TwoAnswers a{full.Ptr(), 0x62000 | DLG_MSG_CANCEL, kCreateLabel, kBackLabel};
    return FrameCreate(parent, 160, childId, TwoAnswerProc, uintptr_t(&a), nullptr);
}
