// kvcontent-tables: the steps that need neither FreeType nor Pillow.
//   kvcontent-tables ids MANIFEST OUT.h
#include "KcManifest.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "ids")) {
        kvcontent::Manifest m;
        kvcontent::Failure failure;
        if (!kvcontent::ManifestLoad(argv[2], &m, &failure)) {
            std::fprintf(stderr, "%s\n", failure.Describe().c_str());
            return 1;
        }
        const std::string header = kvcontent::ContentIdsHeader(m);
        if (!kvcontent::WriteFileAtomic(argv[3], header.data(), header.size())) {
            std::fprintf(stderr, "kvcontent-tables: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: kvcontent-tables ids MANIFEST OUT.h\n");
    return 2;
}
