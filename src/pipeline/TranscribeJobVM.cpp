/*
 * Settles which model and language a job's next run will use. The engine catalogues' rows, or the
 * languages of the selected model, go to ModelSelection together with a preferred value and the
 * settings' default, and the pick is stored through a setter that emits changed only on a real
 * change. The language list is built from the selected model, so the model must be chosen first.
 */
#include "pipeline/TranscribeJobVM.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/LanguageUtils.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/ModelSelection.h"

TranscribeJobVM::TranscribeJobVM(ModelContext& modelContext, TranscribeJob* transcribeJob,
                                 TranscribeJobListVM& transcribeJobListVM, const Engines& engines,
                                 SystemSettingVM& systemSettingVM, QDBusConnection notificationBus, QObject* parent)
    : QObject(parent),
      m_modelContext(modelContext),
      m_job(transcribeJob),
      m_transcribeJobListVM(transcribeJobListVM),
      m_engines(engines),
      m_systemSettingVM(systemSettingVM),
      m_notificationBus(std::move(notificationBus))
{
}

TranscribeJob* TranscribeJobVM::transcribeJob() const
{
    return m_job;
}

void TranscribeJobVM::setSegment(QPointer<TranscribeSegment>& field, TranscribeSegment* value)
{
    // The field is a QPointer, so a segment deleted meanwhile compares as null, and clearing it
    // then emits nothing.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void TranscribeJobVM::setSelectedModel(SottovoxModel* value)
{
    if (m_selectedModel == value)
        return;
    m_selectedModel = value;
    emit changed();
}

QList<SottovoxModel*> TranscribeJobVM::modelsInSearchOrder() const
{
    QList<SottovoxModel*> rows = m_engines.sottovoxModelVM->models() + m_engines.marlowaveModelVM->models();
    // Of the catalogues only this one may be absent; its rows then simply drop out of the list.
    if (m_engines.whisperCppModelVM)
        rows += m_engines.whisperCppModelVM->models();
    return rows + m_engines.appleModelVM->models();
}

// A choice is replaced only when a row is found; otherwise the earlier one stays.
void TranscribeJobVM::selectModel()
{
    if (!m_job)
        return;
    if (SottovoxModel* row =
            ModelSelection::chooseModel(modelsInSearchOrder(), m_job->model(), m_systemSettingVM.defaultModelID()))
        setSelectedModel(row);
}

void TranscribeJobVM::selectLanguage()
{
    if (!m_job)
        return;
    const QList<LanguageOption> options = LanguageUtils::languagesForModel(m_selectedModel);
    if (std::optional<LanguageOption> option =
            ModelSelection::chooseLanguage(options, m_job->language(), m_systemSettingVM.defaultLangugageId()))
        setSelectedLanguage(option);
}

void TranscribeJobVM::keepLanguageOffered()
{
    // Unlike selectLanguage, this starts from the language chosen on the page, not the one stored
    // in the job, and it assigns the result even when it is empty.
    const std::optional<QString> current = m_selectedLanguage ? std::optional(m_selectedLanguage->id) : std::nullopt;
    setSelectedLanguage(ModelSelection::chooseLanguage(LanguageUtils::languagesForModel(m_selectedModel), current,
                                                       m_systemSettingVM.defaultLangugageId()));
}
