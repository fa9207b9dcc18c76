#pragma once
// A small scripted HTTP/ICY server on 127.0.0.1 for the net stream tests: one
// script per connection (the last repeats), each request recorded. It sends
// at most a set number of bytes and closes every connection at its deadline,
// so no test can hang on it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xmixtest {

// A port of 127.0.0.1 that nobody listened on a moment ago.
inline unsigned LoopFreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    socklen_t len = sizeof(at);
    getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len);
    close(probe);
    return ntohs(at.sin_port);
}

struct Exchange {
    std::string answer;            // status line, headers and body as sent; "{port}" becomes the server's port
    bool stall = false;            // keep the connection open after the answer, until stopped
    size_t maxBytes = 8u << 20;    // sends no more than this
};

class LoopServer {
public:
    explicit LoopServer(std::vector<Exchange> script, int deadlineMs = 4000)
        : m_script(std::move(script)), m_deadline(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(deadlineMs)) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        socklen_t len = sizeof(at);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &len);
        m_port = ntohs(at.sin_port);
        listen(m_listener, 8);
        m_thread = std::thread([this] { run(); });
    }
    ~LoopServer() {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    unsigned port() const { return m_port; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }
    // Ends stalled connections now.
    void stop() { m_stop = true; }

private:
    bool late() const { return m_stop || std::chrono::steady_clock::now() > m_deadline; }

    bool wait(int fd, short events) {
        pollfd p = {fd, events, 0};
        while (!late()) {
            if (poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }

    void run() {
        size_t served = 0;
        while (!late()) {
            if (!wait(m_listener, POLLIN)) break;
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            Exchange e = m_script[std::min(served++, m_script.size() - 1)];
            for (size_t at; (at = e.answer.find("{port}")) != std::string::npos;) {
                e.answer.replace(at, 6, std::to_string(m_port));
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && wait(fd, POLLIN)) {
                const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_requests.push_back(request);
            }
            const size_t total = std::min(e.answer.size(), e.maxBytes);
            for (size_t sent = 0; sent < total && wait(fd, POLLOUT);) {
                const ssize_t n = send(fd, e.answer.data() + sent, total - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            if (e.stall) {
                while (!late()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            close(fd);
        }
    }

    std::vector<Exchange> m_script;
    std::chrono::steady_clock::time_point m_deadline;
    int m_listener = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace xmixtest
