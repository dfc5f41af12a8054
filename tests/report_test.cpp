#include "src/lib/report.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct WriteCase {
    int printed; // what the formatted write returned
    int errnobefore;
    int cause;
};

class WriteErrorTest : public ::testing::TestWithParam<WriteCase> {};

// A failed write with errno left at 0 (an interposed printf can do that) still
// counts as a failure.
TEST_P(WriteErrorTest, GivesTheCauseOfAFailedWriteOnly)
{
    errno = GetParam().errnobefore;
    EXPECT_EQ(GetParam().cause, writeerror(GetParam().printed));
}

INSTANTIATE_TEST_SUITE_P(WriteErrorTest, WriteErrorTest,
                         ::testing::Values(WriteCase{10, ENOSPC, 0}, WriteCase{0, EIO, 0},
                                           WriteCase{-1, ENOSPC, ENOSPC}, WriteCase{-1, EPIPE, EPIPE},
                                           WriteCase{-1, 0, EIO}));

} // namespace
