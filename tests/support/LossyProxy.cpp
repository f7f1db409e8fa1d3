/*
 * Accepts each connection on a loopback port, opens a matching connection to the test server and
 * gives the pair a relay thread that copies bytes both ways until either side closes or the proxy
 * stops. The relays read the atomic switches on every pass, so a test can flip them while
 * connections are open. The one byte written to the stop pipe is never read, so it stays readable
 * and wakes the acceptor and every relay at once.
 */
#include "tests/support/LossyProxy.h"

#include "tests/support/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Returns a socket connected to the test server's port on loopback, or -1 when the connection is
// refused; the caller then drops the client it was meant for.
int ConnectToServer()
{
    const TestServer& s = TestServer::get();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(s.port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

LossyProxy::LossyProxy()
{
    if (::pipe(m_stopPipe) != 0)
        throw std::runtime_error("pipe failed");
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 8) != 0)
        throw std::runtime_error("proxy cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void LossyProxy::connect(PgConnection& connection, const QString& database) const
{
    const TestServer& s = TestServer::get();
    connection.setServer(QStringLiteral("127.0.0.1"));
    // Uses the test server's user and password but the relay's port, so the program's traffic
    // passes through the proxy.
    connection.setPort(m_port);
    connection.setUserName(s.user);
    connection.setPassword(s.password);
    connection.setDatabase(database);
    connection.open();
}

LossyProxy::~LossyProxy()
{
    const char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    // The acceptor is joined first, so no relay is added while m_relays is walked.
    m_acceptor.join();
    for (std::thread& t : m_relays)
        t.join();
    ::close(m_listen);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void LossyProxy::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = ConnectToServer();
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_relays.emplace_back([this, client, server] { relay(client, server); });
    }
}

namespace {

// libpq's cancel request: length 16, then the request code 80877102.
bool IsCancelRequest(const char* data, ssize_t size)
{
    // Fewer than 8 bytes cannot hold both the length and the code, so they never count as a cancel
    // request.
    if (size < 8)
        return false;
    uint32_t code = 0;
    std::memcpy(&code, data + 4, sizeof code);
    return ntohl(code) == 80877102U;
}

} // namespace

void LossyProxy::relay(int client, int server)
{
    char buffer[65536];
    // Only the first read of a connection is checked for a cancel request.
    bool first = true;
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // With the black hole on, only the stop pipe is watched; the 50 ms timeout still brings
        // each pass round to check the flag again.
        if (m_blackHole) {
            fds[0].events = 0;
            fds[1].events = 0;
        }
        if (::poll(fds, 3, 50) < 0)
            continue;
        if (fds[2].revents)
            break;
        if (m_blackHole)
            continue;
        if (fds[0].revents) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            // With a delay set, the client is closed at once and the request is forwarded only
            // after the sleep; the server's close is then awaited below.
            if (first && IsCancelRequest(buffer, n)) {
                ++m_cancels;
                if (const int delay = m_cancelDelayMs; delay > 0) {
                    // The sender takes the closed connection as the request done.
                    ::close(client);
                    client = -1;
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                }
            }
            first = false;
            // Bytes are logged before forwarding, so sent() shows them even when the write fails.
            if (n > 0) {
                std::lock_guard lock(m_sentMutex);
                m_sent.append(buffer, n);
            }
            if (n <= 0 || ::write(server, buffer, static_cast<size_t>(n)) != n)
                break;
            if (client < 0) {
                // The server closes the connection once it has passed the request on.
                char rest = 0;
                while (::read(server, &rest, 1) > 0) {
                }
                break;
            }
        }
        if (fds[1].revents) {
            // exchange lets only one relay, the first to see server data, lose an answer for each
            // call of loseNextAnswer.
            if (m_loseAnswer.exchange(false)) {
                // The server has begun to answer, so it has done the work; the answer never
                // arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ++m_lost;
                break;
            }
            const ssize_t n = ::read(server, buffer, sizeof buffer);
            if (n <= 0 || ::write(client, buffer, static_cast<size_t>(n)) != n)
                break;
        }
    }
    // client is already closed and set to -1 when a delayed cancel request was passed on.
    if (client >= 0)
        ::close(client);
    ::close(server);
}
