#include "InstanceLock.h"

#include "FileLock.h"
#include "spool/ClaimJournal.h"
#include "spool/OldFileNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString InstanceLock::fileFor(const QString& iniFile) {
    const QFileInfo info(iniFile);
    QString real = info.canonicalFilePath();
    if (real.isEmpty()) {
        // Not made yet: beside it in its folder, the folder's links followed.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        real = folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
    }
    return real + QStringLiteral(".lock");
}

InstanceLock::InstanceLock(const QString& iniFile) : m_iniFile(iniFile) {
    m_lock = std::make_unique<FileLock>(fileFor(iniFile), O_RDWR | O_CREAT, 0644);
    if (refused(*m_lock, m_iniFile))
        return;
    if (const int fd = m_lock->fd(); fd >= 0) {
        // Readable by all so an operator sees the holder; written by the station's user alone,
        // whatever umask it was started with.
        ::fchmod(fd, 0644);
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                QCoreApplication::applicationName().toUtf8() + '\n' + host + '\n';
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.constData(), size_t(text.size()), 0) < 0)
            std::perror("lock file"); // the lock holds all the same
    }
    m_settings = std::make_unique<FileLock>(iniFile, O_RDONLY, 0);
    if (m_settings->state() == FileLock::State::Busy && refused(*m_settings, m_iniFile))
        return;
    for (const QString& line : OldFileNames::adopt(iniFile))
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(line));
    const QString claims = ClaimJournal::fileFor(iniFile);
    m_beside = std::make_unique<FileLock>(claims, O_RDWR | O_CREAT, 0600);
    refused(*m_beside,
            QStringLiteral("the files beside ") + m_iniFile + QStringLiteral(" (") + claims + u')');
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::refused(const FileLock& lock, const QString& with) {
    const QString program = QCoreApplication::applicationName() + QStringLiteral(": ");
    if (lock.state() == FileLock::State::Refused) {
        m_refusal =
            program + lock.why() + QStringLiteral("; replace it with a file or name another");
        return true;
    }
    if (lock.state() != FileLock::State::Busy)
        return false;
    // Stations on one database are safe; on one settings file they would share its spool.
    m_refusal = program + QStringLiteral("another station (process ") +
                QString::number(lock.holder()) + QStringLiteral(") is already running with ") +
                with +
                QStringLiteral("; stop it first, or give each station its own settings file.");
    return true;
}
