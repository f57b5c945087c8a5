// The whole-database script rebuilds the database: for each schema fixture and for the
// employee example database, extract the script, apply it with isql to an empty database
// and compare isql's own extraction of both databases, a fingerprint of both catalogues
// read from the system tables, and then our own extraction of both.
#include "ddl/Fingerprint.h"
#include "ddl/Isql.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

using namespace ddltest;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// The schema scripts, by name without ".sql", sorted.
std::vector<std::string> schemaFixtures()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(schemaFixturesDir(), ec))
        if (entry.path().extension() == ".sql")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "employee" (the example database the fixture script made) and every schema script.
std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names = schemaFixtures();
    names.insert(names.begin(), "employee");
    return names;
}

std::vector<std::string> extractDatabase(const std::string& connectionString)
{
    fb::Attachment att = fb::Attachment::open(connectionString, TestServer::get().login);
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

Fingerprint fingerprintOf(const std::string& connectionString)
{
    fb::Attachment att = fb::Attachment::open(connectionString, TestServer::get().login);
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

class RoundTrip : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(RoundTrip, ScriptRebuildsAnEquivalentDatabase)
{
    const TestServer& server = TestServer::get();
    const std::string name = GetParam();
    TempDir dir;

    std::unique_ptr<ScratchDatabase> source;
    std::string sourceConnection, sourceFile;
    if (name == "employee") {
        sourceFile = server.localPath("employee.fdb");
        sourceConnection = server.tcpPath("employee.fdb");
    } else {
        source = std::make_unique<ScratchDatabase>("roundtrip_" + name + ".fdb");
        ProgramResult made = applyScript(schemaFixturesDir() + "/" + name + ".sql", source->connectionString());
        ASSERT_EQ(made.exitCode, 0) << "the fixture does not load:\n" << made.err;
        sourceFile = source->path();
        sourceConnection = source->connectionString();
    }

    std::vector<std::string> script = extractDatabase(sourceConnection);
    ASSERT_FALSE(script.empty());
    std::string scriptFile = dir.file(name + ".sql");
    writeFile(scriptFile, joinLines(script));

    ScratchDatabase copy("roundtrip_" + name + "_copy.fdb");
    ProgramResult applied = applyScript(scriptFile, copy.connectionString());
    EXPECT_EQ(applied.exitCode, 0);
    EXPECT_TRUE(applied.err.empty()) << "applying the script raised errors:\n" << applied.err;

    std::string isqlSource = withRewrittenViews(isqlExtract(sourceConnection, sourceFile), script);
    std::string isqlCopy = isqlExtract(copy.connectionString(), copy.path());
    EXPECT_TRUE(isqlSource == isqlCopy) << "isql -x differs: " << firstDifference(isqlSource, isqlCopy);

    // Every stored text byte for byte, and what isql does not show.
    Fingerprint copyPrint = fingerprintOf(copy.connectionString());
    Fingerprint sourcePrint = withRewrittenViews(fingerprintOf(sourceConnection), copyPrint, joinLines(script));
    std::string differences = fingerprintDifferences(sourcePrint, copyPrint);
    EXPECT_TRUE(differences.empty()) << "the catalogues differ:\n" << differences;

    // What isql does not show (inactive indexes, current values, all descriptions, index names)
    // must survive as well: our extraction of the copy is the script itself.
    std::string ours = withoutFileName(script, sourceFile);
    std::string oursCopy = withoutFileName(extractDatabase(copy.connectionString()), copy.path());
    EXPECT_TRUE(ours == oursCopy) << "our extraction differs: " << firstDifference(ours, oursCopy);
}

// Without its fixtures the round trips of the schemas would silently not run.
TEST(RoundTripFixtures, TheSchemaScriptsAreThere)
{
    const std::vector<std::string> found = schemaFixtures();
    EXPECT_NE(std::find(found.begin(), found.end(), "corners"), found.end())
        << "no schema fixtures in " << schemaFixturesDir();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });
