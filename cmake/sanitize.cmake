# Sanitizer builds: GOLDEN_SANITIZE=address,undefined or thread instruments everything built here,
# the stand-in tool included. Any report ends the process, so a finding fails the test that met it.
set(GOLDEN_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")

if(GOLDEN_SANITIZE)
  if(GOLDEN_SANITIZE MATCHES "thread" AND GOLDEN_SANITIZE MATCHES "address")
    message(FATAL_ERROR "GOLDEN_SANITIZE: thread cannot be combined with address")
  endif()
  # -O1 keeps the instrumented tests quick while stack traces stay readable.
  set(golden_sanitize_flags -fsanitize=${GOLDEN_SANITIZE} -fno-sanitize-recover=all
      -fno-omit-frame-pointer -g -O1)
  add_compile_options(${golden_sanitize_flags})
  add_link_options(-fsanitize=${GOLDEN_SANITIZE})
  # g++ reads the instrumentation as uninitialized reads inside the standard library's variant and
  # regex; plain builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# libFuzzer targets for the parsers of outside input (clang only); see fuzz/.
option(GOLDEN_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(GOLDEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "GOLDEN_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage feedback from the libraries under test too; the targets add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(NOT GOLDEN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
