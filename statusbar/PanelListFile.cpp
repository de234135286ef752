#include "PanelListFile.h"

#include <QFile>
#include <QStringDecoder>

bool readPanelListFile(const QString& path, QString& panelString, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // A file in another encoding would come back with replacement characters and be saved so.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(file.readAll());
    if (utf8.hasError()) {
        if (error)
            *error = QStringLiteral("%1 is not UTF-8 text").arg(path);
        return false;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Editors on Linux may have turned the CR LF between panels into LF; the list needs CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // A saved list has no CR LF after its last line; an editor may have added one.
    while (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    panelString = text;
    return true;
}
