// The data start-up against the loopback server serving the fixture content
// set: an empty archive in a temporary folder, the set's list 0 installed
// through the manifest's test seam, and the real downloader start-up. The list
// and everything it needs land in the empty archive under the base ids the
// set gives, with their file ids linked.
#include "events/EvtTestUtil.h"
#include "kvcontent/KcManifest.h"
#include "loopsrv/LsContent.h"
#include "net/dn/DnApi.h"
#include "net/DnStartKit.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class KcStartTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        std::string why;
        std::string native = folder.Native("");
        if (!native.empty() && native.back() == '/') native.pop_back();
        server = dnkit::Begin(native, folder.Path("Kv.dat"), &why);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        ASSERT_TRUE(loopsrv::ContentLoad(std::string(KV_CONTENT_FIXTURE) + "/content.dat", &files, &why)) << why;
        loopsrv::ServerSetFileScenario(server, files);
        kvcontent::Failure failure;
        ASSERT_TRUE(kvcontent::ManifestLoad(std::string(KV_TEST_DATA) + "/content/manifest.tsv", &manifest, &failure))
            << failure.Describe();
        list0 = manifest.List(0);
        ConstManifestSetForTest(0, list0.data(), u32(list0.size()));
    }
    void TearDown() override {
        dnkit::End(server);
        GameContextTest::TearDown();
    }
    u32 BaseOf(u32 fileId) {
        u32 low = 0, high = 0;
        return ExeFileGetIdRange(DnArchiveGet(), fileId, &low, &high) && low == fileId ? high : 0;
    }
    filetest::TempFolder folder;
    loopsrv::Server* server = nullptr;
    kvcontent::Manifest manifest;
    std::vector<u32> list0;
};

TEST_F(KcStartTest, TheDataStartUpFetchesListZeroAndWhatItNeedsIntoAnEmptyArchive) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    std::map<u32, u32> bases;
    std::string index;
    kvcontent::ReadText(std::string(KV_CONTENT_FIXTURE) + "/content-index.tsv", &index);
    for (const std::string& line : kvcontent::Split(index, '\n')) {
        const auto cols = kvcontent::Split(line, '\t');
        u32 id = 0, base = 0;
        if (cols.size() == 6 && kvcontent::ParseU32(cols[0], &id) && kvcontent::ParseU32(cols[1], &base))
            bases[id] = base;
    }
    std::vector<u32> wanted = list0;
    wanted.push_back(14120);  // needed by 13290
    wanted.push_back(14121);  // needed by 14120
    for (u32 id : wanted) EXPECT_EQ(BaseOf(id), bases.at(id)) << id;
    // The dependency table came first, under the base id the server named.
    EXPECT_EQ(BaseOf(0x1001), bases.at(0x1001));
}

}  // namespace
