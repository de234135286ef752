/*
 * Shows a folder, its ancestors and its sub-folders as one indented list. Each entry carries its
 * full path as item data, which a double-click hands to setPath. That checks the folder, refills
 * the list and then announces the change.
 */
#include "FolderList.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>

namespace {
constexpr int PathRole = Qt::UserRole + 1;
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // toString makes a copy, which setPath needs because rebuild deletes the item.
        if (item)
            setPath(item->data(PathRole).toString());
    });
}

bool FolderList::setPath(const QString& folder) {
    // The leading "/" also guarantees that the climb in rebuild ends.
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    m_path = QDir::cleanPath(info.absoluteFilePath());
    rebuild();
    emit pathChanged(m_path);
    return true;
}

QString FolderList::entryPath(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(PathRole).toString() : QString();
}

void FolderList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    emit released();
}

void FolderList::rebuild() {
    // Silences the row changes of the refill; pathChanged is emitted after the block has ended.
    const QSignalBlocker block(this);
    clear();
    QStringList chain;
    // Climbs to the root, prepending: /a/b gives "/", "/a", "/a/b".
    for (QString p = m_path;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (p == QStringLiteral("/"))
            break;
    }
    int depth = 0;
    for (const QString& p : chain) {
        const QString name = p == QStringLiteral("/") ? p : QFileInfo(p).fileName();
        auto* it = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name, this);
        it->setData(PathRole, p);
        ++depth;
    }
    // The last ancestor row, taken before the sub-folders are added.
    const int openRow = count() - 1;
    const QStringList subs =
        QDir(m_path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subs) {
        auto* it = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + s, this);
        const QString full = m_path == QStringLiteral("/") ? QString(m_path + s)
                                                           : QString(m_path + QLatin1Char('/') + s);
        it->setData(PathRole, full);
    }
    setCurrentRow(openRow);
}
