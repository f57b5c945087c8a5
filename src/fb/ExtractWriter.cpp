// Data types and the database-wide objects: the database, mappings, character sets,
// collations, sequences, exceptions, blob filters, roles.
#include "fb/ExtractWriter.h"

namespace fb::extract {

std::string Writer::typeText(const FieldType& t, const std::vector<ArrayBound>* dims, bool withCharset) const
{
    std::string s;
    auto numeric = [&](int defaultPrecision) {
        int precision = t.precision > 0 ? t.precision : defaultPrecision;
        std::string name = t.subType == 2 ? "DECIMAL" : "NUMERIC";
        return name + "(" + std::to_string(precision) + ", " + std::to_string(-t.scale) + ")";
    };
    auto length = [&]() {
        int n = t.charLength ? *t.charLength : t.length / bytesPerChar(t);
        return "(" + std::to_string(n) + ")";
    };
    switch (t.type) {
    case TypeSmallint:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(4) : "SMALLINT";
        break;
    case TypeInteger:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(9) : "INTEGER";
        break;
    case TypeBigint:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(18) : "BIGINT";
        break;
    case TypeQuad: s = "QUAD"; break;
    case TypeFloat: s = "FLOAT"; break;
    case TypeDFloat:
    case TypeDouble: s = t.scale < 0 ? numeric(15) : "DOUBLE PRECISION"; break;
    case TypeDate: s = "DATE"; break;
    case TypeTime: s = "TIME"; break;
    case TypeTimestamp: s = "TIMESTAMP"; break;
    case TypeBoolean: s = "BOOLEAN"; break;
    case TypeChar: s = "CHAR" + length(); break;
    case TypeVarchar: s = "VARCHAR" + length(); break;
    case TypeCstring: s = "CSTRING" + length(); break;
    case TypeBlob:
        s = "BLOB SUB_TYPE ";
        s += t.subType == 0 ? "BINARY" : t.subType == 1 ? "TEXT" : std::to_string(t.subType);
        break;
    case TypeBlobId: s = "BLOB"; break;
    default:
        throw Error(0, "The database holds a data type this program does not know (" + std::to_string(t.type) + ")");
    }
    if (dims && !dims->empty()) {
        s += "[";
        for (size_t i = 0; i < dims->size(); ++i) {
            if (i)
                s += ", ";
            const ArrayBound& b = (*dims)[i];
            s += b.lower == 1 ? std::to_string(b.upper) : std::to_string(b.lower) + ":" + std::to_string(b.upper);
        }
        s += "]";
    }
    if (t.type == TypeBlob && t.segmentLength > 0)
        s += " SEGMENT SIZE " + std::to_string(t.segmentLength);
    if (withCharset && isTextType(t) && t.charsetId) {
        std::string cs = charsetName(*t.charsetId);
        if (!cs.empty() && cs != c.database.defaultCharset)
            s += " CHARACTER SET " + q(cs);
    }
    return s;
}

void Writer::database()
{
    line("SET SQL DIALECT " + std::to_string(m_dialect) + ";");
    blank();
    std::string create = "/* CREATE DATABASE " + quoteLiteral(c.database.fileName);
    if (c.database.pageSize > 0)
        create += " PAGE_SIZE " + std::to_string(c.database.pageSize);
    create += " DEFAULT CHARACTER SET " + q(c.database.defaultCharset) + "; */";
    line(create);
    line("ALTER DATABASE SET DEFAULT CHARACTER SET " + q(c.database.defaultCharset) + ";");
    if (c.database.linger > 0)
        line("ALTER DATABASE SET LINGER TO " + std::to_string(c.database.linger) + ";");
    databaseFiles();
    if (!c.database.blobSubtypes.empty()) {
        heading("Names of blob subtypes");
        for (const BlobSubtypeName& t : c.database.blobSubtypes)
            line("INSERT INTO RDB$TYPES (RDB$FIELD_NAME, RDB$TYPE, RDB$TYPE_NAME, RDB$DESCRIPTION) VALUES "
                 "('RDB$FIELD_SUB_TYPE', " + std::to_string(t.subType) + ", " + quoteLiteral(t.name) + ", "
                 + (t.description ? quoteLiteral(*t.description) : "NULL") + ");");
    }
}

void Writer::databaseFiles()
{
    if (c.database.files.empty())
        return;
    // Run here, the statements would reach for this database's own files.
    heading("Secondary files and shadows, for a copy elsewhere");
    auto pages = [](const char* word, int64_t n) { return n > 0 ? " " + std::string(word) + " " + std::to_string(n) : ""; };
    const auto& files = c.database.files;
    for (size_t i = 0; i < files.size(); ++i) {
        const DatabaseFile& f = files[i];
        if (f.shadow == 0) {
            line("-- ALTER DATABASE ADD FILE " + quoteLiteral(f.name) + pages("STARTING AT", f.start)
                 + pages("LENGTH", f.length) + ";");
            continue;
        }
        // A shadow: its first file, then the further files of the same shadow.
        std::string s = "-- CREATE SHADOW " + std::to_string(f.shadow) + ((f.flags & 4) ? " MANUAL" : " AUTO")
                      + ((f.flags & 16) ? " CONDITIONAL " : " ") + quoteLiteral(f.name) + pages("LENGTH", f.length);
        while (i + 1 < files.size() && files[i + 1].shadow == f.shadow) {
            const DatabaseFile& more = files[++i];
            s += " FILE " + quoteLiteral(more.name) + pages("STARTING AT", more.start) + pages("LENGTH", more.length);
        }
        line(s + ";");
    }
}

void Writer::mappings()
{
    if (c.mappings.empty())
        return;
    heading("Mappings");
    for (const Mapping& m : c.mappings) {
        std::string s = "CREATE MAPPING " + q(m.name) + " USING ";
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
        std::string type = m.fromType == "USER" || m.fromType == "GROUP" ? m.fromType : q(m.fromType);
        s += m.from == "*" ? " FROM ANY " + type : " FROM " + type + " " + q(m.from);
        s += m.toType == 1 ? " TO ROLE" : " TO USER";
        if (m.to)
            s += " " + q(*m.to);
        line(s + ";");
    }
}

void Writer::charsetDefaults()
{
    bool first = true;
    for (const auto& [id, cs] : c.charsets) {
        if (cs.defaultCollation.empty() || cs.defaultCollation == cs.name)
            continue;
        if (first)
            heading("Default collations of character sets");
        first = false;
        line("ALTER CHARACTER SET " + q(cs.name) + " SET DEFAULT COLLATION " + q(cs.defaultCollation) + ";");
    }
}

void Writer::collations()
{
    bool first = true;
    for (const auto& [key, co] : c.collations) {
        if (co.system)
            continue;
        if (first)
            heading("Collations");
        first = false;
        std::string s = "CREATE COLLATION " + q(co.name) + " FOR " + q(charsetName(co.charsetId));
        if (!co.baseCollation.empty())
            s += " FROM " + q(co.baseCollation);
        // Attribute bits: 1 pad space, 2 case insensitive, 4 accent insensitive.
        s += (co.attributes & 1) ? " PAD SPACE" : " NO PAD";
        if (co.attributes & 2)
            s += " CASE INSENSITIVE";
        if (co.attributes & 4)
            s += " ACCENT INSENSITIVE";
        if (co.specificAttributes && !co.specificAttributes->empty())
            s += " " + quoteLiteral(*co.specificAttributes);
        line(s + ";");
    }
}

void Writer::generators()
{
    if (c.generators.empty())
        return;
    heading("Generators");
    for (const Generator& g : c.generators) {
        std::string s = "CREATE GENERATOR " + q(g.name);
        if (g.initialValue != 0)
            s += " START WITH " + std::to_string(g.initialValue);
        if (g.increment != 1)
            s += " INCREMENT BY " + std::to_string(g.increment);
        line(s + ";");
    }
    for (const Generator& g : c.generators)
        if (g.currentValue != g.initialValue)
            line("SET GENERATOR " + q(g.name) + " TO " + std::to_string(g.currentValue) + ";");
}

void Writer::exceptions()
{
    if (c.exceptions.empty())
        return;
    heading("Exceptions");
    for (const Exception& e : c.exceptions)
        line("CREATE EXCEPTION " + q(e.name) + " " + quoteLiteral(e.message) + ";");
}

void Writer::filters()
{
    if (c.filters.empty())
        return;
    heading("Blob filters");
    for (const Filter& f : c.filters)
        line("DECLARE FILTER " + q(f.name) + " INPUT_TYPE " + std::to_string(f.inputSubType) + " OUTPUT_TYPE "
             + std::to_string(f.outputSubType) + " ENTRY_POINT " + quoteLiteral(f.entryPoint) + " MODULE_NAME "
             + quoteLiteral(f.moduleName) + ";");
}

void Writer::roles()
{
    if (c.roles.empty())
        return;
    heading("Roles");
    for (const Role& r : c.roles)
        line("CREATE ROLE " + q(r.name) + ";");
}

} // namespace fb::extract
