/*
 * Appends timestamped lines to a log file and keeps a limited number of older ones beside it.
 * Lines come in through append, which opens the file when needed, rotates it when the next line
 * would take it past m_rotateAt, then writes and flushes. When the file cannot be opened the line
 * is dropped, and m_told keeps the message on standard error from being repeated for each line.
 */
#include "ActivityFile.h"

#include "store/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

QString ActivityFile::defaultPath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable gives an empty string, which is not absolute, so it takes the fallback
    // just as a relative path does.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base) + QStringLiteral("/smsclient/activity.log");
}

ActivityFile::ActivityFile(QString path, qint64 rotateAt, int kept)
    : m_path(std::move(path)), m_rotateAt(rotateAt), m_kept(kept) {}

bool ActivityFile::open() {
    if (m_file.isOpen())
        return true;
    const QString folder = QFileInfo(m_path).absolutePath();
    // Only a folder created here gets these permissions; one that already exists keeps its own.
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    // Never a FIFO (the window would wait on it), nor through a link another user placed.
    if (const QString kind = RegularFile::irregularKind(m_path); !kind.isEmpty()) {
        if (!m_told)
            std::fprintf(stderr, "smsclient: the log file %s cannot be written: it is %s\n",
                         qPrintable(m_path), qPrintable(kind));
        m_told = true;
        return false;
    }
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!m_told)
            std::fprintf(stderr, "smsclient: the log file %s cannot be written: %s\n",
                         qPrintable(m_path), qPrintable(m_file.errorString()));
        m_told = true;
        return false;
    }
    // Phone numbers and message texts: the user's only.
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void ActivityFile::rotate() {
    m_file.close();
    const auto name = [this](int n) -> QString { return m_path + u'.' + QString::number(n); };
    // Works from the oldest down, because QFile::rename does not overwrite an existing file. With
    // m_kept 3, ".3" is removed, ".2" becomes ".3", ".1" becomes ".2", and the current file
    // becomes ".1".
    QFile::remove(name(m_kept));
    for (int n = m_kept - 1; n >= 1; --n)
        QFile::rename(name(n), name(n + 1));
    if (m_kept > 0)
        QFile::rename(m_path, name(1));
    else
        QFile::remove(m_path);
}

void ActivityFile::append(const QDateTime& when, const QString& text) {
    if (!open())
        return;
    const QByteArray line =
        (when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text).toUtf8() + '\n';
    // An empty file is never rotated, so a single line longer than m_rotateAt is still written.
    // With a limit of 1000, a file of 990 bytes rotates before a line of 20.
    if (m_file.size() > 0 && m_file.size() + line.size() > m_rotateAt) {
        rotate();
        if (!open())
            return;
    }
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        // A full disk: try afresh with the next line.
        m_file.close();
    }
}
