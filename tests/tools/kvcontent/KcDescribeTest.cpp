// Description files of the content set: models and maps the tool refuses,
// each with its message, and the one-line block model that the pregame set
// keeps writing byte for byte.
#include "KcTestKit.h"

#include "base/rtl/Crc.h"
#include "kvcontent/KcMap.h"
#include "kvcontent/KcModel.h"

#include <gtest/gtest.h>

using namespace kvcontent;

namespace {

const char kSkeleton[] =
        "bone root\n"
        "bone body root at 0 0 -90\n"
        "bone head body at 0 0 -165\n"
        "sequence 0x10 1.0\n"
        "bounds 1 40 180 0\n";

struct Refused {
    const char* what;
    std::string file;  // written under the content folder
    std::string text;
    std::string message;  // expected in the failure
};

void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.what;
}

// Built as a manifest row of its own; the failure names the row and the
// description's line.
class KcDescriptionRefused : public ::testing::TestWithParam<Refused> {};

const Refused kRefused[] = {
        {"a part on a bone the model lacks", "models/part.ini",
         "skeleton skeleton.ini\nbox 20 20 20 bone neck\n", "line 2: the part names a bone the model lacks: 'neck'"},
        {"a bone whose parent comes later", "models/skeleton2.ini", "bone root\nbone arm hand\nbone hand root\n",
         "line 2: bone 'arm' names a parent it lacks: 'hand'"},
        {"a bone that breaks the depth-first order", "models/skeleton2.ini",
         "bone a\nbone b a\nbone c\nbone d b\nsequence 1 1\n", "bone 'd' does not follow its parent depth-first"},
        {"sequences out of key order", "models/skeleton2.ini",
         "bone root\nsequence 0xD2AA1679 1\nsequence 0x80318B6A 1\n", "line 3: sequence keys must be ascending"},
        {"a bone's keys out of time order", "models/skeleton2.ini",
         "bone root\nsequence 1 1\nkey root 0.5 0 0 0\nkey root 0.25 0 0 0\n",
         "line 4: a bone's keys must be in time order"},
        {"a key past its sequence", "models/skeleton2.ini", "bone root\nsequence 1 1\nkey root 2 0 0 0\n",
         "line 3: the key lies outside its sequence"},
        {"bones without a sequence", "models/skeleton2.ini", "bone root\n", "a model with bones needs a sequence"},
};

TEST_P(KcDescriptionRefused, TheBuildStopsWithTheReason) {
    const Refused& c = GetParam();
    kctest::ContentFolder folder(true);
    std::filesystem::create_directories(folder.Path("models"));
    folder.Write("models/skeleton.ini", kSkeleton);
    folder.Write(c.file, c.text);
    folder.Append("manifest.tsv", "14200\t0\tDescribed\tmodel\t" + c.file + "\n");
    BuildResult result;
    Failure failure;
    EXPECT_FALSE(folder.Build(&result, &failure)) << c.what;
    const std::string message = failure.Describe();
    EXPECT_NE(message.find("manifest.tsv:9: Described: " + c.file), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(Models, KcDescriptionRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char* p = info.param.what; *p; ++p) {
                                 if (!std::isalnum(u8(*p))) {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? char(std::toupper(u8(*p))) : *p;
                                 upper = false;
                             }
                             return name;
                         });

// A skeleton and a part skinned to it build and pass the tool's own load check.
TEST(KcDescription, ASkeletonAndAPartOnItsBoneBuild) {
    kctest::ContentFolder folder(true);
    std::filesystem::create_directories(folder.Path("models"));
    folder.Write("models/skeleton.ini", kSkeleton);
    folder.Write("models/part.ini", "skeleton skeleton.ini\nbox 20 20 20 bone head\nplatform 10 10 bone body\n");
    folder.Append("manifest.tsv", "14200\t0\tSkeleton\tmodel\tmodels/skeleton.ini\n"
                                  "14201\t0\tPart\tmodel\tmodels/part.ini\n");
    BuildResult result;
    Failure failure;
    ASSERT_TRUE(folder.Build(&result, &failure)) << failure.Describe();
}

// The pregame set's one-line sources write the bytes they always have.
TEST(KcDescription, AOneLineBoxWritesTheSameBytesAsBefore) {
    struct Case {
        const char* source;
        u32 size, crc;
    };
    const Case cases[] = {
            {"box 600 600 4 at 0 0 4 point 36543 0 0 0 texture 14215", 944, 0x0C833345},
            {"box 70 70 2 texture 14228", 916, 0x09708184},
            {"box 40000 40000 40000 at 0 0 20000 inside texture 14215", 916, 0xCAF219B1},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(ModelMake(c.source, &bytes, &error)) << error;
        EXPECT_EQ(bytes.size(), c.size) << c.source;
        EXPECT_EQ(CrcCompute(0, bytes.data(), bytes.size()), c.crc) << c.source;
    }
}

}  // namespace
