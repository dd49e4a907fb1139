/*
 * Hands a job's translation to one of two engines, chosen at each start, so a change of engine
 * counts from the next run.
 */
#include "processing/JobTranslation.h"

#include "model/TranscribeJob.h"
#include "processing/TranslationVM.h"

// Members initialise in declaration order, so m_target is copied before target is moved into
// m_onDevice.
JobTranslation::JobTranslation(OnDeviceTranslationRun::Target target, std::shared_ptr<OnDeviceTranslator> translator,
                               std::function<void(const QString&)> notice)
    : m_target(target), m_onDevice(std::move(target), std::move(translator), std::move(notice))
{
}

void JobTranslation::start()
{
    TranslationVM* translation = m_target.translationVM;
    if (!translation || !m_target.job || translation->isTranslating())
        return;
    if (m_target.job->translateEngine() == TranslateEngine::apple) {
        m_onDevice.start();
        return;
    }
    translation->setTranslationTask(translation->translate());
}
