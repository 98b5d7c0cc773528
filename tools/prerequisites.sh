# Sourced by tools/golden and tools/check: each names what it needs with need_command and
# need_file, then calls install_missing. As root, whatever is missing is installed through
# apt-get; otherwise the script stops at once with the one apt-get line to run.

missing=()

add_missing() {
  local package
  for package in "${missing[@]}"; do [ "$package" = "$1" ] && return 0; done
  missing+=("$1")
}

# need_command COMMAND PACKAGE: PACKAGE provides COMMAND.
need_command() { command -v "$1" >/dev/null 2>&1 || add_missing "$2"; }

# need_file PATH PACKAGE: PACKAGE provides PATH.
need_file() { [ -e "$1" ] || add_missing "$2"; }

need_compiler() {
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1 ||
    add_missing g++
}

# The build tool of the build directory BUILD: Ninja where it was configured with Ninja,
# else make (CMake's default generator here).
need_build_tool() {
  if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$1/CMakeCache.txt" 2>/dev/null; then
    need_command ninja ninja-build
  else
    need_command make make
  fi
}

# install_missing NAME: NAME is the script, for its message.
install_missing() {
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: missing ${missing[*]}; install them as root with:" >&2
    echo "apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "$1: missing ${missing[*]}, and there is no apt-get here to install them" >&2
    exit 1
  fi
  echo "$1: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # On standard error: the scripts' standard output is the report of what they run.
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}
