#include "MainWindowPanels.h"

#include "StdFont.h"

#include <QStringList>

namespace {

struct PanelRow {
    const char* key;
    int alignment;
    int autoSize;
    int minWidth;
    int borderStyle;
    const char* caption;
};

// Every panel uses 宋体 9 (character set 134), no date, the bar's text colour.
// clang-format off
constexpr PanelRow kRows[] = {
    {"",          1, 0, 840, 0, "版权所有"},
    {"",          0, 2, 960, 1, "Morvane"},
    {"",          1, 0, 840, 0, "发送记录"},
    {"total",     0, 0, 720, 1, ""},
    {"",          1, 0, 480, 0, "待发"},
    {"normal",    0, 0, 720, 1, ""},
    {"",          1, 0, 480, 0, "成功"},
    {"successed", 0, 0, 720, 1, ""},
    {"",          1, 0, 480, 0, "失败"},
    {"failed",    0, 0, 720, 1, ""},
    {"",          1, 0, 840, 0, "接收记录"},
    {"mosms",     0, 0, 720, 1, ""},
};
// clang-format on

} // namespace

QString mainWindowPanelString() {
    QStringList lines;
    for (const PanelRow& r : kRows) {
        // The order of the fields is the format. The "total" row becomes total, 0, 0, an empty
        // date format, 720, -1, 1, 宋体, 134, 9, four times False and an empty caption: 15 fields
        // with tabs between.
        const QStringList fields = {QString::fromUtf8(r.key),       QString::number(r.alignment),
                                    QString::number(r.autoSize),    QString(),
                                    QString::number(r.minWidth),    QStringLiteral("-1"),
                                    QString::number(r.borderStyle), QStringLiteral("宋体"),
                                    QStringLiteral("134"),          QStringLiteral("9"),
                                    QStringLiteral("False"),        QStringLiteral("False"),
                                    QStringLiteral("False"),        QStringLiteral("False"),
                                    QString::fromUtf8(r.caption)};
        lines << fields.join(u'\t');
    }
    // Joining leaves no CR LF after the last panel.
    return lines.join(QStringLiteral("\r\n"));
}

QStringList mainWindowCounterKeys() {
    return {QStringLiteral("total"), QStringLiteral("normal"), QStringLiteral("successed"),
            QStringLiteral("failed"), QStringLiteral("mosms")};
}

MemoryPropertyBag mainWindowStatusBarProperties(const QString& panelString) {
    MemoryPropertyBag bag;
    bag.set(QStringLiteral("Font"), QVariant::fromValue(songTi9()));
    bag.set(QStringLiteral("PanelString"),
            panelString.isEmpty() ? mainWindowPanelString() : panelString);
    return bag;
}
