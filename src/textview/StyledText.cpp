/*
 * Builds styled lines of UTF-16 text from Scintilla's byte pairs and looks up styles in them. A
 * document can be filled in several calls of appendStyledUtf8, each adding to the line and style
 * lists in step. The lookups accept numbers out of range and fall back to a default, while
 * expandTabs works on a single line and keeps its styles matched to the text.
 */
#include "textview/StyledText.h"

namespace textview {

// The reference points into this document, so it is valid as long as the document and its style
// table are unchanged.
const TextStyle& StyledDocument::style(int number) const
{
    if (number >= 0 && number < static_cast<int>(styleTable.size()))
        return styleTable[static_cast<size_t>(number)];
    return defaultStyle;
}

int StyledDocument::styleAt(int line, int column) const
{
    if (line < 0 || line >= static_cast<int>(styles.size()))
        return 0;
    const QByteArray& s = styles[static_cast<size_t>(line)];
    if (column < 0 || column >= s.size())
        return 0;
    // Without the cast, style 200 would come out as -56 where char is signed.
    return static_cast<unsigned char>(s[column]);
}

StyledDocument StyledDocument::plain(const QStringList& lines, const QFont& font)
{
    StyledDocument doc;
    doc.lines = lines;
    // One empty array per line keeps both lists equally long, and styleAt then answers 0.
    doc.styles.resize(static_cast<size_t>(lines.size()));
    doc.font = font;
    return doc;
}

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

void appendStyledUtf8(StyledDocument& doc, const char* data, qsizetype positions, bool continueLast)
{
    // Text and style bytes alternate: position 3 has its text at index 6 and its style at index 7.
    auto byteAt = [&](qsizetype pos) { return static_cast<unsigned char>(data[2 * pos]); };
    auto styleOf = [&](qsizetype pos) { return data[2 * pos + 1]; };

    QString text;
    QByteArray styles;
    // The last line is taken out, extended and put back by endLine. Lines and styles must have
    // equally many entries here, as both lose their last one.
    if (continueLast && !doc.lines.isEmpty()) {
        text = doc.lines.takeLast();
        styles = doc.styles.back();
        doc.styles.pop_back();
        // An empty style array is filled with zeros first, so that the styles added next line up
        // with their characters.
        if (styles.size() != text.size())
            styles = QByteArray(text.size(), 0);
    }
    auto endLine = [&]() {
        doc.lines.append(text);
        doc.styles.push_back(styles);
        text.clear();
        styles.clear();
    };

    qsizetype pos = 0;
    while (pos < positions) {
        const unsigned char b = byteAt(pos);
        const char style = styleOf(pos);
        if (b == '\n') {
            endLine();
            ++pos;
            continue;
        }
        if (b == '\r') {
            endLine();
            ++pos;
            // The LF is sought in this call's data, so a caller must not split the data between CR
            // and LF.
            if (pos < positions && byteAt(pos) == '\n')
                ++pos;
            continue;
        }
        if (b < 0x80) {
            text += QChar(b);
            styles += style;
            ++pos;
            continue;
        }
        // A multi-byte sequence; an invalid one gives U+FFFD for its first byte.
        int length = 0;
        char32_t cp = 0;
        // C0 and C1 could only begin overlong forms, and F5 upwards lies beyond U+10FFFF; like
        // stray continuation bytes, they leave length at 0.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        }
        bool valid = length > 0 && pos + length <= positions;
        for (int k = 1; valid && k < length; ++k) {
            // Each byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            const unsigned char c = byteAt(pos + k);
            if (!isContinuation(c))
                valid = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        if (valid) {
            // Rejects overlong forms, surrogate code points and values above U+10FFFF.
            if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
                || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
                valid = false;
        }
        if (!valid) {
            text += QChar(0xFFFD);
            styles += style;
            // Advancing by one byte lets a valid character right after a broken lead byte still be
            // read.
            ++pos;
            continue;
        }
        if (cp >= 0x10000) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
            // Two UTF-16 units need two style bytes.
            styles += style;
            styles += style;
        } else {
            text += QChar(static_cast<char16_t>(cp));
            styles += style;
        }
        pos += length;
    }
    // Also runs after a final line break, so "a" and LF give two lines, the second empty.
    endLine();
}

QString expandTabs(const QString& text, int tabWidth, QByteArray* styles)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    if (tabWidth < 1)
        tabWidth = 1;
    QString out;
    QByteArray outStyles;
    // Styles of another length are ignored and left as they were.
    const bool withStyles = styles && styles->size() == text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char style = withStyles ? styles->at(i) : char(0);
        if (text[i] == QLatin1Char('\t')) {
            // With width 8 and 10 units written, 6 spaces lead to 16; at 16 a tab adds a full 8.
            const qsizetype spaces = tabWidth - out.size() % tabWidth;
            out += QString(spaces, QLatin1Char(' '));
            if (withStyles)
                outStyles += QByteArray(spaces, style);
        } else {
            out += text[i];
            if (withStyles)
                outStyles += style;
        }
    }
    if (withStyles)
        *styles = outStyles;
    return out;
}

} // namespace textview
