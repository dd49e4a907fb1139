#pragma once

#include <QString>

// Inline Markdown (emphasis, strong emphasis, inline code, links) as Qt rich text. Block syntax
// (headings, lists, quotes) stays as typed, and so do line breaks and runs of blanks. Every other
// character is escaped, so a reply cannot inject markup. Links keep only http, https and mailto
// targets; any other target shows as typed.
namespace InlineMarkdown {

QString toRichText(const QString& markdown);

} // namespace InlineMarkdown
