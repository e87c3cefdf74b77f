#!/usr/bin/env bash
# Fetches the upstream tarballs listed in sources.txt from Debian trixie into
# DEST_DIR and checks each against its pinned name and sha256.
#
# usage: fetch_sources.sh DEST_DIR
#
# apt-get runs on a state of its own (sources list, lists, cache and status
# in a temporary directory), so the machine's apt configuration and lists
# stay as they are. The mirror is the one the machine's own apt sources name
# (VELMORA_DEPS_MIRROR overrides it). A tarball already in DEST_DIR with the
# pinned checksum is not fetched again.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="${1:?usage: fetch_sources.sh DEST_DIR}"
suite=trixie
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

die() { echo "fetch_sources: $*" >&2; exit 1; }

# The first Debian archive URI in the machine's apt sources (one-line or
# deb822 format), skipping the security archive, which carries no sources
# of this kind.
machine_mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -r "$file" ] || continue
        awk '$1 ~ /^deb(-src)?$/ {
                for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/ && $i !~ /=/) { print $i; break }
            }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -r "$file" ] || continue
        awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$file"
    done
}

pinned_ok() {  # file sha256
    [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}

mkdir -p "$dest"
missing=()
while read -r package tarball sha256; do
    case "$package" in ''|'#'*) continue ;; esac
    pinned_ok "$dest/$tarball" "$sha256" || missing+=("$package $tarball $sha256")
done < "$here/sources.txt"
[ ${#missing[@]} -eq 0 ] && exit 0

command -v apt-get >/dev/null || die "apt-get is missing: the sources are fetched from Debian with it"
[ -r "$keyring" ] || die "$keyring is missing (Debian package debian-archive-keyring)"
mirror="${VELMORA_DEPS_MIRROR:-$(machine_mirror | grep -v -i security | head -n 1)}"
[ -n "$mirror" ] || die "no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/ (set VELMORA_DEPS_MIRROR)"

state="$(mktemp -d "${TMPDIR:-/tmp}/velmora-apt.XXXXXX")"
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/etc/sources.list.d" "$state/etc/preferences.d" "$state/lists/partial" \
    "$state/cache/archives/partial" "$state/state" "$state/download"
: > "$state/state/status"
echo "deb-src [signed-by=$keyring] $mirror $suite main" > "$state/etc/sources.list"
apt_private=(
    -o "Dir::Etc::sourcelist=$state/etc/sources.list"
    -o "Dir::Etc::sourceparts=$state/etc/sources.list.d"
    -o "Dir::Etc::preferences=$state/etc/preferences"
    -o "Dir::Etc::preferencesparts=$state/etc/preferences.d"
    -o "Dir::State=$state/state"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::State::status=$state/state/status"
    -o "Dir::Cache=$state/cache"
    -o "APT::Sandbox::User=$(id -un)"
)

echo "fetching $suite's source index from $mirror" >&2
apt-get "${apt_private[@]}" -q -q update \
    || die "apt-get update of $suite's sources from $mirror failed"

for entry in "${missing[@]}"; do
    read -r package tarball sha256 <<< "$entry"
    echo "fetching $tarball" >&2
    # The mirror may lack a package's .dsc and Debian patch tarball (404):
    # only the upstream tarball is needed, so apt-get's status is not the
    # judge here; the pinned name and checksum below are.
    (cd "$state/download" && apt-get "${apt_private[@]}" -q -q source --download-only "$package" >/dev/null 2>&1) || true
    [ -f "$state/download/$tarball" ] \
        || die "$package: $suite's source package on $mirror has no $tarball (found: $(ls "$state/download" | tr '\n' ' '))"
    pinned_ok "$state/download/$tarball" "$sha256" \
        || die "$tarball: sha256 $(sha256sum "$state/download/$tarball" | cut -d' ' -f1), expected $sha256"
    mv "$state/download/$tarball" "$dest/$tarball.part"
    mv "$dest/$tarball.part" "$dest/$tarball"
done
