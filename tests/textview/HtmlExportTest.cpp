// The HTML exporter and the file rules of Save and Save HTML.
#include "textview/HtmlExporter.h"
#include "textview/TextFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace textview;

namespace {

// Parses the exported document as XML (the exporter writes well-formed markup) and returns
// the text inside <pre> (line ends read as LF, as XML reads them), or an error text.
QString preText(const QString& html, QString* title = nullptr)
{
    QXmlStreamReader xml(html);
    QString text;
    bool inPre = false;
    bool inTitle = false;
    // The flags stay set between a start tag and its end tag, so text inside nested spans is
    // collected too. The reader resolves entities on the way: "&lt;" comes back as "<", which lets
    // callers compare with the unescaped source.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("pre"))
            inPre = true;
        if (xml.isEndElement() && xml.name() == QLatin1String("pre"))
            inPre = false;
        if (xml.isStartElement() && xml.name() == QLatin1String("title"))
            inTitle = true;
        if (xml.isEndElement() && xml.name() == QLatin1String("title"))
            inTitle = false;
        if (xml.isCharacters() && inPre)
            text += xml.text();
        // Appends rather than assigns, because the reader may deliver one text in several pieces.
        // A caller that reuses its title string has to clear it first.
        if (xml.isCharacters() && inTitle && title)
            *title += xml.text();
    }
    // A parse error also ends the loop, so a partly collected text is replaced by the error text
    // here instead of passing for a short document.
    if (xml.hasError())
        return QStringLiteral("XML ERROR: ") + xml.errorString();
    return text;
}

StyledDocument sqlDocument()
{
    StyledDocument doc;
    doc.lines << "SELECT a -- x<y" << "" << "'it''s & \"ok\"'";
    // The style bytes match the 15 characters of the line: 6 keyword, blank, identifier, blank, 6
    // comment. The explicit length is needed because the array contains zero bytes; without it the
    // QByteArray would end after "SELECT".
    doc.styles.push_back(QByteArray("\x05\x05\x05\x05\x05\x05\x00\x0b\x00\x02\x02\x02\x02\x02\x02", 15));
    doc.styles.emplace_back();
    doc.styles.push_back(QByteArray(14, '\x07'));
    // Twelve entries make 11, the highest style number used above, a valid index.
    doc.styleTable.resize(12);
    doc.styleTable[2].foreground = QColor(0, 0x80, 0);   // comment
    doc.styleTable[2].italic = true;
    doc.styleTable[5].foreground = QColor(0, 0, 0x7f);   // keyword
    doc.styleTable[5].bold = true;
    doc.styleTable[7].foreground = QColor(0x7f, 0, 0x7f);
    doc.styleTable[11].foreground = Qt::black;           // identifier: plain
    return doc;
}

} // namespace

// Besides the markup characters, whatever XML 1.0 forbids as a character must go: the bell, the
// nul and a lone surrogate each become U+FFFD. A tab and a complete surrogate pair pass unchanged.
TEST(HtmlExport, EscapesEveryTextToValidMarkup)
{
    struct Case {
        QString text;
        QString escaped;
    } cases[] = {
        {"a < b > c", "a &lt; b &gt; c"},
        {"Tom & \"Jerry\" 's", "Tom &amp; &quot;Jerry&quot; &#39;s"},
        {"</pre><script>alert(1)</script>", "&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"tab\there", "tab\there"},
        {QStringLiteral("bell\x07 nul") + QChar(0) + "x", QStringLiteral("bell\uFFFD nul\uFFFDx")},
        {QStringLiteral("\u00e4\u20ac \U0001F600"), QStringLiteral("\u00e4\u20ac \U0001F600")},
        {QString(QChar(0xD800)) + "x", QStringLiteral("\uFFFDx")},   // a lone surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeHtml(c.text), c.escaped) << c.text.toStdString();
}

TEST(HtmlExport, DocumentWithStylesAndTitle)
{
    TSynExporterHTML exporter;
    exporter.Color = Qt::white;
    exporter.Title = QStringLiteral("Source file exported to file");
    exporter.ExportAll(sqlDocument());
    const QString html = exporter.Html();
    QString title;
    // Entities are decoded and CR LF is read as LF, so the result equals the source lines joined
    // by LF. The raw line ends therefore need the separate check on the next line.
    EXPECT_EQ(preText(html, &title), "SELECT a -- x<y\n\n'it''s & \"ok\"'");
    EXPECT_TRUE(html.contains("</span>\r\n\r\n<span class="));   // lines end in CR LF
    EXPECT_EQ(title, "Source file exported to file");
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\" />"));
    // Each style run in a span of its class, with the style's colours and attributes.
    EXPECT_TRUE(html.contains("<span class=\"s2\">SELECT </span>a <span class=\"s1\">-- x&lt;y</span>")) << html.toStdString();
    // Class numbers are not style numbers: comment (2), keyword (5) and string (7) become s1, s2
    // and s3 in table order, although the keyword comes first in the text. The plain identifier
    // gets no span.
    EXPECT_TRUE(html.contains(".s2 { color: #00007f; font-weight: bold; }"));
    EXPECT_TRUE(html.contains(".s1 { color: #008000; font-style: italic; }"));
    EXPECT_TRUE(html.contains("<span class=\"s3\">&#39;it&#39;&#39;s &amp; &quot;ok&quot;&#39;</span>"));
    EXPECT_FALSE(html.contains(".s2 { color: #00007f; background"));
    EXPECT_FALSE(html.contains("StartFragment"));

    // The clipboard form marks the fragment; a title with markup is escaped.
    exporter.ExportAsText = false;
    exporter.Title = QStringLiteral("a <b> & c");
    exporter.ExportAll(sqlDocument());
    // preText() appends to the title, so the one from the first export has to go.
    title.clear();
    EXPECT_EQ(preText(exporter.Html(), &title), "SELECT a -- x<y\n\n'it''s & \"ok\"'");
    EXPECT_EQ(title, "a <b> & c");
    EXPECT_TRUE(exporter.Html().contains("<!--StartFragment--><pre><code>"));

    // Background colours only when asked for.
    exporter.UseBackground = true;
    // Settings take effect at the next ExportAll(). No style here sets a background, so the
    // expected #ffffff is the exporter's own Color.
    exporter.ExportAll(sqlDocument());
    EXPECT_TRUE(exporter.Html().contains(".s2 { color: #00007f; background-color: #ffffff; font-weight: bold; }"));
}

TEST(HtmlExport, AnyTextGivesValidHtml)
{
    StyledDocument doc;
    QString nasty;
    // Covers U+0000 to U+02FF: control characters, all ASCII markup and some letters beyond
    // Latin-1. LF and CR are left out because they would read back as line ends inside a single
    // line.
    for (int c = 0; c < 0x300; ++c)
        if (c != '\n' && c != '\r')
            nasty += QChar(c);
    nasty += QChar(0xDC00);
    // "]]>" may not stand unescaped in XML text, and the rest looks like a comment and entities.
    // It must come back literally, "&#x41;" as six characters and not as "A".
    nasty += QStringLiteral("]]><!-- -->&#x41;&amp;");
    doc.lines << nasty << "second";
    doc.styles.resize(2);
    TSynExporterHTML exporter;
    exporter.ExportAll(doc);
    const QString text = preText(exporter.Html());
    // Stops here on malformed markup, since the checks below would then search an error text.
    ASSERT_FALSE(text.startsWith("XML ERROR")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("]]><!-- -->&#x41;&amp;")));
    EXPECT_TRUE(text.endsWith("\nsecond"));
    EXPECT_TRUE(text.contains(QStringLiteral(" !\"#$%&'()*+,-./0123456789:;<=>?@ABC")));

    // No lines: a document with an empty block.
    exporter.ExportAll(StyledDocument{});
    EXPECT_EQ(preText(exporter.Html()), QString());
    EXPECT_TRUE(exporter.Html().contains("<pre><code></code></pre>"));
}

TEST(HtmlExport, SaveToFileWritesUtf8AndFailsLoudly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSynExporterHTML exporter;
    StyledDocument doc;
    doc.lines << QStringLiteral("caf\u00e9");
    doc.styles.resize(1);
    exporter.ExportAll(doc);
    exporter.SaveToFile(dir.filePath("x.html"));
    QFile f(dir.filePath("x.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // U+00E9 takes the two bytes C3 A9 in UTF-8.
    EXPECT_TRUE(f.readAll().contains("caf\xc3\xa9"));
    EXPECT_THROW(exporter.SaveToFile(dir.filePath("missing/x.html")), std::runtime_error);
}

// ".html" is added only when the last path component has no dot at all. A trailing dot ("report.")
// or a leading one (".profile") counts as an extension; a dot in a folder name ("/tmp/a.b/report")
// does not.
TEST(SaveRules, HtmlExtensionRule)
{
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"report", "report.html"},
        {"report.htm", "report.htm"},
        {"report.", "report."},
        {"report.html", "report.html"},
        {"/tmp/a.b/report", "/tmp/a.b/report.html"},
        {"/tmp/a.b/report.txt", "/tmp/a.b/report.txt"},
        {".profile", ".profile"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlExportFileName(QString::fromLatin1(c.chosen)), QString::fromLatin1(c.written)) << c.chosen;
}

// Input is a list of caption and pattern pairs separated by "|". Patterns already in the caption
// are replaced by those of the pair, with ";" turned into a blank, and pairs are joined by ";;" as
// Qt's file dialogs expect.
TEST(SaveRules, FiltersForTheFileDialog)
{
    EXPECT_EQ(platformFileFilter("SQL Files (*.sql)|*.sql"), "SQL Files (*.sql)");
    EXPECT_EQ(platformFileFilter("HTML Documents (*.htm,*.html)|*.htm;*.html"), "HTML Documents (*.htm *.html)");
    EXPECT_EQ(platformFileFilter("Text|*.txt|All|*.*"), "Text (*.txt);;All (*.*)");
}

TEST(SaveRules, TextInTheLocaleEncodingWithoutByteOrderMark)
{
    // The locale's encoding is UTF-8 on the machines this runs on.
    const QByteArray bytes = localEncoded(QStringLiteral("\u00e4\r\nb"));
    EXPECT_EQ(bytes, QByteArray("\xc3\xa4\r\nb"));
    EXPECT_EQ(localDecoded(bytes), QStringLiteral("\u00e4\r\nb"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFileBytes(dir.filePath("report"), bytes);
    QFile f(dir.filePath("report"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    // The same QFile is opened again below, and open() fails on a file that is still open.
    f.close();
    // An existing file is replaced; a failing write leaves it as it was.
    writeFileBytes(dir.filePath("report"), "new");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    f.close();
    try {
        writeFileBytes(dir.filePath("nope/report"), "x");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // Only the start is compared; what follows the prefix is left open.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot create file \"" + dir.filePath("nope/report") + "\". "))
            << e.what();
    }
}
