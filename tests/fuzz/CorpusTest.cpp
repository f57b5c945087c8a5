// Replays the kept fuzz inputs (tests/fuzz/corpus/TARGET/) through the fuzz targets,
// built with AddressSanitizer and UndefinedBehaviorSanitizer: an input that once found
// a fault must not find it again.
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Pairs each fuzz target's function with a name, and a parameterised test runs every regular file
// in the directory of that name through the function, expecting 0 back.
struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

// The name is both the corpus subdirectory and the test's name suffix, so it must be unique and
// hold only letters, digits and underscores, as GoogleTest demands.
const Target targets[] = {
    {"database_info", fuzz::databaseInfo},
    {"service_info", fuzz::serviceInfo},
    {"service_output", fuzz::serviceOutput},
    {"key_store", fuzz::keyStore},
    {"server_history", fuzz::serverHistory},
    {"statistics_report", fuzz::statisticsReport},
    {"statistics_history", fuzz::statisticsHistory},
    {"trace_output", fuzz::traceOutput},
    {"trace_sessions", fuzz::traceSessions},
};

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

} // namespace

TEST_P(FuzzCorpus, EveryKeptInputPasses)
{
    const std::filesystem::path dir = std::filesystem::path(VIGILO_FUZZ_CORPUS) / GetParam().name;
    // Ends the test here, because directory_iterator would throw on a missing directory.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Stream buffer iterators keep whitespace bytes, which formatted reading would skip.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    // Without this check an empty directory would pass with nothing replayed.
    EXPECT_GT(inputs, 0) << "no kept inputs in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });
