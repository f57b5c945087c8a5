#pragma once

#include "textview/PrintHeaderFooter.h"
#include "textview/PrintLayout.h"
#include "textview/PrintMargins.h"
#include "textview/StyledText.h"

#include <QDateTime>
#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <unordered_map>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class TSynEdit;

namespace textview {

// What one page shows, in layout units with the paper's top left corner at (0, 0).
struct PrintedText {
    QPointF baseline;     // left end of the text's base line
    QString text;
    QFont font;           // pixel size in layout units
    QColor color;
    QColor background;    // invalid: none
    double width = 0;
};
struct PrintedRect {
    QRectF rect;
    QColor fill;          // invalid: not filled
    QColor pen;           // invalid: no outline
};
struct PrintedRule {
    QLineF line;
    QColor color;
};
struct PageContent {
    int pageNumber = 0;
    QSizeF paper;
    QColor background;
    QRectF textArea;      // where the document's rows go
    QRectF headerRect;    // empty without header items
    QRectF footerRect;
    std::vector<PrintedRect> rects;
    std::vector<PrintedRule> rules;
    std::vector<PrintedText> texts;
};

// The font as printed: the same face at a pixel size in layout units.
QFont layoutFont(const QFont& font);

} // namespace textview

// The print engine of a text window: its print settings, header and footer, the document
// handed over from the editor, and the pages laid out from them. It paints with QPainter on
// any paged device, so the same pages are printed, previewed and written as PDF.
class TSynEditPrint {
public:
    TSynEditPrint();

    int Copies = 1;
    TSynEditPrintMargins Margins;
    bool Wrap = true;
    bool Highlight = true;
    bool Colors = true;
    bool LineNumbers = false;
    bool LineNumbersInMargin = false;
    int TabWidth = 8;
    QColor Color = Qt::white;
    THeaderFooter Header{hftHeader};
    THeaderFooter Footer{hftFooter};
    QString Title;
    // The caption of the window that prints: what "$CAPTION$" stands for.
    QString Caption;
    // The editor's selection at the hand-over (characters); all pages are printed regardless.
    int SelStart = 0;
    int SelEnd = 0;

    // Takes the editor's highlighter styles, font, tab width, lines and selection.
    void SetSynEdit(TSynEdit* editor);
    // Sets the document directly (the font is the document's).
    void SetDocument(textview::StyledDocument document);
    const textview::StyledDocument& Document() const { return m_doc; }
    QFont Font() const { return m_doc.font; }

    // Lays the pages out for paper of this size (millimetres, as the page is oriented) and
    // fixes the print time that $DATE$ and $TIME$ show.
    void UpdatePages(const QSizeF& paperMM);
    int PageCount() const { return m_pageCount; }
    QSizeF PaperSizeMM() const { return m_paperMM; }
    QDateTime PrintTime() const { return m_printTime; }
    int RowsPerPage() const { return m_rowsPerPage; }
    const std::vector<textview::PrintRow>& Rows() const { return m_rows; }
    double LineHeight() const { return m_lineHeight; }

    // The content of one page (from 1) of the last layout.
    textview::PageContent Page(int pageNumber) const;
    // Paints a page; the painter works in layout units with the paper's corner at the origin.
    void PaintPage(QPainter& painter, int pageNumber) const;
    static void Paint(QPainter& painter, const textview::PageContent& page);

    // Prints pages first..last (from 1; last -1 for the last page), Copies times, on a printer
    // or PDF writer: lays the pages out for its paper and paints from its paper's corner.
    void Print(QPagedPaintDevice* device);
    void PrintRange(QPagedPaintDevice* device, int first, int last);

private:
    struct FontSet {
        QFont font;
        std::array<double, 256> latin{};
        std::unordered_map<char16_t, double> other;
        double advance(QChar c);
        double advanceAt(const QString& text, qsizetype i);
    };
    int variantOf(int style) const;
    void appendRuns(textview::PageContent& page, int line, int start, int length, double x, double baseline,
                    double maxWidth) const;
    void layoutRegion(textview::PageContent& page, const THeaderFooter& region, const textview::PageFrame& frame) const;

    textview::StyledDocument m_doc;
    QSizeF m_paperMM;
    QDateTime m_printTime;
    int m_pageCount = 1;
    int m_rowsPerPage = 1;
    double m_lineHeight = 0;
    double m_ascent = 0;
    double m_numberWidth = 0;
    double m_spaceWidth = 0;
    std::vector<textview::PrintRow> m_rows;
    QStringList m_expanded;
    std::vector<QByteArray> m_expandedStyles;
    mutable std::array<FontSet, 4> m_fonts;   // regular, bold, italic, bold italic
    std::array<signed char, 256> m_variantOfStyle{};
};
