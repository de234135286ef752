#pragma once

#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <functional>

/**
 * Runs `call` on the thread of `context` and waits for it, running this thread's events
 * meanwhile: a window thread that waits so still answers what the call asks of it (a dialog).
 * Whatever that thread passed here before the call ended has been run when this returns. On
 * the context's own thread it is a plain call.
 */
inline void runOnThreadOf(QObject& context, const std::function<void()>& call) {
    if (context.thread() == QThread::currentThread()) {
        call();
        return;
    }
    QObject here; // the end comes back through this thread's queue, behind what came before it
    QEventLoop wait;
    bool done = false;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            call();
            QMetaObject::invokeMethod(
                &here,
                [&] {
                    done = true;
                    wait.quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    while (!done)
        wait.exec();
}
