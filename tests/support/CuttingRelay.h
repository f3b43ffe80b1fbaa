#pragma once
// A TCP relay on 127.0.0.1 for one connection to a real server, which cuts the link
// (closes both sides) once the client has sent more than a given number of bytes. It
// stands for a network that goes down in the middle of an upload.

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace clipvane::test {

class CuttingRelay {
public:
    CuttingRelay(quint32 serverPort, qint64 cutAfterClientBytes)
        : m_serverPort(serverPort), m_cutAfter(cutAfterClientBytes)
    {
        m_listener = listenOnLoopback(1, m_port);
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

private:
    void run()
    {
        int client = -1;
        while (!m_stop && client < 0) {
            pollfd pfd{m_listener, POLLIN, 0};
            if (::poll(&pfd, 1, 50) == 1)
                client = ::accept(m_listener, nullptr, nullptr);
        }
        if (client < 0)
            return;
        const int server = connectToLoopback(m_serverPort);
        if (server < 0) {
            ::close(client);
            return;
        }
        qint64 fromClient = 0;
        char buffer[16384];
        while (!m_stop) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                fromClient += n;
                if (fromClient > m_cutAfter) {
                    m_cut = true;
                    break;
                }
                if (::write(server, buffer, static_cast<size_t>(n)) != n)
                    break;
            }
            if (fds[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0 || ::write(client, buffer, static_cast<size_t>(n)) != n)
                    break;
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    quint32 m_serverPort;
    qint64 m_cutAfter;
    int m_listener = -1;
    quint32 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};

} // namespace clipvane::test
