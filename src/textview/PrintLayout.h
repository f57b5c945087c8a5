#pragma once

#include "textview/PrintMargins.h"

#include <QSizeF>
#include <QStringView>

#include <vector>

// Page geometry and line breaking of the print engine. Lengths are in layout units of
// 1/720 inch (a point is ten units), whatever device the pages end up on.

namespace textview {

inline constexpr double LayoutDpi = 720.0;
inline double mmToLayout(double mm) { return mm * LayoutDpi / 25.4; }
inline double layoutToMM(double units) { return units * 25.4 / LayoutDpi; }

// Where the text of one page goes: the paper and the text area inside the margins.
struct PageFrame {
    double paperWidth = 0;
    double paperHeight = 0;
    double left = 0;     // the text area (line numbers not taken off yet)
    double right = 0;
    double top = 0;
    double bottom = 0;
};

// The frame of page pageNumber (from 1): the gutter lies on the left; with mirrored margins
// even pages trade left and right margin, and the gutter goes to the right.
PageFrame pageFrame(const TSynEditPrintMargins& margins, const QSizeF& paperMM, int pageNumber);

// A printed row: a piece of one line of the document.
struct PrintRow {
    int line = 0;
    int start = 0;       // first UTF-16 unit of the piece in the (tab-expanded) line
    int length = 0;
    bool first = true;   // the line's first row (the one that carries the line number)
};

// Appends the rows of one line. advances holds the width of each UTF-16 unit of text.
// Without wrap the line is one row (cut at the right edge when printed). With wrap a row
// ends after the last blank that still fits, or, in a word longer than the row, before the
// first character that does not fit; every row holds at least one character.
void wrapLine(int line, QStringView text, const double* advances, double width, bool wrap,
              std::vector<PrintRow>& rows);

// The number of rows that fit between top and bottom (at least one).
int rowsPerPage(double top, double bottom, double lineHeight);

} // namespace textview
