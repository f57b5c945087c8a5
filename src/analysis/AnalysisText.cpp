/*
 * Renders an analysis either as indented plain text or as one HTML page with an inline SVG chart.
 * Both take their labelled totals from summaryLines, and the page also draws on the table and
 * index grids and on largestTables. The comparison is worded once, by comparisonText, and reused
 * by the page as preformatted text. Plain strings pass through html() when they are placed in
 * markup, while pieces that are already markup, from gridHtml and chartSvg, are joined on as they
 * are. Nothing here keeps state; each function builds and returns a string.
 */
#include "analysis/AnalysisText.h"

#include "analysis/AnalysisTables.h"

#include <algorithm>
#include <ctime>

namespace analysis {

namespace {

std::string utcText(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fails when the year does not fit into tm; the plain number of seconds is then shown
    // instead.
    if (!gmtime_r(&t, &tm))
        return std::to_string(seconds);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buffer;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    // toupper is undefined for negative values other than EOF, so the parameter is unsigned char;
    // a plain char may be signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

// Gives "120 -> 150 (+30)". A missing side prints as "-" but counts as 0 in the growth, so a new
// table with 40 pages reads "- -> 40 (+40)".
std::string figures(const std::optional<int64_t>& before, const std::optional<int64_t>& after)
{
    auto text = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    const int64_t growth = after.value_or(0) - before.value_or(0);
    // Only the plus sign is added by hand, because to_string already writes the minus; no change
    // reads "+0".
    return text(before) + " -> " + text(after) + " (" + (growth >= 0 ? "+" : "") + std::to_string(growth) + ")";
}

std::string findingLine(const Finding& f)
{
    return std::string(severityName(f.severity)) + "  " + f.object() + ": " + f.figureText;
}

// Goes over the input once, so the ampersands it writes are not escaped again. Give it raw text
// only: text that was already escaped would show its entities to the reader.
std::string html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Needs one severities entry for each row and no row longer than columns, since both are indexed
// without a check.
std::string gridHtml(const Grid& g)
{
    std::string out = "<table>\n<tr>";
    for (const Column& c : g.columns)
        out += "<th>" + html(c.title) + "</th>";
    out += "</tr>\n";
    for (size_t r = 0; r < g.rows.size(); ++r) {
        const std::optional<Severity> s = g.severities[r];
        // The severity's name becomes the row's class, and the style sheet in analysisHtml colours
        // the classes "warning" and "critical". Renaming a severity without changing the style
        // would drop the colour.
        out += s ? "<tr class=\"" + std::string(severityName(*s)) + "\">" : std::string("<tr>");
        for (size_t i = 0; i < g.rows[r].size(); ++i)
            out += (g.columns[i].numeric ? "<td class=\"n\">" : "<td>") + html(g.rows[r][i].text()) + "</td>";
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

} // namespace

std::string comparisonText(const Comparison& c)
{
    // Every line is indented by spaces and ends with a newline, which lets analysisText append
    // this block and analysisHtml put it in a pre element without changes.
    std::string out = "Since the analysis of " + utcText(c.previousTakenAt) + ":\n";
    if (c.tables.empty()) {
        out += "  No table changed its data pages or back versions.\n";
    } else {
        for (const TableChange& t : c.tables)
            out += "  " + t.table + ": data pages " + figures(t.dataPagesBefore, t.dataPagesAfter) + ", back versions "
                + figures(t.versionsBefore, t.versionsAfter) + "\n";
    }
    out += c.newFindings.empty() ? "  No new findings.\n" : "  New findings:\n";
    for (const Finding& f : c.newFindings)
        out += "    " + findingLine(f) + "\n";
    out += c.resolvedFindings.empty() ? "  No findings resolved.\n" : "  Resolved findings:\n";
    for (const Finding& f : c.resolvedFindings)
        out += "    " + findingLine(f) + "\n";
    return out;
}

std::string analysisText(const Analysis& a, const Comparison* comparison)
{
    std::string out = "Statistics analysis of " + a.database + (a.server.empty() ? "" : " on " + a.server) + ", taken "
        + utcText(a.takenAt) + "\n";
    for (const auto& [label, value] : summaryLines(a))
        if (label != "Database" && label != "Server")
            out += "  " + label + ": " + value + "\n";
    for (const Finding& f : a.findings) {
        out += "\n" + upper(severityName(f.severity)) + "  " + f.object() + "\n";
        out += "  " + f.figureText + "\n";
        out += "  Threshold: " + f.thresholdText + "\n";
        out += "  " + f.advice + "\n";
        if (!f.statement.empty())
            out += "  " + f.statement + "\n";
    }
    // A copy, because the notes added below belong to this text and not to the report.
    std::vector<std::string> notes = a.report.notes;
    if (!a.storedSelectivityRead)
        notes.push_back("The stored selectivities were not read (no attachment to the database): stale index "
                        "statistics are not looked for.");
    // Without any tables there are no record figures to miss, so the note would only mislead.
    if (!a.report.hasRecordVersions && !a.report.tables.empty())
        notes.push_back("The report has no record and version figures (gstat ran without -r): back versions are "
                        "not looked for.");
    if (!notes.empty()) {
        out += "\nNotes:\n";
        for (const std::string& note : notes)
            out += "  " + note + "\n";
    }
    if (comparison)
        out += "\n" + comparisonText(*comparison);
    return out;
}

std::string chartSvg(const Analysis& a)
{
    const std::vector<ChartBar> bars = largestTables(a);
    const int labelWidth = 220, barWidth = 520, rowHeight = 22, top = 30;
    const int width = labelWidth + barWidth + 110;
    // Leaves room for at least one row, which the "No tables" line takes when there are no bars.
    // Twenty bars give 30 + 22 * 20 + 10 = 480.
    const int height = top + rowHeight * int(std::max<size_t>(bars.size(), 1)) + 10;
    // Starts at 1 because the bar lengths are divided by it; with no tables or only empty ones it
    // would otherwise be 0.
    int64_t largest = 1;
    for (const ChartBar& b : bars)
        largest = std::max(largest, b.dataPages);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\""
        + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<text x=\"" + std::to_string(labelWidth) + "\" y=\"16\">Data pages of the " + std::to_string(bars.size())
        + " largest tables: <tspan fill=\"#4a7ab5\">records</tspan>, <tspan fill=\"#d9822b\">back versions</tspan></text>\n";
    if (bars.empty())
        svg += "<text x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(top + 15) + "\">No tables</text>\n";
    int y = top;
    for (const ChartBar& b : bars) {
        // The largest table fills barWidth and the others are scaled to it. With a largest table
        // of 1000 pages, one of 250 is 520 * 250 / 1000 = 130 wide; if a quarter of its entries
        // are back versions, they take 32.5 and the records 97.5.
        const double length = double(barWidth) * double(b.dataPages) / double(largest);
        const double versions = b.dataPages > 0 ? length * b.versionPages() / double(b.dataPages) : 0;
        // Shortened before escaping, so that the cut cannot fall inside an entity. A name of more
        // than 30 bytes keeps its first 29.
        std::string name = b.table.size() > 30 ? b.table.substr(0, 29) + "..." : b.table;
        svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 15)
            + "\" text-anchor=\"end\">" + html(name) + "</text>\n";
        svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) + "\" width=\""
            + formatNumber(length - versions, 1) + "\" height=\"" + std::to_string(rowHeight - 6) + "\" fill=\"#4a7ab5\"/>\n";
        // Begins where the records part ends, at 220 + 97.5 = 317.5 in the example above. A table
        // without back versions gets no second rectangle.
        if (versions > 0)
            svg += "<rect x=\"" + formatNumber(labelWidth + length - versions, 1) + "\" y=\"" + std::to_string(y + 3)
                + "\" width=\"" + formatNumber(versions, 1) + "\" height=\"" + std::to_string(rowHeight - 6)
                + "\" fill=\"#d9822b\"/>\n";
        // The page count stands just past the end of the bar; the extra 110 in width is its room
        // beside the longest one.
        svg += "<text x=\"" + formatNumber(labelWidth + length + 6, 1) + "\" y=\"" + std::to_string(y + 15) + "\">"
            + std::to_string(b.dataPages) + "</text>\n";
        y += rowHeight;
    }
    return svg + "</svg>\n";
}

// The styles and the chart are written into the page itself, so it can be saved or sent as a
// single file.
std::string analysisHtml(const Analysis& a, const Comparison* comparison)
{
    const std::string title = "Statistics analysis of " + a.database;
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + html(title)
        + "</title>\n<style>\n"
          "body { font-family: sans-serif; margin: 1.5em; }\n"
          "table { border-collapse: collapse; margin-bottom: 1.5em; }\n"
          "th, td { border: 1px solid #bbb; padding: 2px 6px; text-align: left; }\n"
          "td.n { text-align: right; }\n"
          "tr.warning td { background: #fff3c4; }\n"
          "tr.critical td { background: #f8c9c4; }\n"
          "div.finding { margin-bottom: 1em; }\n"
          "code { background: #eee; padding: 1px 4px; }\n"
          "</style>\n</head>\n<body>\n<h1>"
        + html(title) + "</h1>\n<p>Taken " + html(utcText(a.takenAt)) + ".</p>\n<table>\n";
    for (const auto& [label, value] : summaryLines(a))
        out += "<tr><th>" + html(label) + "</th><td>" + html(value) + "</td></tr>\n";
    out += "</table>\n<h2>Findings</h2>\n";
    if (a.findings.empty())
        out += "<p>None.</p>\n";
    for (const Finding& f : a.findings) {
        out += "<div class=\"finding\"><b>" + html(upper(severityName(f.severity))) + "</b> " + html(f.object())
            + "<br>\n" + html(f.figureText) + "<br>\nThreshold: " + html(f.thresholdText) + "<br>\n" + html(f.advice);
        if (!f.statement.empty())
            out += "<br>\n<code>" + html(f.statement) + "</code>";
        out += "</div>\n";
    }
    if (!a.report.notes.empty()) {
        out += "<h2>Notes on the report</h2>\n<ul>\n";
        for (const std::string& note : a.report.notes)
            out += "<li>" + html(note) + "</li>\n";
        out += "</ul>\n";
    }
    if (comparison)
        out += "<h2>Changes</h2>\n<pre>" + html(comparisonText(*comparison)) + "</pre>\n";
    // Already markup: escaping the chart or the grids again would show their tags as text.
    out += "<h2>Largest tables</h2>\n" + chartSvg(a);
    out += "<h2>Tables</h2>\n" + gridHtml(tablesGrid(a));
    out += "<h2>Indexes</h2>\n" + gridHtml(indexesGrid(a));
    return out + "</body>\n</html>\n";
}

} // namespace analysis
