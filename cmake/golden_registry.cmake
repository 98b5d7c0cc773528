# The suite's registry positions, read from its source when the build is configured.
#
# golden_registry(SOURCE OUTPUT NAMES_VAR) scans SOURCE for scenario definitions
# (`void golden_NAME() {` at the start of a line) and writes OUTPUT, a fragment that defines
# `test_positions`: per scenario, in name order, its name, line and the 1-based columns of the
# name's first character and just after its last. NAMES_VAR receives the names, for CTest.
# Every scenario must have a `row("golden_NAME", ...)` in the registry and every row a
# scenario; a mismatch stops the configuration. Editing SOURCE reconfigures.
function(golden_registry source output names_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  # Characters that CMake's lists treat specially become placeholders before splitting lines.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(names)
  set(rows)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^([ \t]*void[ \t]+)(golden_[A-Za-z0-9_]+)[ \t]*\\([ \t]*\\)[ \t]*{")
      set(name "${CMAKE_MATCH_2}")
      string(LENGTH "${CMAKE_MATCH_1}" before)
      string(LENGTH "${name}" length)
      math(EXPR start "${before} + 1")
      math(EXPR end "${start} + ${length}")
      if(name IN_LIST names)
        message(FATAL_ERROR "${source}:${line_number}: scenario ${name} is defined twice")
      endif()
      list(APPEND names "${name}")
      set(position_${name} "{\"${name}\", ${line_number}, ${start}, ${end}}")
    endif()
    string(REGEX MATCHALL "row\\(\"golden_[A-Za-z0-9_]+\"" found "${line}")
    foreach(row IN LISTS found)
      string(REGEX REPLACE "^row\\(\"(.*)\"$" "\\1" row "${row}")
      list(APPEND rows "${row}")
    endforeach()
  endforeach()

  set(without_row "${names}")
  set(without_scenario "${rows}")
  if(rows)
    list(REMOVE_ITEM without_row ${rows})
  endif()
  if(names)
    list(REMOVE_ITEM without_scenario ${names})
  endif()
  if(without_row OR without_scenario OR NOT names)
    message(FATAL_ERROR "${source}: the registry and the scenarios disagree.\n"
                        "  Scenarios without a registry row: ${without_row}\n"
                        "  Registry rows without a `void NAME() {` scenario: ${without_scenario}\n"
                        "Each scenario is one `void golden_NAME() {` definition and one "
                        "`row(\"golden_NAME\", run_body<golden_NAME>)` in the registry.")
  endif()

  list(SORT names)
  list(LENGTH names count)
  set(body "")
  foreach(name IN LISTS names)
    string(APPEND body "    ${position_${name}},\n")
  endforeach()
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${source}")
  file(CONFIGURE OUTPUT "${output}" CONTENT
"// Generated from ${shown} when the build is configured (cmake/golden_registry.cmake).
inline constexpr std::array<NamePosition, ${count}> test_positions{{
${body}}};
" @ONLY)
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()
