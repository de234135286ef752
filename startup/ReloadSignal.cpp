/*
 * The signal handler writes one byte to a socket pair, and a notifier on the other end has
 * readSignal drain it and emit reloadRequested from the event loop, where Qt code may run.
 */
#include "ReloadSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_writeFd = -1;

void onHangUp(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char b = 'H';
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &b, 1);
    errno = saved;
}
} // namespace

ReloadSignal::ReloadSignal(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    // Set before the handler is installed, since a signal can arrive straight after sigaction.
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ReloadSignal::readSignal);
    struct sigaction sa {};
    sa.sa_handler = onHangUp;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &sa, nullptr);
}

ReloadSignal::~ReloadSignal() {
    // The handler goes first, so that no later signal makes it write to a descriptor closed below.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGHUP, &sa, nullptr);
    g_writeFd = -1;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void ReloadSignal::readSignal() {
    // Several signals before the loop got here are one reload.
    char buf[64];
    bool any = false;
    while (::read(m_fds[1], buf, sizeof buf) > 0)
        any = true;
    if (any)
        emit reloadRequested();
}
