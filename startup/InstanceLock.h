#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

/**
 * Keeps a second dispatcher off the same settings file. Two dispatchers on one store both
 * fetch the pending rows before either claim commits, and both submit them: every message would
 * reach the gateway twice. The lock is "<settings file>.lock", held for the life of the object;
 * a lock left by a process that died is taken over.
 */
class InstanceLock {
public:
    /** Exit status of a program that found the lock held. */
    static constexpr int AlreadyRunningStatus = 4;

    explicit InstanceLock(const QString& iniFile);

    /** False only when another live process holds the lock. A folder where no lock file can be
     * made does not stop the program. */
    bool acquired() const { return m_acquired; }
    /** One line for standard error when not acquired. */
    QString refusal() const;

private:
    QString m_iniFile;
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = true;
    qint64 m_holderPid = 0;
};
