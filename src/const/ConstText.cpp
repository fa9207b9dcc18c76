/*
 * Turns generated content into a table of archive file names per language and a bit set of
 * encrypted text ids, both built on first use and shared read-only.
 */
#include "const/ConstText.h"

#include "base/rtl/EdAssert.h"
#include "platform/storage/File.h"

namespace {

struct Files {
    char16_t names[kConstTextLanguages][kConstTextFiles][4] = {};
    const char16_t* rows[kConstTextLanguages][kConstTextFiles] = {};
    u32 encrypted[kConstTextEncryptedWords] = {};

    Files() {
        [[maybe_unused]] auto file = [this](u32 language, u32 index, u32 id) {
            KV_ASSERTM(language < kConstTextLanguages && index < kConstTextFiles, "ConstText");
            // Id 0 leaves the row pointer null, as for a file the content doesn't list.
            if (!id) return;
            FileIdToName(id, names[language][index]);
            // Points into this object's own names array, so a copied Files would still refer to
            // the original.
            rows[language][index] = names[language][index];
        };
#define KV_TEXT_FILE(language, index, id) file(language, index, id);
#include "gen/const/TextFiles.inc"
#undef KV_TEXT_FILE
        [[maybe_unused]] auto enc = [this](u32 id) {
            KV_ASSERTM(id < kConstTextEncryptedWords * 32, "ConstText");
            // Id 70 becomes bit 6 of word 2.
            encrypted[id / 32] |= 1u << (id % 32);
        };
#define KV_TEXT_ENCRYPTED(id) enc(id);
#include "gen/const/TextEncrypted.inc"
#undef KV_TEXT_ENCRYPTED
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

}  // namespace

const char16_t* const* ConstTextGetFiles(u32 language) {
    KV_ASSERTM(language < kConstTextLanguages, "ConstText");
    return TheFiles().rows[language];
}

const u32* ConstTextGetEncryptedIds() {
    return TheFiles().encrypted;
}
