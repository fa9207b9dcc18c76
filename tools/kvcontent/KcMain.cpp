// kvcontent: builds the content archive from the sources in content/.
//   kvcontent build MANIFEST OUTDIR [--content DIR] [--fonts FILE] [--python PROGRAM]
//   kvcontent builtin FONT.cpp PICTURES.cpp  (by hand: the committed built-in data)
#include "KcBuild.h"
#include "KcBuiltin.h"

#include <cstdio>
#include <cstring>

// Exit codes: 0 when the files were made, 1 when making them failed, 2 when the command line is
// wrong.
int main(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "build")) {
        kvcontent::BuildOptions o;
        o.manifest = argv[2];
        o.outDir = argv[3];
        // Options come in name and value pairs, and a repeated option keeps its last value. The
        // bound i + 1 < argc leaves a lone last argument unread for the check below.
        for (int i = 4; i + 1 < argc; i += 2) {
            if (!std::strcmp(argv[i], "--content")) o.contentDir = argv[i + 1];
            else if (!std::strcmp(argv[i], "--fonts")) o.fonts = argv[i + 1];
            else if (!std::strcmp(argv[i], "--python")) o.python = argv[i + 1];
            else return std::fprintf(stderr, "kvcontent: unknown option %s\n", argv[i]), 2;
        }
        // With argc 7, the loop takes arguments 4 and 5, and 7 - 4 is odd, so argv[6] is reported
        // as lacking its value.
        if ((argc - 4) % 2) return std::fprintf(stderr, "kvcontent: %s needs a value\n", argv[argc - 1]), 2;
        kvcontent::BuildResult result;
        kvcontent::Failure failure;
        if (!kvcontent::ContentBuild(o, &result, &failure)) {
            std::fprintf(stderr, "%s\n", failure.Describe().c_str());
            return 1;
        }
        std::printf("kvcontent: %zu files in %s/content.dat\n", result.files.size(), o.outDir.c_str());
        return 0;
    }
    if (argc == 4 && !std::strcmp(argv[1], "builtin")) {
        // The built-in font: DejaVu Sans at 16 pixels in a line of 21.
        std::string error;
        // The font is written first; if that fails, the pictures are not attempted and the error
        // is the font's.
        if (!kvcontent::BuiltinFontWrite("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, 21, argv[2], &error) ||
            !kvcontent::BuiltinSplashWrite(argv[3], &error)) {
            std::fprintf(stderr, "kvcontent: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // Reached by an unknown command and also by a known one with the wrong number of arguments:
    // build needs at least two after its name, builtin exactly two.
    std::fprintf(stderr,
                 "usage: kvcontent build MANIFEST OUTDIR [--content DIR] [--fonts FILE] [--python PROGRAM]\n"
                 "  makes OUTDIR/content.dat and OUTDIR/content-index.tsv from the manifest's sources\n"
                 "       kvcontent builtin FONT.cpp PICTURES.cpp\n"
                 "  writes the built-in font block and the splash pictures as C++ sources\n"
                 "  (src/graphics/GrFontBuiltIn.cpp, src/net/DnPictures.cpp), reviewed and committed\n");
    return 2;
}
