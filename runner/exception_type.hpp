// Names the type of an exception whose payload is not text.
#pragma once

#include <string>

namespace runner {

// The readable type name of the exception being handled (call inside a catch block), or a
// fixed placeholder when the toolchain cannot tell.
std::string current_exception_type_name();

}  // namespace runner
