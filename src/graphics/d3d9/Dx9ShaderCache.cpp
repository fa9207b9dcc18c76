// Shader objects of a device. A generated program the device refuses is made
// simpler until it is accepted, and the simpler program then answers for the
// key that was asked for.

#include "graphics/d3d9/Dx9ShaderCache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9ShaderGen.h"
#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuResources.h"

namespace IDx9ShaderCache {

// Hands out the shader objects of one device and keeps each for later requests. A vertex request
// becomes a Key; on a miss the entry is stored first and then filled, either from the blob behind
// an index or from the generator, whose config is lowered until the device accepts a program.
// Dx9ShaderCacheAddBlob shares equal content and counts references, and the last release also
// removes the vertex entries made from that index. A refused program keeps its entry with a null
// shader and an empty map, so it is not tried again.
struct Key {
    u32 config = 0, fvf = 0, index = DX9_SHADER_NO_INDEX, count = 0;
    u32 steps[DX9_VS_MAX_STEPS] = {};

    // XOR of the fields in use, so the same steps in another order hash alike and operator==
    // settles it. A key for a precompiled index leaves the rest at 0 and hashes to the index
    // itself.
    u32 hash() const {
        u32 h = config ^ fvf ^ index ^ count;
        for (u32 i = 0; i < count; ++i) h ^= steps[i];
        return h;
    }
    bool operator==(const Key& o) const {
        return config == o.config && fvf == o.fvf && index == o.index && count == o.count &&
               std::equal(steps, steps + count, o.steps);
    }
};

// Entry of one key, on the heap so that the map pointer given to callers stays good until the
// entry is destroyed. A null shader means that no program was accepted.
struct Generated {
    Key key;
    std::vector<u32> map;
    host::GpuShader* shader = nullptr;
};

struct Precompiled {
    u32 references = 1;
    std::vector<u8> blob;  // private copy, size + 8 bytes
    Dx9ShaderBlob read;
    u32 index = 0;
    u32 pixel = 0;
    u32 contentHash = 0;
    // Pixel programs: made on the first request.
    host::GpuShader* shader = nullptr;
    // Set before the device is asked: a null shader alone could not tell a refused program from
    // one not yet requested.
    bool made = false;
    std::vector<u32> map;
    // Vertex programs: the entries made for this index.
    std::vector<Generated*> users;
};

}  // namespace IDx9ShaderCache

using namespace IDx9ShaderCache;

struct Dx9ShaderCache {
    host::GpuDevice9* device = nullptr;
    std::vector<u32> tokens;
    // Owns the entries, including those of precompiled vertex programs, which Precompiled::users
    // only points to.
    std::unordered_multimap<u32, Generated*> generated;
    std::vector<Precompiled*> byIndex;
    std::vector<u32> freeIndices;
    std::unordered_multimap<u32, Precompiled*> vertexByContent, pixelByContent;
};

namespace {

// A rel field at `at` (an offset into the blob) names the offset it points to.
bool FollowRel(const u8* blob, u32 size, u32 at, u32& out) {
    if (at > size || size - at < 4) return false;
    // Added in 64 bits, so a large rel is caught by the size test instead of wrapping. A field at
    // 12 that holds 16 names offset 28; a target equal to size passes and leaves the readers 0
    // bytes.
    const u64 target = u64(at) + LeGet32(blob + at);
    if (target > size) return false;
    out = u32(target);
    return true;
}

// The count is read unchecked, so countAt + 4 must lie inside the blob, as the callers' 8 and 16
// do in the 28-byte header.
bool ReadWords(const u8* blob, u32 size, u32 countAt, std::vector<u32>& out) {
    const u32 count = LeGet32(blob + countAt);
    u32 first;
    if (!FollowRel(blob, size, countAt + 4, first)) return false;
    if (count > (size - first) / 4) return false;
    out.resize(count);
    for (u32 i = 0; i < count; ++i) out[i] = LeGet32(blob + first + 4 * i);
    return true;
}

// Tokens, constants and names run together without separators, so the names "ab", "c" hash like
// "a", "bc". SameContent decides between such blobs.
u32 ContentHash(const Dx9ShaderBlob& b) {
    std::vector<u8> bytes;
    auto words = [&](const std::vector<u32>& w) {
        const size_t at = bytes.size();
        bytes.resize(at + 4 * w.size());
        for (size_t i = 0; i < w.size(); ++i) LePut32(bytes.data() + at + 4 * i, w[i]);
    };
    words(b.tokens);
    words(b.constants);
    for (const auto& name : b.names) bytes.insert(bytes.end(), name.begin(), name.end() - 1);
    return HashKeyFromBytes(bytes.data(), u32(bytes.size()));
}

// Compares what was read, not the raw bytes: two blobs that lay out the same program differently
// share one index.
bool SameContent(const Dx9ShaderBlob& a, const Dx9ShaderBlob& b) {
    return a.tokens == b.tokens && a.constants == b.constants && a.names == b.names;
}

// Pairs {constant id, constant word}, sorted by id: "gr" names by the named
// table, every other name by the core's material constant ids from 54 up.
std::vector<u32> BlobMap(const Dx9ShaderBlob& b) {
    std::vector<std::pair<u32, u32>> pairs;
    for (size_t i = 0; i < b.constants.size(); ++i) {
        const char* name = b.names[i].data();
        u32 id = Dx9ShaderConstantId(name);
        if (id >= DX9_CONST_GLOBAL) {
            KV_ASSERT(IDx9::gCallbacks.GrMatConstLookup);
            id = DX9_CONST_GLOBAL + IDx9::gCallbacks.GrMatConstLookup(name, b.constants[i] >> 16);
        }
        pairs.emplace_back(id, b.constants[i]);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<u32> map;
    for (auto [id, word] : pairs) map.push_back(id), map.push_back(word);
    return map;
}

// Frees only the entry. While the table lives on, Unlink must run first, since it needs the key to
// find the bucket.
void Destroy(Generated* g) {
    if (g->shader) g->shader->release();
    delete g;
}

void Unlink(Dx9ShaderCache* cache, Generated* g) {
    auto range = cache->generated.equal_range(g->key.hash());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == g) {
            cache->generated.erase(it);
            return;
        }
}

void LogRefused(host::GpuStatus status) {
    LogPrintA(2, "!FAILED(result), result = 0x%x", u32(status));
}

// One step simpler: a point light less, else a directional light less, else
// no lights and no haze; false when nothing is left to take away.
bool Lower(u32& config) {
    if (config & (7u << DX9_VS_POINT_SHIFT)) {
        // Takes one off the count in its 3-bit field. With 2 point lights, 1 directional light and
        // haze, successive calls leave 1 point, 0 points, 0 directional, no haze, and then return
        // false.
        config -= 1u << DX9_VS_POINT_SHIFT;
        return true;
    }
    if (config & DX9_VS_DIR_MASK) {
        config -= 1;
        return true;
    }
    if (((config >> DX9_VS_HAZE_SHIFT) & 3) != 2) {
        // Clears the whole low byte and leaves haze mode 2, for which the generator writes no fog;
        // the bits above stay. The next call finds nothing left, which ends the retry loop.
        config = (config & ~0xFFu) | 0x80;
        return true;
    }
    return false;
}

}  // namespace

// The 28-byte header has the stored size at 4, count and rel of the tokens at 8 and of the
// constants at 16, and the rel of the name table at 24. On false, out may be partly filled.
bool Dx9ShaderBlobRead(const u8* blob, size_t available, Dx9ShaderBlob& out) {
    out = Dx9ShaderBlob{};
    if (!blob || available < 28 || std::memcmp(blob, "SHAD", 4) != 0) return false;
    // In 64 bits, as the stored size leaves out the first 8 bytes and adding them to a u32 could
    // wrap.
    const u64 total = u64(LeGet32(blob + 4)) + 8;
    if (total > available || total < 28) return false;
    const u32 size = u32(total);
    if (!ReadWords(blob, size, 8, out.tokens) || out.tokens.empty()) return false;
    if (!ReadWords(blob, size, 16, out.constants)) return false;
    for (u32 c : out.constants)
        if ((c >> 16) == 0) return false;
    u32 names;
    if (!FollowRel(blob, size, 24, names)) return false;
    if (out.constants.size() > (size - names) / 4) return false;
    for (u32 i = 0; i < out.constants.size(); ++i) {
        u32 name;
        if (!FollowRel(blob, size, names + 4 * i, name)) return false;
        // Bounded by the blob's end: a name without its zero, or one starting right at the end, is
        // refused.
        const u8* end = static_cast<const u8*>(std::memchr(blob + name, 0, size - name));
        if (!end) return false;
        out.names.emplace_back(blob + name, end + 1);
    }
    out.totalSize = size;
    return true;
}

Dx9ShaderCache* Dx9ShaderCacheCreate(host::GpuDevice9* device) {
    auto* cache = new Dx9ShaderCache;
    cache->device = device;
    cache->tokens.reserve(512);
    return cache;
}

// Entries made from blobs are in the generated table too, so they are freed there once and users
// is not walked.
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    if (!cache) return;
    for (auto& [hash, g] : cache->generated) Destroy(g);
    for (Precompiled* p : cache->byIndex)
        if (p) {
            if (p->shader) p->shader->release();
            delete p;
        }
    delete cache;
}

// A hit returns at once, even when the stored shader is null. outMap points into the entry and is
// valid until the cache goes or, for an index, until its last release.
host::GpuShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const std::vector<u32>** outMap, u32 index,
                                              u32 config, u32 fvfCode, u32 stepCount, const u32* steps,
                                              u32 paletteSize) {
    KV_ASSERTM(stepCount <= DX9_VS_MAX_STEPS, "more than 7 step codes");
    Key key;
    key.index = index;
    if (index == DX9_SHADER_NO_INDEX) {
        key.config = config;
        key.fvf = fvfCode;
        key.count = stepCount;
        std::copy(steps, steps + stepCount, key.steps);
    }
    const u32 hash = key.hash();
    auto range = cache->generated.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == key) {
            if (outMap) *outMap = &it->second->map;
            return it->second->shader;
        }

    auto* g = new Generated;
    g->key = key;
    // Stored under the inputs asked for, before config is lowered, so the next equal request finds
    // the simpler program directly.
    cache->generated.emplace(hash, g);
    if (outMap) *outMap = &g->map;

    if (index != DX9_SHADER_NO_INDEX) {
        KV_ASSERTM(index < cache->byIndex.size() && cache->byIndex[index] && !cache->byIndex[index]->pixel,
                   "not a live vertex program index");
        Precompiled* p = cache->byIndex[index];
        p->users.push_back(g);
        g->map = BlobMap(p->read);
        // Effect data come from files: a program the device refuses leaves the
        // entry without a shader, and its items are skipped.
        host::GpuStatus status =
            cache->device->createVertexShader(p->read.tokens.data(), p->read.tokens.size(), &g->shader);
        if (status != host::GpuStatus::Ok) {
            LogRefused(status);
            g->shader = nullptr;
            g->map.clear();
        }
        return g->shader;
    }

    for (;;) {
        // Each Dx9ShaderGenerate call clears tokens and map, so the map belongs to the program
        // accepted last. When it returns false the device is not asked.
        if (Dx9ShaderGenerate(cache->tokens, g->map, config, fvfCode, stepCount, steps, paletteSize) &&
            cache->device->createVertexShader(cache->tokens.data(), cache->tokens.size(), &g->shader) ==
                host::GpuStatus::Ok)
            break;
        g->shader = nullptr;
        LogPrintA(2, "Failed to create vertex shader, reducing complexity.\n");
        if (!Lower(config)) {
            g->map.clear();
            break;
        }
    }
    return g->shader;
}

host::GpuShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const std::vector<u32>** outMap, u32 index) {
    KV_ASSERTM(index < cache->byIndex.size() && cache->byIndex[index] && cache->byIndex[index]->pixel,
               "not a live pixel program index");
    Precompiled* p = cache->byIndex[index];
    if (!p->made) {
        p->made = true;
        p->map = BlobMap(p->read);
        host::GpuStatus status =
            cache->device->createPixelShader(p->read.tokens.data(), p->read.tokens.size(), &p->shader);
        if (status != host::GpuStatus::Ok) {
            LogRefused(status);
            p->shader = nullptr;
            p->map.clear();
        }
    }
    if (outMap) *outMap = &p->map;
    return p->shader;
}

u32 Dx9ShaderCacheAddBlob(Dx9ShaderCache* cache, const u8* blob, size_t available) {
    Dx9ShaderBlob read;
    if (!Dx9ShaderBlobRead(blob, available, read)) return DX9_SHADER_NO_INDEX;
    // A Direct3D version token has 0xFFFF in its high half for pixel programs and 0xFFFE for
    // vertex programs; tokens is not empty once the read succeeded.
    const u32 pixel = (read.tokens[0] >> 16) == 0xFFFF ? 1 : 0;
    const u32 hash = ContentHash(read);
    auto& table = pixel ? cache->pixelByContent : cache->vertexByContent;
    auto range = table.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (SameContent(it->second->read, read)) {
            ++it->second->references;
            return it->second->index;
        }
    auto* p = new Precompiled;
    p->blob.assign(blob, blob + read.totalSize);
    p->read = std::move(read);
    p->pixel = pixel;
    p->contentHash = hash;
    if (!cache->freeIndices.empty()) {
        // The index freed last is reused first: after releasing 3 and then 5, the next new blob
        // gets 5.
        p->index = cache->freeIndices.back();
        cache->freeIndices.pop_back();
        cache->byIndex[p->index] = p;
    } else {
        p->index = u32(cache->byIndex.size());
        cache->byIndex.push_back(p);
    }
    table.emplace(hash, p);
    return p->index;
}

void Dx9ShaderCacheRelease(Dx9ShaderCache* cache, u32 index) {
    KV_ASSERTM(index < cache->byIndex.size() && cache->byIndex[index], "release of a free program index");
    Precompiled* p = cache->byIndex[index];
    KV_ASSERT(p->references > 0);
    if (--p->references) return;
    cache->byIndex[index] = nullptr;
    cache->freeIndices.push_back(index);
    for (Generated* g : p->users) {
        // Unlink reads the key of g, so it must come before Destroy.
        Unlink(cache, g);
        Destroy(g);
    }
    auto& table = p->pixel ? cache->pixelByContent : cache->vertexByContent;
    auto range = table.equal_range(p->contentHash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == p) {
            table.erase(it);
            break;
        }
    if (p->shader) p->shader->release();
    delete p;
}

u32 Dx9ShaderCacheReferences(const Dx9ShaderCache* cache, u32 index) {
    return index < cache->byIndex.size() && cache->byIndex[index] ? cache->byIndex[index]->references : 0;
}
