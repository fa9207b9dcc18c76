// The registry stand-in: a tree of keys with typed values, kept in a text file.
//
// File layout (UTF-8, one entry per line):
//   KorvaneRegistry 1
//   key "Software\\Maker\\Product"
//   text "Path" "C:\\Games\\kv"
//   number "Territory" 3
// A key line names a key by its full path; the value lines after it belong to
// it. Quoted strings escape \\ \" \n \r \t and \uXXXX (other control characters
// and unpaired surrogates). Blank lines and lines starting with '#' are ignored.
#include "host/registry/Registry.h"

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

// Keeps two trees of named keys and typed values, a read-only one for the machine and a writable
// one for the user, each backed by its own text file. Public calls work under s_lock and reach a
// tree through Ready, which loads it again when the file's stamp has changed. Reads walk the tree
// with FindKey and FindValue. Changes go through Modify, which edits a clone, lets Save write it
// to a temporary file and rename that into place, and only then makes the clone the current tree.
// The helpers that use the stores or folders expect the lock to be held.
constexpr const char* kHeader = "KorvaneRegistry 1";
constexpr const char* kFileName = "registry.txt";
// Bounds of a key path, beyond any the program uses: the tree is cloned,
// written (each key with its full path) and destroyed by recursion, so a deep
// or long path from a file would cost stack and blow the file up on rewrite.
constexpr size_t kMaxKeyDepth = 32;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxKeyPath = 512;

// Only the field that matches type carries data; the setters and Parse leave the other one empty
// or 0.
struct Value {
    std::u16string name;
    RegType type = RegType::Text;
    std::u16string text;
    u32 number = 0;
};

// Subkeys and values keep the order in which they were added, which is also the order in the file
// and the one RegistryGetSubkey counts in. The root has no name and holds no values.
struct Key {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;
};

// What identifies the file we last read or wrote, to notice other writers.
struct FileStamp {
    // A missing file has a stamp too, so a file that appears or vanishes also causes a reload.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    // The inode catches a file replaced by rename even when size and time happen to match.
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

struct Store {
    explicit Store(bool ro) : readOnly(ro) {}
    bool readOnly;
    bool loaded = false;
    FileStamp stamp;
    Key root;
    std::string loadError;
    bool damaged = false;  // the file on disk holds lines we could not read
    bool saveFailShown = false;  // a failed save was reported since the last good one
};

std::mutex s_lock;
// The order must match StoreOf: index 0 is the read-only machine store, index 1 the user store.
Store s_stores[2] = {Store(true), Store(false)};
// An empty folder here or below selects the one from DefaultFolder.
std::string s_userFolder;
std::string s_machineFolder;
bool s_failWrites = false;

Store& StoreOf(RegRoot root) { return s_stores[root == RegRoot::Machine ? 0 : 1]; }

// ---------------------------------------------------------------------------
// Names

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Only a to z are folded: "Path" equals "PATH", but accented letters must match exactly.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// "A\B\\C\" -> {A, B, C}; empty parts are dropped.
std::vector<std::u16string> SplitKey(const std::u16string& key) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    // A start equal to the size is allowed and yields an empty part, which is dropped. For "A\B\"
    // (4 units) the last round has start 4 and end 4, then start becomes 5 and the loop ends.
    while (start <= key.size()) {
        size_t end = key.find(u'\\', start);
        if (end == std::u16string::npos) end = key.size();
        if (end > start) parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Lengths are in UTF-16 units. Each part is counted with one backslash, one more than the path
// really has, hence the + 1 on the limit: "AB\CD" counts as 6 for 5 units. An empty list fits.
bool KeyPathFits(const std::vector<std::u16string>& parts) {
    if (parts.size() > kMaxKeyDepth) return false;
    size_t length = 0;
    for (const std::u16string& part : parts) {
        if (part.size() > kMaxKeyName) return false;
        length += part.size() + 1;
    }
    return length <= kMaxKeyPath + 1;
}

Key* FindChild(Key* key, const std::u16string& name) {
    for (auto& sub : key->subkeys) {
        if (SameName(sub->name, name)) return sub.get();
    }
    return nullptr;
}

// An empty path gives the root itself. With create, missing parents are made as well, spelled as
// in path, while existing keys keep their spelling. The limits are not checked here, so callers
// that create run KeyPathFits first. Keys live on the heap, so adding siblings does not move them.
Key* FindKey(Key* root, const std::u16string& path, bool create) {
    Key* key = root;
    for (const std::u16string& part : SplitKey(path)) {
        Key* next = FindChild(key, part);
        if (!next) {
            if (!create) return nullptr;
            key->subkeys.push_back(std::make_unique<Key>());
            next = key->subkeys.back().get();
            next->name = part;
        }
        key = next;
    }
    return key;
}

// The pointer goes into the vector, so adding or erasing a value of this key ends its validity.
Value* FindValue(Key* key, const std::u16string& name) {
    for (Value& v : key->values) {
        if (SameName(v.name, name)) return &v;
    }
    return nullptr;
}

// Replaces the value of that name (whatever its type) or adds it.
void PutValue(Key* key, const std::u16string& name, RegType type, const std::u16string& text,
              u32 number) {
    Value* v = FindValue(key, name);
    if (!v) {
        key->values.push_back({});
        // Taken after the push, which may have moved all the values.
        v = &key->values.back();
        v->name = name;
    }
    v->type = type;
    v->text = text;
    v->number = number;
}

// Copies the whole subtree, since the owning pointers cannot be copied by the vector itself. The
// recursion is bounded by kMaxKeyDepth.
std::unique_ptr<Key> CloneKey(const Key& key) {
    auto copy = std::make_unique<Key>();
    copy->name = key.name;
    copy->values = key.values;
    for (const auto& sub : key.subkeys) copy->subkeys.push_back(CloneKey(*sub));
    return copy;
}

// ---------------------------------------------------------------------------
// Text form

std::string Quote(const std::u16string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        // Both halves of a surrogate pair must be converted together to give one four-byte UTF-8
        // sequence; the extra step of i then skips the low half.
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char16_t pair[3] = {c, s[i + 1], 0};
            char buf[8];
            OsStrToUtf8(buf, pair, sizeof buf);
            out += buf;
            ++i;
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || high || low) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        } else {
            char16_t one[2] = {c, 0};
            char buf[8];
            OsStrToUtf8(buf, one, sizeof buf);
            out += buf;
        }
    }
    out += '"';
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at p; false on a malformed one.
bool Unquote(const char*& p, std::u16string& out) {
    // After a failure, p and out may be left partway through, so the caller has to discard the
    // line.
    out.clear();
    if (*p != '"') return false;
    ++p;
    std::string raw;  // UTF-8 run between escapes
    // Decodes the collected bytes in one go, because a multi-byte character cannot be converted
    // byte by byte.
    auto flush = [&]() -> bool {
        if (raw.empty()) return true;
        // UTF-8 never decodes to more UTF-16 units than it has bytes, so this size plus the
        // terminator is enough.
        std::u16string units(raw.size() + 1, u'\0');
        s32 n = OsStrFromUtf8(units.data(), raw.c_str(), s32(units.size()));
        units.resize(size_t(n));
        // Malformed UTF-8 is damage, not text.
        if (units.find(char16_t(0xFFFD)) != std::u16string::npos &&
            raw.find("\xEF\xBF\xBD") == std::string::npos) {
            // A run that itself contains the bytes of U+FFFD is let through, since that character
            // may be genuine text.
            return false;
        }
        out += units;
        raw.clear();
        return true;
    };
    while (*p && *p != '"') {
        if (*p != '\\') {
            raw += *p++;
            continue;
        }
        // The text before the escape has to be appended first to keep the order.
        if (!flush()) return false;
        ++p;
        switch (*p) {
        case '\\': out += u'\\'; break;
        case '"': out += u'"'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            u32 v = 0;
            for (int i = 1; i <= 4; ++i) {
                int d = HexDigit(p[i]);
                if (d < 0) return false;
                v = v * 16 + u32(d);
            }
            out += char16_t(v);
            // Moves to the last digit; the common step after the switch goes past it.
            p += 4;
            break;
        }
        // Also reached when the line ends right after a backslash.
        default: return false;
        }
        ++p;
    }
    // Stopping at the null instead of a quote means the string was never closed.
    if (*p != '"' || !flush()) return false;
    ++p;
    return true;
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

// The word must be followed by a blank, so "keys" is not taken for "key". p moves only on a match,
// which lets Parse try one word after another.
bool Word(const char*& p, const char* word) {
    size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0 || (p[n] != ' ' && p[n] != '\t')) return false;
    p += n;
    SkipBlanks(p);
    return true;
}

// Writes everything below key, but not key itself, so values placed on the root would be lost.
void WriteKey(const Key& key, const std::u16string& path, std::string& out) {
    for (const auto& sub : key.subkeys) {
        std::u16string subPath = path.empty() ? sub->name : path + u"\\" + sub->name;
        out += "key " + Quote(subPath) + "\n";
        // The values must come before the recursion: Parse gives a value to the latest key line,
        // so after the subkeys they would land in the wrong key.
        for (const Value& v : sub->values) {
            if (v.type == RegType::Text) {
                out += "text " + Quote(v.name) + " " + Quote(v.text) + "\n";
            } else {
                out += "number " + Quote(v.name) + " " + std::to_string(v.number) + "\n";
            }
        }
        WriteKey(*sub, subPath, out);
    }
}

// Parses the file's text into root. Returns the first problem ("" when none);
// damaged lines are skipped and the rest kept.
std::string Parse(const std::string& text, const std::string& file, Key& root) {
    std::string error;
    // Only the first problem is kept; later ones are still skipped line by line.
    auto fail = [&](size_t line, const char* what) {
        if (error.empty()) error = file + ":" + std::to_string(line) + ": " + what;
    };
    // Null while no valid key line is in force; value lines are then refused.
    Key* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    bool sawHeader = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Accepts files saved with CR LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The parsing below stops at a null, so the rest of such a line would be dropped without
        // notice.
        if (line.find('\0') != std::string::npos) {
            fail(lineNo, "unreadable line");
            continue;
        }
        const char* p = line.c_str();
        SkipBlanks(p);
        if (*p == 0 || *p == '#') continue;
        if (!sawHeader) {
            sawHeader = true;
            // The whole line is compared, so blanks around the header do not pass. On a mismatch
            // nothing further is read and the tree stays empty.
            if (line != kHeader) {
                fail(lineNo, "not a registry file of this version");
                return error;
            }
            continue;
        }
        std::u16string name;
        if (Word(p, "key")) {
            // Cleared before the name is read, so that values below a damaged key line are
            // reported instead of being added to the previous key.
            current = nullptr;
            if (!Unquote(p, name)) {
                fail(lineNo, "malformed key name");
                continue;
            }
            SkipBlanks(p);
            if (*p) {
                fail(lineNo, "text after the key name");
                continue;
            }
            // An empty path passes and leads to the root, whose values are refused below.
            if (!KeyPathFits(SplitKey(name))) {
                fail(lineNo, "key nested too deep or named too long");
                continue;
            }
            // A key listed twice is merged, and a later value of the same name replaces the
            // earlier one.
            current = FindKey(&root, name, true);
        } else if (Word(p, "text")) {
            std::u16string value;
            bool ok = Unquote(p, name);
            SkipBlanks(p);
            ok = ok && Unquote(p, value);
            SkipBlanks(p);
            if (!ok || *p) {
                fail(lineNo, "malformed text value");
            } else if (!current || current == &root) {
                fail(lineNo, "value outside a key");
            } else {
                PutValue(current, name, RegType::Text, value, 0);
            }
        } else if (Word(p, "number")) {
            bool ok = Unquote(p, name);
            SkipBlanks(p);
            char* endNum = nullptr;
            errno = 0;
            unsigned long long n = 0;
            // The first digit is checked here because strtoull would also take a sign and turn
            // "-1" into a huge number.
            if (ok && *p >= '0' && *p <= '9') {
                n = std::strtoull(p, &endNum, 10);
                p = endNum;
            } else {
                ok = false;
            }
            SkipBlanks(p);
            // errno reports a number too large even for 64 bits. 4294967295 is accepted,
            // 4294967296 is not.
            if (!ok || errno || n > 0xFFFFFFFFull || *p) {
                fail(lineNo, "malformed number value");
            } else if (!current || current == &root) {
                fail(lineNo, "value outside a key");
            } else {
                PutValue(current, name, RegType::Number, u"", u32(n));
            }
        } else {
            fail(lineNo, "unknown entry");
        }
    }
    return error;
}

// ---------------------------------------------------------------------------
// Files

std::string HomeFolder() {
    // A HOME that is not an absolute path is ignored in favour of the password database. An empty
    // result means that no home is known.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    passwd pw;
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

// For the user, an absolute XDG_CONFIG_HOME comes before .config in the home folder. Without
// either the result is empty, which Load and Save treat as having no file.
std::string DefaultFolder(RegRoot root) {
    if (root == RegRoot::Machine) return "/etc/xdg/Korvane";
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        return std::string(c) + "/Korvane";
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/Korvane";
}

std::string FolderOf(RegRoot root) {
    const std::string& set = root == RegRoot::Machine ? s_machineFolder : s_userFolder;
    return set.empty() ? DefaultFolder(root) : set;
}

std::string FileOf(RegRoot root) {
    std::string folder = FolderOf(root);
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

// Any failure of stat, not just a missing file, gives the stamp of a file that does not exist.
FileStamp StampOf(const std::string& file) {
    FileStamp s;
    struct stat st;
    if (!file.empty() && stat(file.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

// When the open fails, errno is left for the caller, which tells a missing file from an unreadable
// one by it.
bool ReadAll(const std::string& file, std::string& out) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return true;
}

// A write may take only part of the data, so it goes on from there. One that takes nothing counts
// as failed, to avoid looping forever.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash, and levels that exist are accepted.
bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Keeps the damaged file's bytes beside it before it is first rewritten.
bool KeepDamagedCopy(const std::string& file) {
    std::string data;
    // If the file has vanished meanwhile there is nothing to keep, and the save may go on.
    if (!ReadAll(file, data)) return errno == ENOENT;
    // Tries .bad, then .bad.1 up to .bad.999. O_EXCL refuses an existing name, so earlier copies
    // are not overwritten.
    for (int i = 0; i < 1000; ++i) {
        std::string name = file + ".bad" + (i ? "." + std::to_string(i) : std::string());
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool ok = WriteAll(fd, data) && fsync(fd) == 0;
        // close stands first so that it runs even when the writing failed.
        ok = close(fd) == 0 && ok;
        // A copy cut short (a full disk) keeps nothing and would pile up.
        if (!ok) unlink(name.c_str());
        return ok;
    }
    return false;
}

// Discards the old tree, so pointers into it are dead afterwards.
void Load(Store& store, RegRoot which) {
    std::string file = FileOf(which);
    store.root = Key{};
    store.loadError.clear();
    store.damaged = false;
    // Set even when the load fails: a bad file is read and reported again only once its stamp
    // changes.
    store.loaded = true;
    // Taken before reading. If another process writes in between, the stored stamp is the older
    // one and the next Ready loads again.
    store.stamp = StampOf(file);
    if (file.empty()) {
        store.loadError = "no folder for the registry file (HOME is not set)";
        return;
    }
    std::string text;
    if (!ReadAll(file, text)) {
        // A missing file is the normal first start: an empty tree and no error.
        if (errno != ENOENT) {
            store.loadError = file + ": " + std::strerror(errno);
            store.damaged = true;  // never replace what we could not read
        }
    } else {
        // The lines that could be read stay in the tree even when others were damaged.
        store.loadError = Parse(text, file, store.root);
        store.damaged = !store.loadError.empty();
    }
    if (store.damaged) {
        // The file name is UTF-8 whatever the program's 8-bit code page is.
        char16_t line[LOG_LINE_UNITS];
        OsStrFromUtf8(line, store.loadError.c_str(), s32(LOG_LINE_UNITS));
        LogPrintW(2, u"Registry: %s", line);
        std::fprintf(stderr, "korvane: the settings file cannot be fully read (%s); a copy is kept beside it "
                             "(.bad) before it is next saved\n",
                     store.loadError.c_str());
    }
}

// Loads on first use and again when another process changed the file.
Store& Ready(RegRoot which) {
    // May replace the tree, so no pointer from an earlier call may be used after this one.
    Store& store = StoreOf(which);
    if (!store.loaded || !(StampOf(FileOf(which)) == store.stamp)) Load(store, which);
    return store;
}

// A settings folder that is read-only or full: the player hears of it once
// (until a save works again); the file on disk stays as it was.
RegStatus SaveFailed(Store& store, const std::string& file, int error) {
    if (!store.saveFailShown) {
        store.saveFailShown = true;
        const char* why = error ? std::strerror(error) : "unknown error";
        std::fprintf(stderr, "korvane: the settings could not be saved to %s: %s\n", file.c_str(), why);
        LogPrintA(2, "Settings not saved to %s: %s", file.c_str(), why);
    }
    return RegStatus::IoError;
}

// Writes root, which is not yet store.root. Until the rename succeeds the old file is untouched,
// so a failure at any step leaves the previous settings on disk.
RegStatus Save(Store& store, RegRoot which, const Key& root) {
    std::string file = FileOf(which);
    if (file.empty()) return RegStatus::IoError;
    std::string folder = FolderOf(which);
    if (!MakeFolders(folder)) return SaveFailed(store, file, errno);
    if (store.damaged) {
        // Without a kept copy the damaged file must not be replaced, so the save is given up.
        if (!KeepDamagedCopy(file)) return SaveFailed(store, file, errno);
    }
    std::string text = std::string(kHeader) + "\n";
    WriteKey(root, u"", text);
    // The temporary file lies in the same folder because rename cannot cross file systems.
    // mkostemp fills in the X characters in place, so tmp then holds the real name.
    std::string tmp = file + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return SaveFailed(store, file, errno);
    // Cleared so that a write that took nothing without setting an error leaves 0, reported below
    // as ENOSPC.
    errno = 0;
    // The data is flushed before the rename, or a crash could leave the final name on incomplete
    // contents.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int error = errno;
    // A failing close counts too, but must not hide an earlier error.
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && rename(tmp.c_str(), file.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        unlink(tmp.c_str());
        return SaveFailed(store, file, error ? error : ENOSPC);
    }
    // The file now consists only of lines written here, so the next save needs no copy.
    store.damaged = false;
    store.saveFailShown = false;
    // Without the new stamp, our own write would look like another process's and cause a reload.
    store.stamp = StampOf(file);
    return RegStatus::Ok;
}

// Applies a change to a copy of the tree and keeps it only when it was saved, so
// memory and file never disagree.
template <typename Change>
RegStatus Modify(RegRoot which, Change change) {
    // Held through the change and the save. The mutex is not recursive, so change must not call
    // any of the public functions that lock it.
    std::lock_guard<std::mutex> lock(s_lock);
    Store& store = Ready(which);
    // The failure switch goes first: with it on, even the read-only store answers IoError.
    if (store.readOnly || s_failWrites) return s_failWrites ? RegStatus::IoError : RegStatus::ReadOnly;
    std::unique_ptr<Key> copy = CloneKey(store.root);
    RegStatus st = change(*copy);
    // A refused change drops the copy, and the file is not written.
    if (st != RegStatus::Ok) return st;
    st = Save(store, which, *copy);
    if (st == RegStatus::Ok) store.root = std::move(*copy);
    return st;
}

}  // namespace

// ---------------------------------------------------------------------------

void RegistrySetFolders(const std::string& userFolder, const std::string& machineFolder) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_userFolder = userFolder;
    s_machineFolder = machineFolder;
    // Only marks the stores as unloaded; the next Ready reads from the new folders.
    for (Store& s : s_stores) {
        s.loaded = false;
        s.root = Key{};
    }
}

std::string RegistryFilePath(RegRoot root) {
    std::lock_guard<std::mutex> lock(s_lock);
    return FileOf(root);
}

// An empty path names the root, so the answer is then true.
bool RegistryKeyExists(RegRoot root, const std::u16string& key) {
    std::lock_guard<std::mutex> lock(s_lock);
    return FindKey(&Ready(root).root, key, false) != nullptr;
}

// Creates missing parents too. A key that already exists gives Ok without a write, even in the
// read-only store.
RegStatus RegistryCreateKey(RegRoot root, const std::u16string& key) {
    std::vector<std::u16string> parts = SplitKey(key);
    if (parts.empty() || !KeyPathFits(parts)) return RegStatus::BadName;
    {
        // This scope releases the lock before Modify takes it again. If the key appears in
        // between, FindKey simply finds it.
        std::lock_guard<std::mutex> lock(s_lock);
        Store& store = Ready(root);
        if (FindKey(&store.root, key, false)) return RegStatus::Ok;
    }
    return Modify(root, [&](Key& tree) {
        FindKey(&tree, key, true);
        return RegStatus::Ok;
    });
}

// Removes the key with its values, but refuses while it has subkeys, so a tree must be deleted
// from the leaves up.
RegStatus RegistryDeleteKey(RegRoot root, const std::u16string& key) {
    std::vector<std::u16string> parts = SplitKey(key);
    if (parts.empty()) return RegStatus::BadName;
    return Modify(root, [&](Key& tree) {
        Key* parent = &tree;
        // Stops one part short: for "A\B\C" it walks to B, and C is then looked up among B's
        // subkeys.
        for (size_t i = 0; i + 1 < parts.size() && parent; ++i) parent = FindChild(parent, parts[i]);
        if (!parent) return RegStatus::NotFound;
        for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
            if (!SameName((*it)->name, parts.back())) continue;
            if (!(*it)->subkeys.empty()) return RegStatus::HasSubkeys;
            parent->subkeys.erase(it);
            return RegStatus::Ok;
        }
        return RegStatus::NotFound;
    });
}

// None stands for a missing key as well as a missing value.
RegType RegistryGetType(RegRoot root, const std::u16string& key, const std::u16string& name) {
    std::lock_guard<std::mutex> lock(s_lock);
    Key* k = FindKey(&Ready(root).root, key, false);
    Value* v = k ? FindValue(k, name) : nullptr;
    return v ? v->type : RegType::None;
}

// Callers can list subkeys by counting up from 0 until NotFound. Deleting one moves the later ones
// down, so a loop that deletes while counting up would skip some.
RegStatus RegistryGetSubkey(RegRoot root, const std::u16string& key, u32 index, std::u16string* name) {
    std::lock_guard<std::mutex> lock(s_lock);
    name->clear();
    Key* k = FindKey(&Ready(root).root, key, false);
    if (!k || index >= k->subkeys.size()) return RegStatus::NotFound;
    *name = k->subkeys[index]->name;
    return RegStatus::Ok;
}

// out is emptied first, so it holds no stale text when the result is not Ok.
RegStatus RegistryGetText(RegRoot root, const std::u16string& key, const std::u16string& name,
                          std::u16string* out) {
    std::lock_guard<std::mutex> lock(s_lock);
    out->clear();
    Key* k = FindKey(&Ready(root).root, key, false);
    Value* v = k ? FindValue(k, name) : nullptr;
    if (!v) return RegStatus::NotFound;
    if (v->type != RegType::Text) return RegStatus::WrongType;
    *out = v->text;
    return RegStatus::Ok;
}

// A failure also leaves 0 in out, so only the status tells it from a stored 0.
RegStatus RegistryGetNumber(RegRoot root, const std::u16string& key,
                            const std::u16string& name, u32* out) {
    std::lock_guard<std::mutex> lock(s_lock);
    *out = 0;
    Key* k = FindKey(&Ready(root).root, key, false);
    Value* v = k ? FindValue(k, name) : nullptr;
    if (!v) return RegStatus::NotFound;
    if (v->type != RegType::Number) return RegStatus::WrongType;
    *out = v->number;
    return RegStatus::Ok;
}

namespace {
// The key must exist already; it is not created here. Each successful call rewrites the whole
// file, even if the value is unchanged.
RegStatus SetValue(RegRoot root, const std::u16string& key, const std::u16string& name,
                   RegType type, const std::u16string& text, u32 number) {
    if (SplitKey(key).empty()) return RegStatus::BadName;
    return Modify(root, [&](Key& tree) {
        Key* k = FindKey(&tree, key, false);
        if (!k) return RegStatus::NotFound;
        PutValue(k, name, type, text, number);
        return RegStatus::Ok;
    });
}
}  // namespace

RegStatus RegistrySetText(RegRoot root, const std::u16string& key, const std::u16string& name,
                          const std::u16string& text) {
    return SetValue(root, key, name, RegType::Text, text, 0);
}

RegStatus RegistrySetNumber(RegRoot root, const std::u16string& key,
                            const std::u16string& name, u32 value) {
    return SetValue(root, key, name, RegType::Number, u"", value);
}

// An empty key path reaches the root, which has no values, and so gives NotFound.
RegStatus RegistryDeleteValue(RegRoot root, const std::u16string& key,
                              const std::u16string& name) {
    return Modify(root, [&](Key& tree) {
        Key* k = FindKey(&tree, key, false);
        if (!k) return RegStatus::NotFound;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (SameName(it->name, name)) {
                k->values.erase(it);
                return RegStatus::Ok;
            }
        }
        return RegStatus::NotFound;
    });
}

// Goes through Ready, so asking may itself load the file.
std::string RegistryLoadError(RegRoot root) {
    std::lock_guard<std::mutex> lock(s_lock);
    return Ready(root).loadError;
}

// Affects only Modify; reading and reloading go on as usual.
void RegistrySetFailWrites(bool fail) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_failWrites = fail;
}

}  // namespace host
