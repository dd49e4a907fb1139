#include "Wcag.h"

#include "model/ColorUtils.h"
#include "ui/shell/AppTheme.h"

#include <QColor>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using Wcag::composite;
using Wcag::partMinimum;
using Wcag::ratio;
using Wcag::textMinimum;

// What the views read: `Theme`'s properties and the palette's roles by the names QML uses.
class Scheme {
public:
    explicit Scheme(const char* name) : m_name(name)
    {
        AppTheme::instance().setTheme(name);
        m_palette = AppTheme::instance().colors();
    }
    ~Scheme() { AppTheme::instance().setTheme("auto"); }

    QColor theme(const char* property) const
    {
        const QVariant value = AppTheme::instance().property(property);
        EXPECT_TRUE(value.isValid()) << property;
        return value.value<QColor>();
    }
    QColor palette(const char* role) const
    {
        EXPECT_TRUE(m_palette.contains(role)) << role;
        return m_palette.value(role).value<QColor>();
    }
    // A colour by name: "theme.x", "palette.x", or "A over B" for a translucent A on B.
    QColor named(const std::string& name) const
    {
        const auto split = name.find(" over ");
        if (split != std::string::npos)
            return composite(named(name.substr(0, split)), named(name.substr(split + 6)));
        if (name.starts_with("theme."))
            return theme(name.substr(6).c_str());
        return palette(name.substr(8).c_str());
    }
    std::string name() const { return m_name; }

private:
    std::string m_name;
    QVariantMap m_palette;
};

const std::vector<std::string> pages{"palette.window", "theme.content", "palette.alternateBase", "theme.raised",
                                     "theme.subtleFill over palette.window"};
// Where job rows and a control's own parts are drawn: the pages without a menu or a faint block.
const std::vector<std::string> plainPages{"palette.window", "theme.content", "palette.alternateBase"};
const std::vector<std::string> rows{"theme.content", "theme.currentRowFill over theme.content",
                                    "theme.editingRowFill over theme.content",
                                    "theme.favouriteFill over theme.content"};

struct Pairing {
    std::string foreground;
    std::vector<std::string> backgrounds;
    double minimum;
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Pairing> pairings{
    {"palette.windowText", joined(pages, rows), textMinimum},
    {"theme.secondaryText", joined(pages, rows), textMinimum},
    // Placeholders in fields and a row's "Add text..." and "Add translation..."; descriptions and notes,
    // the keyring's note on a settings card among them.
    {"palette.placeholderText", joined({"palette.base", "theme.cardFill over palette.window"}, joined(pages, rows)),
     textMinimum},
    {"theme.destructive", pages, textMinimum},
    {"theme.warning", pages, textMinimum},
    {"theme.success", pages, textMinimum},
    {"theme.caution", pages, textMinimum},
    {"theme.recording", {"palette.window"}, textMinimum},
    // The playing row's text.
    {"palette.link", joined(pages, rows), textMinimum},
    {"palette.buttonText", {"theme.controlFill", "palette.window"}, textMinimum},
    {"palette.text", {"palette.base"}, textMinimum},
    {"theme.onAccent", {"theme.accent", "theme.destructiveFill"}, textMinimum},
    {"theme.markText", {"theme.markBackground", "theme.currentMarkBackground"}, textMinimum},
    {"theme.screenText", {"theme.screen"}, textMinimum},
    // Outlines of fields, boxes, switches and slider knobs; a switch that is on, a slider's filled part
    // (the accent also carries white text, which keeps it too dark for a faint block in the dark scheme).
    {"theme.controlBorder", pages, partMinimum},
    {"theme.accent", plainPages, partMinimum},
    {"theme.knob", {"theme.accent"}, partMinimum},
    // The keyboard's focus ring: around anything on any page or row, inside a segmented control's groove,
    // and as a field's outline on the field.
    {"theme.focusRing", joined(joined(pages, rows), {"theme.controlTrack", "theme.controlFill", "palette.base"}),
     partMinimum},
};

TEST(ContrastTest, TextAndControlPartsStandOutFromWhatTheyAreDrawnOnInBothSchemes)
{
    for (const char* name : {"light", "dark"}) {
        const Scheme scheme(name);
        for (const Pairing& pairing : pairings) {
            const QColor foreground = scheme.named(pairing.foreground);
            for (const std::string& background : pairing.backgrounds)
                EXPECT_GE(ratio(foreground, scheme.named(background)), pairing.minimum)
                    << scheme.name() << ": " << pairing.foreground << " on " << background;
        }
    }
}

// A status badge: its text in the status colour on a fill of that colour, on a job row.
TEST(ContrastTest, StatusBadgesReadOnTheirOwnTint)
{
    for (const char* name : {"light", "dark"}) {
        const Scheme scheme(name);
        for (const char* status : {"destructive", "warning", "success", "caution", "secondaryText"}) {
            const QColor tint = scheme.theme(status);
            for (const std::string& page : plainPages) {
                const QColor fill = composite(AppTheme::badgeFill(tint), scheme.named(page));
                EXPECT_GE(ratio(tint, fill), textMinimum) << scheme.name() << ": " << status << " badge on " << page;
            }
        }
    }
}

// Every colour a speaker can have, as its name is drawn on each row of the transcript.
TEST(ContrastTest, SpeakerNamesReadOnEveryRowFill)
{
    std::set<QRgb> colours;
    for (qint64 index = 0; index < 64; ++index)
        colours.insert(speakerColor(index).rgb());
    ASSERT_GT(colours.size(), 1u);
    for (const char* name : {"light", "dark"}) {
        const Scheme scheme(name);
        for (const QRgb colour : colours) {
            const QColor text = AppTheme::instance().speakerText(QColor::fromRgb(colour));
            for (const std::string& row : rows)
                EXPECT_GE(ratio(text, scheme.named(row)), textMinimum)
                    << scheme.name() << ": speaker " << QColor::fromRgb(colour).name().toStdString() << " on " << row;
        }
    }
}

// A speaker's name keeps its colour's hue where the colour already reads.
TEST(ContrastTest, ASpeakerColourThatAlreadyReadsIsKept)
{
    const Scheme scheme("light");
    const QColor readable(0x1a, 0x4f, 0x8f);
    EXPECT_EQ(AppTheme::instance().speakerText(readable).name(), readable.name());
}

} // namespace
