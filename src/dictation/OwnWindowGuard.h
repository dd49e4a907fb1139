#pragma once

#include "dictation/TypingChannel.h"

#include <memory>

// Dictation types into Scrivora's own window like any other, but only into a text field: when one of this
// application's windows has the focus, the focused control must take text and must not hide it (a password
// field); otherwise nothing is typed and the error says why.
class OwnWindowGuard : public TypingChannel {
public:
    explicit OwnWindowGuard(std::unique_ptr<TypingChannel> channel) : m_channel(std::move(channel)) {}

    Status type(const QString& text) override;
    Status erase(int characters) override;
    Status release() override { return m_channel->release(); }

private:
    static Status focusRefuses();

    std::unique_ptr<TypingChannel> m_channel;
};
