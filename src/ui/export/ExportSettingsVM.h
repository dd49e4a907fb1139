#pragma once

#include "ui/export/ExportChoices.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The settings column both export sheets share: format, text mode, options and language.
// Enumerations travel to QML as their raw titles ("SRT", "Segments", "Both Languages").
// Subtitles always carry times: picking SRT or VTT turns timestamps and milliseconds on and
// speakers off; the two times stay locked while it is picked, and speakers may be turned on again,
// written in one of the format's speaker styles. Leaving it restores nothing.
class ExportSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList formats READ formats CONSTANT)
    Q_PROPERTY(QStringList textModes READ textModes CONSTANT)
    Q_PROPERTY(QStringList languageModes READ languageModes CONSTANT)
    Q_PROPERTY(QString format READ formatTitle WRITE setFormatTitle NOTIFY changed)
    Q_PROPERTY(QString textMode READ textModeTitle WRITE setTextModeTitle NOTIFY changed)
    Q_PROPERTY(QString languageMode READ languageModeTitle WRITE setLanguageModeTitle NOTIFY changed)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY changed)
    Q_PROPERTY(bool showMilliseconds READ showMilliseconds WRITE setShowMilliseconds NOTIFY changed)
    Q_PROPERTY(bool showSpeakers READ showSpeakers WRITE setShowSpeakers NOTIFY changed)
    Q_PROPERTY(bool showFavOnly READ showFavOnly WRITE setShowFavOnly NOTIFY changed)
    Q_PROPERTY(bool showsTextModePicker READ showsTextModePicker NOTIFY changed)
    Q_PROPERTY(bool timedOptionsEditable READ timedOptionsEditable NOTIFY changed)
    Q_PROPERTY(QStringList speakerStyles READ speakerStyles NOTIFY changed)
    Q_PROPERTY(QString speakerStyle READ speakerStyleTitle WRITE setSpeakerStyleTitle NOTIFY changed)

public:
    explicit ExportSettingsVM(const ExportChoices& initial, QObject* parent = nullptr);

    const ExportChoices& choices() const { return m_choices; }

    QStringList formats() const;
    QStringList textModes() const;
    QStringList languageModes() const;

    ExportFormat format() const { return m_choices.format; }
    void setFormat(ExportFormat format);
    TextExportMode textMode() const { return m_choices.options.textExportMode; }
    void setTextMode(TextExportMode mode);
    LanguageExportMode languageMode() const { return m_choices.options.languageExportMode; }
    void setLanguageMode(LanguageExportMode mode);

    QString formatTitle() const { return rawValue(format()); }
    void setFormatTitle(const QString& title);
    QString textModeTitle() const { return rawValue(textMode()); }
    void setTextModeTitle(const QString& title);
    QString languageModeTitle() const { return rawValue(languageMode()); }
    void setLanguageModeTitle(const QString& title);

    bool showTimestamps() const { return m_choices.options.showTimestamps; }
    void setShowTimestamps(bool show);
    bool showMilliseconds() const { return m_choices.options.showMilliseconds; }
    void setShowMilliseconds(bool show);
    bool showSpeakers() const { return m_choices.options.showSpeakers; }
    void setShowSpeakers(bool show);
    bool showFavOnly() const { return m_choices.showFavOnly; }
    void setShowFavOnly(bool show);

    // The text mode matters to Text, PDF and DOCX only; it is kept while hidden.
    bool showsTextModePicker() const;
    // False for SRT and VTT: timestamps and milliseconds are then fixed.
    bool timedOptionsEditable() const;
    // The speaker styles of the chosen subtitle format, none for the other formats.
    QStringList speakerStyles() const;
    // The chosen format's speaker style; empty, and set to nothing, for the other formats.
    QString speakerStyleTitle() const;
    void setSpeakerStyleTitle(const QString& title);

signals:
    void changed();

private:
    void applySubtitleFormatDefaults();
    void setTimedOption(bool& option, bool value);
    SubtitleSpeakerStyle* speakerStyleField();
    template <typename T>
    void assign(T& field, T value);

    ExportChoices m_choices;
};
