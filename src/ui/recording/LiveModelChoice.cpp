/*
 * Decides which downloaded model transcribes live and pairs it with a function that creates its
 * recognizer. choose() settles on a row, and choiceFor() branches on the model type to check the
 * files and gather the options. A Choice carries either that function or a text saying why the
 * model cannot be used. The recognizer itself is created when the function is called, from values
 * copied into it.
 */
#include "ui/recording/LiveModelChoice.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/EngineComputeUnits.h"
#include "engines/runners/EngineModelCatalogue.h"
#include "engines/runners/ParakeetLiveRecognizer.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/runners/SottovoxLiveRecognizer.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/LanguageUtils.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "pipeline/ModelSelection.h"

#include <QFileInfo>
#include <QSettings>

LiveModelChoice::LiveModelChoice(QList<EngineModelCatalogue*> catalogues, SystemSettingVM& settings)
    : m_catalogues(std::move(catalogues)), m_settings(settings)
{
}

bool LiveModelChoice::canRunLive(const SottovoxModel& row)
{
    // There is no default case, so a compiler can warn when a new model type is not handled here;
    // the return below catches values outside the enum.
    switch (row.modelType()) {
    case ModelType::whisper:
    case ModelType::marlowave:
    case ModelType::whisperCpp:
    case ModelType::apple: return true;
    case ModelType::vantreel: return false;
    }
    return false;
}

QString LiveModelChoice::chosenID()
{
    return QSettings().value(QLatin1String(settingKey)).toString();
}

void LiveModelChoice::setChosenID(const QString& id)
{
    QSettings().setValue(QLatin1String(settingKey), id);
}

QString LiveModelChoice::noModelText()
{
    return QStringLiteral("No model that can run live is on this computer. Download a Whisper or Parakeet model in "
                          "Settings › Models, or install the on-device recogniser's speech models.");
}

QList<SottovoxModel*> LiveModelChoice::liveModels() const
{
    QList<SottovoxModel*> rows;
    for (EngineModelCatalogue* catalogue : m_catalogues)
        for (SottovoxModel* row : catalogue->models())
            if (row->isDownloaded() && canRunLive(*row))
                rows.append(row);
    return rows;
}

LiveModelChoice::Choice LiveModelChoice::choose(const QString& modelID) const
{
    const QList<SottovoxModel*> rows = liveModels();
    QList<SottovoxModel*> all;
    for (EngineModelCatalogue* catalogue : m_catalogues)
        all += catalogue->models();
    // The default model is sought among all models, downloaded or not, so that it is the one a job
    // would get, and is then used only if it can run live. With an empty modelID and a vantreel
    // default, rows does not contain it and the pick from the live rows stands. A modelID that is
    // given is never overridden by the default.
    SottovoxModel* jobModel = ModelSelection::chooseModel(all, std::nullopt, m_settings.defaultModelID());
    SottovoxModel* row = ModelSelection::chooseModel(rows, modelID, QString());
    if (modelID.isEmpty() && jobModel && rows.contains(jobModel))
        row = jobModel;
    // This happens when no live row could be picked; the empty function and the text tell the
    // caller so.
    if (!row)
        return Choice{nullptr, QString(), {}, noModelText()};
    return choiceFor(row);
}

// The language is picked as a job picks it: the default one when the model offers it, else English.
LiveModelChoice::Choice LiveModelChoice::choiceFor(SottovoxModel* row) const
{
    const std::optional<LanguageOption> language =
        ModelSelection::chooseLanguage(LanguageUtils::languagesForModel(row), std::nullopt, m_settings.defaultLangugageId());
    const QString languageId = language ? language->id : QStringLiteral("en");
    if (row->modelType() == ModelType::apple) {
        const QString locale = AppleTranscribeVM::localeForLanguage(languageId);
        // This recognizer depends on speech files for the locale, so a downloaded row can still
        // end in an error text here.
        const std::optional<PocketSphinxModelFiles> files = PocketSphinxModels::system().files(locale);
        if (!files)
            return Choice{row, row->name(), {},
                          QStringLiteral("No on-device speech model is installed for '%1'.").arg(locale)};
        // The files are copied out of the optional, so the function does not refer to this call's
        // locals.
        return Choice{row, row->name(), [files = *files] { return PocketSphinxLiveRecognizer::create(files); }, {}};
    }
    if (row->modelType() == ModelType::whisper)
        return sottovoxChoice(row, languageId);
    if (row->modelType() == ModelType::marlowave)
        return parakeetChoice(row);
    // What is left is whisper.cpp: the other live types have returned above, and liveModels()
    // keeps vantreel rows out. A further live type needs its own branch before this point, or it
    // would be treated as a whisper.cpp file.
    const std::optional<QUrl> url = WhisperCppModelVM::modelFileURL(*row);
    const QString path = url ? url->toLocalFile() : QString();
    // A row without a URL gives an empty path and gets the same message as a file that is gone.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return Choice{row, row->name(), {}, QStringLiteral("The model file of %1 is missing.").arg(row->name())};
    WhisperCppLiveRecognizer::Options options;
    options.decode.language = languageId;
    options.threads = whisperThreads;
    return Choice{row, QStringLiteral("whisper.cpp ") + row->name(),
                  [path, options] { return WhisperCppLiveRecognizer::create(path, options); }, {}};
}

// As the job loads it, with the live thread count.
LiveModelChoice::Choice LiveModelChoice::sottovoxChoice(SottovoxModel* row, const QString& languageId) const
{
    // A row without a folder name becomes an empty path, which is tested first because it names no
    // folder to look for.
    const QString folder = row->modelFolderName().value_or(QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return Choice{row, row->name(), {}, QStringLiteral("The model folder of %1 is missing.").arg(row->name())};
    sottovox::SottovoxConfig config = SottovoxTranscribeVM::engineConfig(*row, m_settings);
    config.verbose = false;
    config.threadCount = whisperThreads;
    // The settings are read now and copied into the function, so changing them later does not
    // affect a choice already made.
    const sottovox::DecodingOptions options = SottovoxTranscribeVM::decodingOptions(m_settings, languageId);
    return Choice{row, QStringLiteral("Sottovox ") + row->name(),
                  [config, options] { return SottovoxLiveRecognizer::create(config, options); }, {}};
}

LiveModelChoice::Choice LiveModelChoice::parakeetChoice(SottovoxModel* row) const
{
    const std::optional<AsrModelVersion> version = row->asrModelVersion();
    if (!version)
        return Choice{row, row->name(), {}, QStringLiteral("%1 is not a Parakeet model this version knows.").arg(row->name())};
    // The app and the package each have their own version enum. v2 maps to v2 and any other value
    // to v3, so a new version needs a case here.
    const marlowave::AsrModelVersion packageVersion =
        *version == AsrModelVersion::v2 ? marlowave::AsrModelVersion::v2 : marlowave::AsrModelVersion::v3;
    // The folder comes from the package and the version, not from the row, and must match the
    // version passed to create().
    const QString folder = QString::fromStdString(marlowave::AsrModels::defaultCacheDirectory(packageVersion));
    if (!QFileInfo(folder).isDir())
        return Choice{row, row->name(), {}, QStringLiteral("The model folder of %1 is missing.").arg(row->name())};
    mlrt::ModelConfiguration configuration = marlowave::AsrModels::defaultConfiguration();
    // The rest of the configuration stays at the package's defaults; only the compute units follow
    // the user's setting.
    configuration.computeUnits = EngineComputeUnits::fromSetting(m_settings.parakeetComputeUnits());
    return Choice{row, QStringLiteral("Parakeet ") + row->name(), [folder, packageVersion, configuration] {
                      return ParakeetLiveRecognizer::create(folder, packageVersion, configuration);
                  }, {}};
}
