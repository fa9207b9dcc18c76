/*
 * Builds a content archive from a manifest: each present row becomes one or more byte files, which
 * get a base id, a place in a dependency table and an entry in a text index. ContentBuild drives
 * it in a fixed order: fonts and drawn art first, then the files row by row, then base ids, the
 * table, the archive and the index. Glyph, texture, profile and archive data are read back through
 * the program's own readers before they are accepted. The first problem ends the build with a
 * file, a line and a text in the Failure.
 */
#include "KcBuild.h"
#include "KcEffects.h"
#include "KcMaterial.h"
#include "KcMap.h"
#include "KcModel.h"
#include "KcSound.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"
#include "graphics/texture/GrImage.h"
#include "image/FntRle.h"
#include "image/ImgFmt.h"
#include "net/fc/FcDep.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/ExeFile.h"
#include "base/rtl/TextFixupRules.h"

#include "fontgen/FntRecordWriter.h"
#include "loopsrv/LsContent.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace kvcontent {

namespace {

// Returns false so that a caller can report and leave in one statement. A null f drops the details
// and still returns false.
bool Fail(Failure* f, const std::string& file, u32 line, const std::string& text) {
    if (f) *f = {file, line, text};
    return false;
}

// Clearing the lowest set bit leaves zero only when one bit was set: 8 & 7 is 0, but 12 & 11 is 8.
// Zero needs its own test because it has no bit at all.
bool IsPowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

// "WxH" -> sizes.
bool ParseSize(const std::string& text, u32* w, u32* h) {
    // Splits at the first 'x', so "32x64" gives 32 and 64, and in "32x64x2" the second number
    // would have to parse from "64x2". The outputs may be partly written when this returns false,
    // so callers must not use them then.
    const size_t x = text.find('x');
    return x != std::string::npos && ParseU32(text.substr(0, x), w) && ParseU32(text.substr(x + 1), h);
}

// The token name that the fix-ups hash: up to and including the first double
// quote when the token ends in one.
bool DefaultTokenKnown(const std::u16string& name) {
    std::u16string key = name;
    // A name such as abc"def" is cut to abc", since the search finds the first quote, not the
    // closing one. A name that is just one quote stays whole.
    if (key.size() >= 2 && key.back() == u'"') key = key.substr(0, key.find(u'"') + 1);
    const u32 hash = StrHashIW(key.c_str());
    // A rule with the right key but another language does not end the search, because a later rule
    // with the same key may still carry language 0 or 18.
    const TextFixupRule* rules = TextFixupRuleTable;
    for (u32 i = 0; i < kTextFixupRuleCount; ++i)
        if (rules[i].key == hash && (rules[i].language == 0 || rules[i].language == 18)) return true;
    return false;
}

// Linear search over the 16 levels. The comparison is strict, so a value halfway between two
// levels takes the one with the lower index. GlyphsMake uses this to predict what a grey pixel
// reads back as.
u8 NearestLevel(u8 v) {
    u32 best = 0;
    for (u32 i = 1; i < 16; ++i)
        if (std::abs(int(FntRleLevels[i]) - int(v)) < std::abs(int(FntRleLevels[best]) - int(v))) best = i;
    return FntRleLevels[best];
}

// One character's picture: rows of width bytes, packed without padding, with top as the distance
// from the top of the line. The defaults are a single blank pixel, so a character without a glyph
// or without ink still produces a record and keeps its place in the file.
struct Raster {
    u32 top = 0, width = 1, height = 1;
    std::vector<u8> coverage = std::vector<u8>(1, 0);
};

// Decodes one glyph record at offset -> the raster and the record's size (0: damaged).
u32 DrawBack(const std::vector<u8>& file, u32 offset, Raster* r) {
    // The parser supplies the record's length and the run-length reader supplies the picture; both
    // start at the same offset. On failure r may already hold part of the new picture, so only the
    // returned size tells whether it can be used.
    FntGlyph g{};
    const u32 size = FntGlyphParse(&g, file.data(), u32(file.size()), offset, 0);
    if (!size) return 0;
    FntRleReader rd{};
    if (!FntRleOpen(&rd, file.data() + offset, file.data() + file.size())) return 0;
    r->top = rd.top, r->width = rd.width, r->height = rd.height;
    // Pixels come out row by row in a single run, so one index is enough. A stream that ends
    // before width * height pixels makes the whole record count as damaged.
    r->coverage.assign(size_t(rd.width) * rd.height, 0);
    for (size_t i = 0; i < r->coverage.size(); ++i)
        if (!FntRleReadPixel(&rd, &r->coverage[i])) return 0;
    return size;
}

std::string Hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

}  // namespace

// ---- Glyphs ----

bool GlyphsMake(const std::string& fontPath, u32 pixels, u32 first, u32 end, u32 a, u32 b, std::vector<u8>* out,
                std::string* error) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The comma expression stores the message and then yields false; the same form is used for
    // errors throughout this code.
    if (FT_Init_FreeType(&lib)) return *error = "FreeType did not start", false;
    bool ok = true;
    // FreeType returns zero for success, so a nonzero result of either call is an error. The size
    // is set only when the face opened, since || stops at the first failure.
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, pixels)) {
        *error = "cannot open the face " + fontPath + " at " + std::to_string(pixels) + " pixels";
        ok = false;
    }
    std::vector<Raster> rasters;
    if (ok) {
        // The baseline shares the line B evenly between ascent and descent.
        const int ascent = int(face->size->metrics.ascender >> 6);
        const int descent = int(-face->size->metrics.descender >> 6);
        // With B 20, ascent 13 and descent 3, four lines are left over, so the baseline is 13 + 2
        // = 15. When the face is taller than B the correction is negative and moves the glyphs up;
        // those that then stick out are refused below.
        const int baseline = ascent + (int(b) - ascent - descent) / 2;
        for (u32 c = first; c < end && ok; ++c) {
            Raster r;
            // Index 0 means that the face has no such character. That case, and a glyph that fails
            // to load, keeps the blank default raster and is not an error.
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index && !FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
                const FT_Bitmap& bm = face->glyph->bitmap;
                bool ink = false;
                // Looks for one nonzero pixel and stops there. A bitmap without ink, as for a
                // space, is stored as the blank pixel and not at its full size. Rows are stepped
                // by pitch, which can be larger than the width.
                for (u32 y = 0; y < bm.rows && !ink; ++y)
                    for (u32 x = 0; x < bm.width && !ink; ++x) ink = bm.buffer[y * bm.pitch + x] != 0;
                if (ink) {
                    // bitmap_top counts upwards from the baseline, while top counts downwards from
                    // the line's upper edge. Baseline 15 and bitmap_top 12 give top 3, and 14 rows
                    // then end at 17, which fits a B of 20.
                    const int top = baseline - face->glyph->bitmap_top;
                    // The picture must lie within a by b, and top may not exceed 127 nor the width
                    // 128, even when a and b would allow more. The test for a negative top comes
                    // before top is turned into an unsigned value.
                    if (top < 0 || top + int(bm.rows) > int(b) || top > 127 || bm.width > a || bm.width > 128) {
                        char buf[200];
                        std::snprintf(buf, sizeof buf,
                                      "character U+%04X (%ux%u, top %d) does not fit the font's A %u and B %u", c,
                                      bm.width, bm.rows, top, a, b);
                        *error = buf;
                        ok = false;
                        break;
                    }
                    r.top = u32(top), r.width = bm.width, r.height = bm.rows;
                    r.coverage.assign(size_t(r.width) * r.height, 0);
                    // Copies row by row to drop the padding that pitch may add, because the record
                    // writer gets only a width and a height to find the rows with.
                    for (u32 y = 0; y < r.height; ++y)
                        for (u32 x = 0; x < r.width; ++x) r.coverage[y * r.width + x] = bm.buffer[y * bm.pitch + x];
                }
            }
            // Pushed for blank characters too. Position alone says which character a record
            // belongs to: the one at index i is first + i, so a skipped entry would shift all
            // later ones.
            rasters.push_back(std::move(r));
        }
    }
    // Success and failure both pass through here. The rasters hold copies of the pixels, so they
    // outlive the face they came from.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return false;
    out->clear();
    // Records are written end to end with no table of offsets. A reader finds the next one only by
    // adding the size of the current one.
    for (const Raster& r : rasters) fontgen::WriteGlyphRecord(*out, r.top, r.width, r.height, r.coverage.data());
    // Drawn back: two-level rasters exactly, others at the nearest level.
    u32 offset = 0;
    for (u32 i = 0; i < rasters.size(); ++i) {
        Raster back;
        const u32 size = DrawBack(*out, offset, &back);
        const Raster& r = rasters[i];
        // A damaged record has size 0, which makes same false and skips the pixel loop. The
        // function then returns, so the offset is never advanced by zero.
        bool same = size && back.top == r.top && back.width == r.width && back.height == r.height;
        // One grey pixel is enough to have the whole raster compared by nearest level, its 0 and
        // 255 pixels included. Only a raster made purely of 0 and 255 must come back unchanged.
        const bool twoLevel =
            std::all_of(r.coverage.begin(), r.coverage.end(), [](u8 v) { return v == 0 || v == 255; });
        for (size_t k = 0; same && k < r.coverage.size(); ++k)
            same = back.coverage[k] == (twoLevel ? r.coverage[k] : NearestLevel(r.coverage[k]));
        if (!same) {
            char buf[120];
            std::snprintf(buf, sizeof buf, "the record of U+%04X does not draw back as written", first + i);
            return *error = buf, false;
        }
        offset += size;
    }
    // The bounds are tested again on the finished bytes, with the check that also serves files
    // made elsewhere.
    return GlyphsCheck(*out, first, end, a, b, error);
}

// Walks the records from the start, counting characters alongside, because a record does not name
// its own. The walk ends where the bytes end, so a file may hold fewer records than the range has
// characters; one record too many is an error.
bool GlyphsCheck(const std::vector<u8>& file, u32 first, u32 end, u32 a, u32 b, std::string* error) {
    u32 offset = 0;
    for (u32 c = first; offset < file.size(); ++c) {
        char buf[160];
        // Tested before the record is decoded: with first 32 and end 127, a 96th record is refused
        // whatever it contains.
        if (c >= end) return *error = "records past the range's end", false;
        Raster r;
        const u32 size = DrawBack(file, offset, &r);
        if (!size) {
            std::snprintf(buf, sizeof buf, "the record of U+%04X does not parse", c);
            return *error = buf, false;
        }
        if (r.top + r.height > b || r.width > a || r.top > 127) {
            std::snprintf(buf, sizeof buf, "U+%04X: top %u + height %u above B %u, or width %u above A %u", c, r.top,
                          r.height, b, r.width, a);
            return *error = buf, false;
        }
        offset += size;
    }
    return true;
}

// ---- Textures ----

bool TextureMake(const std::string& pngPath, Kind kind, u32 width, u32 height, bool cursor, std::vector<u8>* out,
                 std::string* error) {
    // DXT formats store blocks of 4x4 pixels, so a side of at least 4 fills whole blocks. The rule
    // is applied to the uncompressed kind as well.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width < 4 || height < 4)
        return *error = "texture sides must be powers of two of at least 4, not " + std::to_string(width) + "x" +
                        std::to_string(height),
               false;
    if (cursor && (width != 32 || height != 32)) return *error = "a cursor is 32x32", false;
    png_image img{};
    // libpng's simplified interface refuses an image structure whose version is not set.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, pngPath.c_str()))
        return *error = "cannot read " + pngPath + ": " + img.message, false;
    img.format = PNG_FORMAT_BGRA;  // the bytes of A8R8G8B8 pixels, little-endian
    // The size follows from the dimensions read above and from the format, so the format has to be
    // set first. It comes to four bytes per pixel.
    std::vector<u8> pixels(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return *error = "cannot decode " + pngPath + ": " + img.message, false;
    }
    // The picture is never scaled. Equal sizes also keep the copy below in bounds, because the
    // target is allocated from the manifest's size while the byte count comes from the PNG.
    if (img.width != width || img.height != height)
        return *error = pngPath + " is " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                        ", the manifest says " + std::to_string(width) + "x" + std::to_string(height),
               false;
    const ImgSize size{width, height};
    u8** argb = static_cast<u8**>(GrImageAlloc(A8R8G8B8, &size.width, 1, nullptr));
    std::memcpy(argb[0], pixels.data(), pixels.size());
    TArray<u8> bytes;
    bool ok;
    // The kind alone decides the stored format: DXT5 for ATEX, DXT1 for its own kind, and plain
    // A8R8G8B8 for DDS.
    const GrPixelFormat stored = kind == Kind::TextureAtex ? DXT5 : kind == Kind::TextureDxt1 ? DXT1 : A8R8G8B8;
    if (stored != A8R8G8B8) {
        u8** dxt = static_cast<u8**>(GrImageAlloc(stored, &size.width, 1, nullptr));
        GrImageBlt(dxt, nullptr, stored, argb, nullptr, A8R8G8B8, size, 1, 0);
        // Only the ATEX kind goes out under an .atex name; DXT1 uses a .dds name like the
        // uncompressed pictures.
        ok = GrImageSaveMemory(bytes, kind == Kind::TextureAtex ? u"t.atex" : u"t.dds", dxt, nullptr, stored, size, 1);
        GrImageFree(dxt);
    } else {
        ok = GrImageSaveMemory(bytes, u"t.dds", argb, nullptr, A8R8G8B8, size, 1);
    }
    GrImageFree(argb);
    if (!ok) return *error = "the image writer refused " + pngPath, false;
    // Reading back compares format and size, not pixels, since DXT compression loses detail and
    // the colours need not match the PNG.
    ImgSize probed{};
    GrPixelFormat format = 0;
    u8** back = nullptr;
    if (!GrImageLoadMemory(bytes.Count(), bytes.Ptr(), &back, nullptr, &format, &probed, nullptr))
        return *error = "the written texture does not load back", false;
    GrImageFree(back);
    if (format != stored) return *error = "the written texture loads back in another format", false;
    if (probed.width != width || probed.height != height)
        return *error = "the written texture probes at another size", false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// ---- Archive ----

namespace {

std::u16string ProgramPath(const std::string& native) {
    char16_t out[1024];
    // The path is made absolute first. ArchiveWrite converts it once and uses the same string for
    // opening and for the table lookup in WaitClosed, so both look for the same name.
    OsPathFromNative(out, fs::absolute(native).string().c_str(), 1024);
    return out;
}

// Releasing an archive is not taken as proof that it is closed, so this polls the table of open
// files until the path is gone. It gives up after 60 seconds. The lock is held only for the lookup
// and never during the sleep, so other threads can remove the entry.
bool WaitClosed(const std::u16string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        ExeFileLock();
        const bool open = ExeFileTableFind(path.c_str()) != nullptr;
        ExeFileUnlock();
        if (!open) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        ExeIoSleep(2);
    }
}

}  // namespace

bool ArchiveWrite(const std::string& path, const std::vector<BuiltFile>& files, std::string* error) {
    ExeIoEnsureStarted();
    // All work happens on a neighbouring .part file. The final name is touched only by the rename
    // at the end, so a failed build leaves an earlier archive in place.
    const std::string temp = path + ".part";
    std::error_code ec;
    // Removes what an interrupted run may have left. A missing file is no error here, so ec is not
    // looked at.
    fs::remove(temp, ec);
    const std::u16string tempPath = ProgramPath(temp);
    u32 code = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(tempPath.c_str(), kExeFileWrite, &code, nullptr);
    if (!a) return *error = "cannot create " + temp + " (error " + std::to_string(code) + ")", false;
    for (const BuiltFile& f : files) {
        u32 opened = 0;
        // The bytes are stored under the base id, and the file id is then linked to that entry.
        // Both ids must therefore be settled before this function is called.
        ExeFileWriteStream(a, f.baseId, 0, f.bytes.data(), u32(f.bytes.size()), 0, &opened);
        ExeFileCloseStream(a, f.baseId, 0, &opened);
        if (!ExeFileLinkId(a, f.fileId, f.baseId)) {
            ExeFileReleaseArchive(a);
            return *error = "cannot link file id " + std::to_string(f.fileId), false;
        }
    }
    ExeFileReleaseArchive(a);
    // The file has to be closed before it is opened for reading, so that the check sees the
    // finished archive.
    if (!WaitClosed(tempPath)) return *error = "the archive did not close", false;
    // Read back under every file id, through the storage layer.
    a = ExeFileOpenArchive(tempPath.c_str(), kExeFileReadOnly, &code, nullptr);
    if (!a) return *error = "cannot reopen " + temp, false;
    bool ok = true;
    for (const BuiltFile& f : files) {
        u32 opened = 0, size = 0, low = 0, high = 0;
        if (!ExeFileOpenStream(a, f.fileId, 0, kExeFileRead, &opened)) {
            *error = "file id " + std::to_string(f.fileId) + " is not in the written archive";
            ok = false;
            break;
        }
        const u8* data = ExeFileReadStream(a, f.fileId, 0, &size);
        // For an empty file the sizes settle it, and memcmp is skipped because data may be null
        // then.
        const bool same = (size == f.bytes.size() && (!size || std::memcmp(data, f.bytes.data(), size) == 0));
        if (data) ExeFileFreeData(data);
        ExeFileCloseStream(a, f.fileId, 0, &opened);
        ExeFileGetIdRange(a, f.fileId, &low, &high);
        // The id range confirms the link as well as the content: the entry must report the file id
        // as its low end and the base id as its high end.
        if (!same || low != f.fileId || high != f.baseId) {
            *error = "file id " + std::to_string(f.fileId) + " does not read back as written";
            ok = false;
            break;
        }
    }
    // The loop leaves by break and not by return, so that a failed comparison also releases the
    // archive and waits for it.
    ExeFileReleaseArchive(a);
    WaitClosed(tempPath);
    if (!ok) return false;
    // The .part file lies in the same folder, so the rename stays within one file system and
    // replaces an existing archive in one step.
    fs::rename(temp, path, ec);
    if (ec) return *error = "cannot rename " + temp, false;
    return true;
}

// One line per file in the order given; ContentBuild passes them sorted by file id. Ids are
// decimal, base ids and checksums are hexadecimal.
std::string IndexText(const std::vector<BuiltFile>& files) {
    std::string s = "id\tbase\tsymbol\tkind\tsize\tcrc32\n";
    for (const BuiltFile& f : files) {
        s += std::to_string(f.fileId) + "\t" + Hex(f.baseId) + "\t" + f.symbol + "\t" + f.kind + "\t" +
             std::to_string(f.bytes.size()) + "\t" + Hex(CrcCompute(0, f.bytes.data(), f.bytes.size())) + "\n";
    }
    return s;
}

// Runs a program without a shell, so arguments need no quoting; argv must hold at least the
// program name, which is looked up on PATH. The result is the exit status, 127 when the program
// could not be started, or -1 when fork or the wait failed or a signal ended the child.
int Run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the list by this null pointer.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and the flushing of
        // output buffers that the child inherited as copies from the parent.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The whole build ----

namespace {


std::string FindFont(const std::string& contentDir, const std::string& name) {
    // The content folder comes first, so a font placed there wins over a system font of the same
    // name. An empty result means that neither folder has it.
    for (const std::string& dir : {contentDir, std::string("/usr/share/fonts/truetype/dejavu")}) {
        const fs::path p = fs::path(dir) / name;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

// What the row makers share. The options and the manifest are held by reference, so both must
// outlive the Context; ContentBuild keeps them as locals for that reason.
struct Context {
    const BuildOptions& o;
    const Manifest& m;
    Failure* failure;
    std::string Source(const Row&, const std::string& file) const {
        // An absolute file name replaces the content folder, as the path operator / defines it; a
        // relative one is looked up inside it.
        return (fs::path(o.contentDir) / file).string();
    }
    bool Fail(const Row& r, const std::string& text) const {
        // Points at the row's line in the manifest and puts the symbol first, so makers need to
        // supply only the reason.
        return kvcontent::Fail(failure, m.path, r.line, r.symbol + ": " + text);
    }
};

bool MakeStrings(const Context& c, const Row& r, std::vector<BuiltFile>* out) {
    if (r.Count() != kStringFiles) return c.Fail(r, "the string files are a run of 99 ids");
    const std::string path = c.Source(r, r.source);
    std::string text;
    if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
    StringSource src;
    // The parser gets the Failure itself and can name a line of the string file, so its error is
    // passed on without adding the manifest row. A tokenKnown in the options replaces the built-in
    // test.
    if (!StringSourceParse(path, text, c.o.tokenKnown ? c.o.tokenKnown : DefaultTokenKnown, &src, c.failure))
        return false;
    for (u32 i = 0; i < kStringFiles; ++i) {
        BuiltFile f;
        // One source text feeds the whole run. A row starting at id 500 gives 500, 501 and so on,
        // with the symbols NAME[0], NAME[1] and onwards.
        f.fileId = r.first + i;
        f.symbol = r.symbol + "[" + std::to_string(i) + "]";
        f.kind = KindName(r.kind);
        f.bytes = StringFile(src, i);
        out->push_back(std::move(f));
    }
    return true;
}

// The world the loopback server plays (server/world.ini, when the set has
// one): its map must be a map of the set with the spawn inside, its character
// one of the test accounts.
bool WorldCheck(const Context& c) {
    const std::string path = (fs::path(c.o.contentDir) / "server" / "world.ini").string();
    // A set without a world file is complete as it is, so its absence passes.
    if (!fs::exists(path)) return true;
    std::string text, error;
    if (!ReadText(path, &text)) return Fail(c.failure, path, 0, "cannot read");
    loopsrv::WorldFile world;
    if (!loopsrv::WorldParse(path, text, &world, &error)) {
        // The server's parser names the file and line itself.
        u32 line = 0;
        std::string rest = error.rfind(path + ":", 0) == 0 ? error.substr(path.size() + 1) : error;
        const size_t colon = rest.find(':');
        if (colon != std::string::npos && ParseU32(rest.substr(0, colon), &line)) rest = rest.substr(colon + 1);
        return Fail(c.failure, path, line, Trim(rest));
    }
    // bySymbol gives an index into the rows, which is used only after the lookup is known to have
    // succeeded.
    auto row = c.m.bySymbol.find(world.map);
    if (row == c.m.bySymbol.end() || c.m.rows[row->second].kind != Kind::Map)
        return Fail(c.failure, path, 0, "Map: '" + world.map + "' is not a map of the manifest");
    const Row& map = c.m.rows[row->second];
    MapDescription d;
    if (!ReadText(c.Source(map, map.source), &text) || !MapDescribe(text, &d, &error))
        return Fail(c.failure, path, 0, "Map: the map " + world.map + " does not read");
    const float* sp = world.scenario.spawn;
    // The lower edges belong to the map and the upper ones do not: with a rectangle from 0 to 100,
    // a spawn at 0 passes and one at 100 fails. Negating the whole test also refuses NaN, for
    // which each comparison is false.
    if (!(sp[0] >= d.rect[0] && sp[0] < d.rect[2] && sp[1] >= d.rect[1] && sp[1] < d.rect[3]))
        return Fail(c.failure, path, 0, "SpawnX, SpawnY: the spawn lies outside the map's rectangle");
    const std::string accounts = (fs::path(c.o.contentDir) / "server" / "accounts.ini").string();
    loopsrv::LoginScenario login;
    if (!ReadText(accounts, &text) || !loopsrv::AccountsParse(accounts, text, &login, &error))
        return Fail(c.failure, path, 0, "Character: the accounts file " + accounts + " does not read");
    if (std::none_of(login.characters.begin(), login.characters.end(),
                     [&](const loopsrv::LoginCharacter& ch) { return ch.name == world.character; }))
        return Fail(c.failure, path, 0, "Character: no character of " + accounts + " has that name");
    return true;
}

}  // namespace

// Stops at the first error and returns false. Intermediate files made up to then stay in the
// output folder, and result is filled only on full success.
bool ContentBuild(const BuildOptions& options, BuildResult* result, Failure* failure) {
    BuildOptions o = options;
    // Works on a copy, so the defaults filled in here do not reach the caller. A manifest named
    // without a folder gives an empty content folder, which leads to paths relative to the current
    // directory.
    if (o.contentDir.empty()) o.contentDir = fs::path(o.manifest).parent_path().string();
    // The system's interpreter: a private one on PATH may lack Pillow.
    if (o.python.empty()) o.python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (o.fonts.empty()) o.fonts = (fs::path(o.contentDir) / "fonts.tsv").string();
    Manifest m;
    if (!ManifestLoad(o.manifest, &m, failure)) return false;
    const Context c{o, m, failure};
    std::error_code ec;
    fs::create_directories(o.outDir, ec);
    if (ec) return Fail(failure, o.outDir, 0, "cannot create the output folder");

    // Fonts: only when a glyphs row exists.
    std::map<std::string, FaceUse> faces;
    // One pass finds out which preparations are needed, so a set without glyphs needs no font rows
    // and one without drawn art needs no Python.
    bool anyGlyphs = false, anyArt = false;
    for (const Row& r : m.rows) {
        anyGlyphs |= r.kind == Kind::Glyphs;
        anyArt |= KindIsTexture(r.kind) && Split(r.source, ' ')[0] == "art";
    }
    if (anyGlyphs) {
        std::string text;
        if (!ReadText(o.fonts, &text)) return Fail(failure, o.fonts, 0, "cannot read the font rows");
        std::vector<FontRow> rows;
        if (!FontsParse(o.fonts, text, &m, &rows, failure)) return false;
        faces = FontsFaceUses(rows);
    }
    // Art: the drawing script makes one PNG per art symbol at its size.
    const std::string artDir = (fs::path(o.outDir) / "art").string();
    if (anyArt) {
        std::string requests;
        for (const Row& r : m.rows) {
            const std::vector<std::string> words = Split(r.source, ' ');
            if (!KindIsTexture(r.kind) || words[0] != "art") continue;
            u32 w = 0, h = 0;
            // All sizes are parsed before the script starts, so a malformed art row fails before
            // any drawing is done.
            if (words.size() != 2 || !ParseSize(words[1], &w, &h)) return c.Fail(r, "expected 'art WxH'");
            requests += r.symbol + "\t" + std::to_string(w) + "\t" + std::to_string(h) + "\n";
        }
        fs::create_directories(artDir, ec);
        const std::string list = (fs::path(o.outDir) / "art-requests.tsv").string();
        if (!WriteFileAtomic(list, requests.data(), requests.size()))
            return Fail(failure, list, 0, "cannot write the art requests");
        const std::string script = (fs::path(o.contentDir) / "art" / "draw_ui.py").string();
        // Drawn twice: the same requests must give the same pictures.
        const std::string again = (fs::path(o.outDir) / "art-again").string();
        // Emptied first, so that a picture left by an earlier build cannot stand in for one that
        // the second run failed to draw.
        fs::remove_all(again, ec);
        fs::create_directories(again, ec);
        for (const std::string& to : {artDir, again}) {
            const int status = Run({o.python, script, list, to});
            // Status 127 usually means that the interpreter was not found, and -1 that the script
            // was ended by a signal.
            if (status != 0)
                return Fail(failure, script, 0, "the art script failed (status " + std::to_string(status) + ")");
        }
        for (const Row& r : m.rows) {
            if (!KindIsTexture(r.kind) || Split(r.source, ' ')[0] != "art") continue;
            std::vector<u8> a, b;
            const std::string name = r.symbol + ".png";
            if (!ReadBytes((fs::path(artDir) / name).string(), &a))
                return c.Fail(r, "the art script drew no " + name);
            // The PNG files are compared as bytes, not as pixels, so even a time stamp written
            // into the file by the script would count as a difference.
            if (!ReadBytes((fs::path(again) / name).string(), &b) || a != b)
                return c.Fail(r, "the art script drew " + name + " differently from the same request");
        }
        // Only the second set is removed; the texture rows below read their pictures from the
        // first.
        fs::remove_all(again, ec);
    }

    std::vector<BuiltFile> files;
    std::map<std::string, std::vector<u8>> glyphCache;  // (face, size, range) -> file
    // Rows are built in manifest order, and this order matters: a model can use only textures
    // whose rows stand above its own.
    for (const Row& r : m.rows) {
        // The row yields no file, so nothing that has to be in the archive may rely on it; the
        // list check further down reports such an id.
        if (r.kind == Kind::Absent) continue;
        if (r.kind == Kind::Strings) {
            if (!MakeStrings(c, r, &files)) return false;
            continue;
        }
        if (r.Count() != 1) return c.Fail(r, "only string files come as a run of ids");
        BuiltFile f;
        f.fileId = r.first;
        f.symbol = r.symbol;
        f.kind = KindName(r.kind);
        std::string error;
        switch (r.kind) {
        case Kind::Glyphs: {
            const std::vector<std::string> parts = Split(r.source, ':');
            u32 pixels = 0, first = 0, end = 0, a = 0, b = 0;
            auto use = faces.find(r.symbol);
            if (use != faces.end()) {
                a = use->second.a;
                b = use->second.b;
                // The bounds are stored in pairs: range 1 takes entry 2 as its first character and
                // entry 3 as its end, which is not included.
                first = kFontRangeBounds[2 * use->second.range];
                end = kFontRangeBounds[2 * use->second.range + 1];
                // A third part replaces end, letting a font stop early. "Face.ttf:16:300" draws
                // from the range's first character up to 299, provided that 300 lies above the
                // start and not above the range's own end.
                if (parts.size() < 2 || parts.size() > 3 || !ParseU32(parts[1], &pixels) ||
                    (parts.size() == 3 && (!ParseU32(parts[2], &end) || end <= first ||
                                           end > kFontRangeBounds[2 * use->second.range + 1])))
                    return c.Fail(r, "expected 'FONT:PIXELS[:END]' with END inside the range");
            } else {
                // A face no font row names (a control's own small font): its
                // characters and the metrics the program creates it with.
                const std::vector<std::string> range = parts.size() == 4 ? Split(parts[2], '-') : std::vector<std::string>{};
                // "Face.ttf:12:32-127:8x14" draws characters 32 to 126 with a 8 and b 14. The part
                // count is tested first, because the range list stays empty when it is wrong. An
                // end of up to 0x10000 keeps characters within 16 bits.
                if (parts.size() != 4 || !ParseU32(parts[1], &pixels) || range.size() != 2 ||
                    !ParseU32(range[0], &first) || !ParseU32(range[1], &end) || !ParseSize(parts[3], &a, &b) ||
                    !first || end <= first || end > 0x10000 || !pixels || !a || !b)
                    return c.Fail(r, "a face no font row names needs 'FONT:PIXELS:FIRST-END:AxB'");
            }
            const std::string font = FindFont(o.contentDir, parts[0]);
            if (font.empty()) return c.Fail(r, "cannot find the face " + parts[0]);
            // The key holds everything that GlyphsMake works from, a and b included, since b moves
            // the baseline. Two symbols share bytes only when all of it agrees.
            const std::string key = font + ":" + parts[1] + ":" + std::to_string(first) + "-" + std::to_string(end) +
                                    ":" + std::to_string(a) + ":" + std::to_string(b);
            auto cached = glyphCache.find(key);
            if (cached != glyphCache.end()) {
                f.bytes = cached->second;
            } else {
                if (!GlyphsMake(font, pixels, first, end, a, b, &f.bytes, &error))
                    return c.Fail(r, error);
                glyphCache[key] = f.bytes;
            }
            break;
        }
        case Kind::TextureDds:
        case Kind::TextureAtex:
        case Kind::TextureDxt1: {
            const std::vector<std::string> words = Split(r.source, ' ');
            u32 w = 0, h = 0;
            if (words.size() != 2 || !ParseSize(words[1], &w, &h)) return c.Fail(r, "expected 'PNG WxH' or 'art WxH'");
            const std::string png = words[0] == "art" ? (fs::path(artDir) / (r.symbol + ".png")).string()
                                                      : c.Source(r, words[0]);
            // The symbol decides: one containing "Cursor" must be 32x32.
            const bool cursor = r.symbol.find("Cursor") != std::string::npos;
            // The limit applies to the uncompressed kind alone: 256 passes and 512 does not.
            if (r.kind == Kind::TextureDds && w > 256) return c.Fail(r, "pictures wider than 256 go out as ATEX");
            if (!TextureMake(png, r.kind, w, h, cursor, &f.bytes, &error))
                return c.Fail(r, error);
            break;
        }
        case Kind::Form:
        case Kind::Profile: {
            const std::string path = c.Source(r, r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            std::vector<std::u16string> sections;
            if (!ProfileConvert(path, text, r.kind == Kind::Form, &f.bytes, &sections, failure)) return false;
            // Read back with the program's profile reader: the same sections.
            HProfile p = ProfileCreate();
            // Joins the bytes into 16-bit units, low byte first, whatever the byte order of the
            // machine.
            std::u16string units((f.bytes.size()) / 2, 0);
            for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(LeGet16(f.bytes.data() + 2 * i));
            ProfileMergeText(p, units.c_str(), u32(units.size()));
            HProfSectionEnum e = ProfileSectionEnumCreate(p);
            std::vector<std::u16string> back;
            while (const char16_t* s = ProfileSectionEnumNext(e)) back.push_back(s);
            HandleClose(e);
            HandleClose(p);
            // Names and order of the sections must both match; the entries inside them are not
            // compared here.
            if (back != sections) return c.Fail(r, "the profile reader sees other sections than written");
            break;
        }
        case Kind::Utf16: {
            const std::string path = c.Source(r, r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            if (!Utf16Convert(path, text, &f.bytes, failure)) return false;
            break;
        }
        case Kind::Composite: {
            // An empty source stands for composite.ini in the content folder.
            const std::string path = c.Source(r, r.source.empty() ? "composite.ini" : r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            CompositeData data;
            if (!CompositeParse(path, text, &data, failure)) return false;
            f.bytes = CompositeWrite(data);
            break;
        }
        case Kind::Raw: {
            const std::string path = c.Source(r, r.source);
            if (!ReadBytes(path, &f.bytes)) return c.Fail(r, "cannot read " + path);
            break;
        }
        case Kind::Model:
            // The form of the source picks the maker: a name ending in .ini, with something before
            // it, is a description file, and all else goes to ModelMake as it stands.
            if (r.source.size() > 4 && r.source.compare(r.source.size() - 4, 4, ".ini") == 0) {
                // A description file; the program's own loader must take it back.
                const std::string path = c.Source(r, r.source);
                std::string text;
                if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
                ModelSummary summary;
                if (!ModelDescribe(path, text, &f.bytes, &summary, &error)) return c.Fail(r, r.source + ": " + error);
                if (!ModelCheck(f.bytes, summary, o.outDir, &error)) return c.Fail(r, r.source + ": " + error);
            } else if (!ModelMake(r.source, &f.bytes, &error, [&files](const std::string& symbol) {
                           // Hands a model the bytes of a texture built earlier, or null when no
                           // such texture exists yet. The pointer leads into files, so it holds
                           // only during this call: the push_back after the switch may move the
                           // entries.
                           for (const BuiltFile& b : files)
                               if (b.symbol == symbol && b.kind.rfind("texture", 0) == 0) return &b.bytes;
                           return static_cast<const std::vector<u8>*>(nullptr);
                       })) {
                return c.Fail(r, error);
            }
            break;
        case Kind::Amet: {
            const std::string path = c.Source(r, r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            if (!EffectsMake(text, &f.bytes, &error)) return c.Fail(r, error);
            break;
        }
        case Kind::Map: {
            const std::string path = c.Source(r, r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            MapDescription d;
            // The map is given its own file id, which is why the row's id is passed along with the
            // description.
            if (!MapDescribe(text, &d, &error) || !MapMake(d, r.first, &f.bytes, &error))
                return c.Fail(r, r.source + ": " + error);
            break;
        }
        case Kind::TerrainTexture: {
            // A terrain texture in its source form (DDS), from a named look.
            if (!TerrainTextureMake(r.source, &f.bytes)) return c.Fail(r, "expected 'grass' or 'rock'");
            break;
        }
        case Kind::Material: {
            const std::string path = c.Source(r, r.source);
            std::string text;
            if (!ReadText(path, &text)) return c.Fail(r, "cannot read " + path);
            if (!MaterialMake(text, &f.bytes, &error)) return c.Fail(r, r.source + ": " + error);
            break;
        }
        case Kind::Sound:
            if (!SoundMake(r.source, o.outDir, &f.bytes, &error)) return c.Fail(r, error);
            break;
        case Kind::SoundScript:
            if (!SoundScriptMake(r.source, &f.bytes, &error)) return c.Fail(r, error);
            break;
        default: return c.Fail(r, "no maker for this kind");
        }
        files.push_back(std::move(f));
    }
    // Sorted before base ids are drawn, because on a collision the file that comes first keeps the
    // id. This way the order of the manifest rows does not influence who that is.
    std::sort(files.begin(), files.end(), [](const BuiltFile& a, const BuiltFile& b) { return a.fileId < b.fileId; });
    // Runs before anything is written to the archive, so a world that does not fit the set leaves
    // no new one behind.
    if (!WorldCheck(c)) return false;

    // Base ids, drawn in file id order; a collision draws again.
    std::set<u32> used = {kDepTableFileId, 0x1006, kFileIdEnd};
    // insert reports whether the id was new. If attempt 0 gives an id that is already taken,
    // attempt 1 draws another, and so on. The set starts with reserved ids, so no file can receive
    // one of those.
    auto draw = [&](BuiltFile& f) {
        for (u32 n = 0;; ++n) {
            const u32 b = BaseIdDraw(f.fileId, f.bytes, n);
            if (used.insert(b).second) return void(f.baseId = b);
        }
    };
    for (BuiltFile& f : files) draw(f);

    // The dependency table: one record per made file.
    std::vector<DepRecord> records;
    for (const BuiltFile& f : files) {
        DepRecord d{f.baseId, f.fileId, {}};
        // Each file of a string run gets its own record with the dependencies of the shared row.
        // Find must therefore know all ids of a run, not just the first.
        for (const std::string& dep : m.Find(f.fileId)->deps) {
            u32 id = 0;
            m.ResolveDep(dep, &id);
            d.deps.push_back(id);
        }
        records.push_back(std::move(d));
    }
    // Made only now because its records contain the base ids of the other files. It holds no
    // record of itself.
    BuiltFile table;
    table.fileId = kDepTableFileId;
    table.symbol = "DependencyTable";
    table.kind = "deps";
    table.bytes = DepTableWrite(records);
    // The parser keeps what it read in shared state. Clearing before gives it an empty start, and
    // clearing after leaves nothing of this build behind.
    FcDepClear();
    const u32 parsed = FcDepParse(u32(table.bytes.size()), table.bytes.data());
    FcDepClear();
    if (parsed != kFcDepOk)
        return Fail(failure, m.path, 0, "the dependency table does not parse (error " + std::to_string(parsed) + ")");
    // Each id in the manifest's three lists must have been built, so an Absent row named in a list
    // stops the build here.
    for (u32 list = 0; list < 3; ++list)
        for (u32 id : m.List(list))
            if (!std::any_of(files.begin(), files.end(), [&](const BuiltFile& f) { return f.fileId == id; }))
                return Fail(failure, m.path, m.Find(id)->line,
                            "list id " + std::to_string(id) + " is missing from the dependency table");
    // The table's own base id is drawn last, as the draw takes the finished bytes and must avoid
    // all ids given out before.
    draw(table);
    files.push_back(std::move(table));
    // The table was appended at the end, so a second sort brings it to its place by file id for
    // the archive and the index.
    std::sort(files.begin(), files.end(), [](const BuiltFile& a, const BuiltFile& b) { return a.fileId < b.fileId; });

    std::string error;
    if (!ArchiveWrite((fs::path(o.outDir) / "content.dat").string(), files, &error))
        return Fail(failure, (fs::path(o.outDir) / "content.dat").string(), 0, error);
    // Written only after the archive has passed its read-back, and before the files are moved into
    // the result, which empties the local list.
    const std::string index = IndexText(files);
    const std::string indexPath = (fs::path(o.outDir) / "content-index.tsv").string();
    if (!WriteFileAtomic(indexPath, index.data(), index.size())) return Fail(failure, indexPath, 0, "cannot write");
    if (result) result->files = std::move(files);
    return true;
}

}  // namespace kvcontent
