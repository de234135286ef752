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

/** At most this many kept replies beside one spool, and this many bytes in all. */
inline constexpr int MaxFiles = 100;
inline constexpr qint64 MaxBytes = 64LL * 1024 * 1024;

/** The file's name; empty when no file could be written (`why` then says so). */
QString keep(const QString& spoolFile, const QByteArray& body, const QDateTime& now, QString& why);

} // namespace KeptReply
