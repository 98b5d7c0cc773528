# The suite's registry, generated from its source when the build is configured.
#
# golden_registry(SOURCE OUTPUT_DIR NAMES_VAR) reads SOURCE for its scenarios, each a definition
# `void golden_NAME() {` at the start of a line, and writes three fragments into OUTPUT_DIR, all
# in byte-wise name order:
#   registry_positions.inc  `test_positions`: per scenario its name, line and the 1-based columns
#                           of the name's first character and just after its last;
#   registry_rows.inc       `test_registry`: one runner row per scenario, included by SOURCE
#                           after its scenarios;
#   registry_golden_files.inc `scenario_golden_files`: per scenario its golden name and whether
#                           its body reads NAME.exitcode (`check_exit_code(`), NAME.stdout
#                           (`check_stdout(` or `check_stdout_matches(`) and NAME.stderr
#                           (`check_stderr_matches(`). A body runs from its definition to the next
#                           line that starts with `}`, or is the definition line when that ends
#                           with `}`.
# NAMES_VAR receives the names, for CTest. A name defined twice, a line that looks like a
# scenario but is not of that form, or a body that checks its standard output both byte for byte
# and with placeholders, stops the configuration. Editing SOURCE reconfigures.

# What one line of a scenario's body reads, added to what is known of the scenario NAME.
macro(golden_registry_reads line name)
  if(${line} MATCHES "check_exit_code[ \t]*\\(")
    set(reads_exit_code_${name} true)
  endif()
  if(${line} MATCHES "check_stdout[ \t]*\\(")
    set(reads_stdout_${name} true)
    set(stdout_bytes_line_${name} ${line_number})
  endif()
  if(${line} MATCHES "check_stdout_matches[ \t]*\\(")
    set(reads_stdout_${name} true)
    set(stdout_text_line_${name} ${line_number})
  endif()
  if(${line} MATCHES "check_stderr_matches[ \t]*\\(")
    set(reads_stderr_${name} true)
  endif()
  # One file cannot hold both exact bytes and text with placeholders.
  if(DEFINED stdout_bytes_line_${name} AND DEFINED stdout_text_line_${name})
    string(REGEX REPLACE "^golden_" "" golden_name "${name}")
    message(FATAL_ERROR "${source}:${line_number}: the scenario ${name} checks its standard output both with "
                        "check_stdout (line ${stdout_bytes_line_${name}}) and with check_stdout_matches (line "
                        "${stdout_text_line_${name}}); both read ${golden_name}.stdout. Keep one of them.")
  endif()
endmacro()

function(golden_registry source output_dir names_var)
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

  set(form "`void golden_NAME() {` on one line, NAME made of letters, digits and underscores")
  set(names)
  set(line_number 0)
  set(in_body "")
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(in_body)
      # What a scenario's body reads decides which golden files are its own.
      golden_registry_reads(line "${in_body}")
      if(line MATCHES "^}")
        set(in_body "")
      endif()
    endif()
    if(line MATCHES "^([ \t]*void[ \t]+)(golden_[A-Za-z0-9_]+)[ \t]*\\([ \t]*\\)[ \t]*{")
      set(name "${CMAKE_MATCH_2}")
      string(LENGTH "${CMAKE_MATCH_1}" before)
      string(LENGTH "${name}" length)
      math(EXPR start "${before} + 1")
      math(EXPR end "${start} + ${length}")
      if(name IN_LIST names)
        message(FATAL_ERROR "${source}:${line_number}: the scenario ${name} is defined twice, first on line "
                            "${line_of_${name}}. Give one of them another name (and its golden files the "
                            "same new name).")
      endif()
      list(APPEND names "${name}")
      set(line_of_${name} ${line_number})
      set(reads_exit_code_${name} false)
      set(reads_stdout_${name} false)
      set(reads_stderr_${name} false)
      golden_registry_reads(line "${name}")
      if(line MATCHES "}[ \t]*$")
        set(in_body "")
      else()
        set(in_body "${name}")
      endif()
      set(position_${name} "{\"${name}\", ${line_number}, ${start}, ${end}}")
    elseif(line MATCHES "^[ \t]*([A-Za-z_]+[ \t]+)*void[ \t]+golden_")
      # A scenario written another way would silently be no test at all.
      string(STRIP "${line}" shown)
      string(REPLACE "${semicolon}" ";" shown "${shown}")
      string(REPLACE "${open_bracket}" "[" shown "${shown}")
      string(REPLACE "${close_bracket}" "]" shown "${shown}")
      message(FATAL_ERROR "${source}:${line_number}: `${shown}` looks like a scenario, but the build reads "
                          "a scenario only as ${form}, taking no arguments, with its opening brace on that "
                          "line. Write it in that form, or give a function that is no scenario a name that "
                          "does not start with golden_.")
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${source}: no scenario found. Each scenario is one definition ${form}.")
  endif()

  list(SORT names COMPARE STRING)
  list(LENGTH names count)
  set(positions "")
  set(rows "")
  set(golden_files "")
  set(index 0)
  foreach(name IN LISTS names)
    string(APPEND positions "    ${position_${name}},\n")
    string(REGEX REPLACE "^golden_" "" golden_name "${name}")
    string(APPEND golden_files
           "    {\"${golden_name}\", ${reads_exit_code_${name}}, ${reads_stdout_${name}}, ${reads_stderr_${name}}},\n")
    string(APPEND rows "    registry_row(test_positions[${index}], run_body<${name}>),\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${source}")
  set(header "// Generated from ${shown} when the build is configured (cmake/golden_registry.cmake).")
  file(CONFIGURE OUTPUT "${output_dir}/registry_positions.inc" CONTENT
"${header}
inline constexpr std::array<NamePosition, ${count}> test_positions{{
${positions}}};
" @ONLY)
  file(CONFIGURE OUTPUT "${output_dir}/registry_rows.inc" CONTENT
"${header}
constexpr std::array<runner::TestEntry, ${count}> test_registry{{
${rows}}};
" @ONLY)
  file(CONFIGURE OUTPUT "${output_dir}/registry_golden_files.inc" CONTENT
"${header}
inline constexpr std::array<ScenarioGoldenFiles, ${count}> scenario_golden_files{{
${golden_files}}};
" @ONLY)
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()
