#pragma once
// A typed key/value store in place of the system registry: keys form a tree of
// names separated by '\', each key holds named values that are either text or a
// 32-bit number (the two never mix). The user's store is one text file under
// $XDG_CONFIG_HOME/Korvane (default ~/.config/Korvane), rewritten atomically
// (temporary file, then rename) with mode 0600 after every change. The machine
// store is read-only: read from its own folder when a file is there, never written.
// Names are matched without ASCII case and kept as first written.

#include "base/rtl/Types.h"

#include <string>

namespace host {

enum class RegRoot { Machine, User };

enum class RegStatus {
    Ok,
    NotFound,     // key or value missing
    WrongType,    // the value exists with the other type
    ReadOnly,     // the machine store, or a fault switch
    HasSubkeys,   // a key with subkeys is not deleted
    BadName,      // empty or malformed key or value name; a key path deeper than
                  // 32 keys, with a name over 255 or a path over 512 characters
    IoError,      // the file could not be written; the store in memory is unchanged
};

enum class RegType { None, Text, Number };

// Points the stores at other folders (tests); an empty text keeps the default
// (user: $XDG_CONFIG_HOME/Korvane or ~/.config/Korvane; machine: /etc/xdg/Korvane).
// Loaded contents are dropped and read again on next use.
void RegistrySetFolders(const std::string& userFolder, const std::string& machineFolder);
// The file of one store.
std::string RegistryFilePath(RegRoot root);

// Keys are paths like "Software\Maker\Product"; "" is the root itself.
bool RegistryKeyExists(RegRoot root, const std::u16string& key);
// Creates the key and any missing parents.
RegStatus RegistryCreateKey(RegRoot root, const std::u16string& key);
RegStatus RegistryDeleteKey(RegRoot root, const std::u16string& key);

// The name of subkey index (0 upwards, in the order they were made) of key;
// NotFound past the last one or when the key is missing.
RegStatus RegistryGetSubkey(RegRoot root, const std::u16string& key, u32 index, std::u16string* name);

RegType RegistryGetType(RegRoot root, const std::u16string& key, const std::u16string& name);
RegStatus RegistryGetText(RegRoot root, const std::u16string& key, const std::u16string& name,
                          std::u16string* out);
RegStatus RegistryGetNumber(RegRoot root, const std::u16string& key,
                            const std::u16string& name, u32* out);
// The key must exist. A value of the other type is replaced.
RegStatus RegistrySetText(RegRoot root, const std::u16string& key, const std::u16string& name,
                          const std::u16string& text);
RegStatus RegistrySetNumber(RegRoot root, const std::u16string& key,
                            const std::u16string& name, u32 value);
RegStatus RegistryDeleteValue(RegRoot root, const std::u16string& key,
                              const std::u16string& name);

// The last load problem of a store ("" when none): a damaged file names the file
// and line. Damaged lines (a key path beyond the bounds above among them) are
// skipped, everything else is kept, and the damaged file is copied aside
// (".bad") before it is first rewritten; a copy that cannot be written whole
// is removed and the change fails.
std::string RegistryLoadError(RegRoot root);

// Fault switch for tests: every write fails with IoError while set.
void RegistrySetFailWrites(bool fail);

}  // namespace host
