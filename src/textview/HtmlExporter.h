#pragma once

#include "textview/StyledText.h"

#include <QColor>
#include <QFont>
#include <QString>

class TSynSQLSyn;

namespace textview {

// Text made safe for HTML: "<", ">", "&", '"' and "'" become entities, and characters that
// HTML does not allow (controls other than tab, unpaired surrogates) become U+FFFD.
QString escapeHtml(QStringView text);
void appendEscapedHtml(QString& out, QStringView text);

// "#rrggbb"
QString htmlColor(const QColor& color);

} // namespace textview

// Writes the editor's styled text as HTML: every run of one style with that style's colours
// and font attributes.
class TSynExporterHTML {
public:
    TSynExporterHTML();

    QColor Color;            // the page's background
    QString DefaultFilter = QStringLiteral("HTML Documents (*.htm,*.html)|*.htm;*.html");
    QFont Font;
    QColor FontColor = Qt::black;
    TSynSQLSyn* Highlighter = nullptr;
    QString Title = QStringLiteral("Untitled");
    bool UseBackground = false;
    // true: a complete HTML document as text; false: the clipboard's HTML format, whose
    // fragment markers tell the receiving program where the exported text starts and ends.
    bool ExportAsText = true;

    // Exports the whole document; the result replaces any earlier one.
    void ExportAll(const textview::StyledDocument& document);
    const QString& Html() const { return m_html; }
    // Writes the result in UTF-8 (which the document declares); throws when that fails.
    void SaveToFile(const QString& fileName) const;

private:
    QString m_html;
};
