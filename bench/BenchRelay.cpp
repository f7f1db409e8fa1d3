#include "bench/BenchRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Lives in memory the relay's process shares with the benchmark program.
struct SharedTally {
    std::atomic<std::uint64_t> connecting{0};
    std::atomic<std::uint64_t> open{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the tally is shared between processes");

SharedTally* tally = nullptr;

// A client may ask for TLS or GSS encryption before its startup message, in a packet of its own
// that the server answers with a single byte: 'S' or 'G' to go on encrypted, 'N' not to.
constexpr std::uint32_t SslRequestCode = 80877103;
constexpr std::uint32_t GssEncRequestCode = 80877104;

std::uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Finds the heads of the messages in one direction of a connection, whatever chunks they come
// in: a head of headSize bytes holds at lengthAt the message's length, which counts itself and
// what follows it.
class Framing {
public:
    Framing(size_t headSize, size_t lengthAt) : m_headSize(headSize), m_lengthAt(lengthAt) {}

    // Reads on from data[at] to the end of the next head, and passes over the rest of its message
    // in the chunks to come; false when size came first.
    bool nextHead(const char* data, size_t size, size_t& at)
    {
        if (m_head.size() == m_headSize)
            m_head.clear();
        while (at < size) {
            if (m_rest > 0) {
                const size_t n = std::min(m_rest, size - at);
                m_rest -= n;
                at += n;
                continue;
            }
            m_head.push_back(data[at++]);
            if (m_head.size() == m_headSize) {
                const std::uint32_t length = BigEndian32(m_head, m_lengthAt);
                const size_t counted = m_headSize - m_lengthAt;
                m_rest = length > counted ? length - counted : 0;
                return true;
            }
        }
        return false;
    }
    const std::string& head() const { return m_head; }
    // Between messages.
    bool atBoundary() const { return m_rest == 0 && (m_head.empty() || m_head.size() == m_headSize); }

private:
    size_t m_headSize;
    size_t m_lengthAt;
    std::string m_head;
    size_t m_rest = 0;
};

// What the relay follows of one connection: who spoke last, and enough of the protocol's
// message boundaries to see where connecting ends (the server's first ReadyForQuery).
class Conversation {
public:
    void fromClient(const char* data, size_t size)
    {
        const std::lock_guard lock(m_mutex);
        m_clientSpoke = true;
        // The untyped packets up to the startup message: their length, then their code.
        for (size_t at = 0; !m_startupSent && m_client.nextHead(data, size, at);) {
            const std::uint32_t code = BigEndian32(m_client.head(), 4);
            if (code == SslRequestCode || code == GssEncRequestCode)
                ++m_oneByteAnswers;
            else
                m_startupSent = true;
        }
    }

    // The server answering after the client spoke is one round trip.
    void fromServer(const char* data, size_t size)
    {
        const std::lock_guard lock(m_mutex);
        if (m_clientSpoke) {
            m_clientSpoke = false;
            ++(m_open ? tally->open : tally->connecting);
        }
        // Typed messages: a type byte, then their length.
        for (size_t at = 0; at < size && !m_open;) {
            if (m_oneByteAnswers > 0 && m_server.atBoundary()) {
                --m_oneByteAnswers;
                if (data[at] == 'S' || data[at] == 'G') {
                    std::fprintf(stderr, "The relay cannot see into an encrypted connection: its "
                                         "connecting round trips count as open ones.\n");
                    m_open = true;
                }
                ++at;
                continue;
            }
            if (m_server.nextHead(data, size, at) && m_server.head()[0] == 'Z')
                m_open = true;
        }
    }

private:
    std::mutex m_mutex;
    bool m_clientSpoke = false;
    bool m_open = false;
    bool m_startupSent = false;
    int m_oneByteAnswers = 0;
    Framing m_client{8, 0};
    Framing m_server{5, 1};
};

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool SendAll(int to, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

timespec Span(Clock::duration span)
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(span, Clock::duration::zero()));
    return {static_cast<time_t>(ns.count() / 1000000000), static_cast<long>(ns.count() % 1000000000)};
}

// Forwards what arrives on from to to, each chunk delay after it arrived (and no earlier than
// delay after notBefore), and shows seen every chunk as it arrives. The reads go on while chunks
// are held, so the delay adds latency and caps no throughput.
template <typename Seen>
void Pump(int from, int to, Clock::duration delay, Clock::time_point notBefore, Seen seen)
{
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool reading = true;
    char buffer[65536];
    for (;;) {
        while (!held.empty() && held.front().first <= Clock::now()) {
            if (!SendAll(to, held.front().second)) {
                shutdown(from, SHUT_RD);
                return;
            }
            held.pop_front();
        }
        if (!reading && held.empty())
            break;
        if (!reading) {
            std::this_thread::sleep_until(held.front().first);
            continue;
        }
        pollfd ready{from, POLLIN, 0};
        const timespec wait = held.empty() ? timespec{} : Span(held.front().first - Clock::now());
        if (ppoll(&ready, 1, held.empty() ? nullptr : &wait, nullptr) <= 0)
            continue;
        const ssize_t got = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            const Clock::time_point arrived = Clock::now();
            seen(buffer, static_cast<size_t>(got));
            held.emplace_back(std::max(arrived, notBefore) + delay,
                              std::string(buffer, static_cast<size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            reading = false;
        }
    }
    shutdown(to, SHUT_WR);
}

void SetNoDelay(int socket)
{
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Relay(int client, int serverPort, Clock::duration delay, Clock::time_point accepted)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(serverPort);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("relay: the server");
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    SetNoDelay(client);
    SetNoDelay(server);
    Conversation conversation;
    std::thread answers([&] {
        Pump(server, client, delay, accepted,
             [&](const char* data, size_t size) { conversation.fromServer(data, size); });
    });
    // On a real link TCP's handshake takes a round trip before the client's first bytes leave.
    Pump(client, server, delay, accepted + 2 * delay,
         [&](const char* data, size_t size) { conversation.fromClient(data, size); });
    answers.join();
    close(client);
    close(server);
}

[[noreturn]] void RunRelay(int listener, int serverPort, Clock::duration delay, pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::perror("relay: accept");
            _exit(1);
        }
        const Clock::time_point accepted = Clock::now();
        ++tally->connecting; // TCP's handshake
        std::thread(Relay, client, serverPort, delay, accepted).detach();
    }
}

[[noreturn]] void Fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

int StartRelay(int serverPort, int delayMs)
{
    void* shared =
        mmap(nullptr, sizeof(SharedTally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        Fail("the relay's tally");
    tally = new (shared) SharedTally;

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("the relay's port");
    const pid_t parent = getpid();
    const pid_t relay = fork();
    if (relay < 0)
        Fail("the relay's process");
    if (relay == 0)
        RunRelay(listener, serverPort, std::chrono::milliseconds(delayMs), parent);
    close(listener);
    return ntohs(address.sin_port);
}

RoundTripTally RelayRoundTrips()
{
    if (!tally)
        return {};
    return {tally->connecting.load(), tally->open.load()};
}

RoundTripTally RoundTripsDuring(const std::function<void()>& work)
{
    const RoundTripTally before = RelayRoundTrips();
    work();
    const RoundTripTally after = RelayRoundTrips();
    return {after.connecting - before.connecting, after.open - before.open};
}
