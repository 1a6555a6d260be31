# Sourced by the start and test scripts: makes sure the Debian packages Korvalo needs are
# installed, installing them when run as root, otherwise printing the one command to run.

# What building and running the program needs: a compiler, CMake and Ninja, the libraries it
# links (Qt 6, libmount, libudev, liburing, libaio), the SVG plugin that draws the drive icons, the Japanese font the
# windows are drawn in and the Japanese texts of Qt's own dialogs. scripts/start.sh asks for these
# only.
KORVALO_START_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libmount-dev libudev-dev
  # The deep-queue tests' asynchronous I/O: io_uring, and Linux native AIO where it is refused.
  liburing-dev libaio-dev
  # libdbus for the bus connections made on threads of their own (desktop/private_bus.h).
  libdbus-1-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libqt6svg6
  fonts-ipafont-gothic qt6-translations-l10n
)

# What the tests and the package need on top; scripts/test.sh and CI install the whole set.
KORVALO_PACKAGES=(
  "${KORVALO_START_PACKAGES[@]}"
  build-essential git
  libgtest-dev libgmock-dev
  locales
  fio
  desktop-file-utils appstream dpkg-dev file lintian man-db
  xvfb metacity x11-utils
  # Root tests: loop devices, the file systems' tools, FUSE (a stalling test file system of our
  # own, and servers for the kinds this kernel lacks).
  util-linux mount e2fsprogs xfsprogs btrfs-progs exfatprogs exfat-fuse ntfs-3g dosfstools fusefat
  fuse3 libfuse3-dev
  # The desktop bus tests: private buses, and python3-dbusmock standing in for the desktop's
  # portal, login manager and notification service.
  dbus-daemon python3-dbusmock
  # The screen-reader test: the accessibility bus and its registry, read from Python.
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # Minimising windows and pressing keys in the screen-reader test.
  xdotool
  # The history reader's bounded fuzz run (libFuzzer), the CSV export opened in a spreadsheet
  # program without a display, and the history's lines checked against their JSON Schema.
  clang libclang-rt-14-dev
  libreoffice-calc-nogui
  python3-jsonschema
  # The speed chart's SVG drawn by a second renderer.
  librsvg2-bin
  # The start-up bench sees the window's drawings through the X server's DAMAGE extension.
  libxcb-damage0-dev
)

# What scripts/screenshot.sh needs on top: a virtual X display, a window manager that draws title
# bars as a desktop does, and the tools that press buttons and take the pictures.
KORVALO_SCREENSHOT_PACKAGES=(xvfb xauth imagemagick xdotool x11-utils metacity)

# korvalo_missing_packages package...
korvalo_missing_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

# korvalo_ensure_packages package...
korvalo_ensure_packages() {
  local missing
  missing=$(korvalo_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Korvalo needs these Debian packages. Please run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends $missing" >&2
    exit 1
  fi
  echo "Installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
}

# The locales the tests need: a comma-decimal one for the number texts, and a Japanese one for the
# terminal program's texts; skipped quietly where they cannot be made.
korvalo_ensure_test_locale() {
  local wanted=("de_DE.UTF-8 UTF-8" "ja_JP.UTF-8 UTF-8") missing=() entry name
  for entry in "${wanted[@]}"; do
    name=${entry%% *}
    locale -a 2>/dev/null | grep -qix "${name%.UTF-8}.utf-\?8" || missing+=("$entry")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || return 0
  [ -f /etc/locale.gen ] || return 0
  for entry in "${missing[@]}"; do
    sed -i "s/^# *\(${entry}\)/\1/" /etc/locale.gen
    grep -q "^${entry}" /etc/locale.gen || echo "$entry" >> /etc/locale.gen
  done
  locale-gen >/dev/null 2>&1 || true
}
