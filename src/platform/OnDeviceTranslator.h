#pragma once

#include "platform/TranslationConfiguration.h"
#include "platform/TranslationSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The on-device translation service, reduced to what a translation run needs: a language from a code,
// a configuration (TranslationConfiguration), a session for it, translating a text in that session
// (TranslationSession) and whether a pair is installed.
class OnDeviceTranslator {
public:
    enum class PairStatus { installed, supported, unsupported };

    virtual ~OnDeviceTranslator() = default;

    // The service's own name of the language of a code ("en", "zh-Hans"); none when it has none.
    virtual std::optional<QString> language(const QString& code) const = 0;
    // A session for the configuration, handed to ready on a later turn of the event loop.
    virtual void requestSession(const TranslationConfiguration& configuration,
                                std::function<void(std::shared_ptr<TranslationSession>)> ready) = 0;
    // Whether the pair from source to target is installed; done runs on a later turn of the event loop.
    virtual void status(const QString& source, const QString& target, std::function<void(PairStatus)> done) = 0;
};
