/*
 * Turns a styled document into printable pages and paints them on a paged device. A document comes
 * in through SetSynEdit or SetDocument, then UpdatePages measures fonts, expands tabs, breaks
 * lines into rows and counts pages. Page picks the rows of one page and builds a PageContent from
 * them with appendRuns and layoutRegion, and Paint draws that content. The rows index into the
 * expanded lines, and the paper size, font metrics and print time are kept from the last
 * UpdatePages, so that call must precede Page. PrintRange runs the whole sequence for a device.
 */
#include "textview/SynEditPrint.h"

#include "textview/SynEditor.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace textview;

namespace textview {

// Sizes go through points, so a font set in points or in pixels ends up at the same physical size
// in layout units.
QFont layoutFont(const QFont& font)
{
    QFont out = font;
    double points = font.pointSizeF();
    // A font sized in pixels reports a point size of -1. Its pixels are then read at 96 dpi, so 16
    // pixels count as 12 points.
    if (points <= 0)
        points = font.pixelSize() * 72.0 / 96.0;
    out.setPixelSize(std::max(1, static_cast<int>(std::lround(points * LayoutDpi / 72.0))));
    // Hinting would snap glyph widths to whole pixels. Without it, the widths measured in layout
    // units keep fitting when the painter scales the page to the device.
    out.setHintingPreference(QFont::PreferNoHinting);
    out.setStyleStrategy(QFont::ForceOutline);
    return out;
}

} // namespace textview

TSynEditPrint::TSynEditPrint()
{
    // This font holds only until SetDocument, which replaces the whole document, font included.
    m_doc.font = QFont(QStringLiteral("Courier New"), 10);
    m_doc.font.setStyleHint(QFont::TypeWriter);
    m_doc.font.setFixedPitch(true);
    Header.FrameTypes = ftBox | ftShaded;
    Footer.FrameTypes = ftLine;
}

// SetDocument comes first because it resets the layout. UpdatePages must still follow before the
// new text shows up in pages.
void TSynEditPrint::SetSynEdit(TSynEdit* editor)
{
    SetDocument(editor->StyledSnapshot());
    TabWidth = editor->tabWidth();
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // getSelection reports -1 when nothing is selected; both ends then become 0, an empty
    // selection.
    SelStart = lineFrom < 0 ? 0 : editor->positionFromLineIndex(lineFrom, indexFrom);
    SelEnd = lineTo < 0 ? SelStart : editor->positionFromLineIndex(lineTo, indexTo);
}

// The old rows point into the previous document's lines, so they are dropped here. Until
// UpdatePages runs there is one page without rows.
void TSynEditPrint::SetDocument(StyledDocument document)
{
    m_doc = std::move(document);
    m_rows.clear();
    m_pageCount = 1;
}

// Measures a character once and remembers its width: an array serves codes below 256, a hash map
// the rest. A 0 in the array means not measured yet, so a character whose width really is 0 is
// measured again on each call.
double TSynEditPrint::FontSet::advance(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 256) {
        double& a = latin[u];
        if (a == 0)
            a = QFontMetricsF(font).horizontalAdvance(c);
        return a;
    }
    auto it = other.find(u);
    if (it != other.end())
        return it->second;
    const double a = QFontMetricsF(font).horizontalAdvance(c);
    other.emplace(u, a);
    return a;
}

// Gives the width that belongs to index i, so that adding up the indices of a stretch of text
// yields the width of the stretch.
double TSynEditPrint::FontSet::advanceAt(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    if (!c.isSurrogate())
        return advance(c);
    // A surrogate pair is measured as one character on its first half.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QFontMetricsF(font).horizontalAdvance(text.mid(i, 2));
    // The pair's full width was already counted at its first half; returning it again would count
    // the character twice.
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        return 0.0;
    // Half a pair on its own is measured as the replacement character U+FFFD.
    return advance(QChar(0xFFFD));
}

// Returns an index into m_fonts. With Highlight off the regular font serves everything, in
// measuring as well as in painting.
int TSynEditPrint::variantOf(int style) const
{
    return Highlight ? m_variantOfStyle[static_cast<size_t>(style & 0xFF)] : 0;
}

// Recomputes everything that depends on the settings, the document and the paper. Run it again
// after changing Wrap, TabWidth, Margins, Highlight or the line number settings, because Page
// combines the current settings with the rows stored here.
void TSynEditPrint::UpdatePages(const QSizeF& paperMM)
{
    m_paperMM = paperMM;
    m_printTime = QDateTime::currentDateTime();

    // Fonts: the document's font in its four weights and slants.
    const QFont base = layoutFont(m_doc.font);
    for (int v = 0; v < 4; ++v) {
        QFont f = base;
        // Bit 0 of the index is bold and bit 1 is italic, so 3 is bold italic. m_variantOfStyle
        // below is built with the same bits.
        f.setBold(v & 1);
        f.setItalic(v & 2);
        // Cached widths stay valid as long as the font is unchanged, so a repeated layout does not
        // measure again.
        if (!(m_fonts[static_cast<size_t>(v)].font == f)) {
            m_fonts[static_cast<size_t>(v)].font = f;
            m_fonts[static_cast<size_t>(v)].latin.fill(0);
            m_fonts[static_cast<size_t>(v)].other.clear();
        }
    }
    for (int s = 0; s < 256; ++s) {
        const TextStyle& st = m_doc.style(s);
        m_variantOfStyle[static_cast<size_t>(s)] = static_cast<signed char>((st.bold ? 1 : 0) | (st.italic ? 2 : 0));
    }
    const QFontMetricsF regular(m_fonts[0].font);
    const QFontMetricsF bold(m_fonts[1].font);
    // The larger of the regular and bold metrics applies to all rows, so rows with bold text keep
    // the same spacing as the others.
    m_ascent = std::max(regular.ascent(), bold.ascent());
    m_lineHeight = std::max(regular.lineSpacing(), bold.lineSpacing());
    m_spaceWidth = m_fonts[0].advance(QLatin1Char(' '));

    const int lineCount = m_doc.lineCount();
    m_numberWidth = 0;
    if (LineNumbers) {
        // The column is as wide as the largest line number plus one space: 120 lines need three
        // times the width of "0" and a space.
        const int digits = static_cast<int>(QString::number(std::max(1, lineCount)).size());
        m_numberWidth = digits * m_fonts[0].advance(QLatin1Char('0')) + m_spaceWidth;
    }

    // The frame of page 1 sets the wrap width and the rows per page for the whole document, while
    // Page asks for the frame of its own page number. The layout therefore relies on the frames
    // having equal width and height.
    const PageFrame frame = pageFrame(Margins, paperMM, 1);
    const double textLeft = frame.left + ((LineNumbers && !LineNumbersInMargin) ? m_numberWidth : 0);
    // Margins that leave no room would give a zero or negative width; one space is the minimum.
    const double width = std::max(frame.right - textLeft, m_spaceWidth);

    m_expanded.clear();
    m_expanded.reserve(lineCount);
    m_expandedStyles.assign(static_cast<size_t>(lineCount), QByteArray());
    m_rows.clear();
    m_rows.reserve(static_cast<size_t>(lineCount));
    std::vector<double> advances;
    for (int line = 0; line < lineCount; ++line) {
        QByteArray styles = line < static_cast<int>(m_doc.styles.size()) ? m_doc.styles[static_cast<size_t>(line)] : QByteArray();
        const QString& raw = m_doc.lines[line];
        // Styles are read by character index, so there must be one byte per character. A line
        // whose styles are missing or of another length is set wholly in style 0.
        if (styles.size() != raw.size())
            styles = QByteArray(raw.size(), 0);
        // The styles are passed along because they are indexed below by positions in the expanded
        // text.
        QString text = expandTabs(raw, TabWidth, &styles);
        // Widths are needed only for finding break positions. Without Wrap the array stays empty
        // and wrapLine is told so by its flag.
        if (Wrap) {
            advances.resize(static_cast<size_t>(text.size()));
            for (qsizetype i = 0; i < text.size(); ++i)
                advances[static_cast<size_t>(i)] =
                    m_fonts[static_cast<size_t>(variantOf(static_cast<unsigned char>(styles[i])))].advanceAt(text, i);
        }
        wrapLine(line, text, advances.data(), width, Wrap, m_rows);
        m_expanded.append(std::move(text));
        m_expandedStyles[static_cast<size_t>(line)] = std::move(styles);
    }

    m_rowsPerPage = rowsPerPage(frame.top, frame.bottom, m_lineHeight);
    const int rows = static_cast<int>(m_rows.size());
    // Rounds up: 101 rows at 50 per page give (101 + 49) / 50 = 3 pages. An empty result still
    // counts as one page.
    m_pageCount = std::max(1, (rows + m_rowsPerPage - 1) / m_rowsPerPage);
}

// Splits a row into runs of one look, placing each where the previous one ended, and stops at
// maxWidth. The range start..start + length refers to the expanded line, not to the document's own
// text.
void TSynEditPrint::appendRuns(PageContent& page, int line, int start, int length, double x, double baseline,
                               double maxWidth) const
{
    const QString& text = m_expanded[line];
    const QByteArray& styles = m_expandedStyles[static_cast<size_t>(line)];
    const int end = start + length;
    const double left = x;
    int i = start;
    while (i < end) {
        const int style = static_cast<unsigned char>(styles[i]);
        const TextStyle& st = m_doc.style(style);
        const int variant = variantOf(style);
        int j = i;
        double runWidth = 0;
        bool cut = false;
        // Compares the looks rather than the style numbers, so neighbouring styles that look alike
        // share a run. With Highlight off the whole row is one run.
        while (j < end && (!Highlight || m_doc.style(static_cast<unsigned char>(styles[j])) == st)) {
            const double a = m_fonts[static_cast<size_t>(variant)].advanceAt(text, j);
            // The first character that would cross the right edge ends the row, which matters for
            // long lines when Wrap is off. The 0.01 absorbs rounding, so a row that fills the
            // width exactly keeps its last character.
            if (x + runWidth + a > left + maxWidth + 0.01) {
                cut = true;
                break;
            }
            runWidth += a;
            ++j;
        }
        if (j > i) {
            PrintedText t;
            t.baseline = QPointF(x, baseline);
            t.text = text.mid(i, j - i);
            t.font = m_fonts[static_cast<size_t>(variant)].font;
            if (Highlight && st.underline)
                t.font.setUnderline(true);
            t.color = (Highlight && Colors) ? st.foreground : QColor(Qt::black);
            // A background equal to the document's default or to the paper colour is left out, so
            // ordinary text gets no rectangle behind it.
            if (Highlight && Colors && st.background.isValid() && st.background != m_doc.defaultStyle.background
                && st.background != Color)
                t.background = st.background;
            t.width = runWidth;
            // Blank runs are skipped unless a background or underline makes them visible. Their
            // width still moves x, so the following text keeps its place.
            if (!t.text.trimmed().isEmpty() || t.background.isValid() || t.font.underline())
                page.texts.push_back(std::move(t));
        }
        x += runWidth;
        if (cut)
            break;
        i = j;
    }
}

// Works in two passes over the items: the first finds the height of each line, which fixes the
// rectangle, and the second places the texts in it.
void TSynEditPrint::layoutRegion(PageContent& page, const THeaderFooter& region, const PageFrame& frame) const
{
    if (region.Count() == 0)
        return;
    const int lines = region.LineCount();
    const QFontMetricsF defaultMetrics(layoutFont(region.DefaultFont.Font));
    std::vector<double> ascent(static_cast<size_t>(lines), 0.0);
    std::vector<double> height(static_cast<size_t>(lines), 0.0);
    std::vector<bool> used(static_cast<size_t>(lines), false);
    for (const THeaderFooterItem& item : region.Items()) {
        const QFontMetricsF fm(layoutFont(item.Font.Font));
        // Item lines count from 1 and must not exceed LineCount, since they index the arrays
        // directly.
        const size_t k = static_cast<size_t>(item.LineNumber - 1);
        ascent[k] = std::max(ascent[k], fm.ascent());
        height[k] = std::max(height[k], fm.height());
        used[k] = true;
    }
    double total = 0;
    for (size_t k = 0; k < height.size(); ++k) {
        // A line number without items still takes up space, at the height of the default font.
        if (!used[k]) {
            ascent[k] = defaultMetrics.ascent();
            height[k] = defaultMetrics.height();
        }
        total += height[k];
    }
    const double internal = mmToLayout(Margins.MM(MarginField::HFInternalMargin));
    double top = 0;
    double bottom = 0;
    // The header grows upwards from its margin and the footer downwards. With a header margin at
    // 1000, lines totalling 200 and an inner margin of 10, the header's top is 1000 - 200 - 20 =
    // 780.
    if (region.Type() == hftHeader) {
        bottom = mmToLayout(Margins.MM(MarginField::Header));
        top = bottom - total - 2 * internal;
    } else {
        top = frame.paperHeight - mmToLayout(Margins.MM(MarginField::Footer));
        bottom = top + total + 2 * internal;
    }
    const QRectF rect(QPointF(frame.left, top), QPointF(frame.right, bottom));
    if (region.Type() == hftHeader)
        page.headerRect = rect;
    else
        page.footerRect = rect;

    // The fill goes in before the outline because Paint draws the rectangles in list order and
    // would otherwise cover the box.
    if (region.FrameTypes & ftShaded)
        page.rects.push_back(PrintedRect{rect, region.ShadedColor, QColor()});
    if (region.FrameTypes & ftBox)
        page.rects.push_back(PrintedRect{rect, QColor(), region.LineColor});
    if (region.FrameTypes & ftLine) {
        // The rule lies on the side facing the text: below the header, above the footer.
        const double y = region.Type() == hftHeader ? bottom : top;
        page.rules.push_back(PrintedRule{QLineF(frame.left, y, frame.right, y), region.LineColor});
    }

    std::vector<double> lineTop(static_cast<size_t>(lines), 0.0);
    double y = top + internal;
    for (size_t k = 0; k < lineTop.size(); ++k) {
        lineTop[k] = y;
        y += height[k];
    }
    MacroValues values;
    values.pageNumber = page.pageNumber;
    values.pageCount = m_pageCount;
    values.title = Title;
    values.caption = Caption;
    values.printTime = m_printTime;
    values.romanNumbers = region.RomanNumbers;
    // Mirroring exchanges left and right on even pages; centred items stay.
    const bool swap = region.MirrorPosition && page.pageNumber % 2 == 0;
    const double leftIndent = mmToLayout(Margins.MM(MarginField::LeftHFTextIndent));
    const double rightIndent = mmToLayout(Margins.MM(MarginField::RightHFTextIndent));
    for (const THeaderFooterItem& item : region.Items()) {
        PrintedText t;
        t.text = replaceMacros(item.Text, values);
        t.font = layoutFont(item.Font.Font);
        t.color = item.Font.Color;
        // Measured after the macros are replaced, since right and centre alignment depend on the
        // final text.
        t.width = QFontMetricsF(t.font).horizontalAdvance(t.text);
        THeaderFooterAlign align = item.Alignment;
        if (swap && align != hfaCenter)
            align = align == hfaLeft ? hfaRight : hfaLeft;
        double x = 0;
        switch (align) {
        case hfaLeft: x = frame.left + leftIndent; break;
        case hfaRight: x = frame.right - rightIndent - t.width; break;
        case hfaCenter: x = (frame.left + frame.right - t.width) / 2; break;
        }
        const size_t k = static_cast<size_t>(item.LineNumber - 1);
        // Uses the tallest ascent of the line, so items of different sizes stand on one base line.
        t.baseline = QPointF(x, lineTop[k] + ascent[k]);
        if (!t.text.isEmpty())
            page.texts.push_back(std::move(t));
    }
}

// Builds the page from the stored layout without changing the rows.
PageContent TSynEditPrint::Page(int pageNumber) const
{
    PageContent page;
    page.pageNumber = pageNumber;
    const PageFrame frame = pageFrame(Margins, m_paperMM, pageNumber);
    page.paper = QSizeF(frame.paperWidth, frame.paperHeight);
    page.background = Color;
    const double numberWidth = LineNumbers ? m_numberWidth : 0;
    // With numbers in the margin the text starts at the frame's edge; otherwise it moves right by
    // the number column.
    const double textLeft = frame.left + (LineNumbersInMargin ? 0 : numberWidth);
    page.textArea = QRectF(QPointF(textLeft, frame.top), QPointF(frame.right, frame.bottom));

    layoutRegion(page, Header, frame);
    layoutRegion(page, Footer, frame);

    // A page number out of range still yields paper, header and footer, but no rows.
    if (pageNumber < 1 || pageNumber > m_pageCount)
        return page;
    // At 50 rows per page, page 3 starts at row 100 and ends before row 150 or at the last row.
    const int firstRow = (pageNumber - 1) * m_rowsPerPage;
    const int lastRow = std::min(static_cast<int>(m_rows.size()), firstRow + m_rowsPerPage);
    double y = frame.top;
    const double width = frame.right - textLeft;
    for (int r = firstRow; r < lastRow; ++r) {
        const PrintRow& row = m_rows[static_cast<size_t>(r)];
        const double baseline = y + m_ascent;
        // Only the first row of a document line is numbered; wrapped continuations are not.
        if (LineNumbers && row.first) {
            PrintedText number;
            number.text = QString::number(row.line + 1);
            number.font = m_fonts[0].font;
            number.color = Qt::black;
            number.width = number.text.size() * m_fonts[0].advance(QLatin1Char('0'));
            // Right-aligned to end one space before the text, which puts it left of the frame when
            // LineNumbersInMargin is set.
            number.baseline = QPointF(textLeft - m_spaceWidth - number.width, baseline);
            page.texts.push_back(std::move(number));
        }
        appendRuns(page, row.line, row.start, row.length, textLeft, baseline, width);
        y += m_lineHeight;
    }
    return page;
}

// Draws from back to front: paper, rectangles, rules, then texts, so that shading never hides
// text.
void TSynEditPrint::Paint(QPainter& painter, const PageContent& page)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRectF(QPointF(0, 0), page.paper), page.background);
    for (const PrintedRect& r : page.rects) {
        if (r.fill.isValid())
            painter.fillRect(r.rect, r.fill);
        if (r.pen.isValid()) {
            painter.setPen(QPen(r.pen, 5.0));   // half a point
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.rect);
        }
    }
    for (const PrintedRule& rule : page.rules) {
        painter.setPen(QPen(rule.color, 5.0));
        painter.drawLine(rule.line);
    }
    for (const PrintedText& t : page.texts) {
        if (t.background.isValid()) {
            const QFontMetricsF fm(t.font);
            // The base line lies one ascent below the top of the text, hence the subtraction.
            painter.fillRect(QRectF(t.baseline.x(), t.baseline.y() - fm.ascent(), t.width, fm.height()), t.background);
        }
        painter.setFont(t.font);
        painter.setPen(t.color);
        painter.drawText(t.baseline, t.text);
    }
    painter.restore();
}

void TSynEditPrint::PaintPage(QPainter& painter, int pageNumber) const
{
    Paint(painter, Page(pageNumber));
}

void TSynEditPrint::Print(QPagedPaintDevice* device)
{
    PrintRange(device, 1, -1);
}

void TSynEditPrint::PrintRange(QPagedPaintDevice* device, int first, int last)
{
    // The margins are already part of the page frame, so the device's own are switched off and its
    // origin becomes the paper's corner.
    if (auto* printer = dynamic_cast<QPrinter*>(device))
        printer->setFullPage(true);
    else
        device->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // Must come before the range is limited, because it sets m_pageCount for this device's paper.
    UpdatePages(device->pageLayout().fullRect(QPageLayout::Millimeter).size());
    if (last < 0 || last > m_pageCount)
        last = m_pageCount;
    first = std::max(first, 1);

    QPainter painter;
    if (!painter.begin(device)) {
        auto* printer = dynamic_cast<QPrinter*>(device);
        if (printer && !printer->outputFileName().isEmpty())
            throw std::runtime_error(QStringLiteral("Cannot create file \"%1\"").arg(printer->outputFileName()).toStdString());
        throw std::runtime_error("The printer could not be started");
    }
    // Converts layout units to device dots, separately for the two axes as their resolutions may
    // differ.
    const double sx = device->logicalDpiX() / LayoutDpi;
    const double sy = device->logicalDpiY() / LayoutDpi;
    bool firstSheet = true;
    // Copies come out collated: pages 1 to 3 twice print as 1, 2, 3, 1, 2, 3.
    for (int copy = 0; copy < std::max(1, Copies); ++copy) {
        for (int p = first; p <= last; ++p) {
            // Starting the painter already opens the first sheet, so a new page is requested only
            // before later ones, including the first page of a further copy.
            if (!firstSheet && !device->newPage()) {
                painter.end();
                throw std::runtime_error("The printer refused a new page");
            }
            firstSheet = false;
            // Saved and restored around each page so that the scale does not multiply from page to
            // page.
            painter.save();
            painter.scale(sx, sy);
            PaintPage(painter, p);
            painter.restore();
        }
    }
    if (!painter.end())
        throw std::runtime_error("Printing failed");
}
