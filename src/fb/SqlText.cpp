/*
 * Prepares text for SQL statements and finds its way through statements already written. Names and
 * values are quoted by doubling the quote character inside them, with two sorted keyword lists
 * deciding which plain names need quotes. Statement text is walked from left to right with one
 * scanner that measures a literal, quoted name or comment at a position, so that quotes and dashes
 * inside one are not taken for the start of another. The functions keep no state between calls;
 * positions and lengths count bytes.
 */
#include "fb/SqlText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fb {

namespace {

// The keywords of the Firebird 3 SQL parser, reserved and non-reserved, sorted.
// Quoting a non-reserved keyword is never wrong and keeps names safe in every context.
constexpr std::array Keywords = std::to_array<std::string_view>({
    "ABS", "ABSOLUTE", "ACCENT", "ACOS", "ACOSH", "ACTION", "ACTIVE", "ADD", "ADMIN", "AFTER", "ALL",
    "ALTER", "ALWAYS", "AND", "ANY", "AS", "ASC", "ASCENDING", "ASCII_CHAR", "ASCII_VAL", "ASIN", "ASINH",
    "AT", "ATAN", "ATAN2", "ATANH", "AUTO", "AUTONOMOUS", "AVG", "BACKUP", "BEFORE", "BEGIN", "BETWEEN",
    "BIGINT", "BIN_AND", "BIN_NOT", "BIN_OR", "BIN_SHL", "BIN_SHR", "BIN_XOR", "BIT_LENGTH", "BLOB",
    "BLOCK", "BODY", "BOOLEAN", "BOTH", "BREAK", "BY", "CALLER", "CASCADE", "CASE", "CAST", "CEIL",
    "CEILING", "CHAR", "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHAR_TO_UUID", "CHECK", "CLOSE",
    "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMENT", "COMMIT", "COMMITTED", "COMMON", "COMPUTED",
    "CONDITIONAL", "CONNECT", "CONSTRAINT", "CONTAINING", "CONTINUE", "CORR", "COS", "COSH", "COT",
    "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CSTRING", "CURRENT", "CURRENT_CONNECTION",
    "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION",
    "CURRENT_USER", "CURSOR", "DATA", "DATABASE", "DATE", "DATEADD", "DATEDIFF", "DAY", "DDL", "DEC",
    "DECIMAL", "DECLARE", "DECODE", "DECRYPT", "DEFAULT", "DELETE", "DELETING", "DENSE_RANK", "DESC",
    "DESCENDING", "DESCRIPTOR", "DETERMINISTIC", "DIFFERENCE", "DISCONNECT", "DISTINCT", "DO", "DOMAIN",
    "DOUBLE", "DROP", "ELSE", "ENCRYPT", "END", "ENGINE", "ENTRY_POINT", "ESCAPE", "EXCEPTION", "EXECUTE",
    "EXISTS", "EXIT", "EXP", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILE", "FILTER", "FIRST",
    "FIRSTNAME", "FIRST_VALUE", "FLOAT", "FLOOR", "FOR", "FOREIGN", "FREE_IT", "FROM", "FULL", "FUNCTION",
    "GDSCODE", "GENERATED", "GENERATOR", "GEN_ID", "GEN_UUID", "GLOBAL", "GRANT", "GRANTED", "GROUP",
    "HASH", "HAVING", "HOUR", "IDENTITY", "IF", "IGNORE", "IIF", "IN", "INACTIVE", "INCREMENT", "INDEX",
    "INNER", "INPUT_TYPE", "INSENSITIVE", "INSERT", "INSERTING", "INT", "INTEGER", "INTO", "IS",
    "ISOLATION", "JOIN", "KEY", "LAG", "LAST", "LASTNAME", "LAST_VALUE", "LEAD", "LEADING", "LEAVE",
    "LEFT", "LENGTH", "LEVEL", "LIKE", "LIMBO", "LINGER", "LIST", "LN", "LOCALTIME", "LOCALTIMESTAMP",
    "LOCK", "LOG", "LOG10", "LONG", "LOWER", "LPAD", "MANUAL", "MAPPING", "MATCHED", "MATCHING", "MAX",
    "MAXVALUE", "MERGE", "MIDDLENAME", "MILLISECOND", "MIN", "MINUTE", "MINVALUE", "MOD", "MODULE_NAME",
    "MONTH", "NAME", "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NTH_VALUE", "NULL",
    "NULLIF", "NULLS", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OPTION", "OR",
    "ORDER", "OS_NAME", "OUTER", "OUTPUT_TYPE", "OVER", "OVERFLOW", "OVERLAY", "PACKAGE", "PAD", "PAGE",
    "PAGES", "PAGE_SIZE", "PARAMETER", "PARTITION", "PASSWORD", "PI", "PLACING", "PLAN", "PLUGIN",
    "POSITION", "POST_EVENT", "POWER", "PRECISION", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES",
    "PROCEDURE", "PROTECTED", "RAND", "RANK", "RDB$DB_KEY", "RDB$GET_CONTEXT", "RDB$RECORD_VERSION",
    "RDB$SET_CONTEXT", "READ", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES",
    "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX",
    "REGR_SXY", "REGR_SYY", "RELATIVE", "RELEASE", "REPLACE", "REQUESTS", "RESERV", "RESERVING",
    "RESTART", "RESTRICT", "RETAIN", "RETURN", "RETURNING", "RETURNING_VALUES", "RETURNS", "REVERSE",
    "REVOKE", "RIGHT", "ROLE", "ROLLBACK", "ROUND", "ROW", "ROWS", "ROW_COUNT", "ROW_NUMBER", "RPAD",
    "SAVEPOINT", "SCALAR_ARRAY", "SCHEMA", "SCROLL", "SECOND", "SEGMENT", "SELECT", "SENSITIVE",
    "SEQUENCE", "SERVERWIDE", "SET", "SHADOW", "SHARED", "SIGN", "SIMILAR", "SIN", "SINGULAR", "SINH",
    "SIZE", "SKIP", "SMALLINT", "SNAPSHOT", "SOME", "SORT", "SOURCE", "SPACE", "SQLCODE", "SQLSTATE",
    "SQRT", "STABILITY", "START", "STARTING", "STARTS", "STATEMENT", "STATISTICS", "STDDEV_POP",
    "STDDEV_SAMP", "SUBSTRING", "SUB_TYPE", "SUM", "SUSPEND", "TABLE", "TAGS", "TAN", "TANH", "TEMPORARY",
    "THEN", "TIME", "TIMEOUT", "TIMESTAMP", "TO", "TRAILING", "TRANSACTION", "TRIGGER", "TRIM", "TRUE",
    "TRUNC", "TRUSTED", "TWO_PHASE", "TYPE", "UNCOMMITTED", "UNDO", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPDATING", "UPPER", "USAGE", "USER", "USING", "UUID_TO_CHAR", "VALUE", "VALUES", "VARCHAR",
    "VARIABLE", "VARYING", "VAR_POP", "VAR_SAMP", "VIEW", "WAIT", "WEEK", "WEEKDAY", "WHEN", "WHERE",
    "WHILE", "WITH", "WORK", "WRITE", "YEAR", "YEARDAY",
});

// The binary search in isKeyword() needs this order; a misplaced word could be missed and its name
// left unquoted. The order is by character code, where "_" comes after the capital letters, so
// "CHARACTER" stands before "CHAR_LENGTH".
static_assert(std::is_sorted(Keywords.begin(), Keywords.end()), "the keyword list must stay sorted");

// The keywords that the parsers of Firebird 4 and 5 know besides those, sorted (4.0 dropped
// DESCRIPTOR and SUBSTRING, which stay quoted: that is never wrong).
constexpr std::array LaterKeywords = std::to_array<std::string_view>({
    "BASE64_DECODE", "BASE64_ENCODE", "BINARY", "BIND", "BLOBID", "BLOB_APPEND", "CLEAR", "COMPARE_DECFLOAT",
    "CONNECTIONS", "CONSISTENCY", "COUNTER", "CRYPT_HASH", "CTR_BIG_ENDIAN", "CTR_LENGTH",
    "CTR_LITTLE_ENDIAN", "CUME_DIST", "DEBUG", "DECFLOAT", "DEFINER", "DISABLE", "ENABLE", "EXCESS",
    "EXCLUDE", "EXTENDED", "FIRST_DAY", "FOLLOWING", "HEX_DECODE", "HEX_ENCODE", "IDLE", "INCLUDE", "INT128",
    "INVOKER", "IV", "LAST_DAY", "LATERAL", "LEGACY", "LIFETIME", "LOCAL", "LOCKED", "LPARAM", "MAKE_DBKEY",
    "MESSAGE", "MODE", "NATIVE", "NORMALIZE_DECFLOAT", "NTILE", "NUMBER", "OLDEST", "OPTIMIZE", "OTHERS",
    "OVERRIDING", "PERCENT_RANK", "PKCS_1_5", "POOL", "PRECEDING", "PRIVILEGE", "PUBLICATION", "QUANTIZE",
    "QUARTER", "RANGE", "RDB$ERROR", "RDB$GET_TRANSACTION_CN", "RDB$RESET_CONTEXT", "RDB$ROLE_IN_USE",
    "RDB$SYSTEM_PRIVILEGE", "RESET", "RESETTING", "RSA_DECRYPT", "RSA_ENCRYPT", "RSA_PRIVATE", "RSA_PUBLIC",
    "RSA_SIGN_HASH", "RSA_VERIFY_HASH", "SALT_LENGTH", "SECURITY", "SESSION", "SIGNATURE", "SQL", "SYSTEM",
    "TARGET", "TEMP", "TIES", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TIMEZONE_NAME", "TOTALORDER", "TRAPS",
    "UNBOUNDED", "UNICODE_CHAR", "UNICODE_VAL", "VARBINARY", "WINDOW", "WITHOUT", "ZONE",
});

// Each list is searched on its own, so each has to be sorted by itself; a new word goes into its
// alphabetical place in one of them.
static_assert(std::is_sorted(LaterKeywords.begin(), LaterKeywords.end()), "the keyword list must stay sorted");

// Tells whether a name can stand without quotes, keywords aside. Lower-case letters fail because
// the server folds unquoted names to upper case: abc would be looked up as ABC. The ranges are
// compared directly and not through the character class functions, so the locale has no influence
// and bytes beyond ASCII fail. A leading digit, "_" or "$" fails as well, and so does the empty
// name.
bool plainName(std::string_view name)
{
    if (name.empty() || name[0] < 'A' || name[0] > 'Z')
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// The match is exact, so the word has to be in upper case: "select" is not found. An engineMajor
// below 4, which includes the 0 of an unknown version, leaves out the later list: "LOCAL" is a
// keyword for 4 but not for 3.
bool isKeyword(std::string_view word, int engineMajor)
{
    return std::binary_search(Keywords.begin(), Keywords.end(), word)
        || (engineMajor >= 4 && std::binary_search(LaterKeywords.begin(), LaterKeywords.end(), word));
}

std::string quoteIdentifier(std::string_view name, int dialect, int engineMajor)
{
    // Below dialect 3 double quotes do not delimit names, so the name is returned unchanged
    // whatever it holds. In dialect 3 ORDERS stays bare, while ORDER is quoted as a keyword and
    // Orders for its lower-case letters.
    if (dialect < 3 || (plainName(name) && !isKeyword(name, engineMajor)))
        return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled so that it does not end the name early: A"b becomes
        // "A""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// O'Brien becomes 'O''Brien', and empty text becomes ''. Other bytes, backslashes and line breaks
// among them, are copied as they are, since an ordinary SQL literal has no escape but the doubled
// quote.
std::string quoteLiteral(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// A break ends a line and does not open another, so "a\r\n\nb\n" gives "a", "" and "b", and empty
// text gives no lines. A last line without a break is kept too.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        pos = next;
    }
    return lines;
}

// Shortens the text to at most the given number of characters without splitting one, and returns
// whether anything was cut. Text that holds exactly that many is left alone and gives false.
bool cutUtf8(std::string& text, size_t chars)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb" (61 C3 A9
        // 62) and 2 characters, the count reaches 2 after C3, A9 is passed over, and the cut falls
        // at index 3, before "b".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == chars) {
            text.resize(i);
            return true;
        }
    }
    return false;
}

// Gives the length in bytes of the literal, quoted name or comment that starts at pos, or 0 when
// none starts there; a caller then has to step on by itself or it would loop forever. The position
// must not lie inside such a piece, because a closing quote would be read as an opening one. A
// piece that is not closed reaches to the end of the text.
size_t quotedOrCommentLength(std::string_view text, size_t pos)
{
    const size_t n = text.size();
    if (pos >= n)
        return 0;
    auto until = [&](std::string_view close, size_t from) {
        size_t at = text.find(close, from);
        return (at == std::string_view::npos ? n : at + close.size()) - pos;
    };
    const char c = text[pos];
    if (c == '-' && pos + 1 < n && text[pos + 1] == '-') {
        // The line break is left out of the comment, so the text behind the comment starts with it
        // and a caller can tell whether the comment was ended.
        size_t eol = text.find('\n', pos);
        return (eol == std::string_view::npos ? n : eol) - pos;
    }
    if (c == '/' && pos + 1 < n && text[pos + 1] == '*')
        return until("*/", pos + 2);
    // A "q" at the end of a longer word does not open this form: in seq'x' the letter before it
    // rules it out, and the quote is then scanned as an ordinary literal. The length test makes
    // sure that a delimiter follows the quote.
    if ((c == 'q' || c == 'Q') && pos + 2 < n && text[pos + 1] == '\''
        && (pos == 0 || !(std::isalnum(static_cast<unsigned char>(text[pos - 1])) || text[pos - 1] == '_'
                          || text[pos - 1] == '$'))) {
        // q'<d>...<d>' with the pairs (), [], {}, <> closing each other
        char open = text[pos + 2];
        // The literal ends where the closing delimiter and a quote stand together, so quotes
        // inside need no doubling: q'{it's}' is one literal of 9 bytes.
        char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
        return until(std::string{close, '\''}, pos + 3);
    }
    if (c == '\'' || c == '"') {
        for (size_t i = pos + 1; i < n; ++i) {
            if (text[i] != c)
                continue;
            // A doubled quote is part of the content, and both characters are skipped: 'a''b' is
            // one piece of 6 bytes, not two of 3.
            if (i + 1 < n && text[i + 1] == c) {
                ++i;
                continue;
            }
            return i + 1 - pos;
        }
        return n - pos;
    }
    return 0;
}

WordSpan wordSpan(std::string_view text)
{
    WordSpan span{text.size(), text.size()};
    bool any = false;
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        size_t length = quotedOrCommentLength(text, pos);
        // A lone minus or slash has length 0 and so counts as part of the statement; a positive
        // length at one of these characters can come from a comment alone.
        const bool comment = length > 0 && (c == '-' || c == '/');
        if (length == 0)
            length = 1;
        if (!comment) {
            if (!any)
                span.begin = pos;
            any = true;
            // The end moves with each piece that is not a comment, so trailing blanks and comments
            // stay outside without a second pass from the back.
            span.end = pos + length;
        }
        pos += length;
    }
    return span;
}

// Text appended on the same line would become part of such a comment, so a caller needs to know
// before it adds any. "a -- b" gives true; "a -- b\n" gives false, as the break lies behind the
// comment, and so does '-- b' in quotes, which is skipped as one literal.
bool endsInLineComment(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        size_t length = quotedOrCommentLength(text, pos);
        // The first character tells the two kinds of comment apart: an unclosed block comment also
        // reaches the end of the text but starts with a slash.
        if (length > 0 && text[pos] == '-' && pos + length == text.size())
            return true;
        pos += length > 0 ? length : 1;
    }
    return false;
}

// Takes off spaces, tabs and line break characters at both ends and leaves those inside; other
// white space, such as a form feed, stays. Once a first character is found a last one exists too,
// so the length is at least 1.
std::string trimmedText(std::string_view text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace fb
