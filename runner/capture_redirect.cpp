#include "runner/capture_redirect.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <streambuf>

#include "runner/capture.hpp"
#include "runner/exception_type.hpp"
#include "runner/failure_hook.hpp"

namespace runner {
namespace {

// Unbuffered, so each write is routed by the thread that makes it.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* original) : original_(original) {}
    std::streambuf* original() const { return original_; }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char byte = traits_type::to_char_type(ch);
        if (append_to_thread_capture({&byte, 1})) return ch;
        return original_->sputc(byte);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (append_to_thread_capture({bytes, static_cast<std::size_t>(count)})) return count;
        return original_->sputn(bytes, count);
    }

    int sync() override { return thread_capture() ? 0 : original_->pubsync(); }

private:
    std::streambuf* original_;
};

constinit std::atomic<std::terminate_handler> previous_terminate{nullptr};

// The failure text of the exception that ends the process, when the failure hook has not
// written it already.
void report_uncaught() {
    const std::exception_ptr pending = std::current_exception();
    if (!pending) {
        run_failure_hook("the process is ending without a failure in flight", "<unknown>", 0, 0);
        return;
    }
    try {
        std::rethrow_exception(pending);
    } catch (const RaisedFailure&) {
        // raise_failure ran the hook before throwing.
    } catch (const std::exception& error) {
        run_failure_hook(error.what(), "<unknown>", 0, 0);
    } catch (...) {
        run_failure_hook("failure with a non-text payload of type " + current_exception_type_name(),
                         "<unknown>", 0, 0);
    }
}

bool raised_failure_in_flight() {
    const std::exception_ptr pending = std::current_exception();
    if (!pending) return false;
    try {
        std::rethrow_exception(pending);
    } catch (const RaisedFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void terminate_with_output() noexcept {
    // Capture stops here, so the failure text below goes to standard error. The hook wrote a
    // raised failure's text into the buffer when it was raised; what came before it is the
    // test's output, the text itself belongs on standard error.
    release_capture_to_console(raised_failure_in_flight());
    try {
        report_uncaught();
    } catch (...) {
        // Nothing more can be said on the way out.
    }
    if (const std::terminate_handler previous = previous_terminate.load()) previous();
    std::abort();
}

}  // namespace

struct CaptureRedirect::State {
    RoutingBuffer out{std::cout.rdbuf()};
    RoutingBuffer err{std::cerr.rdbuf()};
    RoutingBuffer log{std::clog.rdbuf()};
    std::terminate_handler saved_previous = previous_terminate.load();
};

CaptureRedirect::CaptureRedirect() : state_(std::make_unique<State>()) {
    std::cout.flush();
    std::cout.rdbuf(&state_->out);
    std::cerr.rdbuf(&state_->err);
    std::clog.rdbuf(&state_->log);
    previous_terminate.store(std::set_terminate(&terminate_with_output));
}

CaptureRedirect::~CaptureRedirect() {
    std::set_terminate(previous_terminate.load());
    previous_terminate.store(state_->saved_previous);
    std::cout.rdbuf(state_->out.original());
    std::cerr.rdbuf(state_->err.original());
    std::clog.rdbuf(state_->log.original());
}

}  // namespace runner
