#pragma once

#include <QString>
#include <sys/types.h>

/**
 * An flock(2) on one file, taken at once or not at all and held for the life of the object.
 * The kernel lets it go with the process, so a lock left by a station that died, even by a
 * SIGKILL, is free at once; the file is opened by the rule of `store/RegularFile`.
 */
class FileLock {
public:
    enum class State {
        Held,    ///< this process holds it
        Busy,    ///< another process does
        Refused, ///< the file is not a regular file (why() says what it is)
        NoFile,  ///< it could not be opened (missing, not writable): nothing to hold
    };

    FileLock(const QString& path, int openFlags, mode_t mode);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return m_state; }
    /** When Busy: the process that holds it, as /proc/locks names it; 0 when unknown. */
    qint64 holder() const { return m_holder; }
    const QString& why() const { return m_why; }
    /** The open file while Held, else -1. */
    int fd() const { return m_state == State::Held ? m_fd : -1; }

private:
    int m_fd = -1;
    State m_state = State::NoFile;
    qint64 m_holder = 0;
    QString m_why;
};
