#pragma once
// String records and files written by the tests, a fresh text state per test,
// and a temporary default archive that serves the files.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Prop.h"
#include "net/LogCapture.h"
#include "net/crypt/CptApi.h"
#include "net/msg/OsslOracle.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "text/TextApi.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace textkit {

using Bytes = std::vector<u8>;

inline Bytes Header(u32 size, u32 base, u32 bits) {
    Bytes r(6, 0);
    LePut16(r.data(), u16(size));
    LePut16(r.data() + 2, u16(base));
    r[4] = u8(bits);
    return r;
}

// A record of plain UTF-16 units.
inline Bytes RecordPlain(const std::u16string& text) {
    Bytes r = Header(u32(6 + 2 * text.size()), 0, 16);
    for (char16_t c : text) r.insert(r.end(), {u8(c), u8(c >> 8)});
    return r;
}

// A record of packed codes of bits each: the fixed codes 1..31 first, others as
// base + code - 32; then a 0 code, the spare bits zero.
inline Bytes RecordPacked(const std::u16string& text, u32 bits, u32 base) {
    static const std::u16string fixed = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
    std::vector<u32> codes;
    for (char16_t c : text) {
        size_t f = fixed.find(c);
        u32 code = f != std::u16string::npos ? u32(f + 1) : u32(c - base + 32);
        EXPECT_LT(code, 1u << bits) << "character " << u32(c);
        codes.push_back(code);
    }
    codes.push_back(0);
    Bytes payload((codes.size() * bits + 7) / 8, 0);
    u32 at = 0;
    for (u32 code : codes)
        for (u32 b = 0; b < bits; ++b, ++at)
            if (code >> b & 1) payload[at / 8] |= u8(1 << (at % 8));
    Bytes r = Header(u32(6 + payload.size()), base, bits);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// The record with its payload enciphered by RC4 under the key the text system
// derives from the 64-bit key (OpenSSL as the cipher).
inline Bytes Encipher(Bytes record, u64 key) {
    u8 keyBytes[8];
    LePut64(keyBytes, key);
    TArray<u8> derived;
    CptKeyDerive(kCptKeyRc4, 8, keyBytes, &derived);
    const Bytes out = kvtest::OsslRc4(Bytes(derived.begin(), derived.end()), Bytes(record.begin() + 6, record.end()));
    std::copy(out.begin(), out.end(), record.begin() + 6);
    return record;
}

// A string file of count records: the given ones at their indexes, the empty
// record elsewhere.
inline Bytes StringFile(const std::map<u32, Bytes>& records, u32 count = 1024) {
    Bytes file;
    for (u32 i = 0; i < count; ++i) {
        auto it = records.find(i);
        Bytes r = it != records.end() ? it->second : Header(6, 0, 16);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

inline std::u16string NameOf(u32 id) {
    char16_t n[4];
    FileIdToName(id, n);
    return n;
}

// The words of a coded string, with its 0.
inline std::vector<u16> Words(const u16* coded) {
    std::vector<u16> w;
    do w.push_back(*coded);
    while (*coded++);
    return w;
}

// A fresh text state on this thread and a temporary default archive.
class TextWorld : public ::testing::Test {
protected:
    void SetUp() override {
        u32 error = 0;
        archive = ArchiveOpen(dir.Path("data.dat").c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        table = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(table);
        requests().clear();
        TextSetFileHandler(OnFileRequest, 1024);
    }
    void TearDown() override {
        for (HFile f : held) HandleClose(f);
        PropDestroyContextTable(table);
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        filetest::WaitClosed(dir.Path("data.dat"));
    }

    static std::vector<u32>& requests() {
        static std::vector<u32> r;
        return r;
    }
    static void OnFileRequest(u32 id) { requests().push_back(id); }

    // Registers files first..first+count-1 for a language.
    void Register(u32 language, u32 first, u32 count) {
        names.emplace_back();
        std::vector<std::u16string>& n = names.back();
        for (u32 i = 0; i < count; ++i) n.push_back(NameOf(first + i));
        std::vector<const char16_t*> p;
        for (auto& s : n) p.push_back(s.c_str());
        TextSetLanguageFiles(language, count, p.data());
    }

    // Writes the file into the archive and keeps it open until it has been read,
    // so that the text system's own open finds its data at hand.
    void Put(u32 id, const Bytes& bytes) {
        HFile w = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
        HFile r = FileOpenId(id, kFileRead, nullptr);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 5000 && !FileIsReady(r); ++i) ExeIoSleep(1);
        ASSERT_TRUE(FileIsReady(r));
        held.push_back(r);
    }

    struct Result {
        bool done = false;
        std::u16string text;
    };
    static void OnDone(void* context, const char16_t* text) {
        Result* r = static_cast<Result*>(context);
        r->done = true;
        r->text = text;
    }
    // Decodes with the current settings, stepping the cache until the text
    // arrives; nullopt when it does not.
    std::optional<std::u16string> Decode(const u16* coded, u32 steps = 8) {
        Result r;
        TextDecodeStart(coded, OnDone, &r);
        for (u32 i = 0; !r.done && i < steps; ++i) TextStep(32);
        TextDecodeCancel(OnDone, &r);
        if (!r.done) return std::nullopt;
        return r.text;
    }

    filetest::TempFolder dir;
    HArchive archive = nullptr;
    PropContextTable* table = nullptr;
    std::vector<HFile> held;
    std::vector<std::vector<std::u16string>> names;
};

}  // namespace textkit
