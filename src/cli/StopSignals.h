#pragma once

#include <QObject>
#include <QSocketNotifier>

// SIGINT and SIGTERM delivered as a Qt signal on the event loop: the handler only writes the signal's
// number to a socket pair. A second one ends the process at once with 128 + its number.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // 0 until a signal came.
    int received() const { return m_received; }

signals:
    void stopRequested();

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};
