#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

/**
 * A real file system of its own that a test fills to the last block: a small tmpfs mounted on a
 * temporary folder (root only; CI runs as root). A file size limit fails a write differently
 * (SIGXFSZ, EFBIG at the first byte), so it cannot stand in for this. Unmounted when destroyed,
 * with whatever the test left on it.
 */
class FullDisk {
public:
    explicit FullDisk(const char* size = "size=256k") {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray at = QFile::encodeName(m_dir.path());
        if (::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0) {
            m_why = QStringLiteral("a tmpfs cannot be mounted here (") +
                    QString::fromLocal8Bit(std::strerror(errno)) +
                    QStringLiteral("): a full disk needs root, as CI runs");
            return;
        }
        m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    /** False with why() when the file system could not be made: the test skips. */
    bool mounted() const { return m_mounted; }
    const QString& why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    /** Takes every free block; true once a write was refused for lack of space. */
    bool fill() {
        const QByteArray name = QFile::encodeName(m_dir.filePath(QStringLiteral(".filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        bool full = false;
        for (;;) {
            const ssize_t w = ::write(fd, block.constData(), size_t(block.size()));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        ::close(fd);
        return full;
    }
    /** Gives the space back. */
    void free() { QFile::remove(m_dir.filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir; // destroyed after the unmount
    bool m_mounted = false;
    QString m_why;
};
