#include "InstanceLock.h"

#include <QCoreApplication>
#include <QFile>

InstanceLock::InstanceLock(const QString& iniFile)
    : m_iniFile(iniFile), m_lock(std::make_unique<QLockFile>(iniFile + QStringLiteral(".lock"))) {
    // Never stale by age: only a holder that is gone releases it.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // Readable by all so an operator sees the holder; written by the station's user alone,
        // whatever umask it was started with.
        QFile::setPermissions(iniFile + QStringLiteral(".lock"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                  QFile::ReadOther);
        return;
    }
    if (m_lock->error() != QLockFile::LockFailedError)
        return; // no lock file possible here: run unguarded rather than not at all
    QString host, app;
    m_lock->getLockInfo(&m_holderPid, &host, &app);
    m_acquired = false;
}

QString InstanceLock::refusal() const {
    // Stations on one database are safe; on one settings file they would share its spool.
    return QCoreApplication::applicationName() + QStringLiteral(": another station (process ") +
           QString::number(m_holderPid) + QStringLiteral(") is already running with ") + m_iniFile +
           QStringLiteral("; stop it first, or give each station its own settings file.");
}
