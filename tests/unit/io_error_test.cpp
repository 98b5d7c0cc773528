/*
 * Checks the debug text of the three ways used here to build an error: from a kind with a message,
 * from a kind alone, and by attaching a path to another error.
 */
#include "platform/io_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace runner {
namespace {

TEST(IoErrorDebug, EachFormNamesItsParts) {
    EXPECT_EQ(IoError::with_message(ErrorKind::NotFound, "program not found").debug(),
              R"(Error { kind: NotFound, message: "program not found" })");
    EXPECT_EQ(IoError::kind_only(ErrorKind::InvalidData).debug(), "Kind(InvalidData)");
    const IoError path_error =
        IoError::at_path(IoError::kind_only(ErrorKind::AlreadyExists), std::filesystem::path{"/tmp/a\"b"});
    // The quote inside the path comes out escaped with a backslash.
    EXPECT_EQ(path_error.debug(), R"(Custom { kind: AlreadyExists, error: PathError { path: "/tmp/a\"b", err: Kind(AlreadyExists) } })");
}

}  // namespace
}  // namespace runner
