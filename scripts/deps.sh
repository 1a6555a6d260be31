# Sourced by the start and test scripts: makes sure the Debian packages Korvalo needs are
# installed, installing them when run as root, otherwise printing the one command to run.

KORVALO_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libmount-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # libdbus for the bus connections made on threads of their own (desktop/private_bus.h).
  libdbus-1-dev
  libqt6svg6
  libgtest-dev libgmock-dev
  fonts-ipafont-gothic qt6-translations-l10n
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
)

# What scripts/screenshot.sh needs on top: a virtual X display, a window manager that draws title
# bars as a desktop does, and the tools that press buttons and take the pictures.
KORVALO_SCREENSHOT_PACKAGES=(xvfb xauth imagemagick xdotool x11-utils metacity)

# korvalo_missing_packages [extra package...]
korvalo_missing_packages() {
  local missing=() pkg
  for pkg in "${KORVALO_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

# korvalo_ensure_packages [extra package...]
korvalo_ensure_packages() {
  local missing
  missing=$(korvalo_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Korvalo needs these Debian packages. Please run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    exit 1
  fi
  echo "Installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
}

# A comma-decimal locale for the number-text tests; skipped quietly where it cannot be made.
korvalo_ensure_test_locale() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then return 0; fi
  [ "$(id -u)" -eq 0 ] || return 0
  if [ -f /etc/locale.gen ]; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || true
  fi
}
