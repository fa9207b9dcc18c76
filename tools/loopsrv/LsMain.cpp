// loopsrv: the loopback test server as a program.
//   loopsrv keygen DIR
//   loopsrv serve [--port N] [--data DIR] [--content FILE [--content FILE]] [--root N]
//                 [--accounts FILE] [--world FILE] [--motd FILE] [--file10 PATH] [--fault SPEC ...]
//   loopsrv client-settings DIR PORT [--data KEYDIR] [--program PATH]

#include "LsContent.h"
#include "LsKeys.h"
#include "LsServer.h"
#include "LsSettings.h"

#include "host/registry/Registry.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <unistd.h>

using namespace loopsrv;

namespace {

// Goes to stdout when help was asked for and to stderr after a wrong command line. The fault list
// at the end comes from the parser's own table, so it cannot drift from what is accepted.
void Usage(FILE* to) {
    std::fprintf(to,
                 "loopsrv: the loopback test server (127.0.0.1 only)\n"
                 "  loopsrv keygen DIR\n"
                 "      writes test keys into DIR (keyblock.bin/.hex, dh-server.bin,\n"
                 "      credkey.bin/.hex, rsa-private.pem)\n"
                 "  loopsrv serve [--port N] [--data DIR] [--content FILE [--content FILE]] [--root N]\n"
                 "                [--accounts FILE] [--world FILE] [--motd FILE] [--file10 PATH]\n"
                 "                [--fault SPEC ...]\n"
                 "      serves the authentication, game and file roles on one port; prints\n"
                 "      the port on its first line, then one line per connection and message.\n"
                 "      Without --content the file role serves an empty dependency table\n"
                 "      (id 0x9000).\n"
                 "      --data DIR      the key folder (default tests/data/loopsrv)\n"
                 "      --content FILE  the file role serves this content archive; given twice\n"
                 "                      (older first) it holds both versions and sends deltas\n"
                 "      --root N        the root id the server information names (default 379372)\n"
                 "      --accounts FILE the login scenario's account and characters\n"
                 "      --world FILE    the game role plays the world of this world file: the map\n"
                 "                      entry, the guild and the world's script; its map and\n"
                 "                      files are found in content-index.tsv beside the --content\n"
                 "                      archive and its character in the --accounts file\n"
                 "      --motd FILE     serves archive file 10 made from this profile text\n"
                 "      --file10 PATH   serves archive file 10 with this content\n"
                 "      --fault SPEC  [ROLE[#N]:]NAME[=VALUE]; ROLE auth (default), game,\n"
                 "                    world (the game connection) or file; #N the role's\n"
                 "                    n-th connection only\n"
                 "  loopsrv client-settings DIR PORT [--data KEYDIR] [--program PATH]\n"
                 "      writes the client's network settings (key block, credential key,\n"
                 "      file server 1 at 127.0.0.1:PORT) for a server on PORT into the registry\n"
                 "      store under the configuration folder DIR; with --program, the program\n"
                 "      at PATH becomes the installed copy (its start-up installs nothing)\n"
                 "fault switches:\n%s",
                 FaultHelp().c_str());
}


// The set is built in one place because main blocks it and Serve waits on it. A signal that is
// waited for but not blocked could still end the process by its default action.
sigset_t StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    return stops;
}

// Runs in three stages: read the options, load what they name into one Config, then start the
// server and wait for a stop signal. Loads that depend on other options wait until the loop is
// over, so the order of the options matters little. Returns 2 for a bad option or an unusable
// accounts, motd, file10 or world file, 1 when keys, content or the start fail, and 0 after a stop
// signal.
int Serve(int argc, char** argv) {
    Config config;
    std::string data = "tests/data/loopsrv";
    // Faults for one role and ordinal. They are collected here because ServerSetFaults needs a
    // running server.
    struct Setting {
        Role role;
        u32 ordinal;
        Faults faults;
    };
    std::vector<Setting> settings;
    std::vector<std::string> contents;
    // Kept apart from the number, so that a root given as 0 still counts as given.
    bool rootGiven = false;
    u32 root = 0;
    std::string world;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that stands last without its value matches no branch below and ends in the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (a == "--port" && hasValue) {
            config.port = u16(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--data" && hasValue) {
            data = argv[++i];
        } else if (a == "--content" && hasValue) {
            contents.push_back(argv[++i]);
        } else if (a == "--root" && hasValue) {
            char* end = nullptr;
            root = u32(std::strtoul(argv[++i], &end, 10));
            if (!end || *end) {
                std::fprintf(stderr, "loopsrv: bad root %s\n", argv[i]);
                return 2;
            }
            rootGiven = true;
        } else if (a == "--accounts" && hasValue) {
            std::string error;
            if (!AccountsLoad(argv[++i], &config.login, &error)) {
                std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--world" && hasValue) {
            world = argv[++i];
        } else if (a == "--motd" && hasValue) {
            // This option and --file10 fill the same field, so when both are given the later one
            // counts.
            std::string error;
            std::vector<u8> bytes;
            if (!MotdLoad(argv[++i], &bytes, &error)) {
                std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
                return 2;
            }
            config.auth.file10 = bytes;
        } else if (a == "--file10" && hasValue) {
            std::vector<u8> bytes;
            if (!ReadFileBytes(argv[++i], &bytes)) {
                std::fprintf(stderr, "loopsrv: cannot read %s\n", argv[i]);
                return 2;
            }
            config.auth.file10 = bytes;
        } else if (a == "--fault" && hasValue) {
            Setting s{};
            std::string error;
            // Switches of one role and ordinal add up.
            Role role;
            u32 ordinal;
            Faults f;
            // The first parse goes into a fresh value, since the role and ordinal must be known
            // before a matching entry can be looked for. The index moves to the setting's text
            // here, and the second parse below reads that same text again.
            if (!FaultParse(argv[++i], &role, &ordinal, &f, &error)) {
                std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
                return 2;
            }
            bool merged = false;
            for (auto& e : settings) {
                if (e.role == role && e.ordinal == ordinal) {
                    // Parsing into the entry's own faults changes one field and keeps the rest.
                    // After "file:delay=50" and "file:bad-crc=2" there is a single entry with both
                    // set. The result needs no check, because the same text has just parsed.
                    FaultParse(argv[i], &role, &ordinal, &e.faults, &error);
                    merged = true;
                }
            }
            if (!merged) {
                s.role = role;
                s.ordinal = ordinal;
                s.faults = f;
                settings.push_back(s);
            }
        } else {
            Usage(stderr);
            return 2;
        }
    }
    std::string error;
    // The keys are loaded whatever the role options say, and before the content, so a wrong key
    // folder is reported before archives are read.
    if (!KeysLoad(data, &config.keys, &error)) {
        std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
        return 1;
    }
    config.echo = stdout;
    // The file role serves an empty dependency table, so that a client's
    // start-up (which waits for a table) can finish.
    if (contents.empty()) {
        config.file.depTableId = 0x9000;
        config.file.files[0x9000] = ServedFile(std::vector<u8>(4, 0), FileMode::Stored);
    }
    // The archives go into the same file configuration one after the other in the order given,
    // which is why the usage text asks for the older one first.
    for (const std::string& path : contents) {
        if (!ContentLoad(path, &config.file, &error)) {
            std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
            return 1;
        }
    }
    // Applied after the content loop so that nothing done there can replace a root from the
    // command line.
    if (rootGiven) config.file.root = root;
    // Waits until here because WorldLoad reads the login data and needs the path of the content
    // folder.
    if (!world.empty()) {
        if (contents.empty()) {
            std::fprintf(stderr, "loopsrv: --world needs --content: its map is a content file\n");
            return 2;
        }
        // Looks beside the archive given last. "data/new.dat" leads to "data/content-index.tsv",
        // and a bare file name leads to an index in the working directory.
        const std::string index = (std::filesystem::path(contents.back()).parent_path() / "content-index.tsv").string();
        WorldSetting setting;
        if (!WorldLoad(world, config.login, index, &setting, &error)) {
            std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
            return 2;
        }
        config.world = setting.world;
        config.guild = setting.guild;
        config.creation = setting.creation;
        config.trade = setting.trade;
        config.script = setting.script;
    }
    // main blocked the stop signals before anything ran: every thread
    // inherits the mask and only the wait below takes them.
    const sigset_t stops = StopSignals();
    Server* server = ServerStart(config, &error);
    if (!server) {
        std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
        return 1;
    }
    // The faults are in place before the port is printed. A script that waits for the port line
    // before it connects therefore meets them on its first connection.
    for (const Setting& s : settings) ServerSetFaults(server, s.role, s.ordinal, s.faults);
    std::printf("%u\n", ServerPort(server));
    // Output into a pipe is buffered in blocks, so without the flush a waiting parent process
    // might not see the port.
    std::fflush(stdout);
    int taken = 0;
    // sigwait returns 0 once it has taken a signal and an error number otherwise, so the empty
    // loop tries again after a failure. Which of the two signals came makes no difference.
    while (sigwait(&stops, &taken) != 0) {
    }
    ServerStop(server);
    return 0;
}

// Writes the settings, then prints where they are stored and the argument that points the program
// at the server.
int ClientSettings(const std::string& dir, const std::string& portText, const std::string& keys,
                   const std::string& program) {
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // Port 0 is refused here because a client cannot connect to it. The end test refuses trailing
    // text such as "80x" as well as numbers outside 1 to 65535.
    if (!end || *end || port == 0 || port > 65535) {
        std::fprintf(stderr, "loopsrv: bad port %s\n", portText.c_str());
        return 2;
    }
    std::string error;
    // The calls run in this order and stop at the first failure. Just the first is given the
    // folder, so it has to come before the others. An empty program means the option was absent,
    // and that step is skipped.
    if (!ClientSettingsWrite(dir, keys, &error) || !ClientSettingsWriteFileServer(port, &error) ||
        (!program.empty() && !ClientSettingsWriteProgram(program, &error))) {
        std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\nrun the program with: -authsrv 127.0.0.1:%lu\n",
                host::RegistryFilePath(host::RegRoot::User).c_str(), port);
    return 0;
}

}  // namespace

// Picks the command by its first word and returns the command's exit code. A command line that
// fits no branch falls through to the usage text and 2.
int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        Usage(stdout);
        return 0;
    }
    // Takes exactly one folder, so an extra word leads to the usage text and no keys are written.
    if (argc == 3 && !std::strcmp(argv[1], "keygen")) {
        std::string error;
        if (!KeysGenerate(argv[2], &error)) {
            std::fprintf(stderr, "loopsrv: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // A stop signal that came while the server loads its keys and content
    // would end it by the default action: it waits, blocked, for the server's wait.
    if (argc >= 2 && !std::strcmp(argv[1], "serve")) {
        const sigset_t stops = StopSignals();
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        // Skips the program name and the command, so index 0 in Serve is the first option.
        return Serve(argc - 2, argv + 2);
    }
    if (argc >= 4 && !std::strcmp(argv[1], "client-settings")) {
        std::string keys = "tests/data/loopsrv", program;
        bool good = true;
        // Options come in pairs of name and value after the folder and the port. A name without a
        // value or an unknown name clears the flag, and nothing is written.
        for (int i = 4; i < argc && good; i += 2) {
            if (i + 1 >= argc) good = false;
            else if (!std::strcmp(argv[i], "--data")) keys = argv[i + 1];
            else if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
            else good = false;
        }
        if (good) return ClientSettings(argv[2], argv[3], keys, program);
    }
    Usage(stderr);
    return 2;
}
