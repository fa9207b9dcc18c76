#pragma once
// The client's network settings for a run against the loopback server.

#include <string>

namespace loopsrv {

// Where the client reads them: key "Network" under the product's key, the key
// block and the credential key as hexadecimal text of their stored bytes.
inline constexpr const char16_t* kSettingsKey = u"Software\\Quenstar\\Korvane\\Network";
inline constexpr const char16_t* kSettingsKeyParams = u"KeyParams";
inline constexpr const char16_t* kSettingsCredentialKey = u"CredentialKey";

// Writes the client values of the key folder keyDir into the user registry
// store under the configuration folder configDir. The registry's folders are
// left pointing there.
bool ClientSettingsWrite(const std::string& configDir, const std::string& keyDir, std::string* error);
// File-server host 1 of the client becomes 127.0.0.1:port (value
// "FileServer1" beside the others), in the store ClientSettingsWrite chose.
inline constexpr const char16_t* kSettingsFileServer1 = u"FileServer1";
bool ClientSettingsWriteFileServer(unsigned long port, std::string* error);
// The product key's "Path" becomes program (a native path), so that a run of
// that program is the installed copy and its start-up installs nothing.
inline constexpr const char16_t* kSettingsProductKey = u"Software\\Quenstar\\Korvane";
bool ClientSettingsWriteProgram(const std::string& program, std::string* error);

}  // namespace loopsrv
