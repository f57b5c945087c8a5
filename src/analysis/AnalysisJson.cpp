/*
 * Writes analyses and comparisons as JSON and reads analyses back. Tables that pair a JSON name
 * with a member drive both directions for the numeric figures of header, tables and indexes; the
 * remaining fields are named by hand in the writer and again in the reader, and the two must be
 * changed together. An unknown figure is written as null, not left out, because the reader takes
 * null as unknown but a missing key as damage. Transaction gaps, computed selectivity and the
 * counts of findings are written for other users of the JSON and not read back. Errors in the
 * document end in damaged(), which throws AnalysisFormatError.
 */
#include "analysis/AnalysisJson.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>
#include <limits>

namespace analysis {

namespace {

// analysisFromJson tests name and version for equality, so raising the version makes it refuse the
// files already kept.
constexpr const char* FormatName = "vigilo-statistics-analysis";
constexpr int FormatVersion = 1;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Callers use a value right after its check without an else, such as *kind in findingFromJson;
// that holds because this never returns.
[[noreturn]] void damaged(const QString& what) { throw AnalysisFormatError(what.toStdString()); }

// Pairs a JSON key with the member that holds the figure, so one loop can write or read the
// figures of any of the structs. The type S keeps a table for indexes from being used on a
// TableStats.
template <typename S>
struct IntegerField {
    const char* name;
    std::optional<int64_t> S::*member;
};
template <typename S>
struct NumberField {
    const char* name;
    std::optional<double> S::*member;
};

// A name added to this table or the ones below is written and demanded at once: member() refuses a
// document without it, and that includes files written before the name was added.
const IntegerField<Header> HeaderIntegers[] = {
    {"pageSize", &Header::pageSize},
    {"oldestTransaction", &Header::oldestTransaction},
    {"oldestActive", &Header::oldestActive},
    {"oldestSnapshot", &Header::oldestSnapshot},
    {"nextTransaction", &Header::nextTransaction},
    {"nextAttachmentId", &Header::nextAttachmentId},
    {"pageBuffers", &Header::pageBuffers},
    {"dialect", &Header::dialect},
    {"sweepInterval", &Header::sweepInterval},
};
// These names share one JSON object with "name", "id", "fill" and "indexes". They must differ from
// those, since QJsonObject::insert replaces the value of a key that exists.
const IntegerField<TableStats> TableIntegers[] = {
    {"primaryPointerPage", &TableStats::primaryPointerPage},
    {"indexRootPage", &TableStats::indexRootPage},
    {"totalFormats", &TableStats::totalFormats},
    {"usedFormats", &TableStats::usedFormats},
    {"records", &TableStats::records},
    {"versions", &TableStats::versions},
    {"maxVersions", &TableStats::maxVersions},
    {"fragments", &TableStats::fragments},
    {"maxFragments", &TableStats::maxFragments},
    {"pointerPages", &TableStats::pointerPages},
    {"dataPageSlots", &TableStats::dataPageSlots},
    {"dataPages", &TableStats::dataPages},
    {"primaryPages", &TableStats::primaryPages},
    {"secondaryPages", &TableStats::secondaryPages},
    {"sweptPages", &TableStats::sweptPages},
    {"emptyPages", &TableStats::emptyPages},
    {"fullPages", &TableStats::fullPages},
    {"blobs", &TableStats::blobs},
    {"blobsLength", &TableStats::blobsLength},
    {"blobPages", &TableStats::blobPages},
};
const NumberField<TableStats> TableNumbers[] = {
    {"averageRecordLength", &TableStats::averageRecordLength},
    {"averageVersionLength", &TableStats::averageVersionLength},
    {"averageFragmentLength", &TableStats::averageFragmentLength},
    {"averageUnpackedLength", &TableStats::averageUnpackedLength},
    {"compressionRatio", &TableStats::compressionRatio},
    {"averageFill", &TableStats::averageFill},
};
const IntegerField<IndexStats> IndexIntegers[] = {
    {"rootPage", &IndexStats::rootPage},
    {"depth", &IndexStats::depth},
    {"leafBuckets", &IndexStats::leafBuckets},
    {"nodes", &IndexStats::nodes},
    {"totalDuplicates", &IndexStats::totalDuplicates},
    {"maxDuplicates", &IndexStats::maxDuplicates},
    {"clusteringFactor", &IndexStats::clusteringFactor},
};
// storedSelectivity is a figure of its own, read back like the others; toJson(const Analysis&)
// also writes a computed "selectivity" beside it, so that key is taken.
const NumberField<IndexStats> IndexNumbers[] = {
    {"averageNodeLength", &IndexStats::averageNodeLength},
    {"averageKeyLength", &IndexStats::averageKeyLength},
    {"keyCompressionRatio", &IndexStats::keyCompressionRatio},
    {"averagePrefixLength", &IndexStats::averagePrefixLength},
    {"averageDataLength", &IndexStats::averageDataLength},
    {"clusteringRatio", &IndexStats::clusteringRatio},
    {"storedSelectivity", &IndexStats::storedSelectivity},
};

// The cast selects the constructor: where int64_t is long, QJsonValue could not choose between its
// int, qint64 and double forms.
QJsonValue value(const std::optional<int64_t>& v) { return v ? QJsonValue(qint64(*v)) : QJsonValue(); }
QJsonValue value(const std::optional<double>& v)
{
    // JSON has no infinity and no NaN, so both become null. In the figure tables such a value
    // reads back as unknown, while findingFromJson turns a null "figure" into infinity.
    return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue();
}
QJsonValue value(const std::optional<FillDistribution>& fill)
{
    if (!fill)
        return QJsonValue();
    QJsonArray a;
    for (int64_t pages : *fill)
        a.append(qint64(pages));
    return a;
}

// Taking the arrays by reference lets the compiler deduce their lengths NI and NN, so a new row in
// a table needs no count changed here.
template <typename S, size_t NI, size_t NN>
void writeFields(QJsonObject& o, const S& s, const IntegerField<S> (&integers)[NI], const NumberField<S> (&numbers)[NN])
{
    for (const auto& f : integers)
        o.insert(QLatin1String(f.name), value(s.*f.member));
    for (const auto& f : numbers)
        o.insert(QLatin1String(f.name), value(s.*f.member));
}

// Reading: every value is checked for its kind; a wrong one makes the document damaged.
const QJsonValue& member(const QJsonObject& o, const char* name, const QString& where, QJsonValue& holder)
{
    // QJsonObject::value returns by value, so the caller lends the holder that the returned
    // reference points to. The next call with the same holder overwrites it: use one value before
    // fetching another.
    holder = o.value(QLatin1String(name));
    // An undefined value means the key is absent; a key that is present with null passes, and the
    // callers decide whether null is allowed. arg() is applied to the literal alone, so a "%1"
    // inside a table's name in `where` is left as it is.
    if (holder.isUndefined())
        damaged(where + QStringLiteral(": \"%1\" is missing").arg(QLatin1String(name)));
    return holder;
}

QString text(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (!member(o, name, where, v).isString())
        damaged(where + QStringLiteral(": \"%1\" is no text").arg(QLatin1String(name)));
    return v.toString();
}

std::string stdText(const QJsonObject& o, const char* name, const QString& where)
{
    return text(o, name, where).toStdString();
}

// A text that is null when it is not known; "" then.
std::string optStdText(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (member(o, name, where, v).isNull())
        return {};
    // Goes through stdText so that a value that is neither null nor text, such as a number, is
    // still refused.
    return stdText(o, name, where);
}

// Null for a text that is empty only when it is not known: a name the report does not give,
// the server of an analysis of a report file.
QJsonValue textOrNull(const std::string& s) { return s.empty() ? QJsonValue() : QJsonValue(q(s)); }

// A field of the header page: its text as the report gives it, also an empty one; null when
// the report has no such line.
QJsonValue headerText(const Header& h, std::string_view key, const std::string& value)
{
    const QString wanted = QString::fromUtf8(key.data(), qsizetype(key.size()));
    // The raw lines decide whether the field was present, but the text returned is the caller's
    // value. Reading turns null and "" both into "", yet the restored fields let a second toJson
    // tell them apart again.
    for (const auto& field : h.fields)
        if (q(field.first).compare(wanted, Qt::CaseInsensitive) == 0)
            return q(value);
    return QJsonValue();
}

bool flag(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (!member(o, name, where, v).isBool())
        damaged(where + QStringLiteral(": \"%1\" is no true or false").arg(QLatin1String(name)));
    return v.toBool();
}

// JSON has one kind of number, so isDouble() holds for whole numbers too. `what` names the value
// in the message.
double number(const QJsonValue& v, const QString& what)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        damaged(what + QStringLiteral(" is no number"));
    return v.toDouble();
}

int64_t integer(const QJsonValue& v, const QString& what)
{
    const double d = number(v, what);
    // 9007199254740992 is 2^53, up to which a double holds every whole number exactly; the limit
    // also keeps the cast below within range. 12 passes, while 12.5 and -1 are refused.
    if (d != std::floor(d) || d < 0 || d > 9007199254740992.0)
        damaged(what + QStringLiteral(" is no whole number"));
    return static_cast<int64_t>(d);
}

// Three outcomes: a missing key is damage, null gives nullopt, and anything else must pass the
// checks of integer().
std::optional<int64_t> optInteger(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (member(o, name, where, v).isNull())
        return std::nullopt;
    return integer(v, where + QStringLiteral(": \"%1\"").arg(QLatin1String(name)));
}

std::optional<double> optNumber(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (member(o, name, where, v).isNull())
        return std::nullopt;
    return number(v, where + QStringLiteral(": \"%1\"").arg(QLatin1String(name)));
}

QJsonArray array(const QJsonObject& o, const char* name, const QString& where)
{
    QJsonValue v;
    if (!member(o, name, where, v).isArray())
        damaged(where + QStringLiteral(": \"%1\" is no list").arg(QLatin1String(name)));
    return v.toArray();
}

QJsonObject object(const QJsonValue& v, const QString& where)
{
    if (!v.isObject())
        damaged(where + QStringLiteral(" is no object"));
    return v.toObject();
}

std::optional<FillDistribution> readFill(const QJsonObject& o, const QString& where)
{
    QJsonValue v;
    if (member(o, "fill", where, v).isNull())
        return std::nullopt;
    // toArray() gives an empty array for any other kind of value, so the call is harmless before
    // the check, which then refuses both a wrong kind and a wrong length.
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != 5)
        damaged(where + QStringLiteral(": \"fill\" is no list of five numbers"));
    FillDistribution fill{};
    // The writer appends one number for each element of FillDistribution, so the 5 here and in the
    // check must follow that type if its length changes.
    for (qsizetype i = 0; i < 5; ++i)
        fill[size_t(i)] = integer(a[i], where + QStringLiteral(": \"fill\""));
    return fill;
}

// The counterpart of writeFields, run over the same tables. A missing figure is reported with its
// place, for example: table ORDERS: "records" is missing. On a throw the struct stays half filled,
// which does no harm as the callers fill local objects that are then dropped.
template <typename S, size_t NI, size_t NN>
void readFields(const QJsonObject& o, S& s, const IntegerField<S> (&integers)[NI], const NumberField<S> (&numbers)[NN],
                const QString& where)
{
    for (const auto& f : integers)
        s.*f.member = optInteger(o, f.name, where);
    for (const auto& f : numbers)
        s.*f.member = optNumber(o, f.name, where);
}

QJsonObject toJson(const Finding& f)
{
    QJsonObject o;
    o.insert(QStringLiteral("severity"), QString::fromUtf8(severityName(f.severity).data(), qsizetype(severityName(f.severity).size())));
    const std::string_view kind = findingKindName(f.kind);
    o.insert(QStringLiteral("kind"), QString::fromUtf8(kind.data(), qsizetype(kind.size())));
    // Derived from the finding for users of the JSON; findingFromJson does not read it.
    o.insert(QStringLiteral("object"), q(f.object()));
    o.insert(QStringLiteral("table"), textOrNull(f.table));   // null for a finding of the whole database
    o.insert(QStringLiteral("index"), textOrNull(f.index));
    o.insert(QStringLiteral("figure"), value(std::optional<double>(f.figure)));   // null for an infinite factor
    o.insert(QStringLiteral("threshold"), f.threshold);
    o.insert(QStringLiteral("figureText"), q(f.figureText));
    o.insert(QStringLiteral("thresholdText"), q(f.thresholdText));
    o.insert(QStringLiteral("advice"), q(f.advice));
    o.insert(QStringLiteral("statement"), f.statement.empty() ? QJsonValue() : QJsonValue(q(f.statement)));
    return o;
}

Finding findingFromJson(const QJsonObject& o, const QString& where)
{
    Finding f;
    const QString severity = text(o, "severity", where);
    // "warning" assigns nothing, so a new Finding must start out with that severity; any third
    // word is damage.
    if (severity == QLatin1String("critical"))
        f.severity = Severity::Critical;
    else if (severity != QLatin1String("warning"))
        damaged(where + QStringLiteral(": unknown severity \"%1\"").arg(severity));
    // Kinds are kept by name, not by number, so reordering the enum leaves kept files valid, while
    // renaming a kind makes the files that hold it unreadable.
    const std::optional<FindingKind> kind = findingKindNamed(stdText(o, "kind", where));
    if (!kind)
        damaged(where + QStringLiteral(": unknown kind of finding"));
    f.kind = *kind;
    f.table = optStdText(o, "table", where);
    f.index = optStdText(o, "index", where);
    // Null does not mean unknown here: value() wrote it for a factor that was not finite, so it
    // comes back as infinity.
    f.figure = optNumber(o, "figure", where).value_or(std::numeric_limits<double>::infinity());
    QJsonValue v;
    f.threshold = number(member(o, "threshold", where, v), where + QStringLiteral(": \"threshold\""));
    f.figureText = stdText(o, "figureText", where);
    f.thresholdText = stdText(o, "thresholdText", where);
    f.advice = stdText(o, "advice", where);
    if (!member(o, "statement", where, v).isNull())
        f.statement = stdText(o, "statement", where);
    return f;
}

// A dash is dropped and the letter after it raised: "some-long-name" becomes "someLongName". The
// result is the JSON key of a threshold, so renaming a threshold also changes its key, and the
// value kept under the old key is then passed over.
QString camelCase(std::string_view kebab)
{
    QString out;
    bool upper = false;
    for (char c : kebab) {
        if (c == '-') {
            upper = true;
            continue;
        }
        out += upper ? QChar(c).toUpper() : QChar(c);
        upper = false;
    }
    return out;
}

} // namespace

// 0 gives "1970-01-01T00:00:00Z". The closing Z makes the reader take the text as UTC, so a time
// in whole seconds survives writing and reading unchanged on a machine in any time zone.
QString isoUtc(int64_t secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC).toString(Qt::ISODate);
}

QJsonObject toJson(const Analysis& a)
{
    // The order of the inserts does not show in the output, because QJsonObject keeps its keys
    // sorted.
    QJsonObject doc;
    doc.insert(QStringLiteral("format"), QLatin1String(FormatName));
    doc.insert(QStringLiteral("version"), FormatVersion);
    doc.insert(QStringLiteral("server"), textOrNull(a.server));   // null: the local server, or a report file's
    doc.insert(QStringLiteral("database"), q(a.database));
    doc.insert(QStringLiteral("takenAt"), isoUtc(a.takenAt));
    doc.insert(QStringLiteral("source"), q(a.source));
    doc.insert(QStringLiteral("storedSelectivityRead"), a.storedSelectivityRead);

    QJsonObject thresholds;
    // info.value is a pointer to a member of Thresholds, so a threshold added to thresholdInfos()
    // is written and read without a change here.
    for (const ThresholdInfo& info : thresholdInfos())
        thresholds.insert(camelCase(info.name), a.thresholds.*info.value);
    doc.insert(QStringLiteral("thresholds"), thresholds);

    const Header& h = a.report.header;
    QJsonObject header;
    header.insert(QStringLiteral("database"), textOrNull(h.database));
    header.insert(QStringLiteral("executionTime"), textOrNull(h.executionTime));
    header.insert(QStringLiteral("odsVersion"), headerText(h, "ODS version", h.odsVersion));
    header.insert(QStringLiteral("creationDate"), headerText(h, "Creation date", h.creationDate));
    header.insert(QStringLiteral("attributes"), headerText(h, "Attributes", h.attributes));
    for (const auto& f : HeaderIntegers)
        header.insert(QLatin1String(f.name), value(h.*f.member));
    // A list of name and value pairs keeps the order of the lines and any name that occurs twice;
    // an object would sort the names and merge the doubles.
    QJsonArray fields;
    for (const auto& [name, text] : h.fields)
        fields.append(QJsonObject{{QStringLiteral("name"), q(name)}, {QStringLiteral("value"), q(text)}});
    header.insert(QStringLiteral("fields"), fields);
    doc.insert(QStringLiteral("header"), header);

    // Computed from the header figures above, so the reader has no need of it and skips it.
    const TransactionGaps g = transactionGaps(h);
    doc.insert(QStringLiteral("transactionGaps"),
               QJsonObject{{QStringLiteral("nextMinusOldestActive"), value(g.nextMinusOldestActive)},
                           {QStringLiteral("oldestActiveMinusOldest"), value(g.oldestActiveMinusOldest)},
                           {QStringLiteral("oldestSnapshotMinusOldest"), value(g.oldestSnapshotMinusOldest)},
                           {QStringLiteral("sweepInterval"), qint64(g.sweepInterval)}});

    QJsonArray notes;
    for (const std::string& note : a.report.notes)
        notes.append(q(note));
    doc.insert(QStringLiteral("report"), QJsonObject{{QStringLiteral("lines"), qint64(a.report.lines)},
                                                     {QStringLiteral("complete"), a.report.complete},
                                                     {QStringLiteral("hasRecordVersions"), a.report.hasRecordVersions},
                                                     {QStringLiteral("skippedLines"), qint64(a.report.skippedLines)},
                                                     {QStringLiteral("notes"), notes}});

    QJsonArray tables;
    for (const TableStats& t : a.report.tables) {
        QJsonObject table;
        table.insert(QStringLiteral("name"), q(t.name));
        table.insert(QStringLiteral("id"), qint64(t.id));
        writeFields(table, t, TableIntegers, TableNumbers);
        table.insert(QStringLiteral("fill"), value(t.fill));
        QJsonArray indexes;
        for (const IndexStats& i : t.indexes) {
            QJsonObject index;
            index.insert(QStringLiteral("name"), q(i.name));
            index.insert(QStringLiteral("id"), qint64(i.id));
            writeFields(index, i, IndexIntegers, IndexNumbers);
            index.insert(QStringLiteral("fill"), value(i.fill));
            // Computed from the index's other figures and therefore not read back; a new document
            // gets it afresh.
            index.insert(QStringLiteral("selectivity"), value(i.selectivity()));
            indexes.append(index);
        }
        table.insert(QStringLiteral("indexes"), indexes);
        tables.append(table);
    }
    doc.insert(QStringLiteral("tables"), tables);

    QJsonArray findings;
    for (const Finding& f : a.findings)
        findings.append(toJson(f));
    doc.insert(QStringLiteral("findings"), findings);
    // Counted from the same findings that were just written, so the two totals agree with the
    // list.
    const FindingCounts counts = countFindings(a.findings);
    doc.insert(QStringLiteral("warnings"), counts.warnings);
    doc.insert(QStringLiteral("critical"), counts.critical);
    return doc;
}

Analysis analysisFromJson(const QJsonObject& doc)
{
    const QString top = QStringLiteral("the analysis");
    QJsonValue v;
    // Checked before anything else, so that a foreign JSON object gets this plain message and not
    // a complaint about some missing key. A missing or non-text "format" gives an empty string and
    // fails here as well.
    if (doc.value(QStringLiteral("format")).toString() != QLatin1String(FormatName))
        damaged(QStringLiteral("it is no statistics analysis of Vigilo"));
    // integer() refuses a version that is text or a fraction before the comparison. Later and
    // earlier versions are refused alike.
    if (integer(member(doc, "version", top, v), QStringLiteral("its version")) != FormatVersion)
        damaged(QStringLiteral("it was written in another version of the format (%1)").arg(doc.value(QStringLiteral("version")).toDouble()));
    Analysis a;
    a.server = optStdText(doc, "server", top);
    a.database = stdText(doc, "database", top);
    const QDateTime taken = QDateTime::fromString(text(doc, "takenAt", top), Qt::ISODate);
    if (!taken.isValid())
        damaged(QStringLiteral("the time it was taken is no ISO 8601 time"));
    a.takenAt = taken.toSecsSinceEpoch();
    a.source = stdText(doc, "source", top);
    a.storedSelectivityRead = flag(doc, "storedSelectivityRead", top);

    const QJsonObject thresholds = object(member(doc, "thresholds", top, v), QStringLiteral("the thresholds"));
    // Walks the thresholds known to the program, not the keys of the document: an unknown key is
    // ignored, while a known one that holds no number is damage.
    for (const ThresholdInfo& info : thresholdInfos()) {
        const QString name = camelCase(info.name);
        if (thresholds.contains(name))   // one added later keeps its default
            a.thresholds.*info.value = number(thresholds.value(name), QStringLiteral("the threshold ") + name);
    }

    const QString where = QStringLiteral("the header");
    const QJsonObject header = object(member(doc, "header", top, v), where);
    // A reference into the result, so the header is filled in place, and holdsReport further down
    // sees the restored values through it.
    Header& h = a.report.header;
    h.database = optStdText(header, "database", where);
    h.executionTime = optStdText(header, "executionTime", where);
    h.odsVersion = optStdText(header, "odsVersion", where);
    h.creationDate = optStdText(header, "creationDate", where);
    h.attributes = optStdText(header, "attributes", where);
    for (const auto& f : HeaderIntegers)
        h.*f.member = optInteger(header, f.name, where);
    for (const QJsonValue& field : array(header, "fields", where)) {
        const QJsonObject f = object(field, QStringLiteral("a header field"));
        h.fields.emplace_back(stdText(f, "name", where), stdText(f, "value", where));
    }

    const QJsonObject report = object(member(doc, "report", top, v), QStringLiteral("the report"));
    a.report.lines = integer(member(report, "lines", top, v), QStringLiteral("the report's lines"));
    a.report.complete = flag(report, "complete", top);
    a.report.hasRecordVersions = flag(report, "hasRecordVersions", top);
    a.report.skippedLines = integer(member(report, "skippedLines", top, v), QStringLiteral("the skipped lines"));
    for (const QJsonValue& note : array(report, "notes", top)) {
        if (!note.isString())
            damaged(QStringLiteral("a note is no text"));
        a.report.notes.push_back(note.toString().toStdString());
    }

    // The tables have to be restored before holdsReport is derived below, as it looks at the
    // lines, the header and the tables: 120 lines and one table give true, 0 lines give false
    // whatever else is there.
    for (const QJsonValue& tv : array(doc, "tables", top)) {
        const QJsonObject t = object(tv, QStringLiteral("a table"));
        TableStats table;
        table.name = stdText(t, "name", QStringLiteral("a table"));
        // The name is read first because the messages for the rest of the table, and for its
        // indexes, carry it.
        const QString tw = QStringLiteral("table ") + q(table.name);
        table.id = integer(member(t, "id", tw, v), tw + QStringLiteral(": \"id\""));
        readFields(t, table, TableIntegers, TableNumbers, tw);
        table.fill = readFill(t, tw);
        for (const QJsonValue& iv : array(t, "indexes", tw)) {
            const QJsonObject i = object(iv, QStringLiteral("an index of ") + tw);
            IndexStats index;
            index.name = stdText(i, "name", tw);
            const QString iw = QStringLiteral("index ") + q(index.name);
            index.id = integer(member(i, "id", iw, v), iw + QStringLiteral(": \"id\""));
            readFields(i, index, IndexIntegers, IndexNumbers, iw);
            index.fill = readFill(i, iw);
            // The index is complete by now and not used again, so it is moved and its strings are
            // not copied.
            table.indexes.push_back(std::move(index));
        }
        a.report.tables.push_back(std::move(table));
    }
    // What the parser said of the report's text; a kept analysis was made of a report.
    a.report.holdsReport = a.report.lines > 0
        && (!h.database.empty() || !a.report.tables.empty() || !h.fields.empty());
    // The findings are taken as they were kept and not computed again from report and thresholds,
    // so a later change to the rules does not alter what an old analysis said.
    for (const QJsonValue& fv : array(doc, "findings", top))
        a.findings.push_back(findingFromJson(object(fv, QStringLiteral("a finding")), QStringLiteral("a finding")));
    return a;
}

// Written only; nothing here reads a comparison back. A figure unknown before or after is null,
// but the growth beside it is a number in each case, so users of the JSON must look at the two
// figures to tell an unknown change from none.
QJsonObject toJson(const Comparison& c)
{
    QJsonArray tables;
    for (const TableChange& t : c.tables)
        tables.append(QJsonObject{{QStringLiteral("table"), q(t.table)},
                                  {QStringLiteral("dataPagesBefore"), value(t.dataPagesBefore)},
                                  {QStringLiteral("dataPagesAfter"), value(t.dataPagesAfter)},
                                  {QStringLiteral("dataPagesGrowth"), qint64(t.dataPagesGrowth())},
                                  {QStringLiteral("versionsBefore"), value(t.versionsBefore)},
                                  {QStringLiteral("versionsAfter"), value(t.versionsAfter)},
                                  {QStringLiteral("versionsGrowth"), qint64(t.versionsGrowth())}});
    // Both lists use the same form for a finding as the analysis itself, through toJson(const
    // Finding&).
    QJsonArray added, resolved;
    for (const Finding& f : c.newFindings)
        added.append(toJson(f));
    for (const Finding& f : c.resolvedFindings)
        resolved.append(toJson(f));
    return QJsonObject{{QStringLiteral("previousTakenAt"), isoUtc(c.previousTakenAt)},
                       {QStringLiteral("tables"), tables},
                       {QStringLiteral("newFindings"), added},
                       {QStringLiteral("resolvedFindings"), resolved}};
}

} // namespace analysis
