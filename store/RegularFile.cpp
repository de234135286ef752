/*
 * Uses the mode bits from stat() to tell a regular file from other kinds, which it names with a
 * phrase that fits into a message.
 */
#include "RegularFile.h"

#include <QFile>
#include <sys/stat.h>

namespace RegularFile {

QString irregularKind(const QString& path) {
    struct stat st {};
    // Any failure of stat() counts like a missing file, so an empty answer does not promise that
    // the file can be opened.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

} // namespace RegularFile
