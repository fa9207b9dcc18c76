/*
 * Offers a finished crash report to the user and mails it over SMTP. EdCrashDialog asks first, has
 * EdMailPrepare fill a job, then runs EdMailThread on a thread of its own and polls for the result
 * up to a time limit. That thread waits for the reply each step expects before it sends the next
 * command, so the relay's answers drive the dialogue. The settings are shared buffers read while
 * the mail is sent, so they must be set before a report is offered.
 */
#include "platform/crash/EdMail.h"

#include "base/rtl/Str.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostMessage.h"
#include "platform/crash/EdError.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace IEdMail {

char g_relay[kEdMailHostChars];
char g_sender[kEdMailHostChars];
char g_domain[kEdMailHostChars];
char g_recipients[kEdMailHostChars * 4];

// Indexed by the dialogue state: the reply that must arrive before that state's command goes out.
// A "?" stands for any character. The space in fourth place accepts only the last line of a reply:
// "250-" is passed over, "250 " matches.
const char* const kPatterns[6] = {"2?? ", "2?? ", "2?? ", "2?? ", "354 ", "2?? "};

// Copies text without CR and LF: a header or command line stays one line.
void CopyLine(char* out, const char* text, u32 size) {
    // Null text gives an empty string; text that does not fit is cut to size - 1 characters.
    u32 n = 0;
    for (; text && *text && n + 1 < size; ++text)
        if (*text != '\r' && *text != '\n') out[n++] = *text;
    out[n] = 0;
}

void Send(int socket, const char* data, size_t length) {
    while (length) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(socket, data, length, MSG_NOSIGNAL);
        if (n <= 0) return;  // results are not checked: the replies tell
        data += n;
        length -= size_t(n);
    }
}

void SendText(int socket, const char* text) {
    Send(socket, text, std::strlen(text));
}

// Message text with every line that begins with "." doubled, so no line of
// the report can end the message early.
void SendStuffed(int socket, const char* text, bool* lineStart) {
    const char* run = text;
    for (const char* c = text; *c; ++c) {
        if (*lineStart && *c == '.') {
            // The text before the dot goes out first, then the extra dot; the original dot begins
            // the next run. "a\n.b" is sent as "a\n", "." and ".b".
            Send(socket, run, size_t(c - run));
            Send(socket, ".", 1);
            run = c;
        }
        *lineStart = *c == '\n';
    }
    Send(socket, run, std::strlen(run));
}

// Reads up to four characters of text, so the caller must have that many.
bool Matches(const char* text, const char* pattern) {
    for (u32 i = 0; i < 4; ++i)
        if (pattern[i] != '?' && pattern[i] != text[i]) return false;
    return true;
}

// Removes count bytes, at most b->used, from the front and keeps the rest terminated.
void Drop(EdMailReplyBuffer* b, u32 count) {
    std::memmove(b->text, b->text + count, b->used - count);
    b->used -= count;
    b->text[b->used] = 0;
}

}  // namespace IEdMail

using namespace IEdMail;

void EdMailSetRelay(const char* relay) {
    CopyLine(g_relay, relay, sizeof g_relay);
}

void EdMailSetSender(const char* address, const char* domain) {
    CopyLine(g_sender, address, sizeof g_sender);
    CopyLine(g_domain, domain, sizeof g_domain);
}

void EdMailSetRecipients(const char* list) {
    CopyLine(g_recipients, list, sizeof g_recipients);
}

// Scans the buffer line by line and receives more when no complete line is left. A line that does
// not match, a refusal included, is skipped and the wait goes on; only the peer's closing, an
// error or a full buffer ends it with 0.
u32 EdMailWaitReply(u32 state, int socket, EdMailReplyBuffer* b) {
    const char* pattern = kPatterns[state < 6 ? state : 5];
    for (;;) {
        u32 at = 0;
        for (;;) {
            const u32 left = b->used - at;
            const char* lf = static_cast<const char*>(std::memchr(b->text + at, '\n', left));
            if (left >= 4 && Matches(b->text + at, pattern)) {
                // Only the code and its space are used up. The rest of the line, "ok\r\n" of "250
                // ok\r\n", stays and is the first line the next call looks at.
                Drop(b, at + 4);
                return 1;
            }
            if (!lf) break;  // an unfinished line waits for more
            at = u32(lf - b->text) + 1;
        }
        Drop(b, at);
        const u32 room = kEdMailReplyBuffer - 1 - b->used;
        // A single unfinished line fills all 1460 usable bytes, so its end could never be
        // received.
        if (room == 0) return 0;
        const ssize_t n = recv(socket, b->text + b->used, room, 0);
        if (n <= 0) return 0;
        b->used += u32(n);
        b->text[b->used] = 0;
    }
}

void EdMailPrepare(EdMailJob* job, const char* programName, const char* server, const char* caption,
                   const char* sourceFile, u32 line, const char* notesUtf8, const char* report, bool includeReply) {
    const char* file = sourceFile ? sourceFile : "";
    if (const char* slash = std::strrchr(file, '\\')) file = slash + 1;
    if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
    // Only the pointer is kept: the report text must outlive the job.
    job->reportText = report ? report : "";
    job->socket = -1;
    CopyLine(job->host, server, sizeof job->host);
    job->port = 25;
    if (char* colon = std::strchr(job->host, ':')) {
        *colon = 0;
        // Base 0 lets the number be written in hexadecimal or octal too: "0x19" is 25.
        job->port = u32(std::strtoul(colon + 1, nullptr, 0));
    }
    CopyLine(job->replyAddress, includeReply && EdGetReplyAddress()[0] ? EdGetReplyAddress() : g_sender,
             sizeof job->replyAddress);
    const bool notes = notesUtf8 && notesUtf8[0];
    char subject[kEdMailSubjectChars];
    StrPrintfA(subject, sizeof subject, "Error:%s %s (%s:%u)%s", caption ? caption : "",
               programName ? programName : "", file, line, notes ? " (notes)" : "");
    // The caption or program name may contain line breaks, which would start a new header line;
    // CopyLine takes them out.
    CopyLine(job->subject, subject, sizeof job->subject);
    if (notes) StrPrintfA(job->notes, sizeof job->notes, "User notes:\r\n%s\r\n", notesUtf8);
    else job->notes[0] = 0;
}

// A state machine in which each pass waits for the reply to the last command and then sends the
// next: helo, mail from, one rcpt to for each recipient, data, the message, quit. A failed wait
// leaves the loop in the state it had reached.
u32 EdMailThread(EdMailJob* job) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!job->host[0] || getaddrinfo(job->host, nullptr, &hints, &found) != 0) return 1;
    int s = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        sockaddr_in to = *reinterpret_cast<sockaddr_in*>(a->ai_addr);
        // The lookup was made without a service, so the port has to be filled in here.
        to.sin_port = htons(u16(job->port));
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) break;
        if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
        close(s);
        s = -1;
    }
    freeaddrinfo(found);
    if (s < 0) return 1;
    // Published so that EdCrashDialog can shut the connection down after its deadline, which wakes
    // a blocked recv.
    job->socket = s;
    if (job->port != 25) Send(s, "\x08", 1);
    EdMailReplyBuffer reply{};
    const char* cursor = g_recipients;
    u32 state = 0;
    bool sent = false;
    while (EdMailWaitReply(state, s, &reply)) {
        // Holds the longest command: a recipient of 511 characters needs 524 bytes with "rcpt
        // to:<", ">\r\n" and the terminator, and there are 544.
        char line[kEdMailHostChars * 4 + 32];
        switch (state) {
            case 0:
                StrPrintfA(line, sizeof line, "helo %s\r\n", g_domain);
                SendText(s, line);
                state = 1;
                break;
            case 1:
                StrPrintfA(line, sizeof line, "mail from:<%s>\r\n", g_sender);
                SendText(s, line);
                cursor = g_recipients;
                state = 2;
                break;
            case 2: {
                while (*cursor == ' ') ++cursor;
                // One recipient is sent per pass. With "a; b" the first pass sends a and stays in
                // state 2; the second skips the space, finds no ";" and moves to state 3.
                const char* semi = std::strchr(cursor, ';');
                const u32 length = semi ? u32(semi - cursor) : u32(std::strlen(cursor));
                StrPrintfA(line, sizeof line, "rcpt to:<%.*s>\r\n", int(length), cursor);
                SendText(s, line);
                if (semi) cursor = semi + 1;
                else state = 3;
                break;
            }
            case 3:
                SendText(s, "data\r\n");
                state = 4;
                break;
            case 4: {
                // Carried from piece to piece, so a dot that opens a piece is doubled only if the
                // piece before it ended a line.
                bool lineStart = true;
                const char* pieces[] = {"From: ", g_sender, " <", g_sender, ">\r\nTo: ", g_recipients,
                                        "\r\nSubject: ", job->subject,
                                        "\r\nContent-Type: text/plain; charset=\"utf-8\"", "\r\n\r\n",
                                        job->reportText, "\r\n*--> Email from <--*\r\n", job->replyAddress,
                                        "\r\n\r\n", job->notes};
                for (const char* piece : pieces) SendStuffed(s, piece, &lineStart);
                // Sent without stuffing, because this lone dot is the end mark of the message.
                SendText(s, "\r\n.\r\n");
                state = 5;
                break;
            }
            default:
                SendText(s, "quit\r\n");
                sent = true;
                break;
        }
        // The break inside the switch leaves only the switch.
        if (sent) break;
    }
    // A relay that closes once the message is down has it.
    if (state == 5) sent = true;
    // Cleared before the close, since the system may then give the same number to another
    // descriptor.
    job->socket = -1;
    close(s);
    return sent ? 0 : 1;
}

namespace IEdMail {

// The result is -1 while the thread runs, then EdMailThread's 0 or 1. It is stored after the last
// use of the job.
struct Sending {
    EdMailJob job;
    std::atomic<int> result{-1};
};

void* MailThreadMain(void* arg) {
    Sending* s = static_cast<Sending*>(arg);
    s->result = int(EdMailThread(&s->job));
    return nullptr;
}

// The dialog texts mark shortcut keys with "&": "&Send" becomes "Send".
std::string WithoutAmpersand(const char* text) {
    std::string out;
    for (; text && *text; ++text)
        if (*text != '&') out += *text;
    return out;
}

}  // namespace IEdMail

u32 EdCrashDialog(const char* programName, const char* caption, const char* sourceFile, u32 line, u32,
                  const char* reportText) {
    if (!g_relay[0] || host::DisplayGetKind() != host::DisplayKind::Sdl) return 0;
    const std::string text = std::string(EdGetDialogText(2)) + "\n\n" + EdGetDialogText(3);
    const u32 chosen = host::MessageShow(text, programName ? programName : "",
                                         {WithoutAmpersand(EdGetDialogText(0)), EdGetDialogText(1)}, 0);
    // Button 0 is the one that sends.
    if (chosen != 0) return 0;
    // Lives until the process ends: a thread past its deadline may still use it.
    static Sending sending;
    // No notes are passed and no reply address is asked for, so the mail names the fixed sender.
    EdMailPrepare(&sending.job, programName, g_relay, caption, sourceFile, line, "", reportText, false);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, MailThreadMain, &sending) != 0) {
        host::MessageShow(EdGetDialogText(7), programName ? programName : "", {"OK"}, 0);
        return 0;
    }
    // Polls every 50 ms, at most 1200 times for the limit of 60000 ms.
    for (u32 waited = 0; sending.result < 0 && waited < kEdMailTimeLimitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ok = sending.result == 0;
    if (sending.result < 0) {
        // No thread kill: its socket is shut down and it is left to end.
        if (sending.job.socket >= 0) shutdown(sending.job.socket, SHUT_RDWR);
        pthread_detach(thread);
    } else {
        pthread_join(thread, nullptr);
    }
    // Text 6 reports success; text 7 covers a failure and a missed deadline alike.
    host::MessageShow(EdGetDialogText(ok ? 6 : 7), programName ? programName : "", {"OK"}, 0);
    return 0;
}
