#!/bin/sh
# korvalo_bench_back_to_back on an ext4 file system mounted with -o discard, where freeing a
# large file's blocks takes longest. Needs root. The file system lives in an image file on a
# loop device; it is mounted under a temporary folder inside a private mount namespace, so no
# other process sees the mount, and the loop device, the image and the folder are removed
# whatever happens.
#
# usage: bench/back_to_back_discard.sh BENCH [IMAGE_DIR] [-- BENCH_OPTIONS...]
#   BENCH      the korvalo_bench_back_to_back executable
#   IMAGE_DIR  where the image file goes (default /var/tmp); it needs room for the image
#              (KORVALO_IMAGE_GIB, default 8 GiB, written sparsely)
set -eu

if [ "$#" -lt 1 ]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
bench=$(readlink -f "$1")
shift
image_dir=/var/tmp
if [ "$#" -gt 0 ] && [ "$1" != "--" ]; then
  image_dir=$1
  shift
fi
[ "$#" -gt 0 ] && [ "$1" = "--" ] && shift

if [ "$(id -u)" -ne 0 ]; then
  echo "back_to_back_discard.sh: needs root (loop device, mount); skipped" >&2
  exit 2
fi
for tool in losetup mkfs.ext4 unshare mount umount; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "$image_dir/korvalo-discard-XXXXXX")
loop=
cleanup() {
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

truncate -s "${KORVALO_IMAGE_GIB:-8}G" "$work/ext4.img"
# Direct I/O on the backing file, so the loop device passes transfers to the disk instead of
# the host's page cache.
loop=$(losetup --find --show --direct-io=on "$work/ext4.img")
mkfs.ext4 -q -E nodiscard "$loop"
mkdir "$work/mnt"

# The mount exists only in this private namespace and goes with it; umount first all the same,
# so the loop device is free to detach.
unshare -m --propagation private sh -c '
  set -e
  mount -t ext4 -o discard "$1" "$2"
  trap "umount \"$2\"" EXIT
  shift 2
  "$@"
' sh "$loop" "$work/mnt" "$bench" "$work/mnt" "$@"
