#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {
namespace {

QString kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

/** Links on the way are checked one by one; more than this many is a loop. */
constexpr int MaxLinks = 16;

struct Looked {
    QString kind;        ///< empty: missing or a regular file (or an allowed link to one)
    bool link = false;   ///< `path` itself is a symbolic link
    bool exists = false; ///< the file it ends at exists
};

Looked look(const QString& path) {
    Looked out;
    QString at = path;
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0)
            return out; // missing (a link to nothing counts as the file it would make)
        if (!S_ISLNK(st.st_mode)) {
            out.exists = true;
            out.kind = kindOf(st.st_mode);
            return out;
        }
        out.link = true;
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            out.kind = QStringLiteral("a symbolic link another user placed (uid ") +
                       QString::number(st.st_uid) + u')';
            return out;
        }
        const QString target = QFile::symLinkTarget(at);
        if (target.isEmpty())
            return out;
        // symLinkTarget() gives an absolute name, resolved against the link's folder.
        at = QDir::isAbsolutePath(target) ? target : QFileInfo(at).dir().filePath(target);
    }
    out.kind = QStringLiteral("a loop of symbolic links");
    return out;
}

} // namespace

QString irregularKind(const QString& path) {
    return look(path).kind;
}

int open(const QString& path, int flags, mode_t mode, QString& why) {
    const Looked before = look(path);
    if (!before.kind.isEmpty()) {
        why = path + QStringLiteral(" is ") + before.kind + QStringLiteral(", not a regular file");
        return -1;
    }
    // O_NOFOLLOW unless the link was found allowed: one put there since is not followed.
    const int extra = O_NONBLOCK | O_CLOEXEC | (before.link ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags | extra, mode);
    if (fd < 0) {
        const int error = errno;
        const QString kind = look(path).kind;
        if (!kind.isEmpty())
            why = path + QStringLiteral(" is ") + kind + QStringLiteral(", not a regular file");
        else if (error == ELOOP)
            why = path + QStringLiteral(" is a symbolic link, not a regular file");
        else
            why = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + QStringLiteral(" is ") + kindOf(st.st_mode) +
              QStringLiteral(", not a regular file");
        ::close(fd);
        return -1;
    }
    // Only the open had to be non-blocking; reads and writes of a regular file never wait.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace RegularFile
