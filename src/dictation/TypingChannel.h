#pragma once

#include "model/Result.h"

#include <QString>

// Where dictated text goes: the window that has the keyboard focus, through the desktop's own way of typing.
class TypingChannel {
public:
    virtual ~TypingChannel() = default;
    virtual Status type(const QString& text) = 0;
    // Removes so many characters before the cursor.
    virtual Status erase(int characters) = 0;
    // Dictation stopped: whatever the channel changed for typing is put back.
    virtual Status release() = 0;
};
