#include "net/fc/FcDep.h"

#include "base/rtl/ByteLe.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace IFcDep {

struct Record {
    u32 fileId;
    u32 baseId;
    u32 depCount;
    u32 depFirst;  // index into the shared dependency array
};

struct State {
    std::mutex lock;
    std::vector<Record> records;                 // table order
    std::unordered_map<u32, u32> byFileId;       // file id -> index in records
    std::vector<u32> deps;                       // every dependency list back to back
};

State& S() {
    static State* s = new State;  // callers on other threads may outlive exit
    return *s;
}

// Reads the table into records and their lists, checking the format in the
// order base id, file id, list. Does not touch the shared state.
u32 Read(u32 size, const u8* data, std::vector<Record>& records, std::vector<u32>& deps) {
    if (!data || size < 4) return kFcDepShort;
    if (LeGet32(data) != 0) return kFcDepBadHeader;
    const u32 words = size / 4;  // a ragged tail cannot hold a record's two ids
    u32 at = 1;
    while (at < words || (at == words && size % 4)) {
        if (at + 2 > words) return kFcDepShort;
        const u32 baseId = LeGet32(data + 4 * at), fileId = LeGet32(data + 4 * at + 4);
        if (!baseId) return kFcDepZeroBaseId;
        if (!fileId) return kFcDepZeroFileId;
        at += 2;
        Record r{fileId, baseId, 0, u32(deps.size())};
        for (;;) {
            if (at >= words) return kFcDepUnterminated;
            const u32 dep = LeGet32(data + 4 * at++);
            if (!dep) break;
            deps.push_back(dep);
            ++r.depCount;
        }
        records.push_back(r);
    }
    return kFcDepOk;
}

}  // namespace IFcDep

using namespace IFcDep;

struct FcDepContext {
    std::vector<std::pair<u32, bool>> stack;  // record index, pushed mark
    std::unordered_set<u32> visited;
    std::unordered_set<u32> open;  // records whose dependencies are on the stack
    std::vector<FcPair> emitted;
};

u32 FcDepParse(u32 size, const u8* data) {
    std::vector<Record> records;
    std::vector<u32> deps;
    const u32 error = Read(size, data, records, deps);
    if (error) return error;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::unordered_map<u32, u32> added;
    const u32 base = u32(s.records.size()), depBase = u32(s.deps.size());
    for (u32 i = 0; i < records.size(); ++i) {
        const u32 id = records[i].fileId;
        if (s.byFileId.count(id) || !added.emplace(id, base + i).second) return kFcDepDuplicate;
    }
    for (u32 dep : deps)
        if (!s.byFileId.count(dep) && !added.count(dep)) return kFcDepMissing;
    for (Record r : records) {
        r.depFirst += depBase;
        s.records.push_back(r);
    }
    s.byFileId.insert(added.begin(), added.end());
    s.deps.insert(s.deps.end(), deps.begin(), deps.end());
    s.deps.shrink_to_fit();
    return kFcDepOk;
}

u32 FcDepReadPairs(u32 size, const u8* data, TArray<FcPair>& pairs) {
    pairs.SetCount(0);
    std::vector<Record> records;
    std::vector<u32> deps;
    u32 error = Read(size, data, records, deps);
    if (!error) {
        std::unordered_set<u32> ids;
        for (const Record& r : records)
            if (!ids.insert(r.fileId).second) error = kFcDepDuplicate;
        for (u32 dep : deps)
            if (!error && !ids.count(dep)) error = kFcDepMissing;
    }
    if (error) return error;
    for (const Record& r : records) pairs.Add(FcPair{r.baseId, r.fileId});
    return kFcDepOk;
}

void FcDepContextFree(FcDepContext* context) {
    delete context;
}

void FcDepExpand(TArray<FcPair>& pairs, FcDepContext** context, u32 withoutDependencies) {
    if (!*context) *context = new FcDepContext;
    FcDepContext& c = **context;
    c.stack.clear();
    c.visited.clear();
    c.open.clear();
    c.emitted.clear();
    State& s = S();
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto emit = [&](u32 index) {
            const Record& r = s.records[index];
            if (c.visited.insert(r.fileId).second) c.emitted.push_back(FcPair{r.baseId, r.fileId});
        };
        // Each requested file's closure is finished before the next one starts,
        // so the first request's closure comes first.
        for (u32 i = 0; i < pairs.Count(); ++i) {
            auto it = s.byFileId.find(pairs[i].fileId);
            if (it == s.byFileId.end()) continue;
            c.stack.push_back({it->second, withoutDependencies != 0});
            while (!c.stack.empty()) {
                const auto [index, marked] = c.stack.back();
                c.stack.pop_back();
                const Record& r = s.records[index];
                if (marked || !r.depCount) {
                    emit(index);
                    continue;
                }
                // A record already being expanded is a cycle: its marked entry
                // below emits it.
                if (c.visited.count(r.fileId) || !c.open.insert(index).second) continue;
                c.stack.push_back({index, true});
                // Pushed last to first, so the list order is kept when popping.
                for (u32 d = r.depCount; d-- > 0;) {
                    auto dep = s.byFileId.find(s.deps[r.depFirst + d]);
                    if (dep != s.byFileId.end()) c.stack.push_back({dep->second, false});
                }
            }
        }
    }
    pairs.SetCount(u32(c.emitted.size()));
    for (u32 i = 0; i < pairs.Count(); ++i) pairs[i] = c.emitted[i];
}

void FcDepAllFiles(TArray<FcPair>& pairs) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    for (const Record& r : s.records) pairs.Add(FcPair{r.baseId, r.fileId});
}

u32 FcDepFind(u32 fileId, u32* baseId) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.byFileId.find(fileId);
    if (it == s.byFileId.end()) return 0;
    *baseId = s.records[it->second].baseId;
    return 1;
}

u32 FcDepCount() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return u32(s.records.size());
}

void FcDepClear() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.records.clear();
    s.byFileId.clear();
    s.deps.clear();
}
