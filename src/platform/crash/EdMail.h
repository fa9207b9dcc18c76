#pragma once
// The crash dialog and the report mail: after a fatal report, the user may send
// it to the crash-report relay. The relay, the sender and the recipients are
// settings, empty by default: without a relay (or without a display) nothing
// is offered or sent. Nothing here uses the heap layer or the log.

#include "base/rtl/Types.h"

constexpr u32 kEdMailHostChars = 128;
constexpr u32 kEdMailSubjectChars = 512;
constexpr u32 kEdMailNotesChars = 1554;
constexpr u32 kEdMailReplyBuffer = 1461;
constexpr u32 kEdMailTimeLimitMs = 60000;

// The settings: relay "host:port" (port 25 without one), the sender's address
// and mail domain, and the recipients separated by ";".
void EdMailSetRelay(const char* relay);
void EdMailSetSender(const char* address, const char* domain);
void EdMailSetRecipients(const char* list);

struct EdMailJob {
    const char* reportText;
    u32 port;
    char host[kEdMailHostChars];
    char replyAddress[kEdMailHostChars];
    char subject[kEdMailSubjectChars];
    char notes[kEdMailNotesChars];
    int socket;  // -1 while not connected
};

// Received text not yet used, terminated.
struct EdMailReplyBuffer {
    char text[kEdMailReplyBuffer];
    u32 used;
};

// Fills the job. The reply address is the fixed sender unless includeReply.
void EdMailPrepare(EdMailJob* job, const char* programName, const char* server, const char* caption,
                   const char* sourceFile, u32 line, const char* notesUtf8, const char* report, bool includeReply);
// The SMTP dialogue. 0 sent, 1 failed.
u32 EdMailThread(EdMailJob* job);
// Waits for a reply line matching the state's pattern. 1 matched; 0 the peer
// closed or failed first.
u32 EdMailWaitReply(u32 state, int socket, EdMailReplyBuffer* buffer);

// Offers to send the report (texts 2 and 3, buttons 0 and 1) when a relay is
// set and a display is present, sends it and says how it went. -> 0.
u32 EdCrashDialog(const char* programName, const char* caption, const char* sourceFile, u32 line,
                  u32 reportCapacity, const char* reportText);
