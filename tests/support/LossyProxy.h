#pragma once
// A loopback TCP relay between the program and the test server that can lose the server's
// next answer (the statement done, the connection broken before the answer arrives) or stop
// passing anything on (a server that no longer answers), for the connection's fault tests.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class LossyProxy {
public:
    LossyProxy(); // relays to the test server; listens on a free loopback port
    ~LossyProxy();
    LossyProxy(const LossyProxy&) = delete;
    LossyProxy& operator=(const LossyProxy&) = delete;

    int port() const { return m_port; }
    // The next bytes the server sends are dropped and both ends closed once the server has
    // had time to finish what it was asked.
    void loseNextAnswer() { m_loseAnswer = true; }
    // From now on nothing is passed on in either direction; connections stay open.
    void blackHole(bool on) { m_blackHole = on; }
    int answersLost() const { return m_lost; }

private:
    void acceptLoop();
    void relay(int client, int server);

    int m_listen = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_loseAnswer{false};
    std::atomic<bool> m_blackHole{false};
    std::atomic<int> m_lost{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};
