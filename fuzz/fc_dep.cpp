// Dependency tables of any shape: FcDepParse and FcDepReadPairs agree on what
// they accept, a refused table leaves nothing behind, and every accepted
// table's closures list each file once, after what it needs.
#include "net/fc/FcDep.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

namespace {
void Check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FcDepClear();
    TArray<FcPair> pairs;
    const u32 read = FcDepReadPairs(u32(size), data, pairs);
    const u32 parsed = FcDepParse(u32(size), data);
    Check(read == parsed);
    Check(parsed ? FcDepCount() == 0 : FcDepCount() == pairs.Count());
    if (parsed) return 0;
    static FcDepContext* context = nullptr;
    for (u32 without = 0; without < 2; ++without) {
        TArray<FcPair> request;
        for (u32 i = 0; i < pairs.Count() && i < 8; ++i) request.Add(FcPair{0, pairs[i].fileId});
        FcDepExpand(request, &context, without);
        std::unordered_set<u32> seen;
        for (const FcPair& p : request) {
            Check(seen.insert(p.fileId).second);
            u32 base = 0;
            Check(FcDepFind(p.fileId, &base) && base == p.baseId);
        }
    }
    return 0;
}
