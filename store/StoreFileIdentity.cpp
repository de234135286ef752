/*
 * Notices when the store's file name stops leading to the file it led to earlier: remember() notes
 * device and inode, change() looks the name up again and describes any difference.
 */
#include "StoreFileIdentity.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

void StoreFileIdentity::remember(const QString& file) {
    // Cleared first, so a file that cannot be looked up leaves change() silent instead of
    // comparing with an earlier file.
    m_watching = false;
    struct stat st {};
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0)
        return;
    m_file = file;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_watching = true;
}

QString StoreFileIdentity::change() const {
    if (!m_watching)
        return {};
    struct stat st {};
    // One stat per pass; the connection's own file handle cannot tell that its name moved on.
    if (::stat(QFile::encodeName(m_file).constData(), &st) != 0)
        return QStringLiteral("the embedded store ") + m_file +
               QStringLiteral(" was deleted under the station (") +
               QString::fromLocal8Bit(std::strerror(errno)) + u')';
    // Inode numbers are unique only within one device, so both are compared.
    if (st.st_dev != m_device || st.st_ino != m_inode)
        return QStringLiteral("the embedded store ") + m_file +
               QStringLiteral(" was replaced by another file under the station");
    return {};
}
