// The network diagnostic mode with small programs of the test's own as its
// commands and 127.0.0.1 as every target: the report's sections, cancelling,
// long lines, exit codes, failed look-ups and the web probe's reply.
#include "net/dn/DiagLib.h"
#include "net/dn/DiagTests.h"

#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"
#include "net/dn/DnDlg.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A one-shot web server on 127.0.0.1 answering with the given reply.
class WebServer {
public:
    // The socket is already listening when the thread starts, so a client may connect as soon as
    // the constructor returns; the backlog holds it until accept takes it.
    explicit WebServer(std::string reply) : m_reply(std::move(reply)) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is 0 here, so the system picks a free one and getsockname reads it back.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 4);
        m_thread = std::thread([this] {
            // One connection is accepted and answered. Later ones can still connect through the
            // backlog, but get no reply.
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            char request[1024];
            const ssize_t n = recv(c, request, sizeof request, 0);
            // Stored before the reply goes out, so a client that has its reply knows the request
            // is complete. A failed or empty read leaves it empty.
            m_request.assign(request, n > 0 ? size_t(n) : 0);
            // MSG_NOSIGNAL turns a client that has hung up into an error instead of a signal that
            // would end the test program.
            send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~WebServer() {
        // Wakes the thread if it is still waiting in accept because no client came; without this
        // the join below would hang.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string Target() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string m_reply, m_request;
    int m_fd;
    u16 m_port = 0;
    std::thread m_thread;
};

DiagCommands Commands(std::string adapters, std::string connections = "echo connections") {
    return {{"sh", "-c", std::move(adapters)}, {"sh", "-c", std::move(connections)}, {"echo", "trace"}};
}

u32 Count(const std::string& text, const std::string& what) {
    u32 n = 0;
    // Goes on one character after each match, so overlapping matches count: three carriage returns
    // in a row hold two pairs.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Diag, AWholeRunWritesEverySectionAndTheResult) {
    ExeIoEnsureStarted();
    WebServer web("HTTP/1.1 200 OK\r\n\r\n<html><body>198.51.100.7</body></html>");
    DiagRun run;
    run.commands = Commands("echo adapters");
    run.targets.webProbe = web.Target();
    // Shares the web server's port. Its single answer goes to the web probe, while this connect
    // needs only the listening socket.
    run.targets.servers[0] = "127.0.0.1:" + std::to_string(web.m_port);
    run.targets.servers[1] = "";
    // Names under .invalid are reserved so as not to resolve, so the look-up fails without
    // depending on the network. The empty target above is reported as not configured.
    run.targets.servers[2] = "no-such-host.invalid";
    run.targets.trace = "127.0.0.1";
    std::vector<std::pair<u32, u32>> rows;
    run.status = [&](u32 row, u32 complete) { rows.push_back({row, complete}); };
    EXPECT_EQ(DiagRunTests(run), 1u);
    const std::string& r = run.report.text;
    // rfind with position 0 tests only the start of the text, so nothing may come before the
    // title.
    EXPECT_EQ(r.rfind("Quenstar diagnostic utility [36659]\n\n", 0), 0u) << r;
    for (u32 row = 0; row < kDiagRows; ++row) EXPECT_EQ(Count(r, std::string("= ") + DiagCaption(row) + "\n"), 1u);
    EXPECT_EQ(Count(r, "Completed in "), kDiagRows);
    // Two calls a row; the first has complete at 0, which the cancel test below uses to tell that
    // a row has begun.
    EXPECT_EQ(rows.size(), 2 * kDiagRows);
    EXPECT_NE(r.find("*--> sh -c echo adapters <--*\nadapters\n"), std::string::npos) << r;
    EXPECT_NE(r.find("198.51.100.7\n\n"), std::string::npos) << r;
    EXPECT_EQ(web.m_request.rfind("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0), 0u);
    EXPECT_NE(r.find("(not configured) - address lookup failed\n"), std::string::npos) << r;
    EXPECT_NE(r.find("no-such-host.invalid - address lookup failed\n"), std::string::npos) << r;
    EXPECT_NE(r.find(" - connect "), std::string::npos) << r;
    EXPECT_NE(r.find("*--> echo trace 127.0.0.1 <--*\ntrace 127.0.0.1\n"), std::string::npos) << r;
    const std::string line(78, '=');
    EXPECT_NE(r.find(line + "\n= Result\n" + line + "\nTest complete\n<EOF>\n"), std::string::npos) << r;
}

TEST(Diag, ACancelDuringTheFirstTestEndsTheRunWithCanceled) {
    DiagRun run;
    // exec replaces the shell by sleep, so the process the run has to end is the sleep itself and
    // no child of it stays behind.
    run.commands = Commands("echo started; exec sleep 30");
    run.status = [&](u32 row, u32 complete) {
        if (row == 0 && !complete) {
            // The flag is set from a second thread because the status call has to return before
            // the command can go on. The 100 ms let the command start. The reference to run stays
            // valid, as the run cannot finish by itself for 30 s.
            std::thread([&run] {
                ExeIoSleep(100);
                run.cancel = true;
            }).detach();
        }
    };
    EXPECT_EQ(DiagRunTests(run), 0u);
    const std::string& r = run.report.text;
    EXPECT_EQ(Count(r, "= Gathering adapter settings\n"), 1u);
    // The run must stop between sections: the second heading is not even written.
    EXPECT_EQ(Count(r, "= Detecting network connections\n"), 0u);
    EXPECT_NE(r.find("Test canceled\n<EOF>\n"), std::string::npos) << r;
}

TEST(Diag, CommandsWriteLongLinesInBlocksExitCodesAndStartFailures) {
    struct Case {
        std::vector<std::string> argv;
        // Text that must occur somewhere in the output. The 10000 characters come as blocks of
        // 8192 and 1808 and must join without a line break between them; a failing command adds
        // its command line and exit code.
        std::string expect;
    } cases[] = {
        {{"sh", "-c", "head -c 10000 /dev/zero | tr '\\0' x"},
         std::string(8192, 'x') + std::string(1808, 'x')},
        {{"sh", "-c", "echo out; exit 1"}, "out\n'sh -c echo out; exit 1' exit code 1"},
        {{"no-such-program-kv"}, "Exec() failed 2\n"},
    };
    for (const Case& c : cases) {
        DiagOutput out;
        std::atomic<bool> cancel{false};
        DiagExecCommand(c.argv, out, cancel);
        EXPECT_NE(out.text.find(c.expect), std::string::npos) << c.argv.back() << ": " << out.text.substr(0, 200);
    }
    // The reader hands out a full block without a line break at once.
    DiagLineReader lines;
    std::string block(8192, 'y');
    // 8000 bytes without a line break are held back; 192 more make up the 8192 of a block, and all
    // of it comes out.
    EXPECT_EQ(lines.Feed(block.data(), 8000), "");
    EXPECT_EQ(lines.Feed(block.data(), 192), block);
    // Only the finished line comes out. The rest waits for more input or for Finish.
    EXPECT_EQ(lines.Feed("ab\ncd", 5), "ab\n");
    EXPECT_EQ(lines.Finish(), "cd");
}

// The body runs from the first opening tag to the closing tag after it, and no header is needed.
// An empty body is a success; a missing tag or tags in the wrong order are a failure.
TEST(Diag, TheReplyBodyIsTheTextBetweenTheTags) {
    struct Case {
        const char* reply;
        bool ok;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<body>1.2.3.4</body>", true, "1.2.3.4"},
        {"<body></body><body>x</body>", true, ""},
        {"HTTP/1.1 200 OK\r\n\r\nno body here", false, ""},
        {"<body>never closed", false, ""},
        {"</body><body>", false, ""},
    };
    for (const Case& c : cases) {
        std::string body;
        EXPECT_EQ(DiagHttpBody(c.reply, std::strlen(c.reply), &body), c.ok) << c.reply;
        // After a failure the content of body is left unchecked.
        if (c.ok) {
            EXPECT_EQ(body, c.body);
        }
    }
}

TEST(Diag, TheDialogWritesTheReportWithCrLfAndEndsWithoutADisplay) {
    ExeIoEnsureStarted();
    filetest::TempFolder folder;
    // The first line already ends in CR LF and the second in LF alone. Both must end in one CR LF
    // in the file, so the CR that is there may not be doubled.
    const DiagCommands commands = Commands("printf 'a\\r\\nb\\n'");
    DiagSetCommandsForTest(&commands);
    // Nothing is expected to listen on port 1, which gives the report its failed connect.
    NetSettingsSetDiagTarget(kNetDiagWebProbe, u"127.0.0.1:1");
    NetSettingsSetDiagTarget(kNetDiagTrace, u"127.0.0.1");
    const std::u16string path = folder.Path("NetworkDiag.log");
    EXPECT_EQ(DiagRunDialog(path.c_str()), 1u);
    const std::string report = folder.Read("NetworkDiag.log");
    EXPECT_NE(report.find("\r\na\r\nb\r\n"), std::string::npos);
    EXPECT_EQ(Count(report, "\r\r"), 0u);
    EXPECT_NE(report.find("Connect failed\r\n"), std::string::npos);
    EXPECT_NE(report.find("Test complete\r\n<EOF>\r\n"), std::string::npos);
    // The commands and targets are set for the whole program, so they are put back for the tests
    // that follow.
    DiagSetCommandsForTest(nullptr);
    NetSettingsReload();
}

}  // namespace

namespace {

// The modal hook is a plain function and cannot capture, so the test and the hook share these
// globals.
host::WinId g_game = 0;
bool g_gameHiddenMeanwhile = true;
bool g_closeAtOnce = false;

void WatchTheGameWindow(OsWindow* dialog) {
    // Once the window has been seen visible the flag stays false, however later passes find it.
    g_gameHiddenMeanwhile = g_gameHiddenMeanwhile && !host::WinIsVisible(g_game);
    if (g_closeAtOnce) host::InjectClose(OsWindowGetHandle(dialog));
}

// The window the player was in is hidden while the dialog runs; it comes back
// when the run was cancelled, and is minimised when the report is offered.
TEST(Diag, TheActiveWindowStepsAsideWhileTheDialogRuns) {
    ExeIoEnsureStarted();
    filetest::TempFolder folder;
    host::WinRegisterClass("DiagTestGame", host::WinDefaultProc);
    struct Case {
        const char* name;
        const char* firstCommand;
        bool closeAtOnce;  // the player closes the dialog at once: cancelled
        bool iconic;
    } cases[] = {{"finished", "echo adapters", false, true},
                 // The first test cannot end before the dialog is closed.
                 {"cancelled", "exec sleep 60", true, false}};
    for (const Case& c : cases) {
        const DiagCommands commands = Commands(c.firstCommand);
        DiagSetCommandsForTest(&commands);
        g_game = host::WinCreate("DiagTestGame", u"game", host::StyleVisible, host::Rect{0, 0, 64, 64});
        ASSERT_NE(g_game, 0u);
        // The dialog hides the window that is active when it opens, so the test window has to be
        // made active first.
        host::WinActivate(g_game);
        g_gameHiddenMeanwhile = true;
        g_closeAtOnce = c.closeAtOnce;
        // Kept open, the dialog stays until the injected close cancels it; in the finished case it
        // ends by itself.
        DnDlgSetKeepOpen(c.closeAtOnce);
        DnDlgSetModalHooksForTest(WatchTheGameWindow);
        // Returns 1 for a cancelled run too, so the two outcomes are told apart by the state of
        // the game window.
        EXPECT_EQ(DiagRunDialog(folder.Path("NetworkDiag.log").c_str()), 1u);
        DnDlgSetModalHooksForTest(nullptr);
        DnDlgSetKeepOpen(false);
        EXPECT_TRUE(g_gameHiddenMeanwhile) << c.name;
        // Minimised after a finished run, back in its normal state after a cancelled one.
        EXPECT_EQ(host::WinIsIconic(g_game), c.iconic) << c.name;
        EXPECT_TRUE(host::WinIsVisible(g_game)) << c.name;
        host::WinDestroy(g_game);
        DiagSetCommandsForTest(nullptr);
    }
}

}  // namespace
