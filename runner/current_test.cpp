/*
 * Keeps one optional name per thread; each scope saves the name it replaces and restores it on
 * exit, so nested scopes must end innermost first.
 */
#include "current_test.hpp"

#include <utility>

#include "os/os_thread.hpp"

namespace runner {
namespace {

thread_local std::optional<std::string> running_test;

}  // namespace

CurrentTest::CurrentTest(std::string_view name) : previous_(std::exchange(running_test, std::string{name})) {}

CurrentTest::~CurrentTest() { running_test = std::move(previous_); }

const std::string& current_test_name() { return running_test ? *running_test : thread_name(); }

}  // namespace runner
