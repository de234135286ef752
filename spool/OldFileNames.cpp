#include "OldFileNames.h"

#include "BesideSettings.h"
#include "store/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace OldFileNames {
namespace {

/** The name the files had: the settings file's without `.ini` in any case. */
QString oldBase(const QString& iniFile) {
    return iniFile.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) ? iniFile.chopped(4)
                                                                        : iniFile;
}

/** Another settings file beside this one whose files had the same old names. */
bool sharedWithAnother(const QString& iniFile) {
    const QFileInfo own(iniFile);
    const QString base = QFileInfo(oldBase(iniFile)).fileName();
    const QStringList names = QDir(own.absolutePath()).entryList(QDir::Files | QDir::System);
    for (const QString& name : names) {
        if (name == own.fileName())
            continue;
        if (name == base || (name.size() == base.size() + 4 && name.startsWith(base) &&
                             name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

/** A running station holds the claim journal of these names (it keeps it locked). */
bool heldByAStation(const QString& claims) {
    QString why;
    const int fd = RegularFile::open(claims, O_RDONLY, 0, why);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

QStringList adopt(const QString& iniFile) {
    const QString base = oldBase(iniFile);
    if (base + QStringLiteral(".spool") == besideSettings(iniFile, QStringLiteral(".spool")))
        return {}; // named as before
    const QString oldClaims = base + QStringLiteral(".claims");
    const QString oldSpool = base + QStringLiteral(".spool");
    // The main file last: one cut short half way is taken up again at the next start.
    const struct {
        QString from, to;
    } moves[] = {
        {oldClaims, besideSettings(iniFile, QStringLiteral(".claims"))},
        {oldSpool + QStringLiteral("-wal"),
         besideSettings(iniFile, QStringLiteral(".spool")) + QStringLiteral("-wal")},
        {oldSpool + QStringLiteral("-shm"),
         besideSettings(iniFile, QStringLiteral(".spool")) + QStringLiteral("-shm")},
        {oldSpool + QStringLiteral("-journal"),
         besideSettings(iniFile, QStringLiteral(".spool")) + QStringLiteral("-journal")},
        {oldSpool, besideSettings(iniFile, QStringLiteral(".spool"))},
    };
    bool any = false;
    for (const auto& m : moves)
        any = any || (QFileInfo::exists(m.from) && !QFileInfo::exists(m.to));
    if (!any)
        return {};
    if (sharedWithAnother(iniFile) || heldByAStation(oldClaims))
        return {QStringLiteral("the files beside ") + iniFile + QStringLiteral(" named ") + base +
                QStringLiteral(".spool and .claims may be another settings file's; they are left "
                               "as they are")};
    QStringList lines;
    for (const auto& m : moves) {
        if (!QFileInfo::exists(m.from) || QFileInfo::exists(m.to) ||
            !RegularFile::irregularKind(m.from).isEmpty())
            continue;
        // rename() moves the name, a link included, and never follows one.
        if (::rename(QFile::encodeName(m.from).constData(), QFile::encodeName(m.to).constData()) ==
            0)
            lines << m.from + QStringLiteral(" is now ") + m.to;
        else
            lines << m.from + QStringLiteral(" could not be renamed to ") + m.to +
                         QStringLiteral("; it is left as it is");
    }
    return lines;
}

} // namespace OldFileNames
