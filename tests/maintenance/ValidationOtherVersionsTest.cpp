// The full validation refused while another attachment is there, on Firebird 4 and 5 servers
// when the test command is told of one (see support/NewerServer.h); skipped otherwise.
// Firebird 5 adds a warning of its own to the refusal, which the message leaves out.
#include "support/NewerServer.h"

#include "maintenance/Validation.h"

#include <gtest/gtest.h>

namespace {

class ValidationOtherVersions : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(ValidationOtherVersions, AFullValidationWithOthersAttachedIsRefusedInPlainWords)
{
    const std::optional<testsupport::TestServer> s = testsupport::newerServer(GetParam());
    if (!s)
        GTEST_SKIP() << testsupport::newerServerMissing(GetParam());
    const maintenance::Server server{fb::TProtocol::TCP, s->host, s->login};
    testsupport::ScratchDatabase db(*s, "vigilo_validation_refused.fdb");
    db.execute("create table t (id integer);\ninsert into t values (1);\n");
    fb::ValidationOptions full;
    full.full = true;
    full.readOnly = true;
    maintenance::Observer observer;
    {
        fb::Attachment other = db.attach();
        try {
            maintenance::runValidation(server, db.path(), full, false, observer);
            ADD_FAILURE() << "the full validation ran beside another attachment";
        } catch (const maintenance::ValidationRefused& e) {
            EXPECT_EQ(std::string(e.what()), "The server refused the full validation of vigilo_validation_refused.fdb: "
                                             "1 other attachment is there, and the full validation needs the database "
                                             "to itself");
            EXPECT_EQ(e.others, 1);
        }
        EXPECT_EQ(maintenance::runValidation(server, db.path(), {}, true, observer).verdict(), "no errors found");
    }
    EXPECT_EQ(maintenance::runValidation(server, db.path(), full, false, observer).verdict(), "no errors found");
}

INSTANTIATE_TEST_SUITE_P(Versions, ValidationOtherVersions, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });
