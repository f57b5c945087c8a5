#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
}

namespace fb {

class Attachment;
class Transaction;

namespace detail {
// How the statement's handles are given back: a statement is freed, a cursor closed, and
// either is only released when the server refuses; metadata is released.
struct FreeStatement {
    void operator()(Firebird::IStatement* statement) const noexcept;
};
struct CloseCursor {
    void operator()(Firebird::IResultSet* cursor) const noexcept;
};
struct ReleaseMetadata {
    void operator()(Firebird::IMessageMetadata* metadata) const noexcept;
};
} // namespace detail

// A prepared DSQL statement with positional parameters and a forward-only cursor.
//
//   Statement q(tr, "select rdb$relation_name from rdb$relations where rdb$system_flag = ?");
//   q.bind(0, 0);
//   for (q.execute(); q.fetch();) names.push_back(q.trimmed(0));
//
// Columns of any type can be read as text; blobs are read whole when a column is read.
class Statement {
public:
    Statement(Transaction& tr, const std::string& sql, unsigned dialect = 3);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters, counted from 0. Unbound parameters are NULL.
    Statement& bind(size_t index, std::nullptr_t);
    Statement& bind(size_t index, int64_t value);
    Statement& bind(size_t index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(size_t index, double value);
    Statement& bind(size_t index, const std::string& value);
    Statement& bind(size_t index, const char* value) { return bind(index, std::string(value)); }
    size_t parameterCount() const;

    // Runs the statement; a statement with a result set opens its cursor.
    void execute();
    // Moves to the next row; false at the end. A statement without a cursor that
    // returns values (EXECUTE PROCEDURE) yields them as its one row.
    bool fetch();
    void closeCursor();

    bool hasCursor() const;

    // Columns of the result, counted from 0.
    unsigned columnCount() const;
    std::string columnName(unsigned i) const;    // the field name
    std::string columnAlias(unsigned i) const;   // the name the result gives the column
    std::string columnRelation(unsigned i) const;
    int columnType(unsigned i) const;            // SQL type code without the nullable bit
    int columnScale(unsigned i) const;

    bool isNull(unsigned i) const;
    std::string text(unsigned i) const;            // NULL gives ""
    std::string trimmed(unsigned i) const;         // text without trailing blanks
    std::optional<std::string> optText(unsigned i) const;
    int64_t integer(unsigned i) const;             // NULL gives 0; scaled numbers are not rescaled
    std::optional<int64_t> optInteger(unsigned i) const;
    double number(unsigned i) const;               // numeric value with its scale applied

private:
    using Param = std::variant<std::monostate, int64_t, double, std::string>;
    void buildInput();
    const unsigned char* field(unsigned i) const;
    std::string readBlob(const unsigned char* quad) const;

    using Metadata = std::unique_ptr<Firebird::IMessageMetadata, detail::ReleaseMetadata>;

    Transaction* m_tr;
    // Declared in the order they are taken, so that they are given back the other way round.
    std::unique_ptr<Firebird::IStatement, detail::FreeStatement> m_stmt;
    std::unique_ptr<Firebird::IResultSet, detail::CloseCursor> m_cursor;
    Metadata m_inMeta;   // describes m_inBuf
    Metadata m_outMeta;
    std::vector<Param> m_params;
    std::vector<unsigned char> m_inBuf;
    std::vector<unsigned char> m_outBuf;
    bool m_pendingRow = false;   // execute() without cursor filled m_outBuf
    bool m_executed = false;
};

// Runs one statement without parameters and result (DDL, SET GENERATOR, ...).
void executeImmediate(Transaction& tr, const std::string& sql, unsigned dialect = 3);

// Removes trailing blanks (system table names are CHAR columns padded with blanks).
std::string trimRight(std::string s);

} // namespace fb
