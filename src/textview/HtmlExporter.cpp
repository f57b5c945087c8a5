/*
 * Turns a styled document into one HTML string kept in m_html, which SaveToFile then writes as
 * UTF-8. ExportAll makes two passes over the lines: the first finds the style numbers in use and
 * gives each distinct look a CSS class, the second writes the text as spans of those classes.
 * Title and document text pass through appendEscapedHtml on their way into the page. Colours,
 * font, title and the two switches are read during ExportAll, so they must be set before it; later
 * changes need a new export.
 */
#include "textview/HtmlExporter.h"

#include "textview/TextFiles.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace textview {

// Copies unescaped stretches in one piece instead of character by character. For "a<b" the loop
// stops at index 1, flush(1) appends "a" and moves plain to 2, the entity follows, and the final
// flush(3) appends "b".
void appendEscapedHtml(QString& out, QStringView text)
{
    qsizetype plain = 0;   // start of the run of characters that need no escaping
    auto flush = [&](qsizetype i) {
        if (i > plain)
            out.append(text.mid(plain, i - plain));
        plain = i + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&' && c != '"' && c != '\'')
            continue;
        // 0x7F to 0x9F are control characters and pass neither this test nor the one above, so
        // they end up as U+FFFD, as do line breaks inside the text.
        if (c >= 0xA0 && !QChar::isSurrogate(c))
            continue;
        if (c == '\t')
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;   // a valid pair stays as it is
            continue;
        }
        flush(i);
        switch (c) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += QChar(0xFFFD); break;   // controls and unpaired surrogates
        }
    }
    flush(text.size());
}

QString escapeHtml(QStringView text)
{
    QString out;
    appendEscapedHtml(out, text);
    return out;
}

QString htmlColor(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

} // namespace textview

using namespace textview;

TSynExporterHTML::TSynExporterHTML()
{
    Color = QGuiApplication::palette().color(QPalette::Base);   // the window colour
    Font = QFont(QStringLiteral("Courier New"), 10);
}

namespace {

// The colour is written for every class; weight, slant and underline appear only when set, because
// the page's body sets none that would have to be undone.
QString cssFor(const TextStyle& s, bool useBackground)
{
    QString css = QStringLiteral("color: %1;").arg(htmlColor(s.foreground));
    if (useBackground)
        css += QStringLiteral(" background-color: %1;").arg(htmlColor(s.background));
    if (s.bold)
        css += QLatin1String(" font-weight: bold;");
    if (s.italic)
        css += QLatin1String(" font-style: italic;");
    if (s.underline)
        css += QLatin1String(" text-decoration: underline;");
    return css;
}

} // namespace

void TSynExporterHTML::ExportAll(const StyledDocument& doc)
{
    const QLatin1String nl("\r\n");
    // A line may have fewer style bytes than characters, or none; whatever is not covered counts
    // as style 0, here and in classAt below.
    auto stylesOf = [&](int line) {
        return line < static_cast<int>(doc.styles.size()) ? doc.styles[static_cast<size_t>(line)] : QByteArray();
    };

    // One CSS class per distinct look of the styles in use; text that looks like the page's
    // font needs none. The classes are known before the text is written, so the document is
    // written in one go.
    std::array<bool, 256> used{};
    for (int line = 0; line < doc.lineCount(); ++line) {
        const QByteArray styles = stylesOf(line);
        if (styles.size() < doc.lines[line].size())
            used[0] = true;
        // char may be signed: without the cast style 200 would become index -56.
        for (const char style : styles)
            used[static_cast<unsigned char>(style)] = true;
    }
    TextStyle plain;
    plain.foreground = FontColor;
    plain.background = Color;
    // Class numbers start at 1. If styles 3 and 7 share the first look found, both map to 1 and
    // use the rule .s1.
    std::array<int, 256> classOfStyle{};   // style number -> class number, 0 for plain text
    std::vector<TextStyle> classes;
    for (int style = 0; style < 256; ++style) {
        if (!used[static_cast<size_t>(style)])
            continue;
        TextStyle look = doc.style(style);
        // With backgrounds off, looks that differ only in background must compare equal, or they
        // would get duplicate classes.
        if (!UseBackground)
            look.background = Color;
        if (look == plain)
            continue;
        const auto known = std::find(classes.begin(), classes.end(), look);
        if (known != classes.end()) {
            classOfStyle[static_cast<size_t>(style)] = static_cast<int>(known - classes.begin()) + 1;
        } else {
            classes.push_back(look);
            classOfStyle[static_cast<size_t>(style)] = static_cast<int>(classes.size());
        }
    }

    QString fontFamily = Font.family();
    // A quote would end the CSS string the name stands in, and angle brackets could end the style
    // element.
    fontFamily.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    QString html;
    html += QLatin1String("<!DOCTYPE html>") + nl;
    html += QLatin1String("<html>") + nl + QLatin1String("<head>") + nl;
    html += QLatin1String("<meta charset=\"utf-8\" />") + nl;
    html += QLatin1String("<meta name=\"generator\" content=\"Vigilo\" />") + nl;
    html += QLatin1String("<title>") + escapeHtml(Title) + QLatin1String("</title>") + nl;
    html += QLatin1String("<style>") + nl;
    html += QStringLiteral("body { background-color: %1; color: %2; }").arg(htmlColor(Color), htmlColor(FontColor)) + nl;
    html += QStringLiteral("pre { font-family: '%1', monospace; font-size: %2pt; tab-size: 8; }")
                .arg(fontFamily)
                .arg(Font.pointSizeF() > 0 ? Font.pointSizeF() : 10.0) + nl;
    QStringList openTags{QString()};
    // Indexed by class number like openTags, so both start with an entry for class 0, plain text.
    std::vector<bool> showsBlanks{false};
    for (size_t k = 0; k < classes.size(); ++k) {
        showsBlanks.push_back(classes[k].underline || (UseBackground && classes[k].background != Color));
        html += QStringLiteral(".s%1 { %2 }").arg(k + 1).arg(cssFor(classes[k], UseBackground)) + nl;
        openTags << QStringLiteral("<span class=\"s%1\">").arg(k + 1);
    }
    html += QLatin1String("</style>") + nl + QLatin1String("</head>") + nl;
    html += QLatin1String("<body>") + nl;
    if (!ExportAsText)
        html += QLatin1String("<!--StartFragment-->");
    html += QLatin1String("<pre><code>");

    // The text: each run of one class in a span of that class.
    for (int line = 0; line < doc.lineCount(); ++line) {
        const QString& text = doc.lines[line];
        const qsizetype n = text.size();
        const QByteArray styles = stylesOf(line);
        auto classAt = [&](qsizetype i) {
            return classOfStyle[i < styles.size() ? static_cast<unsigned char>(styles[i]) : 0];
        };
        // Blanks and tabs look alike in every colour: they join the run they are in, unless
        // their class underlines them or gives them a background.
        auto neutral = [&](qsizetype i) {
            return (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))
                   && !showsBlanks[static_cast<size_t>(classAt(i))];
        };
        qsizetype i = 0;
        while (i < n) {
            qsizetype first = i;   // the run's first character that is not a neutral blank
            while (first < n && neutral(first))
                ++first;
            // Leading blanks take the class of the first visible character; a line of blanks only
            // is plain. With "a  b" in classes 1, 0, 0, 2 the runs are "a  " and "b". j always
            // ends beyond i, so the loop finishes.
            const int cls = first < n ? classAt(first) : 0;
            qsizetype j = first < n ? first + 1 : n;
            while (j < n && (neutral(j) || classAt(j) == cls))
                ++j;
            if (cls == 0) {
                appendEscapedHtml(html, QStringView(text).mid(i, j - i));
            } else {
                html += openTags[cls];
                appendEscapedHtml(html, QStringView(text).mid(i, j - i));
                html += QLatin1String("</span>");
            }
            i = j;
        }
        if (line + 1 < doc.lineCount())
            html += nl;
    }

    html += QLatin1String("</code></pre>");
    if (!ExportAsText)
        html += QLatin1String("<!--EndFragment-->");
    html += nl + QLatin1String("</body>") + nl + QLatin1String("</html>") + nl;
    // Html() keeps returning the previous export until the new one is complete.
    m_html = std::move(html);
}

void TSynExporterHTML::SaveToFile(const QString& fileName) const
{
    writeFileBytes(fileName, m_html.toUtf8());
}
