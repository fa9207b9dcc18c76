/*
 * Routes key, character and input-method events to frames. FrOnKeyEvent hands a key to the winner
 * among the focus and the bindings of its physical and mapped codes, a character to the best
 * receiver or else the focus, and input-method data to the focus. A press leaves a delivery record
 * linked from both the key and the frame, so that the release reaches the same frame with the same
 * code. Message handlers may destroy frames or move the focus, which is why records are unlinked
 * before a send and frame ids are checked after it.
 */
#include "frames/FrKey.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"

#include <new>

namespace {

struct KeyState {
    FrFrame* focus = nullptr;
    // Bindings per key code (physical keys and the actions the key map names),
    // in registration order. A key's list is never removed, so a table keyed
    // by the code itself serves.
    TList<FrKeyEntry> bindings[kFrKeyBindingCodes];
    TList<FrKeyEntry> receivers{ListLinkOffset(&FrKeyEntry::keyLink)};
    // Delivery records per held physical key; held[k] tells whether k is down.
    TList<FrKeyEntry> deliveries[kFrKeyCount];
    u8 held[kFrKeyCount] = {};
    // The two arrays run in parallel: savedFocus[i] is the focus at the moment modal[i] was
    // created, or null. The last entry is the modal frame that currently limits input.
    TArray<FrFrame*> modal{64};
    TArray<FrFrame*> savedFocus{64};
    u32 language = 0;
    KeyState() {
        // Array elements cannot take the link offset in their declaration, so it is set here,
        // before anything can be inserted.
        for (auto& l : bindings) ListInitOffset(l, ListLinkOffset(&FrKeyEntry::keyLink));
        for (auto& l : deliveries) ListInitOffset(l, ListLinkOffset(&FrKeyEntry::keyLink));
    }
};

// The state is built on first use and kept for the life of the process; FrKeyReset empties it
// instead of freeing it.
KeyState& S() {
    static KeyState* s = new (MemAlloc(sizeof(KeyState), 0, "FrKey", __LINE__)) KeyState;
    return *s;
}

// The key map lives apart from the rest: the preferences set it before the
// toolkit starts, and a toolkit start must not reset it.
u32 s_keyMap[kFrKeyCount] = {};
bool s_keyMapReady = false;

// The map is filled with the identity on first access, so it can be read or overwritten before the
// toolkit starts.
u32* KeyMap() {
    if (!s_keyMapReady) {
        for (u32 i = 0; i < kFrKeyCount; ++i) s_keyMap[i] = i;
        s_keyMapReady = true;
    }
    return s_keyMap;
}

// The entry comes back unlinked. The caller has to put it in a key list through keyLink and in a
// frame list through frameLink.
FrKeyEntry* NewEntry(u32 key, u32 flags, FrFrame* frame) {
    auto* e = new (MemAlloc(sizeof(FrKeyEntry), 0, "FrKey", __LINE__)) FrKeyEntry;
    e->key = key;
    e->flags = flags;
    e->frame = frame;
    return e;
}

// Both links are undone before the memory goes, since the entry sits in two lists at once. keyList
// must be the list that holds it through keyLink.
void FreeEntry(TList<FrKeyEntry>& keyList, FrKeyEntry* e) {
    ListUnlink(keyList, e);
    LinkUnlink(&e->frameLink);
    e->~FrKeyEntry();
    MemFree(e);
}

// While a modal frame exists, input is limited to the frames that the topmost one contains. The
// focus is exempt from that limit, but it too must be displayed and enabled.
bool Eligible(FrFrame* f) {
    if (!f || !FrRelIsDisplayed(f) || !FrRelIsEnabledDeep(f)) return false;
    KeyState& s = S();
    if (f == s.focus || s.modal.Count() == 0) return true;
    return FrRelContains(s.modal[s.modal.Count() - 1], f) != 0;
}

// The held modifiers must equal the wanted set exactly, so a binding without flags fails while
// Ctrl is down. Codes 0, 1 and 2 add the Alt, Ctrl or Shift bit themselves: a press of code 2 that
// arrives with the Shift bit matches a binding with flags 0.
bool ModifiersMatch(u32 key, u32 flags, u32 m) {
    if (flags & FR_KEY_ANY_MODIFIERS) return true;
    u32 want = 0;
    if ((flags & FR_KEY_ALT) || key == 0) want |= EVT_MOD_ALT;
    if ((flags & FR_KEY_CTRL) || key == 1) want |= EVT_MOD_CTRL;
    if ((flags & FR_KEY_SHIFT) || key == 2) want |= EVT_MOD_SHIFT;
    return m == want;
}

// 1 when the candidate beats the current receiver.
bool Prefer(FrFrame* cur, u32 curFlags, FrFrame* cand, u32 candFlags, u32 key) {
    // These two tests also cover the start of a search: a null current receiver is not eligible,
    // so the first eligible candidate wins.
    if (!Eligible(cand)) return false;
    if (!Eligible(cur)) return true;
    auto one = [&](u32 bit) -> int {
        const bool a = curFlags & bit, b = candFlags & bit;
        return a == b ? 0 : (b ? 1 : -1);
    };
    // The focus enters the contest with flags 0 and registered bindings carry FR_KEY_BOUND, so for
    // these codes a matching binding takes the key from the focus. For other codes it needs
    // FR_KEY_PRIORITY to do that.
    if (key >= 32 && key <= 43) {
        if (const int r = one(FR_KEY_BOUND)) return r > 0;
    }
    if (const int r = one(FR_KEY_PRIORITY)) return r > 0;
    KeyState& s = S();
    // The current receiver is tested first, so when both entries belong to the focus the earlier
    // one stays.
    if (cur == s.focus) return false;
    if (cand == s.focus) return true;
    // A binding for exact modifiers beats one that accepts any, hence the reversed sign.
    if (const int r = one(FR_KEY_ANY_MODIFIERS)) return r < 0;
    // The last resort is the higher draw number; on a tie the current receiver stays.
    return FrCacheGetDrawNumber(cand) > FrCacheGetDrawNumber(cur);
}

// Looks for a binding that beats the receiver passed in, and returns null when none does, so the
// caller then keeps what it has. tableKey selects the list and the modifier rule, while ruleKey is
// the physical key that Prefer tests, even when a mapped code is looked up.
FrKeyEntry* FindBinding(u32 tableKey, u32 modifiers, u32 ruleKey, FrFrame* cur, u32 curFlags) {
    FrKeyEntry* best = nullptr;
    FrFrame* bestFrame = cur;
    u32 bestFlags = curFlags;
    TList<FrKeyEntry>& list = S().bindings[tableKey];
    for (FrKeyEntry* b = ListFirst(list); b; b = ListNext(list, b)) {
        if (!ModifiersMatch(tableKey, b->flags, modifiers)) continue;
        if (Prefer(bestFrame, bestFlags, b->frame, b->flags, ruleKey)) {
            best = b;
            bestFrame = b->frame;
            bestFlags = b->flags;
        }
    }
    return best;
}

// The message lives on this function's stack, so a handler must not keep the pointer after it
// returns.
void Send(FrFrame* frame, u32 code, u32 key, u32 repeat, u32 modifiers) {
    FrKeyMsg msg{key, repeat, modifiers};
    FrMsgSend(frame, code, reinterpret_cast<uintptr_t>(&msg), 0);
}

// Releases the frame's held keys: message 26 for each delivery record.
void ReleaseHeld(FrFrame* frame) {
    const u32 id = FrFrameId(frame);
    // The list is read from its head again after each send, because a handler may have changed it.
    // The key is copied and the record freed first, so the handler cannot meet the same record
    // again.
    while (FrKeyEntry* d = ListFirst(frame->keyboard.held)) {
        const u32 key = d->key;
        LinkUnlink(&d->keyLink);
        LinkUnlink(&d->frameLink);
        d->~FrKeyEntry();
        MemFree(d);
        Send(frame, FrMsgKeyUp, key, 0, 0);
        // Without this check the loop would read the list of a frame that its own handler
        // destroyed.
        if (!FrameIdIsLive(id)) return;
    }
}

// With receiversOnly set only entries with key -1 go; otherwise the receiver entry goes along with
// the bindings, as both kinds share the frame's list. No message is sent.
void RemoveBindings(FrFrame* frame, bool receiversOnly) {
    TList<FrKeyEntry>& list = frame->keyboard.bindings;
    for (FrKeyEntry* e = ListFirst(list); e;) {
        FrKeyEntry* next = ListNext(list, e);
        if (!receiversOnly || e->key == u32(-1)) {
            LinkUnlink(&e->keyLink);
            LinkUnlink(&e->frameLink);
            e->~FrKeyEntry();
            MemFree(e);
        }
        e = next;
    }
}

void ClearFocusTo(FrFrame* frame) {
    if (!frame) {
        KeyState& s = S();
        if (!s.focus) return;
        FrFrame* old = s.focus;
        // The focus is cleared before the flag update and the message, so handlers that ask for it
        // already find none.
        s.focus = nullptr;
        const u32 id = FrFrameId(old);
        FrameUpdateFlags(old, 0, FR_FLAG_FOCUS, 0);
        if (FrameIdIsLive(id)) FrMsgSend(old, FrMsgFocus, 0, 0);
        return;
    }
    FrKeySetFocus(frame);
}

void OnChar(const EvtCharPayload& e) {
    KeyState& s = S();
    FrKeyEntry* best = nullptr;
    for (FrKeyEntry* r = ListFirst(s.receivers); r; r = ListNext(s.receivers, r))
        if (Prefer(best ? best->frame : nullptr, best ? best->flags : 0, r->frame, r->flags,
                   u32(-1)))
            best = r;
    // Receivers are compared with key -1, which keeps them out of the special range in Prefer. The
    // winner's flags then decide whether it hears repeats.
    const u32 repeat = e.flags & EVT_KEY_REPEAT;
    if (best) {
        if (!repeat || (best->flags & FR_KEY_REPEATS))
            Send(best->frame, FrMsgChar, e.unit, repeat, e.modifiers);
        // A repeat the winning receiver did not ask for is dropped here; it does not fall through
        // to the focus.
        return;
    }
    // The focus gets characters only while it has a delivery record. A press that a binding sent
    // to another frame therefore types nothing into the focus, unless the focus holds some other
    // key.
    if (s.focus && Eligible(s.focus) && ListFirst(s.focus->keyboard.held))
        Send(s.focus, FrMsgChar, e.unit, repeat, e.modifiers);
}

// Input-method records that carry a pointer to the data behind their header.
struct ImeListMsg {  // 16 and 18
    // The first 32 bytes of the payload, with data pointing at the rest or null when nothing
    // follows.
    u32 header[8];
    const void* data;
};
struct ImeReadingMsg {  // 21
    u32 header[4];
    const void* data;
};
struct ImeCompositionMsg {  // 23
    u32 word[5];
    const char16_t* text;
    u32 length;  // UTF-16 units
    const u8* attributes;  // null without attributes
    u32 attributeWord;
};

// Input-method data goes to the focus alone and is dropped when there is none or it is not
// eligible. The pointers in the messages lead into the event payload, so they are good only while
// the handler runs.
void OnIme(u32 code, const u8* p, u32 size) {
    KeyState& s = S();
    FrFrame* f = s.focus;
    if (!f || !Eligible(f)) return;
    // A short payload leaves the remaining words zero: with n = 8 and 20 bytes given, five words
    // are copied and three stay 0.
    auto words = [&](u32* out, u32 n) {
        MemZero(out, n * 4);
        MemCopy(out, p, size < n * 4 ? size : n * 4);
    };
    switch (code) {
        case EVT_IME_CANDIDATE_CHANGE:
        case EVT_IME_CANDIDATE_OPEN: {
            ImeListMsg m{};
            words(m.header, 8);
            m.data = size > 32 ? p + 32 : nullptr;
            FrMsgSend(f, code == EVT_IME_CANDIDATE_CHANGE ? FrMsgImeCandidates
                                                          : FrMsgImeCandidatesOpened,
                      reinterpret_cast<uintptr_t>(&m), 0);
            break;
        }
        case EVT_IME_CANDIDATE_CLOSE:
            FrMsgSend(f, FrMsgImeCandidatesClosed, 0, 0);
            break;
        // The three words have the layout of FrKeyMsg. This path skips the receivers and does not
        // need a held key, unlike OnChar.
        case EVT_IME_CHAR: {
            u32 w[3];
            words(w, 3);
            FrMsgSend(f, FrMsgChar, reinterpret_cast<uintptr_t>(w), 0);
            break;
        }
        case EVT_IME_READING: {
            ImeReadingMsg m{};
            words(m.header, 4);
            m.data = size > 16 ? p + 16 : nullptr;
            // A zero in the second word turns the reading into a reset message.
            FrMsgSend(f, m.header[1] ? FrMsgImeReading : FrMsgImeReset,
                      reinterpret_cast<uintptr_t>(&m), 0);
            break;
        }
        case EVT_IME_RESET:
            FrMsgSend(f, FrMsgImeReset, 0, 0);
            break;
        case EVT_IME_LAYOUT: {
            u32 w[3];
            words(w, 3);
            FrMsgSend(f, FrMsgImeLayout, reinterpret_cast<uintptr_t>(w), 0);
            break;
        }
        case EVT_IME_COMPOSITION: {
            u32 w[9];
            words(w, 9);
            ImeCompositionMsg m{};
            MemCopy(m.word, w, sizeof m.word);
            // The text and the attributes must lie inside the payload.
            const u32 textBytes = w[6] & ~1u;
            // The size is tested against 36 first so that the subtraction cannot wrap. With w[6] =
            // 11 the odd byte is dropped, leaving 10 bytes or 5 units, and the payload must have
            // at least 46 bytes.
            if (size < 36 || textBytes > size - 36) return;
            m.text = reinterpret_cast<const char16_t*>(p + 36);
            m.length = textBytes / 2;
            m.attributeWord = w[5];
            // Attributes start right behind the text, and the pointer is set only if word 5 is
            // nonzero and at least one byte remains there.
            m.attributes = w[5] && 36 + textBytes < size ? p + 36 + textBytes : nullptr;
            FrMsgSend(f, FrMsgImeComposition, reinterpret_cast<uintptr_t>(&m), 0);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void FrKeyInitFrame(FrFrame*) {}

void FrKeyOnCreate(FrFrame* frame) {
    if (!(frame->style & FR_STYLE_MODAL)) return;
    KeyState& s = S();
    // The frame is on the stack and the old focus saved before the focus is cleared, because
    // clearing it loses the value and runs handlers that should already see the new modal frame.
    s.modal.Add(frame);
    s.savedFocus.Add(s.focus);
    ClearFocusTo(nullptr);
}

void FrKeyOnFlags(FrFrame* frame, u32 flags, u32 changed) {
    KeyState& s = S();
    // The test looks at the focus and not at the frame that changed, since hiding an ancestor
    // hides the focus as well.
    if ((changed & FR_FLAGS_NOT_DISPLAYED) && s.focus && !FrRelIsDisplayed(s.focus))
        ClearFocusTo(nullptr);
    // True only when the disabled flag has just been set, not when it was cleared.
    if (changed & flags & FR_FLAG_DISABLED) ReleaseHeld(frame);
}

void FrKeyReleaseRefs(FrFrame* frame) {
    KeyState& s = S();
    if (frame->style & FR_STYLE_MODAL) {
        // The search runs from the top, and i ends one past the index found, so 0 means missing.
        // With three entries and the frame at index 1, i is 2, savedFocus[1] is taken, entry 2
        // moves down to 1 and the count becomes 2.
        u32 i = s.modal.Count();
        while (i > 0 && s.modal[i - 1] != frame) --i;
        KV_ASSERTM(i > 0, "FrKey: a modal frame missing from the modal stack");
        FrFrame* saved = s.savedFocus[i - 1];
        for (u32 j = i; j < s.modal.Count(); ++j) {
            s.modal[j - 1] = s.modal[j];
            s.savedFocus[j - 1] = s.savedFocus[j];
        }
        s.modal.SetCount(s.modal.Count() - 1);
        s.savedFocus.SetCount(s.savedFocus.Count() - 1);
        // The entry is gone from the stack by now, so the modal limit no longer counts this frame.
        // If the saved frame is refused, for instance because it is hidden, the dying frame must
        // still give up the focus.
        if (!FrKeySetFocus(saved) && s.focus == frame) ClearFocusTo(nullptr);
    } else if (s.focus == frame) {
        ClearFocusTo(nullptr);
    }
    // Modal frames opened later may have saved this frame; clearing those entries keeps them from
    // giving the focus to a destroyed frame.
    for (u32 i = 0; i < s.savedFocus.Count(); ++i)
        if (s.savedFocus[i] == frame) s.savedFocus[i] = nullptr;
    // Bindings go first because removing them sends nothing, while ReleaseHeld runs handlers that
    // could otherwise still find the frame through a binding.
    RemoveBindings(frame, false);
    ReleaseHeld(frame);
}

void FrKeyReleaseFrame(FrFrame* frame) {
    KV_ASSERTM(S().focus != frame, "FrKey: a freed frame still holds the focus");
    KV_ASSERTM(!ListFirst(frame->keyboard.held) && !ListFirst(frame->keyboard.bindings),
               "FrKey: a freed frame still holds keys or bindings");
}

// Returns 1 when the frame has the focus already or was given it, and 0 when it is hidden, when it
// died, or when the old focus's handlers chose another focus. Null takes the focus away.
u32 FrKeySetFocus(FrFrame* frame) {
    KeyState& s = S();
    if (frame == s.focus) return 1;
    if (frame && !FrRelIsDisplayed(frame)) return 0;
    const u32 newId = frame ? FrFrameId(frame) : 0;
    if (FrFrame* old = s.focus) {
        s.focus = nullptr;
        const u32 oldId = FrFrameId(old);
        FrameUpdateFlags(old, 0, FR_FLAG_FOCUS, 0);
        if (FrameIdIsLive(oldId)) FrMsgSend(old, FrMsgFocus, 0, 0);
        // A handler of the losing frame set a focus of its own, and that newer choice stands.
        if (s.focus) return 0;
        if (frame && !FrameIdIsLive(newId)) return 0;
    }
    if (!frame) return 1;
    // The focus is stored before the handlers run, so they can read it or move it on. A move made
    // by them does not change the result of 1.
    s.focus = frame;
    FrameUpdateFlags(frame, FR_FLAG_FOCUS, 0, 0);
    if (FrameIdIsLive(newId)) FrMsgSend(frame, FrMsgFocus, 1, 0);
    return 1;
}

FrFrame* FrKeyGetFocus() {
    return S().focus;
}

void FrKeyOnKeyDown(const EvtKeyPayload& e) {
    KeyState& s = S();
    if (FrMouseOnCancelKey(e.key)) return;
    KV_ASSERTM(e.key < kFrKeyCount, "FrKey: key code out of range");
    const u32 repeat = e.flags & EVT_KEY_REPEAT;
    if (!repeat) {
        // A second press without a release between is ignored, so one press makes one delivery
        // record.
        if (s.held[e.key]) return;
        s.held[e.key] = 1;
    }
    // The focus is the starting receiver, with flags 0 and the physical code. Without a focus,
    // kFrNoKey stands in until a binding wins.
    FrFrame* receiver = s.focus;
    u32 flags = 0;
    u32 delivered = s.focus ? e.key : kFrNoKey;
    if (FrKeyEntry* b = FindBinding(e.key, e.modifiers, e.key, receiver, flags)) {
        receiver = b->frame;
        flags = b->flags;
        delivered = e.key;
    }
    const u32 logical = KeyMap()[e.key];
    // The mapped code is tried second and must beat the winner of the first search. If key 30 maps
    // to 130, the bindings of 30 are searched, then those of 130, and a win there delivers 130. An
    // identity entry is skipped, as its list was already searched.
    if (logical != e.key && logical < kFrKeyBindingCodes) {
        if (FrKeyEntry* b = FindBinding(logical, e.modifiers, e.key, receiver, flags)) {
            receiver = b->frame;
            flags = b->flags;
            delivered = logical;
        }
    }
    if (!receiver) return;
    // The focus hears repeats in any case; another receiver needs FR_KEY_REPEATS on the winning
    // binding.
    if (repeat && !(flags & FR_KEY_REPEATS) && receiver != s.focus) return;
    if (!repeat) {
        // The record keeps the code that was delivered, so the release carries it even if the key
        // map changes meanwhile. It is linked before the send, so that a handler that destroys or
        // disables the frame finds it and releases it.
        FrKeyEntry* d = NewEntry(delivered, flags, receiver);
        ListInsert(s.deliveries[e.key], d, LIST_INSERT_BEFORE, nullptr);
        ListInsert(receiver->keyboard.held, d, LIST_INSERT_BEFORE, nullptr);
    }
    Send(receiver, FrMsgKeyDown, delivered, repeat, e.modifiers);
}

void FrKeyOnKeyUp(const EvtKeyPayload& e) {
    KeyState& s = S();
    // A release of a key not recorded as down, such as one pressed before a reset, is ignored.
    if (e.key >= kFrKeyCount || !s.held[e.key]) return;
    s.held[e.key] = 0;
    // Detached: the handlers may press keys again.
    TArray<u32> ids{4}, keys{4};
    TList<FrKeyEntry>& list = s.deliveries[e.key];
    while (FrKeyEntry* d = ListFirst(list)) {
        // Ids are kept rather than pointers, since the handler of one release may destroy the
        // frame of the next.
        ids.Add(FrFrameId(d->frame));
        keys.Add(d->key);
        FreeEntry(list, d);
    }
    for (u32 i = 0; i < ids.Count(); ++i)
        if (FrameIdIsLive(ids[i]))
            Send(FrFrameFromId(ids[i]), FrMsgKeyUp, keys[i], e.flags & EVT_KEY_REPEAT,
                 e.modifiers);
}

void FrKeyReset() {
    KeyState& s = S();
    // FreeEntry also unlinks the entries from their frames. Nothing is sent here: held keys get no
    // release message and the old focus no notice.
    for (u32 k = 0; k < kFrKeyBindingCodes; ++k)
        while (FrKeyEntry* e = ListFirst(s.bindings[k])) FreeEntry(s.bindings[k], e);
    for (u32 k = 0; k < kFrKeyCount; ++k) {
        while (FrKeyEntry* e = ListFirst(s.deliveries[k])) FreeEntry(s.deliveries[k], e);
        s.held[k] = 0;
    }
    while (FrKeyEntry* e = ListFirst(s.receivers)) FreeEntry(s.receivers, e);
    s.focus = nullptr;
    s.modal.SetCount(0);
    s.savedFocus.SetCount(0);
    // A new start learns the input language from its first status, which it broadcasts as a change.
    s.language = 0;
}

u32 FrKeyGetInputLanguage() {
    return S().language;
}

void FrKeyOnInputStatus(const void* payload) {
    EvtImeStatus status;
    MemCopy(&status, payload, sizeof status);
    // The language is stored even when no frame can take the message, so FrKeyGetInputLanguage
    // stays current.
    S().language = status.language;
    FrFrame* f = S().focus;
    if (f && Eligible(f)) {
        const u32 words[2] = {status.value, status.language};
        FrMsgSend(f, FrMsgImeStatus, reinterpret_cast<uintptr_t>(words), 0);
    }
}

void FrOnKeyEvent(const EvtInfo* info, const void* payload) {
    if (!FrIsInitialised()) return;
    switch (info->code) {
        case EVT_KEY_DOWN:
        case EVT_KEY_UP: {
            EvtKeyPayload e;
            KV_ASSERTM(info->size >= sizeof e, "FrKey: key payload size");
            MemCopy(&e, payload, sizeof e);
            if (info->code == EVT_KEY_DOWN)
                FrKeyOnKeyDown(e);
            else
                FrKeyOnKeyUp(e);
            break;
        }
        case EVT_CHAR: {
            EvtCharPayload e;
            KV_ASSERTM(info->size >= sizeof e, "FrKey: character payload size");
            MemCopy(&e, payload, sizeof e);
            OnChar(e);
            break;
        }
        default:
            // Other codes go to OnIme, which ignores those it does not know.
            OnIme(info->code, static_cast<const u8*>(payload), info->size);
            break;
    }
}

// --- Public functions ---

u32 FrameSetFocus(u32 id) {
    FrFrame* frame = id ? FrApiFrame(id) : nullptr;
    // The focus is compared again because a handler may have moved it after FrKeySetFocus
    // succeeded.
    return FrKeySetFocus(frame) && S().focus == frame;
}

u32 FrameGetFocus() {
    return S().focus ? FrFrameId(S().focus) : 0;
}

// The result is the flag bit itself, so test it for nonzero and not for 1.
u32 FrameHasFocus(u32 id) {
    return FrApiFrame(id)->flags & FR_FLAG_FOCUS;
}

void FrameRegisterKey(u32 id, u32 key, u32 flags) {
    FrFrame* frame = FrApiFrame(id);
    // A code past the table can never be delivered (the same rule the
    // unregister follows); a key binding may come from a saved key map.
    if (key >= kFrKeyBindingCodes) {
        LogPrintA(2, "FrameRegisterKey: key code %u out of range, binding ignored", key);
        return;
    }
    TList<FrKeyEntry>& list = S().bindings[key];
    for (FrKeyEntry* b = ListFirst(list); b;) {
        FrKeyEntry* next = ListNext(list, b);
        if (b->frame == frame) {
            // An equal binding, or one of the same frame for any modifiers, already covers the new
            // one. If Ctrl is registered (stored as 0x48) and then any modifiers (0x04), the next
            // line frees the first and 0x44 stays; registering Ctrl again then changes nothing.
            if (b->flags == (flags | FR_KEY_BOUND) || (b->flags & FR_KEY_ANY_MODIFIERS)) return;
            if (flags & FR_KEY_ANY_MODIFIERS) FreeEntry(list, b);
        }
        b = next;
    }
    FrKeyEntry* b = NewEntry(key, flags | FR_KEY_BOUND, frame);
    ListInsert(list, b, LIST_INSERT_BEFORE, nullptr);
    ListInsert(frame->keyboard.bindings, b, LIST_INSERT_BEFORE, nullptr);
}

void FrameUnregisterKey(u32 id, u32 key, u32 flags) {
    FrFrame* frame = FrApiFrame(id);
    if (key >= kFrKeyBindingCodes) return;
    TList<FrKeyEntry>& list = S().bindings[key];
    for (FrKeyEntry* b = ListFirst(list); b;) {
        FrKeyEntry* next = ListNext(list, b);
        // FR_KEY_BOUND is added at registration, so it is masked off before the comparison. The
        // other flags must match exactly.
        if (b->frame == frame && (b->flags & ~FR_KEY_BOUND) == flags) FreeEntry(list, b);
        b = next;
    }
}

void FrameUnregisterAllKeys(u32 id) {
    RemoveBindings(FrApiFrame(id), false);
}

void FrameAddKeyReceiver(u32 id, u32 mode) {
    FrFrame* frame = FrApiFrame(id);
    // A frame has at most one receiver entry, so the old one is removed first. The mode is stored
    // as the entry's flags and takes part in Prefer.
    RemoveBindings(frame, true);
    FrKeyEntry* r = NewEntry(u32(-1), mode, frame);
    ListInsert(S().receivers, r, LIST_INSERT_BEFORE, nullptr);
    ListInsert(frame->keyboard.bindings, r, LIST_INSERT_BEFORE, nullptr);
}

void FrameRemoveKeyReceiver(u32 id) {
    RemoveBindings(FrApiFrame(id), true);
}

void FrameSetKeyMap(u32 count, const u32* table) {
    KV_ASSERTM(count == kFrKeyCount && table, "FrKey: the key map has 117 entries");
    MemCopy(KeyMap(), table, kFrKeyCount * sizeof(u32));
    if (FrIsInitialised()) FrMsgBroadcast(FrMsgKeyMapChanged, 0, 0);
}

void FrameGetKeyMap(u32 count, u32* table) {
    KV_ASSERTM(count == kFrKeyCount && table, "FrKey: the key map has 117 entries");
    MemCopy(table, KeyMap(), kFrKeyCount * sizeof(u32));
}

// Lists the physical keys of a code over repeated calls, starting with *index at 0. If keys 30 and
// 45 both map to 130, the calls give 30 with index 31, then 45 with index 46, then 0 with both
// outputs unchanged.
u32 FrameFindKeyMapping(u32 logical, u32* index, u32* physical) {
    KV_ASSERTM(index && physical, "FrKey: null output");
    for (u32 i = *index; i < kFrKeyCount; ++i) {
        if (KeyMap()[i] == logical) {
            *physical = i;
            *index = i + 1;
            return 1;
        }
    }
    return 0;
}

u32 FrImeGetMode() {
    return 0;
}

u32 FrImeGetValue() {
    return 0;
}
