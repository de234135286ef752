#pragma once

#include <QObject>

class QSocketNotifier;

/**
 * Turns SIGHUP (`systemctl reload`) into a Qt signal on the event loop: the handler only writes
 * a byte to a socket pair. One at a time in a process; the default action (the end of the
 * process) comes back when it is destroyed.
 */
class ReloadSignal : public QObject {
    Q_OBJECT
public:
    explicit ReloadSignal(QObject* parent = nullptr);
    ~ReloadSignal() override;

signals:
    void reloadRequested();

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_fds[2] = {-1, -1};
};
