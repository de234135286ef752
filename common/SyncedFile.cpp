#include "SyncedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncedFile {
namespace {

Result failed(int error) {
    return {Outcome::Failed, QString::fromLocal8Bit(std::strerror(error))};
}

/** The file the name stands for, as QSaveFile found it: a link to the settings file stays one. */
QString linkTarget(const QString& path) {
    QString name = path;
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own bound on links in a row
        const QFileInfo info(name);
        if (!info.isSymLink())
            break;
        name = info.symLinkTarget();
    }
    return name;
}

/** A new file beside `name`, created by this call alone; -1 with errno when none can be. */
int openBeside(const QByteArray& name, mode_t mode, QByteArray& temp) {
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray prefix = name.left(slash + 1) + '.' + name.mid(slash + 1) + '.';
    for (int tries = 0; tries < 100; ++tries) {
        temp = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/** Every byte through write(2) itself, so that a full disk shows here and not later. */
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

/** Writes, syncs and closes; false with errno at the first step that fails. */
bool fill(int fd, const QByteArray& bytes, std::optional<mode_t> mode) {
    bool ok = (!mode || ::fchmod(fd, *mode) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    // NFS and others report a lost write only at the close.
    if (::close(fd) != 0 && ok)
        return false;
    errno = error;
    return ok;
}

void syncFolder(const QByteArray& name) {
    // The name already holds the new file, whole and on the disk; a failure here can only bring
    // back the old one, whole, after a power cut, so there is nothing left to undo or report.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? name.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Result write(const QString& path, const QByteArray& bytes, Place place,
             std::optional<mode_t> mode) {
    const QByteArray name = QFile::encodeName(place == Place::Replace ? linkTarget(path) : path);
    if (!mode && place == Place::Replace) {
        struct stat old {};
        if (::stat(name.constData(), &old) == 0)
            mode = old.st_mode & 07777;
    }
    QByteArray temp;
    const int fd = openBeside(name, mode.value_or(0666), temp);
    if (fd < 0)
        return failed(errno);
    bool ok = fill(fd, bytes, mode);
    int error = errno;
    if (ok && place == Place::Replace) {
        ok = ::rename(temp.constData(), name.constData()) == 0;
        error = errno;
    } else if (ok) {
        // link() never replaces: a name taken meanwhile stays with its file.
        ok = ::link(temp.constData(), name.constData()) == 0;
        error = errno;
    }
    if (!ok || place == Place::NewOnly)
        ::unlink(temp.constData());
    if (!ok)
        return error == EEXIST && place == Place::NewOnly ? Result{Outcome::Exists, {}}
                                                          : failed(error);
    syncFolder(name);
    return {Outcome::Written, {}};
}

} // namespace SyncedFile
