// Text services back end over the host's text service. This host installs
// none, so TsfInit fails in the running program and the input-method layer
// falls back; everything below runs when a service is installed.

#include "platform/input/TsfStore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "host/win/HostTextSvc.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;

namespace ITsf {

// Connects the host's text service, through which input methods work, with the game's edit
// control. TsfInit starts the service and registers the sinks, TsfAttach then activates it and
// creates the text store for a window, and TsfEnable gives the store's document the focus. The
// store mirrors the control's text and selection: the control writes them through the TsfSet
// functions, the service reads and edits them under a lock. Compositions, candidate lists,
// readings and status changes go back as heap blocks that Post puts into the input queue.
// Everything shares the one state g, which Release takes apart in a fixed order.
constexpr u32 kMsgRecord = 0x8004;
constexpr u32 kMsgComposition = 0x8005;
constexpr u32 kMsgCandidatesOpen = 0x8006;
constexpr u32 kMsgCandidatesChange = 0x8007;
constexpr u32 kMsgCandidatesEnd = 0x8008;
constexpr u32 kMsgReading = 0x8009;
constexpr u32 kMsgReadingEnd = 0x800A;

// The keyboard profile whose candidate lists carry layout flag 0.
constexpr Guid kProfileWithoutLayoutFlag{0x037B2C25480C4D7Full, 0xB027D6CA6B69788Aull};
// Simplified-Chinese candidate elements of this kind are laid out horizontally.
constexpr Guid kHorizontalCandidates{0x414AC3018D9543C8ull, 0x99D03F25E4076945ull};

// The primary language, which is the low ten bits of a language id: 0x0412 & 0x3FF gives 0x12.
constexpr u32 kLangKorean = 0x12;
// Longest composition copy in UTF-16 units, and also the cut-off for a candidate string. The
// arrays sized by it have one element more.
constexpr u32 kCompositionMax = 255;
constexpr u32 kPageMax = 10;

class CoTextStoreACP;
class TsfUiSink;
class TsfProfileSink;
class TsfCallbackSink;
class CtfCompartment;

// The whole state of the back end. TsfInit replaces it with a fresh one, so it must not run while
// an earlier start still holds objects.
struct Back {
    CTextService* svc = nullptr;
    bool ready = false;
    bool enabled = false;
    bool stopped = false;       // posting stopped (shutdown began)
    bool ownUi = false;         // the input method shows its own windows
    bool active = false;        // activated with the client id
    u32 profileFlag = 1;
    WinId window = 0;
    u32 clientId = 0;
    // The document numbers below mean something only while the matching flag is set.
    bool haveEmptyDoc = false, haveDoc = false;
    // No context is ever pushed onto emptyDoc. Giving it the focus leaves the input method without
    // a text to write into, which is how TsfDisable works.
    u32 emptyDoc = 0, doc = 0;
    CoTextStoreACP* store = nullptr;
    TsfUiSink* ui = nullptr;
    TsfProfileSink* profile = nullptr;
    CtfCompartment* compartments = nullptr;
};
Back g;

// Takes over the payload in either case: it is freed here once posting has stopped, otherwise it
// goes into the queue with the message.
void Post(u32 message, void* payload) {
    if (g.stopped) {
        if (payload) MemFree(payload);
        return;
    }
    OsInputPostRecord(OsInputMsg{g.window, message, 0, 0, payload});
}

void PostRecord(const OsInputRecord& r) {
    // The message is read later from the queue, when the caller's record on the stack is gone, so
    // it travels as a heap copy.
    void* block = MemAlloc(sizeof r, 0, __FILE__, __LINE__);
    std::memcpy(block, &r, sizeof r);
    Post(kMsgRecord, block);
}

s32 Clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---------------------------------------------------------------------------
// Data object: one text handed to the service

class CtfDataOjb final : public CTextData {
public:
    // The count leaves out the terminator, which is added here. The source may be null when the
    // count is 0.
    CtfDataOjb(const char16_t* text, u32 count) : m_count(count) {
        m_text = static_cast<char16_t*>(MemAlloc(Bytes(), 0, __FILE__, __LINE__));
        if (count) std::memcpy(m_text, text, size_t(count) * 2);
        m_text[count] = 0;
    }
    u32 addRef() override { return ++m_refs; }
    u32 release() override {
        u32 n = --m_refs;
        if (!n) delete this;
        return n;
    }
    // Allocates a block, lets getDataHere fill it and hands it to the caller. On failure the block
    // is freed and out stays untouched.
    TextResult getData(const DataRequest& request, DataBlock& out) override {
        if (request.format != DataFormatText) return TextResult::InvalidArg;
        DataBlock b{DataMediumBlock, static_cast<u8*>(MemAlloc(Bytes(), MEM_ZERO, __FILE__, __LINE__)),
                    Bytes()};
        DataRequest here = request;
        // getDataHere refuses a request that does not name the block medium, so the copy of the
        // request names it whatever the caller asked for.
        here.media = DataMediumBlock;
        TextResult r = getDataHere(here, b);
        if (r != TextResult::Ok) {
            MemFree(b.block);
            return r;
        }
        out = b;
        return TextResult::Ok;
    }
    TextResult getDataHere(const DataRequest& request, DataBlock& block) override {
        if (request.format != DataFormatText) return TextResult::BadFormat;
        if (!(request.media & DataMediumBlock)) return TextResult::BadMedium;
        // The caller's block must hold the terminator too: two characters need (2 + 1) * 2 = 6
        // bytes.
        if (!block.block || block.size < Bytes()) return TextResult::MediumFull;
        u8* p = block.block;
        // Writes the low byte first and includes the terminator, so "A" becomes 41 00 00 00.
        for (u32 i = 0; i <= m_count; i++) {
            *p++ = u8(m_text[i]);
            *p++ = u8(m_text[i] >> 8);
        }
        block.medium = DataMediumBlock;
        return TextResult::Ok;
    }
    TextResult queryGetData(const DataRequest& request) override {
        if (!(request.aspect & DataAspectContent)) return TextResult::BadAspect;
        if (request.format == DataFormatText && (request.media & DataMediumBlock)) return TextResult::Ok;
        return TextResult::BadMedium;
    }
    TextResult canonicalFormat(const DataRequest& request, DataRequest& out) override {
        out = request;
        out.forDevice = false;
        return TextResult::SameFormat;
    }

private:
    // Private, so that an object goes away through release() and not by a direct delete.
    ~CtfDataOjb() override { MemFree(m_text); }
    size_t Bytes() const { return (size_t(m_count) + 1) * 2; }
    // The creator holds the first reference and must release it or pass it on, as getFormattedText
    // does.
    u32 m_refs = 1;
    u32 m_count;
    char16_t* m_text;
};

// ---------------------------------------------------------------------------
// Edit sink: calls back when an edit session on the context ends

class TsfCallbackSink final : public CTextEditSink {
public:
    using Callback = void (*)(void* user, uintptr_t arg);
    TsfCallbackSink(Callback callback, void* user) : m_callback(callback), m_user(user) {}
    // The sink has to be unadvised and its cookie reset before deletion; otherwise the service
    // could still call a deleted object.
    ~TsfCallbackSink() override { KV_ASSERTM(cookie == kTextNoCookie, "TsfStore"); }
    void onEndEdit() override { m_callback(m_user, 0); }
    u32 cookie = kTextNoCookie;

private:
    Callback m_callback;
    void* m_user;
};

// ---------------------------------------------------------------------------
// Keyboard switches the layer listens to

class CtfCompartment final : public CTextSwitchSink {
public:
    using Callback = void (*)(void* user, TextSwitch which);
    CtfCompartment(Callback callback, void* user) : m_callback(callback), m_user(user) {}
    // UnadviseAll must come first, because the service holds pointers to this object for each
    // entry.
    ~CtfCompartment() override { KV_ASSERTM(m_list.Count() == 0, "TsfStore"); }

    bool Advise(TextSwitch which) {
        // Dropping an earlier registration first keeps one entry for each switch, however often
        // AdviseCompartments runs.
        Unadvise(which);
        m_list.Add(Entry{which, kTextNoCookie});
        u32 cookie = g.svc->adviseSwitch(which, this);
        if (cookie == kTextNoCookie) {
            // A failed registration leaves no entry behind, so later calls do not unadvise a
            // cookie that was not given out.
            m_list.Pop();
            return false;
        }
        m_list[m_list.Count() - 1].cookie = cookie;
        return true;
    }
    void Unadvise(TextSwitch which) {
        for (u32 i = 0; i < m_list.Count(); i++) {
            if (m_list[i].which != which) continue;
            g.svc->unadvise(m_list[i].cookie);
            // Closes the gap: with three entries and i = 0, the two entries from index 1 move to
            // index 0 and the list is cut to two.
            m_list.MoveRange(i, i + 1, m_list.Count() - i - 1);
            m_list.Truncate(m_list.Count() - 1);
            return;
        }
    }
    void UnadviseAll() {
        for (const Entry& e : m_list) g.svc->unadvise(e.cookie);
        m_list.SetCount(0);
    }
    void onChange(TextSwitch which) override { m_callback(m_user, which); }

private:
    struct Entry {
        TextSwitch which;
        u32 cookie;
    };
    TArray<Entry> m_list{10};
    Callback m_callback;
    void* m_user;
};

// A switch's value; false when it cannot be read or is not a number.
bool SwitchValue(TextSwitch which, s32& out) {
    // On failure out keeps its old value, and the caller treats the switch as closed.
    TextAttrValue v;
    if (!g.svc || !g.svc->switchValue(which, v) || v.type != TextAttrValue::Type::Int) return false;
    out = v.value;
    return true;
}

}  // namespace ITsf

using namespace ITsf;

// Queues the status record for a language: open or closed, and its class.
void TsfLanguageStatus(u32 langId) {
    s32 v = 0;
    bool open;
    // Korean input counts as open only when its own mode switch is exactly 1; for other languages
    // a non-zero open/close switch is enough. A switch that cannot be read means closed.
    if ((langId & 0x3FF) == kLangKorean) open = SwitchValue(TextSwitch::KoreanMode, v) && v == 1;
    else open = SwitchValue(TextSwitch::OpenClose, v) && v != 0;
    // Changes while disabled are dropped. Nothing is lost, because TsfEnable sends the current
    // status itself.
    if (!g.enabled) return;
    OsInputRecord r{};
    r.kind = OS_INPUT_IME_STATUS;
    r.x = 1;
    r.value = open ? 1 : 0;
    r.flags = ImeLanguageOf(langId);
    PostRecord(r);
}

namespace ITsf {

// ---------------------------------------------------------------------------
// The text store: mirror of the focused edit control

class CoTextStoreACP final : public CTextStore {
public:
    CoTextStoreACP(WinId window, u32 nullAtom) : m_window(window) {
        // The array holds the terminator from the start, so Length() can subtract one even for an
        // empty text.
        m_text.Add(0);
        m_attrs[0] = Attr{false, {TextAttrValue::Type::Int, TextAttrServiceAtom, s32(nullAtom), false}};
        m_attrs[1] = Attr{false, {TextAttrValue::Type::Int, TextAttrOrientation, 0, false}};
        m_attrs[2] = Attr{false, {TextAttrValue::Type::Bool, TextAttrVerticalWriting, 0, false}};
    }

    u32 addRef() override { return ++m_refs; }
    u32 release() override {
        u32 n = --m_refs;
        if (!n) delete this;
        return n;
    }

    TextResult adviseSink(CTextStoreSink* sink, u32 mask) override {
        if (!sink) return TextResult::InvalidArg;
        // A sink that registers again only changes its mask. A second, different sink is refused,
        // as there is room for one.
        if (sink == m_sink) {
            m_mask = mask;
            return TextResult::Ok;
        }
        if (m_sink) return TextResult::AdviseLimit;
        m_sink = sink;
        m_mask = mask;
        return TextResult::Ok;
    }
    TextResult unadviseSink(CTextStoreSink* sink) override {
        if (!sink || sink != m_sink) return TextResult::NoConnection;
        m_sink = nullptr;
        m_mask = 0;
        return TextResult::Ok;
    }

    // Grants the lock by calling the sink right here, so the whole edit session runs inside this
    // call and the lock ends with it. The return value tells whether the request was accepted,
    // while session carries the outcome of the session itself.
    TextResult requestLock(u32 flags, TextResult* session) override {
        if (!m_sink) return TextResult::Unexpected;
        if (!session) return TextResult::InvalidArg;
        u32 kind = flags & TextLockReadWrite;
        if (!(kind & TextLockRead)) return TextResult::InvalidArg;
        // The lock is held only while a sink callback or a mirror update runs, so a request that
        // arrives now comes from inside one.
        if (m_lock) {
            if (flags & TextLockSync) {
                *session = TextResult::Synchronous;
                return TextResult::Ok;
            }
            // A reader asking for write access is put off: the request is remembered and Unlock
            // grants it once the read session is over. Only one such request is kept.
            if (m_lock == TextLockRead && kind == TextLockReadWrite) {
                m_pendingWrite = true;
                *session = TextResult::Async;
                return TextResult::Ok;
            }
            return TextResult::Fail;
        }
        // Set before the callback, since the text and selection methods the sink calls check it.
        m_lock = kind;
        *session = m_sink->onLockGranted(kind);
        Unlock();
        return TextResult::Ok;
    }

    void getStatus(u32& dynamicFlags, u32& staticFlags) override {
        dynamicFlags = 0;
        staticFlags = TextStatusRegions;
    }

    // Accepts a range inside the text exactly as given and changes nothing.
    TextResult queryInsert(s32 start, s32 end, u32, s32& outStart, s32& outEnd) override {
        if (start < 0 || end < start || end > Length()) return TextResult::InvalidArg;
        outStart = start;
        outEnd = end;
        return TextResult::Ok;
    }

    TextResult getSelection(u32 index, u32 count, TextSelection* out, u32& fetched) override {
        fetched = 0;
        if (index != 0 && index != kTextDefaultSelection) return TextResult::InvalidArg;
        if (!m_lock) return TextResult::NoLock;
        if (count == 0) return TextResult::Ok;
        if (!out) return TextResult::InvalidArg;
        // With an empty selection the caret equals both ends, and Start is reported.
        ActiveEnd active = m_interim ? ActiveEnd::None
                           : m_caret == m_selStart ? ActiveEnd::Start
                                                   : ActiveEnd::End;
        out[0] = TextSelection{m_selStart, m_selEnd, active, m_interim};
        fetched = 1;
        return TextResult::Ok;
    }

    TextResult setSelection(u32 count, const TextSelection* selections) override {
        if (count > 1) return TextResult::InvalidArg;
        if (!m_lock) return TextResult::NoLock;
        if (count == 0) return TextResult::Ok;
        if (!selections) return TextResult::InvalidArg;
        Select(selections[0]);
        // The edit control follows a selection the input method made.
        if (!m_composing) {
            // During a composition no selection record is sent, because the composition record
            // posted by EndEdit already carries selection and caret.
            OsInputRecord r{};
            r.kind = OS_INPUT_IME_SELECTION;
            r.x = m_caret;
            r.value = u32(m_selStart);
            r.flags = u32(m_selEnd);
            PostRecord(r);
        }
        return TextResult::Ok;
    }

    TextResult getText(s32 start, s32 end, char16_t* buffer, u32 size, u32& got, s32& next) override {
        got = 0;
        next = start;
        if (!m_lock) return TextResult::NoLock;
        s32 len = Length();
        if (start < 0 || start > len) return TextResult::InvalidPos;
        // An end before the start gives an empty range, which keeps the unsigned subtraction below
        // from wrapping.
        s32 stop = (end == kTextToEnd || end > len) ? len : std::max(end, start);
        u32 n = std::min(u32(stop - start), size);
        if (n && !buffer) return TextResult::InvalidArg;
        if (n) std::memcpy(buffer, m_text.Ptr() + start, size_t(n) * 2);
        got = n;
        // A small buffer gives a partial result. From start 2 in a text of 10 units with room for
        // 4, got is 4 and next is 6, where the caller goes on.
        next = start + s32(n);
        return TextResult::Ok;
    }

    TextResult setText(u32, s32 start, s32 end, const char16_t* text, u32 count,
                       TextChange& change) override {
        if (!m_lock) return TextResult::NoLock;
        if (!text && count) return TextResult::InvalidArg;
        // Replacement is done as select and insert. Select clamps the range to the text, so
        // positions outside it are not an error here.
        Select(TextSelection{start, end, ActiveEnd::End, false});
        // These stay unset and unread: TextInsertNoQuery tells the insert not to report a range.
        s32 a, b;
        // No text with no count deletes the range.
        return insertTextAtSelection(TextInsertNoQuery, text ? text : u"", count, a, b, change);
    }

    TextResult getFormattedText(s32 start, s32 end, CTextData** out) override {
        if (!out) return TextResult::InvalidArg;
        *out = nullptr;
        if (!m_lock) return TextResult::NoLock;
        s32 len = Length();
        if (start < 0 || start > len) return TextResult::InvalidPos;
        s32 stop = (end == kTextToEnd || end > len) ? len : std::max(end, start);
        *out = new CtfDataOjb(m_text.Ptr() + start, u32(stop - start));
        return TextResult::Ok;
    }

    bool queryInsertEmbedded() override { return false; }

    TextResult insertTextAtSelection(u32 flags, const char16_t* text, u32 count, s32& start, s32& end,
                                     TextChange& change) override {
        // Rejects contradicting flags: no query together with query only, or an insert without a
        // text pointer.
        if ((flags & TextInsertNoQuery) && (!text || (flags & TextInsertQueryOnly)))
            return TextResult::InvalidArg;
        if (!m_lock) return TextResult::NoLock;
        // A pure query reports the current selection as the insertion range and leaves the text
        // alone.
        if (flags & TextInsertQueryOnly) {
            start = m_selStart;
            end = m_selEnd;
            return TextResult::Ok;
        }
        // Positions are signed 32-bit values, so the total length is limited. The check counts the
        // selected text as if it stayed, which makes it slightly stricter than necessary.
        if ((!text && count) || count > kTextMax - u32(Length())) return TextResult::InvalidArg;
        s32 a = m_selStart, b = m_selEnd;
        Replace(a, b, text, count);
        s32 newEnd = a + s32(count);
        if (!(flags & TextInsertNoQuery)) {
            start = a;
            end = newEnd;
        }
        change = TextChange{a, b, newEnd};
        // A caret at or behind the replaced range moves with the change in length; one inside it
        // goes to the end of the new text; one at its start stays. Replacing 2..5 by one unit
        // moves a caret from 5 to 3.
        if (m_caret >= b) m_caret = m_caret - b + newEnd;
        else if (m_caret > a) m_caret = newEnd;
        // The start is left alone, so the inserted text becomes the selection.
        m_selEnd = newEnd;
        // The sink is told by Unlock, after the session, when it can take a lock of its own again.
        m_textChanged = true;
        return TextResult::Ok;
    }

    TextResult requestSupportedAttrs(u32, u32 count, const u32* ids) override {
        return MarkAttrs(count, ids);
    }
    TextResult requestAttrsAtPosition(s32 pos, u32 count, const u32* ids, u32) override {
        if (pos < 0 || pos > Length()) return TextResult::InvalidPos;
        return MarkAttrs(count, ids);
    }
    TextResult retrieveRequestedAttrs(u32 count, TextAttrValue* out, u32& fetched) override {
        fetched = 0;
        if (count && !out) return TextResult::InvalidArg;
        for (Attr& a : m_attrs) {
            // Attributes that do not fit stay marked and come with the next call; delivered ones
            // are unmarked.
            if (fetched == count) break;
            if (!a.requested) continue;
            out[fetched++] = a.value;
            a.requested = false;
        }
        return TextResult::Ok;
    }

    TextResult getEnd(s32& end) override {
        if (!m_lock) return TextResult::NoLock;
        end = Length();
        return TextResult::Ok;
    }
    TextResult getActiveView(u32& view) override {
        view = 0;
        return TextResult::Ok;
    }
    TextResult getWindow(u32, WinId& out) override {
        out = m_window;
        return TextResult::Ok;
    }

    // Reports one rectangle for whatever range is asked, the one the edit control last set through
    // TsfSetTextExtent. It is kept in client coordinates and converted to screen coordinates here.
    TextResult getTextExtent(u32 view, s32, s32, Rect& out, bool& clipped) override {
        if (view != 0) return TextResult::InvalidArg;
        if (!m_window) return TextResult::NoLayout;
        if (!m_lock) return TextResult::NoLock;
        Point tl{m_extent.left, m_extent.top}, br{m_extent.right, m_extent.bottom};
        Rect client;
        if (!WinClientToScreen(m_window, tl) || !WinClientToScreen(m_window, br) ||
            !WinGetClientRect(m_window, client))
            return TextResult::NoLayout;
        out = Rect{tl.x, tl.y, br.x, br.y};
        // Both rectangles are compared in client coordinates, before the conversion matters. Text
        // sticking out on one side is enough to count as clipped.
        clipped = m_extent.left < client.left || m_extent.top < client.top ||
                  m_extent.right > client.right || m_extent.bottom > client.bottom;
        return TextResult::Ok;
    }
    TextResult getScreenExtent(u32 view, Rect& out) override {
        if (view != 0) return TextResult::InvalidArg;
        Rect client;
        if (!m_window || !WinGetClientRect(m_window, client)) return TextResult::NoLayout;
        Point tl{client.left, client.top}, br{client.right, client.bottom};
        if (!WinClientToScreen(m_window, tl) || !WinClientToScreen(m_window, br))
            return TextResult::NoLayout;
        out = Rect{tl.x, tl.y, br.x, br.y};
        return TextResult::Ok;
    }

    // Composition owner.
    bool onStartComposition() override {
        if (!m_composing) {
            m_composing = true;
            // A start during a running composition is accepted but leaves the collected state as
            // it is.
            m_attrCount = 0;
            m_attrsValid = false;
            m_interim = false;
        }
        return true;
    }
    void onUpdateComposition(s32 start, s32 end) override {
        s32 len = Length();
        // Clamping start first and then end against it keeps the range ordered, so the unsigned
        // length below cannot wrap.
        start = Clamp(start, 0, len);
        end = Clamp(end, start, len);
        u32 newLen = u32(end - start);
        // When the front part of a composition is finished, its start moves right and it gets
        // shorter. Going from 0..5 to 3..5 pulls a caret at 1 up to 3, so it does not stay behind
        // in the finished text.
        if (start > m_compStart && newLen < m_compLen) m_caret = std::max(m_caret, start);
        if (newLen == m_compLen &&
            std::equal(m_compText, m_compText + newLen, m_text.Ptr() + start))
            return;
        // A longer composition is kept only in part: of 300 units the first 255 are stored and can
        // get attributes, while m_compEnd still marks the full end.
        m_compLen = std::min(newLen, kCompositionMax);
        std::memcpy(m_compText, m_text.Ptr() + start, size_t(m_compLen) * 2);
        m_compText[m_compLen] = 0;
        m_compStart = start;
        m_compEnd = end;
    }
    void onEndComposition(s32, s32 end) override {
        // If the composition had text, the caret goes behind the selection the service left.
        if (m_compLen) m_caret = m_selEnd;
        m_composing = false;
        m_compLen = 0;
        m_compText[0] = 0;
        m_attrCount = 0;
        m_attrsValid = false;
        m_interim = false;
        // The range collapses to the point where the composition ended, so a later update compares
        // against that position.
        m_compStart = m_compEnd = Clamp(end, 0, Length());
    }

    // After each edit session: the composition's display attributes, then
    // the composition record.
    void EndEdit() {
        // Attributes are read now because the edit session has ended and the service's ranges
        // match the final text.
        CollectAttributes();
        ImeRun runs[kCompositionMax + 1];
        u32 n = 0;
        if (m_composing && m_attrsValid) {
            // Joins neighbouring units with the same attribute. A composition starting at 4 with
            // the values 1, 1, 2 gives the runs 4..6 with 1 and 6..7 with 2. At most 255 units
            // arrive here, so runs cannot overflow.
            for (u32 i = 0; i < m_attrCount; i++) {
                u32 at = u32(m_compStart) + i;
                if (n && runs[n - 1].attribute == m_attrValues[i] && runs[n - 1].end == at) runs[n - 1].end++;
                else runs[n++] = ImeRun{at, at + 1, m_attrValues[i]};
            }
        }
        // Sent after sessions without a composition as well, because that is how finished text
        // reaches the edit control. The record holds the whole mirrored text, not just the part
        // that changed.
        Post(kMsgComposition,
             ImeBuildCompositionRecord(m_text.Ptr(), u32(Length()), u32(m_selStart), u32(m_selEnd),
                                       u32(m_caret), m_composing ? 1 : 0, m_interim ? 1 : 0, runs, n));
    }

    // The edit control's side; nothing while the service holds the lock.
    void MirrorText(const char16_t* text, u32 count) {
        // While the service is in a session its own edit wins; the control learns the result from
        // the composition record.
        if (m_lock || (!text && count) || count > kTextMax) return;
        m_lock = TextLockReadWrite;
        Replace(0, Length(), text, count);
        s32 len = Length();
        // The old selection is only cut to the new length: 3..8 in a text that is now 5 long
        // becomes 3..5. The control sends its real selection separately through TsfSetSelection.
        m_selStart = std::min(m_selStart, len);
        m_selEnd = std::min(m_selEnd, len);
        m_caret = std::min(m_caret, len);
        m_lock = 0;
    }
    void MirrorSelection(u32 caret, u32 a, u32 b) {
        if (m_lock) return;
        m_lock = TextLockReadWrite;
        s32 len = Length();
        // The two ends may come in either order; the lower one becomes the start.
        m_selStart = Clamp(s32(std::min(a, b)), 0, len);
        m_selEnd = Clamp(s32(std::max(a, b)), 0, len);
        m_caret = Clamp(s32(caret), 0, len);
        m_lock = 0;
    }
    void SetExtent(const Rect& r) { m_extent = r; }
    void StopComposing() { m_composing = false; }

    // TsfAttach fills these three. The context number counts only with haveContext set, and
    // Release deletes the edit sink.
    u32 context = 0;
    bool haveContext = false;
    TsfCallbackSink* editSink = nullptr;

private:
    ~CoTextStoreACP() override = default;

    static constexpr u32 kTextMax = 0x3FFFFFFF;
    struct Attr {
        bool requested;
        TextAttrValue value;
    };

    // The stored count includes the terminator, which is no part of the text the service sees.
    s32 Length() const { return s32(m_text.Count() - 1); }

    // Needs 0 <= a <= b <= Length(). Replacing 1..4 of "hello" by "i" has a tail of 2 units ("o"
    // and the terminator) and a new length of 3, giving "hio".
    void Replace(s32 a, s32 b, const char16_t* text, u32 count) {
        u32 len = u32(Length()), tail = len - u32(b) + 1;   // with the terminator
        u32 grown = len - u32(b - a) + count;
        // Growing comes before the tail moves right, and cutting comes after it has moved left; in
        // another order the tail would be written past the end or lost.
        if (grown + 1 > m_text.Count()) m_text.SetCount(grown + 1);
        m_text.MoveRange(u32(a) + count, u32(b), tail);
        if (count) std::memcpy(m_text.Ptr() + a, text, size_t(count) * 2);
        m_text.Truncate(grown + 1);
    }

    void Select(const TextSelection& s) {
        s32 len = Length();
        s32 a = Clamp(s.start, 0, len), b = Clamp(s.end, 0, len);
        if (a > b) std::swap(a, b);
        m_selStart = a;
        m_selEnd = b;
        m_interim = s.interim;
        // The caret sits at the active end. An interim selection, which has none, puts it at the
        // end.
        m_caret = (!s.interim && s.active == ActiveEnd::Start) ? a : b;
    }

    void Unlock() {
        // Must come first, or the postponed request below would find the lock still held and fail.
        m_lock = 0;
        if (m_pendingWrite) {
            // Cleared before the request, because requestLock calls Unlock again when its session
            // ends and would otherwise repeat it.
            m_pendingWrite = false;
            TextResult ignored;
            requestLock(TextLockReadWrite, &ignored);
        }
        if (m_textChanged) {
            // The inner call of a postponed write may already have reported the change; clearing
            // the flag makes both sessions share one notice.
            m_textChanged = false;
            // The sink may have unregistered during its own session, so the pointer is checked
            // again.
            if (m_sink) m_sink->onLayoutChange(TextLayoutChanged, 0);
        }
    }

    TextResult MarkAttrs(u32 count, const u32* ids) {
        if (count && !ids) return TextResult::InvalidArg;
        // A new request replaces the earlier one. Ids the store does not support are ignored
        // without an error.
        for (Attr& a : m_attrs) a.requested = false;
        for (u32 i = 0; i < count; i++)
            for (Attr& a : m_attrs)
                if (a.value.id == ids[i]) a.requested = true;
        return TextResult::Ok;
    }

    void CollectAttributes() {
        m_attrsValid = false;
        m_attrCount = 0;
        if (!m_composing || !haveContext) return;
        std::vector<TextAttrRange> ranges;
        if (!g.svc->attributeRanges(context, ranges)) return;
        m_attrCount = m_compLen;
        // Units that no range covers keep the attribute 0.
        std::fill(m_attrValues, m_attrValues + m_attrCount, 0u);
        s32 compEnd = m_compStart + s32(m_compLen);
        for (const TextAttrRange& r : ranges) {
            u32 value;
            if (!g.svc->attributeValue(r.atom, value)) continue;
            // Values 0 to 5 pass unchanged and anything larger becomes 6, so 9 is reported as 6.
            if (value > 5) value = 6;
            // Cuts each range to the composition: for 3..9 over a composition at 5..8, the entries
            // 0 to 2 are written. Where ranges overlap, the later one stays.
            for (s32 at = std::max(r.start, m_compStart); at < std::min(r.end, compEnd); at++)
                m_attrValues[at - m_compStart] = value;
        }
        m_attrsValid = true;
    }

    u32 m_refs = 1;
    WinId m_window;
    CTextStoreSink* m_sink = nullptr;
    u32 m_mask = 0;
    u32 m_lock = 0;
    bool m_pendingWrite = false;
    bool m_textChanged = false;
    // Composition.
    bool m_composing = false;
    // Copy of the last composition text, against which an update is compared to see whether
    // anything changed.
    char16_t m_compText[kCompositionMax + 1] = {};
    u32 m_compLen = 0;
    s32 m_compStart = 0, m_compEnd = 0;
    u32 m_attrValues[kCompositionMax + 1] = {};
    u32 m_attrCount = 0;
    bool m_attrsValid = false;
    // Text.
    TArray<char16_t> m_text{256};
    // Positions in UTF-16 units, with start <= end <= Length() kept by the methods that set them.
    s32 m_selStart = 0, m_selEnd = 0, m_caret = 0;
    bool m_interim = false;
    Rect m_extent;
    Attr m_attrs[3];
};

// The sink holds a bare pointer to the store, so it has to be unregistered before the store is
// released.
void EndEditCallback(void* user, uintptr_t) { static_cast<CoTextStoreACP*>(user)->EndEdit(); }

void SwitchChanged(void*, TextSwitch which) {
    u32 lang = g.svc->currentLanguage();
    // A Korean input method keeps its state in its own switch.
    if ((lang & 0x3FF) == kLangKorean && which != TextSwitch::KoreanMode) return;
    TsfLanguageStatus(lang);
}

void AdviseCompartments() {
    // The profile sink is registered in TsfInit, before TsfAttach creates this object, so a
    // profile change can arrive while it is still null.
    if (!g.compartments) return;
    g.compartments->Advise(TextSwitch::OpenClose);
    g.compartments->Advise(TextSwitch::KoreanMode);
}

}  // namespace ITsf

// Whether candidate lists of this element are laid out vertically.
bool TsfIsVerticalCandidates(const Guid& element) {
    u32 lang = g.svc ? g.svc->currentLanguage() : 0;
    switch (lang & 0x3FF) {
        // Primary language 0x04 is Chinese, and bit 0x800 separates 0x0804 (simplified) from
        // 0x0404 (traditional). Only the simplified case looks at the element's kind; traditional
        // lists are vertical.
        case 0x04: return (lang & 0x800) ? !(element == kHorizontalCandidates) : true;
        case 0x11: return true;
        default: return false;
    }
}

// Lays the candidates out again in pages of 9, or of 10 when the service
// made a page longer than 9.
void TsfNormalisePages(u32 element) {
    u32 count;
    std::vector<u32> starts;
    if (!g.svc->candidateCount(element, count) || !g.svc->candidatePages(element, starts)) return;
    u32 size = 9;
    for (size_t i = 0; i < starts.size(); i++) {
        // Page starts from the service may lie beyond the candidate count, so both ends are cut to
        // it before the page length is taken.
        u32 a = std::min(starts[i], count);
        u32 b = i + 1 < starts.size() ? std::min(starts[i + 1], count) : count;
        if (b > a && b - a > 9) size = 10;
    }
    std::vector<u32> pages{0};
    // For 23 candidates with pages starting at 0, 10 and 20 the size is 10 and the starts stay the
    // same. With no page longer than 9 they become 0, 9 and 18. An empty list keeps the single
    // page at 0.
    for (u32 at = size; at < count; at += size) pages.push_back(at);
    g.svc->candidateSetPages(element, pages);
}

namespace ITsf {

class TsfUiSink final : public CTextElementSink {
public:
    ~TsfUiSink() override { KV_ASSERTM(cookie == kTextNoCookie, "TsfStore"); }

    // The result tells the service who draws: true leaves the element to the input method, false
    // means the program shows it from the posted records.
    bool beginElement(u32 id) override {
        if (g.ownUi) return true;
        switch (g.svc->elementKind(id)) {
            case TextElementKind::Candidates: {
                Guid kind;
                if (!g.svc->candidateKind(id, kind)) kind = Guid{};
                candidateId = id;
                m_vertical = TsfIsVerticalCandidates(kind);
                // Several candidate elements can be open at once, so they are counted and the end
                // is posted when the last one closes.
                m_candidateCount++;
                return false;
            }
            case TextElementKind::Reading: return false;
            default: return true;
        }
    }
    void updateElement(u32 id) override {
        if (g.ownUi) return;
        switch (g.svc->elementKind(id)) {
            case TextElementKind::Candidates: UpdateCandidates(id); break;
            case TextElementKind::Reading: UpdateReading(id); break;
            default: break;
        }
    }
    void endElement(u32 id) override {
        if (g.ownUi) return;
        switch (g.svc->elementKind(id)) {
            case TextElementKind::Candidates:
                // The first test keeps an end without a counted begin from wrapping the unsigned
                // counter.
                if (m_candidateCount && --m_candidateCount == 0) {
                    // Makes the next page go out as an open message again instead of a change.
                    candidatesShown = false;
                    Post(kMsgCandidatesEnd, nullptr);
                }
                break;
            case TextElementKind::Reading:
                m_readingShown = false;
                Post(kMsgReadingEnd, nullptr);
                break;
            default: break;
        }
    }

    u32 cookie = kTextNoCookie;
    u32 candidateId = 0;
    bool candidatesShown = false;

    // The page's candidates as a record: 0x8006 the first time, 0x8007 after.
    void TsfPostCandidates(u32 id, u32 total, s32 selection, u32 pageStart, u32 pageEnd) {
        std::vector<std::u16string> page;
        // A candidate that cannot be read becomes an empty string, which keeps the others at their
        // positions. Spaces and control characters are dropped and the rest is cut at 255 units.
        for (u32 i = pageStart; i < pageEnd; i++) {
            std::u16string raw, s;
            if (g.svc->candidateString(id, i, raw))
                for (char16_t ch : raw)
                    if (ch > 32 && s.size() < kCompositionMax) s.push_back(ch);
            page.push_back(std::move(s));
        }
        // The pointers are collected after the page is complete, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        std::vector<const char16_t*> ptrs;
        for (const auto& s : page) ptrs.push_back(s.c_str());
        u32 n = u32(ptrs.size());
        // The page size passed on is at least 9: three candidates on the last page still give 9,
        // ten give 10.
        void* record = ImeBuildCandidatePage(m_vertical ? 1 : 0, total, g.profileFlag, selection,
                                             pageStart, std::max(n, 9u), ptrs.data(), n);
        Post(candidatesShown ? kMsgCandidatesChange : kMsgCandidatesOpen, record);
        candidatesShown = true;
    }

private:
    void UpdateCandidates(u32 id) {
        u32 changes;
        // Pages are laid out anew before anything is read, so the page number and starts below
        // belong to the new layout.
        if (g.svc->candidateChanges(id, changes) && (changes & CandChangePages)) TsfNormalisePages(id);
        u32 count, selection, page;
        std::vector<u32> starts;
        if (!g.svc->candidateCount(id, count)) return;
        s32 sel = g.svc->candidateSelection(id, selection) ? s32(selection) : -1;
        if (!g.svc->candidateCurrentPage(id, page) || !g.svc->candidatePages(id, starts)) return;
        // Without this check a page number beyond the list would read past the starts.
        if (page >= starts.size()) return;
        u32 pageStart = std::min(starts[page], count);
        u32 pageEnd = page + 1 < starts.size() ? std::min(starts[page + 1], count) : count;
        // Gives an empty page if the starts run backwards and limits a page to ten candidates.
        // With starts 0, 9 and 18 and a count of 20, page 2 is 18..20.
        pageEnd = std::clamp(pageEnd, pageStart, pageStart + kPageMax);
        TsfPostCandidates(id, count, sel, pageStart, pageEnd);
    }

    void UpdateReading(u32 id) {
        std::u16string s;
        if (!g.svc->readingString(id, s)) return;
        bool vertical = false;
        if (!g.svc->readingVertical(id, vertical)) vertical = false;
        u32 error;
        // The position of the faulty unit is passed as the caret; -1 stands for none, also when
        // the index is not inside the string.
        s32 caret = g.svc->readingErrorIndex(id, error) && error < s.size() ? s32(error) : -1;
        m_readingShown = true;
        Post(kMsgReading, ImeBuildReadingRecord(s.data(), u32(s.size()), caret, vertical ? 0 : 1));
    }

    u32 m_candidateCount = 0;
    bool m_readingShown = false;
    bool m_vertical = false;
};

class TsfProfileSink final : public CTextProfileSink {
public:
    ~TsfProfileSink() override { KV_ASSERTM(cookie == kTextNoCookie, "TsfStore"); }
    void onActivated(const TextProfile& p) override {
        // Deactivations and profiles that are not keyboards leave the status as it is; the
        // activation that follows reports the new one.
        if (!p.active || !p.keyboard) return;
        if (p.layoutOnly) {
            // A plain keyboard layout has no input method, so the status goes out with language 0
            // and the switches are not registered again.
            TsfLanguageStatus(0);
            return;
        }
        TsfLanguageStatus(p.langId);
        g.profileFlag = p.id == kProfileWithoutLayoutFlag ? 0 : 1;
        AdviseCompartments();
    }
    u32 cookie = kTextNoCookie;
};

// Releases everything held, in the order the framework expects.
void Release() {
    CTextService* svc = g.svc;
    // Makes a second call harmless, for example a shutdown after TsfInit failed and had already
    // released everything.
    if (!svc) return;
    if (CoTextStoreACP* store = g.store) {
        // The edit sink goes before the store, since its callback works on the store.
        if (store->editSink) {
            if (store->editSink->cookie != kTextNoCookie) svc->unadvise(store->editSink->cookie);
            store->editSink->cookie = kTextNoCookie;
            delete store->editSink;
            store->editSink = nullptr;
        }
        // Cleared before the reference is dropped, so that callbacks and the TsfSet functions no
        // longer reach the store. Only our own reference ends here.
        g.store = nullptr;
        store->release();
    }
    if (g.haveEmptyDoc) svc->releaseDocument(g.emptyDoc);
    if (g.haveDoc) {
        // The contexts come off the document before it is released, since they refer to the store.
        svc->popContexts(g.doc);
        svc->releaseDocument(g.doc);
    }
    g.haveEmptyDoc = g.haveDoc = false;
    if (g.ui) {
        if (g.ui->cookie != kTextNoCookie) svc->unadvise(g.ui->cookie);
        // The destructor asserts that the cookie is reset, so this has to precede the delete.
        g.ui->cookie = kTextNoCookie;
        delete g.ui;
        g.ui = nullptr;
    }
    if (g.profile) {
        if (g.profile->cookie != kTextNoCookie) svc->unadvise(g.profile->cookie);
        g.profile->cookie = kTextNoCookie;
        delete g.profile;
        g.profile = nullptr;
    }
    if (g.compartments) {
        g.compartments->UnadviseAll();
        delete g.compartments;
        g.compartments = nullptr;
    }
    // Deactivation must match a successful activate, which does not happen if TsfAttach was not
    // called or failed.
    if (g.active) svc->deactivate();
    g.active = false;
    svc->stop();
    g.svc = nullptr;
    g.ready = false;
}

}  // namespace ITsf

// ---------------------------------------------------------------------------
// Back-end operations

int TsfInit() {
    g = Back{};
    CTextService* svc = TextServiceGet();
    if (!svc || !svc->start()) return 0;
    g.svc = svc;
    g.haveEmptyDoc = svc->createDocument(g.emptyDoc);
    // From here each step runs only if the one before succeeded, so the last cookie alone tells
    // whether the whole chain worked. Release copes with a half-finished start.
    g.haveDoc = g.haveEmptyDoc && svc->createDocument(g.doc);
    g.ui = new TsfUiSink;
    g.profile = new TsfProfileSink;
    if (g.haveDoc) g.ui->cookie = svc->adviseElements(g.ui);
    if (g.ui->cookie != kTextNoCookie) g.profile->cookie = svc->adviseProfiles(g.profile);
    if (g.profile->cookie == kTextNoCookie) {
        Release();
        return 0;
    }
    g.ready = true;
    return 1;
}

void TsfAttach(WinId window) {
    // Recorded even when the service is not ready, because Post puts it into the messages.
    g.window = window;
    if (!g.ready) return;
    CTextService* svc = g.svc;
    if (!svc->activate(g.clientId)) return;
    g.active = true;
    CoTextStoreACP* store = new CoTextStoreACP(window, svc->registerAtom(Guid{}));
    g.store = store;
    // If the context cannot be created the store stays, and the later calls check haveContext
    // before using it.
    if (svc->createContext(g.doc, store, store->context)) {
        store->haveContext = true;
        if (svc->pushContext(g.doc, store->context)) {
            store->editSink = new TsfCallbackSink(EndEditCallback, store);
            store->editSink->cookie = svc->adviseEdit(store->context, store->editSink);
        }
    }
    // The switches are registered after activation, once there is an object to hold their cookies.
    g.compartments = new CtfCompartment(SwitchChanged, nullptr);
    AdviseCompartments();
}

void TsfShutdown() {
    // Set before Release, so that whatever the service calls back while being taken apart is freed
    // instead of queued.
    g.stopped = true;
    Release();
}

void TsfEnable() {
    if (!g.ready || !g.svc->setFocus(g.doc)) return;
    // Must precede the status call, which drops its record while the layer is disabled.
    g.enabled = true;
    TsfLanguageStatus(g.svc->currentLanguage());
}

void TsfDisable() {
    if (!g.ready) return;
    // Cleared first, so a status change caused by the focus move is not reported.
    g.enabled = false;
    g.svc->setFocus(g.emptyDoc);
}

bool TsfPeekMessage(Msg* msg) { return g.ready && g.svc->pumpPeek(*msg); }
bool TsfGetMessage(Msg* msg) { return g.ready && g.svc->pumpGet(*msg); }

namespace {
int OfferKey(bool up, const Msg& m) {
    if (!g.ready) return 0;
    bool eaten = false;
    if (!g.svc->keyTest(up, m.wp, m.lp, eaten) || !eaten) return 0;
    // Reset so that the answer of the test does not pass for the answer of the processing. The key
    // counts as taken only when both calls report it.
    eaten = false;
    return g.svc->keyProcess(up, m.wp, m.lp, eaten) && eaten ? 1 : 0;
}
}  // namespace

int TsfKeyDown(const Msg& msg) { return OfferKey(false, msg); }
int TsfKeyUp(const Msg& msg) { return OfferKey(true, msg); }

void TsfCandidateSelect(u32 index) {
    // The candidate id is meaningful only while a page has been posted and not yet ended.
    if (g.ready && g.ui && g.ui->candidatesShown) g.svc->candidateSelect(g.ui->candidateId, index);
}

void TsfCandidateAbort() {
    if (g.ready && g.ui && g.ui->candidatesShown) g.svc->candidateAbort(g.ui->candidateId);
}

void TsfTerminateComposition() {
    if (!g.store) return;
    // The flag is cleared before the service ends the composition, so a session run by that
    // already reports itself as not composing.
    g.store->StopComposing();
    if (g.store->haveContext) g.svc->terminateComposition(g.store->context);
}

void TsfSetText(const char16_t* text, u32 count) {
    if (g.store) g.store->MirrorText(text, count);
}

void TsfSetSelection(u32 caret, u32 a, u32 b) {
    if (g.store) g.store->MirrorSelection(caret, a, b);
}

void TsfSetTextExtent(const Rect& rect) {
    if (g.store) g.store->SetExtent(rect);
}

void TsfSetUiLessMode(int programDraws) {
    bool own = !programDraws;
    if (own == g.ownUi) return;
    // The running composition is ended while the old mode still applies, so elements closed by
    // this are handled by the side that showed them. A call that changes nothing returns above and
    // leaves the composition alone.
    TsfTerminateComposition();
    g.ownUi = own;
}

u32 TsfProfileFlag() { return g.profileFlag; }
