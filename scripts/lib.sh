# Shared by the scripts: the Debian packages the build and the tests need, and their
# installation.
#
# What the build itself needs is listed once, in debian/control: build-essential and
# every Build-Depends, read from there by apt (install_build_dependencies). These lists
# hold what the tests and the scripts need beside it.
packages=(
  ninja-build python3
  dbus-daemon python3-dbusmock  # the inhibitor lock's tests: a private bus with logind mocked on it
  weston qt6-wayland  # the window's tests run on Wayland too, under a headless weston (scripts/with-weston)
  desktop-file-utils  # checks the desktop entry
  appstream shared-mime-info libxml2-utils  # check the metainfo and the MIME type of .vfw files
  man-db  # checks the man pages (with groff-base) as lintian does
  fonts-noto-cjk  # the window's tests measure the Japanese texts in a real Japanese font
  libgtest-dev libgmock-dev
  minisign  # signs the packages whose signatures the tests check
  libbenchmark-dev zlib1g-dev  # benchmarks only: reference CRC-32
)
# scripts/kernel-test boots Debian's kernel under QEMU with a busybox initramfs and runs
# udev in the guest; apt-get downloads the kernel package itself.
kernel_test_packages=(qemu-system-x86 busybox-static udev cpio kmod)
# scripts/package checks the Debian packages it builds with lintian;
# scripts/install-test installs them into a Debian root that mmdebstrap makes.
package_packages=(lintian)
install_test_packages=(mmdebstrap)
# scripts/fuzz also needs clang with libFuzzer and the sanitizer runtimes, and llvm-symbolizer.
fuzz_packages=(clang libclang-rt-14-dev llvm)

# Installs what the build needs and whatever of the tests' packages, and of the
# packages named as arguments, is missing.
ensure_packages() {
  install_build_dependencies
  install_missing "${packages[@]}" "$@"
}

# Installs whatever of the packages named is missing.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing; install them first:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
}

# Installs what building the Debian packages needs, as debian/control says:
# build-essential and every Build-Depends. The project's own build needs the same.
# Run from the source tree's top.
install_build_dependencies() {
  # dpkg-checkbuilddeps (dpkg-dev, which build-essential brings) is there and content.
  dpkg-checkbuilddeps >/dev/null 2>&1 && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get build-dep -y -q --no-install-recommends ./
  else
    echo "The build's Debian packages (debian/control) are missing; install them first:" >&2
    echo "  sudo apt-get build-dep -y --no-install-recommends $PWD" >&2
    exit 1
  fi
}
