#include "textview/HtmlExporter.h"

#include "textview/TextFiles.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace textview {

QString escapeHtml(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\t': out += c; break;
        default:
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) {
                out += QChar(0xFFFD);
            } else if (c.isHighSurrogate()) {
                if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                    out += c;
                    out += text[++i];
                } else {
                    out += QChar(0xFFFD);
                }
            } else if (c.isLowSurrogate()) {
                out += QChar(0xFFFD);
            } else {
                out += c;
            }
        }
    }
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
    // One CSS class per distinct look; text that looks like the page's font needs none.
    TextStyle plain;
    plain.foreground = FontColor;
    plain.background = Color;
    std::array<int, 256> classOfStyle;   // style number -> class number, 0 for plain text
    classOfStyle.fill(-1);
    std::vector<TextStyle> classes;
    auto classFor = [&](int style) {
        int& known = classOfStyle[static_cast<size_t>(style & 0xFF)];
        if (known >= 0)
            return known;
        TextStyle s = doc.style(style);
        if (!UseBackground)
            s.background = Color;
        int cls = 0;
        if (!(s == plain)) {
            for (size_t k = 0; k < classes.size(); ++k)
                if (classes[k] == s)
                    cls = static_cast<int>(k) + 1;
            if (cls == 0) {
                classes.push_back(s);
                cls = static_cast<int>(classes.size());
            }
        }
        known = cls;
        return cls;
    };

    QString body;
    body.reserve(doc.lineCount() * 80);
    for (int line = 0; line < doc.lineCount(); ++line) {
        const QString& text = doc.lines[line];
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const int cls = classFor(doc.styleAt(line, static_cast<int>(i)));
            qsizetype j = i + 1;
            while (j < n && classFor(doc.styleAt(line, static_cast<int>(j))) == cls)
                ++j;
            if (cls == 0) {
                body += escapeHtml(QStringView(text).mid(i, j - i));
            } else {
                body += QStringLiteral("<span class=\"s%1\">").arg(cls);
                body += escapeHtml(QStringView(text).mid(i, j - i));
                body += QLatin1String("</span>");
            }
            i = j;
        }
        if (line + 1 < doc.lineCount())
            body += nl;
    }

    QString fontFamily = Font.family();
    fontFamily.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    QString html;
    html.reserve(body.size() + 2048);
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
    for (size_t k = 0; k < classes.size(); ++k)
        html += QStringLiteral(".s%1 { %2 }").arg(k + 1).arg(cssFor(classes[k], UseBackground)) + nl;
    html += QLatin1String("</style>") + nl + QLatin1String("</head>") + nl;
    html += QLatin1String("<body>") + nl;
    if (!ExportAsText)
        html += QLatin1String("<!--StartFragment-->");
    html += QLatin1String("<pre><code>");
    html += body;
    html += QLatin1String("</code></pre>");
    if (!ExportAsText)
        html += QLatin1String("<!--EndFragment-->");
    html += nl + QLatin1String("</body>") + nl + QLatin1String("</html>") + nl;
    m_html = std::move(html);
}

void TSynExporterHTML::SaveToFile(const QString& fileName) const
{
    writeFileBytes(fileName, m_html.toUtf8());
}
