#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

/** The files of one folder that match a pattern list ("*.MDB;*.DAT"), sorted by name. */
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    QString pattern() const { return m_pattern; }
    /** False, and the list stays as it is, for a pattern that names no file (a "/" in it). */
    bool setPattern(const QString& pattern);
    QString entry(int row) const;

private:
    void refresh();

    QString m_folder;
    QString m_pattern = QStringLiteral("*.*");
    QStringList m_filters{QStringLiteral("*.*")};
};
