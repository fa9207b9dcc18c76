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

}  // namespace loopsrv
