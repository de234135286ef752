#include "FileLock.h"

#include "store/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

/** The process holding an flock on the file `fd` is open on, from /proc/locks; 0 if none. */
qint64 flockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": pid, then device (hex) and inode.
    const QByteArray wanted = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == wanted)
            return f[4].toLongLong();
    }
    return 0;
}

} // namespace

FileLock::FileLock(const QString& path, int openFlags, mode_t mode) {
    m_fd = RegularFile::open(path, openFlags, mode, m_why);
    if (m_fd < 0) {
        m_state = RegularFile::irregularKind(path).isEmpty() ? State::NoFile : State::Refused;
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Held;
        return;
    }
    if (errno != EWOULDBLOCK) {
        m_state = State::NoFile; // a file system without such locks: nothing to hold
        return;
    }
    m_state = State::Busy;
    m_holder = flockHolder(m_fd);
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
