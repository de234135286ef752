#pragma once

#include <vector>

/**
 * Bounds the time a database driver may block on a server that does not answer (a frozen
 * process, a network black hole): once the bound has passed, the sockets of the connection are
 * shut down, so the driver's blocked read fails at once with its own text ("server closed the
 * connection unexpectedly", "Lost connection to server") and the caller takes its normal
 * failure road. One watchdog thread serves every connection of the process.
 */
namespace StatementDeadline {

inline constexpr int DefaultMs = 30000;

/** The socket descriptors the process has open now. */
std::vector<int> openSockets();
/** Descriptors in `now` that are not in `before` (both as openSockets() gives them). */
std::vector<int> newSockets(const std::vector<int>& before, const std::vector<int>& now);
/** Lets the kernel give up on unacknowledged data after `ms` as well (TCP sockets only). */
void setTcpUserTimeout(const std::vector<int>& sockets, int ms);

/**
 * While a Guard lives, the sockets it names are shut down once `ms` have passed. With
 * `socketsBefore` set (an open in progress) it shuts down the sockets opened since then instead.
 */
class Guard {
public:
    Guard(std::vector<int> sockets, int ms);
    Guard(const std::vector<int>* socketsBefore, int ms);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    /** True when the bound passed and the sockets were shut down. */
    bool fired() const;

private:
    unsigned long long m_id = 0;
};

} // namespace StatementDeadline
