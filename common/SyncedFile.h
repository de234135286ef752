#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

/**
 * Writes a whole file so that its name shows the old bytes or the new ones, never a part nor
 * none: the bytes go to a new file beside it, unbuffered with every write checked, are synced
 * to the disk, and only then take the name; the folder is synced after. On any failure (a full
 * disk, a read-only folder, an I/O error) the new file is removed and the old one stays byte
 * for byte. QSaveFile cannot do this: it buffers the bytes, and in Qt 6.4 a flush that fails
 * inside commit() does not stop the rename, so a full disk left an empty file.
 */
namespace SyncedFile {

enum class Place {
    /** Over the file of that name, if any; a symbolic link stays and its target is replaced. */
    Replace,
    /** Only where nothing has that name yet: never over another file, nor through a link. */
    NewOnly,
};

enum class Outcome {
    Written,
    Exists, ///< NewOnly found the name taken; nothing was written
    Failed,
};

struct Result {
    Outcome outcome = Outcome::Failed;
    QString why; ///< the system's reason, when it failed

    bool written() const { return outcome == Outcome::Written; }
};

/**
 * Puts `bytes` at `path`. `mode` is the new file's mode exactly; without one it keeps the old
 * file's mode, or gets what a new file would (0666 less the umask).
 */
Result write(const QString& path, const QByteArray& bytes, Place place,
             std::optional<mode_t> mode = std::nullopt);

} // namespace SyncedFile
