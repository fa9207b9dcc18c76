#include "platform/system/CmdParser.h"
#include "platform/system/Param.h"

#include "base/rtl/Log.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::u16string U(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

// The product table: each command line against the slots it must leave.
struct ParamCase {
    const char* line;
    u32 slot;
    u32 number;           // switches and numbers
    const char* text;     // strings (null: check the number)
};

void PrintTo(const ParamCase& c, std::ostream* os) {
    *os << '"' << c.line << "\" slot " << c.slot;
}

class ParamTable : public testing::TestWithParam<ParamCase> {};

TEST_P(ParamTable, SetsSlot) {
    const ParamCase& c = GetParam();
    ParamParseText(U(c.line).c_str());
    if (c.text) {
        EXPECT_EQ(std::u16string(ParamGetString(c.slot)), U(c.text)) << c.line;
    } else if (c.slot >= kParamNumberFirst) {
        EXPECT_EQ(ParamGetNumber(c.slot), c.number) << c.line;
    } else {
        EXPECT_EQ(ParamGetSwitch(c.slot), c.number) << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParamTable,
    testing::Values(
        // Numbers: separate, '=', ':', run together, hexadecimal, octal.
        ParamCase{"-fps 30", kParamFps, 30, nullptr}, ParamCase{"-fps=30", kParamFps, 30, nullptr},
        ParamCase{"-fps:30", kParamFps, 30, nullptr}, ParamCase{"-fps30", kParamFps, 30, nullptr},
        ParamCase{"-fps 0x1E", kParamFps, 30, nullptr}, ParamCase{"/fps 036", kParamFps, 30, nullptr},
        // A bad number keeps what was read of it; parsing goes on.
        ParamCase{"-fps=12x -windowed", kParamFps, 12, nullptr},
        ParamCase{"-fps=12x -windowed", kParamWindowed, 1, nullptr},
        ParamCase{"-port=abc", kParamPort, 0, nullptr},
        // Switches: plain, '+', '-', a bad value, any case, run together.
        ParamCase{"-windowed", kParamWindowed, 1, nullptr}, ParamCase{"-windowed+", kParamWindowed, 1, nullptr},
        ParamCase{"-windowed-", kParamWindowed, 0, nullptr},
        ParamCase{"-windowed=yes", kParamWindowed, 0, nullptr},
        ParamCase{"-WINDOWED", kParamWindowed, 1, nullptr},
        ParamCase{"/windowed/nosound", kParamNoSound, 1, nullptr},
        ParamCase{"-nosoundshaders", kParamNoSound, 1, nullptr},
        ParamCase{"-nosoundshaders", kParamNoShaders, 1, nullptr},
        ParamCase{"-windowedfps60", kParamFps, 60, nullptr},
        // Strings: the longest name wins; quotes keep blanks; the next token is
        // the value whatever it looks like; a last option without value is empty.
        ParamCase{"-portaldll lib -portal site", kParamPortalDll, 0, "lib"},
        ParamCase{"-portaldll lib -portal site", kParamPortal, 0, "site"},
        ParamCase{"-character \"Two Words\"", kParamCharacter, 0, "Two Words"},
        ParamCase{"-password -secret", kParamPassword, 0, "-secret"},
        ParamCase{"-email", kParamEmail, 0, ""},
        ParamCase{"-authsrv=host:6112", kParamAuthSrv, 0, "host:6112"},
        // An unknown option or a bare word stops the parse there.
        ParamCase{"-mute -xyz -windowed", kParamMute, 1, nullptr},
        ParamCase{"-mute -xyz -windowed", kParamWindowed, 0, nullptr},
        ParamCase{"-nosound bare -windowed", kParamNoSound, 1, nullptr},
        ParamCase{"-nosound bare -windowed", kParamWindowed, 0, nullptr}));

TEST(Param, RunTimeSwitchesAndSlotsWithoutOption) {
    ParamParseText(u"-fqdn");
    EXPECT_EQ(ParamGetSwitch(kParamFqdn), 1u);
    EXPECT_EQ(ParamSetSwitch(kParamNewAuth, 1), 1u);
    EXPECT_EQ(ParamGetSwitch(kParamNewAuth), 1u);
    EXPECT_EQ(ParamGetSwitch(7), 0u);
    EXPECT_EQ(std::u16string(ParamGetString(35)), u"");
    EXPECT_EQ(ParamGetNumber(49), 0u);
}

// What stops the parse, or is refused, is said on standard error and in the
// log; the options after it are not applied.
TEST(Param, ProblemsAreReportedOnStandardErrorAndInTheLog) {
    const std::string longText(300, 'p');
    struct Case {
        std::string line;
        const char* message;
    } cases[] = {
        {"-bogus -exit", "Invalid argument: bogus"},
        {"-fps abc", "Argument fps invalid value: abc"},
        {"-mute @/nonexistent/kv.rsp -exit", "Invalid file: /nonexistent/kv.rsp (No such file or directory)"},
        {"-pasword=hunter2 -exit", "Invalid argument: pasword"},
        {"-password " + longText, "Argument password invalid value: longer than 259 characters"},
    };
    for (const Case& c : cases) {
        LogQueueReader* log = LogQueueOpenReader(0);
        testing::internal::CaptureStderr();
        ParamParseText(U(c.line.c_str()).c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("korvane: ") + c.message + "\n") << c.line;
        u32 level;
        const char16_t* line = LogQueueRead(log, &level);
        ASSERT_NE(line, nullptr) << c.line;
        EXPECT_EQ(std::u16string(line), u"Command line: " + U(c.message));
        LogQueueCloseReader(log);
        EXPECT_EQ(ParamGetSwitch(kParamExit), 0u) << c.line;
    }
    // The cut password is not used as if it were the whole one.
    EXPECT_EQ(std::u16string(ParamGetString(kParamPassword)), u"");
}

TEST(ParamDeathTest, SlotOutOfRangeIsFatal) {
    EXPECT_EXIT(ParamGetSwitch(35), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ParamGetString(47), testing::ExitedWithCode(1), "");
}

// A general table with every value kind and positionals.
enum : u32 { kOn, kQuiet, kName, kCount, kLevel, kScale, kInput, kOutput, kCaseOpt };
const CmdOptionRow kRows[] = {
    {kCmdSwitch | kCmdOnByDefault, u"on", kOn},
    {kCmdSwitch, u"quiet", kQuiet},
    {kCmdString, u"name", kName},
    {kCmdUInt, u"count", kCount},
    {kCmdInt, u"level", kLevel},
    {kCmdFloat, u"scale", kScale},
    {kCmdString | kCmdRequired, nullptr, kInput},
    {kCmdString | 1, nullptr, kOutput},
    {kCmdSwitch | kCmdMatchCase, u"Exact", kCaseOpt},
};

struct Error {
    u32 kind;
    std::u16string message;
};

void Collect(const char16_t* message, u32 kind, const char16_t*, const char16_t*, uintptr_t user) {
    reinterpret_cast<std::vector<Error>*>(user)->push_back(Error{kind, message});
}

struct Parsed {
    HCmdParser parser;
    u32 result;
    std::vector<Error> errors;
    ~Parsed() { HandleFree(parser); }
};

void Parse(Parsed& p, const char16_t* text, CmdExtraArgProc extra = nullptr) {
    p.parser = CmdParserCreate(kRows, sizeof(kRows) / sizeof(kRows[0]));
    p.result = CmdParserParse(p.parser, extra, CmdParseInfo{Collect, text, reinterpret_cast<uintptr_t>(&p.errors)});
}

std::u16string Text(HCmdParser parser, u32 slot) {
    return reinterpret_cast<const char16_t*>(CmdParserGetValue(parser, slot));
}

TEST(CmdParser, ValuesOfEveryKindAndPositionals) {
    Parsed p;
    Parse(p, u"in.txt -on -quiet -name=x -count 0x10 -level -7 -scale 2.5 out.txt");
    EXPECT_EQ(p.result, 1u);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(CmdParserGetValue(p.parser, kOn), 0u);  // a switch on by default turns off
    EXPECT_EQ(CmdParserGetValue(p.parser, kQuiet), 1u);
    EXPECT_EQ(Text(p.parser, kName), u"x");
    EXPECT_EQ(CmdParserGetValue(p.parser, kCount), 16u);
    EXPECT_EQ(u32(CmdParserGetValue(p.parser, kLevel)), u32(-7));
    u32 bits = u32(CmdParserGetValue(p.parser, kScale));
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    EXPECT_EQ(scale, 2.5f);
    EXPECT_EQ(Text(p.parser, kInput), u"in.txt");
    EXPECT_EQ(Text(p.parser, kOutput), u"out.txt");
}

TEST(CmdParser, ErrorsAndTheirMessages) {
    struct Case {
        const char16_t* line;
        u32 result;
        u32 kind;
        const char16_t* message;
    } cases[] = {
        {u"in -count=12x", 1, kCmdErrInvalidValue, u"Argument count invalid value: 12x"},
        {u"in -quiet=maybe", 1, kCmdErrInvalidValue, u"Argument quiet invalid value: maybe"},
        {u"in out -bogus", 0, kCmdErrInvalidArgument, u"Invalid argument: bogus"},
        {u"in out -exact", 0, kCmdErrInvalidArgument, u"Invalid argument: exact"},
        // The name only, never what follows it: it may be a mistyped secret.
        {u"in out -pasword=secret", 0, kCmdErrInvalidArgument, u"Invalid argument: pasword"},
        {u"in out -quietpasword:secret", 0, kCmdErrInvalidArgument, u"Invalid argument: pasword"},
        {u"in out \"-pasword secret\"", 0, kCmdErrInvalidArgument, u"Invalid argument: pasword"},
        {u"-quiet", 0, kCmdErrTooFew, u"Too few arguments"},
        {u"a b c", 0, kCmdErrTooMany, u"Too many arguments: c"},
        {u"in @/nonexistent/kv.rsp", 0, kCmdErrInvalidFile,
         u"Invalid file: /nonexistent/kv.rsp (No such file or directory)"},
        // A file-id name would open the data archive, which is not there yet.
        {u"in @\u0100\u0100", 0, kCmdErrInvalidFile,
         u"Invalid file: \u0100\u0100 (a file-id name, not a file on disk)"},
        // Names that no full path expands to are refused, not taken to the I/O layer.
        {u"in @//x", 0, kCmdErrInvalidFile, u"Invalid file: //x (Not a directory)"},
        {u"in @/\\", 0, kCmdErrInvalidFile, u"Invalid file: /\\ (a folder)"},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(p, c.line);
        EXPECT_EQ(p.result, c.result) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        ASSERT_FALSE(p.errors.empty());
        EXPECT_EQ(p.errors[0].kind, c.kind);
        EXPECT_EQ(p.errors[0].message, c.message);
    }
    Parsed bad;
    Parse(bad, u"in -count=12x");
    EXPECT_EQ(CmdParserGetValue(bad.parser, kCount), 12u);
    Parsed exact;
    Parse(exact, u"in -Exact");
    EXPECT_EQ(CmdParserGetValue(exact.parser, kCaseOpt), 1u);
}

TEST(CmdParser, ExtraArgumentCallbackDecides) {
    auto acceptExtra = [](const char16_t* token, uintptr_t) -> u32 { return token[0] == u'+'; };
    Parsed ok;
    Parse(ok, u"a b +c", acceptExtra);
    EXPECT_EQ(ok.result, 1u);
    Parsed refused;
    Parse(refused, u"a b c", acceptExtra);
    EXPECT_EQ(refused.result, 0u);
}

// Response files in a temporary folder.
class CmdResponseFile : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvcmdXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::string rm = "rm -rf '" + m_dir + "'";
        std::system(rm.c_str());
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    // Written as UTF-16 with the given byte-order mark (none when bom is 0).
    void Write(const char* name, const std::u16string& text, int bom = 1) {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (bom == 1) std::fputs("\xFF\xFE", f);
        if (bom == 2) std::fputs("\xFE\xFF", f);
        for (char16_t c : text) {
            unsigned char b[2] = {u8(c), u8(c >> 8)};
            if (bom == 2) std::swap(b[0], b[1]);
            std::fwrite(b, 1, 2, f);
        }
        std::fclose(f);
    }
    std::u16string At(const char* name) const { return u"@" + U(Path(name).c_str()); }
    std::string m_dir;
};

TEST_F(CmdResponseFile, OptionsComeFromNestedFilesInOrder) {
    Write("inner.rsp", u"-count 7\r\n\"-name=two words\"\r\n");
    Write("outer.rsp", u"-quiet " + At("inner.rsp") + u" -level 3");
    Parsed p;
    Parse(p, (u"in " + At("outer.rsp") + u" -count 9").c_str());
    EXPECT_EQ(p.result, 1u);
    EXPECT_EQ(CmdParserGetValue(p.parser, kQuiet), 1u);
    EXPECT_EQ(Text(p.parser, kName), u"two words");
    EXPECT_EQ(CmdParserGetValue(p.parser, kLevel), 3u);
    EXPECT_EQ(CmdParserGetValue(p.parser, kCount), 9u);  // later on the line wins
}

TEST_F(CmdResponseFile, BigEndianMarkIsReadAndMissingMarkIsInvalid) {
    Write("be.rsp", u"-count 5", 2);
    Write("plain.rsp", u"-count 5", 0);
    Parsed be;
    Parse(be, (u"in " + At("be.rsp")).c_str());
    EXPECT_EQ(CmdParserGetValue(be.parser, kCount), 5u);
    Parsed plain;
    Parse(plain, (u"in " + At("plain.rsp")).c_str());
    EXPECT_EQ(plain.result, 0u);
    ASSERT_EQ(plain.errors.size(), 1u);
    EXPECT_EQ(plain.errors[0].kind, kCmdErrInvalidFile);
    EXPECT_EQ(plain.errors[0].message, u"Invalid file: " + U(Path("plain.rsp").c_str()) +
                                           u" (not UTF-16 with a byte-order mark)");
}

// A FIFO or a device as a response file would hold the start-up for ever.
TEST_F(CmdResponseFile, OnlyPlainFilesAreRead) {
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    for (std::u16string line : {u"in " + At("pipe"), std::u16string(u"in @/dev/zero"), u"in " + U(("@" + m_dir).c_str())}) {
        Parsed p;
        Parse(p, line.c_str());
        EXPECT_EQ(p.result, 0u);
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0].kind, kCmdErrInvalidFile);
        EXPECT_NE(p.errors[0].message.find(u" ("), std::u16string::npos) << "says why";
    }
    Parsed folder;
    Parse(folder, (u"in @" + U(m_dir.c_str())).c_str());
    ASSERT_EQ(folder.errors.size(), 1u);
    EXPECT_EQ(folder.errors[0].message, u"Invalid file: " + U(m_dir.c_str()) + u" (a folder)");
}

TEST_F(CmdResponseFile, NestingStopsAtEightFilesInsteadOfOverflowing) {
    // A file that names itself: error 1 at the ninth level, options kept.
    Write("self.rsp", u"-quiet " + At("self.rsp"));
    Parsed self;
    Parse(self, (u"in " + At("self.rsp")).c_str());
    EXPECT_EQ(self.result, 0u);
    ASSERT_EQ(self.errors.size(), 1u);
    EXPECT_EQ(self.errors[0].kind, kCmdErrInvalidFile);
    EXPECT_EQ(self.errors[0].message,
              u"Invalid file: " + U(Path("self.rsp").c_str()) + u" (response files nested more than 8 deep)");
    EXPECT_EQ(CmdParserGetValue(self.parser, kQuiet), 1u);

    // Exactly eight levels are fine.
    Write("f8.rsp", u"-count 8");
    for (int i = 7; i >= 1; --i) {
        char name[16], next[16];
        std::snprintf(name, sizeof name, "f%d.rsp", i);
        std::snprintf(next, sizeof next, "f%d.rsp", i + 1);
        Write(name, At(next));
    }
    Parsed eight;
    Parse(eight, (u"in " + At("f1.rsp")).c_str());
    EXPECT_EQ(eight.result, 1u);
    EXPECT_EQ(CmdParserGetValue(eight.parser, kCount), 8u);
}

TEST(CmdProcessArgs, ArgumentsAreTokensAndThePasswordIsScrubbed) {
    std::vector<std::string> args = {"korvane", "-windowed", "-character", "Two Words", "-password",
                                     "hunter2", "-email=player@example.org"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CmdSetProcessArgs(int(argv.size()), argv.data());
    ParamParse();
    EXPECT_EQ(ParamGetSwitch(kParamWindowed), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(kParamCharacter)), u"Two Words");
    EXPECT_EQ(std::u16string(ParamGetString(kParamPassword)), u"hunter2");
    EXPECT_STREQ(argv[5], "*******");
    EXPECT_STREQ(argv[1], "-windowed");
    EXPECT_STREQ(argv[6], "-email=player@example.org");
    // Once per set of arguments: a switch the program changed since stays.
    ParamSetSwitch(kParamWindowed, 0);
    ParamParse();
    EXPECT_EQ(ParamGetSwitch(kParamWindowed), 0u);
    EXPECT_EQ(std::u16string(ParamGetString(kParamPassword)), u"hunter2");
    // New arguments are read anew, from cleared slots.
    std::vector<std::string> next = {"korvane", "-nosound"};
    std::vector<char*> nextArgv;
    for (std::string& a : next) nextArgv.push_back(a.data());
    CmdSetProcessArgs(int(nextArgv.size()), nextArgv.data());
    ParamParse();
    EXPECT_EQ(ParamGetSwitch(kParamNoSound), 1u);
    EXPECT_EQ(ParamGetSwitch(kParamWindowed), 0u);
    EXPECT_EQ(std::u16string(ParamGetString(kParamPassword)), u"");
    CmdSetProcessArgs(0, nullptr);
}

// The value is scrubbed where it stands, read as the parser reads options, and
// also after a token that stopped the parse; nothing else is touched.
TEST(CmdProcessArgs, ThePasswordIsScrubbedWhereverItStands) {
    const CmdOptionRow rows[] = {
        {kCmdString, u"password", 1}, {kCmdString, u"email", 2}, {kCmdSwitch, u"nosound", 3},
        {kCmdSwitch, u"windowed", 4},
    };
    const std::string longValue(300, 's');
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> after;
    } cases[] = {
        {{"-bogus", "-password", "x"}, {"-bogus", "-password", "*"}},
        {{"-email=e@example.org", "-password", "e"}, {"-email=e@example.org", "-password", "*"}},
        {{"-password=a-b", "/PASSWORD:c"}, {"-password=***", "/PASSWORD:*"}},
        {{"-passwordab-cd", "-nosoundpassword=xy"}, {"-password*****", "-nosoundpassword=**"}},
        {{"-windowed/password", "-x"}, {"-windowed/password", "**"}},
        {{"-password", "-password", "z"}, {"-password", "*********", "z"}},
        {{"-email", "-password", "z"}, {"-email", "-password", "z"}},
        {{"-password", longValue}, {"-password", std::string(300, '*')}},
        {{"bare", "@file", "-password"}, {"bare", "@file", "-password"}},
    };
    for (Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "korvane");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        CmdSetProcessArgs(int(argv.size()), argv.data());
        HCmdParser parser = CmdParserCreate(rows, sizeof(rows) / sizeof(rows[0]));
        CmdScrubProcessOption(parser, 1);
        HandleFree(parser);
        for (size_t i = 0; i < c.after.size(); ++i) EXPECT_STREQ(argv[i + 1], c.after[i].c_str()) << c.args[0];
        CmdSetProcessArgs(0, nullptr);
    }
}

}  // namespace
