# Sourced by scripts/setup and scripts/build: the third-party cache folder.
# VOSK_DEPS_DIR wins; else /var/cache/vosk-deps when it is already complete
# (readable is enough) or can be written; else the per-user cache.
vosk_pins="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/source-pins.txt"
vosk_pinned_version() { awk -v p="$1" '$1 == p { print $2 }' "$vosk_pins"; }
# Complete: every pinned source unpacked at its pinned version, SDL3 built from it.
vosk_deps_complete() {
  local pkg
  for pkg in libsdl3 imgui basis-universal; do
    [ "$(cat "$1/src/$pkg/.vosk-version" 2>/dev/null)" = "$(vosk_pinned_version "$pkg")" ] || return 1
  done
  [ "$(cat "$1/sdl3/.vosk-built" 2>/dev/null)" = "$(vosk_pinned_version libsdl3)" ]
}
vosk_writable_or_creatable() {
  local d=$1
  while [ ! -e "$d" ]; do d=$(dirname "$d"); done
  [ -d "$d" ] && [ -w "$d" ]
}
vosk_deps_dir() {
  if [ -n "${VOSK_DEPS_DIR:-}" ]; then
    printf '%s\n' "$VOSK_DEPS_DIR"
  elif vosk_deps_complete /var/cache/vosk-deps || vosk_writable_or_creatable /var/cache/vosk-deps; then
    printf '%s\n' /var/cache/vosk-deps
  else
    printf '%s\n' "${XDG_CACHE_HOME:-$HOME/.cache}/vosk-deps"
  fi
}
