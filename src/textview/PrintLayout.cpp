/*
 * Computes where text goes on a page and how it is cut into rows. pageFrame turns margins in
 * millimetres into a text area in layout units, wrapLine splits one line by its character widths,
 * and rowsPerPage tells how many rows fit the height.
 */
#include "textview/PrintLayout.h"

#include <algorithm>
#include <cmath>

namespace textview {

PageFrame pageFrame(const TSynEditPrintMargins& margins, const QSizeF& paperMM, int pageNumber)
{
    PageFrame f;
    f.paperWidth = mmToLayout(paperMM.width());
    f.paperHeight = mmToLayout(paperMM.height());
    const double left = mmToLayout(margins.MM(MarginField::Left));
    const double right = mmToLayout(margins.MM(MarginField::Right));
    const double gutter = mmToLayout(margins.MM(MarginField::Gutter));
    const bool mirrored = margins.MirrorMargins && pageNumber % 2 == 0;
    // With left 25, right 15 and gutter 5 mm on 210 mm paper, odd pages run from 30 to 195 and
    // even ones from 15 to 180: the width stays 165, so line breaks hold on both sides.
    if (mirrored) {
        f.left = right;
        f.right = f.paperWidth - left - gutter;
    } else {
        f.left = left + gutter;
        f.right = f.paperWidth - right;
    }
    f.top = mmToLayout(margins.MM(MarginField::Top));
    f.bottom = f.paperHeight - mmToLayout(margins.MM(MarginField::Bottom));
    return f;
}

void wrapLine(int line, QStringView text, const double* advances, double width, bool wrap,
              std::vector<PrintRow>& rows)
{
    const int length = static_cast<int>(text.size());
    // An empty line still yields a row, so it takes up space on the page.
    if (!wrap || length == 0) {
        rows.push_back(PrintRow{line, 0, length, true});
        return;
    }
    int start = 0;
    bool first = true;
    while (start < length) {
        double x = 0;
        int i = start;
        int lastBreak = -1;
        while (i < length) {
            const double a = advances[i];
            // i > start accepts the first character even if it is too wide; otherwise the outer
            // loop would never advance.
            if (x + a > width && i > start)
                break;
            x += a;
            const QChar c = text[i];
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
                lastBreak = i + 1;
            ++i;
        }
        if (i >= length) {
            rows.push_back(PrintRow{line, start, length - start, first});
            break;
        }
        // With width 50 and 10 per character, "ab cdef" overflows at 'e'; the break after the
        // blank gives "ab " and "cdef".
        int end = lastBreak > start ? lastBreak : i;
        if (end < length && text[end].isLowSurrogate() && end - 1 > start)
            --end;   // keep a surrogate pair together
        rows.push_back(PrintRow{line, start, end - start, first});
        first = false;
        start = end;
    }
}

int rowsPerPage(double top, double bottom, double lineHeight)
{
    if (lineHeight <= 0)
        return 1;
    // The small addition keeps a quotient such as 49.9999999999 from losing a row. The cap keeps
    // the cast within int.
    const double rows = std::floor((bottom - top) / lineHeight + 1e-9);
    return std::max(1, static_cast<int>(std::min(rows, 1e6)));
}

} // namespace textview
