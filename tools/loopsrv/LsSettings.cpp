/*
 * Puts the settings of a loopback run into the user registry store: two keys as hexadecimal text,
 * a local file-server address and a program path. ClientSettingsWrite has to run first, because
 * only it points the registry's folders at the configuration folder; the other two write to
 * whatever store is then current. Each function returns false at its first failed step and, if
 * error is not null, leaves a message naming the path concerned.
 */
#include "LsSettings.h"

#include "LsKeys.h"

#include "host/registry/Registry.h"

namespace loopsrv {

bool ClientSettingsWrite(const std::string& configDir, const std::string& keyDir, std::string* error) {
    std::vector<u8> block, cred;
    // Both files are read before the registry is touched, so an unreadable key file leaves the
    // store and the folder setting as they were.
    if (!ReadFileBytes(keyDir + "/keyblock.bin", &block) || !ReadFileBytes(keyDir + "/credkey.bin", &cred)) {
        if (error) *error = "cannot read the keys in " + keyDir;
        return false;
    }
    auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    using host::RegRoot;
    using host::RegStatus;
    host::RegistrySetFolders(configDir, "");
    // The chain stops at the first failure and undoes nothing, so a failed credential write leaves
    // the key block already set.
    if (host::RegistryCreateKey(RegRoot::User, kSettingsKey) != RegStatus::Ok ||
        host::RegistrySetText(RegRoot::User, kSettingsKey, kSettingsKeyParams, wide(HexText(block))) !=
            RegStatus::Ok ||
        host::RegistrySetText(RegRoot::User, kSettingsKey, kSettingsCredentialKey, wide(HexText(cred))) !=
            RegStatus::Ok) {
        if (error) *error = "cannot write " + host::RegistryFilePath(RegRoot::User);
        return false;
    }
    return true;
}

bool ClientSettingsWriteFileServer(unsigned long port, std::string* error) {
    const std::string text = "127.0.0.1:" + std::to_string(port);
    // Creates no key of its own and relies on ClientSettingsWrite having made kSettingsKey.
    if (host::RegistrySetText(host::RegRoot::User, kSettingsKey, kSettingsFileServer1,
                              std::u16string(text.begin(), text.end())) != host::RegStatus::Ok) {
        if (error) *error = "cannot write " + host::RegistryFilePath(host::RegRoot::User);
        return false;
    }
    return true;
}

bool ClientSettingsWriteProgram(const std::string& program, std::string* error) {
    using host::RegRoot;
    using host::RegStatus;
    if (host::RegistryCreateKey(RegRoot::User, kSettingsProductKey) != RegStatus::Ok ||
        host::RegistrySetText(RegRoot::User, kSettingsProductKey, u"Path",
                              std::u16string(program.begin(), program.end())) != RegStatus::Ok) {
        if (error) *error = "cannot write " + host::RegistryFilePath(RegRoot::User);
        return false;
    }
    return true;
}

}  // namespace loopsrv
