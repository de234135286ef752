#pragma once

#include <QString>
#include <memory>

class FileLock;

/**
 * Keeps a second dispatcher off the same settings file and off the files beside it. Two
 * dispatchers on one store both fetch the pending rows before either claim commits, and both
 * submit them: every message would reach the gateway twice; two on one claim journal give each
 * other's live claims back. Held for the life of the object, as three flocks, each let go by
 * the kernel when the process ends (a lock left by a process that died is free at once):
 * - "<settings file>.lock", beside the file its links lead to, so that every path to it meets
 *   the same lock (the pid of the holder is written in it);
 * - the settings file itself, so that a hard link or another mount of it meets it too;
 * - the claim journal, so that a station whose settings are another file but whose files
 *   beside it are the same ones (a lock deleted by hand, the settings rewritten) meets it.
 * Under the lock, files kept under the names of before are taken up (see OldFileNames), said on
 * standard error.
 */
class InstanceLock {
public:
    /** Exit status of a program that found the lock held. */
    static constexpr int AlreadyRunningStatus = 4;

    /** "<settings file>.lock" beside the file the settings file's links lead to. */
    static QString fileFor(const QString& iniFile);

    explicit InstanceLock(const QString& iniFile);
    ~InstanceLock();

    /** False only when another live process holds one of the locks. A folder where no lock
     * file can be made does not stop the program. */
    bool acquired() const { return m_refusal.isEmpty(); }
    /** One line for standard error when not acquired. */
    QString refusal() const { return m_refusal; }

private:
    /** Settles the refusal when `lock` is held elsewhere or refused; true if it is. */
    bool refused(const FileLock& lock, const QString& with);

    QString m_iniFile;
    std::unique_ptr<FileLock> m_lock, m_settings, m_beside;
    QString m_refusal;
};
