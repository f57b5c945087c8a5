/*
 * Holds the texts printed above and below each page and turns their placeholders into page values.
 * Items gather in a THeaderFooter through Add, normally by way of addDefaultItems, and keep their
 * macros unexpanded. replaceMacros then takes such a text with the MacroValues of one page and
 * returns the finished string, so the same items serve pages with different numbers. The credit
 * line differs: its login name is looked up when the item is added and is stored as text.
 */
#include "textview/PrintHeaderFooter.h"

#include <QLocale>

#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

THeaderFooter::THeaderFooter(THeaderFooterType type) : m_type(type)
{
    DefaultFont.Font = QFont(QStringLiteral("Arial"), 10);
    DefaultFont.Color = Qt::black;
}

int THeaderFooter::Add(const QString& text, const TPrintFont& font, THeaderFooterAlign alignment, int lineNumber)
{
    m_items.push_back(THeaderFooterItem{text, font, alignment, std::max(1, lineNumber)});
    return Count() - 1;
}

int THeaderFooter::LineCount() const
{
    int lines = 0;
    for (const THeaderFooterItem& item : m_items)
        lines = std::max(lines, item.LineNumber);
    return lines;
}

namespace textview {

QString romanNumber(int number)
{
    if (number < 1 || number > 3999)
        return QString::number(number);
    // The values must stay in descending order with the subtractive pairs among them, because the
    // loop takes the largest that fits: 1994 gives m, cm, xc, iv, so "mcmxciv".
    static const struct {
        int value;
        const char* digits;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString out;
    for (const auto& entry : table) {
        while (number >= entry.value) {
            out += QLatin1String(entry.digits);
            number -= entry.value;
        }
    }
    return out;
}

QString replaceMacros(const QString& text, const MacroValues& values)
{
    if (!text.contains(QLatin1Char('$')))
        return text;
    const QLocale locale;
    auto page = [&](int n) { return values.romanNumbers ? romanNumber(n) : QString::number(n); };
    const struct {
        QLatin1String macro;
        QString value;
    } macros[] = {
        {QLatin1String("$PAGENUM$"), page(values.pageNumber)},
        {QLatin1String("$PAGECOUNT$"), page(values.pageCount)},
        {QLatin1String("$TITLE$"), values.title},
        {QLatin1String("$CAPTION$"), values.caption},
        {QLatin1String("$DATE$"), locale.toString(values.printTime.date(), QLocale::ShortFormat)},
        {QLatin1String("$TIME$"), locale.toString(values.printTime.time(), QLocale::LongFormat)},
    };
    // One pass from left to right, so a title that itself holds a macro is printed as it is.
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == QLatin1Char('$')) {
            for (const auto& m : macros) {
                if (QStringView(text).mid(i).startsWith(m.macro, Qt::CaseInsensitive)) {
                    out += m.value;
                    i += m.macro.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A dollar sign that begins no known macro is copied like any other character, so "$5"
        // stays "$5".
        if (!replaced)
            out += text[i++];
    }
    return out;
}

QString loginName()
{
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty())
            return name;
    }
#ifndef Q_OS_WIN
    // A service or a container may start the program without either variable.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit, hence the fallback size. The strings of the
    // entry lie in this buffer, so it must live until the name is copied into a QString.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only a null found tells that case
    // apart.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return QString();
}

QString defaultCreditLine()
{
    const QString name = loginName();
    return name.isEmpty() ? QStringLiteral("Printed with Vigilo") : QStringLiteral("Printed by %1").arg(name);
}

void addDefaultItems(THeaderFooter& header, THeaderFooter& footer)
{
    // A copy, so the smaller size leaves DefaultFont unchanged. Items are appended without
    // clearing, so a second call on the same regions doubles them.
    TPrintFont small = header.DefaultFont;
    small.Font.setPointSize(6);
    header.Add(QStringLiteral("$CAPTION$"), header.DefaultFont, hfaLeft, 1);
    header.Add(QStringLiteral("Page: $PAGENUM$ of $PAGECOUNT$"), header.DefaultFont, hfaRight, 1);
    header.Add(QStringLiteral("$TITLE$"), header.DefaultFont, hfaLeft, 2);
    header.Add(QStringLiteral("Print Date: $DATE$. Time: $TIME$"), small, hfaRight, 2);

    TPrintFont footerSmall = footer.DefaultFont;
    footerSmall.Font.setPointSize(6);
    footer.Add(QStringLiteral("$PAGENUM$/$PAGECOUNT$"), footer.DefaultFont, hfaRight, 1);
    footer.Add(defaultCreditLine(), footerSmall, hfaLeft, 1);
}

} // namespace textview
