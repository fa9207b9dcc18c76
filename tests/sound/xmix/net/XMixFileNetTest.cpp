// Net streams against the scripted loopback server: addresses, requests,
// redirects, statuses, chunked and ICY bodies, seeking, and every bound.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sound/xmix/net/XMixLoopServer.h"
#include "host/net/HostNet.h"
#include "sound/xmix/net/xmix_file_net.h"
#include "sound/xmix/xmix_metadata.h"

namespace {

using xmixtest::Exchange;
using xmixtest::LoopServer;

struct NetScope {
    explicit NetScope(u32 timeoutMs = 2000) { XMixNetSetTimeoutForTest(timeoutMs); }
    ~NetScope() {
        XMixNetSetTimeoutForTest(0);
        XMixNetSetProxy(nullptr, 0, nullptr);
    }
};

// A net file opened on an address; closed and freed at the end.
struct Stream {
    explicit Stream(const std::string& address) {
        file = XMixFileCreate<XMixNetFile>();
        XMixNetFileInit(file);
        result = XMixFileOpen(file, address.c_str(), 0, false, nullptr);
    }
    ~Stream() {
        if (result == kXMixOk) XMixFileClose(file);
        XMixFileFree(file);
    }
    // The audio as the kind serves it, until the end or an error.
    std::string readAll(u32 piece = 1000, XMixResult* last = nullptr) {
        std::string out;
        std::vector<char> buffer(piece);
        XMixResult r = kXMixOk;
        for (int guard = 0; guard < 100000 && r == kXMixOk; ++guard) {
            u32 got = 0;
            r = file->reallyRead(buffer.data(), piece, &got);
            out.append(buffer.data(), got);
        }
        if (last) *last = r;
        return out;
    }
    std::string tag(const char* name) {
        XMixTagList* list = nullptr;
        file->getTags(&list);
        std::string found = "<none>";
        for (XMixTag* t = list->next; t != list; t = t->next) {
            if (std::string(t->name) == name) found = static_cast<const char*>(t->data);
        }
        return found;
    }
    s32 tagCount() {
        XMixTagList* list = nullptr;
        file->getTags(&list);
        s32 n = 0;
        XMixTagListGetCount(list, &n, nullptr);
        return n;
    }
    XMixNetFile* file = nullptr;
    XMixResult result = kXMixErrInternal;
};

std::string Ok(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

std::string Body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
    return s;
}

// An ICY body: blocks of interval audio bytes, each followed by a metadata block.
std::string Icy(const std::string& audio, size_t interval, const std::vector<std::string>& metadata) {
    std::string out;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += interval, ++block) {
        out += audio.substr(at, interval);
        if (at + interval > audio.size()) break;
        std::string m = block < metadata.size() ? metadata[block] : "";
        m.resize((m.size() + 15) / 16 * 16, '\0');
        out += char(m.size() / 16);
        out += m;
    }
    return out;
}

TEST(XMixNetStream, ParsesAddresses) {
    struct Case {
        const char* address;
        XMixResult result;
        const char* host;
        u32 port;
        const char* path;
        bool mms;
        const char* credentials;
    } cases[] = {
        {"HTTP://Example.com/a.mp3", kXMixOk, "Example.com", 80, "/a.mp3", false, ""},
        {"http:\\\\host:8000", kXMixOk, "host", 8000, "/", false, ""},
        {"http://user:pw@host:8000/live", kXMixOk, "host", 8000, "/live", false, "dXNlcjpwdw=="},
        {"http://host/   ", kXMixOk, "host", 80, "/", false, ""},
        {"http://host/a b\t\n", kXMixOk, "host", 80, "/a b", false, ""},
        {"mms://host/x", kXMixOk, "host", 80, "/x", true, ""},
        {"ftp://host/x", kXMixErrInvalidParam, "", 0, "", false, ""},
        {"http://host:70000/x", kXMixErrInvalidParam, "", 0, "", false, ""},
        {"http://host:0/x", kXMixErrInvalidParam, "", 0, "", false, ""},
        {"http://host:/x", kXMixErrInvalidParam, "", 0, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        char host[256] = {}, path[256] = {}, credentials[4096] = {};
        u32 port = 0;
        bool mms = false;
        ASSERT_EQ(XMixNetParseUrl(c.address, host, credentials, &port, path, &mms), c.result);
        if (c.result != kXMixOk) continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(path, c.path);
        EXPECT_EQ(mms, c.mms);
        EXPECT_STREQ(credentials, c.credentials);
    }
    char host[256], path[256];
    u32 port = 0;
    const std::string longHost = "http://" + std::string(300, 'h') + "/";
    EXPECT_EQ(XMixNetParseUrl(longHost.c_str(), host, nullptr, &port, path, nullptr), kXMixErrInvalidParam);
    const std::string longPath = "http://h/" + std::string(260, 'p');
    EXPECT_EQ(XMixNetParseUrl(longPath.c_str(), host, nullptr, &port, path, nullptr), kXMixErrInvalidParam);
}

TEST(XMixNetStream, TheRequestCarriesPathHostAndCredentials) {
    NetScope scope;
    LoopServer server({Exchange{Ok("Content-Length: 5\r\n", "hello")}});
    Stream s("HTTP://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/live");
    ASSERT_EQ(s.result, kXMixOk);
    EXPECT_EQ(s.readAll(), "hello");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: XMix/22.2\r\nIcy-MetaData:1\r\n"
              "Authorization: Basic dXNlcjpzZWNyZXQ=\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(s.file->serverKind, kXMixNetServerHttp);
}

TEST(XMixNetStream, IcyServersGiveTagsHintsAndMetadataEvery8192Bytes) {
    NetScope scope;
    const std::string audio = Body(8192 * 4 + 100);
    const std::string body = Icy(audio, 8192, {"StreamTitle='Artist - Song';StreamUrl='http://x/';", "",
                                               "StreamTitle='Solo';", "StreamTitle='no end'"});
    LoopServer server({Exchange{"ICY 200 OK\r\nicy-metaint:8192\r\nicy-name:Radio One\r\nicy-br: 128\r\n\r\n" + body}});
    Stream s(server.url("/stream"));
    ASSERT_EQ(s.result, kXMixOk);
    EXPECT_EQ(s.file->serverKind, kXMixNetServerIcy);
    EXPECT_EQ(s.file->formatHint, kXMixNetHintMpeg);
    EXPECT_EQ(s.tag("icy-name"), "Radio One");
    EXPECT_EQ(s.tag("icy-br"), "128");
    // No read crosses a metadata block.
    std::string got;
    char buffer[10000];
    u32 n = 0;
    ASSERT_EQ(s.file->reallyRead(buffer, sizeof(buffer), &n), kXMixOk);
    EXPECT_EQ(n, 4096u);
    got.append(buffer, n);
    ASSERT_EQ(s.file->reallyRead(buffer, sizeof(buffer), &n), kXMixOk);
    EXPECT_EQ(n, 4096u);
    got.append(buffer, n);
    EXPECT_EQ(s.tag("ARTIST"), "<none>");
    ASSERT_EQ(s.file->reallyRead(buffer, 10, &n), kXMixOk);
    got.append(buffer, n);
    EXPECT_EQ(s.tag("ARTIST"), "Artist");
    EXPECT_EQ(s.tag("TITLE"), "Song");
    EXPECT_EQ(s.tag("StreamUrl"), "http://x/");
    XMixResult last = kXMixOk;
    got += s.readAll(3000, &last);
    EXPECT_EQ(last, kXMixErrFileEof);
    EXPECT_EQ(got, audio);
    // "Solo" replaced the artist; the title without its closing "';" added nothing.
    EXPECT_EQ(s.tag("ARTIST"), "Solo");
}

TEST(XMixNetStream, MetadataValues) {
    NetScope scope;
    struct Case {
        const char* block;
        const char* artist;
        const char* title;
    } cases[] = {
        {"StreamTitle='';", "", "<none>"},
        {"StreamTitle=';", "", "<none>"},
        {"StreamTitle='A - B - C';", "A", "B - C"},
        {"StreamTitle='unterminated", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string audio = Body(64);
        LoopServer server({Exchange{"ICY 200 OK\r\nicy-metaint:32\r\n\r\n" + Icy(audio, 32, {c.block})}});
        Stream s(server.url());
        ASSERT_EQ(s.result, kXMixOk);
        EXPECT_EQ(s.readAll(), audio);
        EXPECT_EQ(s.tag("ARTIST"), c.artist);
        EXPECT_EQ(s.tag("TITLE"), c.title);
    }
}

TEST(XMixNetStream, ChunkedBodiesArriveBackToBack) {
    NetScope scope;
    LoopServer server({Exchange{Ok("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n6;ext\r\n world\r\n0\r\n\r\n")}});
    Stream s(server.url("/a.ogg"));
    ASSERT_EQ(s.result, kXMixOk);
    EXPECT_EQ(s.file->formatHint, kXMixNetHintOgg);
    XMixResult last = kXMixOk;
    EXPECT_EQ(s.readAll(4, &last), "hello world");
    EXPECT_EQ(last, kXMixErrFileEof);
}

TEST(XMixNetStream, Redirects) {
    NetScope scope;
    const Exchange self{"HTTP/1.1 302 Found\r\nX-Other: 1\r\nLocation: http://127.0.0.1:{port}/again\r\n\r\n"};
    std::vector<Exchange> sixteen(16, self);
    sixteen.push_back(Exchange{Ok("Content-Length: 2\r\n", "ok")});
    LoopServer hops(sixteen);
    {
        Stream s(hops.url("/first"));
        ASSERT_EQ(s.result, kXMixOk);
        EXPECT_EQ(s.readAll(), "ok");
        const std::vector<std::string> requests = hops.requests();
        ASSERT_EQ(requests.size(), 17u);
        EXPECT_EQ(requests[16].substr(0, 20), "GET /again HTTP/1.1\r");
    }
    LoopServer endless({self});
    {
        Stream s(endless.url());
        EXPECT_EQ(s.result, kXMixErrHttp);
        EXPECT_EQ(endless.requests().size(), 17u);
    }
    struct Case {
        const char* answer;
        XMixResult result;
    } cases[] = {
        {"HTTP/1.1 303 See Other\r\nlocation: http://x/\r\n\r\n", kXMixErrHttp},  // no "Location: "
        {"HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1/\r\n\r\n", kXMixErrUnsupported},
        // A location of only a path keeps the host and its port.
        {"HTTP/1.1 305 Use Proxy\r\nLocation: /there\r\n\r\n", kXMixOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        LoopServer server({Exchange{c.answer}, Exchange{Ok("Content-Length: 1\r\n", "!")}});
        Stream s(server.url());
        EXPECT_EQ(s.result, c.result);
    }
}

TEST(XMixNetStream, CredentialsStayWithTheirHost) {
    NetScope scope;
    LoopServer target({Exchange{Ok("Content-Length: 1\r\n", "!")}});
    const std::string port = std::to_string(target.port());
    struct Case {
        const char* host;
        bool credentials;
    } cases[] = {{"127.0.0.1", true}, {"localhost", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        LoopServer first({Exchange{std::string("HTTP/1.1 302 Found\r\nLocation: http://") + c.host + ":" + port +
                                   "/x\r\n\r\n"}});
        Stream s("http://me:pw@127.0.0.1:" + std::to_string(first.port()) + "/");
        ASSERT_EQ(s.result, kXMixOk);
        const std::vector<std::string> requests = target.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().find("Authorization: Basic bWU6cHc=") != std::string::npos, c.credentials);
        EXPECT_NE(requests.back().find(std::string("Host: ") + c.host + "\r\n"), std::string::npos);
        EXPECT_NE(first.requests().at(0).find("Authorization: Basic bWU6cHc="), std::string::npos);
    }
}

TEST(XMixNetStream, StatusesAndMalformedResponses) {
    NetScope scope;
    struct Case {
        std::string answer;
        XMixResult result;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", kXMixErrFileNotFound},
        {"HTTP/1.1 401 No\r\n\r\n", kXMixErrHttpAccess},
        {"HTTP/1.0 403 No\r\n\r\n", kXMixErrHttpAccess},
        {"HTTP/1.1 407 Proxy\r\n\r\n", kXMixErrHttpProxyAuth},
        {"HTTP/1.1 408 Timeout\r\n\r\n", kXMixErrHttpTimeout},
        {"HTTP/1.1 503 Busy\r\n\r\n", kXMixErrHttpServer},
        {"HTTP/1.1 418 Teapot\r\n\r\n", kXMixErrHttp},
        {"SIP/2.0 200 OK\r\n\r\n", kXMixErrInvalidParam},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", kXMixErrInvalidParam},
        {"HTTP/1.1 200 OK\r\nicy-metaint:99999999999\r\n\r\n", kXMixErrInvalidParam},
        {"HTTP/1.1 200 OK\r\n" + [] {
             std::string h;
             for (int i = 0; i < 10000; ++i) h += "X-Filler: " + std::to_string(i) + "\r\n";
             return h;
         }() + "\r\n",
         kXMixErrInvalidParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 60));
        LoopServer server({Exchange{c.answer}});
        Stream s(server.url());
        EXPECT_EQ(s.result, c.result);
    }
}

TEST(XMixNetStream, LengthsAndIntervalsAsWritten) {
    NetScope scope;
    {
        // Lower case is not recognised: no length, no kind, so the MPEG hint and a read to the close.
        LoopServer server({Exchange{"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcdef"}});
        Stream s(server.url("/x.ogg"));
        ASSERT_EQ(s.result, kXMixOk);
        EXPECT_EQ(s.file->serverKind, kXMixNetServerUnknown);
        EXPECT_EQ(s.file->formatHint, kXMixNetHintMpeg);
        EXPECT_EQ(s.readAll(), "abcdef");
    }
    {
        // A length cuts the body; a negative interval means no metadata.
        LoopServer server({Exchange{Ok("Content-Length: 3\r\nicy-metaint: -5\r\n", "abcdef")}});
        Stream s(server.url("/x.mp3"));
        ASSERT_EQ(s.result, kXMixOk);
        EXPECT_EQ(s.file->metaInterval, 0u);
        EXPECT_EQ(s.file->formatHint, kXMixNetHintMpeg);
        EXPECT_EQ(s.readAll(), "abc");
    }
    {
        std::string headers;
        for (int i = 0; i < 100; ++i) headers += "icy-genre: g" + std::to_string(i) + "\r\n";
        LoopServer server({Exchange{"ICY 200 OK\r\n" + headers + "\r\n"}});
        Stream s(server.url());
        ASSERT_EQ(s.result, kXMixOk);
        EXPECT_EQ(s.tagCount(), 64);
    }
}

TEST(XMixNetStream, ChunkSizesAreBounded) {
    NetScope scope;
    LoopServer server({Exchange{Ok("Transfer-Encoding: chunked\r\n", "00000000000000000005\r\nhello\r\n0\r\n\r\n")}});
    Stream s(server.url());
    ASSERT_EQ(s.result, kXMixOk);
    XMixResult last = kXMixOk;
    EXPECT_EQ(s.readAll(100, &last), "");
    EXPECT_EQ(last, kXMixErrInvalidParam);
}

TEST(XMixNetStream, SeekingForwardDropsBytesAndMetadata) {
    NetScope scope;
    const std::string audio = Body(300);
    LoopServer server({Exchange{"ICY 200 OK\r\nicy-metaint:100\r\n\r\n" +
                                Icy(audio, 100, {"StreamTitle='one';", "StreamTitle='two';"})}});
    Stream s(server.url());
    ASSERT_EQ(s.result, kXMixOk);
    char buffer[10];
    u32 n = 0;
    ASSERT_EQ(s.file->reallyRead(buffer, 10, &n), kXMixOk);
    EXPECT_EQ(XMixNetSeek(s.file, 10), kXMixOk);
    EXPECT_EQ(XMixNetSeek(s.file, 250), kXMixOk);
    EXPECT_EQ(s.tag("ARTIST"), "<none>");  // blocks dropped by a seek make no tags
    EXPECT_EQ(XMixNetSeek(s.file, 200), kXMixErrFileCouldNotSeek);
    EXPECT_EQ(s.readAll(), audio.substr(250));
}

TEST(XMixNetStream, AddressesNotSpokenAnswer78BeforeAnythingIsSent) {
    NetScope scope;
    LoopServer server({Exchange{Ok("Content-Length: 1\r\n", "!")}});
    for (const char* scheme : {"mms://", "https://", "HTTPS:\\\\"}) {
        Stream s(std::string(scheme) + "user:pw@127.0.0.1:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(s.result, kXMixErrUnsupported) << scheme;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(XMixNetStream, AStalledServerEndsAtTheTimeOut) {
    // Long enough for a busy machine to deliver the headers, short for the stall.
    NetScope scope(400);
    LoopServer server({Exchange{Ok("", "ab"), true}});
    Stream s(server.url());
    ASSERT_EQ(s.result, kXMixOk);
    char buffer[10];
    u32 n = 0;
    EXPECT_EQ(s.file->reallyRead(buffer, 10, &n), kXMixErrNetSocket);
    EXPECT_EQ(n, 2u);
    server.stop();
}

TEST(XMixNetStream, CancellingEndsAReadThatWaits) {
    // A long time-out: only the shutdown can end the read with 22.
    NetScope scope(20000);
    LoopServer server({Exchange{Ok("", ""), true}}, 30000);
    Stream s(server.url());
    ASSERT_EQ(s.result, kXMixOk);
    XMixResult result = kXMixOk;
    std::thread reader([&] {
        char buffer[10];
        u32 n = 0;
        result = s.file->reallyRead(buffer, 10, &n);
    });
    EXPECT_EQ(XMixFileCancel(s.file), kXMixOk);
    reader.join();
    EXPECT_EQ(result, kXMixErrFileEof);
    server.stop();
}

TEST(XMixNetStream, AProxyGetsTheWholeAddressAndItsCredentials) {
    NetScope scope;
    LoopServer proxy({Exchange{Ok("Content-Length: 1\r\n", "!")}});
    XMixNetSetProxy("127.0.0.1", proxy.port(), "cHJveHk6cHc=");
    Stream s("http://radio.invalid:8000/live");
    ASSERT_EQ(s.result, kXMixOk);
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string request = proxy.requests()[0];
    EXPECT_EQ(request.substr(0, 51), "GET http://radio.invalid:8000/live HTTP/1.1\r\nHost: ");
    EXPECT_NE(request.find("Proxy-Authorization: Basic cHJveHk6cHc=\r\n"), std::string::npos);
}

}  // namespace
