#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

/**
 * Every message box of the dialogs goes through here, so tests can read the question and give
 * the answer. The caption is always the application title.
 */
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    /** Shows `text` and returns the button pressed (Esc or the close box give the escape button).
     */
    virtual QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) = 0;
};

/** Real message boxes, modal to the parent. */
class QtMessageBoxes final : public MessageBoxes {
public:
    QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override;

    /** The instance dialogs use when they are given none. */
    static MessageBoxes& standard();
};
