// The print engine: units, macros, line breaking, pagination, header and footer, and what
// ends up on the printed page.
#include "textview/PrintHeaderFooter.h"
#include "textview/PrintLayout.h"
#include "textview/PrintMargins.h"
#include "textview/SynEditPrint.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace textview;

namespace {

QStringList numbered(int count, const QString& pattern = QStringLiteral("line %1"))
{
    QStringList lines;
    // The numbers start at 1, so "line N" is also the Nth line of the document, which the
    // pagination tests rely on. A count of 0 gives an empty list.
    for (int i = 1; i <= count; ++i)
        lines << pattern.arg(i);
    return lines;
}

// A print engine with the settings of a new text window.
TSynEditPrint windowDefaults(const QStringList& lines)
{
    TSynEditPrint print;
    addDefaultItems(print.Header, print.Footer);
    print.SetDocument(StyledDocument::plain(lines, QFont(QStringLiteral("Courier New"), 10)));
    return print;
}

// Finds the first text that matches exactly, or nullptr. The pointer leads into the page's own
// list, so the PageContent must outlive it and must not be assigned to meanwhile.
const PrintedText* findText(const PageContent& page, const QString& text)
{
    for (const PrintedText& t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

QImage render(const TSynEditPrint& print, int page, double dpi = 72)
{
    const QSizeF paper = print.PaperSizeMM();
    // Paper size in mm over 25.4 gives inches, times dpi gives pixels: A4 at 72 dpi becomes 595 by
    // 842.
    QImage image(qRound(paper.width() / 25.4 * dpi), qRound(paper.height() / 25.4 * dpi), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // PaintPage draws in layout units of 1/LayoutDpi inch; the scale turns them into pixels of the
    // image, so that one layout fits every resolution.
    painter.scale(dpi / LayoutDpi, dpi / LayoutDpi);
    print.PaintPage(painter, page);
    return image;
}

// The leftmost column with a dark pixel between two rows (-1 when none).
int leftmostInk(const QImage& image, int top, int bottom)
{
    // Columns form the outer loop, so the first hit is the leftmost one. The threshold of 128
    // passes over the silver shading, whose grey value is 192, and bottom itself is not searched.
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

int pdfPageCount(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.readAll();
    // Searches the raw bytes for page objects. The character after "/Page" must be a separator, or
    // the page tree's "/Type /Pages" would be counted too; the five patterns cover the separators
    // a writer may use.
    return static_cast<int>(data.count("/Type /Page\n") + data.count("/Type /Page\r") + data.count("/Type /Page/")
                            + data.count("/Type /Page>") + data.count("/Type /Page "));
}

} // namespace

// ---- Units -------------------------------------------------------------------------------

TEST(PrintMargins, ConversionTable)
{
    // Millimetres shown in a unit, rounded to about 0.01 mm, and that text written back to
    // millimetres (shown in millimetres again).
    struct Case {
        TUnitSystem unit;
        double mm;
        QString shown;
        // The way back starts from the rounded text, so it may miss the original: 25 mm shows as
        // 0.984 inch, and 0.984 × 25.4 is 24.99. Likewise 0.5 mm becomes 0.02 inch and returns as
        // 0.51.
        QString back;
    } cases[] = {
        {usMM, 25, "25", "25"},
        {usCM, 25, "2.5", "25"},
        {usInch, 25, "0.984", "24.99"},
        {muThousandthsOfInches, 25, "984", "24.99"},
        {usInch, 0.5, "0.02", "0.51"},
        {usCM, 0.5, "0.05", "0.5"},
        {usInch, 25.4, "1", "25.4"},
        {muThousandthsOfInches, 2.54, "100", "2.54"},
        {usCM, 15, "1.5", "15"},
        {usMM, 12.345678, "12.35", "12.35"},
        {usMM, -0.001, "0", "0"},   // no "-0"
    };
    const QLocale c(QLocale::C);
    for (const Case& k : cases) {
        SCOPED_TRACE(unitCaption(k.unit).toStdString() + " " + std::to_string(k.mm));
        // The two checks are the two directions. The second parses the expected text instead of
        // the formatted one, so a formatting error does not also break the way back.
        EXPECT_EQ(formatLength(mmToUnit(k.unit, k.mm), k.unit, c), k.shown);
        EXPECT_EQ(formatLength(unitToMM(k.unit, *parseLength(k.shown, c)), usMM, c), k.back);
    }
}

TEST(PrintMargins, RecordKeepsMillimetresAcrossUnits)
{
    TSynEditPrintMargins m;
    EXPECT_EQ(m.UnitSystem(), usMM);
    EXPECT_EQ(m.Left(), 25);
    EXPECT_EQ(m.Right(), 15);
    EXPECT_EQ(m.Top(), 25);
    EXPECT_EQ(m.Bottom(), 25);
    EXPECT_EQ(m.Gutter(), 0);
    EXPECT_EQ(m.Header(), 15);
    EXPECT_EQ(m.Footer(), 15);
    EXPECT_EQ(m.LeftHFTextIndent(), 2);
    EXPECT_EQ(m.RightHFTextIndent(), 2);
    EXPECT_EQ(m.HFInternalMargin(), 0.5);
    EXPECT_FALSE(m.MirrorMargins);

    // Changing the unit changes only how lengths are read and written, not the lengths: Left stays
    // 25 mm and reads as 2.5. A number set now counts as cm, so Top becomes 30 mm.
    m.SetUnitSystem(usCM);
    EXPECT_DOUBLE_EQ(m.Left(), 2.5);
    m.SetTop(3);   // written in cm
    m.SetUnitSystem(usMM);
    EXPECT_DOUBLE_EQ(m.Top(), 30);
    EXPECT_DOUBLE_EQ(m.Left(), 25);
}

TEST(PrintMargins, NumberTextsFollowTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(formatLength(2.5, usCM, german), "2,5");
    // A group separator would give "25.400", where the German locale uses the point for grouping,
    // and an edit field should hold a plain number.
    EXPECT_EQ(formatLength(25400, muThousandthsOfInches, german), "25400");   // no group separator
    EXPECT_EQ(parseLength("2,5", german), 2.5);
    const QLocale c(QLocale::C);
    // "2,5" is valid in German but not in the C locale. "inf" and "nan" are refused although they
    // are floating-point values, because no length can be computed from them.
    for (const char* invalid : {"", " ", "abc", "2,5", "1.2.3", "12mm", "inf", "nan"})
        EXPECT_FALSE(parseLength(QString::fromLatin1(invalid), c).has_value()) << invalid;
    EXPECT_EQ(parseLength("-3", c), -3.0);   // not compared with the paper: accepted as it is
    // Blanks around a number are ignored, while a text of blanks alone is no number, as the list
    // above shows.
    EXPECT_EQ(parseLength(" 7.25 ", c), 7.25);
}

// ---- Macros and header/footer items ------------------------------------------------------

TEST(HeaderFooter, MacroReplacement)
{
    MacroValues v;
    v.pageNumber = 2;
    v.pageCount = 14;
    // The title contains a macro and the caption below contains $TITLE$. Inserted values must
    // appear as they are, so replacing has to be a single pass over the item's text and not one
    // pass per macro.
    v.title = QStringLiteral("report $PAGENUM$.sql");
    v.caption = QStringLiteral("ZE/DI Vovadu - employee.fdb: Table $TITLE$");
    v.printTime = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7));
    // The expected date and time are made with the default locale, so the test holds on any system
    // setting.
    const QLocale locale;
    // Names match in any case. An unknown name and a macro without its closing "$" stay in the
    // text unchanged, so ordinary text with dollar signs is printed as typed.
    struct Case {
        const char* text;
        QString expected;
    } cases[] = {
        {"Page: $PAGENUM$ of $PAGECOUNT$", "Page: 2 of 14"},
        {"$PAGENUM$/$PAGECOUNT$", "2/14"},
        {"$pagenum$ $PageCount$", "2 14"},
        {"$TITLE$", "report $PAGENUM$.sql"},   // the title is not scanned again
        {"$Caption$ ($TITLE$)", "ZE/DI Vovadu - employee.fdb: Table $TITLE$ (report $PAGENUM$.sql)"},
        {"$DATE$", locale.toString(QDate(2024, 3, 9), QLocale::ShortFormat)},
        {"$TIME$", locale.toString(QTime(14, 5, 7), QLocale::LongFormat)},
        {"$NOPE$ $PAGENUM", "$NOPE$ $PAGENUM"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceMacros(QString::fromLatin1(c.text), v), c.expected) << c.text;
    // The setting applies to the page number and the page count alike: 2 and 14 become ii and xiv.
    v.romanNumbers = true;
    EXPECT_EQ(replaceMacros("$PAGENUM$/$PAGECOUNT$", v), "ii/xiv");
    // Built from the subtractive pairs: 1000 is m, 900 is cm, 90 is xc and 4 is iv.
    EXPECT_EQ(romanNumber(1994), "mcmxciv");
}

TEST(HeaderFooter, DefaultItemsOfANewWindow)
{
    TSynEditPrint print;
    addDefaultItems(print.Header, print.Footer);
    EXPECT_EQ(print.Header.FrameTypes, ftBox | ftShaded);
    EXPECT_EQ(print.Footer.FrameTypes, ftLine);
    EXPECT_EQ(print.Header.ShadedColor, QColor(192, 192, 192));
    ASSERT_EQ(print.Header.Count(), 4);
    ASSERT_EQ(print.Footer.Count(), 2);
    const struct {
        // A reference to the region lets one table cover the header and the footer; print has to
        // outlive the table.
        const THeaderFooter& region;
        int index;
        QString text;
        THeaderFooterAlign align;
        int line;
        int points;
    } expected[] = {
        {print.Header, 0, "$CAPTION$", hfaLeft, 1, 10},
        {print.Header, 1, "Page: $PAGENUM$ of $PAGECOUNT$", hfaRight, 1, 10},
        {print.Header, 2, "$TITLE$", hfaLeft, 2, 10},
        {print.Header, 3, "Print Date: $DATE$. Time: $TIME$", hfaRight, 2, 6},
        {print.Footer, 0, "$PAGENUM$/$PAGECOUNT$", hfaRight, 1, 10},
        {print.Footer, 1, defaultCreditLine(), hfaLeft, 1, 6},
    };
    // Item() counts in the order in which the items were added, which here is by line for the
    // header and not by box. The dialog's store regroups them, so the indexes here hold only for a
    // new window.
    for (const auto& e : expected) {
        const THeaderFooterItem& item = e.region.Item(e.index);
        EXPECT_EQ(item.Text, e.text);
        EXPECT_EQ(item.Alignment, e.align);
        EXPECT_EQ(item.LineNumber, e.line);
        EXPECT_EQ(item.Font.Font.pointSize(), e.points) << item.Text.toStdString();
        EXPECT_EQ(item.Font.Font.family(), print.Header.DefaultFont.Font.family());
    }
}

// The footer names who printed the page: the name the user logged in with, from the
// environment, else from the system's user database.
TEST(HeaderFooter, TheCreditLineNamesTheUserWhoPrints)
{
    const char* variables[] = {"USER", "LOGNAME", "USERNAME"};
    // An optional per variable keeps "not set" apart from "set but empty", so that each can be
    // restored exactly. The order follows the array of names.
    std::vector<std::optional<QByteArray>> kept;
    for (const char* v : variables)
        kept.push_back(qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt);
    const struct {
        // nullptr stands for a variable that is not set. The cases take away one source at a time:
        // USER wins over LOGNAME, and with neither the name comes from the user database by
        // effective user id.
        const char* user;
        const char* logname;
        QString expected;
    } cases[] = {
        {"anna", "bert", "Printed by anna"},
        {nullptr, "bert", "Printed by bert"},
        {nullptr, nullptr, "Printed by " + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Removed in every case, so that a USERNAME from the developer's own session cannot
        // influence the result.
        qunsetenv("USERNAME");
        c.user ? qputenv("USER", c.user) : qunsetenv("USER");
        c.logname ? qputenv("LOGNAME", c.logname) : qunsetenv("LOGNAME");
        EXPECT_EQ(defaultCreditLine(), c.expected);
        TSynEditPrint print;
        addDefaultItems(print.Header, print.Footer);
        EXPECT_EQ(print.Footer.Item(1).Text, c.expected);
    }
    // The environment belongs to the whole process and other tests print the credit line too. The
    // checks above are all EXPECT, which does not leave the test on failure, so this loop is still
    // reached.
    for (size_t i = 0; i < std::size(variables); ++i)
        kept[i] ? qputenv(variables[i], *kept[i]) : qunsetenv(variables[i]);
}

// ---- Line breaking and pagination --------------------------------------------------------

TEST(PrintLayout, WrapLine)
{
    struct Case {
        const char* text;
        // With each character 1 wide, the width is the number of characters that fit. In "aaaa
        // bbbbbbb" ten would fit up to the fifth b, but the last blank is at index 4, so the first
        // row takes 5 characters and the second the other 7.
        double width;   // in characters of width 1
        bool wrap;
        std::vector<std::pair<int, int>> rows;   // start, length
    } cases[] = {
        {"short", 10, true, {{0, 5}}},
        {"", 10, true, {{0, 0}}},
        {"aaaa bbbb cccc", 10, true, {{0, 10}, {10, 4}}},   // breaks after the last blank that fits
        {"aaaa bbbbbbb", 10, true, {{0, 5}, {5, 7}}},
        {"abcdefghijklmnop", 5, true, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},   // a long word is cut
        {"aaaa bbbb cccc", 10, false, {{0, 14}}},
        {"x", 0.5, true, {{0, 1}}},   // at least one character per row
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        std::vector<double> advances(static_cast<size_t>(text.size()), 1.0);
        std::vector<PrintRow> rows;
        // The line number 7 is arbitrary; it only has to come back in every row. Rows are given as
        // start and length in the line, so together they must cover it without a gap.
        wrapLine(7, text, advances.data(), c.width, c.wrap, rows);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.text;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].line, 7);
            EXPECT_EQ(rows[i].start, c.rows[i].first) << c.text;
            EXPECT_EQ(rows[i].length, c.rows[i].second) << c.text;
            // Only the first row of a line is marked as first, which tells the continuation rows
            // of a wrapped line apart.
            EXPECT_EQ(rows[i].first, i == 0);
        }
    }
    // A surrogate pair stays on one row.
    const QString emoji = QStringLiteral("ab\U0001F600cd");
    // One advance per UTF-16 unit: the emoji takes two units, with its whole width on the first
    // and 0 on the second. "ab" is 2 wide and the emoji would make it 3, over 2.5, so it moves to
    // the next row with both its halves.
    std::vector<double> advances = {1, 1, 1, 0, 1, 1};
    std::vector<PrintRow> rows;
    wrapLine(0, emoji, advances.data(), 2.5, true, rows);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].length, 2);
    EXPECT_EQ(rows[1].start, 2);
    EXPECT_GE(rows[1].length, 2);
}

TEST(PrintLayout, MirroredMarginsOnEvenPages)
{
    TSynEditPrintMargins m;
    // A gutter is needed to see mirroring fully: the left edge is 25 + 10 = 35 mm, and on a
    // mirrored even page those 35 mm have to appear at the right.
    m.SetGutter(10);
    const QSizeF a4(210, 297);
    const PageFrame odd = pageFrame(m, a4, 1);
    const PageFrame even = pageFrame(m, a4, 2);
    EXPECT_NEAR(layoutToMM(odd.left), 35, 1e-9);            // left + gutter
    EXPECT_NEAR(layoutToMM(odd.paperWidth - odd.right), 15, 1e-9);
    EXPECT_NEAR(layoutToMM(even.left), 35, 1e-9);           // not mirrored: the same
    m.MirrorMargins = true;
    const PageFrame mirrored = pageFrame(m, a4, 2);
    EXPECT_NEAR(layoutToMM(mirrored.left), 15, 1e-9);       // the right margin goes left
    EXPECT_NEAR(layoutToMM(mirrored.paperWidth - mirrored.right), 35, 1e-9);   // gutter at the binding
    EXPECT_NEAR(layoutToMM(pageFrame(m, a4, 3).left), 35, 1e-9);
    EXPECT_NEAR(layoutToMM(mirrored.top), 25, 1e-9);
    EXPECT_NEAR(layoutToMM(mirrored.paperHeight - mirrored.bottom), 25, 1e-9);
}

TEST(PrintEngine, PaginationWithWrapOnAndOff)
{
    const QString longLine = QString(300, QLatin1Char('x'));
    QStringList lines = numbered(100);
    // Replaces the lines at index 0, 5, 10 up to 95, so 20 of the 100 lines are long and 80 stay
    // short.
    for (int i = 0; i < 20; ++i)
        lines[i * 5] = longLine;
    TSynEditPrint print = windowDefaults(lines);

    print.Wrap = false;
    print.UpdatePages(QSizeF(210, 297));
    const int perPage = print.RowsPerPage();
    ASSERT_GT(perPage, 20);
    EXPECT_EQ(print.Rows().size(), 100u);
    // Adding perPage - 1 before the integer division rounds up, so a last page that is only partly
    // filled still counts.
    EXPECT_EQ(print.PageCount(), (100 + perPage - 1) / perPage);
    // Rows per page: the text area's height over the line height.
    const double textHeight = mmToLayout(297 - 25 - 25);
    // The cast drops the fraction: a row that does not fit completely goes to the next page. The
    // text area is 297 - 25 - 25 = 247 mm high.
    EXPECT_EQ(perPage, static_cast<int>(textHeight / print.LineHeight()));

    print.Wrap = true;
    print.UpdatePages(QSizeF(210, 297));
    const int rows = static_cast<int>(print.Rows().size());
    // Exactly three rows per long line would give 80 + 20 × 3 = 140, so this passes only if long
    // lines take more than three rows on average.
    EXPECT_GT(rows, 100 + 20 * 2);   // each long line needs at least three rows
    EXPECT_EQ(print.PageCount(), (rows + perPage - 1) / perPage);
    // Every printed row fits the text area's width.
    const PageContent page = print.Page(1);
    for (const PrintedText& t : page.texts) {
        // The page's texts include the header and the footer, whose base lines lie outside the
        // text area. The extra unit below allows for rounding.
        if (page.textArea.contains(t.baseline)) {
            EXPECT_LE(t.baseline.x() + t.width, page.textArea.right() + 1) << t.text.toStdString();
        }
    }

    // Without wrap a long line is cut at the right edge.
    print.Wrap = false;
    // Rows and pages are computed in UpdatePages, so a changed setting has no effect on Page()
    // until it is called again.
    print.UpdatePages(QSizeF(210, 297));
    const PageContent cut = print.Page(1);
    double widest = 0;
    for (const PrintedText& t : cut.texts)
        if (cut.textArea.contains(t.baseline))
            widest = std::max(widest, t.baseline.x() + t.width);
    EXPECT_LE(widest, cut.textArea.right() + 1);
    // The lower limit proves that the line is cut close to the edge; without it, leaving out the
    // long lines altogether would pass.
    EXPECT_GT(widest, cut.textArea.right() - 100);

    // An empty document still prints one page (with its header and footer).
    TSynEditPrint empty = windowDefaults({});
    empty.UpdatePages(QSizeF(210, 297));
    EXPECT_EQ(empty.PageCount(), 1);
    EXPECT_NE(findText(empty.Page(1), "Page: 1 of 1"), nullptr);
}

TEST(PrintEngine, PageCountGrowsLinearlyWithTheLines)
{
    TSynEditPrint a = windowDefaults(numbered(1000));
    a.UpdatePages(QSizeF(210, 297));
    TSynEditPrint b = windowDefaults(numbered(4000));
    b.UpdatePages(QSizeF(210, 297));
    EXPECT_EQ(b.PageCount(), (4000 + b.RowsPerPage() - 1) / b.RowsPerPage());
    // Each count is rounded up. Four times the smaller count can exceed the exact value by almost
    // 4 pages and the larger count by less than 1, so the two differ by less than 4.
    EXPECT_NEAR(b.PageCount(), 4.0 * a.PageCount(), 4.0);
}

TEST(PrintEngine, HeaderAndFooterOnEachPage)
{
    TSynEditPrint print = windowDefaults(numbered(150));
    print.Title = QStringLiteral("employee.sql");
    print.Caption = QStringLiteral("ZE/DI Vovadu - employee.fdb: Domains");
    print.UpdatePages(QSizeF(210, 297));
    const int pages = print.PageCount();
    // At least three pages, so that the loop sees a first page, a last page and one between them.
    ASSERT_GE(pages, 3);
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const PageContent page = print.Page(p);
        const PrintedText* number = findText(page, QStringLiteral("Page: %1 of %2").arg(p).arg(pages));
        const PrintedText* first = findText(page, "ZE/DI Vovadu - employee.fdb: Domains");
        const PrintedText* title = findText(page, "employee.sql");
        const PrintedText* footer = findText(page, QStringLiteral("%1/%2").arg(p).arg(pages));
        const PrintedText* credit = findText(page, defaultCreditLine());
        // Stops the test before the pointers are used, since findText gives nullptr for a text
        // that is not on the page.
        ASSERT_TRUE(number && first && title && footer && credit);
        // Items of one line number share a base line; line 2 lies below line 1.
        EXPECT_DOUBLE_EQ(number->baseline.y(), first->baseline.y());
        EXPECT_GT(title->baseline.y(), first->baseline.y());
        EXPECT_DOUBLE_EQ(footer->baseline.y(), credit->baseline.y());
        // Left items start at the left text indent, right items end at the right one.
        EXPECT_NEAR(first->baseline.x(), mmToLayout(25 + 2), 0.01);
        // A right item is checked at its end, not its start: base line start plus width has to
        // reach 210 - 15 - 2 = 193 mm, whatever the width of the text.
        EXPECT_NEAR(number->baseline.x() + number->width, mmToLayout(210 - 15 - 2), 0.01);
        // The header ends at its line 15 mm from the top, the footer starts 15 mm from the bottom.
        EXPECT_NEAR(page.headerRect.bottom(), mmToLayout(15), 0.01);
        EXPECT_NEAR(page.footerRect.top(), mmToLayout(297 - 15), 0.01);
        EXPECT_LT(page.headerRect.bottom(), page.textArea.top());
        // The first row of the page.
        const int firstLine = (p - 1) * print.RowsPerPage() + 1;
        EXPECT_NE(findText(page, QStringLiteral("line %1").arg(firstLine)), nullptr);
    }
    // The header frame: shaded and boxed; the footer: a line above it.
    const PageContent page = print.Page(1);
    // Both rectangles belong to the header: the shading comes first and the box after it, because
    // the list is in painting order and a later fill would cover the frame. The footer has only
    // its rule.
    ASSERT_EQ(page.rects.size(), 2u);
    EXPECT_EQ(page.rects[0].fill, QColor(192, 192, 192));
    EXPECT_EQ(page.rects[1].pen, QColor(Qt::black));
    ASSERT_EQ(page.rules.size(), 1u);
    EXPECT_NEAR(page.rules[0].line.y1(), mmToLayout(297 - 15), 0.01);
}

TEST(PrintEngine, EmptyTitleBeforeAnySave)
{
    TSynEditPrint print = windowDefaults(numbered(3));
    // Title is left at its default, the state of a window whose text was never saved. The macro
    // must vanish rather than be printed by name.
    print.UpdatePages(QSizeF(210, 297));
    const PageContent page = print.Page(1);
    for (const PrintedText& t : page.texts)
        EXPECT_FALSE(t.text.contains(QLatin1String("$TITLE$")));
    // Line 2 of the header holds only the date on the right.
    EXPECT_EQ(std::count_if(page.texts.begin(), page.texts.end(),
                            [](const PrintedText& t) { return t.text.startsWith(QLatin1String("Print Date: ")); }),
              1);
}

TEST(PrintEngine, MirrorPositionSwapsLeftAndRightItemsOnEvenPages)
{
    TSynEditPrint print = windowDefaults(numbered(200));
    print.Caption = QStringLiteral("ZE/DI Vovadu - employee.fdb: Domains");
    // Only the header's item positions are mirrored. Margins.MirrorMargins stays off, so the text
    // area is the same on both pages and the expected 27 mm and 193 mm hold for odd and even ones.
    print.Header.MirrorPosition = true;
    print.UpdatePages(QSizeF(210, 297));
    // Each page is kept in a variable of its own because the pointers found below lead into it.
    const PageContent odd = print.Page(1);
    const PrintedText* oddFirst = findText(odd, print.Caption);
    const PageContent even = print.Page(2);
    const PrintedText* evenFirst = findText(even, print.Caption);
    const PrintedText* evenNumber = findText(even, QStringLiteral("Page: 2 of %1").arg(print.PageCount()));
    ASSERT_TRUE(oddFirst && evenFirst && evenNumber);
    EXPECT_NEAR(oddFirst->baseline.x(), mmToLayout(27), 0.01);
    EXPECT_NEAR(evenFirst->baseline.x() + evenFirst->width, mmToLayout(210 - 15 - 2), 0.01);
    EXPECT_NEAR(evenNumber->baseline.x(), mmToLayout(27), 0.01);
    // The footer does not mirror.
    const PrintedText* credit = findText(even, defaultCreditLine());
    ASSERT_TRUE(credit);
    EXPECT_NEAR(credit->baseline.x(), mmToLayout(27), 0.01);
}

TEST(PrintEngine, LineNumbersInTheTextAreaOrInTheMargin)
{
    QStringList lines = numbered(12);
    lines[3] = QString(200, QLatin1Char('w'));
    TSynEditPrint print = windowDefaults(lines);
    print.LineNumbers = true;
    print.UpdatePages(QSizeF(210, 297));
    PageContent page = print.Page(1);
    const PrintedText* number = findText(page, "12");
    const PrintedText* text = findText(page, "line 12");
    ASSERT_TRUE(number && text);
    EXPECT_DOUBLE_EQ(number->baseline.y(), text->baseline.y());
    EXPECT_GT(text->baseline.x(), mmToLayout(25));           // the text moves right
    // The number has to end before the text begins; its end is its start plus its width.
    EXPECT_LT(number->baseline.x() + number->width, text->baseline.x());
    EXPECT_EQ(findText(page, "4") != nullptr, true);        // the wrapped line has one number
    EXPECT_EQ(std::count_if(page.texts.begin(), page.texts.end(), [](const PrintedText& t) { return t.text == "5"; }), 1);

    print.LineNumbersInMargin = true;
    print.UpdatePages(QSizeF(210, 297));
    // The assignment replaces the texts that number and text pointed to, so both are looked up
    // again.
    page = print.Page(1);
    number = findText(page, "12");
    text = findText(page, "line 12");
    ASSERT_TRUE(number && text);
    EXPECT_NEAR(text->baseline.x(), mmToLayout(25), 0.01);   // the text stays at the margin
    // In the margin the number ends left of the 25 mm edge, so turning this on does not narrow the
    // space for the text.
    EXPECT_LT(number->baseline.x() + number->width, mmToLayout(25));
}

TEST(PrintEngine, HighlightAndColors)
{
    StyledDocument doc;
    doc.lines << "SELECT x";
    // One style byte per character of the line, so the array has to be as long as "SELECT x". The
    // length is given explicitly because the data contains a zero byte, at which a C string would
    // end.
    doc.styles.push_back(QByteArray("\x05\x05\x05\x05\x05\x05\x00\x0b", 8));
    // Sized so that index 11, the highest style used, is valid; style bytes are indexes into this
    // table.
    doc.styleTable.resize(12);
    doc.styleTable[5].foreground = QColor(0, 0, 0x7f);
    doc.styleTable[5].bold = true;
    doc.styleTable[11].foreground = QColor(0x20, 0x20, 0x20);
    doc.font = QFont(QStringLiteral("Courier New"), 10);
    TSynEditPrint print;
    print.SetDocument(doc);
    print.UpdatePages(QSizeF(210, 297));
    const PrintedText* keyword = findText(print.Page(1), "SELECT");
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->color, QColor(0, 0, 0x7f));
    EXPECT_TRUE(keyword->font.bold());

    // Without colours the text turns black but keeps its bold face, so a black-and-white print
    // still shows the highlighting.
    print.Colors = false;
    print.UpdatePages(QSizeF(210, 297));
    keyword = findText(print.Page(1), "SELECT");
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->color, QColor(Qt::black));
    EXPECT_TRUE(keyword->font.bold());

    // Without highlighting the styles are ignored altogether, and the line is one text instead of
    // one per style.
    print.Highlight = false;
    print.UpdatePages(QSizeF(210, 297));
    const PrintedText* plain = findText(print.Page(1), "SELECT x");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->font.bold());
}

TEST(PrintEngine, TabsExpandToTheTabWidth)
{
    TSynEditPrint print = windowDefaults({"\tA", "ab\tB", "abcd\tC"});
    // A tab fills up to the next multiple of 4 and is not a fixed number of blanks: after "ab" it
    // adds 2, and after "abcd", already at column 4, it adds a full 4 up to column 8.
    print.TabWidth = 4;
    print.UpdatePages(QSizeF(210, 297));
    const PageContent page = print.Page(1);
    EXPECT_NE(findText(page, "    A"), nullptr);
    EXPECT_NE(findText(page, "ab  B"), nullptr);
    EXPECT_NE(findText(page, "abcd    C"), nullptr);
}

// ---- What is on the paper ----------------------------------------------------------------

TEST(PrintedPage, FramesTextAndMirroredMargins)
{
    TSynEditPrint print = windowDefaults(numbered(200, QStringLiteral("MMMMMMMMMM %1")));
    print.Margins.MirrorMargins = true;
    // The large gutter keeps the two left edges far apart: 25 + 20 = 45 mm on odd pages and 15 mm
    // on mirrored even ones, well beyond the tolerance used below.
    print.Margins.SetGutter(20);
    print.UpdatePages(QSizeF(210, 297));
    // Pixels per millimetre, about 2.83. It has to match the 72 dpi that render() uses by default,
    // or the probes below look at the wrong places.
    const double dpmm = 72 / 25.4;
    const QImage odd = render(print, 1);
    const QImage even = render(print, 2);

    // Header shading: silver inside the header box, away from its text.
    const PageContent page = print.Page(1);
    const QPoint inHeader(qRound(layoutToMM(page.headerRect.center().x()) * dpmm),
                          qRound(layoutToMM(page.headerRect.top() + 30) * dpmm));
    EXPECT_EQ(QColor(odd.pixel(inHeader)), QColor(192, 192, 192));
    // The footer line 15 mm above the bottom edge.
    const int footerY = qRound((297 - 15) * dpmm);
    int dark = 0;
    // The strip is 90 mm long and more than 80 mm worth of dark pixels are required. Three pixel
    // rows and the loose limit of 200 allow for a thin line that falls between two rows and is
    // drawn in grey.
    for (int x = qRound(60 * dpmm); x < qRound(150 * dpmm); ++x)
        for (int y = footerY - 1; y <= footerY + 1; ++y)
            dark += qGray(odd.pixel(x, y)) < 200;
    EXPECT_GT(dark, qRound(80 * dpmm));
    // Text rows start at the left margin: 25 + 20 mm on odd pages, 15 mm on even pages.
    const int top = qRound(30 * dpmm), bottom = qRound(250 * dpmm);
    // The band from 30 to 250 mm lies inside the text area, so header and footer ink cannot be
    // found. The 1.5 mm allow for the space in front of the first letter and for pixel rounding.
    EXPECT_NEAR(leftmostInk(odd, top, bottom) / dpmm, 45, 1.5);
    EXPECT_NEAR(leftmostInk(even, top, bottom) / dpmm, 15, 1.5);
    // Nothing between the last row and the footer line.
    EXPECT_EQ(leftmostInk(odd, qRound(273 * dpmm), qRound(281 * dpmm)), -1);
}

TEST(PrintedPage, PdfHasOnePagePerLaidOutPageAndCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSynEditPrint print = windowDefaults(numbered(130));
    {
        // The inner block matters: the PDF is completed when the writer is destroyed, and only
        // then can its pages be counted.
        QPdfWriter pdf(dir.filePath("one.pdf"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        print.Print(&pdf);
    }
    // UpdatePages was not called here: Print takes the paper size from the device and lays out the
    // pages itself. Half a millimetre allows for the device's rounding.
    EXPECT_NEAR(print.PaperSizeMM().width(), 210, 0.5);
    EXPECT_NEAR(print.PaperSizeMM().height(), 297, 0.5);
    EXPECT_EQ(pdfPageCount(dir.filePath("one.pdf")), print.PageCount());
    EXPECT_EQ(print.PageCount(), 3);

    print.Copies = 2;
    {
        QPdfWriter pdf(dir.filePath("two.pdf"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        print.Print(&pdf);
    }
    // Two copies of the 3 pages: copies are written as further pages into the same file.
    EXPECT_EQ(pdfPageCount(dir.filePath("two.pdf")), 6);

    // A device that cannot be opened is an error, not a silent success.
    QPdfWriter broken(dir.filePath("no/such/folder/x.pdf"));
    EXPECT_THROW(print.Print(&broken), std::runtime_error);
}
