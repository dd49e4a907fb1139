#pragma once

#include "model/Result.h"

#include <QString>

#include <functional>

// A translation session of the on-device translator for one language pair.
class TranslationSession {
public:
    virtual ~TranslationSession() = default;
    // Translates one text; done runs once, on the main thread, on a later turn of the event loop.
    virtual void translate(const QString& text, std::function<void(Result<QString>)> done) = 0;
};
