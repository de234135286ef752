#pragma once

#include <QString>
#include <sys/types.h>

/**
 * The station's files must be regular files: opening a FIFO waits for a writer for ever, and a
 * device or a folder is nothing the station can keep anything in. A symbolic link counts as the
 * file it names only when the station's user or root placed it (owns it, and every link it
 * leads through): one that another user could have placed is never read or written through,
 * since writing through it would overwrite whatever it names. Looked at with lstat(), which
 * never blocks.
 */
namespace RegularFile {

/** Empty when `path` is missing or a regular file; else what it is ("a FIFO", "a folder"...). */
QString irregularKind(const QString& path);

/**
 * open(2) of `path` by that rule: never blocks on a FIFO, never follows a link the rule refuses,
 * and hands back only a regular file. -1 with `why` set otherwise.
 */
int open(const QString& path, int flags, mode_t mode, QString& why);

} // namespace RegularFile
