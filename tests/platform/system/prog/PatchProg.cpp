// A small program for the self-update test. "hold": stays running (its file is
// busy) until its standard input closes. Otherwise it takes the start-up's
// first step and, when it goes on, writes its arguments to "<its path>.ran".
#include "platform/system/CmdParser.h"
#include "platform/system/OsPatch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        return 0;
    }
    CmdSetProcessArgs(argc, argv);
    if (!OsPatchApplyPending()) return 0;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    std::string ran = std::string(self) + ".ran";
    std::string part = ran + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return std::rename(part.c_str(), ran.c_str()) == 0 ? 0 : 1;
}
