#pragma once
// A loopback TCP relay between the program and the test server that can lose the server's
// next answer (the statement done, the connection broken before the answer arrives), stop
// passing anything on (a server that no longer answers) or hold cancel requests back, for the
// connection's fault tests. It counts the cancel requests that pass and keeps every byte the
// program sent, so a test can tell which statements reached the server.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class PgConnection;

class LossyProxy {
public:
    LossyProxy(); // relays to the test server; listens on a free loopback port
    ~LossyProxy();
    LossyProxy(const LossyProxy&) = delete;
    LossyProxy& operator=(const LossyProxy&) = delete;

    int port() const { return m_port; }
    // Opens connection on the test server's database through the relay.
    void connect(PgConnection& connection, const QString& database) const;
    // The next bytes the server sends are dropped and both ends closed once the server has
    // had time to finish what it was asked.
    void loseNextAnswer() { m_loseAnswer = true; }
    // From now on nothing is passed on in either direction; connections stay open.
    void blackHole(bool on) { m_blackHole = on; }
    int answersLost() const { return m_lost; }
    // A cancel request is answered at once and reaches the server only this much later, as one
    // that travels a slow way may: after the statement it was meant for, while the next one runs.
    void delayCancelRequests(int milliseconds) { m_cancelDelayMs = milliseconds; }
    int cancelRequests() const { return m_cancels; }
    // Everything the program's ends of the relay have sent so far, in the order it arrived.
    QByteArray sent() const
    {
        std::lock_guard lock(m_sentMutex);
        return m_sent;
    }

private:
    void acceptLoop();
    void relay(int client, int server);

    int m_listen = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_loseAnswer{false};
    std::atomic<bool> m_blackHole{false};
    std::atomic<int> m_lost{0};
    std::atomic<int> m_cancelDelayMs{0};
    std::atomic<int> m_cancels{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
    mutable std::mutex m_sentMutex;
    QByteArray m_sent;
};
