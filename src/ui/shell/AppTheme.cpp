/*
 * Decides whether the application looks light or dark and applies the matching palette and a
 * scaled font to the whole application. The user's theme and the desktop's preference both feed
 * dark(), and apply() turns its answer into a palette. Text scale takes its own path through
 * setTextScale. All of these end in changed(), after which colours and font can be read again. The
 * remaining code derives translucent fills and legible speaker colours from the current scheme.
 */
#include "ui/shell/AppTheme.h"

#include "model/SystemSettingVM.h"
#include "platform/DesktopColorScheme.h"
#include "platform/DesktopTextScale.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

AppTheme::AppTheme(QObject* parent) : QObject(parent) {}

AppTheme& AppTheme::instance()
{
    // Created on first use with the application object as its parent, so that object must exist by
    // then. The application deletes the theme, and this pointer is not cleared, so it must not be
    // used after that.
    static AppTheme* theme = new AppTheme(qApp);
    return *theme;
}

void AppTheme::follow(SystemSettingVM& settings, DesktopColorScheme& desktop)
{
    // The signals are connected before desktop.start(), so a change reported during the start is
    // not missed. The stored theme is applied first, which gives the application a palette without
    // waiting for the desktop.
    connect(&settings, &SystemSettingVM::themeChanged, this, [this, &settings] { setTheme(settings.theme()); });
    connect(&desktop, &DesktopColorScheme::changed, this,
            [this, &desktop] { setDesktopPrefersDark(desktop.prefersDark()); });
    setTheme(settings.theme());
    desktop.start();
}

void AppTheme::follow(DesktopTextScale& desktop)
{
    connect(&desktop, &DesktopTextScale::changed, this, [this, &desktop] { setTextScale(desktop.factor()); });
    desktop.start();
}

void AppTheme::setTextScale(double scale)
{
    // The unscaled font is recorded once, before any scaling, and each scale starts from it. A 10
    // point font scaled by 1.5 and later by 1.2 gives 15 and then 12, not 18.
    if (!m_designedFont)
        m_designedFont = QGuiApplication::font();
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    QFont font = *m_designedFont;
    // Qt reports a point size of -1 for a font sized in pixels, so such a font is scaled by its
    // pixel size, rounded to a whole number.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else
        font.setPixelSize(qRound(font.pixelSize() * scale));
    QGuiApplication::setFont(font);
    emit changed();
}

QFont AppTheme::font() const
{
    return QGuiApplication::font();
}

void AppTheme::setTheme(const QString& theme)
{
    // The m_applied test lets the first call through even when the theme equals the member's
    // starting value; otherwise no palette would be set.
    if (theme == m_theme && m_applied)
        return;
    m_theme = theme;
    apply();
}

void AppTheme::setDesktopPrefersDark(std::optional<bool> prefersDark)
{
    m_desktopPrefersDark = prefersDark;
    apply();
}

// An explicit "dark" or "light" wins over the desktop; any other theme text follows the desktop.
bool AppTheme::dark() const
{
    if (m_theme == QLatin1String("dark"))
        return true;
    if (m_theme == QLatin1String("light"))
        return false;
    return desktopPrefersDark();
}

void AppTheme::apply()
{
    const bool isDark = dark();
    // Compared before the members are overwritten. The palette is set only when the effective
    // scheme changes, but changed() is emitted regardless: going from following a dark desktop to
    // "dark" keeps the palette though the theme differs.
    const bool same = m_applied && isDark == m_appliedDark;
    m_applied = true;
    m_appliedDark = isDark;
    if (!same)
        QGuiApplication::setPalette(palette(isDark));
    emit changed();
}

QColor AppTheme::currentRowFill() const
{
    QColor fill = accent();
    fill.setAlphaF(0.12f);
    return fill;
}

QColor AppTheme::badgeFill(const QColor& tint)
{
    QColor fill = tint;
    fill.setAlphaF(0.12f);
    return fill;
}

namespace {

// Undoes the sRGB curve for a channel from 0 to 1, because luminance has to be summed from linear
// light.
double channelLuminance(float channel)
{
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color)
{
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF())
        + 0.0722 * channelLuminance(color.blueF());
}

// The WCAG contrast ratio, from 1 for equal colours to 21 for black on white (1.05 / 0.05). The
// order of the arguments does not matter.
double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Flattens a translucent fill onto an opaque page: black at alpha 0.12 over white gives 0.88 in
// each channel. The result is opaque, as contrast() ignores alpha.
QColor over(const QColor& fill, const QColor& page)
{
    const float a = fill.alphaF();
    return QColor::fromRgbF(fill.redF() * a + page.redF() * (1 - a), fill.greenF() * a + page.greenF() * (1 - a),
                            fill.blueF() * a + page.blueF() * (1 - a));
}

// A share of 0 gives the first colour and 1 the second.
QColor mixed(const QColor& from, const QColor& to, float share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

} // namespace

// Keeps a speaker's colour as close to the original as legibility allows, moving it towards the
// scheme's text colour until it reads on the plain page and on each of the three row fills.
QColor AppTheme::speakerText(const QColor& speaker) const
{
    const QColor page = content();
    const QColor backgrounds[] = {page, over(currentRowFill(), page), over(editingRowFill(), page),
                                  over(favouriteFill(), page)};
    const QColor text = palette(dark()).color(QPalette::WindowText);
    const auto reads = [&](const QColor& color) {
        // The threshold sits just above the 4.5 that WCAG asks for normal text, and the worst
        // background decides.
        return std::ranges::all_of(backgrounds, [&](const QColor& back) { return contrast(color, back) >= 4.6; });
    };
    // The scheme's text colour itself reads everywhere, so the walk always ends.
    for (int step = 0; step < 20; ++step) {
        // Step 0 tries the speaker's colour unchanged, step 1 has 5% of the text colour and step
        // 19 has 95%; the full text colour is the fallback after the loop.
        const QColor candidate = mixed(speaker.toRgb(), text, float(step) / 20);
        if (reads(candidate))
            return candidate;
    }
    return text;
}

QPalette AppTheme::palette(bool dark)
{
    // Filled by position below, so a field added or moved here must be added or moved in both
    // colour lists.
    struct Scheme {
        QColor window, text, base, alternateBase, button, highlight, placeholder, light, midlight, mid, darkShade,
            link, toolTip, disabledText;
    };
    const Scheme scheme = dark
        ? Scheme{QColor(0x2b, 0x2b, 0x2e), QColor(0xe8, 0xe8, 0xea), QColor(0x1c, 0x1c, 0x1e), QColor(0x26, 0x26, 0x29),
                 QColor(0x3a, 0x3a, 0x3d), QColor(0x28, 0x72, 0xde), QColor(0xa5, 0xa5, 0xaa), QColor(0x55, 0x55, 0x58),
                 QColor(0x45, 0x45, 0x48), QColor(0x60, 0x60, 0x63), QColor(0x1a, 0x1a, 0x1c), QColor(0x6a, 0xaa, 0xff),
                 QColor(0x3a, 0x3a, 0x3d), QColor(0x80, 0x80, 0x85)}
        : Scheme{QColor(0xef, 0xef, 0xf1), QColor(0x1d, 0x1d, 0x1f), QColor(Qt::white), QColor(0xf5, 0xf5, 0xf7),
                 QColor(0xf4, 0xf4, 0xf6), QColor(0x1f, 0x6f, 0xd6), QColor(0x63, 0x63, 0x68), QColor(Qt::white),
                 QColor(0xe3, 0xe3, 0xe6), QColor(0xb8, 0xb8, 0xbc), QColor(0x9f, 0x9f, 0xa3), QColor(0x1a, 0x62, 0xc2),
                 QColor(0xff, 0xff, 0xe6), QColor(0x9a, 0x9a, 0x9f)};
    QPalette p;
    p.setColor(QPalette::Window, scheme.window);
    p.setColor(QPalette::WindowText, scheme.text);
    p.setColor(QPalette::Base, scheme.base);
    p.setColor(QPalette::AlternateBase, scheme.alternateBase);
    p.setColor(QPalette::Text, scheme.text);
    p.setColor(QPalette::Button, scheme.button);
    p.setColor(QPalette::ButtonText, scheme.text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, scheme.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, scheme.placeholder);
    p.setColor(QPalette::Light, scheme.light);
    p.setColor(QPalette::Midlight, scheme.midlight);
    p.setColor(QPalette::Mid, scheme.mid);
    p.setColor(QPalette::Dark, scheme.darkShade);
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Link, scheme.link);
    p.setColor(QPalette::LinkVisited, scheme.link);
    p.setColor(QPalette::ToolTipBase, scheme.toolTip);
    p.setColor(QPalette::ToolTipText, scheme.text);
    // setColor without a group sets every group, so these disabled overrides must come after the
    // calls above or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, scheme.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, scheme.mid);
    // A disabled button takes the window's colour and so blends into the background.
    p.setColor(QPalette::Disabled, QPalette::Button, scheme.window);
    return p;
}

namespace {

// The names become the keys of the maps built by colorGroup, so renaming one breaks whatever looks
// it up.
const std::pair<const char*, QPalette::ColorRole> paletteRoles[] = {
    {"window", QPalette::Window},       {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},           {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},           {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText}, {"brightText", QPalette::BrightText},
    {"highlight", QPalette::Highlight}, {"highlightedText", QPalette::HighlightedText},
    {"placeholderText", QPalette::PlaceholderText}, {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},   {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},           {"shadow", QPalette::Shadow},
    {"link", QPalette::Link},           {"linkVisited", QPalette::LinkVisited},
    {"toolTipBase", QPalette::ToolTipBase}, {"toolTipText", QPalette::ToolTipText},
};

QVariantMap colorGroup(const QPalette& palette, QPalette::ColorGroup group)
{
    QVariantMap map;
    for (const auto& [name, role] : paletteRoles)
        map.insert(QString::fromLatin1(name), palette.color(group, role));
    return map;
}

} // namespace

QVariantMap AppTheme::colors() const
{
    // Built afresh from the current scheme rather than read from the application, so it matches
    // dark() at the time of the call.
    const QPalette p = palette(dark());
    QVariantMap map = colorGroup(p, QPalette::Active);
    // Active colours fill the plain role names, so the disabled variants need keys of their own to
    // sit in the same map.
    map.insert(QStringLiteral("disabledText"), p.color(QPalette::Disabled, QPalette::Text));
    map.insert(QStringLiteral("disabledButton"), p.color(QPalette::Disabled, QPalette::Button));
    map.insert(QStringLiteral("disabledHighlight"), p.color(QPalette::Disabled, QPalette::Highlight));
    return map;
}

QVariantMap AppTheme::disabledColors() const
{
    // Uses the same keys as colors() but with the values of the disabled group.
    return colorGroup(palette(dark()), QPalette::Disabled);
}
