#pragma once
// A TCP relay on 127.0.0.1 that stands for the network link between the transfer and a
// real server: it forwards every connection to the server's port and delays each
// direction by a fixed time, as a long link would. The kernel here has no traffic
// shaping, so the transfer benchmarks measure their links through this.
//
// A link can also be made worse, as field links are:
//   - a bandwidth cap, shared by all connections of the link, each direction on its own
//     (a bottleneck that serialises what passes it; what waits for it waits in the
//     sockets' buffers, so the sender feels the cap);
//   - cuts: at a fixed interval every open connection is aborted (both ends see a reset,
//     as from a router that lost its state); connections made afterwards are served;
//   - silence: from the moment silence() is called, for the given time, nothing is
//     forwarded and whatever arrives is dropped, the TCP connections staying open; new
//     connections are accepted and get nothing either. Afterwards new connections are
//     served again; those open during the silence stay dead.
// It counts the bytes forwarded each way and notes when connections arrive.

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace clipvane::bench {

// What the link between client and server is like.
struct LinkShape {
    std::chrono::milliseconds delayEachWay{0};
    // Bytes per second through each direction, all connections together; 0: no cap.
    qint64 bytesPerSecond = 0;
    // Every open connection is aborted this often, counted from the relay's start; 0:
    // never.
    std::chrono::milliseconds cutEvery{0};
};

class DelayRelay {
public:
    using Clock = std::chrono::steady_clock;

    DelayRelay(quint32 serverPort, std::chrono::milliseconds delayEachWay)
        : DelayRelay(serverPort, LinkShape{delayEachWay})
    {
    }
    DelayRelay(quint32 serverPort, LinkShape shape)
        : m_serverPort(serverPort), m_shape(shape), m_up(shape.bytesPerSecond),
          m_down(shape.bytesPerSecond)
    {
        m_listener = test::listenOnLoopback(16, m_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~DelayRelay()
    {
        m_stop = true;
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_linksMutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads)
            thread.join();
        ::close(m_listener);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    quint32 port() const { return m_port; }

    // The link goes silent now for `duration` (see the top of the file).
    void silence(std::chrono::milliseconds duration)
    {
        std::lock_guard lock(m_linksMutex);
        m_silenceEnd = Clock::now() + duration;
        for (const std::shared_ptr<Link>& link : m_links)
            link->dead = true;
    }

    // Bytes forwarded from the clients to the server, and back, so far.
    qint64 bytesFromClients() const { return m_up.forwarded; }
    qint64 bytesToClients() const { return m_down.forwarded; }
    // Connections aborted by the cuts so far.
    int connectionsCut() const { return m_cut; }
    // When each connection was accepted, in order.
    std::vector<Clock::time_point> acceptTimes() const
    {
        std::lock_guard lock(m_linksMutex);
        return m_acceptTimes;
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes; // empty: the reading side has closed
    };

    // One direction of one connection: a reader that stamps what it reads and a writer
    // that sends it once the delay has passed, so the link keeps many bytes in flight
    // like a real one.
    struct Direction {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
    };

    // One direction of the whole link: its bandwidth, shared by every connection.
    struct Bottleneck {
        explicit Bottleneck(qint64 rate) : bytesPerSecond(rate) {}
        const qint64 bytesPerSecond;
        std::mutex mutex;
        Clock::time_point free; // when what is already let through has passed
        std::atomic<qint64> forwarded{0};

        // When `bytes` sent now will have passed the bottleneck, after what is ahead.
        Clock::time_point pass(qint64 bytes)
        {
            std::lock_guard lock(mutex);
            const Clock::time_point start = std::max(free, Clock::now());
            free = start + std::chrono::nanoseconds(bytes * 1000000000 / bytesPerSecond);
            return free;
        }
    };

    // One accepted connection and its connection to the server (-1 for one accepted
    // during a silence). Its sockets are closed by the last of its threads to end, so
    // that no thread (nor a cut) ever uses a closed, possibly reused, descriptor.
    struct Link {
        int client = -1;
        int server = -1;
        std::atomic<bool> dead{false};    // silent: drops everything, forwards nothing
        std::atomic<bool> aborted{false}; // cut: its threads end, its sockets reset
        std::atomic<int> running{0};
        Direction up;   // client to server
        Direction down; // server to client
    };

    // What a cut or the relay's end waits for at most, in slices of this.
    static constexpr int kSliceMs = 50;
    // Under a cap, what is read at once: what one read holds back from the bottleneck.
    static constexpr size_t kCappedRead = 16 * 1024;

    bool over(const Link& link) const { return m_stop || link.aborted; }

    void acceptLoop()
    {
        const bool cuts = m_shape.cutEvery.count() > 0;
        Clock::time_point nextCut = Clock::now() + m_shape.cutEvery;
        while (!m_stop) {
            if (cuts && Clock::now() >= nextCut) {
                cutAll();
                nextCut += m_shape.cutEvery;
            }
            pollfd pfd{m_listener, POLLIN, 0};
            if (::poll(&pfd, 1, 10) != 1)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            auto link = std::make_shared<Link>();
            link->client = client;
            std::lock_guard lock(m_linksMutex);
            m_acceptTimes.push_back(Clock::now());
            if (Clock::now() < m_silenceEnd) {
                // Taken, and left without an answer.
                link->dead = true;
                link->running = 1;
                m_links.push_back(link);
                start(link, [this, link] { readInto(link->client, *link, link->up, m_up); });
                continue;
            }
            link->server = test::connectToLoopback(m_serverPort);
            if (link->server < 0) {
                ::close(client);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(link->server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            link->running = 4;
            m_links.push_back(link);
            start(link, [this, link] { readInto(link->client, *link, link->up, m_up); });
            start(link, [this, link] { writeFrom(link->server, *link, link->up); });
            start(link, [this, link] { readInto(link->server, *link, link->down, m_down); });
            start(link, [this, link] { writeFrom(link->client, *link, link->down); });
        }
    }

    // Runs `work` on a thread of `link` (m_linksMutex held), which counts all its
    // threads in `running` before the first starts; the last one to end closes it.
    template <typename Work> void start(const std::shared_ptr<Link>& link, Work work)
    {
        m_threads.emplace_back([this, link, work] {
            work();
            if (--link->running == 0)
                closeLink(link);
        });
    }

    void closeLink(const std::shared_ptr<Link>& link)
    {
        std::lock_guard lock(m_linksMutex);
        m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
        for (const int socket : {link->client, link->server}) {
            if (socket >= 0)
                ::close(socket);
        }
    }

    // Aborts every open connection: its threads end within a slice and the last one
    // closes its sockets, which were set to reset instead of closing in order.
    void cutAll()
    {
        std::lock_guard lock(m_linksMutex);
        for (const std::shared_ptr<Link>& link : m_links) {
            if (link->aborted.exchange(true))
                continue;
            const linger reset{1, 0};
            for (const int socket : {link->client, link->server}) {
                if (socket >= 0)
                    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ++m_cut;
        }
    }

    void readInto(int from, Link& link, Direction& direction, Bottleneck& bottleneck)
    {
        const bool capped = bottleneck.bytesPerSecond > 0;
        std::vector<char> buffer(capped ? kCappedRead : 256 * 1024);
        while (true) {
            pollfd pfd{from, POLLIN, 0};
            const int polled = ::poll(&pfd, 1, kSliceMs);
            if (over(link))
                break;
            if (polled != 1)
                continue;
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (link.dead)
                continue; // dropped
            Clock::time_point passed = Clock::now();
            if (capped) {
                passed = bottleneck.pass(n);
                std::this_thread::sleep_until(passed);
                if (over(link))
                    break;
            }
            bottleneck.forwarded += n;
            std::lock_guard lock(direction.mutex);
            direction.chunks.push_back({passed + m_shape.delayEachWay,
                                        std::vector<char>(buffer.begin(), buffer.begin() + n)});
            direction.ready.notify_one();
        }
        // A silent connection whose client has gone is of no more use: the whole of it
        // ends (the server's side never reaches the client while the link is silent).
        if (link.dead && from == link.client)
            link.aborted = true;
        std::lock_guard lock(direction.mutex);
        direction.chunks.push_back({Clock::now() + m_shape.delayEachWay, {}});
        direction.ready.notify_one();
    }

    void writeFrom(int to, Link& link, Direction& direction)
    {
        while (!over(link)) {
            Chunk chunk;
            {
                std::unique_lock lock(direction.mutex);
                if (!direction.ready.wait_for(lock, std::chrono::milliseconds(kSliceMs),
                                              [&] { return !direction.chunks.empty(); }))
                    continue;
                chunk = std::move(direction.chunks.front());
                direction.chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (link.dead) {
                if (chunk.bytes.empty())
                    return;
                continue; // a silent link passes nothing on, not even the end
            }
            if (chunk.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            size_t done = 0;
            while (done < chunk.bytes.size() && !over(link)) {
                pollfd pfd{to, POLLOUT, 0};
                if (::poll(&pfd, 1, kSliceMs) != 1)
                    continue;
                const ssize_t n = ::send(to, chunk.bytes.data() + done, chunk.bytes.size() - done,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0) {
                    ::shutdown(to, SHUT_RDWR);
                    return;
                }
                done += static_cast<size_t>(n);
            }
        }
    }

    quint32 m_serverPort;
    LinkShape m_shape;
    Bottleneck m_up;
    Bottleneck m_down;
    int m_listener = -1;
    quint32 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cut{0};
    std::thread m_acceptor;
    mutable std::mutex m_linksMutex;            // guards what follows
    std::vector<std::shared_ptr<Link>> m_links; // open: some thread of theirs still runs
    std::vector<std::thread> m_threads;
    std::vector<Clock::time_point> m_acceptTimes;
    Clock::time_point m_silenceEnd;
};

} // namespace clipvane::bench
