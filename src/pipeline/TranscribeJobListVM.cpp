/*
 * Holds the job list in memory, in step with the store, and hands out the view models that work on
 * each job. List changes pass through setJobs, which replaces the whole list and signals once per
 * real change. Deletion has two stages: the job leaves m_jobs at once, while scheduleDeletion
 * queues the removal of its record. View models come from getOrCreate, which keeps one hash per
 * kind keyed by job id, and removeJobVMs empties a job's entries again after stopping its runners.
 */
#include "pipeline/TranscribeJobListVM.h"

#include "ai/AIChatVM.h"
#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/MarlowaveTranscribeVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/runners/SpeakerDiarizationVM.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/ModeContextService.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeJobService.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranslationVM.h"

#include <QFileInfo>
#include <QPointer>

TranscribeJobListVM::TranscribeJobListVM(SystemSettingVM& systemSettingVM, ModelContext& modelContext,
                                         SottovoxModelVM& sottovoxModelVM, MarlowaveModelVM& marlowaveModelVM,
                                         WhisperCppModelVM* whisperCppModelVM, AppleModelVM& appleModelVM,
                                         LanguageDetectVM& languageDetectVM, QDBusConnection notificationBus,
                                         QObject* parent)
    : QObject(parent),
      m_systemSettingVM(systemSettingVM),
      m_sottovoxModelVM(sottovoxModelVM),
      m_marlowaveModelVM(marlowaveModelVM),
      m_whisperCppModelVM(whisperCppModelVM),
      m_appleModelVM(appleModelVM),
      m_languageDetectVM(languageDetectVM),
      m_modelContext(modelContext),
      m_notificationBus(std::move(notificationBus))
{
    // Runs once all members are set, as it reads the store through m_modelContext.
    loadJobs();
}

// The comparison is by pointer and order, so a change inside a job emits nothing here; jobsChanged
// means that jobs were added, removed or reordered.
void TranscribeJobListVM::setJobs(const QList<TranscribeJob*>& jobs)
{
    if (m_jobs == jobs)
        return;
    m_jobs = jobs;
    emit jobsChanged();
}

void TranscribeJobListVM::prependJob(TranscribeJob* job)
{
    setJobs(QList<TranscribeJob*>{job} + m_jobs);
}

// A media file still at its recorded path gets a fresh bookmark; a moved one keeps its old bookmark.
void TranscribeJobListVM::loadJobs()
{
    setJobs(TranscribeJobService::fetchJobs(m_modelContext));
    for (TranscribeJob* job : m_jobs)
        if (QFileInfo(job->urlStr()).isFile())
            job->setUrl(QUrl::fromLocalFile(job->urlStr()));
}

void TranscribeJobListVM::saveContext()
{
    ModeContextService::saveContext(m_modelContext);
}

void TranscribeJobListVM::removeFromJobs(const QString& id)
{
    // Works on a copy, so that setJobs can compare it with the current list; an unknown id leaves
    // both equal and no signal goes out.
    QList<TranscribeJob*> kept = m_jobs;
    kept.removeIf([&](const TranscribeJob* job) { return job->id() == id; });
    setJobs(kept);
}

// The list changes now; the records leave the store after the current work, in the order scheduled.
void TranscribeJobListVM::scheduleDeletion(TranscribeJob* job, bool deleteFiles)
{
    // With this as context, calls still pending are discarded if the list is destroyed first. The
    // guarded pointer covers a record that was deleted in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this, record = QPointer<TranscribeJob>(job), deleteFiles] {
            if (record)
                TranscribeJobService::deleteJobs(m_modelContext, record, deleteFiles);
        },
        Qt::QueuedConnection);
}

// Removes one job and, with the last member, the record that stands for its batch. For a batch
// with members A and B, deleting A leaves B and the record in place; deleting B then removes the
// record too. An unknown id does nothing.
void TranscribeJobListVM::deleteJob(const QString& id, bool deleteFiles)
{
    const auto found = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [&](const TranscribeJob* job) { return job->id() == id; });
    if (found == m_jobs.cend())
        return;
    TranscribeJob* job = *found;
    const std::optional<QString> batchId = job->batchId();
    // Done before the batch is examined, so that the job being deleted is not counted as a
    // remaining member.
    removeFromJobs(id);
    // Two empty optionals compare equal, so without this check jobs outside any batch would be
    // treated as members of one batch.
    if (batchId) {
        const auto inBatch = [&](const TranscribeJob* other) { return other->batchId() == batchId; };
        const bool hasMembers = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const TranscribeJob* other) {
            return inBatch(other) && other->isBatchVirtualJob() != true;
        });
        const auto virtualJob = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [&](const TranscribeJob* other) {
            return inBatch(other) && other->isBatchVirtualJob() == true;
        });
        if (!hasMembers && virtualJob != m_jobs.cend()) {
            TranscribeJob* batch = *virtualJob;
            removeFromJobs(batch->id());
            // The batch record is deleted without files whatever the caller asked; deleteFiles
            // applies to the job itself.
            scheduleDeletion(batch, false);
        }
    }
    scheduleDeletion(job, deleteFiles);
}

// Accepts only the id of a batch's own record; the id of a member, or of a record without a batch
// id, changes nothing.
void TranscribeJobListVM::deleteBatch(const QString& id, bool deleteFiles)
{
    const auto found = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [&](const TranscribeJob* job) {
        return job->id() == id && job->isBatchVirtualJob() == true;
    });
    if (found == m_jobs.cend())
        return;
    TranscribeJob* batch = *found;
    const std::optional<QString> batchId = batch->batchId();
    // Without a batch id the comparison below would match jobs that belong to no batch and delete
    // them all.
    if (!batchId)
        return;
    QList<TranscribeJob*> members;
    for (TranscribeJob* job : m_jobs)
        if (job->batchId() == batchId && job->isBatchVirtualJob() != true)
            members.append(job);
    // Members and record leave in a single setJobs, so listeners get one jobsChanged and never see
    // a half-removed batch.
    QList<TranscribeJob*> kept = m_jobs;
    kept.removeIf([&](TranscribeJob* job) { return members.contains(job) || job->id() == batch->id(); });
    setJobs(kept);
    for (TranscribeJob* member : members)
        scheduleDeletion(member, deleteFiles);
    // Queued after the members, so their records leave the store before the batch record does.
    scheduleDeletion(batch, false);
}

// Looks up by job id and calls make only when nothing is stored, so the job pointer matters only
// on the first request. Later calls return the stored object even if another TranscribeJob with
// the same id is passed. The job must not be null. The parent set here ties the view model's
// lifetime to the list unless drop removes it sooner.
template <typename T, typename Make>
T* TranscribeJobListVM::getOrCreate(QHash<QString, T*>& registry, TranscribeJob* job, Make make)
{
    if (T* existing = registry.value(job->id()))
        return existing;
    T* made = make();
    made->setParent(this);
    registry.insert(job->id(), made);
    return made;
}

SottovoxTranscribeVM* TranscribeJobListVM::getSottovoxTranscribeVM(TranscribeJob* job)
{
    return getOrCreate(m_sottovoxTranscribeVMs, job,
                       [&] { return new SottovoxTranscribeVM(m_modelContext, job, &m_systemSettingVM); });
}

MarlowaveTranscribeVM* TranscribeJobListVM::getMarlowaveTranscribeVM(TranscribeJob* job)
{
    return getOrCreate(m_marlowaveTranscribeVM, job,
                       [&] { return new MarlowaveTranscribeVM(m_modelContext, job, &m_systemSettingVM); });
}

WhisperCppTranscribeVM* TranscribeJobListVM::getWhisperCppTranscribeVM(TranscribeJob* job)
{
    return getOrCreate(m_whisperCppTranscribeVMs, job,
                       [&] { return new WhisperCppTranscribeVM(m_modelContext, job, &m_systemSettingVM); });
}

AppleTranscribeVM* TranscribeJobListVM::getAppleTranscribeVM(TranscribeJob* job)
{
    return getOrCreate(m_appleTranscribeVMs, job,
                       [&] { return new AppleTranscribeVM(m_modelContext, job, &m_systemSettingVM); });
}

TranslationVM* TranscribeJobListVM::getTranslationVM(TranscribeJob* job)
{
    return getOrCreate(m_translationVMs, job, [&] {
        return new TranslationVM(m_modelContext, job, m_systemSettingVM, m_languageDetectVM);
    });
}

SpeakerDiarizationVM* TranscribeJobListVM::getSpeakerDiarizationVM(TranscribeJob* job)
{
    return getOrCreate(m_speakerDiarizationVMs, job,
                       [&] { return new SpeakerDiarizationVM(m_modelContext, job, &m_systemSettingVM); });
}

AIChatVM* TranscribeJobListVM::getAIChatVM(TranscribeJob* job)
{
    return getOrCreate(m_aiChatVMs, job, [&] { return new AIChatVM(m_modelContext, job); });
}

SubtitleReflowVM* TranscribeJobListVM::getSubtitleReflowVM(TranscribeJob* job)
{
    return getOrCreate(m_subtitleReflowVMs, job, [&] { return new SubtitleReflowVM(m_modelContext, job); });
}

// The first request also creates the job's four engine runners, whichever engine the job will use.
TranscribeJobVM* TranscribeJobListVM::getTranscribeJobVM(TranscribeJob* job)
{
    return getOrCreate(m_transcribeJobVMs, job, [&] {
        TranscribeJobVM::Engines engines;
        // Going through the getters gives the job's view model the same runners that other callers
        // receive, and lets removeJobVMs find and stop them.
        engines.sottovoxTranscribeVM = getSottovoxTranscribeVM(job);
        engines.marlowaveTranscribeVM = getMarlowaveTranscribeVM(job);
        engines.whisperCppTranscribeVM = getWhisperCppTranscribeVM(job);
        engines.appleTranscribeVM = getAppleTranscribeVM(job);
        engines.sottovoxModelVM = &m_sottovoxModelVM;
        engines.marlowaveModelVM = &m_marlowaveModelVM;
        engines.whisperCppModelVM = m_whisperCppModelVM;
        engines.appleModelVM = &m_appleModelVM;
        return new TranscribeJobVM(m_modelContext, job, *this, engines, m_systemSettingVM, m_notificationBus);
    });
}

// Dropped view models are deleted once the current work is over, since a caller up the stack may hold one.
template <typename T>
void TranscribeJobListVM::drop(QHash<QString, T*>& registry, const QString& id)
{
    if (T* viewModel = registry.take(id))
        viewModel->deleteLater();
}

// Runners are looked up with value(), not the getters, so that removing a job does not create the
// runners it wants to stop. Each is stopped before it is dropped, because deleteLater leaves it
// alive until control returns to the event loop. A later request for the same id builds new view
// models.
void TranscribeJobListVM::removeJobVMs(const QString& id)
{
    if (SottovoxTranscribeVM* runner = m_sottovoxTranscribeVMs.value(id))
        runner->cancelTranscription();
    drop(m_sottovoxTranscribeVMs, id);
    if (MarlowaveTranscribeVM* runner = m_marlowaveTranscribeVM.value(id)) {
        runner->setIsCancelled(true);
        runner->resetTranscriptionState();
    }
    drop(m_marlowaveTranscribeVM, id);
    if (WhisperCppTranscribeVM* runner = m_whisperCppTranscribeVMs.value(id))
        runner->cancelTranscription();
    drop(m_whisperCppTranscribeVMs, id);
    if (AppleTranscribeVM* runner = m_appleTranscribeVMs.value(id))
        runner->cancelTranscription();
    drop(m_appleTranscribeVMs, id);
    drop(m_translationVMs, id);
    drop(m_aiChatVMs, id);
    drop(m_transcribeJobVMs, id);
    drop(m_speakerDiarizationVMs, id);
    drop(m_subtitleReflowVMs, id);
}
