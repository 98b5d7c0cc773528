# The file at the suite's default tool location, target/debug/vornik[.exe]: the stand-in, or
# the tool named by -DVORNIK_TOOL=/path/to/vornik (a symbolic link to it; a copy for Windows, or
# with -DGOLDEN_TOOL_PLACEMENT=copy). With -DGOLDEN_TOOL_PLACEMENT=none nothing is placed and the
# checkout is never written (it may be read-only): the suite runs the tool VORNIK_BINARY names,
# and the golden tests under CTest are given the build's choice that way.
# A build never replaces a file there that it did not put there itself: a stamp beside it
# records what was placed (the link's target, or the copied bytes' hash), and anything else
# found there is left as it is, with a warning. Nor does a build without VORNIK_TOOL replace a
# tool that another build directory of the checkout placed there by choice: the stamp also
# names that tool and the build that chose it, and only that build gives the place back.
#
# Included by the project, this defines golden_place_tool(); run as a script (cmake -P) at
# build time, it does the placing, with STAND_IN, CHOSEN, DEST, MODE (link or copy) and
# BUILD_DIR given.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VORNIK_TOOL "" CACHE FILEPATH "The tool to put at target/debug/vornik instead of the stand-in")

  # Adds the target vornik_placed, which places the stand-in target `stand_in` or VORNIK_TOOL
  # at the default location; the suite depends on it. Records the tool the build chose
  # (VORNIK_TOOL, or the stand-in where it is built) for golden_tests_run_chosen_tool().
  function(golden_place_tool stand_in)
    set(dest "${CMAKE_SOURCE_DIR}/target/debug/vornik${CMAKE_EXECUTABLE_SUFFIX}")
    set(chosen "")
    if(VORNIK_TOOL)
      get_filename_component(chosen "${VORNIK_TOOL}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
      if(NOT EXISTS "${chosen}")
        message(WARNING "VORNIK_TOOL names no file yet: ${chosen}")
      endif()
    endif()
    # Links are not practical for a Windows program: a copy serves there, and on file systems
    # without links.
    if(WIN32)
      set(default_mode copy)
    else()
      set(default_mode link)
    endif()
    set(GOLDEN_TOOL_PLACEMENT "${default_mode}" CACHE STRING
        "How the tool is put at target/debug/vornik: link, copy, or none (nothing written there)")
    set_property(CACHE GOLDEN_TOOL_PLACEMENT PROPERTY STRINGS link copy none)
    if(NOT GOLDEN_TOOL_PLACEMENT MATCHES "^(link|copy|none)$")
      message(FATAL_ERROR "GOLDEN_TOOL_PLACEMENT is ${GOLDEN_TOOL_PLACEMENT}; it must be link, copy or none")
    endif()
    if(chosen)
      set_property(GLOBAL PROPERTY golden_chosen_tool "${chosen}")
    else()
      set_property(GLOBAL PROPERTY golden_chosen_tool "$<TARGET_FILE:${stand_in}>")
    endif()
    if(GOLDEN_TOOL_PLACEMENT STREQUAL "none")
      # Still a target, so that what depends on the placing still builds the stand-in.
      add_custom_target(vornik_placed ALL DEPENDS ${stand_in})
      return()
    endif()
    add_custom_target(vornik_placed ALL
      COMMAND "${CMAKE_COMMAND}" "-DSTAND_IN=$<TARGET_FILE:${stand_in}>" "-DCHOSEN=${chosen}"
              "-DDEST=${dest}" "-DMODE=${GOLDEN_TOOL_PLACEMENT}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}"
              -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      DEPENDS ${stand_in}
      COMMENT "Placing the tool at ${dest}"
      VERBATIM)
  endfunction()

  # Gives the CTest tests `tests` the build's choice of tool in VORNIK_BINARY when nothing is
  # placed at the default location (GOLDEN_TOOL_PLACEMENT none); otherwise they find it there.
  function(golden_tests_run_chosen_tool)
    if(GOLDEN_TOOL_PLACEMENT STREQUAL "none")
      get_property(tool GLOBAL PROPERTY golden_chosen_tool)
      set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "VORNIK_BINARY=${tool}")
    endif()
  endfunction()
  return()
endif()

get_filename_component(dest_dir "${DEST}" DIRECTORY)
get_filename_component(dest_name "${DEST}" NAME)
set(stamp "${dest_dir}/.${dest_name}.placed")

# What stands at DEST now, in the stamp's form: "link TARGET", "copy SHA256" or "absent".
if(IS_SYMLINK "${DEST}")
  file(READ_SYMLINK "${DEST}" target)
  set(found "link ${target}")
elseif(EXISTS "${DEST}")
  file(SHA256 "${DEST}" hash)
  set(found "copy ${hash}")
else()
  set(found "absent")
endif()

# What should stand there.
if(CHOSEN AND MODE STREQUAL "link")
  set(wanted "link ${CHOSEN}")
else()
  if(CHOSEN)
    set(source "${CHOSEN}")
  else()
    set(source "${STAND_IN}")
  endif()
  if(NOT EXISTS "${source}")
    message(WARNING "nothing placed at ${DEST}: ${source} does not exist")
    return()
  endif()
  file(SHA256 "${source}" hash)
  set(wanted "copy ${hash}")
endif()

# The stamp: what was placed, in the form above, on its first line; for a tool chosen with
# VORNIK_TOOL, then "tool PATH" and "build DIRECTORY" lines naming it and the build that chose it.
set(placed "")
set(placed_tool "")
set(placed_by "")
if(EXISTS "${stamp}")
  file(READ "${stamp}" stamp_text)
  string(REGEX MATCH "^[^\n]*" placed "${stamp_text}")
  if(stamp_text MATCHES "\ntool ([^\n]*)")
    set(placed_tool "${CMAKE_MATCH_1}")
  endif()
  if(stamp_text MATCHES "\nbuild ([^\n]*)")
    set(placed_by "${CMAKE_MATCH_1}")
  endif()
endif()
if(CHOSEN)
  set(wanted_stamp "${wanted}\ntool ${CHOSEN}\nbuild ${BUILD_DIR}\n")
else()
  set(wanted_stamp "${wanted}")
endif()

if(found STREQUAL wanted)
  # Already in place (perhaps by an earlier build of another build directory). A build that
  # chose the same tool as the one that placed it leaves the first chooser on the stamp.
  if(NOT placed STREQUAL wanted OR (CHOSEN AND placed_by STREQUAL ""))
    file(WRITE "${stamp}" "${wanted_stamp}")
  endif()
  return()
endif()
if(NOT found STREQUAL "absent" AND NOT found STREQUAL placed)
  message(WARNING "${DEST} was not put there by this project's build, so it is left as it is "
                  "and the suite runs it. Remove it to let the build place the stand-in, or the tool "
                  "given with -DVORNIK_TOOL, there.")
  return()
endif()
if(NOT CHOSEN AND found STREQUAL placed AND NOT placed_by STREQUAL "" AND NOT placed_by STREQUAL BUILD_DIR)
  message(WARNING "${DEST} is ${placed_tool}, the tool that the build in ${placed_by} chose with "
                  "-DVORNIK_TOOL, so this build leaves it there and the suite runs that tool, not the "
                  "stand-in. To give the place back to the stand-in, configure that build with "
                  "-DVORNIK_TOOL= (empty) and build it again, or delete ${DEST}.")
  return()
endif()

file(MAKE_DIRECTORY "${dest_dir}")
file(REMOVE "${DEST}")
if(wanted MATCHES "^link ")
  file(CREATE_LINK "${CHOSEN}" "${DEST}" SYMBOLIC)
else()
  file(COPY_FILE "${source}" "${DEST}")
endif()
file(WRITE "${stamp}" "${wanted_stamp}")
