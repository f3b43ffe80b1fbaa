#pragma once
// A TCP relay on 127.0.0.1 to a real server that cuts the link (closes every connection
// it carries) once its clients have sent more than a given number of bytes together. It
// stands for a network that goes down in the middle of an upload: afterwards it either
// stays down (new connections are closed at once) until comeBack(), or comes back at once;
// or it goes silent instead of being cut: the connections it carries stay open but carry
// nothing more either way (a radio link that drops every packet), while new connections
// are carried.

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace clipvane::test {

class CuttingRelay {
public:
    enum class AfterCut { StaysDown, ComesBack, GoesSilent };

    CuttingRelay(quint32 serverPort, qint64 cutAfterClientBytes,
                 AfterCut afterCut = AfterCut::StaysDown)
        : m_serverPort(serverPort), m_cutAfter(cutAfterClientBytes), m_afterCut(afterCut)
    {
        m_listener = listenOnLoopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    quint32 port() const { return m_port; }
    bool cut() const { return m_cut; }
    // New connections are carried again, on the same port.
    void comeBack() { m_down = false; }
    // Bytes the clients sent to the server, over every connection.
    qint64 clientBytes() const { return m_clientBytes; }
    // Connections accepted, before and after the cut.
    int connections() const { return m_connections; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool silent = false; // what arrives is dropped
    };

    static void closePair(const Pair& pair)
    {
        ::shutdown(pair.client, SHUT_RDWR);
        ::close(pair.client);
        ::close(pair.server);
    }

    void run()
    {
        std::vector<Pair> pairs;
        char buffer[16384];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Pair& pair : pairs) {
                fds.push_back({pair.client, POLLIN, 0});
                fds.push_back({pair.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            const size_t first = 1;
            {
                if (fds[0].revents) {
                    const int client = ::accept(m_listener, nullptr, nullptr);
                    const int server =
                        client >= 0 && !m_down ? connectToLoopback(m_serverPort) : -1;
                    if (server >= 0) {
                        pairs.push_back({client, server});
                        ++m_connections;
                    } else if (client >= 0) {
                        ::close(client);
                    }
                }
            }
            std::vector<size_t> ended;
            bool cutNow = false;
            for (size_t i = 0; i + first < fds.size() && i / 2 < pairs.size() && !cutNow; i += 2) {
                const Pair& pair = pairs[i / 2];
                bool over = false;
                if (fds[first + i].revents) {
                    const ssize_t n = ::read(pair.client, buffer, sizeof buffer);
                    if (n <= 0) {
                        over = true;
                    } else if (pair.silent) {
                    } else {
                        if (!m_cut && m_clientBytes + n > m_cutAfter) {
                            cutNow = true;
                            break;
                        }
                        m_clientBytes += n;
                        over = ::write(pair.server, buffer, static_cast<size_t>(n)) != n;
                    }
                }
                if (!over && fds[first + i + 1].revents) {
                    const ssize_t n = ::read(pair.server, buffer, sizeof buffer);
                    over = n <= 0 || (!pair.silent &&
                                      ::write(pair.client, buffer, static_cast<size_t>(n)) != n);
                }
                if (over)
                    ended.push_back(i / 2);
            }
            if (cutNow && m_afterCut == AfterCut::GoesSilent) {
                m_cut = true;
                for (Pair& pair : pairs)
                    pair.silent = true;
                continue;
            }
            if (cutNow) {
                m_cut = true;
                for (const Pair& pair : pairs)
                    closePair(pair);
                pairs.clear();
                m_down = m_afterCut == AfterCut::StaysDown;
                continue;
            }
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                closePair(pairs[*it]);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
            }
        }
        for (const Pair& pair : pairs)
            closePair(pair);
    }

    quint32 m_serverPort;
    qint64 m_cutAfter;
    AfterCut m_afterCut;
    int m_listener = -1;
    quint32 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_down{false};
    std::atomic<qint64> m_clientBytes{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace clipvane::test
