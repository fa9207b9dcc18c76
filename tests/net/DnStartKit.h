#pragma once
// The downloader's start-up in a test: the archive and the single-instance
// lock in a temporary folder, and the loopback server as the only file server.

#include "base/rtl/Prop.h"
#include "loopsrv/LsServer.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "net/dn/DnDlg.h"
#include "net/gc/NetSettings.h"
#include "platform/input/OsClipboard.h"
#include "platform/io/ExeIo.h"
#include "const/ConstManifest.h"

#include <cstdlib>
#include <string>

namespace dnkit {

// -> the server (nullptr when it did not start; why says so).
inline loopsrv::Server* Begin(const std::string& folder, const std::u16string& archive, std::string* why,
                              const loopsrv::Config& config = {}) {
    ExeIoEnsureStarted();
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    NetSettingsSetDomain("");
    DnArchiveSetPathForTest(archive.c_str());
    loopsrv::Server* server = loopsrv::ServerStart(config, why);
    if (!server) return nullptr;
    const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
    NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
    return server;
}

// Shuts the downloader down (outside the game context) and puts everything back.
inline void End(loopsrv::Server* server) {
    PropSetContextTable(nullptr);
    DnShutdown();
    DnSetEnabled(0);
    DnDlgSetModalHooksForTest(nullptr);
    ConstManifestSetForTest(0, nullptr, 0);
    NetSettingsSetFileServer(1, nullptr);
    NetSettingsReload();
    if (server) loopsrv::ServerStop(server);
    OsSingleInstanceRelease();
    DnArchiveSetPathForTest(nullptr);
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace dnkit
