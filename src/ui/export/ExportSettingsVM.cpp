/*
 * Holds the export choices and guards each change to them. Setters that take a title look up its
 * enumeration value and ignore an unknown one, then pass the value to a typed setter or to
 * assign(), which emits changed() only if the field really changes. setFormat() works without
 * assign(), as it may change several fields before a single changed(). The chosen format also
 * decides which options can be edited and which speaker styles are offered.
 */
#include "ui/export/ExportSettingsVM.h"

namespace {

// Follows allCases(), so a value added there appears in the pickers without a change here.
template <typename E>
QStringList titles()
{
    QStringList list;
    for (E value : allCases<E>())
        list.append(rawValue(value));
    return list;
}

bool isSubtitle(ExportFormat format)
{
    return format == ExportFormat::srt || format == ExportFormat::vtt;
}

// Both the list shown to the user and the test for what setSpeakerStyleTitle() accepts, so the two
// can't drift apart.
QList<SubtitleSpeakerStyle> speakerStylesOf(ExportFormat format)
{
    if (format == ExportFormat::srt)
        return {SubtitleSpeakerStyle::colon, SubtitleSpeakerStyle::brackets, SubtitleSpeakerStyle::nameLine};
    if (format == ExportFormat::vtt)
        return {SubtitleSpeakerStyle::voice, SubtitleSpeakerStyle::nameLine};
    return {};
}

} // namespace

ExportSettingsVM::ExportSettingsVM(const ExportChoices& initial, QObject* parent)
    : QObject(parent), m_choices(initial)
{
}

template <typename T>
void ExportSettingsVM::assign(T& field, T value)
{
    // Writing the current value again emits nothing, which lets a two-way binding settle.
    if (field == value)
        return;
    field = value;
    emit changed();
}

QStringList ExportSettingsVM::formats() const
{
    return titles<ExportFormat>();
}

QStringList ExportSettingsVM::textModes() const
{
    return titles<TextExportMode>();
}

QStringList ExportSettingsVM::languageModes() const
{
    return titles<LanguageExportMode>();
}

void ExportSettingsVM::setFormat(ExportFormat format)
{
    // Picking the current format again must not reach the defaults below, or it would turn off
    // speakers the user had turned on.
    if (format == m_choices.format)
        return;
    m_choices.format = format;
    // Applied before changed(), so listeners never see a subtitle format with the old switches.
    // Moving from SRT to VTT applies the defaults again, so speakers go off once more.
    if (isSubtitle(format))
        applySubtitleFormatDefaults();
    emit changed();
}

void ExportSettingsVM::applySubtitleFormatDefaults()
{
    // Written directly, because the format is already a subtitle one here and setShowTimestamps()
    // would refuse the change.
    m_choices.options.showTimestamps = true;
    m_choices.options.showMilliseconds = true;
    m_choices.options.showSpeakers = false;
}

void ExportSettingsVM::setTextMode(TextExportMode mode)
{
    assign(m_choices.options.textExportMode, mode);
}

void ExportSettingsVM::setLanguageMode(LanguageExportMode mode)
{
    assign(m_choices.options.languageExportMode, mode);
}

void ExportSettingsVM::setFormatTitle(const QString& title)
{
    if (const std::optional<ExportFormat> format = fromRawValue<ExportFormat>(title))
        setFormat(*format);
}

void ExportSettingsVM::setTextModeTitle(const QString& title)
{
    if (const std::optional<TextExportMode> mode = fromRawValue<TextExportMode>(title))
        setTextMode(*mode);
}

void ExportSettingsVM::setLanguageModeTitle(const QString& title)
{
    if (const std::optional<LanguageExportMode> mode = fromRawValue<LanguageExportMode>(title))
        setLanguageMode(*mode);
}

void ExportSettingsVM::setTimedOption(bool& option, bool value)
{
    // Drops the write while SRT or VTT is chosen, so the times stay on even if a view still offers
    // the switch.
    if (timedOptionsEditable())
        assign(option, value);
}

void ExportSettingsVM::setShowTimestamps(bool show)
{
    setTimedOption(m_choices.options.showTimestamps, show);
}

void ExportSettingsVM::setShowMilliseconds(bool show)
{
    setTimedOption(m_choices.options.showMilliseconds, show);
}

void ExportSettingsVM::setShowSpeakers(bool show)
{
    assign(m_choices.options.showSpeakers, show);
}

void ExportSettingsVM::setShowFavOnly(bool show)
{
    assign(m_choices.showFavOnly, show);
}

bool ExportSettingsVM::showsTextModePicker() const
{
    return m_choices.format == ExportFormat::plainText || m_choices.format == ExportFormat::pdf
        || m_choices.format == ExportFormat::docx;
}

bool ExportSettingsVM::timedOptionsEditable() const
{
    return !isSubtitle(m_choices.format);
}

QStringList ExportSettingsVM::speakerStyles() const
{
    QStringList list;
    for (SubtitleSpeakerStyle style : speakerStylesOf(m_choices.format))
        list.append(rawValue(style));
    return list;
}

// Points at the chosen format's own field, so SRT and VTT each keep their style while the other is
// picked. Null for formats without speaker styles.
SubtitleSpeakerStyle* ExportSettingsVM::speakerStyleField()
{
    if (m_choices.format == ExportFormat::srt)
        return &m_choices.options.srtSpeakerStyle;
    if (m_choices.format == ExportFormat::vtt)
        return &m_choices.options.vttSpeakerStyle;
    return nullptr;
}

QString ExportSettingsVM::speakerStyleTitle() const
{
    if (m_choices.format == ExportFormat::srt)
        return rawValue(m_choices.options.srtSpeakerStyle);
    if (m_choices.format == ExportFormat::vtt)
        return rawValue(m_choices.options.vttSpeakerStyle);
    return {};
}

void ExportSettingsVM::setSpeakerStyleTitle(const QString& title)
{
    const std::optional<SubtitleSpeakerStyle> style = fromRawValue<SubtitleSpeakerStyle>(title);
    SubtitleSpeakerStyle* field = speakerStyleField();
    // A known title isn't enough, since all styles share one enumeration: with SRT chosen, the
    // title of the voice style is found but not offered, and the field stays as it was.
    if (style && field && speakerStylesOf(m_choices.format).contains(*style))
        assign(*field, *style);
}
