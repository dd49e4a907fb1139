/*
 * Pins down how inline Markdown becomes Qt rich text: emphasis, code spans and links turn into
 * tags, block syntax stays as typed, and markup in the input is escaped. The tables compare the
 * HTML inside the outer span, and the last test loads the result into a QTextDocument to see that
 * blanks, tabs and line breaks survive.
 */
#include "ai/InlineMarkdown.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// The rich text without its whitespace-keeping wrapper.
QString inner(const QString& markdown)
{
    const QString html = InlineMarkdown::toRichText(markdown);
    const QString open = "<span style=\"white-space: pre-wrap\">";
    EXPECT_TRUE(html.startsWith(open) && html.endsWith("</span>"));
    // The 7 is the length of the closing span tag.
    return html.mid(open.size(), html.size() - open.size() - 7);
}

} // namespace

TEST(InlineMarkdownTest, RendersInlineSyntaxOnly)
{
    // Code spans win over emphasis, so the stars in f(*x*) stay. Markers between blanks,
    // underscores inside a word and markers never closed are plain text.
    const std::pair<QString, QString> cases[] = {
        {"a *word* here", "a <i>word</i> here"},
        {"a _word_ here", "a <i>word</i> here"},
        {"**strong** and __strong__", "<b>strong</b> and <b>strong</b>"},
        {"*a **b** c*", "<i>a <b>b</b> c</i>"},
        {"call `f(*x*)` now", "call <code>f(*x*)</code> now"},
        {"``a ` b``", "<code>a ` b</code>"},
        {"[site](https://example.org/a?b=1&c=2)", "<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>"},
        {"[**bold** link](mailto:a@b.c)", "<a href=\"mailto:a@b.c\"><b>bold</b> link</a>"},
        {"# Heading\n- item\n1. first", "# Heading<br>- item<br>1. first"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_name", "snake_case_name"},
        {"unclosed *star and `tick", "unclosed *star and `tick"},
        {"\\*not italic\\*", "*not italic*"},
        {"a  b\n\nc", "a  b<br><br>c"},
    };
    for (const auto& [markdown, html] : cases)
        EXPECT_EQ(inner(markdown), html) << markdown.toStdString();
}

TEST(InlineMarkdownTest, EscapesMarkupAndRefusesUnsafeLinks)
{
    // A link with a refused scheme, here file or javascript, stays as its source text. A quote in
    // an accepted address is escaped, so it cannot end the href attribute.
    const std::pair<QString, QString> cases[] = {
        {"<b>x</b> & \"q\"", "&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;"},
        {"*<img src=x>*", "<i>&lt;img src=x&gt;</i>"},
        {"`<script>`", "<code>&lt;script&gt;</code>"},
        {"[run](file:///etc/passwd)", "[run](file:///etc/passwd)"},
        {"[x](javascript:alert(1))", "[x](javascript:alert(1))"},
        {"[x](https://a.b/\"onclick=\")", "<a href=\"https://a.b/&quot;onclick=&quot;\">x</a>"},
    };
    for (const auto& [markdown, html] : cases)
        EXPECT_EQ(inner(markdown), html) << markdown.toStdString();
}

TEST(InlineMarkdownTest, RichTextKeepsBlanksAndLineBreaksAsTyped)
{
    QTextDocument document;
    document.setHtml(InlineMarkdown::toRichText("# Title\n  two  blanks  **bold**\n\tend"));
    EXPECT_EQ(document.toPlainText(), "# Title\n  two  blanks  bold\n\tend");
}
