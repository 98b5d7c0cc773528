/*
 * Holds the parts of run records that need no system calls: the name and boot id checks, and the
 * moves and destructors, which leave closing to each platform's close().
 */
#include "tool/run_record.hpp"

namespace golden {

bool is_boot_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Explicit ASCII ranges keep the answer independent of the locale.
        if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
    }
    return true;
}

bool is_record_name(std::string_view name) {
    if (!name.starts_with(record_prefix)) return false;
    name.remove_prefix(record_prefix.size());
    if (name.size() != 6) return false;
    for (const char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

RunRecord& RunRecord::operator=(RunRecord&& other) noexcept {
    if (this != &other) {
        // Lets go of the record held so far, whose descriptor would otherwise leak and keep its
        // file locked. The source is left with -1, so its destructor closes nothing.
        close();
        path_ = std::exchange(other.path_, {});
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

RunRecord::~RunRecord() { close(); }

AbandonedRecord::~AbandonedRecord() { close(); }

}  // namespace golden
