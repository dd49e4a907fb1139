/*
 * Reads a job's title, description and source address for a view and builds its label and value
 * rows. Nothing is stored between calls: each getter asks the job again, and the job's change
 * signal is passed on so that the view does so too. Two static helpers without shared state supply
 * the word count and the duration text.
 */
#include "ui/sidepanel/JobInfoVM.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

JobInfoVM::JobInfoVM(const SidePanelServices& services, QObject* parent) : QObject(parent), m_services(services)
{
    connect(services.job, &PersistentRecord::changed, this, &JobInfoVM::changed);
}

QString JobInfoVM::title() const
{
    return m_services.job->title();
}

QString JobInfoVM::desc() const
{
    return m_services.job->desc().value_or(QString());
}

QString JobInfoVM::sourceUrl() const
{
    return m_services.job->sourceUrl().value_or(QString());
}

QVariantList JobInfoVM::rows() const
{
    const TranscribeJob& job = *m_services.job;
    QVariantList rows;
    const auto add = [&rows](const QString& label, const QString& value) {
        rows.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    };
    if (const std::optional<QString> duration = durationText(job.duration()))
        add(QStringLiteral("Duration:"), *duration);
    QStringList texts;
    for (const TranscribeSegment* segment : job.segments())
        texts.append(segment->text());
    // Added even when the count is 0, unlike the rows that depend on an optional value.
    add(QStringLiteral("Word Count:"), QString::number(wordCount(texts)));
    if (job.model())
        add(QStringLiteral("Model:"), *job.model());
    if (job.language())
        add(QStringLiteral("Language:"), *job.language());
    const QLocale locale;
    // Converted to local time before the date is taken: 23:30 UTC shows as the next day at UTC+2.
    add(QStringLiteral("Created:"), locale.toString(job.dateCreated().toLocalTime().date(), QLocale::ShortFormat));
    add(QStringLiteral("Updated:"), locale.toString(job.dateUpdated().toLocalTime().date(), QLocale::ShortFormat));
    return rows;
}

qsizetype JobInfoVM::wordCount(const QStringList& texts)
{
    static const QRegularExpression space(QStringLiteral("[\\s\\x{0085}\\x{2028}\\x{2029}]+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Joined with a blank so that neighbouring texts don't fuse: "a b" and "c" count as 3 words,
    // not 2. Skipping empty parts makes blank texts count as 0.
    return texts.join(QLatin1Char(' ')).split(space, Qt::SkipEmptyParts).size();
}

std::optional<QString> JobInfoVM::durationText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
        return std::nullopt;
    // Beyond any real recording, but kept where the integer conversion is defined.
    const qint64 s = qint64(std::min(*seconds, 1e15));
    // Fractions are already cut off. 3725 s gives 125 / 60 = 2 minutes and 5 s, shown as
    // "1:02:05"; 65 s gives "1:05".
    const qint64 minutes = (s % 3600) / 60;
    const qint64 rest = s % 60;
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}
