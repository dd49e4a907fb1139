/*
 * Caches the HTML that RunningTextBuilder makes from the model's job and job view model. A signal
 * from the model or a new colour or size only sets a stale flag and emits htmlChanged; the next
 * html() call rebuilds. The chosen mode is not stored here but read from and written to the job
 * view model.
 */
#include "ui/jobpage/RunningTextVM.h"

#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/RunningTextBuilder.h"
#include "ui/jobpage/SegmentListModel.h"

RunningTextVM::RunningTextVM(QObject* parent) : QObject(parent) {}

void RunningTextVM::setModel(SegmentListModel* model)
{
    if (m_model == model)
        return;
    // Without this, a replaced model would go on invalidating the text of the new one.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &SegmentListModel::transcriptChanged, this, &RunningTextVM::invalidate);
        connect(model, &SegmentListModel::searchChanged, this, &RunningTextVM::invalidate);
        connect(model, &SegmentListModel::jobVMChanged, this, &RunningTextVM::invalidate);
    }
    emit modelChanged();
    invalidate();
}

QString RunningTextVM::html()
{
    if (!m_stale)
        return m_html;
    // Cleared before the early returns, so an empty result is cached too and stands until the next
    // invalidate().
    m_stale = false;
    TranscribeJobVM* vm = m_model ? m_model->jobVM() : nullptr;
    TranscribeJob* job = m_model ? m_model->job() : nullptr;
    if (!vm || !job)
        return m_html = QString();
    // A translation into another language than the chosen one is not shown as the translation.
    if (vm->selectedMode() == ViewMode::translated && !job->translationFitsTarget())
        return m_html = QString();
    m_html = RunningTextBuilder::build(job->orderedSegments(), vm->selectedMode(),
                                       {vm->searchRule(), vm->currentMatch(), m_markTextColor, m_bodyPointSize});
    return m_html;
}

QString RunningTextVM::selectedMode() const
{
    TranscribeJobVM* vm = m_model ? m_model->jobVM() : nullptr;
    return rawValue(vm ? vm->selectedMode() : ViewMode::source);
}

void RunningTextVM::setSelectedMode(const QString& mode)
{
    TranscribeJobVM* vm = m_model ? m_model->jobVM() : nullptr;
    // A string that names no mode is ignored. The refresh comes back through SegmentListModel,
    // whose sync emits searchChanged when it finds another mode.
    if (const std::optional<ViewMode> chosen = fromRawValue<ViewMode>(mode); vm && chosen)
        vm->setSelectedMode(*chosen);
}

QStringList RunningTextVM::modes() const
{
    return {rawValue(ViewMode::source), rawValue(ViewMode::translated)};
}

void RunningTextVM::setMarkTextColor(const QColor& color)
{
    if (color == m_markTextColor)
        return;
    m_markTextColor = color;
    invalidate();
}

void RunningTextVM::setBodyPointSize(int points)
{
    if (points == m_bodyPointSize)
        return;
    m_bodyPointSize = points;
    invalidate();
}

void RunningTextVM::invalidate()
{
    m_stale = true;
    emit htmlChanged();
}
