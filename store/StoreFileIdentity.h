#pragma once

#include <QString>
#include <sys/types.h>

/**
 * The embedded store's file as it was when the connection opened it (device and inode). A file
 * deleted, or replaced by another under the same name, while the station runs would otherwise
 * go on taking every write on the old, unlinked file, and rows queued in the new one would wait
 * for ever.
 */
class StoreFileIdentity {
public:
    /** Watches `file` from now on; nothing when it is empty or cannot be looked at. */
    void remember(const QString& file);
    void forget() { m_watching = false; }
    /** Empty while the name still leads to the remembered file; else one line saying what
     * happened to it. */
    QString change() const;

private:
    QString m_file;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_watching = false;
};
