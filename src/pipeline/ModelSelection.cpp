/*
 * Picks by falling through ordered wishes: each step searches the whole list for one of them, and
 * the next runs only when nothing was found. List order decides between several matches. The rows
 * are only read, and the returned pointer is one of those passed in.
 */
#include "pipeline/ModelSelection.h"

#include "model/SottovoxModel.h"

#include <functional>

namespace {

// Null rows and rows not downloaded are passed over before test runs, so test can rely on a usable
// row.
SottovoxModel* firstDownloaded(const QList<SottovoxModel*>& rows, const std::function<bool(const SottovoxModel&)>& test)
{
    for (SottovoxModel* row : rows)
        if (row && row->isDownloaded() && test(*row))
            return row;
    return nullptr;
}

std::optional<LanguageOption> findOption(const QList<LanguageOption>& options, const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    // The comparison is exact: "en-US" or "EN" does not find "en".
    for (const LanguageOption& option : options)
        if (option.id == *code)
            return option;
    return std::nullopt;
}

} // namespace

SottovoxModel* ModelSelection::chooseModel(const QList<SottovoxModel*>& rows, const std::optional<QString>& jobModel,
                                           const QString& defaultModelID)
{
    // A named model that is not downloaded is no error; the search moves on. When the job and the
    // settings both name A, and only B is downloaded, the job gets B.
    if (jobModel)
        if (SottovoxModel* named = firstDownloaded(rows, [&](const SottovoxModel& row) {
                return row.name() == *jobModel || row.id() == *jobModel;
            }))
            return named;
    if (SottovoxModel* byDefault =
            firstDownloaded(rows, [&](const SottovoxModel& row) { return row.id() == defaultModelID; }))
        return byDefault;
    return firstDownloaded(rows, [](const SottovoxModel&) { return true; });
}

std::optional<LanguageOption> ModelSelection::chooseLanguage(const QList<LanguageOption>& options,
                                                             const std::optional<QString>& jobLanguage,
                                                             const std::optional<QString>& defaultLanguage)
{
    if (std::optional<LanguageOption> option = findOption(options, jobLanguage))
        return option;
    if (std::optional<LanguageOption> option = findOption(options, defaultLanguage))
        return option;
    if (std::optional<LanguageOption> option = findOption(options, QStringLiteral("en")))
        return option;
    // first() must not be called on an empty list.
    if (options.isEmpty())
        return std::nullopt;
    return options.first();
}
