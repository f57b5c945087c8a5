// What the program needs to know of a server before it decides anything by version, without
// a server: version strings read into numbers, the engine's string picked from the
// version answer, the attachment's parameter block (types as text, no database triggers) as
// the client library builds it, and the trigger named in a failed attachment's message.
#include "fb/Attachment.h"
#include "fb/Client.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/ServerVersion.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct VersionCase {
    const char* text;
    int major, minor, release, build;
};

TEST(ServerVersion, VersionStringsGiveTheirNumbers)
{
    const VersionCase cases[] = {
        {"LI-V3.0.11.33703 Firebird 3.0", 3, 0, 11, 33703},
        {"LI-V4.0.7.3271 Firebird 4.0", 4, 0, 7, 3271},
        {"LI-V5.0.4.1812 Firebird 5.0", 5, 0, 4, 1812},
        {"WI-V3.0.10.33601 Firebird 3.0", 3, 0, 10, 33601},
        {"WI-V3.0", 3, 0, 0, 0},                                  // no release, no build
        {"LI-T6.0.0.520 Firebird 6.0 Initial", 6, 0, 0, 520},     // a test build
        {"LI-T6.0.0.xxx", 6, 0, 0, 0},                            // a build that is no number
        {"LI-V3.0.11.33703 Firebird 3.0/tcp (db1)/P15:C", 3, 0, 11, 33703},
        // The InterBase-compatible numbers: the product's name holds.
        {"LI-V6.3.11.33703 Firebird 3.0", 3, 0, 11, 33703},
        {"5.0.4", 5, 0, 4, 0},                                    // the engine's context variable
        {"", 0, 0, 0, 0},
        {"Firebird", 0, 0, 0, 0},
        {"LI-V", 0, 0, 0, 0},
        {"LI-V3", 0, 0, 0, 0},                                    // a major alone is not enough
        {"LI-V0.9.1.2", 0, 0, 0, 0},
        {"LI-V1234567890.0.1.2 Firebird", 0, 0, 0, 0},            // too many digits for a version
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.text);
        const fb::ServerVersion v = fb::parseServerVersion(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.release, c.release);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.known(), c.major > 0);
    }
}

TEST(ServerVersion, AtLeastComparesMajorThenMinor)
{
    const fb::ServerVersion three = fb::parseServerVersion("LI-V3.0.11.33703 Firebird 3.0");
    const fb::ServerVersion five = fb::parseServerVersion("LI-V5.0.4.1812 Firebird 5.0");
    const fb::ServerVersion unknown = fb::parseServerVersion("not a version");
    EXPECT_TRUE(three.atLeast(3));
    EXPECT_FALSE(three.atLeast(3, 1));
    EXPECT_FALSE(three.atLeast(4));
    EXPECT_TRUE(five.atLeast(4));
    EXPECT_TRUE(five.atLeast(5, 0));
    EXPECT_FALSE(five.atLeast(5, 1));
    EXPECT_FALSE(five.atLeast(6));
    EXPECT_TRUE(fb::parseServerVersion("LI-V4.2.0.1 Firebird 4.2").atLeast(4, 1));
    // An unreadable version is taken for the oldest: nothing newer is used.
    EXPECT_FALSE(unknown.atLeast(3));
}

// isc_info_firebird_version: a count, then each string behind its length byte.
Bytes versionAnswer(const std::vector<std::string>& strings)
{
    Bytes value{static_cast<unsigned char>(strings.size())};
    for (const std::string& s : strings) {
        value.push_back(static_cast<unsigned char>(s.size()));
        value.insert(value.end(), s.begin(), s.end());
    }
    Bytes b{isc_info_firebird_version, static_cast<unsigned char>(value.size() & 0xFF),
            static_cast<unsigned char>(value.size() >> 8)};
    for (unsigned char c : value)
        b.push_back(c);
    b.push_back(isc_info_end);
    return b;
}

TEST(ServerVersion, TheEnginesStringIsTheFirstOfTheAnswer)
{
    EXPECT_EQ(fb::parseEngineVersion(versionAnswer({"LI-V5.0.4.1812 Firebird 5.0",
                                                    "LI-V5.0.4.1812 Firebird 5.0/tcp (db1)/P18:C",
                                                    "LI-V3.0.11.33703 Firebird 3.0/tcp (desk)/P15:C"})),
              "LI-V5.0.4.1812 Firebird 5.0");
    EXPECT_EQ(fb::parseEngineVersion(versionAnswer({})), "");
    // A server that does not know the item answers isc_info_error.
    EXPECT_EQ(fb::parseEngineVersion({isc_info_error, 1, 0, 0, isc_info_end}), "");

    // A string longer than the item: an error, no read past the end.
    Bytes damaged = versionAnswer({"LI-V5.0.4.1812 Firebird 5.0"});
    damaged[4] = 200;
    EXPECT_THROW(fb::parseEngineVersion(damaged), fb::Error);
    Bytes cut = versionAnswer({"LI-V5.0.4.1812 Firebird 5.0"});
    cut.resize(10);
    EXPECT_THROW(fb::parseEngineVersion(cut), fb::Error);
}

// The items of a parameter block as the client library reads it back: tag to raw value.
std::multimap<unsigned, std::string> itemsOf(const Bytes& dpb)
{
    fb::Status st;
    Firebird::IXpbBuilder* reader = fb::client().util()->getXpbBuilder(
        st.get(), Firebird::IXpbBuilder::DPB, dpb.data(), static_cast<unsigned>(dpb.size()));
    st.check();
    std::multimap<unsigned, std::string> items;
    for (reader->rewind(st.get()); !reader->isEof(st.get()); reader->moveNext(st.get())) {
        const unsigned tag = reader->getTag(st.get());
        const unsigned length = reader->getLength(st.get());
        const unsigned char* bytes = reader->getBytes(st.get());
        items.emplace(tag, std::string(reinterpret_cast<const char*>(bytes), length));
    }
    st.check();
    reader->dispose();
    return items;
}

constexpr unsigned SetBind = 93;   // isc_dpb_set_bind of Firebird 4

TEST(AttachmentParameters, TypesAsTextAlwaysAndNoTriggersUnlessRefused)
{
    const fb::Login login{"SYSDBA", "secret"};
    struct Case {
        const char* what;
        fb::AttachmentRequest request;
        bool noTriggers;
        const char* processName;   // nullptr: none sent
        bool dialect3;
    };
    const Case cases[] = {
        {"an attachment", {"", true, false, 0}, true, nullptr, false},
        {"after a refusal", {"", false, false, 0}, false, nullptr, false},
        {"the exporter's", {"vigilo-exporter", true, false, 0}, true, "vigilo-exporter", false},
        {"a new database", {"", true, true, 8192}, true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes dpb = fb::databaseParameters(login, c.request);
        const auto items = itemsOf(dpb);
        ASSERT_EQ(items.count(SetBind), 1u);
        EXPECT_EQ(items.find(SetBind)->second, "int128 to varchar; decfloat to varchar; time zone to varchar");
        // Sent as a tag, a length byte and the text: what a 3.0 server skips when it does not
        // know the tag.
        const std::string text = fb::NewTypesAsText;
        Bytes expected{static_cast<unsigned char>(SetBind), static_cast<unsigned char>(text.size())};
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_NE(std::search(dpb.begin(), dpb.end(), expected.begin(), expected.end()), dpb.end());

        EXPECT_EQ(items.count(isc_dpb_no_db_triggers), c.noTriggers ? 1u : 0u);
        if (c.noTriggers) {
            EXPECT_EQ(items.find(isc_dpb_no_db_triggers)->second, std::string("\1\0\0\0", 4));
        }
        EXPECT_EQ(items.find(isc_dpb_user_name)->second, "SYSDBA");
        EXPECT_EQ(items.find(isc_dpb_lc_ctype)->second, "UTF8");
        EXPECT_EQ(items.count(isc_dpb_process_name), c.processName ? 1u : 0u);
        if (c.processName) {
            EXPECT_EQ(items.find(isc_dpb_process_name)->second, c.processName);
        }
        EXPECT_EQ(items.count(isc_dpb_sql_dialect), c.dialect3 ? 1u : 0u);
        EXPECT_EQ(items.count(isc_dpb_page_size), c.dialect3 ? 1u : 0u);
    }
}

TEST(FailedTrigger, TheOutermostTriggerOfTheMessageIsNamed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"exception 1\n-E_CLOSED\n-Connections are closed\n-At trigger 'TRG_NO_ENTRY' line: 1, col: 84",
         "TRG_NO_ENTRY"},
        // A table's trigger that the database trigger fired comes first.
        {"arithmetic exception, numeric overflow, or string truncation\n-string right truncation\n"
         "-At trigger 'AUDIT_BI' line: 3, col: 5\nAt trigger 'LOG_CONNECT' line: 2, col: 3",
         "LOG_CONNECT"},
        {"-At trigger 'My trigger' line: 1, col: 2", "My trigger"},
        {"-At trigger 'O'BRIEN' line: 1, col: 2", "O'BRIEN"},
        {"-At trigger 'T1'", "T1"},
        {"connection rejected by remote interface", ""},
        {"-At procedure 'P' line: 1, col: 2", ""},
        {"-At trigger 'unclosed\nnext line", ""},
    };
    for (const auto& [message, name] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(fb::failedTriggerName(message), name);
    }
}

} // namespace
