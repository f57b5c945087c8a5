// The statistics report parser on a report the server's gstat tool wrote (gstat -a -r): the
// figures it reads, the same model from the forms the report takes on its way (the service's
// trailing blanks, CRLF, tabs turned into blanks), a report cut at every line and in the
// middle of lines, and lines it does not know.
#include "analysis/AnalysisJson.h"
#include "analysis/StatisticsParser.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <regex>

using namespace analysis;

namespace {

// The path is joined without checking that the file exists. An empty name gives the statistics
// folder itself, which the last test uses.
std::string fixture(const std::string& name)
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    return std::string(dir ? dir : "") + "/statistics/" + name;
}

// The check is an EXPECT because the ASSERT macros return without a value and cannot be used in a
// function that returns a string.
std::string gstatText()
{
    const std::string text = testsupport::fileText(fixture("gstat-a-r.txt"));
    EXPECT_FALSE(text.empty());
    return text;
}

// Splits at line feeds and drops them; a carriage return stays in its line. A last line without a
// line end is kept, and a line end at the close of the text adds no empty line: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The end is put after every line, the last included, so the joined text ends with a line end even
// if the original did not.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& l : lines)
        text += l + end;
    return text;
}

// The model as JSON text, for comparing two reports whole.
std::string modelOf(const Report& report, bool withReportPart = true)
{
    // Only the report is filled in. The rest of the analysis keeps its defaults in both models and
    // cannot make them differ.
    Analysis a;
    a.report = report;
    QJsonObject json = toJson(a);
    // Two reports may hold the same figures and still differ in their notes and skipped lines.
    // Dropping this part compares them without those differences.
    if (!withReportPart)
        json.remove(QStringLiteral("report"));
    return QJsonDocument(json).toJson().toStdString();
}

const TableStats& table(const Report& r, const std::string& name)
{
    for (const TableStats& t : r.tables)
        if (t.name == name)
            return t;
    throw std::runtime_error("no table " + name);
}

} // namespace

TEST(StatisticsParser, ReadsTheHeaderTablesAndIndexesOfAGstatReport)
{
    const Report r = parseReport(gstatText());
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.hasRecordVersions);
    EXPECT_EQ(r.skippedLines, 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    EXPECT_EQ(r.lines, 176);

    const Header& h = r.header;
    EXPECT_EQ(h.database, "/var/tmp/vigilo-0/explore-14154/data/scen.fdb");
    EXPECT_EQ(h.executionTime, "Wed Dec 16 17:10:59 2026");
    EXPECT_EQ(h.pageSize, 8192);
    EXPECT_EQ(h.odsVersion, "12.0");
    EXPECT_EQ(h.oldestTransaction, 20);
    EXPECT_EQ(h.oldestActive, 21);
    EXPECT_EQ(h.oldestSnapshot, 21);
    EXPECT_EQ(h.nextTransaction, 28);
    EXPECT_EQ(h.dialect, 3);
    EXPECT_EQ(h.sweepInterval, std::nullopt) << "this header stores no sweep interval";
    EXPECT_EQ(h.attributes, "force write");
    EXPECT_EQ(h.creationDate, "Dec 16, 2026 17:10:34");
    EXPECT_EQ(h.fields.size(), 18u);
    // The fields keep the report's order as pairs of title and value, including those that have no
    // member of their own in Header.
    EXPECT_EQ(h.fields[11], (std::pair<std::string, std::string>("Implementation", "HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc")));

    ASSERT_EQ(r.tables.size(), 5u);
    std::vector<std::string> names;
    for (const TableStats& t : r.tables)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LONGROWS", "Mixed Case", "ONEVALUE", "STALE", "VERS"}));

    const TableStats& vers = table(r, "VERS");
    EXPECT_EQ(vers.id, 128);
    EXPECT_EQ(vers.primaryPointerPage, 181);
    EXPECT_EQ(vers.indexRootPage, 182);
    EXPECT_EQ(vers.averageRecordLength, 9.55);
    EXPECT_EQ(vers.records, 2000);
    EXPECT_EQ(vers.averageVersionLength, 9.0);
    EXPECT_EQ(vers.versions, 6000);
    EXPECT_EQ(vers.maxVersions, 3);
    EXPECT_EQ(vers.averageFragmentLength, 3.0);
    EXPECT_EQ(vers.fragments, 544);
    EXPECT_EQ(vers.maxFragments, 1);
    EXPECT_EQ(vers.compressionRatio, 1.26);
    EXPECT_EQ(vers.pointerPages, 1);
    EXPECT_EQ(vers.dataPageSlots, 40);
    EXPECT_EQ(vers.dataPages, 40);
    EXPECT_EQ(vers.averageFill, 71.0);
    EXPECT_EQ(vers.primaryPages, 19);
    EXPECT_EQ(vers.secondaryPages, 21);
    EXPECT_EQ(vers.emptyPages, 6);
    EXPECT_EQ(vers.fullPages, 32);
    // The five bands of the distribution add up to the data pages: 7 + 0 + 1 + 11 + 21 = 40, as do
    // the 19 primary and 21 secondary pages.
    EXPECT_EQ(vers.fill, (FillDistribution{7, 0, 1, 11, 21}));
    ASSERT_EQ(vers.indexes.size(), 1u);

    const IndexStats& pk = vers.indexes[0];
    EXPECT_EQ(pk.name, "RDB$PRIMARY1");
    EXPECT_EQ(pk.id, 0);
    EXPECT_EQ(pk.rootPage, 207);
    EXPECT_EQ(pk.depth, 2);
    EXPECT_EQ(pk.leafBuckets, 2);
    EXPECT_EQ(pk.nodes, 2000);
    EXPECT_EQ(pk.averageNodeLength, 4.27);
    EXPECT_EQ(pk.totalDuplicates, 0);
    EXPECT_EQ(pk.maxDuplicates, 0);
    EXPECT_EQ(pk.averageKeyLength, 3.0);
    EXPECT_EQ(pk.keyCompressionRatio, 0.98);
    EXPECT_EQ(pk.averagePrefixLength, 1.93);
    EXPECT_EQ(pk.averageDataLength, 1.0);
    EXPECT_EQ(pk.clusteringFactor, 13);
    EXPECT_EQ(pk.clusteringRatio, 0.01);
    // For an index the bands count leaf buckets: one in the lowest and one in the highest make the
    // 2 above.
    EXPECT_EQ(pk.fill, (FillDistribution{1, 0, 0, 0, 1}));
    // The selectivity is not a figure of the report but worked out from it: 2000 nodes less 0
    // duplicates leave 2000 distinct keys.
    EXPECT_EQ(pk.selectivity(), 1.0 / 2000);

    // With at() a missing index throws and fails the test, where an unchecked access would read
    // past the end.
    const IndexStats& flag = table(r, "ONEVALUE").indexes.at(0);
    EXPECT_EQ(flag.name, "ONEVALUE_FLAG");
    EXPECT_EQ(flag.totalDuplicates, 11999);
    EXPECT_EQ(flag.maxDuplicates, 11999);
    EXPECT_EQ(flag.selectivity(), 1.0) << "one distinct key";
    // An empty table must still be listed, with no indexes and 0 data pages.
    EXPECT_EQ(table(r, "Mixed Case").indexes.size(), 0u);
    EXPECT_EQ(table(r, "Mixed Case").dataPages, 0);
}

TEST(StatisticsParser, TheFormsAReportTakesOnItsWayGiveTheSameModel)
{
    const std::string text = gstatText();
    // The report part is kept in these comparisons, so a form that caused an additional note or
    // skipped line would show up as well.
    const std::string expected = modelOf(parseReport(text));
    const struct {
        const char* form;
        std::string text;
    } forms[] = {
        {"lines with trailing blanks, as the service sends them", std::regex_replace(text, std::regex("\n"), " \n")},
        {"CRLF line ends", std::regex_replace(text, std::regex("\n"), "\r\n")},
        {"tabs turned into blanks by an editor", std::regex_replace(text, std::regex("\t"), "        ")},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        EXPECT_EQ(modelOf(parseReport(f.text)), expected);
    }
    // Line by line as the service streams it, and through a file, the same again.
    StatisticsParser parser;
    // The parser is given each line without its line end, since linesOf has removed it.
    for (const std::string& line : linesOf(text))
        parser.addLine(line);
    // Asked before finish() and after the last line, the parser still names the last table it
    // entered.
    EXPECT_EQ(parser.currentTable(), "VERS");
    EXPECT_EQ(modelOf(parser.finish()), expected);
    EXPECT_EQ(modelOf(readReportFile(fixture("gstat-a-r.txt"))), expected);
}

TEST(StatisticsParser, AReportCutAnywhereKeepsWhatCameBeforeAndSaysItWasCut)
{
    const std::string text = gstatText();
    const Report whole = parseReport(text);
    const std::vector<std::string> lines = linesOf(text);
    // A cut of 0 is included, so the first rounds parse an empty text and half of the first line.
    for (size_t cut = 0; cut < lines.size(); ++cut) {
        // Cut after `cut` whole lines, and in the middle of the next one.
        for (size_t part : {size_t(0), lines[cut].size() / 2}) {
            SCOPED_TRACE("cut after line " + std::to_string(cut) + " and " + std::to_string(part) + " bytes of the next");
            std::vector<std::string> kept(lines.begin(), lines.begin() + long(cut));
            // For a line of at most one character half the length is 0, and the second round then
            // repeats the first.
            if (part)
                kept.push_back(lines[cut].substr(0, part));
            // joined() ends the half line with a line feed, so the parser sees it as a full line
            // with its end missing.
            const Report r = parseReport(joined(kept));
            // The completion line can itself be cut in half and still count, as long as its
            // opening words are there.
            if (r.complete) {
                // Only a cut after the words of the completion line leaves all of the report.
                EXPECT_NE(joined(kept).find("\nGstat completion time"), std::string::npos);
                continue;
            }
            // A report that is not complete must say so. The assertion also has to come before
            // back(), which needs a note to return.
            ASSERT_FALSE(r.notes.empty());
            const std::string& last = r.notes.back();
            // Which message is expected depends on where the cut falls, for instance inside a
            // table or before anything that makes it a report.
            EXPECT_TRUE(last.find("cut short") != std::string::npos || last.find("ends inside table") != std::string::npos
                        || last.find("holds no statistics report") != std::string::npos)
                << last;
            // Every table that ended before the cut (another one began after it) is whole.
            ASSERT_LE(r.tables.size(), whole.tables.size());
            // The last table is left out because the cut may have gone through it. Writing t + 1 <
            // size() also holds for an empty list, where size() - 1 would wrap round to a huge
            // number.
            for (size_t t = 0; t + 1 < r.tables.size(); ++t) {
                // Each table is compared in a report of its own, so that neither the header nor
                // the other tables take part.
                Report one, other;
                one.tables = {r.tables[t]};
                other.tables = {whole.tables[t]};
                EXPECT_EQ(modelOf(one, false), modelOf(other, false)) << r.tables[t].name;
            }
            // The field is empty if the cut came before its line. Once it has a value it must be
            // the whole number, not the first digits of one.
            if (r.header.nextTransaction) {
                EXPECT_EQ(r.header.nextTransaction, whole.header.nextTransaction);
            }
        }
    }
}

TEST(StatisticsParser, UnknownLinesAreSkippedAndNamedTheRestIsRead)
{
    std::vector<std::string> lines = linesOf(gstatText());
    const Report whole = parseReport(joined(lines));
    // Lines a newer server might print, and lines of no report at all, at several places.
    const std::vector<std::pair<size_t, std::string>> inserts = {
        {4, "Something new in the preamble"},
        {20, "\tReplication mode\t\tnone"},   // a header field: kept as a field, no note
        {35, "    Table size: 8192000 bytes"},   // known and not kept: no note
        {36, "    A future figure: 12"},
        {60, "\tgarbage \x01\x02\xff"},
        {100, "Warning: something"},
    };
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        lines.insert(lines.begin() + long(it->first), it->second);
    const Report r = parseReport(joined(lines));
    EXPECT_TRUE(r.complete);
    // Of the six added lines two are understood, the header field and the table size, which leaves
    // four.
    EXPECT_EQ(r.skippedLines, 4);
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(r.notes[0], "Line 5 was not understood and was skipped: \"Something new in the preamble\".");
    EXPECT_EQ(r.notes[1], "Line 40 was not understood and was skipped: \"A future figure: 12\".");
    // Only the line number is checked here, so the test does not fix how the unprintable bytes are
    // shown.
    EXPECT_NE(r.notes[2].find("Line 65 "), std::string::npos);
    EXPECT_EQ(r.notes[3], "Line 106 was not understood and was skipped: \"Warning: something\".");
    // Apart from the added header field, the model is the whole report's.
    Report withoutField = r;
    auto& fields = withoutField.header.fields;
    // One field more than in the whole report, and the assertion makes sure that index 15 exists
    // before it is read and erased.
    ASSERT_EQ(fields.size(), whole.header.fields.size() + 1);
    EXPECT_EQ(fields[15], (std::pair<std::string, std::string>("Replication mode", "none")));
    fields.erase(fields.begin() + 15);
    // The notes about the skipped lines differ between the two reports, so the comparison leaves
    // out the report part.
    EXPECT_EQ(modelOf(withoutField, false), modelOf(whole, false));
}

TEST(StatisticsParser, TextThatIsNoReportGivesANoteAndNothingElse)
{
    // The text that begins with zero bytes is given with its length, because a plain C string
    // would end at the first of them and be empty.
    for (const std::string& text : {std::string(), std::string("\n\n"), std::string("hello\nworld\n"),
                                    std::string("\0\0\xff(1)\n", 6), std::string(100000, 'x')}) {
        // The trace shows only the first 20 characters, since one of the texts is 100000 long.
        SCOPED_TRACE(text.substr(0, 20));
        const Report r = parseReport(text);
        EXPECT_TRUE(r.tables.empty());
        EXPECT_FALSE(r.complete);
        EXPECT_FALSE(r.holdsReport);
        ASSERT_FALSE(r.notes.empty());
        // Notes on single skipped lines may come before it, so the verdict on the whole text is
        // looked for at the end.
        EXPECT_EQ(r.notes.back(), "The text holds no statistics report.");
    }
    EXPECT_TRUE(parseReport(gstatText()).holdsReport);
    EXPECT_TRUE(parseReport("Database \"/srv/x.fdb\"\n").holdsReport) << "a report cut after its first line";
    EXPECT_FALSE(parseReport("Notes (2)\nsee the other file\n").holdsReport) << "a line like a table's, no figures";
    // A table's section copied out of a report on its own is read as the table it is.
    const Report alone = parseReport("Z_COMPARE (383)\n"
                                     "    Primary pointer page: 901, Index root page: 902\n"
                                     "    Average record length: 64.60, total records: 136628\n"
                                     "    Data pages: 1496, average fill: 86%\n");
    EXPECT_TRUE(alone.holdsReport);
    ASSERT_EQ(alone.tables.size(), 1u);
    EXPECT_EQ(alone.tables[0].name, "Z_COMPARE");
    EXPECT_EQ(alone.tables[0].records, 136628);
    EXPECT_EQ(alone.tables[0].dataPages, 1496);
    // Without a header before it, each line of the section must still be recognised, the heading
    // with the table's name included.
    EXPECT_EQ(alone.skippedLines, 0);
    // A file that cannot be read must throw, so that it is not mistaken for a text that holds no
    // report.
    EXPECT_THROW(readReportFile(fixture("no-such-report.txt")), std::runtime_error);
    EXPECT_THROW(readReportFile(fixture("")), std::runtime_error);   // a folder
}
