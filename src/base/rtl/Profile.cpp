/*
 * Keeps settings text in memory as sections of keys, each key holding an array of values, and
 * reads, changes, enumerates and writes that store. Text flows from a pending file or a caller's
 * buffer through Parser, which creates sections and keys by name and hands finished values to
 * CProfile::SetValue. Queries, changes and enumerator creation go through Ready, so files queued
 * by AddPendingFile are parsed first and a later change overrides them. ProfileWriteText walks the
 * same tables and emits text the parser can read again. No section or key is removed before the
 * profile is destroyed, and the enumerators' raw pointers rely on that.
 */
#include "base/rtl/Profile.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/ProfileFile.h"
#include "base/rtl/Str.h"

#include <cstdarg>

namespace {

constexpr char16_t kMark = 0xFEFF;

struct ProfKey {
    char16_t* name = nullptr;
    TArray<char16_t*> values;  // by occurrence; null where none was set
    THashNode node;

    // The key owns its name and every value string, all allocated from the heap that MemFree
    // serves.
    ~ProfKey() {
        for (char16_t* v : values) MemFree(v);
        MemFree(name);
    }
};

struct ProfSection {
    char16_t* name = nullptr;
    THash<ProfKey> keys{HashNodeOffset(&ProfKey::node), 8};
    THashNode node;

    ~ProfSection() {
        // The hash links keys through the node inside each one, so a key must leave the hash
        // before it is deleted.
        while (ProfKey* key = HashFirst(keys)) {
            HashRemove(keys, key);
            delete key;
        }
        MemFree(name);
    }
};

template <class T>
T* FindNamed(const THash<T>& hash, const char16_t* name) {
    // The hash and the comparison both ignore case and have to stay paired, or equal names would
    // land in different buckets and be added twice.
    return HashFind(hash, StrHashIW(name),
                    [name](const T* e) { return StrCmpIW(e->name, name) == 0; });
}

template <class T>
T* FindOrAddNamed(THash<T>& hash, const char16_t* name) {
    T* e = FindNamed(hash, name);
    if (!e) {
        e = new T;
        // The spelling that arrives first is the one kept. Finding the entry later as "VIDEO" does
        // not rename "Video".
        e->name = StrDupW(name);
        HashInsert(hash, e, StrHashIW(name));
    }
    return e;
}

struct PendingFile {
    HHandle file;
    IProfile::ReadTextProc read;
};

class CProfile : public CRefObject {
public:
    ~CProfile() override {
        // Files queued but never read still belong to the profile and are closed here.
        for (const PendingFile& f : pending) HandleClose(f.file);
        while (ProfSection* s = HashFirst(sections)) {
            HashRemove(sections, s);
            delete s;
        }
    }

    void MergePending();
    void Merge(const char16_t* text, u32 count);
    ProfKey* FindKey(const char16_t* section, const char16_t* key) {
        ProfSection* s = FindNamed(sections, section);
        return s ? FindNamed(s->keys, key) : nullptr;
    }
    void SetValue(ProfKey* key, u32 index, const char16_t* value, u32 length) {
        // Growing zero-fills the gap: setting index 2 on a new key gives three slots, with 0 and 1
        // null, and those read as the default.
        if (index >= key->values.Count()) key->values.SetCountZeroed(index + 1);
        char16_t*& slot = key->values[index];
        MemFree(slot);
        // The length is widened before 1 is added for the terminator, so the size is not computed
        // in 32 bits.
        slot = static_cast<char16_t*>(
            MemAlloc((size_t(length) + 1) * sizeof(char16_t), 0, __FILE_NAME__, __LINE__));
        MemCopy(slot, value, size_t(length) * sizeof(char16_t));
        slot[length] = 0;
    }

    THash<ProfSection> sections{HashNodeOffset(&ProfSection::node), 8};
    TArray<PendingFile> pending{64};  // files added and not yet read
};

// Walks the sections with a one-step look-ahead. The reference taken here keeps the sections, and
// so the pointer in next, alive even if the profile's own handle is closed first.
class CSectionEnum : public CRefObject {
public:
    explicit CSectionEnum(CProfile* p) : profile(p) { profile->AddRef(); }
    ~CSectionEnum() override { profile->Release(); }
    CProfile* profile;
    ProfSection* next = nullptr;
};

class CKeyEnum : public CRefObject {
public:
    explicit CKeyEnum(CProfile* p) : profile(p) { profile->AddRef(); }
    ~CKeyEnum() override { profile->Release(); }
    CProfile* profile;
    // Stays null when the requested section does not exist. In that case next is null too, and the
    // section is never touched.
    ProfSection* section = nullptr;
    ProfKey* next = nullptr;
};

template <class T>
T* Get(HHandle handle) {
    KV_ASSERTM(handle, "null profile handle");
    // The cast checks the object's real type, so a key enumerator passed as a profile fails the
    // assertion below.
    T* object = dynamic_cast<T*>(HandleGetObject(handle, 0));
    KV_ASSERTM(object, "handle of another type");
    return object;
}

// The profile with its pending files merged, as every query and change needs.
CProfile* Ready(HProfile handle) {
    CProfile* profile = Get<CProfile>(handle);
    profile->MergePending();
    return profile;
}

// The range from tab to carriage return includes both line-end characters. Parser steps that treat
// the two differently must therefore test IsLineEnd before IsBlank.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// A ";" opens a comment only after these.
bool OpensComment(char16_t previous) {
    return previous == kMark || previous == u' ' || previous == u'\t' || IsLineEnd(previous);
}

// The text parser: one pass over the text with the states of the format.
class Parser {
public:
    explicit Parser(CProfile* profile) : m_profile(profile) {}

    // Each run starts with a fresh Parser, so the current section does not carry over from one
    // text to the next. Parsing stops at count or at the first zero unit.
    void Run(const char16_t* text, u32 count) {
        if (!count || text[0] != kMark) {
            LogPrintA(2, "Profile: Invalid unicode file");
            return;
        }
        // Starting with the mark as the previous character lets a ";" right after it open a
        // comment.
        char16_t previous = kMark;
        for (u32 i = 1; i < count && text[i]; ++i) {
            Step(text[i], previous);
            previous = text[i];
        }
        // The last line may lack a line break, so an unfinished section header or value is
        // completed here. A key without "=" is dropped.
        EndOfLine();
    }

private:
    enum class State { Between, Comment, Section, Key, Values };

    void Step(char16_t c, char16_t previous) {
        switch (m_state) {
        case State::Between:
            if (IsBlank(c)) break;
            if (c == u';' && OpensComment(previous)) {
                m_state = State::Comment;
            } else if (c == u'[') {
                m_name.SetCount(0);
                m_state = State::Section;
            } else {
                m_name.SetCount(0);
                m_state = State::Key;
                // The character that starts a key is already part of the line, so it is handled at
                // once. With "=5" it ends the name immediately and the key is the empty name.
                KeyStep(c, previous);
            }
            break;
        case State::Comment:
            if (IsLineEnd(c)) m_state = State::Between;
            break;
        case State::Section:
            // A header missing its "]" ends at the line break and still counts. After a "]" the
            // parser is between items again, so "[a]b=1" puts b in section a.
            if (c == u']' || IsLineEnd(c)) {
                EnterSection();
                m_state = State::Between;
            } else {
                m_name.Add(c);
            }
            break;
        case State::Key:
            KeyStep(c, previous);
            break;
        case State::Values:
            ValueStep(c, previous);
            break;
        }
    }

    // Blanks inside a name are added as they come, since only the "=" shows which ones were
    // trailing. A ";" after a blank abandons the line, while "a;b=1" defines the key "a;b".
    void KeyStep(char16_t c, char16_t previous) {
        if (c == u'=') {
            StartValues();
        } else if (IsLineEnd(c)) {
            m_state = State::Between;  // a line without "=" defines nothing
        } else if (c == u';' && OpensComment(previous)) {
            m_state = State::Comment;
        } else {
            m_name.Add(c);
        }
    }

    // Collects one value and uses m_keep to mark how much of it is certain to stay. For "a= b c
    // ;x" the leading blank is skipped, "b c" moves m_keep to 3, the next blank makes the length
    // 4, and the comment cuts it back to 3.
    void ValueStep(char16_t c, char16_t previous) {
        if (c == u'"') {
            m_quoted = !m_quoted;
            m_started = true;
            // A quote fixes everything collected so far, including blanks just before it: b "c"
            // gives "b c".
            m_keep = m_value.Count();
        } else if (m_quoted) {
            // Carriage returns are dropped even inside quotes, so a CR LF break within a value is
            // stored as a line feed alone.
            if (c != u'\r') {
                m_value.Add(c);
                m_keep = m_value.Count();
            }
        } else if (IsLineEnd(c)) {
            EndValue(true);
            m_state = State::Between;
        } else if (c == u';' && OpensComment(previous)) {
            EndValue(true);
            m_state = State::Comment;
        } else if (c == u',') {
            EndValue(false);
        } else if (IsBlank(c)) {
            if (m_started) m_value.Add(c);  // kept only when more of the value follows
        } else {
            m_value.Add(c);
            m_started = true;
            m_keep = m_value.Count();
        }
    }

    void EnterSection() {
        m_name.Add(0);
        // The name is copied when the section is new, so m_name can be reused for the next item. A
        // header creates its section even if no key follows.
        m_section = FindOrAddNamed(m_profile->sections, m_name.Ptr());
    }

    void StartValues() {
        // The key name ends at "=", without the blanks before it.
        while (m_name.Count() && IsBlank(m_name[m_name.Count() - 1])) m_name.Truncate(m_name.Count() - 1);
        m_name.Add(0);
        // Keys before the first header go to the section with the empty name, created only when
        // such a key appears.
        if (!m_section) m_section = FindOrAddNamed(m_profile->sections, u"");
        m_key = FindOrAddNamed(m_section->keys, m_name.Ptr());
        m_index = 0;
        ResetValue();
        m_state = State::Values;
    }

    void ResetValue() {
        m_value.SetCount(0);
        m_quoted = m_started = false;
        m_keep = 0;
    }

    // Stores the value at the current occurrence and moves to the next. An empty value before a
    // comma is stored to hold its place, but an empty last one is skipped. Merging "a=9" over
    // "a=1,2,3" therefore leaves 9,2,3, and merging "a=" changes nothing.
    void EndValue(bool last) {
        m_value.Truncate(m_keep);  // trailing blanks outside quotes
        if (!(last && !m_value.Count())) m_profile->SetValue(m_key, m_index, m_value.Ptr(), m_value.Count());
        ++m_index;
        ResetValue();
    }

    void EndOfLine() {
        switch (m_state) {
        case State::Section:
            EnterSection();
            break;
        case State::Values:
            EndValue(true);
            break;
        default:
            break;
        }
        m_state = State::Between;
    }

    CProfile* m_profile;
    State m_state = State::Between;
    ProfSection* m_section = nullptr;
    ProfKey* m_key = nullptr;
    TArray<char16_t> m_name{64};
    TArray<char16_t> m_value{64};
    u32 m_index = 0;
    u32 m_keep = 0;  // value length up to its last character that is no outside blank
    bool m_quoted = false;
    // Set by the first character that is not blank or by a quote; until then blanks are leading
    // ones and are discarded.
    bool m_started = false;
};

void CProfile::Merge(const char16_t* text, u32 count) {
    Parser(this).Run(text, count);
}

void CProfile::MergePending() {
    if (!pending.Count()) return;
    TArray<char16_t> text(4096);
    for (u32 i = 0; i < pending.Count(); ++i) {
        PendingFile f = pending[i];
        // The local copy takes over the handle before the read, so the list no longer holds a
        // handle that is about to be closed.
        pending[i].file = nullptr;
        // The reader's text ends in a terminator, which is not counted. When the read fails
        // nothing is merged, but the file is still closed.
        if (f.read(f.file, &text)) Merge(text.Ptr(), text.Count() - 1);
        HandleClose(f.file);
    }
    pending.SetCount(0);
}

// A value that would not read back as it is goes in quotes. The reader stores no
// double quote, so one in a value is left out rather than let it open quoted
// mode and swallow the lines after it.
void AppendValue(TArray<char16_t>* text, const char16_t* value) {
    if (!value) return;
    u32 length = StrLenW(value);
    // Blanks at either end would be trimmed on reading, and the loop below finds the characters
    // that would split or end the value. Thus a,b is written as "a,b" in quotes, while a b needs
    // none.
    bool quote = length && (IsBlank(value[0]) || IsBlank(value[length - 1]));
    for (u32 i = 0; i < length && !quote; ++i)
        quote = value[i] == u',' || value[i] == u';' || IsLineEnd(value[i]);
    if (quote) text->Add(u'"');
    for (u32 i = 0; i < length; ++i)
        if (value[i] != u'"') text->Add(value[i]);
    if (quote) text->Add(u'"');
}

// Names have no quoting: one that would read back as something else (a comment,
// a section, another key, or lines of its own) is left out of the text, so that
// its values cannot turn into lines either.
bool SectionNameWritable(const char16_t* name) {
    for (; *name; ++name)
        if (*name == u']' || IsLineEnd(*name)) return false;
    return true;
}

bool KeyNameWritable(const char16_t* name) {
    u32 length = StrLenW(name);
    if (length && (IsBlank(name[0]) || IsBlank(name[length - 1]) || name[0] == u'[' ||
                   name[0] == u';'))
        return false;
    for (u32 i = 0; i < length; ++i) {
        if (name[i] == u'=' || IsLineEnd(name[i])) return false;
        // Follows the parser's comment rule: "a;b" can be written, but "a ;b" would lose
        // everything from the semicolon on.
        if (name[i] == u';' && i && OpensComment(name[i - 1])) return false;
    }
    return true;
}

void Unterminate(TArray<char16_t>* text) {
    if (text->Count() && (*text)[text->Count() - 1] == 0) text->Truncate(text->Count() - 1);
}

// Formatted text, left unterminated while more follows.
void AppendFormat(TArray<char16_t>* text, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    StrAppendVPrintfW(*text, format, args);
    va_end(args);
    Unterminate(text);
}

}  // namespace

HProfile ProfileCreate() {
    return HandleCreate(new CProfile, "HProfile", 0);
}

void IProfile::AddPendingFile(HHandle handle, HHandle file, ReadTextProc read) {
    KV_ASSERT(file && read);
    // Only queues the file. Ready is not called, so several files can be added before any of them
    // is read.
    Get<CProfile>(handle)->pending.Add(PendingFile{file, read});
}

void ProfileMergeText(HProfile handle, const char16_t* text, u32 count) {
    KV_ASSERT(text || !count);
    // Files added earlier are merged first, so this text overrides them as its place in the order
    // demands.
    CProfile* profile = Ready(handle);
    u32 length = 0;
    while (length < count && text[length]) ++length;
    profile->Merge(text, length);
}

void ProfileWriteText(HProfile handle, TArray<char16_t>* text) {
    KV_ASSERT(text);
    CProfile* profile = Ready(handle);
    // The existing terminator has to go before anything is appended, or readers would stop there.
    // A new one is added at the end.
    Unterminate(text);
    text->Reserve(text->Count() + 65536);
    text->Add(kMark);
    for (ProfSection* s = HashFirst(profile->sections); s; s = HashNext(profile->sections, s)) {
        if (!SectionNameWritable(s->name)) {
            LogPrintW(2, u"Profile: the section [%s] cannot be written and is left out", s->name);
            // The keys are skipped along with the header, since they would otherwise read back as
            // part of the section written before them.
            continue;
        }
        AppendFormat(text, u"[%s]%s", s->name, u"\r\n");
        for (ProfKey* k = HashFirst(s->keys); k; k = HashNext(s->keys, k)) {
            if (!KeyNameWritable(k->name)) {
                LogPrintW(2, u"Profile: the key [%s]:%s cannot be written and is left out", s->name,
                          k->name);
                continue;
            }
            AppendFormat(text, u"%s=", k->name);
            for (u32 i = 0; i < k->values.Count(); ++i) {
                // The comma is written even beside a null slot, so positions survive: null
                // followed by 5 becomes "k=,5" and 5 is still index 1.
                if (i) text->Add(u',');
                AppendValue(text, k->values[i]);
            }
            text->Add(u'\r');
            text->Add(u'\n');
        }
        text->Add(u'\r');
        text->Add(u'\n');
    }
    text->Add(0);
}

const char16_t* ProfileGetString(HProfile handle, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, u32 index) {
    KV_ASSERTM(section && key, "null profile section or key");
    ProfKey* k = Ready(handle)->FindKey(section, key);
    // A missing key, an index past the end, an unset slot and an empty string all give the
    // default, so a caller cannot tell them apart.
    if (!k || index >= k->values.Count() || !k->values[index] || !k->values[index][0])
        return defaultValue;
    return k->values[index];
}

namespace {

// Looks the text up and parses it; false (default stands) when missing or bad.
template <class T, class Parse>
bool GetNumber(HProfile handle, const char16_t* section, const char16_t* key, u32 index,
               const char16_t* typeWord, Parse&& parse, T* out) {
    // With null as the default, a missing or empty value returns quietly, without the log line
    // that bad text gets.
    const char16_t* text = ProfileGetString(handle, section, key, nullptr, index);
    if (!text) return false;
    const char16_t* end = text;
    T value = parse(text, &end);
    // An end pointer that has not moved means no digits were accepted, and the output is left as
    // it was. "12abc" yields 12 with a log line, "12 " yields 12 without one.
    if (end == text) {
        LogPrintW(2, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key, text,
                  typeWord);
        return false;
    }
    while (IsBlank(*end)) ++end;
    if (*end)
        LogPrintW(1, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
                  section, key, text);
    *out = value;
    return true;
}

}  // namespace

s32 ProfileGetInt(HProfile handle, const char16_t* section, const char16_t* key,
                  s32 defaultValue, u32 index) {
    s32 value = defaultValue;
    // The result can be ignored because value already holds the default and is written only on
    // success.
    GetNumber(handle, section, key, index, u"integer",
              [](const char16_t* t, const char16_t** e) { return StrToIntW(t, e); }, &value);
    return value;
}

u32 ProfileGetUInt(HProfile handle, const char16_t* section, const char16_t* key,
                   u32 defaultValue, u32 index) {
    u32 value = defaultValue;
    GetNumber(handle, section, key, index, u"unsigned integer",
              [](const char16_t* t, const char16_t** e) { return StrToUIntW(t, e, 0); }, &value);
    return value;
}

float ProfileGetFloat(HProfile handle, const char16_t* section, const char16_t* key,
                      float defaultValue, u32 index) {
    float value = defaultValue;
    GetNumber(handle, section, key, index, u"float",
              [](const char16_t* t, const char16_t** e) { return float(StrToFloatW(t, e)); },
              &value);
    return value;
}

void ProfileSetString(HProfile handle, const char16_t* section, const char16_t* key,
                      const char16_t* value, u32 index) {
    KV_ASSERTM(section && key && value, "null profile section, key or value");
    // Pending files are merged before the value is stored, otherwise the next query would read
    // them and overwrite it.
    CProfile* profile = Ready(handle);
    ProfSection* s = FindOrAddNamed(profile->sections, section);
    profile->SetValue(FindOrAddNamed(s->keys, key), index, value, StrLenW(value));
}

void ProfileSetUInt(HProfile handle, const char16_t* section, const char16_t* key, u32 value,
                    u32 index) {
    // The largest value, 4294967295, takes ten digits and a terminator, so 16 units are enough.
    char16_t text[16];
    StrPrintfW(text, 16, u"%u", value);
    ProfileSetString(handle, section, key, text, index);
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile handle) {
    CProfile* profile = Ready(handle);
    CSectionEnum* e = new CSectionEnum(profile);
    e->next = HashFirst(profile->sections);
    return HandleCreate(e, "HProfSectionEnum", 0);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum handle) {
    CSectionEnum* e = Get<CSectionEnum>(handle);
    ProfSection* s = e->next;
    if (!s) return nullptr;
    // Advances before returning, so next is always the item still to come. Once it is null the
    // enumerator stays finished, even if sections are added afterwards.
    e->next = HashNext(e->profile->sections, s);
    return s->name;
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile handle, const char16_t* section) {
    KV_ASSERTM(section, "null profile section");
    CProfile* profile = Ready(handle);
    CKeyEnum* e = new CKeyEnum(profile);
    e->section = FindNamed(profile->sections, section);
    // For a missing section next keeps its null, which makes ProfileKeyEnumNext return before it
    // uses the section.
    if (e->section) e->next = HashFirst(e->section->keys);
    return HandleCreate(e, "HProfKeyEnum", 0);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum handle) {
    CKeyEnum* e = Get<CKeyEnum>(handle);
    ProfKey* k = e->next;
    if (!k) return nullptr;
    e->next = HashNext(e->section->keys, k);
    return k->name;
}
