// The real tool reads and writes its standard streams as bytes; the C runtime on Windows would
// turn "\n" into "\r\n" on output and stop input at a Ctrl-Z. Switched before main runs, so the
// stand-in's own code stays the same on every platform.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace {

[[maybe_unused]] const bool binary_streams = [] {
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    return true;
}();

}  // namespace
