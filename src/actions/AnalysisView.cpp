/*
 * Turns an analysis into what the window shows: searchable grids, chart bars, summary, notes and a
 * comparison with an earlier run. analyseAgainstHistory finds the predecessor and saves the new
 * analysis, remeasured applies other thresholds, and both build their result through makeView.
 * shownGrid prepares each row's text once, in the form GridSearch later looks through. The
 * remaining functions turn single values into text, HTML or colours.
 */
#include "actions/AnalysisView.h"

#include "analysis/AnalysisHistory.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <cmath>

namespace actions {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString localTime(int64_t secondsSinceEpoch)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch), QLocale::ShortFormat);
}

// Only positive values get a sign added: 5 becomes +5, 0 stays bare, and a negative number brings
// its own minus.
QString signedNumber(int64_t value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + QLocale().toString(qlonglong(value));
}

} // namespace

// Besides the grid itself, this keeps the longest text of each column, starting from its title,
// and one case-folded text per row. No row may have more cells than there are columns. Longest is
// by characters, not by drawn width.
SharedGrid shownGrid(analysis::Grid grid)
{
    auto shown = std::make_shared<ShownGrid>();
    shown->longestTexts.resize(grid.columns.size());
    for (size_t c = 0; c < grid.columns.size(); ++c)
        shown->longestTexts[c] = QString::fromStdString(grid.columns[c].title);
    shown->rowTexts.reserve(grid.rows.size());
    for (const std::vector<analysis::Cell>& row : grid.rows) {
        QString text;
        for (size_t c = 0; c < row.size(); ++c) {
            const QString cell = cellDisplayText(row[c]);
            if (cell.size() > shown->longestTexts[c].size())
                shown->longestTexts[c] = cell;
            // The line break keeps cells apart, so that a search for "bc" does not match a cell
            // ending in "ab" followed by one starting with "cd".
            text += cell + QLatin1Char('\n');
        }
        shown->rowTexts.push_back(text.toCaseFolded());
    }
    // Moved only now, because the loops above read the grid.
    shown->grid = std::move(grid);
    return shown;
}

AnalysisView makeView(analysis::Analysis a, std::optional<analysis::Analysis> previous)
{
    AnalysisView v;
    std::optional<analysis::Comparison> comparison;
    if (previous) {
        // The earlier run is measured again with the current thresholds, so the comparison shows
        // changes in the database and not in the settings. Otherwise an unchanged figure of 25
        // would look like a new finding once an upper limit went from 30 to 20.
        previous->thresholds = a.thresholds;
        analysis::computeFindings(*previous);
        comparison = analysis::compare(*previous, a);
    }
    v.tables = shownGrid(analysis::tablesGrid(a));
    v.indexes = shownGrid(analysis::indexesGrid(a));
    v.findings = shownGrid(analysis::findingsGrid(a.findings));
    v.bars = analysis::largestTables(a);
    v.summary = analysis::summaryLines(a);
    // Without an earlier run these are empty grids rather than null pointers, so they can be used
    // without a check.
    v.changes = shownGrid(comparison ? analysis::changesGrid(*comparison) : analysis::Grid{});
    v.findingChanges = shownGrid(comparison ? analysis::findingChangesGrid(*comparison) : analysis::Grid{});
    for (const std::string& note : a.report.notes)
        v.notes << q(note);
    if (!a.storedSelectivityRead)
        v.notes << QStringLiteral("The stored selectivities were not read: stale index statistics are not looked for.");
    if (!a.report.hasRecordVersions && !a.report.tables.empty())
        v.notes << QStringLiteral("The report has no record and version figures: back versions are not looked for.");
    // The moves come last, as everything above still reads these objects.
    v.analysis = std::move(a);
    v.previous = std::move(previous);
    v.comparison = std::move(comparison);
    return v;
}

// The predecessor is looked up before saving, so the lookup cannot meet the analysis just being
// stored.
AnalysisView analyseAgainstHistory(analysis::Analysis a, const analysis::AnalysisHistory& history)
{
    std::vector<std::string> problems;
    std::optional<analysis::Analysis> previous = history.previous(a.server, a.database, a.takenAt, problems);
    QString savedAs, saveFailure;
    try {
        savedAs = history.save(a);
    } catch (const std::exception& e) {
        // A failed save costs only the history entry: the analysis is still shown, with a note,
        // and savedAs stays empty.
        saveFailure = QStringLiteral("This analysis could not be kept in the history: %1").arg(q(e.what()));
    }
    AnalysisView v = makeView(std::move(a), std::move(previous));
    for (const std::string& problem : problems)
        v.notes << q(problem);
    if (!saveFailure.isEmpty())
        v.notes << saveFailure;
    v.savedAs = savedAs;
    return v;
}

// Works on a copy and saves nothing, so the given view and the history stay as they are. The
// earlier run is passed along too and measured anew in makeView.
AnalysisView remeasured(const AnalysisView& view, const analysis::Thresholds& thresholds)
{
    analysis::Analysis a = view.analysis;
    a.thresholds = thresholds;
    analysis::computeFindings(a);
    AnalysisView v = makeView(std::move(a), view.previous);
    // The notes on the history and the thresholds stay; those on the report come anew.
    for (const QString& note : view.notes)
        if (!v.notes.contains(note))
            v.notes << note;
    const QString changed = QStringLiteral("The findings are measured against thresholds changed after the run; the "
                                           "history keeps the analysis with the thresholds it was taken with.");
    // Changing thresholds repeatedly leaves this note in the list only once.
    if (!v.notes.contains(changed))
        v.notes << changed;
    v.savedAs = view.savedAs;
    return v;
}

QString comparisonLine(const AnalysisView& v)
{
    if (!v.comparison)
        return QStringLiteral("No earlier analysis of this database is kept to compare with.");
    const analysis::Comparison& c = *v.comparison;
    // These are net sums: one table growing by 30 pages and another shrinking by 10 show as +20.
    int64_t pages = 0, versions = 0;
    for (const analysis::TableChange& t : c.tables) {
        pages += t.dataPagesGrowth();
        versions += t.versionsGrowth();
    }
    QString line = QStringLiteral("Since the analysis of %1: ").arg(localTime(c.previousTakenAt));
    if (c.tables.empty())
        line += QStringLiteral("no table changed");
    else
        line += QStringLiteral("%1 %2 changed (data pages %3, back versions %4)")
                    .arg(c.tables.size())
                    .arg(c.tables.size() == 1 ? QStringLiteral("table") : QStringLiteral("tables"))
                    .arg(signedNumber(pages), signedNumber(versions));
    line += QStringLiteral(", %1 new %2, %3 resolved.")
                .arg(c.newFindings.size())
                .arg(c.newFindings.size() == 1 ? QStringLiteral("finding") : QStringLiteral("findings"))
                .arg(c.resolvedFindings.size());
    return line;
}

QString findingDetailsHtml(const analysis::Finding& f)
{
    auto html = [](const std::string& text) { return q(text).toHtmlEscaped(); };
    // Names and texts are escaped because they may contain characters such as < or &. Passing the
    // five values in one call fills the places in a single pass, so a "%1" inside a text is not
    // taken for a place.
    QString out = QStringLiteral("<b>%1: %2</b><br>%3<br>Threshold: %4<br>%5")
                      .arg(q(std::string(analysis::severityName(f.severity))), html(f.object()), html(f.figureText),
                           html(f.thresholdText), html(f.advice));
    if (!f.statement.empty())
        out += QStringLiteral("<br><code>%1</code>").arg(html(f.statement));
    return out;
}

void GridSearch::setText(const QString& text)
{
    // Folded like the row texts, or upper-case input would not match. Blank input gives no words,
    // and then the text excludes no row.
    m_words = text.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Every word must occur somewhere in the row, in any order and in any cell. The search sees
// numbers as displayed, so where the locale writes 1,234, typing 1234 does not find it.
bool GridSearch::matches(size_t row) const
{
    if (m_onlyFindings && !m_grid->grid.severities[row])
        return false;
    for (const QString& word : m_words)
        if (!m_grid->rowTexts[row].contains(word))
            return false;
    return true;
}

QString cellDisplayText(const analysis::Cell& cell)
{
    if (const auto* i = std::get_if<int64_t>(&cell.value))
        return QLocale().toString(qlonglong(*i));
    if (const auto* d = std::get_if<double>(&cell.value)) {
        const double magnitude = std::fabs(*d);
        // Whole numbers lose their decimals and others get two: 12.0 shows as 12 and 12.5 as
        // 12.50, with the locale's decimal sign.
        if (magnitude == 0 || magnitude >= 1)
            return QLocale().toString(*d, 'f', magnitude == std::floor(magnitude) ? 0 : 2);
        // Four significant digits: 0.00008333 for the selectivity of 12,000 keys.
        const int decimals = std::min(12, 3 - int(std::floor(std::log10(magnitude))));
        QString text = QLocale().toString(*d, 'f', decimals);
        // Drops the padding: 0.0125 is formatted with five decimals as 0.01250 and shown as
        // 0.0125.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        return text;
    }
    if (const auto* s = std::get_if<std::string>(&cell.value))
        return q(*s);
    return {};
}

// An invalid colour stands for no finding, which the grid model tests for. Any severity other than
// critical gets the yellow.
QColor severityBackground(std::optional<analysis::Severity> severity)
{
    if (!severity)
        return {};
    return *severity == analysis::Severity::Critical ? QColor(0xf4, 0xb6, 0xb0) : QColor(0xfc, 0xe8, 0xa6);
}

} // namespace actions
