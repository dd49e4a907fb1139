/*
 * Connects the controls of the tab to the job's stored settings and to its translation run. The
 * getters read the job and the TranslationVM afresh at each call, and a change in either comes out
 * as the one changed signal that the properties notify with. The notice text kept here comes from
 * JobTranslation and takes precedence over the TranslationVM's own message. The job must be
 * present throughout, while a null TranslationVM reads as not translating, zero progress and no
 * error.
 */
#include "ui/sidepanel/TranslateTabVM.h"

#include "model/PlatformNames.h"
#include "model/TranscribeJob.h"
#include "platform/ApertiumTranslator.h"
#include "model/TranslateLanguageUtils.h"
#include "processing/TranslationVM.h"
#include "ui/sidepanel/JobFieldSaver.h"
#include "processing/JobTranslation.h"

#include <QPointer>

#include <cmath>

TranslateTabVM::TranslateTabVM(const SidePanelServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    new JobFieldSaver(services.job, {"translateEngine", "translateLanguge", "showTranslate"}, services.save, this);
    connect(services.job, &PersistentRecord::changed, this, &TranslateTabVM::changed);
    if (TranslationVM* translation = services.translationVM) {
        connect(translation, &TranslationVM::isTranslatingChanged, this, &TranslateTabVM::changed);
        connect(translation, &TranslationVM::progressChanged, this, &TranslateTabVM::changed);
        connect(translation, &TranslationVM::errorMessageChanged, this, &TranslateTabVM::changed);
    }
    // A factory in the services, when set, decides the on-device translator; otherwise it is
    // Apertium.
    std::shared_ptr<OnDeviceTranslator> translator =
        services.makeTranslator ? services.makeTranslator() : std::make_shared<ApertiumTranslator>();
    // The callback may outlive this object; the QPointer then reads null and the notice is
    // dropped.
    QPointer<TranslateTabVM> self(this);
    m_translation = std::make_unique<JobTranslation>(services.translationTarget(), std::move(translator), [self](const QString& text) {
        if (self)
            self->setNotice(text);
    });
}

// Defaulted here because the header only forward-declares JobTranslation, and unique_ptr needs the
// complete type to delete it.
TranslateTabVM::~TranslateTabVM() = default;

QObject* TranslateTabVM::job() const
{
    return m_services.job;
}

QStringList TranslateTabVM::engineNames() const
{
    return {PlatformNames::forThisSystem(QStringLiteral("Apple Translation")), QStringLiteral("DeepL")};
}

QString TranslateTabVM::engineNote() const
{
    if (m_services.job->translateEngine() == TranslateEngine::deepL)
        return QStringLiteral("DeepL translates on DeepL's servers with your DeepL API key, set in Settings → Translation.");
    return PlatformNames::forThisSystem(QStringLiteral("Apple Translation is supported on macOS Sequoia and later."));
}

int TranslateTabVM::engineIndex() const
{
    return m_services.job->translateEngine() == TranslateEngine::deepL ? 1 : 0;
}

void TranslateTabVM::setEngineIndex(int index)
{
    // An index other than 1 selects the on-device engine, matching the fallback of engineIndex.
    m_services.job->setTranslateEngine(index == 1 ? TranslateEngine::deepL : TranslateEngine::apple);
}

QStringList TranslateTabVM::targetNames() const
{
    QStringList names;
    for (const LanguageOption& option : TranslateLanguageUtils::languagesFor(m_services.job->translateEngine()))
        names.append(option.label);
    return names;
}

int TranslateTabVM::targetIndex() const
{
    const std::optional<QString> target = m_services.job->translateLanguge();
    const QList<LanguageOption>& table = TranslateLanguageUtils::languagesFor(m_services.job->translateEngine());
    // An unset target ends the loop before its first pass. A target stored under one engine may
    // have no row in the other's table, which also gives -1.
    for (qsizetype i = 0; target && i < table.size(); ++i)
        if (table[i].id == *target)
            return int(i);
    return -1;
}

void TranslateTabVM::setTargetIndex(int index)
{
    const QList<LanguageOption>& table = TranslateLanguageUtils::languagesFor(m_services.job->translateEngine());
    // An index outside the table, such as the -1 of targetIndex, leaves the stored target alone.
    if (index >= 0 && index < table.size())
        m_services.job->setTranslateLanguge(table[index].id);
}

bool TranslateTabVM::showTranslate() const
{
    return m_services.job->showTranslate();
}

void TranslateTabVM::setShowTranslate(bool show)
{
    m_services.job->setShowTranslate(show);
}

bool TranslateTabVM::canTranslate() const
{
    return canTranslate(m_services.job->language(), m_services.job->translateLanguge());
}

bool TranslateTabVM::canTranslate(const std::optional<QString>& source, const std::optional<QString>& target)
{
    // An unset source differs from a set target, so translating is allowed before the job's
    // language is known.
    return source != target;
}

bool TranslateTabVM::isTranslating() const
{
    return m_services.translationVM && m_services.translationVM->isTranslating();
}

double TranslateTabVM::progress() const
{
    return m_services.translationVM ? m_services.translationVM->progress() : 0;
}

QString TranslateTabVM::errorText() const
{
    if (!m_notice.isEmpty())
        return m_notice;
    return m_services.translationVM ? m_services.translationVM->errorMessage() : QString();
}

void TranslateTabVM::setNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit changed();
}

QString TranslateTabVM::progressText() const
{
    return progressText(progress());
}

// For example, 0.999 gives 99%, so 100% appears only once the progress has practically reached 1.
QString TranslateTabVM::progressText(double progress)
{
    // The small allowance keeps 0.29 at 29 % although 0.29 * 100 lies just below 29 in binary.
    return QString::number(qint64(std::floor(progress * 100 + 1e-9))) + QLatin1Char('%');
}

void TranslateTabVM::translate()
{
    if (isTranslating())
        return;
    // Cleared before the start, since an old notice would otherwise hide the messages of the new
    // run.
    setNotice({});
    m_translation->start();
}

void TranslateTabVM::cancel()
{
    if (!m_services.translationVM)
        return;
    // This only cancels the future; isTranslating keeps following the TranslationVM.
    if (std::optional<QFuture<void>> task = m_services.translationVM->translationTask())
        task->cancel();
}
