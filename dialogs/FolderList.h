#pragma once

#include <QListWidget>
#include <QString>

/**
 * A folder list: the open folder's ancestors from "/" down, the open folder itself, then its
 * sub-folders. Double-clicking an entry opens it. Stands in for the platform folder list box.
 */
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);

    /** The open folder: absolute, cleaned, no trailing "/" except for "/" itself. */
    QString path() const { return m_path; }
    /** Opens an existing folder (absolute); false, and nothing changes, otherwise. */
    bool setPath(const QString& folder);
    /** Full path of an entry; empty for a row that does not exist. */
    QString entryPath(int row) const;
    /** The highlighted entry's row (the open folder's row right after opening). */
    int highlightedIndex() const { return currentRow(); }

signals:
    /** Raised by every successful setPath, also when the folder stays the same. */
    void pathChanged(const QString& folder);
    /** A mouse button was released over the list (after the list handled it). */
    void released();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();

    QString m_path;
};
