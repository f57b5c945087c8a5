#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QString>

#include <vector>

// Header and footer of the print engine: the region's frame and colours and its items,
// each a text with a font, an alignment and a line number counted from 1. Items with the
// same line number print on the same line of the region.

enum TFrameType { ftLine = 1, ftBox = 2, ftShaded = 4 };
using TFrameTypes = int;   // a set of TFrameType flags

enum THeaderFooterAlign { hfaLeft, hfaCenter, hfaRight };

enum THeaderFooterType { hftHeader, hftFooter };

// A font as the print engine keeps it: the face with its size and style, and its colour.
struct TPrintFont {
    QFont Font;
    QColor Color = Qt::black;

    bool operator==(const TPrintFont& o) const { return Font == o.Font && Color == o.Color; }
};

struct THeaderFooterItem {
    QString Text;
    TPrintFont Font;
    THeaderFooterAlign Alignment = hfaLeft;
    int LineNumber = 1;

    bool operator==(const THeaderFooterItem&) const = default;
};

class THeaderFooter {
public:
    explicit THeaderFooter(THeaderFooterType type);

    THeaderFooterType Type() const { return m_type; }

    TFrameTypes FrameTypes = 0;
    QColor LineColor = Qt::black;
    QColor ShadedColor = QColor(0xC0, 0xC0, 0xC0);   // silver
    bool MirrorPosition = false;
    bool RomanNumbers = false;
    TPrintFont DefaultFont;

    // Appends an item; returns its index.
    int Add(const QString& text, const TPrintFont& font, THeaderFooterAlign alignment, int lineNumber);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    const THeaderFooterItem& Item(int index) const { return m_items.at(static_cast<size_t>(index)); }
    const std::vector<THeaderFooterItem>& Items() const { return m_items; }

    // The number of printed lines: the highest line number of the items (0 without items).
    int LineCount() const;

private:
    THeaderFooterType m_type;
    std::vector<THeaderFooterItem> m_items;
};

namespace textview {

// What the macros of header and footer texts stand for on one page.
struct MacroValues {
    int pageNumber = 1;
    int pageCount = 1;
    QString title;
    QString caption;   // the caption of the window that prints
    QDateTime printTime;
    bool romanNumbers = false;
};

// Replaces "$PAGENUM$", "$PAGECOUNT$", "$TITLE$", "$CAPTION$", "$DATE$" and "$TIME$" (in any
// letter case); date and time in the user's short date and long time formats.
QString replaceMacros(const QString& text, const MacroValues& values);

// A page number in roman numerals ("iv"); the decimal number outside 1..3999.
QString romanNumber(int number);

// The name the user logged in to this machine with: $USER, else $LOGNAME, else the name
// of the process's user in the user database ("" when none of them gives one).
QString loginName();

// The credit line of a new window's footer: "Printed by " and the login name.
QString defaultCreditLine();

// The header and footer items of a new text window, in their order: the window's caption
// and the page number, the title and the print date, the page number and the credit line.
void addDefaultItems(THeaderFooter& header, THeaderFooter& footer);

} // namespace textview
