// Transcripts kept as files for a build tool: with TEST_UNDECLARED_OUTPUTS_DIR set (Bazel's
// folder for a test's files worth keeping), each failing test leaves there, as NAME.transcript.txt,
// the transcript that GOLDEN_TRANSCRIPT would show with its failure, whether or not that is set.
#pragma once

#include <string_view>

namespace golden {

// Runs `scenario`; when it fails and the folder is set, writes its transcript and failure there.
void run_keeping_transcript(void (*scenario)());

// Whether the calling thread's runs are being recorded for keeping.
bool keeping_transcript();
// Adds a transcript block to what the calling thread keeps.
void keep_transcript_text(std::string_view text);

}  // namespace golden
