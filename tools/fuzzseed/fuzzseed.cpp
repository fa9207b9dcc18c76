// Writes a small seed corpus for the fuzz harnesses with the program's own
// writers, so that a short run starts from real files instead of nothing:
//   fuzzseed OUTDIR [CONTENT_DIR]
// makes OUTDIR/<harness>/<name> for each harness it knows; with the content
// folder, also seeds of its models for the model harnesses. The committed
// corpus in fuzz/corpus was made this way.

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Profile.h"
#include "graphics/texture/GrImage.h"
#include "host/registry/Registry.h"
#include "image/ImgDds.h"
#include "image/ImgDxt.h"
#include "image/ImgTga.h"
#include "net/msg/MsgFormat.h"
#include "client/AcctTemplate.h"
#include "client/TrdCliMsgTables.h"
#include "engine/map/StBuild.h"
#include "platform/storage/ExeArchive.h"
#include "graphics/AmatWriter.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/d3d9/PostProc.h"
#include "terrain/TrnCodecShadow.h"
#include "trnwrite/TwHeight.h"
#include "trnwrite/TwLayer.h"
#include "trnwrite/TwTexture.h"
#include "terrain/TrnTexFile.h"
#include "terrain/TrnData.h"
#include "terrain/ZnApi.h"
#include "znwrite/ZwLayer.h"
#include "ametwrite/AwTable.h"
#include "kvcontent/KcMap.h"
#include "kvcontent/KcModel.h"
#include "models/MdlDecomp.h"
#include "sound/SndScriptWriter.h"
#include "loopsrv/LsCodec.h"
#include "sound/xmix/codec/XMixRiffWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
std::string g_out;

void Put(const std::string& harness, const std::string& name, const Bytes& bytes) {
    const std::string folder = g_out + "/" + harness;
    std::filesystem::create_directories(folder);
    std::ofstream f(folder + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Pattern(u32 size, u32 seed) {
    Bytes b(size);
    static const char words[] = "the archive keeps every content file of the game in one place; ";
    for (u32 i = 0; i < size; ++i) b[i] = u8(words[(i * 7 + seed + i / 61) % (sizeof words - 1)]);
    return b;
}

// ---- Archives: the archive's own writer over an image in memory ----

struct Image {
    Bytes bytes;
    ExeArchiveRec* rec = nullptr;
    std::deque<int> pending;  // 0 flush, 1 barrier
    static void Read(void* user, void* buffer, u64 offset, u32 size) {
        const Bytes& b = static_cast<Image*>(user)->bytes;
        std::memset(buffer, 0, size);
        if (offset < b.size()) std::memcpy(buffer, b.data() + offset, std::min<u64>(size, b.size() - offset));
    }
    static void Write(void* user, const void* data, u64 offset, u32 size) {
        Bytes& b = static_cast<Image*>(user)->bytes;
        if (b.size() < offset + size) b.resize(offset + size);
        std::memcpy(b.data() + offset, data, size);
    }
    static void Flush(void* user) { static_cast<Image*>(user)->pending.push_back(0); }
    static void Barrier(void* user) { static_cast<Image*>(user)->pending.push_back(1); }
    void Run() {
        while (!pending.empty()) {
            const int kind = pending.front();
            pending.pop_front();
            ExeArchiveOnComplete(rec, kind == 0 ? kArchiveCompleteFlush : kArchiveCompleteBarrier);
        }
    }
};

Bytes Archive(u32 files, u32 step, bool withTrailer) {
    Image img;
    ArchiveIoCallbacks io{Image::Flush, Image::Read, Image::Read, Image::Barrier, Image::Write, Image::Write};
    img.rec = ExeArchiveOpen(true, &io, &img, 0, nullptr);
    img.Run();
    for (u32 i = 0; i < files; ++i) {
        Bytes data = Pattern(40 + step * i, i);
        u32 trailer = 0;
        if (withTrailer && i == 1) {
            // {u16 length 8, u16 tag 0x8001, u32 size} after the stored bytes.
            const u32 size = u32(data.size());
            data.insert(data.end(), {8, 0, 0x01, 0x80, u8(size), u8(size >> 8), 0, 0});
            trailer = 8;
        }
        u32 entry;
        ExeArchiveWriteStream(img.rec, 100 + i, i % 3, data.data(), u32(data.size()), trailer, &entry);
        img.Run();
    }
    if (files > 2) ExeArchiveLinkFile(img.rec, 900, 101), img.Run();
    const u64 end = ExeArchiveClose(img.rec);
    img.bytes.resize(end);
    return img.bytes;
}

// ---- Images: the image writers, from a small picture of each kind ----

u8** Picture(GrPixelFormat format, ImgSize size) {
    u8** image = GrImageAlloc(format, size, 0, nullptr);
    const u32 levels = ImgCalcLevelCount(size);
    for (u32 k = 0; k < levels; ++k) {
        const u32 bytes = ImgCalcLevelBytes(format, size, k);
        for (u32 i = 0; i < bytes; ++i) image[k][i] = u8(i * 37 + k * 11);
    }
    return image;
}

void Images() {
    struct Kind {
        GrPixelFormat format;
        const char16_t* name;
        const char* file;
    } kinds[] = {
        {DXT1, u"a.dds", "dxt1.dds"},          {DXT5, u"a.dds", "dxt5.dds"},
        {A8R8G8B8, u"a.dds", "argb.dds"},      {A8R8G8B8, u"a.tga", "argb.tga"},
        {R5G6B5, u"a.dds", "rgb565.dds"},      {DXT5, u"a.atex", "dxt5.atex"},
        {DXT1, u"a.atex", "dxt1.atex"},
    };
    for (const Kind& k : kinds) {
        const ImgSize size = {16, 8};
        u8** image = Picture(k.format, size);
        TArray<u8> out;
        const u32 levelLimit = std::strstr(k.file, ".dds") ? 0 : 1;
        if (GrImageSaveMemory(out, k.name, image, nullptr, k.format, size, levelLimit)) {
            Bytes b(out.Ptr(), out.Ptr() + out.Count());
            Put("image_load", k.file, b);
            if (std::strstr(k.file, ".atex")) Put("atex_bloat", k.file, b);
        } else {
            std::fprintf(stderr, "fuzzseed: no %s\n", k.file);
        }
        GrImageFree(image);
    }
}

// ---- Compression ----

void Compression() {
    for (u32 size : {64u, 600u, 4000u}) {
        const Bytes plain = Pattern(size, size);
        Bytes packed(plain.size() + 64);
        packed.resize(CmpCompress(packed.data(), u32(packed.size()), plain.data(), u32(plain.size()), nullptr, 0, 0));
        // Byte 0: no reference; bytes 1-2: the output length less one.
        Bytes seed{0, u8((size - 1) & 0xFF), u8((size - 1) >> 8), 0};
        seed.insert(seed.end(), packed.begin(), packed.end());
        Put("cmp_decompress", "plain" + std::to_string(size), seed);
        Bytes round{0, 0, 0, 0};
        round.insert(round.end(), plain.begin(), plain.begin() + std::min<u32>(size, 300));
        Put("cmp_roundtrip", "plain" + std::to_string(size), round);
        round[0] = 2;  // delta mode
        Put("cmp_roundtrip", "delta" + std::to_string(size), round);
    }
}

// ---- Text files: profiles, the registry, the command line ----

void Profiles() {
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"Display", u"Mode", u"1024x768", 0);
    ProfileSetUInt(p, u"Display", u"Refresh", 60, 0);
    ProfileSetString(p, u"Sound", u"Device", u"Default output", 0);
    ProfileSetUInt(p, u"Sound", u"Volume", 80, 0);
    TArray<char16_t> text;
    ProfileWriteText(p, &text);
    HandleClose(p);
    Bytes utf16{1};  // odd first byte: UTF-16LE follows
    for (u32 i = 0; i + 1 < text.Count(); ++i) utf16.push_back(u8(text[i])), utf16.push_back(u8(text[i] >> 8));
    Put("profile_read", "written.utf16", utf16);
    Bytes narrow{0};
    for (u32 i = 0; i + 1 < text.Count(); ++i) narrow.push_back(u8(text[i]));
    Put("profile_read", "written.units", narrow);
}

void Registry() {
    const std::string folder = g_out + "/.registry";
    std::filesystem::remove_all(folder);
    host::RegistrySetFolders(folder + "/user", folder + "/machine");
    using host::RegRoot;
    host::RegistryCreateKey(RegRoot::User, u"Software\\Quenstar\\Korvane\\Network");
    host::RegistrySetText(RegRoot::User, u"Software\\Quenstar\\Korvane", u"Path", u"/opt/korvane/korvane");
    host::RegistrySetNumber(RegRoot::User, u"Software\\Quenstar\\Korvane", u"Territory", 2);
    host::RegistrySetText(RegRoot::User, u"Software\\Quenstar\\Korvane\\Network", u"FileServer1", u"127.0.0.1:6112");
    const std::string file = host::RegistryFilePath(RegRoot::User);
    std::ifstream f(file, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Put("registry_file", "written.txt", b);
    host::RegistrySetFolders("", "");
    std::filesystem::remove_all(folder);
}

void CommandLines() {
    // The line, then the files r1, r2 and r3, separated by NUL bytes.
    auto line = [](const std::string& text, const std::vector<Bytes>& files) {
        Bytes b(text.begin(), text.end());
        if (!b.empty() && (b[0] & 1)) b.insert(b.begin(), u8(' '));  // an even first byte: one unit per byte
        for (const Bytes& file : files) {
            b.push_back(0);
            b.insert(b.end(), file.begin(), file.end());
        }
        return b;
    };
    auto rsp = [](const std::string& text) {
        Bytes b{0xFF, 0xFE};
        for (char c : text) b.push_back(u8(c)), b.push_back(0);
        return b;
    };
    Put("cmd_line", "options", line("-windowed -fps 60 -authsrv 127.0.0.1:6112 -character \"Two Words\" -exit", {}));
    Put("cmd_line", "password", line("-email=a@b.c -password secret /nosound -mute-", {}));
    Put("cmd_line", "response", line("-fps=30 @r1", {rsp("-windowed\r\n-password=x @r2"), rsp("-lodfull")}));
}

// ---- Forms: the profile writer over a form of the kind the game ships ----

void Forms() {
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"LoginForm", u"DefSize", u"400,300", 0);
    ProfileSetString(p, u"LoginForm", u"Title", u"10,260,380,30,LRT,120,20", 0);
    ProfileSetString(p, u"LoginForm", u"Name", u"20,200,200,24,LT", 0);
    ProfileSetString(p, u"LoginForm", u"Ok", u"-110,10,100,30,RB,80,24", 0);
    ProfileSetString(p, u"LoginForm", u"Panel", u"0,0,0,0,S", 0);
    ProfileSetString(p, u"Small", u"Only", u"5,5,50,20,LB", 0);
    TArray<char16_t> text;
    ProfileWriteText(p, &text);
    HandleClose(p);
    Bytes narrow{0};  // even first byte: one unit per byte
    for (u32 i = 0; i + 1 < text.Count(); ++i) narrow.push_back(u8(text[i]));
    Put("form_load", "written.units", narrow);
    Bytes utf16{1};
    for (u32 i = 0; i + 1 < text.Count(); ++i) utf16.push_back(u8(text[i])), utf16.push_back(u8(text[i] >> 8));
    Put("form_load", "written.utf16", utf16);
}

// ---- Materials: material file images ----

void Materials() {
    using kvtest::AmatWriter;
    AmatWriter one;
    one.Grmt(1, 1, 0, 2).Grsn({{0, 0, 0, 0, 0}});
    Put("amat_material", "one_layer.amat", one.bytes);
    AmatWriter two;
    two.Grmt(2, 2, 1, 9, 0x10).Grsn({{0, 0, 0, 0, 0}, {3, 1, 0, 0x2, 1}});
    Put("amat_material", "two_layers.amat", two.bytes);
    AmatWriter old(3);
    old.Grmt(1, 1, 0, 0).Grsn({{7, 0, 0, 0, 0}});
    Put("amat_material", "version3.amat", old.bytes);
}

// ---- Messages: the message encoder, for the receive harness's channel ----

void Messages() {
    // The harness's channel: message 0 {u32}, message 2 {string}.
    static const u32 word[] = {0, 0x404}, string[] = {2, 0x1417};
    auto emit = [](void* context, const void* data, u32 length) {
        Bytes& b = *static_cast<Bytes*>(context);
        b.insert(b.end(), static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    };
    // Mode 1 (after the key), then the cutter seed, then the messages.
    Bytes b{1, 0x34, 0x12};
    const uintptr_t w1[] = {0, 7}, w2[] = {0, 0xDEAD};
    const std::u16string text = u"welcome back";
    const uintptr_t s1[] = {2, reinterpret_cast<uintptr_t>(text.c_str())};
    MsgEncodeArgs(word, 2, w1, 2, emit, &b);
    MsgEncodeArgs(string, 2, s1, 2, emit, &b);
    Put("msg_receive", "two_messages", b);
    MsgEncodeArgs(word, 2, w2, 2, emit, &b);
    Put("msg_receive", "refused", b);
}

// ---- Effects: the screen passes' own effect blocks and their programs ----

void Effects() {
    for (u32 pass = 0; pass < POSTPROC_PASS_COUNT; pass += 2) {
        const Bytes block = Dx9EffectWrite(PostProcEffect(pass));
        Bytes raw{1};  // odd first byte: the block as it is
        raw.insert(raw.end(), block.begin(), block.end());
        Put("dx9s_effect", "pass" + std::to_string(pass), raw);
        // Each program's 'SHAD' blob, to the block's end.
        u32 n = 0;
        for (size_t at = 0; at + 4 <= block.size(); ++at)
            if (LeGet32(block.data() + at) == IDx9::DX9_TAG_SHAD)
                Put("shad_blob", "pass" + std::to_string(pass) + "_" + std::to_string(n++),
                    Bytes(block.begin() + ptrdiff_t(at), block.end()));
    }
}

// Effects tables: a file-id table and a path table with stages, remaps and
// arguments.
void EffectTables() {
    AwTable t;
    t.colors = {0xFF102030};
    t.textureIds = {0x7100};
    t.shaderIds = {0x7000};
    t.constNames = {"glow"};
    t.vectors = {{1, 2, 3, 4}};
    AwKey three;
    three.key = 3;
    three.flags = 3;
    three.stages = {{1, 0, 0, 0x40, 0}, {12, 1, 0, 0, -1}};
    AwRemap r;
    r.shaderId = 0x7001;
    r.textures = {{1, 0}, {2, 0}};
    r.args = {{0, 3, 0}, {0, 4, 1}};
    three.remaps = {r};
    t.keys = {three};
    Put("amet_table", "file_ids.amet", AwWriteTable(t));
    t.fileIds = false;
    t.textureIds.clear();
    t.texturePaths = {u"fx\\glow.dds"};
    t.shaderIds.clear();
    t.shaderPaths = {u"fx/base.amat"};
    t.keys[0].remaps[0].shaderPath = u"fx/glow.amat";
    Put("amet_table", "paths.amet", AwWriteTable(t));
}

// ---- Sound scripts: strings and byte code as the tests' script writer makes them ----

void SoundScripts() {
    auto put = [](const std::string& name, const sndtest::ScriptWriter& w) {
        Bytes strings;
        for (const std::u16string& text : w.strings) {
            for (char16_t c : text) {
                strings.push_back(u8(c));
                strings.push_back(u8(c >> 8));
            }
            strings.push_back(0);
            strings.push_back(0);
        }
        Bytes b = {u8(strings.size()), u8(strings.size() >> 8)};
        b.insert(b.end(), strings.begin(), strings.end());
        b.insert(b.end(), w.code.begin(), w.code.end());
        Put("sound_scripts", name, b);
    };
    using W = sndtest::ScriptWriter;
    W play;
    const s32 beep = play.String(u"beep");
    play.Push(40).Do(W::kPan).Push(0).Push(-300).Do(W::kVolumePoint).Push(500).Push(0).Do(W::kVolumePoint);
    play.Push(beep).Do(W::kPlay).Push(100).Do(W::kSleep).Do(W::kWait);
    put("play_wait", play);
    W loop;
    const s32 hum = loop.String(u"hum");
    loop.String(u"music.mp3");
    const u16 top = loop.Here();
    loop.Push(3).Push(1).Do(W::kRandom).Local(W::kStore, 2).Push(2).Do(W::kEqual).Jump(W::kJumpZero, top);
    loop.Push(0).Push(0).Push(0).Push(1).Do(W::kMusicCallbacks);
    loop.Push(hum).Do(W::kPlay).Push(7).Push(9).Do(W::kMap).Push(250).Do(W::kSleep).Jump(W::kJump, top);
    put("loop_music", loop);
}

// ---- The content set's models, as the content tool writes them ----

void ContentModels(const std::string& contentDir) {
    const std::filesystem::path models = std::filesystem::path(contentDir) / "models";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(models, ec)) {
        if (entry.path().extension() != ".ini") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes stored;
        std::string error;
        if (!ModelDescribe(entry.path().string(), text, &stored, nullptr, &error)) {
            std::fprintf(stderr, "fuzzseed: %s: %s\n", entry.path().c_str(), error.c_str());
            continue;
        }
        const std::string name = "content_" + entry.path().stem().string();
        // mdl_bloat: a u16 length, the stored model, no animation file.
        Bytes bloat = {u8(stored.size()), u8(stored.size() >> 8)};
        bloat.insert(bloat.end(), stored.begin(), stored.end());
        Put("mdl_bloat", name, bloat);
        // mdl_load: selector 1 (stream 2 of a file id), the runtime form.
        MdlBloatOutput out;
        MdlBloatConvert(u"seed", u32(stored.size()), stored.data(), &out);
        Bytes load = {1};
        load.insert(load.end(), out.model.begin(), out.model.end());
        Put("mdl_load", name, load);
    }
}

// ---- The content set's maps, as the content tool writes them (Stripped, for serving) ----

void ContentMaps(const std::string& contentDir) {
    const std::filesystem::path maps = std::filesystem::path(contentDir) / "maps";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(maps, ec)) {
        if (entry.path().extension() != ".ini") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kvcontent::MapDescription d;
        Bytes stored;
        std::string error;
        // The file id only picks the name the keys are masked with.
        if (!kvcontent::MapDescribe(text, &d, &error) || !kvcontent::MapMake(d, 14700, &stored, &error)) {
            std::fprintf(stderr, "fuzzseed: %s: %s\n", entry.path().c_str(), error.c_str());
            continue;
        }
        Put("map_image", "content_" + entry.path().stem().string(), stored);
    }
}

// ---- Terrain: coded heights from the terrain writer, shadows from the terrain's own encoder ----

void Terrain() {
    const u32 sizes[][2] = {{32, 32}, {64, 32}, {32, 96}};
    for (u32 k = 0; k < 3; ++k) {
        const u32 w = sizes[k][0], h = sizes[k][1];
        std::vector<s32> heights(size_t(w) * h);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                heights[size_t(y) * w + x] = s32((x * x * 7 + y * 13 * (k + 1)) % 900) - (k == 2 ? 20000 : 300) +
                                             (x % 9 == 4 ? 5000 : 0);
        std::vector<u8> stream;
        trnwrite::EncodeHeights(heights.data(), w, h, stream);
        Bytes seed{u8(w / 32 - 1), u8(h / 32 - 1)};
        seed.insert(seed.end(), stream.begin(), stream.end());
        Put("trn_height_decode", "terrain" + std::to_string(k), seed);
    }
    for (u32 k = 0; k < 3; ++k) {
        Bytes bitmap(TRN_SHADOW_BYTES, 0);
        for (u32 y = 0; y < TRN_SHADOW_SIZE; ++y)
            for (u32 x = 0; x < TRN_SHADOW_SIZE; ++x)
                if (k > 0 && ((x / (10 * k)) + (y / 7)) % 3 == 0) bitmap[y * TRN_SHADOW_STRIDE + x / 8] |= u8(0x80 >> (x % 8));
        Bytes code(size_t(TRN_SHADOW_SIZE + 2) * TRN_SHADOW_SIZE);
        u32 count = 0;
        TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, code.data(),
                        code.data() + code.size(), &count);
        code.resize(count);
        Put("trn_shadow_decode", "shadow" + std::to_string(k), code);
    }
    // Layer streams: compact from the terrain writer, expanded by the terrain's own bloat.
    for (u32 k = 0; k < 3; ++k) {
        trnwrite::Layer l;
        l.width = 32 * (k + 1);
        l.height = 32;
        l.heights = trnwrite::NoiseHeights(l.width, l.height, k + 1, 320);
        l.materials.assign(size_t(l.width) * l.height, u8(k % 2));
        l.materialBytes = {1, 2};
        l.surfaceCodes = {3, 4, 5};
        l.listWidth = 3 + k;
        l.shiny = k != 1;
        if (k == 2) {
            Bytes bitmap(TRN_SHADOW_BYTES, 0);
            for (u32 i = 0; i < TRN_SHADOW_BYTES; i += 13) bitmap[i] = 0xF0;
            Bytes code(size_t(TRN_SHADOW_SIZE + 2) * TRN_SHADOW_SIZE);
            u32 count = 0;
            TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, code.data(),
                            code.data() + code.size(), &count);
            code.resize(count);
            for (u32 c = 0; c < 3; ++c) {
                trnwrite::ShadowEntry e;
                e.coded = code;
                e.mask.fill(u8(0x11 * c));
                l.shadows.push_back(e);
            }
        }
        Bytes compact;
        trnwrite::WriteLayer(l, compact);
        Put("trn_bloat", "layer" + std::to_string(k), compact);
        const float rect[4] = {0, 0, 96.0f * float(l.width), 96.0f * float(l.height)};
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        TArray<u8> expanded;
        if (TrnBloat(rect, u32(compact.size()), compact.data(), &progress, &expanded))
            Put("trn_import", "layer" + std::to_string(k), Bytes(expanded.begin(), expanded.end()));
    }
    // Zones layers: the writer's source form, and its bloat with a name byte
    // for the import harness (names "m0", "m1", ...).
    for (u32 k = 0; k < 3; ++k) {
        znwrite::Layer l;
        u32 model = 0;
        for (u32 d = 0; d <= k; ++d) {
            znwrite::Def def;
            def.id = d ? 0 : 1;
            def.name = u"def";
            for (u32 e = 0; e < 2; ++e) {
                znwrite::Entry entry;
                entry.radiusSelf = e ? 50.0f : 5.0f;
                for (u32 m = 0; m <= e; ++m) {
                    std::u16string name = u"m";
                    for (char c : std::to_string(model++)) name += char16_t(c);
                    entry.models.push_back({name, float(m + 1) / float(e + 1), m * 0x41});
                }
                def.entries.push_back(entry);
            }
            l.defs.push_back(def);
        }
        l.textures = {{u"m0", 4, {}}, {u"m1", 9, {}}};
        for (u32 z = 0; z <= k; ++z) {
            znwrite::Zone zone;
            zone.defId = 1 + z % (k + 1);
            zone.seed = u8(z * 17);
            zone.levelHeight = float(z) * 50;
            const float c = float(z) * 900 - 900, h = 300 + 100 * float(k);
            zone.xy = {c - h, c - h, c - h, c + h, c, c + h / 2, c + h, c + h, c + h, c - h};
            l.zones.push_back(zone);
        }
        const Bytes source = znwrite::WriteSource(l);
        Put("zn_bloat", "layer" + std::to_string(k), source);
        const float rect[4] = {-6144, -6144, 6144, 6144};
        TArray<u8> out;
        if (ZnBloat(rect, 0, u32(source.size()), source.data(), &out)) {
            Bytes seed = {u8(model)};
            seed.insert(seed.end(), out.begin(), out.end());
            Put("zn_import", "layer" + std::to_string(k), seed);
        }
    }
    // Terrain texture files: both source forms from the writer, and the stored
    // form from the terrain's own conversion.
    trnwrite::Texture tex;
    tex.quadrants[1].shape = trnwrite::AlphaShape::RampX;
    tex.quadrants[2] = {0x8410, 0x4208, trnwrite::AlphaShape::RampY, 0, 3};
    const Bytes dds = trnwrite::TextureDds(tex);
    Put("trn_tex_file", "source-dds", dds);
    Put("trn_tex_file", "source-attx", trnwrite::TextureAttx(tex));
    TArray<u8> stored;
    if (TrnTexFileBloat(u32(dds.size()), dds.data(), &stored))
        Put("trn_tex_file", "stored", Bytes(stored.begin(), stored.end()));
}
// ---- The store frame's replies: operation sequences of fuzz/store_events ----

void StoreEvents() {
    auto word = [](Bytes& b, u32 v) {
        for (u32 k = 0; k < 4; ++k) b.push_back(u8(v >> (8 * k)));
    };
    // Opening 0, a catalogue of two products (codes 1 and 3 at 4.49), a cart
    // line, checkout from the navigation bar, the order's success.
    Bytes road;
    road.push_back(0);
    road.push_back(3);  // the exact length
    word(road, 1);      // result 0 (1 % 13 is the selector's own)
    road.insert(road.end(), {1, 3, 1, 2, 0, 2});  // catalogue: exact, result 0, currency 2, mode 0, 2 products
    Bytes road2 = road;
    road.insert(road.end(), {5, 19, 3, 16, 0, 0, 2, 6, 0, 0});
    word(road, 0);
    Put("store_events", "road", road);
    // The opening's unlinked answer, then a catalogue past the tables.
    Bytes unlinked{0, 3};
    word(unlinked, 4);
    unlinked.insert(unlinked.end(), {1, 3, 1, 4, 0, 79});
    Put("store_events", "unlinked", unlinked);
    // Replies of the wrong length, a failed order and the error frames' answers.
    Bytes faults{0, 1, 5, 0, 0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 0, 9, 3, 28, 1, 0, 3, 27, 0, 1};
    Put("store_events", "faults", faults);
    // Browsing: a promotion, both kinds, a product shown, leaving.
    road2.insert(road2.end(), {4, 1, 0, 4, 0, 1, 4, 2, 16, 6, 3, 13, 0, 0, 3, 16, 1, 0, 7});
    Put("store_events", "browse", road2);
    // The checkout priced (busy once, then two kinds) and the phone page's details.
    Bytes checkout = road;
    checkout.insert(checkout.end(), {5, 19, 3, 16, 0, 0, 6, 6, 8, 3, 0});
    for (u32 i = 0; i < 7; ++i) word(checkout, 0);
    checkout.insert(checkout.end(), {8, 3, 2, 1, 2});
    for (u32 v : {0x40a00000u, 0u, 0u, 0u, 0x40a00000u, 0u, 1u, 4u, 0xFFFFFFFFu, 13u}) word(checkout, v);
    Put("store_events", "checkout", checkout);
    Bytes phone = road;
    phone.insert(phone.end(), {4, 4, 19, 6, 9, 3, 0, 1});
    for (char c : std::string("GBSend KV to 80000")) phone.insert(phone.end(), {u8(c), 0});
    Put("store_events", "phone", phone);
}

// ---- Trade replies on the shared game channel (fuzz/chat_account_trade) ----

void TradeReplies() {
    auto emit = [](void* context, const void* data, u32 length) {
        Bytes& b = *static_cast<Bytes*>(context);
        b.insert(b.end(), static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
    };
    // The harness takes two bytes of cutter seed, then cuts the rest into
    // blocks; pick a seed whose first block is a received one that holds the
    // whole message, so the seed reaches the handler as written.
    auto seeded = [](const Bytes& message) {
        for (u32 seed = 0; seed < 0x10000; ++seed) {
            const u32 cutter = seed * 1103515245u + 12345u;
            if ((cutter & 0x1F) >= 6 && 1 + (cutter >> 16) % 97 >= message.size()) {
                Bytes b{u8(seed), u8(seed >> 8)};
                b.insert(b.end(), message.begin(), message.end());
                return b;
            }
        }
        std::fprintf(stderr, "fuzzseed: no cutter seed holds a message of %zu bytes\n", message.size());
        std::exit(1);
    };
    const GcMsgFormat& value = kTrdRecvFormats[2];
    // Message 2: the trade's value, whose first field must be 0; then one
    // whose first field is not, which the client drops with its line.
    const uintptr_t good[] = {2, 0, 250}, bad[] = {2, 1, 5};
    Bytes one;
    MsgEncodeArgs(value.words, value.count, good, 3, emit, &one);
    Put("chat_account_trade", "trade_value", seeded(one));
    MsgEncodeArgs(value.words, value.count, bad, 3, emit, &one);
    Put("chat_account_trade", "trade_value_not_zero", seeded(one));
}

// The game channel's messages in the client's receive formats, after a head.
Bytes GameStream(Bytes head, const std::vector<loopsrv::Msg>& messages) {
    for (const loopsrv::Msg& m : messages) {
        const GcMsgFormat* f = nullptr;
        for (const GcMsgFormat& g : loopsrv::GameRecvFormats())
            if (g.words[0] == m.code) f = &g;
        Bytes one;
        if (!f || !loopsrv::Encode(*f, m, &one)) {
            std::fprintf(stderr, "fuzzseed: message %u does not encode\n", m.code);
            std::exit(1);
        }
        head.insert(head.end(), one.begin(), one.end());
    }
    return head;
}

// ---- Living agents and their fight on the game channel (fuzz/agent_channel,
// fuzz/character_stores): the agents are made, so the views behind them run ----

void LivingAgents() {
    using loopsrv::Num;
    auto bits = [](float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return Num(b);
    };
    auto point = [](float x, float y) {
        Bytes b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return loopsrv::Bytes(b);
    };
    const float inf = __builtin_inff();
    // An agent of the character client (kind 1) standing at (x, y).
    auto living = [&](u32 agent, u32 character, float x, float y) {
        return loopsrv::Msg{34,
                            {Num(agent), Num(character), Num(1), Num(0), point(x, y), Num(0), point(1, 0), Num(0),
                             bits(100), bits(1), bits(10), Num(0), bits(0), Num(0), Num(0), Num(0), Num(0),
                             point(0, 0), point(inf, inf), Num(0), Num(0), point(inf, inf), Num(0)}};
    };
    const u32 npc = 0x20000000;  // the character client's first non-player character id
    const std::vector<loopsrv::Msg> fight = {
        living(5, npc + 1, 0, 0),
        living(6, npc + 2, 300, 0),
        {55, {Num(5), bits(1.0f), bits(1.0f)}},           // attack time and speed
        {110, {Num(5), Num(8), Num(0)}},                    // a weapon in the main hand
        {162, {Num(4), Num(5), Num(6), Num(0)}},            // a strike at agent 6
        {161, {Num(1), Num(5), Num(0)}},                    // its begin
        {165, {Num(16), Num(6), Num(5), bits(-0.25f)}},     // its damage
        {166, {Num(5), point(300, 0), Num(0), Num(9), bits(0.5f), Num(40), Num(0)}},  // a projectile
        {169, {Num(5), Num(9), Num(0)}},                    // and its hit
        {165, {Num(16), Num(6), Num(5), bits(-0.5f)}},
        {242, {Num(6), Num(0x10)}},                         // agent 6 dies
    };
    // Two bytes of cutter seed, then a clear bit 0: the blocks go as they are.
    const Bytes seed = GameStream({0x21, 0x43, 0}, fight);
    Put("agent_channel", "living_fight", seed);
    Put("character_stores", "living_fight", seed);
}

// ---- Items on the item channel (fuzz/item_channel): names the server sends,
// coded or not, on single items and stacks ----

void ItemNames() {
    using loopsrv::Num;
    using loopsrv::Text;
    auto general = [](u32 item, u32 type) {
        return loopsrv::Msg{355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}};
    };
    auto info = [](u32 item, u32 quantity, std::u16string name) {
        return loopsrv::Msg{357, {Num(item), Num(0), Num(quantity), Text(std::move(name)), Num(0)}};
    };
    const std::u16string coded(1, char16_t(0x100 + 3000));  // text 3000 as a coded string
    const Bytes seed = GameStream({0x10, 0x32}, {general(1, 2), info(1, 1, coded), general(2, 2), info(2, 4, coded),
                                                 general(3, 2), info(3, 1, u"plain"), general(4, 2),
                                                 info(4, 4, u"plain"), general(5, 2), info(5, 1, u"")});
    Put("item_channel", "names", seed);
}

// ---- Chat text: the chat log's decoded lines (fuzz/chat_log_line) and the
// speech bubble's text (fuzz/bubble_text), UTF-16 after their leading bytes ----

Bytes Utf16(Bytes head, const std::u16string& text) {
    for (char16_t c : text) head.insert(head.end(), {u8(c), u8(c >> 8)});
    return head;
}

void ChatTexts() {
    // A link group holds a template code the account's own encoder writes.
    AcctSkillTemplate skill{};
    skill.primary = 1;
    skill.secondary = 2;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&skill, code);
    const std::u16string link = u"[Mine;" + std::u16string(code) + u"]";
    // {kind, filter level, text}
    Put("chat_log_line", "say_link", Utf16({0, 0}, u"Al: <quote>see " + link + u" or [x"));
    Put("chat_log_line", "emote_paragraphs", Utf16({11, 1}, u"<quote>one<p>two<p>three"));
    Put("chat_log_line", "guild_markup_name", Utf16({9, 3}, u"<a=1>: <quote><quote>bad [x;y] " + link));
    Put("chat_log_line", "no_marker", Utf16({3, 2}, u"plain <b>text</b>"));
    // {mode: filter level in bits 0-1, shortening in bit 2, text}
    Put("bubble_text", "links", Utf16({0}, u"see " + link + u" and [Shield;b2] here"));
    Put("bubble_text", "paragraphs_short", Utf16({4 | 1}, u"<p>a long line of speech<p> that the bubble shortens"));
    Put("bubble_text", "filtered", Utf16({3}, u"bad [;x1] <b>bold<p>tail ["));
}

// ---- The mission channel (fuzz/mission_channel): the map entry as the test
// server plays it, from the travel to the own agent standing at the spawn ----

void MissionEntry() {
    using loopsrv::Num;
    auto point = [](float x, float y) {
        Bytes b(8);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        return loopsrv::Bytes(b);
    };
    auto bits = [](float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return Num(b);
    };
    const float inf = __builtin_inff();
    const u32 player = 1, agent = 10, map = 0, mapFile = 0x20000;
    const std::u16string name = u"Test One";
    const std::vector<loopsrv::Msg> entry = {
        {412, {Num(player), Num(map), Num(0), Num(1), Num(0), Num(0)}},  // the travel
        {411, {Num(1)}},
        // The manifest's file ids: a 16-bit count, then the first id.
        {409, {Num(6), loopsrv::Bytes({1, 0, u8(mapFile), u8(mapFile >> 8), u8(mapFile >> 16), 0})}},
        {410, {Num(0), Num(map), Num(1)}},
        {408, {Num(mapFile), point(0, 0), Num(0), Num(0), Num(0)}},  // the spawn
        {33, {Num(0)}},
        {32, {Num(0)}},
        {50, {loopsrv::Text(name), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}},
        {89, {Num(player), loopsrv::Text(name)}},
        {90, {Num(player), Num(agent), Num(0), Num(0), Num(0), Num(0), loopsrv::Text(name)}},
        {34, {Num(agent), Num(0x30000000 + player), Num(1), Num(0), point(0, 0), Num(0), point(1, 0), Num(0),
              bits(100), bits(1), bits(10), Num(0), bits(0), Num(0), Num(0), Num(1000), Num(0), point(0, 0),
              point(inf, inf), Num(0), Num(0), point(inf, inf), Num(0)}},
        {36, {Num(agent), Num(3)}},
        {401, {}},
        {32, {Num(1250)}},
    };
    const Bytes stream = GameStream({}, entry);
    // Two bytes of cutter seed whose blocks all reach the connection (none
    // becomes a posted event), then a clear bit 0: the map load keeps the
    // position and the agent views start.
    for (u32 seed = 0; seed < 0x10000; ++seed) {
        u32 cutter = seed;
        bool received = true;
        for (size_t at = 0; at < stream.size() && received;) {
            cutter = cutter * 1103515245u + 12345u;
            received = (cutter & 0x1F) != 7;
            at += 1 + (cutter >> 16) % 97;
        }
        if (!received) continue;
        Bytes b{u8(seed), u8(seed >> 8), 0};
        b.insert(b.end(), stream.begin(), stream.end());
        Put("mission_channel", "map_entry", b);
        b[2] = 1;  // the listener clears the position pointer
        Put("mission_channel", "map_entry_no_position", b);
        return;
    }
    std::fprintf(stderr, "fuzzseed: no cutter seed keeps the map entry whole\n");
    std::exit(1);
}

// ---- The sight builder's input (fuzz/sight_bloat): hulls of four models,
// placed items and the segments asked afterwards ----

void SightInputs() {
    auto put = [](Bytes* b, float f) {
        u8 w[4];
        std::memcpy(w, &f, 4);
        b->insert(b->end(), w, w + 4);
    };
    // A box of half-size h as six planes.
    auto box = [&](Bytes* b, float h, u32 flags) {
        b->insert(b->end(), {u8(flags), 6});
        const float planes[24] = {1, 0, 0, -h, -1, 0, 0, -h, 0, 1, 0, -h, 0, -1, 0, -h, 0, 0, 1, -h, 0, 0, -1, -h};
        for (float p : planes) put(b, p);
    };
    auto item = [&](Bytes* b, u32 model, float x, float y, float scale, u8 prop, const float f[3] = nullptr) {
        b->push_back(u8(model));
        for (float v : {x, y, 0.0f}) put(b, v);
        const float forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
        for (u32 i = 0; i < 3; ++i) put(b, f ? f[i] : forward[i]);
        for (float v : up) put(b, v);
        put(b, scale);
        b->push_back(prop);
    };
    auto segments = [&](Bytes* b) {
        const float q[4][6] = {{-3000, 0, -50, 3000, 0, -50},
                               {0, -3000, -50, 0, 3000, -50},
                               {-3000, -3000, -10, 3000, 3000, -10},
                               {100, 100, -500, 100, 100, 500}};
        for (const auto& s : q)
            for (float v : s) put(b, v);
    };
    // Models 0 and 1 boxes (1 with two hulls), 2 without hulls, 3 without
    // collision data; a row of items that splits the tree, one turned.
    Bytes row;
    row.push_back(1);
    box(&row, 40, 8);
    row.push_back(2);
    box(&row, 20, 8);
    box(&row, 60, 1);
    row.push_back(0);
    row.push_back(0);
    row.push_back(10);
    const float turned[3] = {0.7071f, 0.7071f, 0};
    for (u32 i = 0; i < 9; ++i)
        item(&row, i % 4, -2000.0f + 450.0f * float(i), float(i % 3) * 300.0f - 300.0f, 1.0f + 0.5f * float(i % 2),
             u8(i), i == 4 ? turned : nullptr);
    segments(&row);
    Put("sight_bloat", "row_of_boxes", row);
    // One item on the map's corner, scaled large.
    Bytes corner;
    corner.push_back(1);
    box(&corner, 100, 8);
    corner.insert(corner.end(), {0, 0, 0, 1});
    item(&corner, 0, 4000, 4000, 4, 0);
    segments(&corner);
    Put("sight_bloat", "corner", corner);
}
// ---- XMix: WAV layouts and ID3 tags from the tests' writers, the committed
// fixtures, server answers for the net kind, and profiler requests ----

Bytes SoundFixture(const char* name) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/data/sound/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void XMixSeeds() {
    using namespace xmixtest;
    std::vector<s16> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = s16(i * 97);
    const Bytes pcm = Pcm16(ramp);
    const Bytes seeks = {3, 200, 1, 77, 4};
    const Bytes cues = Cue({{1, 10}, {2, 150}}) + List("adtl", Label(1, "one") + Label(2, "two"));
    Put("xmix_wav", "pcm16", Wave(Fmt(1, 1, 8000, 16) + Data(pcm)) + seeks);
    Put("xmix_wav", "data_first", Wave(Data(pcm) + Fmt(1, 2, 8000, 16)) + seeks);
    Put("xmix_wav", "cues_loop", Wave(Fmt(1, 1, 8000, 16) + Sampler(5, 100) + Data(pcm) + cues) + seeks);
    Put("xmix_wav", "extensible", Wave(Chunk("fmt ", ExtensibleBody(2, 8000, 24, 1, 3)) + Data(Bytes(60, 9))));
    for (const char* name : {"wav_pcm8.wav", "wav_float32.wav", "wav_ima_mono.wav", "wav_ima_stereo.wav"}) {
        Put("xmix_wav", name, SoundFixture(name) + seeks);
    }
    const Bytes v2 = Id3v2(3, {TextFrame("TIT2", 0, "Title"), TextFrame("TPE1", 1, "\xFF\xFE" "A\0"), {"APIC", Bytes(40, 1)}}, 200);
    const Bytes v1 = Id3v1("Title", "Artist", "Album", "2001", "comment", 12, 3);
    Put("xmix_wav", "tagged", v2 + Wave(Fmt(1, 1, 8000, 16) + Data(pcm)) + v1 + seeks);
    Put("xmix_tags", "both_ends", v2 + Bytes(40, 0) + v1);
    Put("xmix_tags", "footer", Bytes(30, 0) + Id3v2(4, {TextFrame("TIT2", 3, "end")}, 0, true) + v1);
    Put("xmix_tags", "v22", Id3v2(2, {TextFrame("TT2", 0, "two")}) + Id3v2(3, {TextFrame("TALB", 2, "x")}) + Bytes(20, 0));
    Put("xmix_tags", "v1_run", v1 + v1 + v1 + Bytes(20, 0) + v1 + v1);
    // Net answers: address pick, script length, script, the answer.
    auto answer = [](u8 pick, const Bytes& script, const std::string& text) {
        Bytes b = {pick, u8(script.size())};
        b.insert(b.end(), script.begin(), script.end());
        return b + Text(text);
    };
    const Bytes reads = {20, 8, 3, 40, 0, 9, 100};
    std::string icy = "ICY 200 OK\r\nicy-metaint:16\r\nicy-name:Radio\r\nicy-br:128\r\n\r\n";
    icy += std::string(16, 'a') + char(2) + std::string("StreamTitle='A - B';", 20) + std::string(12, '\0');
    icy += std::string(16, 'b') + char(0) + std::string(16, 'c');
    Put("xmix_net_stream", "icy", answer(0, reads, icy));
    Put("xmix_net_stream", "chunked",
        answer(2, reads, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
    Put("xmix_net_stream", "length", answer(1, reads, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\nice-name: x\r\n\r\n0123456789abc"));
    Put("xmix_net_stream", "redirect", answer(3, reads, "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"));
    Bytes own = {9, 2, 0, 1};
    own = own + Text("http://me:pw@h:81/a b") + Bytes{0} + Text("HTTP/1.1 404 Not Found\r\n\r\n");
    Put("xmix_net_stream", "own_address", own);
    // Profiler requests: subscriptions, then one of another type.
    Bytes requests;
    for (u8 type : {u8(3), u8(1), u8(3)}) {
        Put32(requests, 18);
        Put32(requests, 0);
        Put32(requests, 0);
        requests.push_back(type);
        requests.push_back(0);
        Put32(requests, type == 3 && requests.size() > 20 ? 0 : 40);
    }
    Put32(requests, 16);
    Put32(requests, 0);
    requests.insert(requests.end(), {5, 0, 0, 0, 1, 2, 3, 4});
    Put("xmix_profile", "subscriptions", requests);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzzseed OUTDIR [CONTENT_DIR]\n");
        return 2;
    }
    g_out = argv[1];
    if (argc == 3) {
        ContentModels(argv[2]);
        ContentMaps(argv[2]);
    }
    Put("archive_open", "empty", Archive(0, 0, false));
    Put("archive_open", "files", Archive(3, 700, true));
    Put("archive_open", "many", Archive(12, 20, false));
    Images();
    Compression();
    Profiles();
    Registry();
    CommandLines();
    Forms();
    Materials();
    Messages();
    Effects();
    SoundScripts();
    Terrain();
    EffectTables();
    StoreEvents();
    TradeReplies();
    LivingAgents();
    ItemNames();
    ChatTexts();
    MissionEntry();
    SightInputs();
    XMixSeeds();
    return 0;
}
