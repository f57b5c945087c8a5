// The user names the security services take and the user list they answer, without a
// server: names the services would turn into other names are refused, and the list is
// read whole however the server cut it into answers.
#include "fb/Error.h"
#include "fb/SecurityService.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void putText(Bytes& b, unsigned char tag, const std::string& s)
{
    b.push_back(tag);
    b.push_back(static_cast<unsigned char>(s.size() & 0xFF));
    b.push_back(static_cast<unsigned char>(s.size() >> 8));
    b.insert(b.end(), s.begin(), s.end());
}

void putInt(Bytes& b, unsigned char tag, uint32_t v)
{
    b.push_back(tag);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// The records as the server streams them: name, first, middle, last name, user and group id.
Bytes userStream(const std::vector<fb::UserRecord>& users)
{
    Bytes b;
    for (const fb::UserRecord& u : users) {
        putText(b, isc_spb_sec_username, u.userName);
        putText(b, isc_spb_sec_firstname, u.firstName);
        putText(b, isc_spb_sec_middlename, u.middleName);
        putText(b, isc_spb_sec_lastname, u.lastName);
        putInt(b, isc_spb_sec_userid, static_cast<uint32_t>(u.userId));
        putInt(b, isc_spb_sec_groupid, static_cast<uint32_t>(u.groupId));
    }
    return b;
}

// One answer to isc_info_svc_get_users carrying a piece of the stream.
Bytes answer(const Bytes& stream, size_t from, size_t to)
{
    Bytes b{isc_info_svc_get_users, static_cast<unsigned char>((to - from) & 0xFF),
            static_cast<unsigned char>((to - from) >> 8)};
    for (size_t i = from; i < to; ++i)
        b.push_back(stream[i]);
    b.push_back(isc_info_end);
    b.resize(b.size() + 16, 0);   // the rest of the answer buffer
    return b;
}

} // namespace

TEST(SecurityNames, TypedNamesBecomeTheNamesTheServicesStore)
{
    struct Case {
        std::string typed, stored;
    } cases[] = {
        {"john", "JOHN"}, {"SYSDBA", "SYSDBA"}, {"a-b.c", "A-B.C"}, {"x]y", "X]Y"},
        // Names with other letters log in only as typed: accepted where the services keep them so.
        {"äöü", "äöü"}, {"MÜLLER", "MÜLLER"}, {"MüLLER", "MüLLER"}, {"JOSÉ-1", "JOSÉ-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fb::securityUserName(c.typed), c.stored) << c.typed;

    // The services would cut the name at the blank, drop the quote, or store an empty name;
    // a control character breaks the user list; "müller" would be stored as "MüLLER",
    // which the login "müller" never reaches.
    const struct {
        std::string typed;
        const char* says;
    } refused[] = {
        {"", "empty"},
        {"john smith", "blank"},
        {"trailing ", "blank"},
        {"\"Quoted\"", "double quote"},
        {"tab\tname", "control character"},
        {"line\nbreak", "control character"},
        {"bell\x07", "control character"},
        {"del\x7f", "control character"},
        {"müller", "CREATE USER \"müller\""},
        {"José", "(\"JOSé\")"},
    };
    for (const auto& r : refused) {
        try {
            fb::securityUserName(r.typed);
            ADD_FAILURE() << r.typed << " accepted";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
    for (const char* which : {"first", "middle", "last"}) {
        EXPECT_NO_THROW(fb::checkPersonName(which, "Anna-Maria Müller"));
        EXPECT_THROW(fb::checkPersonName(which, "Anna\tMaria"), fb::Error);
        EXPECT_THROW(fb::checkPersonName(which, "Anna\r\n"), fb::Error);
    }
}

TEST(SecurityNames, OnlyStoredNamesInTheServicesFormCanBeAddressed)
{
    for (std::string name : {"JOHN", "X]Y", "äöü", "A'B"})
        EXPECT_TRUE(fb::addressableByServices(name)) << name;
    // Names SQL stored in quotes: the services would reach "MIXEDCASE" or "JOHN" instead.
    for (std::string name : {"MixedCase", "john", "JOHN SMITH", "", "\"Q\"", "müller", "TAB\tNAME"})
        EXPECT_FALSE(fb::addressableByServices(name)) << name;
}

TEST(SecurityUserList, PiecesCutInsideARecordAreJoinedBeforeReading)
{
    const std::vector<fb::UserRecord> users = {
        {"SYSDBA", "Sys", "", "Admin", 0, 0},
        {"X]Y", "", "Middle", "", 12, 34},
        {"ÄÖÜ", "Jörg", "", "Müller", 1, 2},
    };
    const Bytes stream = userStream(users);
    // Cut in the middle of the second user's name and of the third's first name.
    const size_t cut1 = stream.size() / 3 + 1, cut2 = stream.size() - 20;
    std::vector<unsigned char> joined;
    EXPECT_TRUE(fb::appendUsersAnswer(answer(stream, 0, cut1), joined));
    EXPECT_TRUE(fb::appendUsersAnswer(answer(stream, cut1, cut2), joined));
    EXPECT_TRUE(fb::appendUsersAnswer(answer(stream, cut2, stream.size()), joined));
    EXPECT_FALSE(fb::appendUsersAnswer(answer(stream, 0, 0), joined));
    EXPECT_EQ(fb::parseUsers(joined), users);
    EXPECT_TRUE(fb::parseUsers({}).empty());
}

TEST(SecurityUserList, DamagedAnswersAreErrors)
{
    const Bytes stream = userStream({{"SYSDBA", "", "", "", 0, 0}});
    Bytes tooLong = answer(stream, 0, stream.size());
    tooLong[1] = 0xFF;   // a piece longer than the answer
    Bytes noEnd = {isc_info_svc_get_users, 1, 0, isc_spb_sec_username};
    Bytes otherItem = {isc_info_svc_line, 0, 0, isc_info_end};
    std::vector<unsigned char> joined;
    for (const Bytes& a : {tooLong, noEnd, otherItem})
        EXPECT_THROW(fb::appendUsersAnswer(a, joined), fb::Error);

    Bytes cutName = stream;
    cutName.resize(5);   // a name whose text is missing
    Bytes fieldFirst;
    putText(fieldFirst, isc_spb_sec_firstname, "A");
    Bytes unknown = {99};
    for (const Bytes& s : {cutName, fieldFirst, unknown})
        EXPECT_THROW(fb::parseUsers(s), fb::Error);
}
