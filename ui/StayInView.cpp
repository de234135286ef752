/*
 * Brings a minimised dialog back by means of an event filter. StayInView installs one filter per
 * dialog, recognised on a later call by its object name, and the dialog owns it as its parent.
 * When the dialog becomes minimised, the filter queues a call that restores, raises and activates
 * it.
 */
#include "StayInView.h"

#include <QEvent>
#include <QWidget>

namespace {

class Unminimise final : public QObject {
public:
    explicit Unminimise(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("stayInView"));
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog is also the context of the queued call, so if it is deleted first the call is
        // dropped.
        if (watched == m_dialog && event->type() == QEvent::WindowStateChange &&
            m_dialog->isMinimized())
            // Not inside the state change itself.
            QMetaObject::invokeMethod(
                m_dialog,
                [dialog = m_dialog] {
                    dialog->showNormal();
                    dialog->raise();
                    dialog->activateWindow();
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* m_dialog;
};

} // namespace

void StayInView(QWidget* dialog) {
    if (dialog &&
        !dialog->findChild<QObject*>(QStringLiteral("stayInView"), Qt::FindDirectChildrenOnly))
        new Unminimise(dialog);
}
