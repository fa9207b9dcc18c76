#pragma once
// The content build: every step after ids and tables. It makes each file of
// the manifest from its source, checks it through the program's own readers,
// draws the base ids, writes the dependency table and the archive content.dat
// (each file as a file server sends it, under its base id, its file id linked
// to it) and the index content-index.tsv. Outputs are written under temporary
// names and renamed, so a failed build leaves no half-written archive.

#include "KcFonts.h"
#include "KcWriters.h"

namespace kvcontent {

struct BuildOptions {
    std::string manifest;    // content/manifest.tsv
    std::string contentDir;  // sources are relative to it (default: the manifest's folder)
    std::string fonts;       // default: contentDir/fonts.tsv
    std::string outDir;      // content.dat, content-index.tsv, art/
    std::string python;  // default: the system's python3, which has Pillow
    TokenKnownProc tokenKnown;  // default: the fix-up tokens of language 0
};

struct BuiltFile {
    u32 fileId = 0, baseId = 0;
    std::string symbol;  // a run of files: symbol[index]
    std::string kind;
    std::vector<u8> bytes;
};

struct BuildResult {
    std::vector<BuiltFile> files;  // ascending file id, the dependency table included
};

bool ContentBuild(const BuildOptions& options, BuildResult* result, Failure* failure);

// Single steps, for tests.
// Glyph range file of a face: characters [first, end) (end exclusive); the
// raster checks use A and B. source "FONT:PIXELS[:END]", or for a face no
// font row names "FONT:PIXELS:FIRST-END:AxB".
bool GlyphsMake(const std::string& fontPath, u32 pixels, u32 first, u32 end, u32 a, u32 b, std::vector<u8>* out,
                std::string* error);
// Parses a range file record by record and draws each glyph back.
bool GlyphsCheck(const std::vector<u8>& file, u32 first, u32 end, u32 a, u32 b, std::string* error);
// A PNG -> DDS A8R8G8B8 (TextureDds), single-level DXT5 ATEX (TextureAtex) or
// single-level DXT1 DDS (TextureDxt1), probed back at its size and format.
bool TextureMake(const std::string& pngPath, Kind kind, u32 width, u32 height, bool cursor, std::vector<u8>* out,
                 std::string* error);
// Writes and reads back an archive of the files (base ids drawn already).
bool ArchiveWrite(const std::string& path, const std::vector<BuiltFile>& files, std::string* error);
std::string IndexText(const std::vector<BuiltFile>& files);
// Runs a program without a shell -> its exit status (-1: it did not run).
int Run(const std::vector<std::string>& argv);

}  // namespace kvcontent
