#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QStringList>

#include <vector>

namespace textview {

// The look of one style of the highlighter.
struct TextStyle {
    QColor foreground = Qt::black;
    QColor background = Qt::white;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const TextStyle&) const = default;
};

// A snapshot of the editor's text with the highlighter's styles: what printing and the
// HTML export work from, so that neither needs the editor widget.
struct StyledDocument {
    QStringList lines;
    // Per line, one style number per UTF-16 unit of the line's text; an empty array means
    // style 0 throughout.
    std::vector<QByteArray> styles;
    // Indexed by style number; a number beyond the table uses defaultStyle.
    std::vector<TextStyle> styleTable;
    TextStyle defaultStyle;
    QFont font;

    int lineCount() const { return static_cast<int>(lines.size()); }
    const TextStyle& style(int number) const;
    int styleAt(int line, int column) const;

    // Plain lines without highlighting.
    static StyledDocument plain(const QStringList& lines, const QFont& font);
};

// Appends the text of Scintilla's styled-text data (one UTF-8 byte and one style byte per
// position) as lines with their styles. LF, CR LF and CR end a line. continueLast: the
// first line continues the last one already in the document.
void appendStyledUtf8(StyledDocument& doc, const char* styledBytes, qsizetype positions, bool continueLast);

// The text with tabs expanded to spaces up to the next multiple of tabWidth; styles, when
// given, are expanded along (a tab's spaces take the tab's style).
QString expandTabs(const QString& text, int tabWidth, QByteArray* styles = nullptr);

} // namespace textview
