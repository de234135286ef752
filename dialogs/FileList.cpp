#include "FileList.h"

#include <QDir>

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setFolder(const QString& folder) {
    m_folder = folder;
    refresh();
}

bool FileList::setPattern(const QString& pattern) {
    QStringList filters;
    for (const QString& part : pattern.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.isEmpty())
            continue;
        if (p.contains(QLatin1Char('/')))
            return false;
        // "*.*" is meant as every file, also those without a dot.
        filters << (p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
    }
    if (filters.isEmpty())
        return false;
    m_pattern = pattern;
    m_filters = filters;
    refresh();
    return true;
}

QString FileList::entry(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->text() : QString();
}

void FileList::refresh() {
    // A refill is no operator's choice: it must not write back into the name box.
    const QSignalBlocker block(this);
    clear();
    if (m_folder.isEmpty())
        return;
    QDir dir(m_folder);
    dir.setNameFilters(m_filters);
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    addItems(dir.entryList());
    setCurrentRow(-1);
}
