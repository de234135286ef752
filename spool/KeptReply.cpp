/*
 * Writes the bytes of one reply to a newly created file, flushes it to disk and hands back its
 * name. On a failure it hands back an empty name and puts the reason in `why`.
 */
#include "KeptReply.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KeptReply {

QString keep(const QString& spoolFile, const QByteArray& body, const QDateTime& now, QString& why) {
    const QString base =
        spoolFile + QStringLiteral(".reply-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // The first try uses the bare name; a clash moves on to `-2`, `-3` and so on up to `-999`.
    // Another error ends the search at once.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + u'-' + QString::number(n);
        const QByteArray path = QFile::encodeName(name);
        // O_EXCL: never over another kept reply, nor through a link someone left there.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            why = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        qsizetype done = 0;
        while (done < body.size()) {
            const ssize_t w = ::write(fd, body.constData() + done, size_t(body.size() - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
        }
        const bool ok = done == body.size() && ::fsync(fd) == 0;
        // errno is read before close() and unlink(), which may overwrite it.
        if (!ok)
            why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        // A partly written file is deleted, so a returned name stands for the whole body.
        if (!ok) {
            ::unlink(path.constData());
            return {};
        }
        return name;
    }
    why = QStringLiteral("too many kept replies for one second");
    return {};
}

} // namespace KeptReply
