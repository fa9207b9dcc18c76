/*
 * Sends crash mails to a small server on loopback and checks both the bytes it received and the
 * result of the job. Send prepares a job and runs EdMailThread on the test's own thread, while
 * FakeRelay answers from a second one. The relay serves a single connection and keeps every byte;
 * Transcript joins its thread before handing them out. The fixture sets sender and recipients
 * first, because the expected dialogue is built from them.
 */
#include "platform/crash/EdMail.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A relay on loopback that answers each command line and records every byte.
class FakeRelay {
public:
    // CloseAfterMessage hangs up where the answer to the message is due. RefuseSender answers
    // "mail from" with 550 and then ends its sending side.
    enum class Mode { Normal, CloseAfterMessage, RefuseSender };

    // Port 0 lets the system choose a free port, which getsockname then reads back. The thread
    // starts last, when the socket and the port are set; if bind or listen fails, no thread is
    // started and ok() is false.
    FakeRelay(Mode mode, u16 port = 0) : m_mode(mode) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // Allows a fixed port to be bound again while old connections on it are still winding
        // down.
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        m_ok = bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_listen, 1) == 0;
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (m_ok) m_thread = std::thread([this] { Run(); });
    }
    // The thread must be done with the listening socket before it is closed. accept has no time
    // limit, so a relay that was started needs a client to connect, or this join does not return.
    ~FakeRelay() {
        if (m_thread.joinable()) m_thread.join();
        close(m_listen);
    }
    bool ok() const { return m_ok; }
    u16 port() const { return m_port; }
    // Joining first means that no lock is needed for the received bytes, and that they are
    // complete. It waits until the connection has ended.
    std::string Transcript() {
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    void Reply(int s, const char* text) { send(s, text, strlen(text), MSG_NOSIGNAL); }
    void Run() {
        int s = accept(m_listen, nullptr, nullptr);
        if (s < 0) return;
        // A greeting of two lines: the dash after the code announces another line, so the client
        // has to read on to "220 " before it speaks.
        Reply(s, "220-relay.invalid\r\n220 ready\r\n");
        bool inData = false;
        // Number of received bytes already dealt with. The buffer itself is never shortened,
        // because the transcript needs all of it.
        size_t used = 0;
        char buf[4096];
        for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) {
            m_received.append(buf, size_t(n));
            // One recv may bring half a command or several at once. The loop handles each complete
            // one and breaks to receive more when the rest is unfinished.
            for (;;) {
                const std::string pending = m_received.substr(used);
                if (inData) {
                    size_t end = pending.find("\r\n.\r\n");
                    if (end == std::string::npos) break;
                    used += end + 5;
                    inData = false;
                    if (m_mode == Mode::CloseAfterMessage) {
                        close(s);
                        return;
                    }
                    Reply(s, "250 queued\r\n");
                    continue;
                }
                size_t end = pending.find("\r\n");
                if (end == std::string::npos) break;
                std::string line = pending.substr(0, end);
                used += end + 2;
                // Drops the selector byte for the comparison only; the transcript keeps it.
                if (!line.empty() && line[0] == '\x08') line.erase(0, 1);
                if (line.rfind("mail from", 0) == 0 && m_mode == Mode::RefuseSender) {
                    Reply(s, "550 no\r\n");
                    // Ends only the sending direction: the client reads the 550 and then the end
                    // of the stream, while the relay goes on receiving until the client closes.
                    shutdown(s, SHUT_WR);
                } else if (line == "data") {
                    Reply(s, "354 go ahead\r\n");
                    inData = true;
                } else if (line == "quit") {
                    Reply(s, "221 bye\r\n");
                    close(s);
                    return;
                } else {
                    Reply(s, "250-first\r\n250 ok\r\n");
                }
            }
        }
        // Reached when the client closes first or receiving fails. The other ways out close the
        // socket themselves and return, so it is closed once.
        close(s);
    }

    Mode m_mode;
    int m_listen = -1;
    bool m_ok = false;
    u16 m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

u32 Send(FakeRelay& relay, const char* report, const char* caption = "Assertion") {
    EdMailJob job;
    const std::string server = "127.0.0.1:" + std::to_string(relay.port());
    // Port 25 is passed as a bare host, which also exercises the default port; other ports are
    // written behind a colon.
    EdMailPrepare(&job, "korvane", relay.port() == 25 ? "127.0.0.1" : server.c_str(), caption,
                  "src\\platform\\Mod.cpp", 42, "", report, false);
    return EdMailThread(&job);
}

class EdMail : public ::testing::Test {
protected:
    void SetUp() override {
        EdMailSetSender("noreply@crash.invalid", "crash.invalid");
        EdMailSetRecipients("a@crash.invalid; b@crash.invalid");
    }
};

}  // namespace

TEST_F(EdMail, TheDialogueByteForByteWithDotLinesStuffed) {
    FakeRelay relay(FakeRelay::Mode::Normal);
    ASSERT_TRUE(relay.ok());
    // The report holds lines that start with a dot, which must arrive with a second dot so that
    // none can end the message early. The line breaks in the caption must vanish, so that its
    // second half stays inside the subject line.
    EXPECT_EQ(Send(relay, ".\r\nline\r\n.hidden\r\nquit", "Assertion\r\nrcpt to:<x@evil.invalid>"), 0u);
    const std::string want =
        "\x08"
        "helo crash.invalid\r\n"
        "mail from:<noreply@crash.invalid>\r\n"
        "rcpt to:<a@crash.invalid>\r\n"
        "rcpt to:<b@crash.invalid>\r\n"
        "data\r\n"
        "From: noreply@crash.invalid <noreply@crash.invalid>\r\n"
        "To: a@crash.invalid; b@crash.invalid\r\n"
        "Subject: Error:Assertionrcpt to:<x@evil.invalid> korvane (Mod.cpp:42)\r\n"
        "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n"
        "..\r\nline\r\n..hidden\r\nquit"
        "\r\n*--> Email from <--*\r\n"
        "noreply@crash.invalid\r\n\r\n"
        "\r\n.\r\n"
        "quit\r\n";
    EXPECT_EQ(relay.Transcript(), want);
}

TEST_F(EdMail, OutcomesByHowTheRelayEnds) {
    struct Case {
        const char* name;
        FakeRelay::Mode mode;
        u32 result;
    };
    // Once the whole message has been sent, a relay that hangs up without an answer still counts
    // as success, 0. A refused sender gives 1.
    for (const Case& c : {Case{"closed after the message", FakeRelay::Mode::CloseAfterMessage, 0u},
                          Case{"5xx, then closed", FakeRelay::Mode::RefuseSender, 1u}}) {
        SCOPED_TRACE(c.name);
        FakeRelay relay(c.mode);
        ASSERT_TRUE(relay.ok());
        EXPECT_EQ(Send(relay, "report"), c.result);
    }
}

TEST_F(EdMail, PortTwentyFiveHasNoSelectorByte) {
    EdMailJob job;
    EdMailPrepare(&job, "korvane", "relay.invalid", "Exception", "", 0, "a note", "r", false);
    EXPECT_EQ(job.port, 25u);
    EXPECT_STREQ(job.host, "relay.invalid");
    EXPECT_STREQ(job.subject, "Error:Exception korvane (:0) (notes)");
    EXPECT_STREQ(job.notes, "User notes:\r\na note\r\n");
    FakeRelay relay(FakeRelay::Mode::Normal, 25);
    // Binding port 25 usually needs special rights. The checks on the prepared job above have run
    // by then.
    if (!relay.ok()) GTEST_SKIP() << "port 25 is not free here";
    EXPECT_EQ(Send(relay, "report"), 0u);
    EXPECT_EQ(relay.Transcript().rfind("helo crash.invalid\r\n", 0), 0u);
}
