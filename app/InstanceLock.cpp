#include "InstanceLock.h"

InstanceLock::InstanceLock(const QString& iniFile)
    : m_iniFile(iniFile), m_lock(std::make_unique<QLockFile>(iniFile + QStringLiteral(".lock"))) {
    // Never stale by age: only a holder that is gone releases it.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return;
    if (m_lock->error() != QLockFile::LockFailedError)
        return; // no lock file possible here: run unguarded rather than not at all
    QString host, app;
    m_lock->getLockInfo(&m_holderPid, &host, &app);
    m_acquired = false;
}

QString InstanceLock::refusal() const {
    return QStringLiteral("smsclient: another smsclient (process ") + QString::number(m_holderPid) +
           QStringLiteral(") is already running with ") + m_iniFile +
           QStringLiteral("; two on one database would send every message twice. Stop it first.");
}
