# Sourced by start.sh and test.sh: installs the Debian 12 packages the suite
# needs when any is missing, and configures and builds a CMake preset.
# Quiet when everything is already there.

KELDRA_PACKAGES=(
  # toolchain (mold: a faster linker)
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev mold gettext
  # libraries
  qt6-base-dev libgl-dev zlib1g-dev libpcre2-dev libssl-dev libacl1-dev libmtp-dev libxcb1-dev
  # the X server's own word on which process made a window (X-Resource)
  libxcb-res0-dev
  # GLib's event loop, which Qt's runs on: the bound of the display guards it
  libglib2.0-dev
  # the client of the system bus that the power requests go through (sd-bus)
  libsystemd-dev
  # the faster inflater (the engine builds without it, on zlib alone)
  libisal-dev
  # the SVG icon engine that draws the suite's icons
  libqt6svg6
  # Qt's own texts (file dialogs, standard buttons, context menus) in the
  # suite's languages
  qt6-translations-l10n
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # interoperability tools the tests compare with
  gzip pigz zip unzip p7zip-full libarchive-tools openssl python3 python3-cryptography python3-aiosmtpd
  # igzip, which the gunzip benchmark compares with
  isal
  # the desktop's own clients of links, trash, user folders and file types
  desktop-file-utils libglib2.0-bin python3-gi trash-cli xdg-user-dirs shared-mime-info
  # the icon cache tool that the install test runs on the installed icons
  gtk-update-icon-cache
  # the folder-watch benchmark compares with inotifywait
  inotify-tools
  # time zones of the schedule engine; systemd-analyze checks units and calendars
  tzdata systemd
  # a bus of the tests' own with a stand-in logind for the power requests
  dbus-daemon python3-dbus
  # screenshots of windows under a virtual display
  xvfb xauth
  # a tray host on that display for the tray icon's tests
  trayer
  # FUSE file systems as destinations: bindfs, and the tests' own file system
  # (tests/support/testfs.py)
  bindfs fuse3 python3-fusepy
)

keldra_install_packages() {
  local missing=() pkg
  for pkg in "${KELDRA_PACKAGES[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" = installed ] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# keldra_build PRESET [BUILD-PRESET]: configures PRESET where it is not yet
# or where the presets changed since (output kept in the build folder, shown
# only on failure), then builds BUILD-PRESET (default: the same name). A
# configuration of changed presets starts from a new cache: one whose
# compiler changed would otherwise be set up again without the preset's
# other values (its build type, its flags).
keldra_build() {
  local preset=$1 dir="build/$1" build=${2:-$1}
  if [ ! -f "$dir/build.ninja" ] || [ CMakePresets.json -nt "$dir/CMakeCache.txt" ]; then
    mkdir -p "$dir"
    rm -f "$dir/CMakeCache.txt"
    if ! cmake --preset "$preset" >"$dir/configure.log" 2>&1; then
      cat "$dir/configure.log"
      return 1
    fi
  fi
  cmake --build --preset "$build" -- --quiet
}
