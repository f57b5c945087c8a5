// Data types and the database-wide objects: the database, mappings, character sets,
// collations, sequences, exceptions, blob filters, roles.
#include "fb/ExtractWriter.h"

namespace fb::extract {

// Builds the declaration in the order base type, array bounds, segment size, character set. Null
// or empty dims mean no array, and withCharset false leaves the character set out even where it
// differs from the database's default.
std::string Writer::typeText(const FieldType& t, const std::vector<ArrayBound>* dims, bool withCharset) const
{
    std::string s;
    auto numeric = [&](int defaultPrecision) {
        // A precision of zero means none is stored, so the widest one that fits the storage type
        // is passed in as default. The stored scale is negative: a SMALLINT with scale -2 and no
        // precision becomes NUMERIC(4, 2), and with sub-type 2 DECIMAL(4, 2).
        int precision = t.precision > 0 ? t.precision : defaultPrecision;
        std::string name = t.subType == 2 ? "DECIMAL" : "NUMERIC";
        return name + "(" + std::to_string(precision) + ", " + std::to_string(-t.scale) + ")";
    };
    // Firebird 4 and later declare strings of bytes as BINARY and VARBINARY: of character set
    // OCTETS and sub-type 1, where CHARACTER SET OCTETS alone gives sub-type 0.
    const bool binary = c.database.structure.engineMajor >= 4 && t.charsetId == OctetsCharset && t.subType == 1
                     && (t.type == TypeChar || t.type == TypeVarchar);
    auto length = [&]() {
        // SQL declares lengths in characters, while t.length counts bytes. Without a stored
        // character length, 40 bytes in a character set of 4 bytes per character give (10). An
        // unknown or absent character set counts as one byte per character.
        int n = t.charLength ? *t.charLength : t.length / bytesPerChar(t);
        return "(" + std::to_string(n) + ")";
    };
    switch (t.type) {
    case TypeSmallint:
        // A sub-type of 1 or 2 marks a declared NUMERIC or DECIMAL even at scale 0. A negative
        // scale alone is enough too, since a plain integer type would lose the decimals. The three
        // wider integer types follow the same rule.
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(4) : "SMALLINT";
        break;
    case TypeInteger:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(9) : "INTEGER";
        break;
    case TypeBigint:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(18) : "BIGINT";
        break;
    case TypeInt128:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(38) : "INT128";
        break;
    case TypeDecfloat16: s = "DECFLOAT(16)"; break;
    case TypeDecfloat34: s = "DECFLOAT(34)"; break;
    case TypeTimeTz: s = "TIME WITH TIME ZONE"; break;
    case TypeTimestampTz: s = "TIMESTAMP WITH TIME ZONE"; break;
    case TypeQuad: s = "QUAD"; break;
    case TypeFloat: s = "FLOAT"; break;
    case TypeDFloat:
    // In dialect 1 a NUMERIC or DECIMAL of more than 9 digits is stored as a double, so the scale
    // is what tells it from a plain DOUBLE PRECISION.
    case TypeDouble: s = t.scale < 0 ? numeric(15) : "DOUBLE PRECISION"; break;
    case TypeDate: s = "DATE"; break;
    case TypeTime: s = "TIME"; break;
    case TypeTimestamp: s = "TIMESTAMP"; break;
    case TypeBoolean: s = "BOOLEAN"; break;
    case TypeChar: s = (binary ? "BINARY" : "CHAR") + length(); break;
    case TypeVarchar: s = (binary ? "VARBINARY" : "VARCHAR") + length(); break;
    case TypeCstring: s = "CSTRING" + length(); break;
    case TypeBlob: s = "BLOB SUB_TYPE " + blobSubtypeText(t.subType); break;
    case TypeBlobId: s = "BLOB"; break;
    default:
        // Stops the extraction with the type's code in the message, rather than write a script
        // with a column of the wrong type.
        throw Error(0, "The database holds a data type this program does not know (" + std::to_string(t.type) + ")");
    }
    if (dims && !dims->empty()) {
        s += "[";
        for (size_t i = 0; i < dims->size(); ++i) {
            if (i)
                s += ", ";
            const ArrayBound& b = (*dims)[i];
            // A lower bound of 1 is SQL's default and is left out: bounds 1 to 5 and 0 to 3 come
            // out as [5, 0:3].
            s += b.lower == 1 ? std::to_string(b.upper) : std::to_string(b.lower) + ":" + std::to_string(b.upper);
        }
        s += "]";
    }
    if (t.type == TypeBlob && t.segmentLength > 0)
        s += " SEGMENT SIZE " + std::to_string(t.segmentLength);
    // The clause is left out where the character set is the database's default, which works
    // because database() sets that same default at the start of its part. BINARY and VARBINARY
    // imply OCTETS and take no clause. An id missing from the catalogue gives an empty name and no
    // clause.
    if (withCharset && isTextType(t) && t.charsetId && !binary) {
        std::string cs = charsetName(*t.charsetId);
        if (!cs.empty() && cs != c.database.defaultCharset)
            s += " CHARACTER SET " + q(cs);
    }
    return s;
}

std::string Writer::blobSubtypeText(int subType) const
{
    if (subType == 0)
        return "BINARY";
    if (subType == 1)
        return "TEXT";
    // A name the database gave the subtype, where the parser takes it: a plain word. The
    // whole-database script makes the names before it uses them.
    for (const BlobSubtypeName& t : c.database.blobSubtypes)
        if (t.subType == subType && quoteIdentifier(t.name, 3) == t.name)
            return t.name;
    // Subtypes without a name, or whose name would need quotes, are written as their number, which
    // is valid with or without a row in RDB$TYPES.
    return std::to_string(subType);
}

void Writer::statement(std::string text)
{
    // Trailing blanks go first, so that the terminator follows the last word. This also comes
    // before the search for carriage returns: a text that merely ends in CR LF is written plainly,
    // and one with a CR further inside goes through executeStatement().
    size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (text.find('\r') != std::string::npos) {
        executeStatement(text);
        return;
    }
    if (endsInLineComment(text))
        text += '\n';
    line(text + m_term);
}

// Writes a block that rebuilds the text in the variable S from literals joined with CR and LF
// variables, then runs S. The text "A", CR, LF, "B" becomes S = S || 'A' || CR || LF; followed by
// S = S || 'B';
void Writer::executeStatement(const std::string& text)
{
    // The caller may already be inside a SET TERM ^ section. The terminator is then left as it is,
    // both here and at the end, so that the caller's own resetTerm() still matches.
    const bool ownTerm = m_term != '^';
    line("-- The next statement holds carriage returns (Windows line ends), which isql drops from what");
    line("-- it reads: it is put together here with them and run by EXECUTE STATEMENT.");
    if (ownTerm)
        setTerm();
    // The block runs in a transaction that sees everything made so far.
    line("COMMIT^");
    line("EXECUTE BLOCK AS");
    // S is a blob because a long procedure or view source can exceed what a VARCHAR holds.
    line("  DECLARE S BLOB SUB_TYPE TEXT CHARACTER SET UTF8 = '';");
    line("  DECLARE CR CHAR(1);");
    line("  DECLARE LF CHAR(1);");
    line("BEGIN");
    line("  CR = ASCII_CHAR(13);");
    line("  LF = ASCII_CHAR(10);");
    // One assignment for each line of the text, with its line end; long lines in pieces.
    constexpr size_t Piece = 2000;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        const bool last = eol == std::string::npos;
        // The row leaves out its line feed but keeps its carriage returns, which the inner loop
        // cuts out wherever they stand, not just at the end of the line.
        std::string_view row(text.data() + pos, (last ? text.size() : eol) - pos);
        std::string expr;
        auto add = [&](const std::string& part) { expr += (expr.empty() ? "" : " || ") + part; };
        size_t from = 0;
        while (from < row.size()) {
            size_t cr = row.find('\r', from);
            std::string_view run = row.substr(from, (cr == std::string_view::npos ? row.size() : cr) - from);
            while (!run.empty()) {
                size_t take = std::min(run.size(), Piece);
                // Bytes of the form 10xxxxxx continue a UTF-8 character. While the next piece
                // would start with one, the cut moves back: a two-byte character at offsets 1999
                // and 2000 makes the piece 1999 bytes long.
                while (take < run.size() && (static_cast<unsigned char>(run[take]) & 0xC0) == 0x80)
                    --take;   // a piece ends between characters, never inside one
                // The length is tested before a piece is added, so one assignment may exceed Piece
                // by that piece with its quotes and operators. Starting a new assignment keeps a
                // long source line from growing into one huge expression.
                if (!expr.empty() && expr.size() > Piece) {
                    line("  S = S || " + expr + ";");
                    expr.clear();
                }
                add(quoteLiteral(run.substr(0, take)));
                run.remove_prefix(take);
            }
            if (cr == std::string_view::npos)
                break;
            add("CR");
            from = cr + 1;
        }
        // The last line had no line feed in the source, so it gets none here and S ends up equal
        // to the text.
        if (!last)
            add("LF");
        if (!expr.empty())
            line("  S = S || " + expr + ";");
        pos = last ? text.size() : eol + 1;
    }
    line("  EXECUTE STATEMENT S;");
    line("END^");
    // What the block made becomes visible to later statements with this commit. It is written out
    // because isql's automatic commit is for DDL statements, and EXECUTE BLOCK is not one.
    line("COMMIT^");
    if (ownTerm)
        resetTerm();
}

void Writer::database(bool withFiles)
{
    // The dialect comes first because q() quotes names for this dialect throughout the script.
    line("SET SQL DIALECT " + std::to_string(m_dialect) + ";");
    blank();
    // CREATE DATABASE is written as a comment, for reference: the script runs in a database that
    // exists already, and the ALTER DATABASE statements after it carry over the settings.
    std::string create = "/* CREATE DATABASE " + quoteLiteral(c.database.fileName);
    if (c.database.pageSize > 0)
        create += " PAGE_SIZE " + std::to_string(c.database.pageSize);
    create += " DEFAULT CHARACTER SET " + q(c.database.defaultCharset) + "; */";
    line(create);
    // This must come before any type is declared, since typeText() leaves out the character set
    // where it equals this default.
    statement("ALTER DATABASE SET DEFAULT CHARACTER SET " + q(c.database.defaultCharset));
    if (c.database.linger > 0)
        statement("ALTER DATABASE SET LINGER TO " + std::to_string(c.database.linger));
    // The test asks whether a setting is stored, not which one: a stored false still writes SQL
    // SECURITY INVOKER. The clause brings its own leading space.
    if (c.database.sqlSecurity)
        statement("ALTER DATABASE SET DEFAULT" + sqlSecurityClause(c.database.sqlSecurity));
    if (c.database.publicationActive || c.database.publicationAutoEnable) {
        heading("Replication: the database's publication. It replicates where the server's replication.conf "
                "configures replication for this database");
        if (c.database.publicationActive)
            statement("ALTER DATABASE ENABLE PUBLICATION");
        // Made before any table exists, this makes the tables below join the publication as they
        // are made; those that are not in it say DISABLE PUBLICATION.
        if (c.database.publicationAutoEnable)
            statement("ALTER DATABASE INCLUDE ALL TO PUBLICATION");
    }
    databaseFiles(withFiles);
    if (!c.database.blobSubtypes.empty()) {
        heading("Names of blob subtypes: the catalogue's rows, which no statement makes; the types below use them");
        for (const BlobSubtypeName& t : c.database.blobSubtypes)
            statement("INSERT INTO RDB$TYPES (RDB$FIELD_NAME, RDB$TYPE, RDB$TYPE_NAME, RDB$DESCRIPTION) VALUES "
                      "('RDB$FIELD_SUB_TYPE', " + std::to_string(t.subType) + ", " + quoteLiteral(t.name) + ", "
                      + (t.description ? quoteLiteral(*t.description) : "NULL") + ")");
        // The names are inserted as data, so they must be committed before statements in other
        // transactions can use them as subtypes.
        line("COMMIT;");
    }
}

void Writer::databaseFiles(bool asStatements)
{
    if (c.database.files.empty())
        return;
    // Run as they are, the statements reach for the files of the database they were read from:
    // on its own server a copy would fail on them, or put a shadow of itself beside the
    // original's. So they stay comments unless asked for.
    if (asStatements)
        heading("Secondary files and shadows, with the paths of the server the database was read from. "
                "Each applies only where its folder exists on the server that runs this script; leave out "
                "what does not apply");
    else
        heading("Secondary files and shadows, with the paths of the server the database was read from, as "
                "comments: each applies only where its folder exists on the server that runs the script");
    const std::string mark = asStatements ? "" : "-- ";
    auto pages = [](const char* word, int64_t n) {
        std::string s;
        if (n > 0)
            s.append(" ").append(word).append(" ").append(std::to_string(n));
        return s;
    };
    // Names the folders the next statement depends on. The set drops duplicates: /a/x.shd and
    // /a/y.shd list /a/ once, with "exists". Both slash styles are cut, as the paths may come from
    // Windows or Unix, and a name without a folder is listed itself.
    auto where = [&](const std::vector<std::string>& names) {
        std::set<std::string> folders;
        for (const std::string& n : names) {
            size_t cut = n.find_last_of("/\\");
            folders.insert(cut == std::string::npos ? n : n.substr(0, cut + 1));
        }
        std::string list;
        for (const std::string& f : folders)
            list += (list.empty() ? "" : ", ") + f;
        line("-- only where " + list + (folders.size() > 1 ? " exist" : " exists") + " on the server:");
    };
    const auto& files = c.database.files;
    for (size_t i = 0; i < files.size(); ++i) {
        const DatabaseFile& f = files[i];
        // Shadow number 0 marks a secondary file of the database itself; other numbers say which
        // shadow a file belongs to.
        if (f.shadow == 0) {
            where({f.name});
            // Written with line() and a fixed semicolon: statement() would see a commented-out
            // line as ending in a comment and put the terminator on a line of its own, outside the
            // comment.
            line(mark + "ALTER DATABASE ADD FILE " + quoteLiteral(f.name) + pages("STARTING AT", f.start)
                 + pages("LENGTH", f.length) + ";");
            continue;
        }
        // A shadow: its first file, then the further files of the same shadow.
        std::vector<std::string> names{f.name};
        // In the flags, 4 means manual and 16 conditional, each tested on its own: 20 gives MANUAL
        // CONDITIONAL and 0 gives AUTO. The first file has no STARTING AT, since the shadow begins
        // with it.
        std::string s = "CREATE SHADOW " + std::to_string(f.shadow) + ((f.flags & 4) ? " MANUAL" : " AUTO")
                      + ((f.flags & 16) ? " CONDITIONAL " : " ") + quoteLiteral(f.name) + pages("LENGTH", f.length);
        // Moves the outer loop's index along, so that the further files are not taken for new
        // shadows. This relies on the files of one shadow standing next to each other in the list.
        while (i + 1 < files.size() && files[i + 1].shadow == f.shadow) {
            const DatabaseFile& more = files[++i];
            names.push_back(more.name);
            s += " FILE " + quoteLiteral(more.name) + pages("STARTING AT", more.start) + pages("LENGTH", more.length);
        }
        where(names);
        line(mark + s + ";");
    }
}

void Writer::mappings()
{
    if (c.mappings.empty())
        return;
    heading("Mappings");
    for (const Mapping& m : c.mappings) {
        std::string s = "CREATE MAPPING " + q(m.name) + " USING ";
        // P without a plugin name means any plugin, S any plugin with server-wide mappings, and M
        // the result of another mapping. The remaining case is written as '*', which matches any
        // source.
        if (m.usingKind == "P")
            s += m.plugin.empty() ? "ANY PLUGIN" : "PLUGIN " + q(m.plugin);
        else if (m.usingKind == "S")
            s += "ANY PLUGIN SERVERWIDE";
        else if (m.usingKind == "M")
            s += "MAPPING";
        else
            s += "'*'";
        if (!m.database.empty())
            s += " IN " + q(m.database);
        // USER and GROUP are keywords here and stay bare; another type is a name and goes through
        // q(). A source name of * becomes ANY, as in FROM ANY USER, since a quoted "*" would be
        // read as a name.
        std::string type = m.fromType == "USER" || m.fromType == "GROUP" ? m.fromType : q(m.fromType);
        s += m.from == "*" ? " FROM ANY " + type : " FROM " + type + " " + q(m.from);
        s += m.toType == 1 ? " TO ROLE" : " TO USER";
        // Without a target name the clause ends at TO USER or TO ROLE, and the server keeps the
        // name that came in.
        if (m.to)
            s += " " + q(*m.to);
        statement(s);
    }
}

void Writer::charsetDefaults()
{
    bool first = true;
    for (const auto& [id, cs] : c.charsets) {
        // A character set starts with the collation that bears its own name, so a statement is
        // needed just where the default differs. A default that collations() creates must exist
        // before this runs.
        if (cs.defaultCollation.empty() || cs.defaultCollation == cs.name)
            continue;
        if (first)
            heading("Default collations of character sets");
        first = false;
        statement("ALTER CHARACTER SET " + q(cs.name) + " SET DEFAULT COLLATION " + q(cs.defaultCollation));
    }
}

void Writer::collations()
{
    bool first = true;
    for (const auto& [key, co] : c.collations) {
        if (co.system)
            continue;
        // The heading waits for the first collation that is not the system's, so that a database
        // without its own gets no empty section.
        if (first)
            heading("Collations");
        first = false;
        std::string s = "CREATE COLLATION " + q(co.name) + " FOR " + q(charsetName(co.charsetId));
        if (!co.baseCollation.empty())
            s += " FROM " + q(co.baseCollation);
        // Attribute bits: 1 pad space, 2 case insensitive, 4 accent insensitive.
        s += (co.attributes & 1) ? " PAD SPACE" : " NO PAD";
        // Padding is stated either way, the other two attributes just when set: 3 gives PAD SPACE
        // CASE INSENSITIVE, and 6 gives NO PAD CASE INSENSITIVE ACCENT INSENSITIVE.
        if (co.attributes & 2)
            s += " CASE INSENSITIVE";
        if (co.attributes & 4)
            s += " ACCENT INSENSITIVE";
        if (co.specificAttributes && !co.specificAttributes->empty())
            s += " " + quoteLiteral(*co.specificAttributes);
        statement(s);
    }
}

void Writer::generators()
{
    if (c.generators.empty())
        return;
    heading("Generators");
    for (const Generator& g : c.generators) {
        std::string s = "CREATE GENERATOR " + q(g.name);
        // The start left out depends on the engine the catalogue came from: 1 from Firebird 4 on,
        // 0 before. A script from one side run on the other would therefore start such a generator
        // elsewhere.
        if (g.initialValue != m_sequences.defaultStart())
            s += " START WITH " + std::to_string(g.initialValue);
        if (g.increment != 1)
            s += " INCREMENT BY " + std::to_string(g.increment);
        statement(s);
    }
    // SET GENERATOR puts it where it stands, in every version.
    for (const Generator& g : c.generators)
        if (!m_sequences.isFresh(g.initialValue, g.increment, g.currentValue))
            statement("SET GENERATOR " + q(g.name) + " TO " + std::to_string(g.currentValue));
}

void Writer::exceptions()
{
    if (c.exceptions.empty())
        return;
    heading("Exceptions");
    for (const Exception& e : c.exceptions)
        statement("CREATE EXCEPTION " + q(e.name) + " " + quoteLiteral(e.message));
}

void Writer::filters()
{
    if (c.filters.empty())
        return;
    heading("Blob filters");
    // Both subtypes go through blobSubtypeText(), as those of columns do, so a name used here must
    // already have its row from database().
    for (const Filter& f : c.filters)
        statement("DECLARE FILTER " + q(f.name) + " INPUT_TYPE " + blobSubtypeText(f.inputSubType) + " OUTPUT_TYPE "
                  + blobSubtypeText(f.outputSubType) + " ENTRY_POINT " + quoteLiteral(f.entryPoint) + " MODULE_NAME "
                  + quoteLiteral(f.moduleName));
}

void Writer::roles()
{
    if (c.roles.empty())
        return;
    heading("Roles");
    for (const Role& r : c.roles) {
        std::string s = "CREATE ROLE " + q(r.name);
        // The first privilege brings the clause's opening words and the later ones a comma; a role
        // without privileges stays a plain CREATE ROLE. The privileges are keywords, so they are
        // not quoted.
        for (size_t i = 0; i < r.systemPrivileges.size(); ++i)
            s += (i ? ", " : " SET SYSTEM PRIVILEGES TO ") + r.systemPrivileges[i];
        statement(s);
    }
}

} // namespace fb::extract
