// The client settings the program writes for a run against the server.

#include "loopsrv/LsKeys.h"
#include "loopsrv/LsSettings.h"

#include "host/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace loopsrv;

namespace {

// Two digits make one byte, high digit first: "4F" gives 4 << 4 | 15, which is 0x4F. Letters are
// taken as upper case, since 'a' would come out as 42 rather than 10. A last digit without a
// partner is dropped.
std::vector<u8> FromHex(const std::u16string& text) {
    std::vector<u8> out;
    auto digit = [](char16_t c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(u8(digit(text[i]) << 4 | digit(text[i + 1])));
    return out;
}

TEST(LsSettings, WritesBothKeysAsHexTextIntoTheRegistryStore) {
    const std::string keys = std::string(KV_TEST_DATA) + "/loopsrv";
    std::string tmpl = (std::filesystem::temp_directory_path() / "kv_loopsrv_XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so the path is copied to dir only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    std::string error;
    ASSERT_TRUE(ClientSettingsWrite(dir.string(), keys, &error)) << error;
    // This call names no folder, so it comes after the one that does, and its value is read back
    // from the same store below.
    ASSERT_TRUE(ClientSettingsWriteFileServer(4321, &error)) << error;
    // Read back from a fresh load of the store.
    host::RegistrySetFolders(dir.string(), "");
    std::u16string params, cred;
    EXPECT_EQ(host::RegistryGetText(host::RegRoot::User, kSettingsKey, kSettingsKeyParams, &params),
              host::RegStatus::Ok);
    EXPECT_EQ(host::RegistryGetText(host::RegRoot::User, kSettingsKey, kSettingsCredentialKey, &cred),
              host::RegStatus::Ok);
    std::u16string fileServer;
    EXPECT_EQ(host::RegistryGetText(host::RegRoot::User, kSettingsKey, kSettingsFileServer1, &fileServer),
              host::RegStatus::Ok);
    EXPECT_EQ(fileServer, u"127.0.0.1:4321");
    host::RegistrySetFolders("", "");
    std::vector<u8> block, credKey;
    ASSERT_TRUE(ReadFileBytes(keys + "/keyblock.bin", &block));
    ASSERT_TRUE(ReadFileBytes(keys + "/credkey.bin", &credKey));
    // The key files are the reference: the stored text has to decode to their exact bytes, length
    // included.
    EXPECT_EQ(FromHex(params), block);
    EXPECT_EQ(FromHex(cred), credKey);
    // The store folder still exists here, so the missing key folder is what makes the write fail.
    // That is why the removal comes last.
    EXPECT_FALSE(ClientSettingsWrite(dir.string(), dir.string() + "/none", &error));
    std::filesystem::remove_all(dir);
}

}  // namespace
