#pragma once

#include <cstdint>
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

    Transaction* m_tr;
    Firebird::IStatement* m_stmt = nullptr;
    Firebird::IResultSet* m_cursor = nullptr;
    Firebird::IMessageMetadata* m_inMeta = nullptr;   // describes m_inBuf
    Firebird::IMessageMetadata* m_outMeta = nullptr;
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
