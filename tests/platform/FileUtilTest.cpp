/*
 * Tests the file helpers. writeFileAtomically replaces content whole, and under a lowered file
 * size limit both it and copyFile fail without leaving a partial or temporary file. readFileBytes
 * returns no value for a missing file.
 */
#include "platform/FileUtil.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace vantrel;
namespace fs = std::filesystem;

TEST(FileUtil, AtomicWriteReplacesContentAndRoundTrips) {
    test::TestEnvironment env;
    const auto p = env.path("f.bin");
    ASSERT_TRUE(writeFileAtomically(p, std::string("old")));
    const Bytes data{0, 1, 2, 255};
    ASSERT_TRUE(writeFileAtomically(p, data));
    EXPECT_EQ(readFileBytes(p), data);
}

TEST(FileUtil, AFailedWriteLeavesTheOldFileAndNoTemporaryBehind) {
    test::TestEnvironment env;
    const auto dir = env.path("w");
    fs::create_directories(dir);
    const auto p = dir / "f.bin";
    ASSERT_TRUE(writeFileAtomically(p, std::string("old content")));
    std::string error;
    {
        // The limit lasts only for this block, so the checks below read the file normally.
        test::FileSizeLimit limit(1024);
        EXPECT_FALSE(writeFileAtomically(p, std::string(100000, 'x'), &error));
    }
    EXPECT_FALSE(error.empty());
    const std::string old = "old content";
    EXPECT_EQ(readFileBytes(p), Bytes(old.begin(), old.end()));
    // The directory holds only f.bin, so the temporary written for the failed attempt was removed.
    EXPECT_EQ(test::filesIn(dir).size(), 1u);
}

TEST(FileUtil, AFailedCopyRemovesThePartialFile) {
    test::TestEnvironment env;
    const auto from = env.path("big");
    ASSERT_TRUE(writeFileAtomically(from, std::string(100000, 'y')));
    {
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(copyFile(from, env.path("copy")));
    }
    EXPECT_FALSE(fs::exists(env.path("copy")));
    EXPECT_FALSE(copyFile(env.path("missing"), env.path("copy2")));
    EXPECT_FALSE(readFileBytes(env.path("missing")).has_value());
}
