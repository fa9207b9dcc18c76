// A registry file of any bytes loads without harm; a change then rewrites it in
// a form that reads back cleanly, holds the change, comes out the same when
// written again, and stays within a bounded size of what was read.
#include "host/registry/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

char s_folder[] = "/dev/shm/kvfuzzregXXXXXX";  // outlives the static strings at exit

const std::string& Folder() {
    static const std::string folder = [] {
        Check(mkdtemp(s_folder) != nullptr);
        std::atexit([] { std::system((std::string("rm -rf '") + s_folder + "'").c_str()); });
        return std::string(s_folder);
    }();
    return folder;
}

void Clear(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') unlink((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace host;
    const std::string& folder = Folder();
    Clear(folder);
    const std::string file = folder + "/registry.txt";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        Check(f != nullptr);
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    RegistrySetFolders(folder, folder + "/none");
    RegistryLoadError(RegRoot::User);
    RegistryKeyExists(RegRoot::User, u"Software");

    Check(RegistryCreateKey(RegRoot::User, u"Fuzz\\Key") == RegStatus::Ok);
    Check(RegistrySetNumber(RegRoot::User, u"Fuzz\\Key", u"n", 7) == RegStatus::Ok);
    const std::string written = ReadFile(file);
    Check(written.size() <= 128 * size + 4096);

    RegistrySetFolders(folder, folder + "/none");
    Check(RegistryLoadError(RegRoot::User).empty());
    u32 n = 0;
    Check(RegistryGetNumber(RegRoot::User, u"Fuzz\\Key", u"n", &n) == RegStatus::Ok && n == 7);
    Check(RegistrySetNumber(RegRoot::User, u"Fuzz\\Key", u"n", 7) == RegStatus::Ok);
    Check(ReadFile(file) == written);
    RegistrySetFolders("", "");
    return 0;
}
