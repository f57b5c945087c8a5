#pragma once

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

    // Clears the items, then extracts the objects of the kind. The object name names the
    // table for MetadataKind::Table and is ignored otherwise. Errors of the server leave
    // as fb::Error; a table that does not exist gives no lines.
    void extractObject(MetadataKind kind, const std::string& objectName = {}, ExtractOptions options = {});

    const std::vector<std::string>& items() const { return m_items; }

private:
    Attachment& m_attachment;
    Transaction* m_transaction = nullptr;
    std::vector<std::string> m_items;
};

// The name of a kind as vigilo-cli spells it ("database", "domains", "table", "views",
// "procedures", "functions", "generators", "exceptions", "filters", "roles", "triggers",
// "foreign-keys", "indexes"), and back; parseMetadataKind throws fb::Error for other names.
const char* metadataKindName(MetadataKind kind);
MetadataKind parseMetadataKind(const std::string& name);

} // namespace fb
