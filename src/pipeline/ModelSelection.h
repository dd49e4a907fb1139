#pragma once

#include "model/LanguageOption.h"

#include <QList>
#include <QString>

#include <optional>

class SottovoxModel;

// How a job picks the model row and the language it runs with.
class ModelSelection {
public:
    ModelSelection() = delete;

    // Rows are given in search order (Sottovox, Parakeet, whisper.cpp, platform speech); only downloaded
    // rows count. The job's model text names a row by name or by id; failing that the settings' default id
    // decides; failing that the first downloaded row. None when nothing is downloaded.
    static SottovoxModel* chooseModel(const QList<SottovoxModel*>& rows, const std::optional<QString>& jobModel,
                                      const QString& defaultModelID);

    // The job's language when offered, else the settings' default when offered, else English when offered,
    // else the first option.
    static std::optional<LanguageOption> chooseLanguage(const QList<LanguageOption>& options,
                                                        const std::optional<QString>& jobLanguage,
                                                        const std::optional<QString>& defaultLanguage);
};
