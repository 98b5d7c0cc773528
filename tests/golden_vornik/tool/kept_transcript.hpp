// Transcripts kept as files for a build tool: with TEST_UNDECLARED_OUTPUTS_DIR set (Bazel's
// folder for a test's files worth keeping), each failing test leaves there, as NAME.transcript.txt,
// the transcript that GOLDEN_TRANSCRIPT would show with its failure, whether or not that is set.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <string_view>

namespace golden {

// TEST_UNDECLARED_OUTPUTS_DIR, when set and not empty.
std::optional<std::filesystem::path> read_outputs_dir();

// Runs `scenario`; when it fails and `dir` is given, writes its transcript and failure there.
void run_keeping_transcript(void (*scenario)(), const std::optional<std::filesystem::path>& dir);
// The same for a body whose failures stand in a file that is not source (a case file): a failure
// raised at no source location is shown at `place()` ("FILE:LINE:COLUMN").
void run_keeping_transcript(const std::function<void()>& body, const std::function<std::string()>& place,
                            const std::optional<std::filesystem::path>& dir);

// Whether the calling thread's runs are being recorded for keeping.
bool keeping_transcript();
// Adds a transcript block to what the calling thread keeps.
void keep_transcript_text(std::string_view text);

}  // namespace golden
