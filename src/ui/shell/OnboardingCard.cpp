/*
 * Presents one catalogue row as a card, computing its texts and control state from the row on each
 * read. The row is held by a QPointer, so once it is destroyed the getters fall back to empty or
 * zero values. Changes in the row and in the card's own flags reach QML through the same changed
 * signal.
 */
#include "ui/shell/OnboardingCard.h"

#include "model/SottovoxModel.h"

OnboardingCard::OnboardingCard(SottovoxModel& row, ModelType engine, bool isTiny, QObject* parent)
    : QObject(parent), m_row(&row), m_engine(engine), m_isTiny(isTiny)
{
    connect(&row, &SottovoxModel::changed, this, &OnboardingCard::changed);
}

// The engine's family name goes before the row's name, once: rows named after their family keep their name.
QString OnboardingCard::title() const
{
    QString prefix;
    if (m_engine == ModelType::whisper)
        prefix = QStringLiteral("Whisper ");
    else if (m_engine == ModelType::marlowave)
        prefix = QStringLiteral("Parakeet ");
    const QString name = m_row ? m_row->name() : QString();
    // With the Whisper engine, "Tiny" becomes "Whisper Tiny", while "whisper tiny" stays as it is
    // because case is ignored. Other engines have an empty prefix, which leaves the name
    // unchanged.
    return name.startsWith(prefix, Qt::CaseInsensitive) ? name : prefix + name;
}

QString OnboardingCard::desc() const
{
    return m_row ? m_row->desc().value_or(QString()) : QString();
}

QString OnboardingCard::volumn() const
{
    return m_row ? m_row->volumn() : QString();
}

bool OnboardingCard::recommended() const
{
    return m_row && m_row->recommended();
}

// A finished download keeps its full progress, so being downloaded decides first.
QString OnboardingCard::control() const
{
    if (m_row && m_row->isDownloaded())
        return QStringLiteral("downloaded");
    if (m_row && m_row->unavailableReason())
        return QStringLiteral("unavailable");
    // Progress is tested before the preparing flag, so the bar appears with the first progress
    // above zero even while that flag is still set.
    if (progress() > 0)
        return QStringLiteral("progress");
    if (m_preparing)
        return QStringLiteral("preparing");
    return QStringLiteral("download");
}

QString OnboardingCard::unavailableReason() const
{
    return m_row ? m_row->unavailableReason().value_or(QString()) : QString();
}

QString OnboardingCard::downloadError() const
{
    return m_row ? m_row->downloadError().value_or(QString()) : QString();
}

QString OnboardingCard::engineName() const
{
    switch (m_engine) {
    case ModelType::whisper:
        return QStringLiteral("Sottovox");
    case ModelType::marlowave:
        return QStringLiteral("Parakeet");
    case ModelType::whisperCpp:
        return QStringLiteral("Whisper.cpp");
    default:
        return QString();
    }
}

void OnboardingCard::setShowsEngine(bool shows)
{
    if (m_showsEngine == shows)
        return;
    m_showsEngine = shows;
    emit changed();
}

double OnboardingCard::progress() const
{
    return m_row ? m_row->progress().value_or(0.0) : 0.0;
}

QString OnboardingCard::percentText() const
{
    // The cast cuts off the fraction: 0.996 shows "99%", and "100%" appears only when progress
    // reaches 1.
    return QString::number(static_cast<int>(progress() * 100)) + QStringLiteral("%");
}

void OnboardingCard::setPreparing(bool preparing)
{
    if (m_preparing == preparing)
        return;
    m_preparing = preparing;
    emit changed();
}
