#include "KeptReply.h"

#include "common/SyncedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace KeptReply {

QString keep(const QString& spoolFile, const QByteArray& body, const QDateTime& now, QString& why) {
    const QString base =
        spoolFile + QStringLiteral(".reply-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + u'-' + QString::number(n);
        // Never over another kept reply, nor through a link someone left there; whole or not
        // at all.
        const SyncedFile::Result kept =
            SyncedFile::write(name, body, SyncedFile::Place::NewOnly, 0600);
        if (kept.outcome == SyncedFile::Outcome::Exists)
            continue;
        if (!kept.written()) {
            why = kept.why;
            return {};
        }
        return name;
    }
    why = QStringLiteral("too many kept replies for one second");
    return {};
}

QString bound(const QString& spoolFile) {
    const QFileInfo spool(spoolFile);
    const QString prefix = spool.fileName() + QStringLiteral(".reply-");
    QFileInfoList files =
        QDir(spool.absolutePath())
            .entryInfoList({prefix + u'*'}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    // Oldest first: by the second in the name, then by the number after it (none is 1).
    const auto order = [&prefix](const QFileInfo& f) {
        const QString rest = f.fileName().mid(prefix.size());
        const qsizetype dash = rest.indexOf(u'-', 9);
        return std::pair(rest.left(dash < 0 ? rest.size() : dash),
                         dash < 0 ? 1 : rest.mid(dash + 1).toInt());
    };
    std::sort(files.begin(), files.end(),
              [&](const QFileInfo& a, const QFileInfo& b) { return order(a) < order(b); });
    qint64 bytes = 0;
    for (const QFileInfo& f : files)
        bytes += f.size();
    int dropped = 0;
    qsizetype first = 0;
    while (files.size() - first > 1 && (files.size() - first > MaxFiles || bytes > MaxBytes)) {
        const QFileInfo& f = files[first++];
        if (!QFile::remove(f.filePath()))
            continue;
        bytes -= f.size();
        ++dropped;
    }
    if (dropped == 0)
        return {};
    return QStringLiteral("kept replies beside ") + spoolFile + QStringLiteral(": the oldest ") +
           QString::number(dropped) + QStringLiteral(" deleted, at most ") +
           QString::number(MaxFiles) + QStringLiteral(" files and ") +
           QString::number(MaxBytes / (1024 * 1024)) + QStringLiteral(" MB are kept");
}

} // namespace KeptReply
