#pragma once
// The catalogue of template files under the user folder: skill templates in
// Templates/Skills, equipment templates in Templates/Equipment, one code per
// ".txt" file. Names are relative to the kind's folder, without extension,
// with "\" between sub-folders.

#include "base/rtl/Types.h"
#include "client/AcctTemplate.h"
#include "client/CliUiMsg.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct AcctCliTemplateNote {
    u32 templateId;
};
struct AcctCliTemplateKindNote {
    u32 kind;
};

namespace IAcctCliTemplate {

struct Folder {
    u32 id;
    std::u16string name;
    u32 kind;
};

struct Entry {
    u32 id;
    std::u16string name;
    u32 kind;
    u32 record[kAcctTemplateEquipmentWords];  // all zero: not read yet
};

// Ids index their table; slot 0 stays empty and freed ids come back last
// freed first.
template <typename T>
struct IdTable {
    std::vector<T*> slots{nullptr};
    std::vector<u32> freeIds;
    std::map<std::pair<std::u16string, u32>, u32> byName;
};

struct Catalogue {
    u32 state[2] = {};  // 0 not loaded, 1 loading, 2 loaded
    IdTable<Folder> folders;
    IdTable<Entry> entries;
};

void CatalogueFree(Catalogue* c);

}  // namespace IAcctCliTemplate

void AcctCliTemplateLoadKind(u32 kind);
u32 AcctCliTemplateIsLoaded(u32 kind);
void AcctCliTemplateClearKind(u32 kind);
void AcctCliTemplateClearAll();
// The cached record, or the file read and decoded; result 3, 2 or 0.
u32 AcctCliTemplateGetSkill(u32 templateId, AcctSkillTemplate* record, u32* result);
u32 AcctCliTemplateGetEquipment(u32 templateId, AcctEquipmentTemplate* record, u32* result);
// Writes the file and adds or updates the entry; result 3, 2 or 1.
u32 AcctCliTemplateSaveSkill(const char16_t* name, const AcctSkillTemplate* record, u32 overwrite, u32* result);
u32 AcctCliTemplateSaveEquipment(const char16_t* name, const AcctEquipmentTemplate* record, u32 overwrite,
                                 u32* result);
// Saves the template under the new name (never over an existing file) and
// deletes the old one.
u32 AcctCliTemplateRename(u32 templateId, const char16_t* name, u32* result);
u32 AcctCliTemplateDelete(u32 templateId, u32* result);
// Iterators: start with *cursor 0; 1 and the next id, 0 at the end.
u32 AcctCliTemplateNext(u32 kind, u32* cursor);
// Folder 0 is the kind's folder itself.
u32 AcctCliTemplateNextInFolder(u32 kind, u32 folderId, u32* cursor);
u32 AcctCliTemplateNextFolder(u32 kind, u32 folderId, u32* cursor);
// The name after its last "\".
const char16_t* AcctCliTemplateGetName(u32 templateId);
const char16_t* AcctCliTemplateGetFolderName(u32 folderId);
u32 AcctCliTemplateGetKind(u32 templateId);
// The user folder joined with the kind's folder; 0 when it does not fit.
u32 AcctCliTemplateKindFolder(u32 kind, char16_t* out, u32 size);
// -> the cleaned name (kPathMax units with its terminator), empty when
// nothing is left.
std::u16string AcctCliTemplateCleanName(const char16_t* name);

// Tests: the user folder the catalogue uses (null: the real one again).
void AcctCliTemplateSetUserDirForTest(const char16_t* dir);
