// Which columns of the monitoring tables a snapshot reads: chosen by the server's version and,
// for Firebird 5, by the database's on-disk structure, never by trying a query.
#include "fb/Monitoring.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitoringColumns, ByTheServersVersionAndTheDatabasesOds)
{
    const struct {
        const char* version;
        int odsMajor, odsMinor;
        bool timeoutsAndWire, firebird5;
    } cases[] = {
        {"LI-V3.0.11.33703 Firebird 3.0", 12, 0, false, false},
        {"", 13, 1, false, false},                                  // an unread version: Firebird 3's
        {"LI-V4.0.7.3271 Firebird 4.0", 13, 0, true, false},
        // A 5.0 server on a database Firebird 4 made and nobody upgraded: its tables are 4.0's
        // (MON$SESSION_TIMEZONE there is "Column unknown").
        {"LI-V5.0.4.1812 Firebird 5.0", 13, 0, true, false},
        {"LI-V5.0.4.1812 Firebird 5.0", 13, 1, true, true},
        {"LI-T6.0.0.520 Firebird 6.0 Initial", 14, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " ODS " + std::to_string(c.odsMajor) + "." + std::to_string(c.odsMinor));
        const fb::MonitoringColumns columns =
            fb::monitoringColumns(fb::parseServerVersion(c.version), c.odsMajor, c.odsMinor);
        EXPECT_EQ(columns.timeoutsAndWire, c.timeoutsAndWire);
        EXPECT_EQ(columns.sessionZoneAndWorkers, c.firebird5);
        EXPECT_EQ(columns.compiledStatements, c.firebird5);
    }
}

// Only an attachment whose server says its wire is not encrypted counts as unencrypted: one
// without a wire (the server's own, an embedded one: the column is NULL) and one of an older
// server do not.
TEST(MonitoringColumns, AnUnencryptedWireIsOneTheServerSaysIsNotEncrypted)
{
    fb::MonAttachment plain;
    plain.wireEncrypted = false;
    EXPECT_TRUE(plain.unencryptedWire());
    fb::MonAttachment encrypted;
    encrypted.wireEncrypted = true;
    EXPECT_FALSE(encrypted.unencryptedWire());
    EXPECT_FALSE(fb::MonAttachment{}.unencryptedWire());
}

} // namespace
