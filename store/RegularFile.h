#pragma once

#include <QString>

/**
 * Settings, key and spool files must be regular files: opening a FIFO waits for a writer for
 * ever, and a device or a folder is nothing the station can keep settings in. Looked at with
 * stat(), which never blocks; a symbolic link counts as the file it names.
 */
namespace RegularFile {

/** Empty when `path` is missing or a regular file; else what it is ("a FIFO", "a folder"...). */
QString irregularKind(const QString& path);

} // namespace RegularFile
