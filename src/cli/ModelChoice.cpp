/*
 * Settles which model row and language a run uses, or refuses with a message. choose takes the
 * named row or lets ModelSelection pick one, then passes it to withLanguage, which matches a
 * language against what that row offers. ownFile builds a row for a file outside the catalogue,
 * and withLanguage can serve such a row as well. A ModelChoice holds a bare pointer, so whoever
 * owns the row must keep it alive as long as the choice is used.
 */
#include "cli/ModelChoice.h"

#include "cli/AppSession.h"
#include "cli/EngineNames.h"
#include "model/LanguageUtils.h"
#include "model/SottovoxModel.h"
#include "engines/whispercpp/WhisperCppModelCheck.h"
#include "pipeline/ModelSelection.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

AppError refusal(const QString& message)
{
    return AppError{"Model", 1, message, {}};
}

// With no engine, or a name EngineNames does not know, the rows come back unfiltered.
QList<SottovoxModel*> rowsOf(AppSession& session, const std::optional<QString>& engine)
{
    QList<SottovoxModel*> rows = session.rowsInSearchOrder();
    if (const std::optional<ModelType> type = engine ? EngineNames::modelType(*engine) : std::nullopt)
        rows.removeIf([&](const SottovoxModel* row) { return row->modelType() != *type; });
    return rows;
}

Result<SottovoxModel*> namedRow(AppSession& session, const std::optional<QString>& engine, const QString& name)
{
    SottovoxModel* row = ModelChoice::find(session, engine, name);
    // A second search without the engine tells a model of another engine from an unknown one, so
    // the refusal can say which it is.
    if (!row && engine && ModelChoice::find(session, std::nullopt, name))
        return refusal("model \"" + name + "\" is not a model of the " + *engine + " engine");
    if (!row)
        return refusal("unknown model \"" + name + "\" (scrivora-cli models list names them)");
    if (!row->isDownloaded())
        return refusal("model \"" + row->id() + "\" is not downloaded; get it with: scrivora-cli models download "
                       + row->id());
    return row;
}

} // namespace

Result<std::unique_ptr<SottovoxModel>> ModelChoice::ownFile(const QString& path)
{
    const QFileInfo info(path);
    const QString named = "--model-file " + path;
    if (!info.exists())
        return refusal(named + ": no such file");
    if (!info.isFile() || !info.isReadable())
        return refusal(named + ": not a file that can be read");
    // The checks run from existence to readability to shape, so the message names the first thing
    // that is wrong.
    if (const Status wrong = WhisperCppModelCheck::checkShape(info.absoluteFilePath(), info.fileName()))
        return refusal(named + ": " + wrong->description);
    // The caller owns this row, unlike those find returns, which come from the session.
    auto row = std::make_unique<SottovoxModel>(QStringLiteral("model-file"), info.fileName(), QString(), std::nullopt,
                                               info.completeBaseName(), true, info.lastModified(), ModelType::whisperCpp);
    row->setOwnFile(info.absoluteFilePath());
    return row;
}

SottovoxModel* ModelChoice::find(AppSession& session, const std::optional<QString>& engine, const QString& name)
{
    // The first match in search order wins, whether it matches by id or by display name.
    for (SottovoxModel* row : rowsOf(session, engine))
        if (row->id().compare(name, Qt::CaseInsensitive) == 0 || row->name().compare(name, Qt::CaseInsensitive) == 0)
            return row;
    return nullptr;
}

Result<ModelChoice> ModelChoice::choose(AppSession& session, const std::optional<QString>& engine,
                                        const std::optional<QString>& model, const std::optional<QString>& language)
{
    SottovoxModel* row = nullptr;
    if (model) {
        const Result<SottovoxModel*> named = namedRow(session, engine, *model);
        if (!named)
            return named.error();
        row = named.value();
    } else {
        row = ModelSelection::chooseModel(rowsOf(session, engine), std::nullopt, session.settings().defaultModelID());
    }
    // A null row comes from the automatic choice alone, as namedRow answers either a downloaded
    // row or a refusal.
    if (!row)
        return refusal("no downloaded model" + (engine ? " for the " + *engine + " engine" : QString())
                       + "; scrivora-cli models list names them and models download NAME gets one");
    return withLanguage(session, row, language);
}

Result<ModelChoice> ModelChoice::withLanguage(AppSession& session, SottovoxModel* row,
                                              const std::optional<QString>& language)
{
    const QList<LanguageOption> offered = LanguageUtils::languagesForModel(row);
    const std::optional<LanguageOption> chosen =
        ModelSelection::chooseLanguage(offered, language, session.settings().defaultLangugageId());
    // The choice may fall back to another language, so its id is compared with the one asked for.
    // If "de" was named and "en" came back, the run is refused, not quietly done in English.
    if (language && (!chosen || chosen->id != *language))
        return refusal("model \"" + row->id() + "\" does not offer the language \"" + *language + "\"");
    if (!chosen)
        return refusal("model \"" + row->id() + "\" offers no language");
    return ModelChoice{row, *chosen};
}
