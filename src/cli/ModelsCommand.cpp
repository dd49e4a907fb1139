/*
 * Lists, downloads and deletes catalogue models. run checks the arguments before it opens the
 * session, finds the row by name and hands it to list, download or remove; a download is followed
 * in a local event loop until it ends or a stop signal arrives. Status 0 means success, 1 a model
 * that could not be downloaded or deleted, 2 wrong arguments or a session that did not open, and
 * 128 plus the signal number a stopped download.
 */
#include "cli/ModelsCommand.h"

#include "cli/AppSession.h"
#include "cli/CliHelp.h"
#include "cli/CliOutput.h"
#include "cli/EngineNames.h"
#include "cli/ModelChoice.h"
#include "cli/StopSignals.h"
#include "model/SottovoxModel.h"

#include <QEventLoop>
#include <QPointer>

#include <cmath>

namespace {

// Runs the catalogue's download of row until its end is announced, printing whole percents.
template <typename Catalogue>
int follow(Catalogue& catalogue, SottovoxModel* row, std::FILE* out)
{
    // Copied now because the row may be deleted during the download, and the messages still need
    // its id.
    const QString id = row->id();
    QEventLoop loop;
    int status = 0;
    // Starting at -1 lets 0% be printed, while the -1 used for a row without progress never is.
    int lastPercent = -1;
    StopSignals stops;
    // The catalogue announces the end of any download, so others are ignored by id.
    QObject::connect(&catalogue, &Catalogue::downloadEnded, &loop, [&](const QString& ended) {
        if (ended == id)
            loop.quit();
    });
    QObject::connect(&stops, &StopSignals::stopRequested, &loop, [&] {
        // Catalogues without a cancelDownload taking a row still compile; for them a stop just
        // leaves the loop.
        if constexpr (requires { catalogue.cancelDownload(row); })
            catalogue.cancelDownload(row);
        // This is the shell's convention: an interrupt, signal 2, gives 130.
        status = 128 + stops.received();
        loop.quit();
    });
    const QPointer<SottovoxModel> watched(row);
    QObject::connect(row, &SottovoxModel::changed, &loop, [&] {
        const int percent = watched && watched->progress() ? int(std::floor(*watched->progress() * 100)) : -1;
        // Change signals that bring no higher whole percent print nothing, so a figure never
        // repeats or goes back.
        if (percent > lastPercent) {
            lastPercent = percent;
            CliOutput::line(out, QString("%1: %2%").arg(id).arg(percent));
        }
    });
    catalogue.downloadModel(row);
    // The download may already be over when downloadModel returns. Its end would then have been
    // announced before the loop ran, and waiting for it would hang.
    if (watched && watched->isDownloading())
        loop.exec();
    // A stop decides the status before the row is looked at, so a cancelled download is not
    // reported as a failed one.
    if (status)
        return status;
    if (!watched || !watched->isDownloaded()) {
        CliOutput::error("models download " + id + ": "
                         + (watched ? watched->downloadError().value_or(QStringLiteral("the download failed"))
                                    : QStringLiteral("the model's row went away")));
        return 1;
    }
    CliOutput::line(out, id + ": downloaded");
    return 0;
}

} // namespace

int ModelsCommand::run(const QStringList& arguments, std::FILE* out)
{
    // Help is answered wherever the flag stands, even beside otherwise wrong arguments, and needs
    // no session.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        CliOutput::text(out, CliHelp::models());
        return 0;
    }
    // value(0) gives an empty string when there are no arguments, which matches no action and ends
    // in the usage error.
    const QString action = arguments.value(0);
    const bool named = action == QLatin1String("download") || action == QLatin1String("delete");
    if (!(action == QLatin1String("list") && arguments.size() == 1) && !(named && arguments.size() == 2))
        return CliOutput::usageError(QStringLiteral("models"),
                                     arguments.isEmpty() ? QStringLiteral("no models command given")
                                                         : "models takes list, download NAME or delete NAME");
    Result<std::unique_ptr<AppSession>> session = AppSession::open();
    if (!session)
        return CliOutput::refusal(session.error().description);
    if (action == QLatin1String("list"))
        return list(*session.value(), out);
    SottovoxModel* row = ModelChoice::find(*session.value(), std::nullopt, arguments[1]);
    if (!row)
        return CliOutput::usageError(QStringLiteral("models"),
                                     "unknown model \"" + arguments[1] + "\" (scrivora-cli models list names them)");
    return action == QLatin1String("download") ? download(*session.value(), row, out) : remove(*session.value(), row, out);
}

int ModelsCommand::list(AppSession& session, std::FILE* out)
{
    // Five tab-separated columns: engine, id, size text, state and display name; the name comes
    // last.
    for (const SottovoxModel* row : session.rowsInSearchOrder())
        CliOutput::line(out, QStringList{EngineNames::name(row->modelType()), row->id(), row->volumn(),
                                         row->isDownloaded() ? QStringLiteral("downloaded")
                                                             : QStringLiteral("not downloaded"),
                                         row->name()}
                                 .join('\t'));
    return 0;
}

int ModelsCommand::download(AppSession& session, SottovoxModel* row, std::FILE* out)
{
    if (row->isDownloaded()) {
        CliOutput::line(out, row->id() + ": already downloaded");
        return 0;
    }
    switch (row->modelType()) {
    case ModelType::whisperCpp: return follow(session.whisperCpp(), row, out);
    case ModelType::whisper: return follow(session.sottovox(), row, out);
    case ModelType::marlowave: return follow(session.marlowave(), row, out);
    // These two kinds have no download here and fall through to the message below.
    case ModelType::apple:
    case ModelType::vantreel: break;
    }
    CliOutput::error("models download " + row->id() + ": this model comes with the system's packages");
    return 1;
}

int ModelsCommand::remove(AppSession& session, SottovoxModel* row, std::FILE* out)
{
    const QString id = row->id();
    if (row->modelType() == ModelType::apple || row->modelType() == ModelType::vantreel) {
        CliOutput::error("models delete " + id + ": this model comes with the system's packages");
        return 1;
    }
    if (!row->isDownloaded()) {
        CliOutput::error("models delete " + id + ": the model is not downloaded");
        return 1;
    }
    // Packaged kinds were turned away above, so the final branch is left with marlowave rows.
    if (row->modelType() == ModelType::whisperCpp)
        session.whisperCpp().deleteModel(row);
    else if (row->modelType() == ModelType::whisper)
        session.sottovox().deleteModelFiles(row);
    else
        session.marlowave().deleteModelFiles(row);
    // The row is looked up afresh by id, as deleting may have removed it. Either no row or one
    // that is no longer downloaded counts as deleted.
    const SottovoxModel* after = ModelChoice::find(session, std::nullopt, id);
    if (after && after->isDownloaded()) {
        CliOutput::error("models delete " + id + ": the model's files could not be removed");
        return 1;
    }
    CliOutput::line(out, id + ": deleted");
    return 0;
}
