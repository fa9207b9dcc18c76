// kvcontent-tables: the steps that need neither FreeType nor Pillow.
//   kvcontent-tables ids MANIFEST OUT.h
//   kvcontent-tables tables MANIFEST OUTDIR [--fonts FILE] [--tables DIR]
#include "KcTables.h"

#include <filesystem>

#include <cstdio>
#include <cstring>

// Exit code 0 means the output is up to date, 1 that reading, making or writing failed, and 2 that
// the command line was wrong. Both steps make their whole result in memory before they touch a
// file, so bad input leaves the existing output as it was.
int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "ids")) {
        kvcontent::Manifest m;
        kvcontent::Failure failure;
        if (!kvcontent::ManifestLoad(argv[2], &m, &failure)) {
            std::fprintf(stderr, "%s\n", failure.Describe().c_str());
            return 1;
        }
        const std::string header = kvcontent::ContentIdsHeader(m);
        std::string old;
        // An equal header is left alone and keeps its file time, so sources that include it need
        // not be rebuilt.
        if (kvcontent::ReadText(argv[3], &old) && old == header) return 0;
        if (!kvcontent::WriteFileAtomic(argv[3], header.data(), header.size())) {
            std::fprintf(stderr, "kvcontent-tables: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc >= 4 && !std::strcmp(argv[1], "tables")) {
        kvcontent::TablesInput in;
        in.manifest = argv[2];
        // Options come in pairs of name and value after the four fixed arguments, hence the step
        // of two. With "--fonts F", i is 4 and the value is argv[5].
        for (int i = 4; i + 1 < argc; i += 2) {
            if (!std::strcmp(argv[i], "--fonts")) in.fonts = argv[i + 1];
            else if (!std::strcmp(argv[i], "--tables")) in.tablesDir = argv[i + 1];
            else return std::fprintf(stderr, "kvcontent-tables: unknown option %s\n", argv[i]), 2;
        }
        std::map<std::string, std::string> files;
        kvcontent::Failure failure;
        if (!kvcontent::TablesMake(in, &files, &failure)) {
            std::fprintf(stderr, "%s\n", failure.Describe().c_str());
            return 1;
        }
        // The error code overload does not throw, and an already existing directory counts as
        // success. The code is not looked at here.
        std::error_code ec;
        std::filesystem::create_directories(argv[3], ec);
        for (const auto& [name, text] : files) {
            const std::string path = std::string(argv[3]) + "/" + name;
            // An unchanged table keeps its file time: nothing that includes it rebuilds.
            std::string old;
            if (kvcontent::ReadText(path, &old) && old == text) continue;
            // The first failed write ends the run. Tables written before it stay in place, and the
            // next run skips them if their text still matches.
            if (!kvcontent::WriteFileAtomic(path, text.data(), text.size())) {
                std::fprintf(stderr, "kvcontent-tables: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: kvcontent-tables ids MANIFEST OUT.h\n"
                 "       kvcontent-tables tables MANIFEST OUTDIR [--fonts FILE] [--tables DIR]\n");
    return 2;
}
