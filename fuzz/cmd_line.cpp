// The command line with response files: any text, as the product's option
// table reads it, with up to three response files of any bytes (and a FIFO)
// in the current folder, must neither crash nor wait. Split on blanks into
// process arguments, the password must be scrubbed wherever the parser would
// take it: parsed again after the scrub it reads only '*'.
//
// Input: the command line, then the bytes of the files "r1", "r2" and "r3",
// separated by NUL bytes. A command line whose first byte is odd is UTF-16LE
// after that byte, else one unit per byte.
#include "platform/system/CmdParser.h"
#include "platform/system/Param.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// Response files and a FIFO in "files"; nothing in "empty", where the process
// arguments are parsed, so that only they can set the password.
char s_root[] = "/dev/shm/kvfuzzcmdXXXXXX";  // outlives the static strings at exit

const std::string& Root() {
    static const std::string root = [] {
        Check(mkdtemp(s_root) != nullptr);
        std::string r = s_root;
        Check(mkdir((r + "/files").c_str(), 0700) == 0);
        Check(mkdir((r + "/empty").c_str(), 0700) == 0);
        Check(mkfifo((r + "/files/p").c_str(), 0600) == 0);
        std::atexit([] { std::system((std::string("rm -rf '") + s_root + "'").c_str()); });
        return r;
    }();
    return root;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text;
    if (!size) return text;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
    }
    // The parser takes terminated text: a NUL unit ends it.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

enum : u32 { kPassword, kEmail, kFps, kWindowed, kNoSound, kNoShaders, kScale, kLevel };
const CmdOptionRow kRows[] = {
    {kCmdString, u"password", kPassword}, {kCmdString, u"email", kEmail},   {kCmdUInt, u"fps", kFps},
    {kCmdSwitch, u"windowed", kWindowed}, {kCmdSwitch, u"nosound", kNoSound},
    {kCmdSwitch, u"noshaders", kNoShaders}, {kCmdFloat, u"scale", kScale}, {kCmdInt, u"level", kLevel},
};

std::u16string ParsedPassword(std::vector<char*>& argv) {
    CmdSetProcessArgs(int(argv.size()), argv.data());
    HCmdParser parser = CmdParserCreate(kRows, sizeof(kRows) / sizeof(kRows[0]));
    CmdParserParse(parser, nullptr, CmdParseInfo{nullptr, nullptr, 0});
    std::u16string password = reinterpret_cast<const char16_t*>(CmdParserGetValue(parser, kPassword));
    HandleFree(parser);
    return password;
}

void ProcessArgs(const std::string& line) {
    std::vector<std::string> args{"korvane"};
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) args.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> before = args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Check(chdir((Root() + "/empty").c_str()) == 0);
    ParsedPassword(argv);
    HCmdParser parser = CmdParserCreate(kRows, sizeof(kRows) / sizeof(kRows[0]));
    CmdScrubProcessOption(parser, kPassword);
    HandleFree(parser);
    // Only '*' written, nothing moved.
    for (size_t i = 0; i < args.size(); ++i) {
        Check(std::strlen(argv[i]) == before[i].size());
        for (size_t j = 0; j < before[i].size(); ++j) Check(argv[i][j] == before[i][j] || argv[i][j] == '*');
    }
    for (char16_t c : ParsedPassword(argv)) Check(c == u'*');
    CmdSetProcessArgs(0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's own paths are relative to where it was started.
    static const std::string home = [] {
        char cwd[4096];
        Check(getcwd(cwd, sizeof cwd) != nullptr);
        return std::string(cwd);
    }();
    const std::string& root = Root();
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    size_t start = 0;
    for (size_t i = 0; i <= size && parts.size() < 4; ++i) {
        if (i == size || data[i] == 0) {
            parts.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    for (size_t i = 1; i < 4; ++i) {
        const std::string path = root + "/files/r" + char('0' + i);
        if (i < parts.size())
            WriteFile(path, parts[i].first, parts[i].second);
        else
            unlink(path.c_str());
    }
    Check(chdir((root + "/files").c_str()) == 0);
    ParamParseText(Units(parts[0].first, parts[0].second).c_str());
    ProcessArgs(std::string(reinterpret_cast<const char*>(parts[0].first), parts[0].second));
    Check(chdir(home.c_str()) == 0);
    return 0;
}
