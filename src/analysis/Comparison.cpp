/*
 * Works out what changed between two analyses. compare() merges the tables of both reports in one
 * map by name, keeps those whose figures differ and sorts them by growth, then calls notIn() twice
 * with the arguments swapped: once for the findings that are new, once for those that went away.
 */
#include "analysis/Comparison.h"

#include <algorithm>
#include <map>
#include <set>

namespace analysis {

namespace {

std::vector<Finding> notIn(const std::vector<Finding>& findings, const std::vector<Finding>& other)
{
    std::set<std::string> keys;
    for (const Finding& f : other)
        keys.insert(f.key());
    std::vector<Finding> out;
    for (const Finding& f : findings)
        if (!keys.count(f.key()))
            out.push_back(f);
    return out;
}

} // namespace

Comparison compare(const Analysis& previous, const Analysis& current)
{
    Comparison c;
    c.previousTakenAt = previous.takenAt;
    std::map<std::string, TableChange> tables;
    for (const TableStats& t : previous.report.tables) {
        TableChange& change = tables[t.name];
        change.table = t.name;
        change.dataPagesBefore = t.dataPages;
        change.versionsBefore = t.versions;
    }
    for (const TableStats& t : current.report.tables) {
        TableChange& change = tables[t.name];
        change.table = t.name;
        change.dataPagesAfter = t.dataPages;
        change.versionsAfter = t.versions;
    }
    // An empty figure differs from a figure of 0, so a new table with 0 data pages still counts as
    // changed.
    for (auto& [name, change] : tables)
        if (change.dataPagesBefore != change.dataPagesAfter || change.versionsBefore != change.versionsAfter)
            c.tables.push_back(std::move(change));
    // The map gives the tables in name order, and the stable sort keeps that order where both
    // growths are equal.
    std::stable_sort(c.tables.begin(), c.tables.end(), [](const TableChange& a, const TableChange& b) {
        if (a.dataPagesGrowth() != b.dataPagesGrowth())
            return a.dataPagesGrowth() > b.dataPagesGrowth();
        return a.versionsGrowth() > b.versionsGrowth();
    });
    c.newFindings = notIn(current.findings, previous.findings);
    c.resolvedFindings = notIn(previous.findings, current.findings);
    return c;
}

} // namespace analysis
