#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariantMap>

#include <optional>

class DesktopColorScheme;
class SystemSettingVM;

// The colour scheme in effect and the colours the views share beyond the palette. The stored choice
// ("light", "dark" or "auto", which follows the desktop) decides; applying it sets the application
// palette, so every window and control follows at once. Views read it as the QML singleton `Theme`:
// `Theme.dark`, `Theme.content` (the page behind transcripts and lists), `Theme.secondaryText`,
// `Theme.separator`, `Theme.destructive`, `Theme.markBackground`, `Theme.currentMarkBackground`,
// `Theme.markText`.
class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QString theme READ theme NOTIFY changed)
    Q_PROPERTY(bool desktopPrefersDark READ desktopPrefersDark NOTIFY changed)
    // The palette's colours by role name ("window", "windowText", ..., "disabledText"), for windows to take
    // explicitly: the controls' style keeps light defaults of its own that only an explicit palette overrides.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(QColor content READ content NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor destructive READ destructive CONSTANT)
    Q_PROPERTY(QColor markBackground READ markBackground CONSTANT)
    Q_PROPERTY(QColor currentMarkBackground READ currentMarkBackground CONSTANT)
    Q_PROPERTY(QColor markText READ markText CONSTANT)

public:
    explicit AppTheme(QObject* parent = nullptr);

    // The one the QML singleton hands out; made on first use.
    static AppTheme& instance();

    // Applies the stored choice now and whenever it or the desktop's preference changes; starts asking
    // the desktop.
    void follow(SystemSettingVM& settings, DesktopColorScheme& desktop);

    // The stored choice: "light", "dark", or anything else for the desktop's preference.
    void setTheme(const QString& theme);
    // The desktop's preference; empty where it states none (then light).
    void setDesktopPrefersDark(std::optional<bool> prefersDark);
    bool desktopPrefersDark() const { return m_desktopPrefersDark.value_or(false); }

    QString theme() const { return m_theme; }
    bool dark() const;
    QColor content() const { return dark() ? QColor(0x1c, 0x1c, 0x1e) : QColor(Qt::white); }
    QColor secondaryText() const { return dark() ? QColor(0x9a, 0x9a, 0xa0) : QColor(0x6e, 0x6e, 0x73); }
    QColor separator() const { return dark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40); }
    static QColor destructive() { return QColor(0xe5, 0x48, 0x4d); }
    static QColor markBackground() { return QColor(0xff, 0xff, 0x00); }
    static QColor currentMarkBackground() { return QColor(0xff, 0x9f, 0x0a); }
    // Marked text sits on a bright mark in either scheme, so it stays dark.
    static QColor markText() { return QColor(Qt::black); }

    static QPalette palette(bool dark);
    QVariantMap colors() const;

signals:
    void changed();

private:
    void apply();

    QString m_theme = QStringLiteral("auto");
    std::optional<bool> m_desktopPrefersDark;
    bool m_applied = false;
    bool m_appliedDark = false;
};
