#pragma once

#include "model/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// The text of the app-wide toast. Any text shows the toast; it hides itself after 3 s, or at once
// when dismissed, and the text goes back to none so the same message can show again.
class PopupTextVM : public QObject {
    Q_OBJECT
    // Empty while no toast is shown.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    static constexpr std::chrono::milliseconds hideDelay{3000};

    explicit PopupTextVM(Scheduler& scheduler, QObject* parent = nullptr);
    ~PopupTextVM() override;

    QString text() const { return m_text; }
    void setText(const QString& text);

    Q_INVOKABLE void dismiss();

signals:
    void textChanged();

private:
    void cancelHide();

    Scheduler& m_scheduler;
    QString m_text;
    std::optional<Scheduler::TaskId> m_hideTask;
};
