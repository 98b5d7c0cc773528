// A small stand-in for the real `vornik` tool, which is not part of this project: just enough
// behaviour for the golden suite to run against. The files under tests/golden/vornik record
// what this stand-in does.
//
// State lives under $NQR_HOME (else $HOME/.nqr): drelby/ID/ is an identity that was set up,
// drelby/ID/ready marks it online, drelby/ID/inbox/ holds delivered messages.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "env_path.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage =
    "Usage: vornik <command> [args]\n"
    "\n"
    "Commands:\n"
    "  setup ID            set up identity ID and mark it online\n"
    "  list [--all]        list online identities (--all: offline ones too)\n"
    "  stop ID | --all     take identity ID, or every identity, offline\n"
    "  deliver TO FROM     deliver the message on standard input to TO\n"
    "  session-resume      resume the previous session, if any\n"
    "  cleanup-session     remove what the previous session left behind\n";

// An empty variable counts as unset and falls through to the next choice. With neither variable
// usable the state goes to .nqr below the current directory.
fs::path data_root() {
    if (fs::path root = env_path("NQR_HOME"); !root.empty()) return root;
    if (const fs::path home = env_path("HOME"); !home.empty()) return home / ".nqr";
    return ".nqr";
}

fs::path identities() { return data_root() / "drelby"; }

// Returns the exit status, so that a command can report and end in one statement.
int fail(std::string_view text) {
    std::cerr << "vornik: " << text << '\n';
    return 1;
}

// Setting up an existing identity again succeeds and keeps its inbox: create_directories accepts a
// directory that is already there.
int setup(const std::string& id) {
    const fs::path dir = identities() / id;
    std::error_code error;
    fs::create_directories(dir, error);
    // Opening the file is enough to create it; only its existence marks the identity online, so it
    // stays empty.
    std::ofstream ready{dir / "ready"};
    if (error || !ready) return fail("cannot set up " + id);
    std::cerr << "READY:" << id << '\n';
    return 0;
}

std::vector<std::string> known_identities() {
    std::vector<std::string> ids;
    std::error_code error;
    // With the error code, a directory that does not exist yet gives an empty range instead of an
    // exception, so no identities is a normal result.
    for (const fs::directory_entry& entry : fs::directory_iterator{identities(), error}) {
        if (entry.is_directory(error)) ids.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the output of list and stop --all the same
    // from run to run, as golden files need.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool online(const std::string& id) {
    std::error_code error;
    return fs::exists(identities() / id / "ready", error);
}

// The heading goes to standard output even when no identity follows. With a single offline
// identity, plain list prints the heading and the hint on standard error, while --all prints its
// "offline" line and no hint. Both return 0.
int list(bool all) {
    std::cout << "IDENTITY\tSTATUS\n";
    bool any_online = false;
    for (const std::string& id : known_identities()) {
        const bool is_online = online(id);
        any_online = any_online || is_online;
        if (is_online || all) std::cout << id << '\t' << (is_online ? "online" : "offline") << '\n';
    }
    if (!any_online && !all) std::cerr << "No online listeners. Pass --all to include offline.\n";
    return 0;
}

// Removes only the mark, so the identity and its inbox remain. A missing mark is no error: STOPPED
// is also reported for an identity that was offline or never set up.
void stop(const std::string& id) {
    std::error_code error;
    fs::remove(identities() / id / "ready", error);
    std::cerr << "STOPPED:" << id << '\n';
}

int deliver(const std::string& to, const std::string& from) {
    // Standard input is read to its end before the receiver is checked, so a writer on the other
    // side of a pipe can finish even when delivery is refused.
    const std::string message{std::istreambuf_iterator<char>{std::cin}, std::istreambuf_iterator<char>{}};
    const fs::path receiver = identities() / to;
    std::error_code error;
    // Only the directory is required, not the ready mark: an offline identity still receives
    // messages.
    if (!fs::is_directory(receiver, error)) {
        std::cerr << "NO_PERCH:" << to << '\n';
        return 1;
    }
    const fs::path inbox = receiver / "inbox";
    fs::create_directories(inbox, error);
    // Takes the first free number: with 0.msg and 1.msg present the message becomes 2.msg.
    std::size_t number = 0;
    while (fs::exists(inbox / (std::to_string(number) + ".msg"), error)) ++number;
    std::ofstream file{inbox / (std::to_string(number) + ".msg"), std::ios::binary};
    file << "From: " << from << "\n\n" << message;
    // Flushing first brings out write errors that buffering would hide until after SENT was
    // reported.
    if (error || !file.flush()) return fail("cannot store the message for " + to);
    std::cerr << "SENT:" << to << '\n';
    return 0;
}

}  // namespace

// A command is run only with the right number of arguments; anything else falls through to the
// usage text and status 2, which sets wrong usage apart from the status 1 of a command that
// failed.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    if (command == "setup" && args.size() == 2) return setup(args[1]);
    if (command == "list" && args.size() <= 2 && (args.size() == 1 || args[1] == "--all")) {
        return list(args.size() == 2);
    }
    if (command == "stop" && args.size() == 2) {
        if (args[1] != "--all") {
            stop(args[1]);
            return 0;
        }
        // The names are collected before any mark is removed. Unlike stop with an ID, this reports
        // only identities that were online.
        for (const std::string& id : known_identities()) {
            if (online(id)) stop(id);
        }
        return 0;
    }
    if (command == "deliver" && args.size() == 3) return deliver(args[1], args[2]);
    if (command == "session-resume" && args.size() == 1) {
        std::cerr << "No session to resume.\n";
        return 0;
    }
    if (command == "cleanup-session" && args.size() == 1) {
        std::cerr << "Nothing to clean up.\n";
        return 0;
    }
    constexpr std::string_view known[] = {"setup", "list", "stop", "deliver", "session-resume", "cleanup-session"};
    if (command.empty()) {
        std::cerr << usage;
    } else if (std::find(std::begin(known), std::end(known), command) != std::end(known)) {
        std::cerr << "vornik: wrong arguments for '" << command << "'\n\n" << usage;
    } else {
        std::cerr << "vornik: unknown command '" << command << "'\n\n" << usage;
    }
    return 2;
}
