#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fb {

class Attachment;
class Transaction;

// The kinds of DDL the metadata view shows.
enum class MetadataKind {
    Database,            // the script of the whole database
    Domains,
    Table,               // one table, named by the object name
    Views,
    StoredProcedures,
    ExternalFunctions,
    Generators,
    Exceptions,
    BlobFilters,
    Roles,
    Triggers,
    ForeignKeys,
    Indexes,
};

// Extra parts of an extraction.
struct ExtractOptions {
    bool grants = false;  // one table: its GRANT statements after the CREATE TABLE
    // The whole database: its secondary files and shadows as statements, not as comments. They
    // name the paths of the server the database was read from, and apply only where those
    // exist; run on that server beside the original they would reach for the original's files.
    bool databaseFiles = false;
};

// Produces the DDL of a database's objects as text lines, reading the system tables of
// an open attachment with a few set-wise queries per kind of object.
//
//   fb::Extract extract(attachment);
//   extract.extractObject(fb::MetadataKind::Table, "CUSTOMER", {.grants = true});
//   for (const std::string& line : extract.items()) ...
//
// The whole-database script runs in isql on an empty database and rebuilds the database's
// structure: objects come in an order that loads, PSQL stands between SET TERM lines.
// Names are quoted where the database's dialect needs it; texts are UTF-8.
class Extract {
public:
    explicit Extract(Attachment& attachment);

    // The transaction to read in. Without one (or when it is not active) each extraction
    // starts its own read-only transaction and commits it at the end.
    void setTransaction(Transaction* transaction) { m_transaction = transaction; }

    // Called now and then while an extraction runs: after each query the catalogue is read with
    // (and every few hundred rows of a long one), and after each family of objects is written,
    // with the number of lines written so far (0 while the catalogue is read). An exception it
    // throws ends the extraction: it leaves extractObject, every statement and the extraction's
    // own transaction are given back, the attachment stays usable and the items stay empty.
    void setProgress(std::function<void(size_t linesSoFar)> progress) { m_progress = std::move(progress); }

    // Clears the items, then extracts the objects of the kind. The object name names the
    // table for MetadataKind::Table and is ignored otherwise. Errors of the server leave
    // as fb::Error; a table that does not exist gives no lines.
    void extractObject(MetadataKind kind, const std::string& objectName = {}, ExtractOptions options = {});

    const std::vector<std::string>& items() const { return m_items; }

private:
    Attachment& m_attachment;
    Transaction* m_transaction = nullptr;
    std::function<void(size_t)> m_progress;
    std::vector<std::string> m_items;
};

// The name of a kind as vigilo-cli spells it ("database", "domains", "table", "views",
// "procedures", "functions", "generators", "exceptions", "filters", "roles", "triggers",
// "foreign-keys", "indexes"), and back; parseMetadataKind throws fb::Error for other names.
const char* metadataKindName(MetadataKind kind);
MetadataKind parseMetadataKind(const std::string& name);

} // namespace fb
