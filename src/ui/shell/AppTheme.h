#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariantMap>

#include <optional>

class DesktopColorScheme;
class DesktopTextScale;
class SystemSettingVM;

// The colour scheme in effect and the colours the views share beyond the palette. The stored choice
// ("light", "dark" or "auto", which follows the desktop) decides; applying it sets the application
// palette, so every window and control follows at once. Views read it as the QML singleton `Theme`:
// `Theme.dark`, `Theme.content` (the page behind transcripts and lists), `Theme.secondaryText`,
// `Theme.separator`, `Theme.destructive`, `Theme.markBackground`, `Theme.currentMarkBackground`,
// `Theme.markText`, `Theme.paper`, `Theme.paperText`, `Theme.paperSecondaryText`, `Theme.recording`,
// `Theme.success`, `Theme.warning`, `Theme.caution`, `Theme.subtleFill`, `Theme.scrim`, `Theme.neutral`,
// `Theme.cardFill`, `Theme.shadow`, `Theme.favouriteFill`, `Theme.screen`, `Theme.screenText`. Text in any of them stays at least
// 4.5:1 and a control's parts 3:1 against what they are drawn on, in both schemes.
class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QString theme READ theme NOTIFY changed)
    Q_PROPERTY(bool desktopPrefersDark READ desktopPrefersDark NOTIFY changed)
    // The palette's colours by role name ("window", "windowText", ..., "disabledText"), for windows to take
    // explicitly: the controls' style keeps light defaults of its own that only an explicit palette overrides.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    // The palette's Disabled group by the same role names.
    Q_PROPERTY(QVariantMap disabledColors READ disabledColors NOTIFY changed)
    Q_PROPERTY(QColor content READ content NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY changed)
    // The face of a destructive button, under white text.
    Q_PROPERTY(QColor destructiveFill READ destructiveFill CONSTANT)
    Q_PROPERTY(QColor markBackground READ markBackground CONSTANT)
    Q_PROPERTY(QColor currentMarkBackground READ currentMarkBackground CONSTANT)
    Q_PROPERTY(QColor markText READ markText CONSTANT)
    // A printed page, as previews show it in either scheme: its paper, text and secondary text.
    Q_PROPERTY(QColor paper READ paper CONSTANT)
    Q_PROPERTY(QColor paperText READ paperText CONSTANT)
    Q_PROPERTY(QColor paperSecondaryText READ paperSecondaryText CONSTANT)
    // A recording under way (its timer, status and dot); a state a line reports beside its text: done,
    // needs attention, waiting.
    Q_PROPERTY(QColor recording READ recording NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor caution READ caution NOTIFY changed)
    // A faint fill behind a block or a row, and the dimming behind a modal sheet.
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    // A grey that reads on either scheme's background, for translucent fills and lines; a shadow; a
    // favourite row's fill.
    Q_PROPERTY(QColor neutral READ neutral CONSTANT)
    // A card on a settings page (an AI service, a prompt), under its labels, fields and notes.
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)
    Q_PROPERTY(QColor favouriteFill READ favouriteFill NOTIFY changed)
    // A transcript row's fill while it plays and while it is edited.
    Q_PROPERTY(QColor currentRowFill READ currentRowFill NOTIFY changed)
    Q_PROPERTY(QColor editingRowFill READ editingRowFill NOTIFY changed)
    // A video's screen and the subtitles over it, dark in either scheme as a screen is.
    Q_PROPERTY(QColor screen READ screen CONSTANT)
    Q_PROPERTY(QColor screenText READ screenText CONSTANT)
    // The controls' own colours (qml/common), each with its disabled form, so a control's state reads
    // the same way in either scheme.
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY changed)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY changed)
    Q_PROPERTY(QColor controlTrack READ controlTrack NOTIFY changed)
    Q_PROPERTY(QColor disabledFill READ disabledFill NOTIFY changed)
    Q_PROPERTY(QColor disabledText READ disabledText NOTIFY changed)
    Q_PROPERTY(QColor disabledAccent READ disabledAccent NOTIFY changed)
    // A switch's or slider's round knob.
    Q_PROPERTY(QColor knob READ knob NOTIFY changed)
    // A raised surface (a menu, a list that pops up) and its edge against the page; the edge also
    // outlines sheets.
    Q_PROPERTY(QColor raised READ raised NOTIFY changed)
    Q_PROPERTY(QColor edge READ edge NOTIFY changed)
    // The ring around whatever has the keyboard's focus, 3:1 against any page, row or control behind it.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)
    // How much larger than designed text is drawn (1 to 1.5, the desktop's text scaling); views multiply
    // fixed text sizes by it, and the application font already carries it.
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    // The application font at that scale, for windows to hand their controls: Qt Quick's controls take the
    // application font once, when made, and a window already shown would keep the old size.
    Q_PROPERTY(QFont font READ font NOTIFY changed)

public:
    explicit AppTheme(QObject* parent = nullptr);

    // The one the QML singleton hands out; made on first use.
    static AppTheme& instance();

    // Applies the stored choice now and whenever it or the desktop's preference changes; starts asking
    // the desktop.
    void follow(SystemSettingVM& settings, DesktopColorScheme& desktop);
    // Draws text at the desktop's scale once it answers and whenever it changes; starts asking the desktop.
    void follow(DesktopTextScale& desktop);

    // The stored choice: "light", "dark", or anything else for the desktop's preference.
    void setTheme(const QString& theme);
    // The desktop's preference; empty where it states none (then light).
    void setDesktopPrefersDark(std::optional<bool> prefersDark);
    bool desktopPrefersDark() const { return m_desktopPrefersDark.value_or(false); }
    // Scales the application font from the size it had before any scaling.
    void setTextScale(double scale);
    double textScale() const { return m_textScale; }
    QFont font() const;

    QString theme() const { return m_theme; }
    bool dark() const;
    QColor content() const { return dark() ? QColor(0x1c, 0x1c, 0x1e) : QColor(Qt::white); }
    QColor secondaryText() const { return dark() ? QColor(0xa5, 0xa5, 0xaa) : QColor(0x60, 0x60, 0x65); }
    QColor separator() const { return dark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40); }
    QColor destructive() const { return dark() ? QColor(0xff, 0x84, 0x7d) : QColor(0xb9, 0x1a, 0x1f); }
    static QColor destructiveFill() { return QColor(0xd0, 0x31, 0x2d); }
    static QColor markBackground() { return QColor(0xff, 0xff, 0x00); }
    static QColor currentMarkBackground() { return QColor(0xff, 0x9f, 0x0a); }
    // Marked text sits on a bright mark in either scheme, so it stays dark.
    static QColor markText() { return QColor(Qt::black); }
    static QColor paper() { return QColor(Qt::white); }
    static QColor paperText() { return QColor(Qt::black); }
    static QColor paperSecondaryText() { return QColor(0x6e, 0x6e, 0x73); }
    QColor recording() const { return dark() ? QColor(0xff, 0x84, 0x7d) : QColor(0xb7, 0x20, 0x1b); }
    QColor success() const { return dark() ? QColor(0x3d, 0xc2, 0x7f) : QColor(0x20, 0x6e, 0x47); }
    QColor warning() const { return dark() ? QColor(0xf5, 0xa6, 0x4a) : QColor(0x93, 0x4e, 0x00); }
    QColor caution() const { return dark() ? QColor(0xe6, 0xc2, 0x1a) : QColor(0x73, 0x5f, 0x00); }
    QColor subtleFill() const { return dark() ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 14); }
    static QColor scrim() { return QColor(0, 0, 0, 77); }
    static QColor neutral() { return QColor(128, 128, 128); }
    static QColor cardFill() { return QColor(128, 128, 128, 13); }
    static QColor shadow() { return QColor(Qt::black); }
    QColor favouriteFill() const { return dark() ? QColor(255, 191, 51, 32) : QColor(255, 230, 0, 56); }
    QColor currentRowFill() const;
    QColor editingRowFill() const { return QColor(128, 128, 128, 26); }
    static QColor screen() { return QColor(Qt::black); }
    static QColor screenText() { return QColor(Qt::white); }
    QColor accent() const { return palette(dark()).color(QPalette::Active, QPalette::Highlight); }
    static QColor onAccent() { return QColor(Qt::white); }
    QColor controlFill() const { return dark() ? QColor(0x44, 0x44, 0x48) : QColor(Qt::white); }
    QColor controlBorder() const { return dark() ? QColor(0x8c, 0x8c, 0x92) : QColor(0x7c, 0x7c, 0x84); }
    QColor controlTrack() const { return dark() ? QColor(0x5c, 0x5c, 0x62) : QColor(0xd2, 0xd2, 0xd7); }
    QColor disabledFill() const { return dark() ? QColor(0x30, 0x30, 0x33) : QColor(0xe6, 0xe6, 0xe9); }
    QColor disabledText() const { return palette(dark()).color(QPalette::Disabled, QPalette::Text); }
    QColor disabledAccent() const { return dark() ? QColor(0x2c, 0x46, 0x68) : QColor(0xa9, 0xc4, 0xe8); }
    QColor knob() const { return dark() ? QColor(0xd8, 0xd8, 0xdc) : QColor(Qt::white); }
    QColor raised() const { return dark() ? QColor(0x36, 0x36, 0x3a) : QColor(Qt::white); }
    QColor edge() const { return dark() ? QColor(0x5a, 0x5a, 0x5f) : QColor(0xb8, 0xb8, 0xbd); }
    QColor focusRing() const { return dark() ? QColor(0x8f, 0xc1, 0xff) : QColor(0x0b, 0x57, 0xb8); }

    // A status badge's fill under its text in the status's colour.
    Q_INVOKABLE static QColor badgeFill(const QColor& tint);
    // A speaker's colour as a name drawn in it: moved toward the scheme's text colour until it reads on
    // the page and on every row fill.
    Q_INVOKABLE QColor speakerText(const QColor& speaker) const;

    static QPalette palette(bool dark);
    QVariantMap colors() const;
    QVariantMap disabledColors() const;

signals:
    void changed();

private:
    void apply();

    QString m_theme = QStringLiteral("auto");
    std::optional<bool> m_desktopPrefersDark;
    bool m_applied = false;
    bool m_appliedDark = false;
    double m_textScale = 1.0;
    std::optional<QFont> m_designedFont;
};
