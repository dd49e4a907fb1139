#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// One entry of a language picker. The transcription table fills forModels with the
// catalogue-row ids the language is offered for; translation targets leave it empty.
struct LanguageOption {
    QString id;
    QString label;
    QString flag;
    QStringList forModels;

    bool operator==(const LanguageOption&) const = default;
};

inline size_t qHash(const LanguageOption& option, size_t seed = 0)
{
    seed = qHashMulti(seed, option.id, option.label, option.flag, option.forModels.size());
    for (const QString& model : option.forModels)
        seed = qHashMulti(seed, model);
    return seed;
}
