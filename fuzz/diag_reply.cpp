// The diagnostic mode's readers of outside bytes: the web probe's reply (the
// body between its tags) and the command readers' cutting of pipe bytes. The
// body lies inside the reply; the readers hand out every byte once, in order,
// never more than a block without a line break.
#include "net/dn/DiagExec.h"
#include "net/dn/DiagTests.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string body;
    if (DiagHttpBody(text, size, &body)) {
        Check(body.size() + 13 <= size);
        Check(std::string(text, size).find("<body>" + body + "</body>") != std::string::npos);
    }
    // The first byte picks the read sizes; the rest is the pipe's content.
    if (!size) return 0;
    const size_t step = 1 + data[0] * 37u;
    DiagLineReader lines;
    std::string out;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min<size_t>({step, lines.Room(), size - at});
        const std::string part = lines.Feed(text + at, n);
        Check(part.empty() || part.back() == '\n' || part.size() == DiagLineReader::kBlock);
        out += part;
        at += n;
    }
    out += lines.Finish();
    Check(out == std::string(text + 1, size - 1));
    return 0;
}
