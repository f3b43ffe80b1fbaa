#pragma once
// A TCP relay on 127.0.0.1 that forwards every connection to a server port and delays
// each direction by a fixed time, as a long network link would. The kernel here has no
// traffic shaping, so the transfer benchmark measures round trips through this instead.

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace clipvane::bench {

class DelayRelay {
public:
    DelayRelay(quint32 serverPort, std::chrono::milliseconds delayEachWay)
        : m_serverPort(serverPort), m_delay(delayEachWay)
    {
        m_listener = test::listenOnLoopback(8, m_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~DelayRelay()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& thread : m_pipes)
            thread.join();
        for (const int socket : m_sockets)
            ::close(socket);
        ::close(m_listener);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    quint32 port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;

    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes; // empty: the reading side has closed
    };

    // One direction: a reader that stamps what it reads and a writer that sends it once
    // the delay has passed, so the link keeps many bytes in flight like a real one.
    struct Direction {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
    };

    void acceptLoop()
    {
        while (!m_stop) {
            pollfd pfd{m_listener, POLLIN, 0};
            if (::poll(&pfd, 1, 50) != 1)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = test::connectToLoopback(m_serverPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto up = std::make_shared<Direction>();
            auto down = std::make_shared<Direction>();
            m_pipes.emplace_back([this, client, up] { readInto(client, *up); });
            m_pipes.emplace_back([this, server, up] { writeFrom(server, *up); });
            m_pipes.emplace_back([this, server, down] { readInto(server, *down); });
            m_pipes.emplace_back([this, client, down] { writeFrom(client, *down); });
            m_sockets.push_back(client);
            m_sockets.push_back(server);
        }
    }

    void readInto(int from, Direction& direction)
    {
        std::vector<char> buffer(256 * 1024);
        while (true) {
            pollfd pfd{from, POLLIN, 0};
            const int polled = ::poll(&pfd, 1, 50);
            if (m_stop)
                break;
            if (polled != 1)
                continue;
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            std::lock_guard lock(direction.mutex);
            direction.chunks.push_back(
                {Clock::now() + m_delay, std::vector<char>(buffer.begin(), buffer.begin() + n)});
            direction.ready.notify_one();
        }
        std::lock_guard lock(direction.mutex);
        direction.chunks.push_back({Clock::now() + m_delay, {}});
        direction.ready.notify_one();
    }

    void writeFrom(int to, Direction& direction)
    {
        while (true) {
            Chunk chunk;
            {
                std::unique_lock lock(direction.mutex);
                direction.ready.wait(lock, [&] { return !direction.chunks.empty(); });
                chunk = std::move(direction.chunks.front());
                direction.chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            size_t done = 0;
            while (done < chunk.bytes.size()) {
                const ssize_t n =
                    ::send(to, chunk.bytes.data() + done, chunk.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::shutdown(to, SHUT_RDWR);
                    return;
                }
                done += static_cast<size_t>(n);
            }
        }
    }

    quint32 m_serverPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    quint32 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pipes;
    std::vector<int> m_sockets; // closed once every thread has ended
};

} // namespace clipvane::bench
