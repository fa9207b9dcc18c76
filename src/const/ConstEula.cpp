/*
 * Builds the agreement rows once, on first use, joining a fixed version per document with file
 * names made from the ids in the generated include. ConstEulaGet then returns a pointer to the
 * stored row.
 */
#include "const/ConstEula.h"

#include "base/rtl/EdAssert.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kVersions[kConstEulaRows] = {17, 1, 23, 10, 0, 0, 0};

// The file pointers in rows lead into names of the same object, so it must stay in place: a copy
// would still point into the source.
struct Eula {
    ConstEulaRow rows[kConstEulaRows] = {};
    char16_t names[kConstEulaRows][kConstEulaLanguages][4] = {};

    Eula() {
        for (u32 i = 0; i < kConstEulaRows; ++i) rows[i] = {i, kVersions[i], {}};
        [[maybe_unused]] auto file = [this](u32 document, u32 language, u32 id) {
            KV_ASSERTM(document < kConstEulaRows && language < kConstEulaLanguages, "ConstEula");
            // Id 0 means no file and leaves the pointer null.
            if (!id) return;
            FileIdToName(id, names[document][language]);
            rows[document].files[language] = names[document][language];
        };
#define KV_EULA_FILE(document, language, id) file(document, language, id);
#include "gen/const/EulaFiles.inc"
#undef KV_EULA_FILE
    }
};

const Eula& TheEula() {
    static const Eula eula;
    return eula;
}

}  // namespace

const ConstEulaRow* ConstEulaGet(u32 document) {
    KV_ASSERTM(document < kConstEulaRows, "ConstEula");
    const ConstEulaRow* row = &TheEula().rows[document];
    KV_ASSERTM(row->document == document, "ConstEula");
    return row;
}
