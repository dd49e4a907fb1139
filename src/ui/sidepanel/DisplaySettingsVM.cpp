/*
 * Presents a job's display options in the form the controls use, keeping no copy: getters read the
 * record, setters write to it, and its change signal is passed on as jobChanged. Saving happens
 * apart from the setters, in the JobFieldSaver that watches the fields named in the constructor.
 */
#include "ui/sidepanel/DisplaySettingsVM.h"

#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/sidepanel/JobFieldSaver.h"

#include <algorithm>
#include <cmath>

DisplaySettingsVM::DisplaySettingsVM(const SidePanelServices& services, QObject* parent)
    : QObject(parent), m_services(services),
      m_saver(new JobFieldSaver(services.job,
                                {"title", "displayMode", "fontSize", "showTimestamps", "showMilliseconds",
                                 "showVideoSubtitle", "autoScroll", "showFavOnly"},
                                services.save, this))
{
    connect(services.job, &PersistentRecord::changed, this, &DisplaySettingsVM::jobChanged);
    connect(m_saver, &JobFieldSaver::fieldChanged, this, [this](const QByteArray& field, const QVariant& value) {
        // Reacts to switching on alone; the saver reports a field after saving, so the record is
        // stored before the transcript moves.
        if (field == "showVideoSubtitle" && value.toBool() && m_services.jobVM)
            m_services.jobVM->setBackToCurrentSegment(true);
    });
}

QObject* DisplaySettingsVM::job() const
{
    return m_services.job;
}

int DisplaySettingsVM::displayModeIndex() const
{
    return m_services.job->displayMode() == ScriptDisplayMode::text ? 1 : 0;
}

void DisplaySettingsVM::setDisplayModeIndex(int index)
{
    // Index 1 means text; any other value, -1 included, falls back to segments.
    m_services.job->setDisplayMode(index == 1 ? ScriptDisplayMode::text : ScriptDisplayMode::segments);
}

double DisplaySettingsVM::fontSize() const
{
    return double(m_services.job->fontSize());
}

void DisplaySettingsVM::setFontSize(double value)
{
    // NaN and infinity have no integer value to convert to, so they are dropped and the size
    // stays.
    if (!std::isfinite(value))
        return;
    // Rounds first and then limits: 14.5 becomes 15, 25 becomes 19 and 3 becomes 12.
    m_services.job->setFontSize(std::clamp(qint64(std::round(value)), qint64(minFontSize), qint64(maxFontSize)));
}
