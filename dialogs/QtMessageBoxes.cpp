#include "ApplicationTitle.h"
#include "MessageBoxes.h"
#include "ui/StayInView.h"

#include <QAbstractButton>

namespace {
// The toolkit's own captions would be English in the middle of Chinese questions; these are the
// captions a Chinese desktop gives its message boxes.
struct ButtonCaption {
    QMessageBox::StandardButton button;
    const char* caption;
};
constexpr ButtonCaption ButtonCaptions[] = {{QMessageBox::Yes, "是(&Y)"},
                                            {QMessageBox::No, "否(&N)"},
                                            {QMessageBox::Cancel, "取消"},
                                            {QMessageBox::Ok, "确定"}};
} // namespace

QMessageBox::StandardButton QtMessageBoxes::show(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QString::fromUtf8(ApplicationTitle), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    StayInView(&box);
    for (const ButtonCaption& c : ButtonCaptions)
        if (QAbstractButton* b = box.button(c.button))
            b->setText(QString::fromUtf8(c.caption));
    // Esc answers Cancel where there is one, else the only button, as the close box does.
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons == QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok);
    const int result = box.exec();
    if (box.clickedButton() == nullptr)
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : defaultButton;
    return static_cast<QMessageBox::StandardButton>(result);
}

MessageBoxes& QtMessageBoxes::standard() {
    static QtMessageBoxes instance;
    return instance;
}
