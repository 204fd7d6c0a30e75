#!/bin/sh
# Runs a test program inside a private session bus that has a headless
# gnome-keyring answering as the Secret Service, in a throw-away home, so that
# the user's own keyring is never touched. Without dbus-run-session or
# gnome-keyring-daemon the program runs without a service and its cases skip.
set -eu

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "with-secret-service: dbus-run-session or gnome-keyring-daemon is not installed"
  exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tabulink-secret-service-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export TABULINK_PRIVATE_SECRET_SERVICE=1

# The keyring is made and unlocked with a password read from standard input,
# so no prompt is needed. The daemon ends with the bus.
dbus-run-session -- sh -c '
  printf %s throwaway-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    echo "with-secret-service: gnome-keyring-daemon did not start"
  exec "$@"' with-secret-service "$@"
