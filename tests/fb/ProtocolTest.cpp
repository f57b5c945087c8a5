/*
 * Checks how a selected protocol, a server name and a path become the strings a connection is
 * opened with, and how the server is found again in such a string. The tests are independent of
 * each other and compare plain values or the fb::Error thrown. Accepted server names and composed
 * strings belong together: the TCP form puts a colon between server and path, so a port is written
 * after a slash and an IPv6 address in brackets.
 */
#include "fb/Error.h"
#include "fb/Protocol.h"

#include <gtest/gtest.h>

using fb::TProtocol;

TEST(Protocol, BoxPositionMapsToReversedProtocolValues)
{
    EXPECT_EQ(fb::SelectedProtocol(0), TProtocol::Local);
    EXPECT_EQ(fb::SelectedProtocol(1), TProtocol::NamedPipe);
    EXPECT_EQ(fb::SelectedProtocol(2), TProtocol::SPX);
    EXPECT_EQ(fb::SelectedProtocol(3), TProtocol::TCP);
    // The numeric values run against the box positions: position 3 gives TCP with value 0,
    // position 0 gives Local with value 3.
    EXPECT_EQ(static_cast<int>(TProtocol::TCP), 0);
    EXPECT_EQ(static_cast<int>(TProtocol::Local), 3);
    // No selection or anything unknown is Local.
    EXPECT_EQ(fb::SelectedProtocol(-1), TProtocol::Local);
    EXPECT_EQ(fb::SelectedProtocol(7), TProtocol::Local);
}

TEST(Protocol, ConnectionStringsAndServiceManagerNames)
{
    struct Case {
        TProtocol protocol;
        const char* server;
        const char* path;
        const char* database;
        const char* service;
    };
    // The server part is the same in both results of a row, for example "srv:" before the path and
    // before service_mgr. Local leaves the server out even when one is given.
    const Case cases[] = {
        {TProtocol::Local, "ignored", "/db/a.fdb", "/db/a.fdb", "service_mgr"},
        {TProtocol::NamedPipe, "srv", "C:\\db\\a.fdb", "\\\\srv\\C:\\db\\a.fdb", "\\\\srv\\service_mgr"},
        {TProtocol::SPX, "srv", "/db/a.fdb", "srv@/db/a.fdb", "srv@service_mgr"},
        {TProtocol::TCP, "srv", "/db/a.fdb", "srv:/db/a.fdb", "srv:service_mgr"},
        // The server name goes in as typed, blanks included.
        {TProtocol::TCP, " srv ", "/db/a.fdb", " srv :/db/a.fdb", " srv :service_mgr"},
        {TProtocol::Local, "", "", "", "service_mgr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fb::DatabaseConnectionString(c.protocol, c.server, c.path), c.database);
        EXPECT_EQ(fb::ServiceManagerName(c.protocol, c.server), c.service);
    }
}

TEST(Protocol, OnlyTcpAndLocalReachAServerFromHere)
{
    EXPECT_TRUE(fb::protocolAvailable(TProtocol::TCP));
    EXPECT_TRUE(fb::protocolAvailable(TProtocol::Local));
#ifndef _WIN32
    // Named pipes and SPX would be taken for files on this machine.
    EXPECT_FALSE(fb::protocolAvailable(TProtocol::NamedPipe));
#endif
    EXPECT_FALSE(fb::protocolAvailable(TProtocol::SPX));
    EXPECT_NO_THROW(fb::requireProtocolAvailable(TProtocol::TCP));
    EXPECT_THROW(fb::requireProtocolAvailable(TProtocol::SPX), fb::Error);
}

TEST(Protocol, ServerNamesThatWouldReachAnotherServerAreRefused)
{
    for (const char* name : {"localhost", "db1.example.org", "127.0.0.1", "localhost/3051", "db-1/gds_db",
                             "[::1]", "[::1]/3051", "[fe80::1%eth0]/3050"})
        EXPECT_NO_THROW(fb::checkServerName(name)) << name;

    const struct {
        const char* name;
        const char* says;
    } refused[] = {
        {"localhost:3070", "use HOST/PORT (localhost/3070)"},
        {"127.0.0.1:3050", "use HOST/PORT (127.0.0.1/3050)"},
        {"::1", "write it in brackets"},
        {"[::1]:3050", "use [ADDRESS]/PORT"},
        {"[::1", "does not close"},
        {"[]", "does not close"},
        {"[host]", "no IPv6 address"},
        {"", "empty"},
        {"local host", "blank"},
        {"db\t1", "control character"},
        {"db1\n", "control character"},
        {"/3050", "names no host"},
        {"db1/", "with a port from 1 to 65535"},
        {"db1/0", "with a port from 1 to 65535"},
        {"db1/65536", "with a port from 1 to 65535"},
        {"db1/30/50", "with a port from 1 to 65535"},
        {"db1@x", "\"@\""},
        {"\\\\db1", "\"\\\""},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        try {
            fb::checkServerName(r.name);
            // Records a failure without leaving the loop, so the remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const fb::Error& e) {
            // A part of the message is enough to tell which rule refused the name; the first two
            // rows also check that the suggested spelling carries the typed host and port.
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
}

TEST(Protocol, TheServerOfAConnectionString)
{
    // Strings without a server part give localhost. The colon after the drive letter C must not
    // end a host name, and colons inside brackets belong to the address: "[::1]:employee" splits
    // after the bracket.
    const std::pair<const char*, const char*> cases[] = {
        {"db1:/data/a.fdb", "db1"},          {"db1/3051:/data/a.fdb", "db1/3051"},
        {"[::1]/3051:service_mgr", "[::1]/3051"}, {"[::1]:employee", "[::1]"},
        {"/data/a.fdb", "localhost"},        {"service_mgr", "localhost"},
        {"C:\\data\\a.fdb", "localhost"},
    };
    for (const auto& [cs, server] : cases)
        EXPECT_EQ(fb::serverOfConnectionString(cs), server) << cs;
}
