#!/usr/bin/env bash
# Builds the OCI image parlavent-services:VERSION from Debian packages alone,
# with no registry pull: mmdebstrap makes a Debian 12 root holding the
# parlavent-services package (build/parlavent-services_*.deb, from
# scripts/make-packages.sh) and what it depends on, and podman imports it.
# With --cli it builds parlavent-cli:VERSION instead, for batch jobs such as
# deploy/kubernetes/convert-job.yaml: the parlavent package, GNU parallel
# and this tree's scripts/convert-archive.sh at /opt/parlavent/scripts, run
# as the same user, with no entry point of its own (the job names its
# command).
#
#   scripts/make-image.sh [--cli] [--deb FILE] [--root-only TARBALL]
#
#   --cli                 the command-line image (default: the services')
#   --deb FILE            the package (default: the newest
#                         build/parlavent-services_*.deb, or with --cli
#                         build/parlavent_*.deb)
#   --root-only TARBALL   only make the root as a tarball, no image (where
#                         podman cannot run; try it with unshare and chroot)
#
# The image runs as the user parlavent (uid 10001), never root, and starts
#   parlavent-services --host 0.0.0.0 --port $PORT   (PORT default 8080)
# The key: PARLAVENT_SERVICES_KEY, or the file PARLAVENT_SERVICES_KEY_FILE
# names (a mounted secret); never built in. Whisper: mount the model and
# set PARLAVENT_SERVICES_RECOGNIZER=whisper and
# PARLAVENT_SERVICES_WHISPER_MODEL=/models/ggml-base.en.bin. The image's
# health check asks GET /healthz, which needs no key.
#
#   podman run -d -p 127.0.0.1:8080:8080 -e PARLAVENT_SERVICES_KEY=... \
#     parlavent-services:1.0.0
#
# Debian's podman, rootful in a container or on hybrid cgroups, runs only
# with runc and a containers.conf (given by CONTAINERS_CONF) that sets
# cgroup_manager = "cgroupfs" and default_ulimits = [] (see the README).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deb=""
root_only=""
kind=services
while [ $# -gt 0 ]; do
  case $1 in
  --cli) kind=cli; shift ;;
  --deb) deb=$2; shift 2 ;;
  --root-only) root_only=$2; shift 2 ;;
  *) sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
package=parlavent-services
[ $kind = services ] || package=parlavent
if [ -z "$deb" ]; then
  deb=$(ls -t "$root"/build/${package}_*.deb 2>/dev/null | head -n 1 || true)
fi
[ -n "$deb" ] && [ -f "$deb" ] || {
  echo "make-image: no $package package; run scripts/make-packages.sh first" >&2
  exit 1
}
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
command -v mmdebstrap >/dev/null || {
  echo "make-image: mmdebstrap is not installed (apt-get install mmdebstrap)" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/parlavent-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/entry" <<'EOF'
#!/bin/sh
# The key from the environment or a mounted file; the port from PORT.
set -e
if [ -z "${PARLAVENT_SERVICES_KEY:-}" ] && [ -n "${PARLAVENT_SERVICES_KEY_FILE:-}" ]; then
  PARLAVENT_SERVICES_KEY=$(cat "$PARLAVENT_SERVICES_KEY_FILE")
  export PARLAVENT_SERVICES_KEY
fi
exec /usr/bin/parlavent-services --host "${HOST:-0.0.0.0}" --port "${PORT:-8080}" "$@"
EOF

# curl is for the health check only; the command-line image has it anyway.
if [ $kind = services ]; then
  extra=(--include=curl
    --customize-hook="upload $work/entry /usr/local/bin/parlavent-services-entry"
    --customize-hook='chmod 755 "$1/usr/local/bin/parlavent-services-entry"')
else
  extra=(--include=parallel
    --customize-hook='mkdir -p "$1/opt/parlavent/scripts"'
    --customize-hook="upload $root/scripts/convert-archive.sh /opt/parlavent/scripts/convert-archive.sh"
    --customize-hook='chmod 755 "$1/opt/parlavent/scripts/convert-archive.sh"')
fi
tarball=${root_only:-$work/root.tar}
mmdebstrap --quiet --variant=minbase --mode=root \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --include="$deb" "${extra[@]}" \
  --customize-hook='chroot "$1" useradd --system --uid 10001 --user-group --home-dir /nonexistent --shell /usr/sbin/nologin parlavent' \
  --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/*.bin "$1"/usr/share/doc/* "$1"/usr/share/man/*' \
  bookworm "$tarball"
if [ -n "$root_only" ]; then
  echo "make-image: root in $root_only"
  exit 0
fi
command -v podman >/dev/null || {
  echo "make-image: podman is not installed (apt-get install podman runc); the root alone: --root-only" >&2
  exit 1
}

tag=$package:$version
[ $kind = services ] || tag=parlavent-cli:$version
base=localhost/$package-root:$version
podman import --quiet "$tarball" "$base" >/dev/null
# podman import takes no health check; a build on the imported root, in
# Docker's format, keeps one. Nothing is pulled: the base is local.
mkdir "$work/context"
if [ $kind = services ]; then
  cat >"$work/context/Containerfile" <<EOF
FROM $base
USER parlavent
ENV PORT=8080
EXPOSE 8080
STOPSIGNAL SIGTERM
HEALTHCHECK --interval=10s --timeout=5s --retries=3 CMD curl -fsS -o /dev/null "http://127.0.0.1:\${PORT}/healthz"
ENTRYPOINT ["/usr/local/bin/parlavent-services-entry"]
EOF
else
  # Parlavent keeps its settings under HOME; the job gives it a writable one.
  cat >"$work/context/Containerfile" <<EOF
FROM $base
USER parlavent
ENV HOME=/tmp/home TMPDIR=/tmp
WORKDIR /tmp
EOF
fi
podman build --quiet --pull=never --network=none --format docker -t "$tag" \
  "$work/context" >/dev/null
podman rmi "$base" >/dev/null 2>&1 || true
echo "make-image: $tag ($(podman image inspect --format '{{.Size}}' "$tag" | awk '{ printf "%.0f MB", $1 / 1e6 }'))"
