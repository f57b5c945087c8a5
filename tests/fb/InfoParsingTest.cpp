// The answers of the server's information requests, parsed from byte buffers:
// well-formed answers give their values, damaged ones an error and never a read
// past the end of the buffer.
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/ServerProperties.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low byte first, so 4096 becomes 0, 16. Only the lower 16 bits of v survive, so a size
// passed here must stay below 65536.
void put16(Bytes& b, size_t v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// Writes one item as tag, two-byte length and value, low byte first: 4096 gives the tag, then 4,
// 0, 0, 16, 0, 0. len must not exceed 4, because v has 32 bits and shifting it by 32 or more is
// undefined in C++.
void putInt(Bytes& b, unsigned char tag, uint32_t v, size_t len = 4)
{
    b.push_back(tag);
    put16(b, len);
    for (size_t i = 0; i < len; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// The same layout for text: the length counts the characters alone and no terminating zero is
// written.
void putText(Bytes& b, unsigned char tag, const std::string& s)
{
    b.push_back(tag);
    put16(b, s.size());
    b.insert(b.end(), s.begin(), s.end());
}

// With the dialect the answer is eight items and the end mark, 54 bytes: seven items of 7 bytes,
// the dialect's 4 and the mark. Without it an empty error item of 3 bytes takes the dialect's
// place in the middle, so the parser has to step over it to reach the items behind. Callers that
// add items must first pop the end mark.
Bytes headerAnswer(bool withDialect)
{
    Bytes b;
    putInt(b, isc_info_ods_version, 12);
    putInt(b, isc_info_ods_minor_version, 0);
    putInt(b, isc_info_allocation, 256);
    putInt(b, isc_info_page_size, 4096);
    putInt(b, isc_info_num_buffers, 2048);
    if (withDialect)
        putInt(b, isc_info_db_sql_dialect, 3, 1);
    else {
        b.push_back(isc_info_error); // the server does not know the item
        put16(b, 0);
    }
    putInt(b, isc_info_sweep_interval, 20000);
    putInt(b, isc_info_forced_writes, 1);
    b.push_back(isc_info_end);
    return b;
}

// Every proper prefix of a well-formed answer must be rejected with fb::Error.
template <typename Parse>
void expectEveryTruncationRejected(const Bytes& whole, Parse parse)
{
    // Runs from the empty buffer to the whole less its last byte, so the final cut lacks just
    // isc_info_end. This suits only parsers that insist on the end mark; parseDatabaseHeader
    // accepts a cut between items and has its own loop below.
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_THROW(parse(cut), fb::Error) << "prefix of " << n << " bytes was accepted";
    }
}

} // namespace

TEST(DatabaseHeaderAnswer, ValuesAndDialectDefault)
{
    fb::DatabaseHeader h = fb::parseDatabaseHeader(headerAnswer(true));
    EXPECT_EQ(h.odsMajor, 12);
    EXPECT_EQ(h.odsMinor, 0);
    EXPECT_EQ(h.pageBuffers, 2048);
    EXPECT_EQ(h.sqlDialect, 3);
    EXPECT_EQ(h.sweepInterval, 20000);
    EXPECT_TRUE(h.forcedWrites);
    EXPECT_EQ(h.sizeKB(), 1024); // 256 pages of 4096 bytes

    // The server that answers the dialect item with an error is taken to have dialect 1.
    EXPECT_EQ(fb::parseDatabaseHeader(headerAnswer(false)).sqlDialect, 1);
}

// 3,000,000,000 pages exceed a signed 32-bit integer, and times 16384 they make 49,152,000,000,000
// bytes. Divided by 1024 that is 48,000,000,000 KB, so the product and the result both need 64
// bits.
TEST(DatabaseHeaderAnswer, SizeIsComputedIn64Bits)
{
    fb::DatabaseHeader h;
    h.allocatedPages = 3'000'000'000LL;
    h.pageSize = 16384;
    EXPECT_EQ(h.sizeKB(), 48'000'000'000LL);
}

TEST(DatabaseHeaderAnswer, DamagedAnswersAreRejected)
{
    Bytes whole = headerAnswer(true);
    whole.pop_back(); // without isc_info_end every prefix ends inside or after an item
    // Where the items end, from the layout headerAnswer writes: each item is a tag, a
    // two-byte length and that many bytes.
    std::vector<size_t> itemEnds;
    // Steps from tag to tag: 3 bytes of tag and length, then the length itself. The ends come out
    // as 7, 14, 21, 28, 35, 39, 46 and 53; the one-byte dialect makes the short step from 35 to
    // 39.
    for (size_t at = 0; at < whole.size();) {
        at += 3 + (whole[at + 1] | size_t(whole[at + 2]) << 8);
        itemEnds.push_back(at);
    }
    // Guards the test itself: if headerAnswer gains an item or changes its layout, this stops the
    // loop below from judging cuts by wrong boundaries.
    ASSERT_EQ(itemEnds.size(), 8u);
    ASSERT_EQ(itemEnds.back(), whole.size());

    // Starts at 1 because the empty prefix is not in itemEnds and would be counted among the cuts
    // that must throw. A cut of 7 bytes ends after the first item and passes; one of 8 ends on a
    // bare tag and must throw.
    for (size_t n = 1; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        // A cut inside an item must throw; a cut exactly between items is a short answer.
        const bool betweenItems = std::find(itemEnds.begin(), itemEnds.end(), n) != itemEnds.end();
        if (betweenItems)
            EXPECT_NO_THROW(fb::parseDatabaseHeader(cut)) << "prefix of " << n << " bytes";
        else
            EXPECT_THROW(fb::parseDatabaseHeader(cut), fb::Error) << "prefix of " << n << " bytes was accepted";
    }
    // The length bytes 0xFF, 0x7F read as 32767, while only two bytes follow.
    Bytes lying = {isc_info_page_size, 0xFF, 0x7F, 0, 0}; // length far past the end
    EXPECT_THROW(fb::parseDatabaseHeader(lying), fb::Error);
    // The server's mark for an answer that did not fit the buffer has its own exception type, so a
    // caller can tell it from damage.
    Bytes truncated = {isc_info_truncated};
    EXPECT_THROW(fb::parseDatabaseHeader(truncated), fb::Truncated);
}

TEST(DatabaseHeaderAnswer, TransactionCountersComeWhenAllFourAreGiven)
{
    // 104 OIT, 105 OAT, 106 OST, 107 Next; the gaps follow from them.
    const struct {
        const char* what;
        std::vector<unsigned char> tags;   // counters the answer gives, in this order
        bool expectCounters;
    } cases[] = {
        {"all four", {104, 105, 106, 107}, true},
        {"any order", {107, 106, 105, 104}, true},
        {"no OST", {104, 105, 107}, false},
        {"none", {}, false},
    };
    // The expected gaps come from these: 20091 - 90 = 20001, 90 - 5 = 85 and 88 - 5 = 83.
    const std::map<unsigned char, int64_t> values = {{104, 5}, {105, 90}, {106, 88}, {107, 20'091}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = headerAnswer(true);
        // The counters have to go in before the end mark, so it is taken off here and put back
        // after them.
        b.pop_back();   // isc_info_end
        for (unsigned char tag : c.tags)
            putInt(b, tag, static_cast<uint32_t>(values.at(tag)));
        b.push_back(isc_info_error);   // an item the server does not know
        put16(b, 0);
        b.push_back(isc_info_end);
        const fb::DatabaseHeader h = fb::parseDatabaseHeader(b);
        EXPECT_EQ(h.pageBuffers, 2048) << "the header values stay";
        // A partial set must leave the whole optional empty, not a struct with one counter at zero
        // from which false gaps would be computed.
        ASSERT_EQ(h.transactions.has_value(), c.expectCounters);
        if (!h.transactions)
            continue;
        const fb::TransactionCounters& t = *h.transactions;
        EXPECT_EQ(t.oldestInteresting, 5);
        EXPECT_EQ(t.oldestActive, 90);
        EXPECT_EQ(t.oldestSnapshot, 88);
        EXPECT_EQ(t.next, 20'091);
        EXPECT_EQ(t.nextMinusOldestActive(), 20'001);
        EXPECT_EQ(t.oldestActiveMinusInteresting(), 85);
        EXPECT_EQ(t.oldestSnapshotMinusInteresting(), 83);
    }
    // Counters beyond 32 bits (eight-byte answers) are read whole.
    Bytes wide;
    for (unsigned char tag : {104, 105, 106, 107}) {
        // Written by hand because putInt takes a 32-bit value. Each counter is 2^32 plus its tag,
        // low byte first.
        wide.push_back(tag);
        put16(wide, 8);
        const uint64_t v = 0x1'0000'0000ULL + tag;
        for (int i = 0; i < 8; ++i)
            wide.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    wide.push_back(isc_info_end);
    const fb::DatabaseHeader h = fb::parseDatabaseHeader(wide);
    ASSERT_TRUE(h.transactions);
    // This is the check that catches a cut to 32 bits, which would give 107. The gap below would
    // still be 107 - 105 = 2.
    EXPECT_EQ(h.transactions->next, 0x1'0000'0000LL + 107);
    EXPECT_EQ(h.transactions->nextMinusOldestActive(), 2);
}

// Firebird 4.0 and later are asked for the database's GUID and replica mode as well: text
// and one byte; a mode the program does not know is left unset, as is what an older
// server's answer lacks.
TEST(DatabaseHeaderAnswer, GuidAndReplicaModeOfNewerServers)
{
    const fb::ServerVersion v3 = fb::parseServerVersion("LI-V3.0.11.33703 Firebird 3.0");
    const fb::ServerVersion v4 = fb::parseServerVersion("LI-V4.0.7.3271 Firebird 4.0");
    const fb::ServerVersion v5 = fb::parseServerVersion("LI-V5.0.4.1812 Firebird 5.0");
    // A 3.0 server and a version that could not be read both get the basic request, without the
    // two newer items.
    EXPECT_EQ(fb::databaseHeaderItems(v3), fb::databaseHeaderItems());
    EXPECT_EQ(fb::databaseHeaderItems(fb::ServerVersion{}), fb::databaseHeaderItems());
    for (const fb::ServerVersion& v : {v4, v5}) {
        const Bytes items = fb::databaseHeaderItems(v);
        // Two more items and no second end mark: the additions must stand before isc_info_end,
        // since the request ends there.
        ASSERT_EQ(items.size(), fb::databaseHeaderItems().size() + 2) << v.text;
        EXPECT_EQ(items.back(), isc_info_end) << "the end stays last";
        EXPECT_EQ(std::count(items.begin(), items.end(), 144), 1) << "fb_info_db_guid";
        EXPECT_EQ(std::count(items.begin(), items.end(), 146), 1) << "fb_info_replica_mode";
    }

    const struct {
        int mode;
        std::optional<fb::ReplicaMode> expected;
    } modes[] = {{0, fb::ReplicaMode::None}, {1, fb::ReplicaMode::ReadOnly}, {2, fb::ReplicaMode::ReadWrite},
                 {7, std::nullopt}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        Bytes b = headerAnswer(true);
        b.pop_back();
        putText(b, 144, "{B6C30927-5455-4193-A84C-11B7856C2E22}");
        // The mode is sent as a single byte, hence the length of 1. For 7 the parser must leave
        // replicaMode unset without throwing, and the GUID and page buffers must still be read.
        putInt(b, 146, static_cast<uint32_t>(m.mode), 1);
        b.push_back(isc_info_end);
        const fb::DatabaseHeader h = fb::parseDatabaseHeader(b);
        EXPECT_EQ(h.guid, "{B6C30927-5455-4193-A84C-11B7856C2E22}");
        EXPECT_EQ(h.replicaMode, m.expected);
        EXPECT_EQ(h.pageBuffers, 2048);
    }
    const fb::DatabaseHeader old = fb::parseDatabaseHeader(headerAnswer(true));
    EXPECT_FALSE(old.guid);
    EXPECT_FALSE(old.replicaMode);
    EXPECT_STREQ(fb::replicaModeName(fb::ReplicaMode::ReadWrite), "read-write");
}

// Each name is wrapped twice: the item's two-byte length covers a count byte and the name, so
// ALICE is sent as 6, 0, 5 and its letters. The repeated SYSDBA must stay, because an entry stands
// for an attachment and not for a user.
TEST(UserNamesAnswer, OneEntryPerAttachmentInOrder)
{
    Bytes b;
    for (std::string name : {"SYSDBA", "ALICE", "SYSDBA"}) {
        b.push_back(isc_info_user_names);
        put16(b, name.size() + 1);
        b.push_back(static_cast<unsigned char>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
    }
    b.push_back(isc_info_end);
    EXPECT_EQ(fb::parseUserNames(b), (std::vector<std::string>{"SYSDBA", "ALICE", "SYSDBA"}));

    // A name length byte that claims more than the item holds.
    Bytes bad = {isc_info_user_names, 3, 0, 9, 'A', 'B', isc_info_end};
    EXPECT_THROW(fb::parseUserNames(bad), fb::Error);
}

TEST(ServiceAnswers, AttachedDatabases)
{
    // Inside this block the two counts are four bytes straight after their tag, with no length,
    // while each path has a two-byte length. isc_info_flag_end closes the block and isc_info_end
    // the answer.
    Bytes b = {isc_info_svc_svr_db_info, isc_spb_num_att, 3, 0, 0, 0, isc_spb_num_db, 2, 0, 0, 0};
    for (std::string path : {"/data/a.fdb", "/data/b b.fdb"}) {
        b.push_back(isc_spb_dbname);
        put16(b, path.size());
        b.insert(b.end(), path.begin(), path.end());
    }
    b.push_back(isc_info_flag_end);
    b.push_back(isc_info_end);
    fb::ServerProperties p;
    fb::parseDatabaseOption(b, p);
    EXPECT_EQ(p.attachmentCount, 3);
    EXPECT_EQ(p.databaseCount, 2);
    EXPECT_EQ(p.databasePaths, (std::vector<std::string>{"/data/a.fdb", "/data/b b.fdb"}));

    // Even the cut that loses only isc_info_end must be refused here, so a path list that stops
    // early is not taken for a complete one.
    expectEveryTruncationRejected(b, [](const Bytes& cut) {
        fb::ServerProperties q;
        fb::parseDatabaseOption(cut, q);
    });
    Bytes truncatedMark = {isc_info_svc_svr_db_info, isc_spb_num_att, 1, 0, 0, 0, isc_info_truncated};
    fb::ServerProperties q;
    EXPECT_THROW(fb::parseDatabaseOption(truncatedMark, q), fb::Truncated);
}

TEST(ServiceAnswers, ConfigurationAndVersion)
{
    Bytes c;
    putText(c, isc_info_svc_get_env, "/opt/fb/");
    putText(c, isc_info_svc_get_env_lock, "/tmp/lock/");
    putText(c, isc_info_svc_get_env_msg, "/opt/fb/msg/");
    putText(c, isc_info_svc_user_dbpath, "/opt/fb/security3.fdb");
    c.push_back(isc_info_end);
    Bytes v;
    putText(v, isc_info_svc_server_version, "LI-V3.0.11.33637 Firebird 3.0");
    putText(v, isc_info_svc_implementation, "Firebird/Linux/AMD/Intel/x64");
    // Unlike the two texts before it, the service version has no length: four bytes follow the tag
    // directly.
    v.push_back(isc_info_svc_version);
    v.insert(v.end(), {2, 0, 0, 0});
    v.push_back(isc_info_end);

    // Both parsers fill the same object, so the second must leave the fields set by the first as
    // they are.
    fb::ServerProperties p;
    fb::parseConfigOption(c, p);
    fb::parseVersionOption(v, p);
    EXPECT_EQ(p.baseLocation, "/opt/fb/");
    EXPECT_EQ(p.lockFileLocation, "/tmp/lock/");
    EXPECT_EQ(p.messageFileLocation, "/opt/fb/msg/");
    EXPECT_EQ(p.securityDatabaseLocation, "/opt/fb/security3.fdb");
    EXPECT_EQ(p.serverVersion, "LI-V3.0.11.33637 Firebird 3.0");
    EXPECT_EQ(p.implementation, "Firebird/Linux/AMD/Intel/x64");
    EXPECT_EQ(p.serviceVersion, 2);

    expectEveryTruncationRejected(c, [](const Bytes& cut) {
        fb::ServerProperties q;
        fb::parseConfigOption(cut, q);
    });
    expectEveryTruncationRejected(v, [](const Bytes& cut) {
        fb::ServerProperties q;
        fb::parseVersionOption(cut, q);
    });
    // An item with an unexpected tag is an error even when it is empty and well formed; it is not
    // skipped.
    Bytes unknown = {99, 0, 0, isc_info_end};
    fb::ServerProperties q;
    EXPECT_THROW(fb::parseVersionOption(unknown, q), fb::Error);

    // The three options asked in one query: one answer with all items. Each option's own
    // parser still refuses the items of the others.
    Bytes all = {isc_info_svc_svr_db_info, isc_spb_num_att, 1, 0, 0, 0, isc_spb_dbname, 4, 0, '/', 'a', '.', 'b',
                 isc_info_flag_end};
    // The version answer goes in without its end mark, which would stop the reading before the
    // configuration items. The mark that c brings closes the joined answer.
    all.insert(all.end(), v.begin(), v.end() - 1);
    all.insert(all.end(), c.begin(), c.end());
    fb::ServerProperties a;
    fb::parseServerProperties(all, a);
    EXPECT_EQ(a.attachmentCount, 1);
    EXPECT_EQ(a.databasePaths, std::vector<std::string>{"/a.b"});
    EXPECT_EQ(a.serverVersion, p.serverVersion);
    EXPECT_EQ(a.serviceVersion, 2);
    EXPECT_EQ(a.securityDatabaseLocation, p.securityDatabaseLocation);
    expectEveryTruncationRejected(all, [](const Bytes& cut) {
        fb::ServerProperties q;
        fb::parseServerProperties(cut, q);
    });
    // The joined answer opens with the database block, which the configuration parser does not
    // accept.
    EXPECT_THROW(fb::parseConfigOption(all, q), fb::Error);
}
