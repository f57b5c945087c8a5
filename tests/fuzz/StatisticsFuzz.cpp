// The statistics analysis: any text read as a statistics report, and any file read as a
// kept analysis. The report gives findings, tables, CSV and HTML without a fault, and the
// analysis made of it is written as JSON and read back unchanged; a kept analysis that reads
// is written and read back unchanged too.
#include "analysis/AnalysisJson.h"
#include "analysis/AnalysisTables.h"
#include "analysis/AnalysisText.h"
#include "analysis/StatisticsParser.h"
#include "fuzz/FuzzTargets.h"

#include <QJsonDocument>

#include <string>
#include <string_view>

namespace {

// Written and read back, an analysis gives the same JSON again.
void roundTrip(const analysis::Analysis& a)
{
    const QJsonObject written = analysis::toJson(a);
    analysis::Analysis read;
    try {
        read = analysis::analysisFromJson(written);
    } catch (const analysis::AnalysisFormatError&) {
        fuzz::fault("an analysis written as JSON does not read back");
    }
    if (analysis::toJson(read) != written)
        fuzz::fault("an analysis read back from JSON differs from the one written");
}

} // namespace

int fuzz::statisticsReport(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    analysis::Analysis a;
    a.report = analysis::parseReport(text);
    if (a.report.lines == 0 && !a.report.tables.empty())
        fault("tables out of no lines");
    // Line by line, as the service streams it, the same report.
    analysis::StatisticsParser parser;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size())
                parser.addLine(text.substr(start));
            break;
        }
        parser.addLine(text.substr(start, end - start));
        start = end + 1;
    }
    analysis::Analysis streamed;
    streamed.report = parser.finish();
    analysis::Analysis whole;
    whole.report = a.report;
    if (analysis::toJson(streamed) != analysis::toJson(whole))
        fault("the report read line by line differs from the report read whole");

    for (analysis::TableStats& t : a.report.tables)
        for (analysis::IndexStats& i : t.indexes)
            i.storedSelectivity = i.nodes ? double(*i.nodes % 7) / 7 : 0.5;
    a.storedSelectivityRead = true;
    analysis::computeFindings(a);
    analysis::toCsv(analysis::tablesGrid(a));
    analysis::toCsv(analysis::indexesGrid(a));
    analysis::analysisHtml(a);
    analysis::analysisText(a);
    roundTrip(a);
    return 0;
}

int fuzz::statisticsHistory(const uint8_t* data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.isObject())
        return 0;
    try {
        roundTrip(analysis::analysisFromJson(doc.object()));
    } catch (const analysis::AnalysisFormatError&) {
        // a damaged file, reported as such
    }
    return 0;
}
