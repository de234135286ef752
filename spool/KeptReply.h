#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

/**
 * A gateway reply that could not be read as it came, kept byte for byte in a file of its own
 * beside the spool (mode 0600: it holds customers' messages), so that nothing it carried is
 * lost unseen. The file is `<spool>.reply-yyyyMMdd-hhmmss[-N]`.
 */
namespace KeptReply {

/** At most this many kept replies beside one spool, and this many bytes in all: at 1 MB a
 * poll, a broken gateway made 13.7 GB a day. */
inline constexpr int MaxFiles = 100;
inline constexpr qint64 MaxBytes = 64LL * 1024 * 1024;

/** The file's name; empty when no file could be written (`why` then says so). */
QString keep(const QString& spoolFile, const QByteArray& body, const QDateTime& now, QString& why);

/**
 * Deletes the oldest kept replies beside `spoolFile` until at most MaxFiles of MaxBytes in all
 * are left (the newest is always kept): a gateway that sends a broken reply to every poll would
 * otherwise fill the disk. One line for the activity log when any went; else empty.
 */
QString bound(const QString& spoolFile);

} // namespace KeptReply
