// The trace window's tables without a server: the newest events under a cap, batch by batch,
// with what each batch costs a view (rows removed at the bottom, rows inserted at the top, a
// reset only for a batch as large as the cap), and the groups replaced in place so that a
// sorted view keeps its selection. Qt's model tester checks both models throughout.
#include "actions/TraceModels.h"
#include "support/QtTestMain.h"
#include "trace/Aggregate.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using actions::TraceEventsModel;
using actions::TraceGroupsModel;

namespace {

// Time and process are the same for every event, and the cell test relies on both: it expects the
// time without its date and the process without its directory.
trace::TraceEvent event(int64_t id, const std::string& sql = "select 1 from rdb$database", int64_t ms = 1)
{
    trace::TraceEvent e;
    e.statementId = id;
    e.sql = sql;
    e.elapsedMs = ms;
    e.time = "2027-01-04T13:49:30.7620";
    e.attachment.process = "/usr/bin/isql-fb";
    e.attachment.processId = 4711;
    return e;
}

// Both ends are included, so events(4, 6) makes three events. A last below the first, as in
// events(0, -1), makes an empty batch.
std::vector<trace::TraceEvent> events(int64_t first, int64_t last)
{
    std::vector<trace::TraceEvent> batch;
    for (int64_t id = first; id <= last; ++id)
        batch.push_back(event(id));
    return batch;
}

// Reads from the top row down, so the newest event comes first.
std::vector<int64_t> shownIds(const TraceEventsModel& model)
{
    std::vector<int64_t> ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids.push_back(model.eventAt(r).statementId);
    return ids;
}

// The first and last row of each rowsInserted or rowsRemoved the model sent.
std::vector<std::pair<int, int>> ranges(const QSignalSpy& spy)
{
    std::vector<std::pair<int, int>> out;
    // Argument 0 of both signals is the parent index; the first and last row are arguments 1 and
    // 2.
    for (const QList<QVariant>& args : spy)
        out.emplace_back(args.at(1).toInt(), args.at(2).toInt());
    return out;
}

} // namespace

TEST(TraceEventsModel, KeepsTheNewestUnderItsCapAndCostsEachBatchOnlyItsOwnRows)
{
    TraceEventsModel model(5);
    // In Fatal mode the tester aborts at the first signal or index that breaks the model's
    // contract, so such an error shows up inside addBatch and not in the comparisons below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    using Range = std::pair<int, int>;
    struct Step {
        const char* what;
        int64_t first, last;            // the batch's events
        uint64_t droppedBefore;         // dropped on the way before them
        std::vector<Range> removed;     // what the view is told
        std::vector<Range> inserted;
        int resets;
        std::vector<int64_t> shown;     // newest first
        uint64_t dropped;
        uint64_t total;
    };
    // Every step starts from the list the one before it left, so their order matters. In the
    // second, 3 rows and 3 new ones exceed the cap of 5 by one, and old row 2 goes before rows 0
    // to 2 are inserted. In the third, 4 lost on the way and 2 pushed out raise dropped from 1 to
    // 7. In the last, 5 old rows and 2 of the batch's own 7 go, which makes 10 + 7 = 17. After
    // each step total equals dropped plus the rows shown.
    const Step steps[] = {
        {"three into an empty list", 1, 3, 0, {}, {{0, 2}}, 0, {3, 2, 1}, 0, 3},
        {"three more: the oldest leaves the bottom", 4, 6, 0, {{2, 2}}, {{0, 2}}, 0, {6, 5, 4, 3, 2}, 1, 6},
        {"two after four dropped on the way", 11, 12, 4, {{3, 4}}, {{0, 1}}, 0, {12, 11, 6, 5, 4}, 7, 12},
        {"only dropped ones", 0, -1, 3, {}, {}, 0, {12, 11, 6, 5, 4}, 10, 15},
        {"a batch larger than the cap replaces the list", 16, 22, 0, {}, {}, 1, {22, 21, 20, 19, 18}, 17, 22},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Made anew in each step, so that the signals of earlier steps are not counted.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.addBatch(events(s.first, s.last), s.droppedBefore);
        EXPECT_EQ(ranges(removed), s.removed);
        EXPECT_EQ(ranges(inserted), s.inserted);
        EXPECT_EQ(reset.size(), s.resets);
        EXPECT_EQ(shownIds(model), s.shown);
        EXPECT_EQ(model.dropped(), s.dropped);
        EXPECT_EQ(model.total(), s.total);
    }
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.dropped(), 0u);
    EXPECT_EQ(model.total(), 0u);
}

TEST(TraceEventsModel, CellsShowTheEventInOneLine)
{
    TraceEventsModel model;
    trace::TraceEvent e = event(1, "select *\n  from   employee\r\n where  name = 'a  b'", 1234);
    e.attachment.user = "SYSDBA";
    e.attachment.id = 42;
    e.reads = 12345;
    e.failed = true;
    model.addBatch({e});
    auto cell = [&](int column) { return model.index(0, column).data().toString(); };
    EXPECT_EQ(cell(TraceEventsModel::ColTime), "13:49:30.7620");
    // The expected text goes through QLocale as well, since the group separator depends on the
    // machine's settings.
    EXPECT_EQ(cell(TraceEventsModel::ColElapsed), QLocale().toString(1234));
    EXPECT_EQ(cell(TraceEventsModel::ColUser), "SYSDBA");
    EXPECT_EQ(cell(TraceEventsModel::ColAttachment), "42");
    EXPECT_EQ(cell(TraceEventsModel::ColClient), "isql-fb (4711)");
    EXPECT_EQ(cell(TraceEventsModel::ColReads), QLocale().toString(12345));
    // Line breaks and runs of blanks become one blank outside quotes only; the two blanks in 'a
    // b' belong to the value and stay.
    EXPECT_EQ(cell(TraceEventsModel::ColStatement), "select * from employee where name = 'a  b'");
    EXPECT_TRUE(model.index(0, 0).data(Qt::ToolTipRole).toString().contains("failed"));
    EXPECT_TRUE(model.index(0, 0).data(Qt::ForegroundRole).isValid()) << "a failed statement stands out";
}

TEST(TraceStatementCell, FoldsAndCutsLongTextsOnACharacterBoundary)
{
    struct Case {
        const char* what;
        std::string sql;
        QString shown;
    };
    // The 8 bytes of "select '" and 1991 x make 1999, so the umlaut takes bytes 2000 and 2001 and
    // a cut after 2000 bytes would split it. With another number of x this case would no longer
    // test the boundary.
    const std::string longText = "select '" + std::string(1991, 'x') + "\xc3\xa4" + "' from rdb$database";
    const Case cases[] = {
        {"short", "select\t1\n from rdb$database", "select 1 from rdb$database"},
        // The cut falls inside the two bytes of the umlaut: it goes before it.
        {"long", longText, QStringLiteral("select '") + QString(1991, QLatin1Char('x')) + QStringLiteral(" \u2026")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(actions::oneLineStatement(c.sql), c.shown);
    }
}

TEST(TraceGroupsModel, NewFiguresReplaceTheOldInPlaceAndASortedViewKeepsItsSelection)
{
    trace::Aggregate aggregate;
    const std::string a = "select a from t", b = "select b from t", c = "select c from t";
    for (int i = 0; i < 3; ++i)
        aggregate.add(event(i, a, 10));
    // A leads by count, 3 to 1, and B by total time, 500 ms to 30 ms, so A on top proves that the
    // view sorts by the count.
    aggregate.add(event(9, b, 500));

    TraceGroupsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    // Sorting uses the raw values of this role; sorted by the displayed text, "10" would come
    // before "9".
    sorted.setSortRole(TraceGroupsModel::SortRole);
    sorted.sort(TraceGroupsModel::ColCount, Qt::DescendingOrder);
    QItemSelectionModel selection(&sorted);

    model.setGroups(aggregate.groups());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(sorted.index(0, TraceGroupsModel::ColStatement).data().toString().toStdString(), a);
    const int rowOfB = model.rowOf(b);
    // The selection belongs to the sorted view, so the model's index has to be mapped to the
    // view's before it is selected.
    selection.select(sorted.mapFromSource(model.index(rowOfB, 0)), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // B runs four times more and C comes: B moves to the top, keeps its row in the model and
    // its selection; C is added at the end.
    for (int i = 0; i < 4; ++i)
        aggregate.add(event(10 + i, b, 100));
    aggregate.add(event(20, c, 1));
    // The spies are set up after the first setGroups, so they see the second one only.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setGroups(aggregate.groups());
    EXPECT_EQ(reset.size(), 0);
    // A's figures are the same as before, so its row must not be announced.
    EXPECT_EQ(changed.size(), 1) << "only B's row changed";
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0].at(1).toInt(), 2);
    EXPECT_EQ(model.rowOf(b), rowOfB);
    EXPECT_EQ(model.rowOf(c), 2);
    EXPECT_EQ(model.groupAt(rowOfB).count, 5u);
    EXPECT_EQ(sorted.index(0, TraceGroupsModel::ColStatement).data().toString().toStdString(), b);
    ASSERT_EQ(selection.selectedRows().size(), 1);
    // B now has 5 runs against A's 3 and stands at the top of the view, still selected, while its
    // row in the model is unchanged. A model reset would have cleared the selection.
    EXPECT_EQ(selection.selectedRows()[0].row(), 0);
    EXPECT_EQ(sorted.mapToSource(selection.selectedRows()[0]).row(), rowOfB);

    // The same figures again tell the view nothing.
    changed.clear();
    model.setGroups(aggregate.groups());
    EXPECT_EQ(changed.size(), 0);

    struct Cell {
        int column;
        QVariant sortValue;
        QString shown;
    };
    const trace::StatementGroup& g = model.groupAt(rowOfB);
    // B ran once with 500 ms and four times with 100 ms: 5 runs, 900 ms in total, a mean of 180.0
    // and a maximum of 500. The P95 is compared with the group's own figure, so only its display
    // is tested here.
    const Cell cells[] = {
        {TraceGroupsModel::ColCount, qulonglong(5), "5"},
        {TraceGroupsModel::ColTotal, qlonglong(g.totalMs), QLocale().toString(qlonglong(900))},
        {TraceGroupsModel::ColMean, g.meanMs, QLocale().toString(180.0, 'f', 1)},
        {TraceGroupsModel::ColMax, qlonglong(500), "500"},
        {TraceGroupsModel::ColP95, qlonglong(g.p95Ms), QString::number(g.p95Ms)},
        {TraceGroupsModel::ColStatement, QString::fromStdString(b), QString::fromStdString(b)},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.column);
        const QModelIndex at = model.index(rowOfB, cell.column);
        EXPECT_EQ(at.data(TraceGroupsModel::SortRole), cell.sortValue);
        EXPECT_EQ(at.data().toString(), cell.shown);
    }

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // A text without a group gives -1, here because clear has removed them all.
    EXPECT_EQ(model.rowOf(a), -1);
}

VIGILO_QT_TEST_MAIN()
