#include "ddl/RoundTrip.h"

#include "ddl/Fingerprint.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

namespace ddltest {

using testsupport::ScratchDatabase;

namespace {

std::vector<std::string> extractDatabase(const std::string& connectionString, const fb::Login& login)
{
    fb::Attachment att = fb::Attachment::open(connectionString, login);
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    att.close();
    return extract.items();
}

std::string withoutFileName(const std::vector<std::string>& lines, const std::string& file)
{
    std::string out;
    for (const std::string& l : lines)
        if (l.find(file) == std::string::npos)
            out += l + "\n";
    return out;
}

// The statement of each view in a script as isql writes it and as ours does: the lines after
// "CREATE VIEW name (columns) AS" up to the one that ends in ";", by the view's name.
std::map<std::string, std::string> viewStatements(const std::string& script)
{
    std::map<std::string, std::string> views;
    std::istringstream in(script);
    std::string line, name, body;
    bool inView = false;
    while (std::getline(in, line)) {
        if (!inView && line.rfind("CREATE VIEW ", 0) == 0) {
            name = line.substr(12, line.find(' ', 12) - 12);
            body.clear();
            inView = true;
            continue;
        }
        if (!inView)
            continue;
        body += line + "\n";
        if (!line.empty() && line.back() == ';') {
            views[name] = body;
            inView = false;
        }
    }
    return views;
}

// isql's extraction of the source with the statements of the views that our script wrote
// differently: a view declared with "*" over sources that changed since comes back with the
// columns written out (it could not be made as written). The columns of each view are still
// compared on the CREATE VIEW line.
std::string withRewrittenViews(std::string isql, const std::vector<std::string>& script)
{
    std::map<std::string, std::string> ours = viewStatements(joinLines(script));
    for (const auto& [name, body] : viewStatements(isql)) {
        auto mine = ours.find(name);
        if (mine == ours.end() || mine->second == body || body.find('*') == std::string::npos)
            continue;
        size_t at = isql.find(body, isql.find("CREATE VIEW " + name + " "));
        isql.replace(at, body.size(), mine->second);
    }
    return isql;
}

Fingerprint fingerprintOf(const std::string& connectionString, const fb::Login& login)
{
    fb::Attachment att = fb::Attachment::open(connectionString, login);
    Fingerprint f = catalogueFingerprint(att);
    att.close();
    return f;
}

// The source's fingerprint as the copy must show it: a view declared with "*" over sources that
// changed since keeps its columns and their types, and its statement is the one the script wrote
// with the columns written out.
Fingerprint withRewrittenViews(Fingerprint expected, const Fingerprint& copy, const std::string& script)
{
    for (auto& [key, value] : expected) {
        if (key.rfind("view ", 0) != 0 || key.rfind("view context ", 0) == 0 || value.find('*') == std::string::npos)
            continue;
        auto mine = copy.find(key);
        // The copy's statement, in the fingerprint's brackets; the script holds it as written.
        if (mine == copy.end() || mine->second == value || mine->second.size() < 2)
            continue;
        std::string statement;
        for (size_t i = 1; i + 1 < mine->second.size(); ++i) {
            char c = mine->second[i];
            if (c == '\\' && i + 2 < mine->second.size()) {
                c = mine->second[++i];
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            }
            statement += c;
        }
        if (script.find(statement) != std::string::npos)
            value = mine->second;
    }
    return expected;
}

} // namespace

void expectRoundTrip(const RoundTripServer& where, const std::string& name, const std::string& sourceConnection,
                     const std::string& sourceFile)
{
    const fb::Login& login = where.server.login;
    TempDir dir;
    std::vector<std::string> script = extractDatabase(sourceConnection, login);
    ASSERT_FALSE(script.empty());
    std::string scriptFile = dir.file(name + ".sql");
    writeFile(scriptFile, joinLines(script));

    ScratchDatabase copy(where.server, where.prefix + name + "_copy.fdb");
    ProgramResult applied = where.isql.apply(scriptFile, copy.connectionString());
    EXPECT_EQ(applied.exitCode, 0);
    EXPECT_TRUE(applied.err.empty()) << "applying the script raised errors:\n" << applied.err;

    std::string isqlSource = withRewrittenViews(where.isql.extract(sourceConnection, sourceFile), script);
    std::string isqlCopy = where.isql.extract(copy.connectionString(), copy.path());
    EXPECT_TRUE(isqlSource == isqlCopy) << "isql -x differs: " << firstDifference(isqlSource, isqlCopy);

    // Every stored text byte for byte, and what isql does not show.
    Fingerprint copyPrint = fingerprintOf(copy.connectionString(), login);
    Fingerprint sourcePrint = withRewrittenViews(fingerprintOf(sourceConnection, login), copyPrint, joinLines(script));
    std::string differences = fingerprintDifferences(sourcePrint, copyPrint);
    EXPECT_TRUE(differences.empty()) << "the catalogues differ:\n" << differences;

    // What isql does not show (inactive indexes, current values, all descriptions, index names)
    // must survive as well: our extraction of the copy is the script itself.
    std::string ours = withoutFileName(script, sourceFile);
    std::string oursCopy = withoutFileName(extractDatabase(copy.connectionString(), login), copy.path());
    EXPECT_TRUE(ours == oursCopy) << "our extraction differs: " << firstDifference(ours, oursCopy);
}

void expectFixtureRoundTrip(const RoundTripServer& where, const std::string& name, const std::string& scriptFile)
{
    ScratchDatabase source(where.server, where.prefix + name + ".fdb");
    ProgramResult made = where.isql.apply(scriptFile, source.connectionString());
    ASSERT_EQ(made.exitCode, 0) << "the fixture does not load:\n" << made.err;
    expectRoundTrip(where, name, source.connectionString(), source.path());
}

std::vector<std::string> scriptsIn(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".sql")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string parameterName(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace ddltest
