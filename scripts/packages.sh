# The Debian packages the project needs, in one place: sourced by
# ./build-and-run-example (the build alone) and ./install-build-test (the
# build, the tests and the benchmarks).
build_packages=(g++ cmake make libncurses-dev)
test_packages=(libgtest-dev libbenchmark-dev python3 python3-dbfread python3-dbf tmux)

# Installs those of the named packages that are not installed yet; the
# package lists are updated only when an install from the present ones fails.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
}
