// Builds the path maps of one input file and writes their bytes: the map
// tests compare them with a build of the same input in their own process.
// Usage: kv_path_build_prog <input> <output>; exit 1 when the build fails.

#include "prog/PathBuildInput.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<PathBuildSegment> segments;
    std::vector<PathSeed> seeds;
    if (!pathbuild::DecodeBuildInput(bytes, &segments, &seeds)) {
        std::fprintf(stderr, "%s: damaged input\n", argv[1]);
        return 2;
    }
    TArray<u8> maps(1024);
    if (!PathDataBuildMaps(MAP_FORM_BLOATED, 0, segments.data(), u32(segments.size()), nullptr, 0, seeds.data(),
                           u32(seeds.size()), nullptr, &maps)) {
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(maps.begin()), std::streamsize(maps.Count()));
    return out ? 0 : 2;
}
