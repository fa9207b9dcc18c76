#pragma once
// Text services of the host: a framework in which input methods edit the
// program's text through a text store the program provides, show candidate and
// reading elements, and keep open/closed state in shared switches. Linux offers
// none through this layer, so by default there is no service and the program's
// input-method layer takes its other paths. Tests (and later a real bridge)
// install a service that plays one; it calls back into the program's store and
// sinks on the game thread, from inside its message pump and lock requests.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

namespace host {

// Answers of the store and the service.
enum class TextResult : u32 {
    Ok,
    Async,            // a lock request was queued and is granted later
    SameFormat,       // the data object's canonical format is the one asked for
    Fail,
    InvalidArg,
    Unexpected,       // no sink to grant a lock to
    NotImplemented,
    NoLock,           // the call needs a lock the caller does not hold
    Synchronous,      // a synchronous lock cannot be granted now
    InvalidPos,
    NoLayout,         // no window to measure in
    AdviseLimit,      // another sink is already registered
    NoConnection,     // the sink is not registered
    BadFormat,        // data objects: not a text format
    BadMedium,        // data objects: not a memory block
    BadAspect,        // data objects: not the content
    MediumFull,       // data objects: the caller's block is too small
};

// 128-bit identifiers of profiles and element kinds, as two halves.
struct Guid {
    u64 hi = 0, lo = 0;
    bool operator==(const Guid&) const = default;
};

// Lock flags of the text store.
enum : u32 {
    TextLockSync = 0x1,        // grant now or fail
    TextLockRead = 0x2,
    TextLockReadWrite = 0x6,
};
// Insertion flags.
enum : u32 {
    TextInsertNoQuery = 0x1,    // the caller does not want the new range
    TextInsertQueryOnly = 0x2,  // only tell where the text would go
};
// Layout change kinds and the one view a store has.
enum : u32 { TextLayoutChanged = 1 };
// Static status of a store: it keeps regions of text.
enum : u32 { TextStatusRegions = 0x1 };
constexpr s32 kTextToEnd = -1;                    // an end position meaning "end of text"
constexpr u32 kTextDefaultSelection = 0xFFFFFFFF; // selection index meaning "the selection"
constexpr u32 kTextNoCookie = 0xFFFFFFFF;

enum class ActiveEnd : u32 { None, Start, End };
struct TextSelection {
    s32 start = 0, end = 0;
    ActiveEnd active = ActiveEnd::None;
    bool interim = false;    // a single character being composed, shown as a block
};
struct TextChange {
    s32 start = 0, oldEnd = 0, newEnd = 0;
};

// Attributes a store may be asked about.
enum : u32 {
    TextAttrServiceAtom = 1,     // whose default is the service's atom for the null id
    TextAttrOrientation = 2,
    TextAttrVerticalWriting = 3,
};
struct TextAttrValue {
    enum class Type : u32 { Empty, Int, Bool } type = Type::Empty;
    u32 id = 0;
    s32 value = 0;
    bool overlapped = false;
};

// Data handed out by the store: one text, in a block of memory.
enum : u32 { DataFormatText = 13 };      // UTF-16 text with a terminator
enum : u32 { DataMediumBlock = 0x1 };    // a block of memory
enum : u32 { DataAspectContent = 0x1 };
struct DataRequest {
    u32 format = DataFormatText;
    u32 aspect = DataAspectContent;
    u32 media = DataMediumBlock;          // media the caller accepts
    bool forDevice = false;              // a target device is named
};
struct DataBlock {
    u32 medium = 0;
    u8* block = nullptr;    // MemAlloc'd when the object made it (caller frees)
    size_t size = 0;
};

class CTextData {
public:
    virtual u32 addRef() = 0;
    virtual u32 release() = 0;
    virtual TextResult getData(const DataRequest& request, DataBlock& out) = 0;
    virtual TextResult getDataHere(const DataRequest& request, DataBlock& block) = 0;
    virtual TextResult queryGetData(const DataRequest& request) = 0;
    virtual TextResult canonicalFormat(const DataRequest& request, DataRequest& out) = 0;

protected:
    virtual ~CTextData() = default;
};

// The service's listener on a store.
class CTextStoreSink {
public:
    virtual ~CTextStoreSink() = default;
    virtual TextResult onLockGranted(u32 flags) = 0;
    virtual void onLayoutChange(u32 kind, u32 view) = 0;
};

// The program's text store: the service reads and edits the focused text
// through it, under locks it requests. Positions count UTF-16 units. It is
// also the owner of the compositions made in it.
class CTextStore {
public:
    virtual u32 addRef() = 0;
    virtual u32 release() = 0;

    virtual TextResult adviseSink(CTextStoreSink* sink, u32 mask) = 0;
    virtual TextResult unadviseSink(CTextStoreSink* sink) = 0;
    // session receives what the sink answered, or why it was not called.
    virtual TextResult requestLock(u32 flags, TextResult* session) = 0;
    virtual void getStatus(u32& dynamicFlags, u32& staticFlags) = 0;
    virtual TextResult queryInsert(s32 start, s32 end, u32 count, s32& outStart, s32& outEnd) = 0;
    virtual TextResult getSelection(u32 index, u32 count, TextSelection* out, u32& fetched) = 0;
    virtual TextResult setSelection(u32 count, const TextSelection* selections) = 0;
    virtual TextResult getText(s32 start, s32 end, char16_t* buffer, u32 size, u32& got,
                               s32& next) = 0;
    virtual TextResult setText(u32 flags, s32 start, s32 end, const char16_t* text, u32 count,
                               TextChange& change) = 0;
    virtual TextResult getFormattedText(s32 start, s32 end, CTextData** out) = 0;
    virtual bool queryInsertEmbedded() = 0;
    virtual TextResult insertTextAtSelection(u32 flags, const char16_t* text, u32 count, s32& start,
                                             s32& end, TextChange& change) = 0;
    virtual TextResult requestSupportedAttrs(u32 flags, u32 count, const u32* ids) = 0;
    virtual TextResult requestAttrsAtPosition(s32 pos, u32 count, const u32* ids, u32 flags) = 0;
    virtual TextResult retrieveRequestedAttrs(u32 count, TextAttrValue* out, u32& fetched) = 0;
    virtual TextResult getEnd(s32& end) = 0;
    virtual TextResult getActiveView(u32& view) = 0;
    virtual TextResult getWindow(u32 view, WinId& out) = 0;
    virtual TextResult getTextExtent(u32 view, s32 start, s32 end, Rect& out, bool& clipped) = 0;
    virtual TextResult getScreenExtent(u32 view, Rect& out) = 0;

    // Compositions: start answers whether one may begin; update and end give
    // the composition's range as it is now.
    virtual bool onStartComposition() = 0;
    virtual void onUpdateComposition(s32 start, s32 end) = 0;
    virtual void onEndComposition(s32 start, s32 end) = 0;

protected:
    virtual ~CTextStore() = default;
};

// Listeners the program registers with the service.
class CTextEditSink {
public:
    virtual ~CTextEditSink() = default;
    virtual void onEndEdit() = 0;   // an edit session on the context ended
};
class CTextElementSink {
public:
    virtual ~CTextElementSink() = default;
    virtual bool beginElement(u32 id) = 0;   // returns whether the service shows it
    virtual void updateElement(u32 id) = 0;
    virtual void endElement(u32 id) = 0;
};
struct TextProfile {
    bool active = false;
    bool keyboard = false;      // a keyboard profile (not speech, handwriting, ...)
    bool layoutOnly = false;    // a plain keyboard layout, not an input method
    u32 langId = 0;
    Guid id;
};
class CTextProfileSink {
public:
    virtual ~CTextProfileSink() = default;
    virtual void onActivated(const TextProfile& profile) = 0;
};
// Shared switches of the keyboard.
enum class TextSwitch : u32 { OpenClose, KoreanMode };
class CTextSwitchSink {
public:
    virtual ~CTextSwitchSink() = default;
    virtual void onChange(TextSwitch which) = 0;
};

enum class TextElementKind : u32 { Other, Candidates, Reading };
// Bits of a candidate element's change flags.
enum : u32 {
    CandChangeCount = 0x1,
    CandChangeSelection = 0x2,
    CandChangeStrings = 0x4,
    CandChangePages = 0x8,
    CandChangeCurrentPage = 0x10,
};
// Display attribute of a range of the composition, as an atom of the service.
struct TextAttrRange {
    s32 start = 0, end = 0;
    u32 atom = 0;
};

// The framework. Every call may fail (false); the program then does nothing more.
class CTextService {
public:
    virtual ~CTextService() = default;

    // Brings up the framework on the calling thread; false: not available.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Activation without the service's own windows; gives the client id.
    virtual bool activate(u32& clientId) = 0;
    virtual void deactivate() = 0;

    // Documents hold contexts; the one with the focus receives the input.
    virtual bool createDocument(u32& doc) = 0;
    virtual void releaseDocument(u32 doc) = 0;
    virtual bool createContext(u32 doc, CTextStore* store, u32& context) = 0;
    virtual bool pushContext(u32 doc, u32 context) = 0;
    virtual void popContexts(u32 doc) = 0;
    virtual bool setFocus(u32 doc) = 0;
    virtual bool terminateComposition(u32 context) = 0;
    // Display attributes of the context's composition, and their values
    // (0 to 5 the usual ones) looked up by atom.
    virtual bool attributeRanges(u32 context, std::vector<TextAttrRange>& out) = 0;
    virtual bool attributeValue(u32 atom, u32& value) = 0;
    virtual u32 registerAtom(const Guid& id) = 0;

    // Listeners; each returns a cookie, or kTextNoCookie.
    virtual u32 adviseEdit(u32 context, CTextEditSink* sink) = 0;
    virtual u32 adviseElements(CTextElementSink* sink) = 0;
    virtual u32 adviseProfiles(CTextProfileSink* sink) = 0;
    virtual u32 adviseSwitch(TextSwitch which, CTextSwitchSink* sink) = 0;
    virtual void unadvise(u32 cookie) = 0;
    // The value of a switch (false when it cannot be read).
    virtual bool switchValue(TextSwitch which, TextAttrValue& out) = 0;
    // Language id of the active profile.
    virtual u32 currentLanguage() = 0;

    // The message pump: peek leaves the message queued.
    virtual bool pumpPeek(Msg& out) = 0;
    virtual bool pumpGet(Msg& out) = 0;
    // The keystroke manager: test asks whether the service wants the key,
    // process hands it over; eaten is the answer of either.
    virtual bool keyTest(bool up, uintptr_t wp, intptr_t lp, bool& eaten) = 0;
    virtual bool keyProcess(bool up, uintptr_t wp, intptr_t lp, bool& eaten) = 0;

    // Elements by id.
    virtual TextElementKind elementKind(u32 id) = 0;
    virtual bool candidateKind(u32 id, Guid& out) = 0;
    virtual bool candidateChanges(u32 id, u32& flags) = 0;
    virtual bool candidateCount(u32 id, u32& count) = 0;
    virtual bool candidateSelection(u32 id, u32& index) = 0;
    virtual bool candidateCurrentPage(u32 id, u32& page) = 0;
    virtual bool candidatePages(u32 id, std::vector<u32>& starts) = 0;
    virtual bool candidateSetPages(u32 id, const std::vector<u32>& starts) = 0;
    virtual bool candidateString(u32 id, u32 index, std::u16string& out) = 0;
    virtual bool candidateSelect(u32 id, u32 index) = 0;
    virtual bool candidateAbort(u32 id) = 0;
    virtual bool readingString(u32 id, std::u16string& out) = 0;
    virtual bool readingVertical(u32 id, bool& vertical) = 0;
    virtual bool readingErrorIndex(u32 id, u32& index) = 0;
};

// Null: no text services (the default).
void TextServiceInstall(CTextService* service);
CTextService* TextServiceGet();

}  // namespace host
