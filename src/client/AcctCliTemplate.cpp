/*
 * Keeps a catalogue of template files in memory and carries saves, renames and deletes through to
 * disk. Loading a kind only lists names; a file is opened and decoded when its entry is first
 * fetched or renamed, and the decoded words stay cached in the entry. Names serve as keys in the
 * form AcctCliTemplateCleanName gives them, and FilePath turns them back into paths. Disk
 * operations come before the matching catalogue change, so a failed write or delete leaves the
 * entries as they were. Listeners hear of changes through broadcasts sent after the tables are
 * updated.
 */
#include "client/AcctCliTemplate.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "client/AcctCliContext.h"
#include "client/CliNotify.h"
#include "const/ConstSkill.h"
#include "platform/storage/File.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPath.h"

#include <cstring>
#include <optional>

#include <unistd.h>

namespace IAcctCliTemplate {

// Both arrays are indexed by kind, so their order must follow the kind numbers, and CheckKind
// limits a kind to 0 or 1.
constexpr const char16_t* kKindFolder[2] = {u"Templates/Skills", u"Templates/Equipment"};
constexpr u32 kRecordWords[2] = {kAcctTemplateSkillWords, kAcctTemplateEquipmentWords};

// While this holds a value, AcctCliTemplateKindFolder uses it in place of the real user folder.
std::optional<std::u16string> s_userDirForTest;

// Going through Ctx() means the first template call may be what creates the account context.
Catalogue& Cat() {
    return IAcctCli::Ctx()->templates;
}

void CheckKind(u32 kind) {
    KV_ASSERTM(kind <= 1, "AcctCliTemplate: kind");
}

// Asserts on id 0, an id past the table and a freed slot. A freed id that has since been reused
// passes, so callers should not keep ids after a removal notice.
template <typename T>
T* Live(IdTable<T>& table, u32 id) {
    KV_ASSERTM(id != 0 && id < table.slots.size() && table.slots[id], "AcctCliTemplate: id");
    return table.slots[id];
}

// Takes ownership of the item and gives it its id. Slot 0 is occupied by a null pointer, so the
// first id is 1; after removing 3 and then 5, the next insert gets 5. Callers look the name up
// first, since a second item of the same name and kind would take over the byName key.
template <typename T>
u32 Insert(IdTable<T>& table, T* item) {
    u32 id;
    if (!table.freeIds.empty()) {
        id = table.freeIds.back();
        table.freeIds.pop_back();
    } else {
        id = u32(table.slots.size());
        table.slots.push_back(nullptr);
    }
    item->id = id;
    table.slots[id] = item;
    table.byName[{item->name, item->kind}] = id;
    return id;
}

template <typename T>
void Remove(IdTable<T>& table, u32 id) {
    T* item = table.slots[id];
    // The key is built from the item's own name, so this must come before the delete.
    table.byName.erase({item->name, item->kind});
    table.slots[id] = nullptr;
    table.freeIds.push_back(id);
    delete item;
}

// Returns 0 for an unknown name, which cannot clash with a real id because slot 0 is never given
// out.
template <typename T>
u32 Find(const IdTable<T>& table, const std::u16string& name, u32 kind) {
    auto it = table.byName.find({name, kind});
    return it == table.byName.end() ? 0 : it->second;
}

void Notify(u32 code, u32 id) {
    // The note lives on the stack, so its address is good only until this function returns.
    AcctCliTemplateNote note{id};
    CliBroadcast(code, uintptr_t(&note), 0);
}

std::u16string ToLinux(std::u16string s) {
    for (char16_t& c : s)
        if (c == u'\\') c = u'/';
    return s;
}

// The file of a name; empty when the path would not fit in kPathMax units.
std::u16string FilePath(u32 kind, const std::u16string& name) {
    char16_t folder[kPathMax];
    if (!AcctCliTemplateKindFolder(kind, folder, kPathMax)) return {};
    // The catalogue name "Mes\Ele" becomes "Mes/Ele.txt" below the kind's folder.
    std::u16string path = std::u16string(folder) + u"/" + ToLinux(name);
    // The dot is looked for only from the last slash on, so a dot in a parent folder's name does
    // not suppress the extension.
    const size_t slash = path.rfind(u'/');
    if (path.find(u'.', slash) == std::u16string::npos) path += u".txt";
    // A path of exactly kPathMax units is refused too, as the terminator needs one.
    if (path.size() >= kPathMax) return {};
    return path;
}

// Reads and decodes the file of an entry whose cache is empty.
u32 ReadEntry(Entry* e) {
    const std::u16string path = FilePath(e->kind, e->name);
    if (path.empty()) return kAcctTemplateFileError;
    HFile file = FileOpen(path.c_str(), kFileRead, nullptr);
    if (!file) return kAcctTemplateFileError;
    u32 size = 0;
    const void* data = FileRead(file, &size);
    if (!data) {
        HandleClose(file);
        return kAcctTemplateFileError;
    }
    // Sized for an equipment record and zeroed, so the words a skill template does not fill are
    // still zero when the whole array is copied to the entry.
    u32 words[kAcctTemplateEquipmentWords] = {};
    u32 ok;
    if (e->kind == kAcctTemplateSkill) {
        AcctSkillTemplate t{};
        ok = AcctTemplateDecodeSkillBytes(static_cast<const u8*>(data), size, &t);
        std::memcpy(words, &t, sizeof t);
    } else {
        AcctEquipmentTemplate t{};
        ok = AcctTemplateDecodeEquipmentBytes(static_cast<const u8*>(data), size, &t);
        std::memcpy(words, &t, sizeof t);
    }
    FileFreeData(file, data);
    HandleClose(file);
    if (!ok) {
        // A zero first word marks the entry as unread, so a file that fails to decode is read
        // again on the next fetch.
        std::memset(e->record, 0, sizeof e->record);
        return kAcctTemplateInvalid;
    }
    std::memcpy(e->record, words, sizeof words);
    return kAcctTemplateOk;
}

// Written at once rather than through the file API's queue: a failed write is
// reported, and the file is closed before a rename deletes or reads it.
bool WriteWhole(const std::u16string& path, const std::string& bytes) {
    const int fd = OsCreateFile(path.c_str(), kOsAccessWrite, 0, nullptr, kOsCreateAlways, 0, -1);
    if (fd < 0) return false;
    // A short write counts as a failure.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // The close stands first in the expression so that the descriptor is released even when the
    // write failed.
    return ::close(fd) == 0 && ok;
}

u32 Get(u32 id, u32 kind, void* out, u32* result) {
    KV_ASSERTM(out && result, "AcctCliTemplate");
    Entry* e = Live(Cat().entries, id);
    KV_ASSERTM(e->kind == kind, "AcctCliTemplate: kind");
    // Cleared before anything can fail, so a return of 0 leaves the caller with an all-zero
    // record.
    std::memset(out, 0, 4 * kRecordWords[kind]);
    // The first word alone decides whether the cache is filled.
    if (e->record[0] == 0) {
        *result = ReadEntry(e);
        if (*result != kAcctTemplateOk) return 0;
        // Skills a player cannot have are blanked in the cached copy, and the file keeps them.
        // This happens only after a read from disk; a record cached by Save is returned as it was
        // given. The range test precedes ConstSkillGet so that a number past the table is never
        // looked up.
        if (kind == kAcctTemplateSkill) {
            auto* t = reinterpret_cast<AcctSkillTemplate*>(e->record);
            for (u32& s : t->skills)
                if (s < kConstSkillCount && ConstSkillGet(s)->availability != kSkillAvailablePlayer) s = 0;
        }
    }
    std::memcpy(out, e->record, 4 * kRecordWords[kind]);
    *result = kAcctTemplateOk;
    return 1;
}

// Cleans the name, encodes, writes the file and only then touches the catalogue. With overwrite 0
// an existing file gives kAcctTemplateFileError, the same result as a failed write.
u32 Save(const char16_t* rawName, u32 kind, const void* record, u32 overwrite, u32* result) {
    KV_ASSERTM(rawName && record && result, "AcctCliTemplate");
    *result = kAcctTemplateOk;
    const std::u16string name = AcctCliTemplateCleanName(rawName);
    if (name.empty()) {
        *result = kAcctTemplateEmptyName;
        return 0;
    }
    char16_t code[kAcctTemplateCodeUnits];
    if (kind == kAcctTemplateSkill) AcctTemplateEncodeSkill(static_cast<const AcctSkillTemplate*>(record), code);
    else AcctTemplateEncodeEquipment(static_cast<const AcctEquipmentTemplate*>(record), code);
    std::string bytes;
    // The file holds one byte per code unit, without a terminator.
    for (const char16_t* c = code; *c; ++c) bytes += char(*c);
    const std::u16string path = FilePath(kind, name);
    // The empty path is tested first, so no directory is made for a name that does not fit. The
    // missing parent folders are created before the file is written into them.
    if (path.empty() || PathCreateDirectory(path.c_str(), kPathCreateParents | kPathNamesFile) != 0 ||
        (!overwrite && PathIsFile(path.c_str()))) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    if (!WriteWhole(path, bytes)) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    Catalogue& c = Cat();
    // An id of 0 means the name is new and takes the else branch.
    if (u32 id = Find(c.entries, name, kind)) {
        // The whole record is cleared because a kind's record may be shorter than the array.
        std::memset(c.entries.slots[id]->record, 0, sizeof c.entries.slots[id]->record);
        std::memcpy(c.entries.slots[id]->record, record, 4 * kRecordWords[kind]);
        Notify(UI_MSG_TEMPLATE_REPLACED, id);
    } else {
        auto* e = new Entry{0, name, kind, {}};
        std::memcpy(e->record, record, 4 * kRecordWords[kind]);
        // Insert runs first as an argument, so the entry can already be fetched when the notice
        // goes out.
        Notify(UI_MSG_TEMPLATE_ADDED, Insert(c.entries, e));
    }
    return 1;
}

// Empties one kind in memory without touching its files. Remove frees slots but never shrinks the
// vector, so walking it by index stays valid. Folders go without a notice, entries with one each.
void ClearKind(Catalogue& c, u32 kind) {
    for (u32 id = 1; id < c.folders.slots.size(); ++id)
        if (c.folders.slots[id] && c.folders.slots[id]->kind == kind) Remove(c.folders, id);
    for (u32 id = 1; id < c.entries.slots.size(); ++id)
        if (c.entries.slots[id] && c.entries.slots[id]->kind == kind) {
            Remove(c.entries, id);
            // Sent after the removal: the id is only good for comparing with ids a listener
            // stored, not for looking up.
            Notify(UI_MSG_TEMPLATE_REMOVED, id);
        }
    // Back to not loaded, so the next AcctCliTemplateLoadKind scans the disk again.
    c.state[kind] = 0;
}

// Used when the context is destroyed, so it sends no notices. Freed slots and slot 0 are null,
// which delete accepts, and the fresh Catalogue restores the empty slot 0.
void CatalogueFree(Catalogue* c) {
    for (Folder* f : c->folders.slots) delete f;
    for (Entry* e : c->entries.slots) delete e;
    *c = Catalogue{};
}

// Relative paths of what a recursive search of the kind's folder finds.
std::vector<std::u16string> Scan(u32 kind, u32 what) {
    std::vector<std::u16string> out;
    char16_t folder[kPathMax];
    if (!AcctCliTemplateKindFolder(kind, folder, kPathMax)) return out;
    const std::u16string pattern = std::u16string(folder) + u"/*";
    if (pattern.size() >= kPathMax) return out;
    TArray<PathFindEntry> found;
    PathFindFiles(found, pattern.c_str(), what | kPathFindRecurse);
    // The search spells what it finds with the program's separator.
    for (char16_t* c = folder; *c; ++c)
        if (*c == u'/') *c = u'\\';
    for (u32 i = 0; i < found.Count(); ++i) {
        const PathFindEntry& f = found.Ptr()[i];
        if (what == kPathFindFile) {
            const char16_t* ext = PathFindExt(f.path);
            // Setting bit 0x20 folds ASCII letters to lower case, so ".TXT" matches as well. The
            // tests stop at the first mismatch and thus never read past the terminator of a
            // shorter extension, and the last one rejects a longer extension.
            if (!(ext[0] == u'.' && (ext[1] | 0x20) == u't' && (ext[2] | 0x20) == u'x' && (ext[3] | 0x20) == u't' &&
                  ext[4] == 0))
                continue;
        }
        char16_t rel[kPathMax];
        // The kind's folder is cut off the front, and a path that cannot be made relative is
        // skipped.
        if (!PathMakeRelative(rel, kPathBaseIsFolder, folder, f.path, kPathMax)) continue;
        if (what == kPathFindFile) PathStripExt(rel, rel, kPathMax);
        std::u16string r = rel;
        for (char16_t& c : r)
            if (c == u'/') c = u'\\';
        // Scanned names get the same cleaning as saved ones, so Find recognises a file that Save
        // has already entered.
        out.push_back(AcctCliTemplateCleanName(r.c_str()));
    }
    return out;
}

// The entry's name lies directly in the folder of that name (empty: the
// kind's folder).
bool DirectlyIn(const std::u16string& name, const std::u16string& folder) {
    if (folder.empty()) return name.find(u'\\') == std::u16string::npos;
    // For the folder "Mes", "Mes\Ele" matches, "Mesmer\Ele" fails on the separator test and
    // "Mes\A\Ele" fails because a second separator follows.
    return name.size() > folder.size() + 1 && name.compare(0, folder.size(), folder) == 0 &&
           name[folder.size()] == u'\\' && name.find(u'\\', folder.size() + 1) == std::u16string::npos;
}

// The cursor is the last id returned, so the walk goes up in id order and survives removal of the
// current item. An item inserted into a lower freed id during the walk is not visited. At the end
// the cursor is 0 again, so calling once more starts over.
template <typename T>
u32 NextIn(const IdTable<T>& table, u32 kind, const std::u16string* folder, u32* cursor) {
    KV_ASSERTM(cursor, "AcctCliTemplate");
    for (u32 id = *cursor + 1; id < table.slots.size(); ++id) {
        const T* item = table.slots[id];
        if (item && item->kind == kind && (!folder || DirectlyIn(item->name, *folder))) {
            *cursor = id;
            return 1;
        }
    }
    *cursor = 0;
    return 0;
}

// Folder 0 gives an empty name, which DirectlyIn takes as the top level.
std::u16string FolderOf(u32 kind, u32 folderId) {
    if (folderId == 0) return {};
    const Folder* f = Live(Cat().folders, folderId);
    KV_ASSERTM(f->kind == kind, "AcctCliTemplate: kind");
    return f->name;
}

}  // namespace IAcctCliTemplate

using namespace IAcctCliTemplate;

// Drops the characters below wherever they stand, so "a/b?.txt" becomes "abtxt" and callers must
// pass the name without its extension. The backslash is kept as the folder separator. As no dot
// survives, a name cannot climb out of the kind's folder with "..".
std::u16string AcctCliTemplateCleanName(const char16_t* name) {
    KV_ASSERTM(name, "AcctCliTemplate");
    const char16_t* p = name;
    while (*p && *p <= 0x20) ++p;
    while (*p == u'.') ++p;
    std::u16string out;
    // Stops one unit short of kPathMax to leave room for a terminator.
    for (; *p && out.size() < kPathMax - 1; ++p) {
        const char16_t c = *p;
        if (c < 0x20 || std::u16string_view(u".*:/<>|\"?").find(c) != std::u16string_view::npos) continue;
        out += c;
    }
    while (!out.empty() && out.back() <= 0x20) out.pop_back();
    // A leading separator would make the name an absolute path.
    size_t lead = 0;
    while (lead < out.size() && out[lead] == u'\\') ++lead;
    return out.substr(lead);
}

// On failure out is an empty string as well as the return being 0. The size counts units and
// includes the terminator.
u32 AcctCliTemplateKindFolder(u32 kind, char16_t* out, u32 size) {
    CheckKind(kind);
    KV_ASSERTM(out && size, "AcctCliTemplate");
    char16_t user[kPathMax];
    if (s_userDirForTest) {
        if (s_userDirForTest->size() >= kPathMax) return out[0] = 0, 0;
        std::memcpy(user, s_userDirForTest->c_str(), 2 * (s_userDirForTest->size() + 1));
    } else {
        InGetUserDir(user, kPathMax);
    }
    std::u16string path = user;
    if (path.empty()) return out[0] = 0, 0;
    // A separator is added only when the user folder does not already end in one of either form.
    if (path.back() != u'/' && path.back() != u'\\') path += u'/';
    path += kKindFolder[kind];
    if (path.size() >= size) return out[0] = 0, 0;
    std::memcpy(out, path.c_str(), 2 * (path.size() + 1));
    return 1;
}

void AcctCliTemplateSetUserDirForTest(const char16_t* dir) {
    if (dir) s_userDirForTest = std::u16string(dir);
    else s_userDirForTest.reset();
}

// Does nothing unless the kind is unloaded, so loading again after files have changed on disk
// needs AcctCliTemplateClearKind first.
void AcctCliTemplateLoadKind(u32 kind) {
    CheckKind(kind);
    Catalogue& c = Cat();
    if (c.state[kind] != 0) return;
    // Set before the scan, so a nested call for the same kind returns at once.
    c.state[kind] = 1;
    for (const std::u16string& name : Scan(kind, kPathFindDirectory))
        if (!name.empty() && !Find(c.folders, name, kind)) Insert(c.folders, new Folder{0, name, kind});
    // Entries saved before the load are already in the table and are skipped, which keeps their
    // ids and cached records. New ones start with a zero record, meaning unread.
    for (const std::u16string& name : Scan(kind, kPathFindFile))
        if (!name.empty() && !Find(c.entries, name, kind)) Insert(c.entries, new Entry{0, name, kind, {}});
    // Set before the broadcast, so a listener asking AcctCliTemplateIsLoaded gets 1. One notice
    // covers the whole load, with none for the single entries.
    c.state[kind] = 2;
    AcctCliTemplateKindNote note{kind};
    CliBroadcast(UI_MSG_TEMPLATE_LOADED, uintptr_t(&note), 0);
}

u32 AcctCliTemplateIsLoaded(u32 kind) {
    CheckKind(kind);
    return Cat().state[kind] == 2;
}

void AcctCliTemplateClearKind(u32 kind) {
    CheckKind(kind);
    ClearKind(Cat(), kind);
}

void AcctCliTemplateClearAll() {
    ClearKind(Cat(), kAcctTemplateSkill);
    ClearKind(Cat(), kAcctTemplateEquipment);
}

u32 AcctCliTemplateGetSkill(u32 id, AcctSkillTemplate* record, u32* result) {
    return Get(id, kAcctTemplateSkill, record, result);
}

u32 AcctCliTemplateGetEquipment(u32 id, AcctEquipmentTemplate* record, u32* result) {
    return Get(id, kAcctTemplateEquipment, record, result);
}

u32 AcctCliTemplateSaveSkill(const char16_t* name, const AcctSkillTemplate* record, u32 overwrite, u32* result) {
    return Save(name, kAcctTemplateSkill, record, overwrite, result);
}

u32 AcctCliTemplateSaveEquipment(const char16_t* name, const AcctEquipmentTemplate* record, u32 overwrite,
                                 u32* result) {
    return Save(name, kAcctTemplateEquipment, record, overwrite, result);
}

u32 AcctCliTemplateRename(u32 id, const char16_t* name, u32* result) {
    KV_ASSERTM(name && id != 0 && result, "AcctCliApi");
    Entry* e = Live(Cat().entries, id);
    // A template never read has nothing cached: saving that would lose it.
    if (e->record[0] == 0) {
        *result = ReadEntry(e);
        if (*result != kAcctTemplateOk) return 0;
    }
    u32 words[kAcctTemplateEquipmentWords];
    std::memcpy(words, e->record, sizeof words);
    const u32 kind = e->kind;
    // With overwrite 0 this fails when the target file exists, and the old template then stays
    // untouched.
    if (!Save(name, kind, words, 0, result)) return 0;
    u32 deleted;
    // The old file goes only once the new one is written. A name without an entry is inserted
    // while the old entry still holds its slot, so the template's id changes.
    AcctCliTemplateDelete(id, &deleted);
    return 1;
}

u32 AcctCliTemplateDelete(u32 id, u32* result) {
    KV_ASSERTM(result, "AcctCliTemplate");
    *result = kAcctTemplateOk;
    Catalogue& c = Cat();
    Entry* e = Live(c.entries, id);
    const std::u16string path = FilePath(e->kind, e->name);
    // The file is deleted first: if that fails, the entry stays listed.
    if (path.empty() || !FileDelete(path.c_str(), nullptr)) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    Remove(c.entries, id);
    Notify(UI_MSG_TEMPLATE_REMOVED, id);
    return 1;
}

u32 AcctCliTemplateNext(u32 kind, u32* cursor) {
    CheckKind(kind);
    return NextIn(Cat().entries, kind, nullptr, cursor);
}

u32 AcctCliTemplateNextInFolder(u32 kind, u32 folderId, u32* cursor) {
    CheckKind(kind);
    const std::u16string folder = FolderOf(kind, folderId);
    return NextIn(Cat().entries, kind, &folder, cursor);
}

u32 AcctCliTemplateNextFolder(u32 kind, u32 folderId, u32* cursor) {
    CheckKind(kind);
    const std::u16string folder = FolderOf(kind, folderId);
    // This cursor walks folder ids, so it cannot be shared with the template iterators.
    return NextIn(Cat().folders, kind, &folder, cursor);
}

const char16_t* AcctCliTemplateGetName(u32 id) {
    const Entry* e = Live(Cat().entries, id);
    const size_t slash = e->name.rfind(u'\\');
    // For "PvE\Farm" this points at "Farm" inside the entry's own string, so the pointer dies with
    // the entry.
    return e->name.c_str() + (slash == std::u16string::npos ? 0 : slash + 1);
}

// Unlike AcctCliTemplateGetName this returns the whole relative path, parent folders included. It
// is valid until the folder is removed.
const char16_t* AcctCliTemplateGetFolderName(u32 folderId) {
    return Live(Cat().folders, folderId)->name.c_str();
}

u32 AcctCliTemplateGetKind(u32 id) {
    return Live(Cat().entries, id)->kind;
}
