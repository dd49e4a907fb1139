#pragma once

#include "dictation/TypingChannel.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

// Where no channel may type into the focused window (the desktop refused or offers none, or the target went
// away): the dictated text goes to the clipboard as it comes, and one desktop notification, renewed at each
// change, tells the user to paste it. The clipboard holds the whole of this dictation's text, so nothing
// said is lost however often the user pastes.
class ClipboardTypingChannel : public TypingChannel {
public:
    explicit ClipboardTypingChannel(QDBusConnection bus = QDBusConnection::sessionBus());

    Status type(const QString& text) override;
    Status erase(int characters) override;
    Status release() override { return std::nullopt; }

    QString text() const { return m_text; }
    static QString notice();

private:
    void publish();

    QDBusConnection m_bus;
    QString m_text;
    // The notification shown, replaced rather than stacked; shared with the answer still on its way.
    std::shared_ptr<uint> m_notification = std::make_shared<uint>(0);
};
