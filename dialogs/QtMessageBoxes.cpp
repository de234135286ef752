#include "ApplicationTitle.h"
#include "MessageBoxes.h"

QMessageBox::StandardButton QtMessageBoxes::show(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QString::fromUtf8(ApplicationTitle), text, buttons, parent);
    box.setDefaultButton(defaultButton);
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
