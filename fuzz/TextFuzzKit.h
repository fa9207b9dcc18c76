#pragma once
// A fresh text state per input whose language 0 has one string file, filled
// straight from the input's bytes; every delivered text is checked.

#include "base/rtl/Prop.h"
#include "text/TextApi.h"
#include "text/TextContext.h"

#include <cstdlib>

namespace textfuzz {

inline void Check(bool ok) {
    if (!ok) abort();
}

struct World {
    PropContextTable* table;
    u32 delivered = 0;

    World() {
        table = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(table);
        TextSetFileHandler([](u32) {}, 1024);
        const char16_t* names[1] = {nullptr};  // no file to open: only what the input stores
        TextSetLanguageFiles(0, 1, names);
    }
    ~World() { PropDestroyContextTable(table); }

    // The file's records, as if its read had completed.
    void Store(const u8* data, u32 size) {
        IText::Cache& cache = IText::Ctx().cache;
        IText::FileEntry* file = &cache.files[0][0];
        if (IText::CacheStoreFile(cache, file, data, size))
            for (u32 id : {0u, 1u, 2u, 3u, 100u, 1023u}) TextDecodeStart(TextGet(id), Done, this);
    }
    static void Done(void* context, const char16_t* text) {
        World* w = static_cast<World*>(context);
        for (const char16_t* p = text; *p; ++p) Check(*p >= 32 || *p == u'\n');
        ++w->delivered;
    }
    void Finish() {
        TextStep(0);
        TextDecodeCancel(Done, this);
        TextResetBuffers();
    }
};

}  // namespace textfuzz
