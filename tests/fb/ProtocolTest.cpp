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
