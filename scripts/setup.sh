#!/usr/bin/env bash
# Shared set-up of scripts/run and scripts/test: installs what is missing (Debian packages, the
# npm assets) and configures and builds the given build folder. Idempotent.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# The build folder's own path stays out of the cache's keys, so a clone in another folder reuses
# what an earlier one compiled (only the debug information's build folder may then be the other's).
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-webengine-dev qt6-multimedia-dev gstreamer1.0-plugins-good libgl1-mesa-dev
    libsqlite3-dev libcurl4-openssl-dev libssl-dev openssl curl
    duktape-dev libpcre2-dev libsimdjson-dev qtkeychain-qt6-dev
    libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
    fonts-noto-cjk xvfb xauth dbus dbus-x11 gnome-keyring
    nodejs npm sqlite3 locales ccache
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # nodejs/npm may come from elsewhere on a machine; a working node and npm are enough.
    if command -v node >/dev/null && command -v npm >/dev/null; then
        local kept=()
        for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || kept+=("$p"); done
        missing=("${kept[@]+"${kept[@]}"}")
    fi
    ((${#missing[@]})) || return 0
    # Installing takes root (or sudo) and the network to the Debian mirrors.
    local SUDO=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null; then
            cant_install "${missing[@]}"
            return 1
        fi
        SUDO=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    if ! "${SUDO[@]}" apt-get update -qq ||
        ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; then
        cant_install "${missing[@]}"
        return 1
    fi
}

# Says what to run as root when the packages cannot be installed from here.
cant_install() {
    {
        echo "scripts/setup.sh: these Debian packages are missing: $*"
        echo "Installing them takes root (or a user with sudo) and the network. As root, run:"
        echo "  apt-get update && apt-get install -y $*"
        echo "then run this command again."
    } >&2
}

install_npm_assets() {
    if [[ ! -f "$ROOT/node_modules/echarts/package.json" ]]; then
        # No notice of a newer npm: nothing in it is for the user of this program to act on.
        if ! (cd "$ROOT" && NPM_CONFIG_UPDATE_NOTIFIER=false npm ci --no-audit --no-fund --loglevel=error); then
            echo "scripts/setup.sh: npm ci could not fetch the chart library (it needs the network to the npm registry)." >&2
            return 1
        fi
    fi
}

# build_tree DIR [cmake options...]; BUILD_TARGETS (space-separated) limits what is built.
build_tree() {
    local dir="$1"
    shift
    # ccache makes the second tree (sanitizers) and rebuilds after small changes cheap.
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]+"${launcher[@]}"}" "$@" >/dev/null
    local targets=()
    for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
    cmake --build "$dir" --parallel "$(nproc)" "${targets[@]+"${targets[@]}"}"
}

install_packages
install_npm_assets
