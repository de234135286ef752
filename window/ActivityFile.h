#pragma once

#include <QFile>
#include <QString>

class QDateTime;

/**
 * The window's log with its history: every line of the log box, with the date and seconds, in
 * `$XDG_STATE_HOME/smsclient/activity.log` (`~/.local/state/...`). At `rotateAt` bytes the file
 * becomes activity.log.1 (and .1 becomes .2, ...); `kept` such older files stay.
 */
class ActivityFile {
public:
    static constexpr qint64 DefaultRotateAt = 4 * 1024 * 1024;
    static constexpr int DefaultKept = 3;

    /** `$XDG_STATE_HOME/smsclient/activity.log`, else `~/.local/state/smsclient/activity.log`. */
    static QString defaultPath();

    explicit ActivityFile(QString path = defaultPath(), qint64 rotateAt = DefaultRotateAt,
                          int kept = DefaultKept);

    /** One line "yyyy-MM-dd hh:mm:ss text", written through at once (a crash loses none). */
    void append(const QDateTime& when, const QString& text);

    const QString& path() const { return m_path; }

private:
    bool open();
    void rotate();

    QString m_path;
    qint64 m_rotateAt;
    int m_kept;
    QFile m_file;
    bool m_told = false; ///< a file that cannot be written is reported once
};
