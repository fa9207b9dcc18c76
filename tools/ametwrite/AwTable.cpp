/*
 * Serialises an AwTable into one byte image. AwWriteTable reserves the 0x4C-byte header first,
 * then appends each block through Out and links the header field that points to it back to its
 * start. The pointer lists for the per-key entries and remap records are reserved early and filled
 * by the later loop over the keys. The size word, header overrides, cut and edit come last, in
 * that order, so each can alter what the earlier steps wrote.
 */
#include "ametwrite/AwTable.h"

#include "base/rtl/ByteLe.h"

#include <cstring>

namespace {

class Out {
public:
    std::vector<u8> bytes;

    u32 Here() const { return u32(bytes.size()); }
    // Hands out offsets, not pointers: a later resize may move the bytes, but an offset stays
    // valid. The zero fill also supplies text terminators and the value of fields left unwritten.
    u32 Reserve(u32 n) {
        const u32 at = Here();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    void Put(u32 at, u32 v) { LePut32(&bytes[at], v); }
    // The field at `at` points to `target`.
    void Link(u32 at, u32 target) { Put(at, target - at); }
    // An empty list still returns the current end, so its link is non-zero and only the stored
    // count tells that nothing is there.
    u32 Words(const std::vector<u32>& words) {
        const u32 at = Reserve(u32(4 * words.size()));
        for (size_t k = 0; k < words.size(); ++k) Put(at + u32(4 * k), words[k]);
        return at;
    }
    u32 Text16(const std::u16string& s) {
        const u32 at = Reserve(u32(2 * (s.size() + 1)));
        for (size_t k = 0; k < s.size(); ++k) LePut16(&bytes[at + 2 * k], s[k]);
        return at;
    }
    u32 Text8(const std::string& s) {
        const u32 at = Reserve(u32(s.size() + 1));
        std::memcpy(&bytes[at], s.data(), s.size());
        return at;
    }
};

// A list of self-relative offsets to UTF-16 texts.
u32 PathList(Out& o, const std::vector<std::u16string>& paths) {
    const u32 list = o.Reserve(u32(4 * paths.size()));
    for (size_t k = 0; k < paths.size(); ++k) o.Link(list + u32(4 * k), o.Text16(paths[k]));
    return list;
}

}  // namespace

std::vector<u8> AwWriteTable(const AwTable& t) {
    using namespace std;
    Out o;
    o.Reserve(0x4C);
    o.Put(0x00, 0x54454D41);
    o.Put(0x04, t.version);
    o.Put(0x0C, t.fileIds ? 1 : 0);
    const u32 keyCount = u32(t.keys.size());
    // The flag selects which list counts; the other one is ignored even when filled.
    const u32 shaderCount = u32(t.fileIds ? t.shaderIds.size() : t.shaderPaths.size());
    o.Put(0x10, keyCount);
    vector<u32> keys;
    for (const AwKey& k : t.keys) keys.push_back(k.key);
    // The keys are the first block, at 0x4C, so the field at 0x14 holds 0x4C - 0x14 = 0x38.
    o.Link(0x14, o.Words(keys));
    const u32 entries = o.Reserve(4 * keyCount);
    o.Link(0x1C, entries);
    o.Put(0x20, shaderCount);
    o.Link(0x24, t.fileIds ? o.Words(t.shaderIds) : PathList(o, t.shaderPaths));
    const u32 remaps = o.Reserve(4 * keyCount);
    o.Link(0x28, remaps);
    const u32 names = o.Reserve(u32(4 * t.constNames.size()));
    o.Link(0x30, names);
    for (size_t k = 0; k < t.constNames.size(); ++k) o.Link(names + u32(4 * k), o.Text8(t.constNames[k]));
    const u32 textureCount = u32(t.fileIds ? t.textureIds.size() : t.texturePaths.size());
    o.Put(0x34, textureCount);
    o.Link(0x38, t.fileIds ? o.Words(t.textureIds) : PathList(o, t.texturePaths));
    o.Put(0x3C, u32(t.colors.size()));
    // 0xFF102030 becomes the word 0xFF302010, which little-endian storage lays out as 10 20 30 FF.
    vector<u32> colors;
    // Stored as the bytes red, green, blue, alpha.
    for (u32 c : t.colors) colors.push_back(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16) | (c & 0xFF000000));
    o.Link(0x40, o.Words(colors));
    const u32 vectors = o.Reserve(u32(16 * t.vectors.size()));
    for (size_t k = 0; k < t.vectors.size(); ++k) std::memcpy(&o.bytes[vectors + 16 * k], t.vectors[k].data(), 16);
    o.Link(0x48, vectors);

    for (u32 k = 0; k < keyCount; ++k) {
        const AwKey& key = t.keys[k];
        // 0x1C bytes: flags, stage count and five offsets, one for each stage field, since stages
        // are stored as parallel arrays.
        const u32 entry = o.Reserve(0x1C);
        o.Link(entries + 4 * k, entry);
        o.Put(entry, key.flags);
        o.Put(entry + 4, u32(key.stages.size()));
        vector<u32> arrays[5];
        for (const AwStage& s : key.stages) {
            arrays[0].push_back(s.op);
            arrays[1].push_back(s.source);
            arrays[2].push_back(s.index);
            arrays[3].push_back(s.flags);
            arrays[4].push_back(u32(s.valueA));
        }
        for (u32 a = 0; a < 5; ++a) o.Link(entry + 8 + 4 * a, o.Words(arrays[a]));

        const u32 records = o.Reserve(0x20 * shaderCount);
        o.Link(remaps + 4 * k, records);
        for (u32 s = 0; s < shaderCount; ++s) {
            const u32 r = records + 0x20 * s;
            const AwRemap none;
            // Each shader gets a record, since the records are found by shader position; a key
            // with too few remaps falls back to the empty one.
            const AwRemap& m = s < key.remaps.size() ? key.remaps[s] : none;
            // Without a replacement path the word keeps the zero from Reserve, so zero means none
            // in both kinds of table.
            if (t.fileIds)
                o.Put(r, m.shaderId);
            else if (!m.shaderPath.empty())
                o.Link(r, o.Text16(m.shaderPath));
            vector<u32> kinds, indexes, argNames, argKinds, argValues;
            for (auto [kind, index] : m.textures) kinds.push_back(kind), indexes.push_back(index);
            for (const AwArg& a : m.args)
                argNames.push_back(a.name), argKinds.push_back(a.kind), argValues.push_back(a.value);
            o.Put(r + 0x04, u32(kinds.size()));
            o.Link(r + 0x08, o.Words(kinds));
            o.Link(r + 0x0C, o.Words(indexes));
            o.Put(r + 0x10, u32(argNames.size()));
            o.Link(r + 0x14, o.Words(argNames));
            o.Link(r + 0x18, o.Words(argKinds));
            o.Link(r + 0x1C, o.Words(argValues));
        }
    }
    // Must follow the last append. A table with no lists is 0x4C bytes long and stores 0x40.
    o.Put(0x08, o.Here() - 12);
    for (auto [at, word] : t.header) o.Put(at, word);
    // The size word is not adjusted, so a cut image still states its full length. A cut at or past
    // the end does nothing.
    if (t.cut && t.cut < o.bytes.size()) o.bytes.resize(t.cut);
    if (t.edit) t.edit(o.bytes);
    return o.bytes;
}
