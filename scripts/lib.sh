# shellcheck shell=bash
# Shared by scripts/run and scripts/test (sourced, never run): Debian packages, the build, and
# the PostgreSQL clusters the scripts create for the program and for the tests.

KAVENOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KAVENOR_BUILD_DIR=${KAVENOR_BUILD_DIR:-$KAVENOR_ROOT/build}

# The program's default SQLPassword: what a fresh configuration holds and what its connection
# ladder tries first, so every cluster the scripts create gives the user postgres this password.
KAVENOR_DEFAULT_PASSWORD='Tr4v!nek'

KAVENOR_PG_BIN=/usr/lib/postgresql/15/bin

# Extra arguments for configuring the build (scripts/test --sanitize sets them).
KAVENOR_CMAKE_ARGS=()

KAVENOR_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-charts-dev libgl-dev libpq-dev
    postgresql-15 postgresql-client-15 postgresql-common
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool openbox
    libsodium-dev poppler-utils clang-format
    fonts-liberation2 fonts-wine fonts-dejavu-core fonts-dejavu-extra fontconfig
    openssl dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
)

kavenor_say() {
    printf 'kavenor: %s\n' "$*" >&2
}

kavenor_die() {
    kavenor_say "$*"
    exit 1
}

kavenor_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        kavenor_die "this step needs root and sudo is not installed: $*"
    fi
}

# initdb and the server refuse to run as root; root hands them to the postgres system user.
kavenor_as_cluster_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u postgres -- "$@")
    else
        "$@"
    fi
}

kavenor_install_packages() {
    local missing=() package
    for package in "${KAVENOR_PACKAGES[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi

    kavenor_say "installing ${missing[*]}"
    local debian_cluster_existed=no
    if [ -e /etc/postgresql/15/main ]; then
        debian_cluster_existed=yes
    fi
    kavenor_as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    kavenor_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"

    # Debian's server package creates its own cluster "15/main" on port 5432, whose postgres user
    # has no password and whose text order follows the system locale. It would hold the port the
    # program dials and refuse its login; keep it, but stopped and started only by hand.
    if [ "$debian_cluster_existed" = no ] && [ -f /etc/postgresql/15/main/start.conf ]; then
        kavenor_say "setting Debian's new cluster 15/main to manual start, leaving port 5432 free"
        kavenor_as_root pg_ctlcluster 15 main stop >/dev/null 2>&1 || true
        echo manual | kavenor_as_root tee /etc/postgresql/15/main/start.conf >/dev/null
    fi
}

# Configures a Release build in KAVENOR_BUILD_DIR once and afterwards rebuilds what changed.
# Arguments name the targets; none builds everything.
kavenor_build() {
    local configure=(cmake -S "$KAVENOR_ROOT" -B "$KAVENOR_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
        "${KAVENOR_CMAKE_ARGS[@]}")
    if [ ! -f "$KAVENOR_BUILD_DIR/CMakeCache.txt" ]; then
        configure+=(-G Ninja)
    fi
    "${configure[@]}"
    local build=(cmake --build "$KAVENOR_BUILD_DIR")
    if [ -n "${KAVENOR_BUILD_JOBS:-}" ]; then
        build+=(--parallel "$KAVENOR_BUILD_JOBS")
    fi
    local target
    for target in "$@"; do
        build+=(--target "$target")
    done
    "${build[@]}"
}

kavenor_conf_quote() {
    printf "'%s'" "${1//\'/\'\'}"
}

# Creates a cluster in DIR/data: ICU root locale (a byte-order collation would sort names such as
# "Élise" after the "zzz" bound of every list and so hide them), superuser postgres with the
# program's default password, password authentication, TCP on 127.0.0.1 only, its Unix socket in
# DIR. DIR must exist and belong to the cluster's owner. Further arguments are extra settings.
kavenor_init_cluster() {
    local dir=$1
    shift
    local pwfile output status=0
    pwfile=$(mktemp "$dir/password.XXXXXX")
    chmod 600 "$pwfile"
    printf '%s\n' "$KAVENOR_DEFAULT_PASSWORD" >"$pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$pwfile"
    fi
    output=$(kavenor_as_cluster_owner "$KAVENOR_PG_BIN/initdb" -D "$dir/data" -U postgres \
        --pwfile="$pwfile" --auth=scram-sha-256 -E UTF8 \
        --locale-provider=icu --icu-locale=und --locale=C.UTF-8 2>&1) || status=$?
    rm -f "$pwfile"
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "$output" >&2
        kavenor_die "initdb failed in $dir/data"
    fi
    local setting
    {
        printf '\n# Written by the Kavenor scripts.\n'
        printf "listen_addresses = '127.0.0.1'\n"
        printf 'unix_socket_directories = %s\n' "$(kavenor_conf_quote "$dir")"
        for setting in "$@"; do
            printf '%s\n' "$setting"
        done
    } | kavenor_as_cluster_owner tee -a "$dir/data/postgresql.conf" >/dev/null
}

# Starts the cluster in DIR on PORT and waits until it takes connections; its log is DIR/server.log.
kavenor_start_cluster() {
    local dir=$1 port=$2
    kavenor_as_cluster_owner "$KAVENOR_PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-p $port" start >/dev/null
}

kavenor_stop_cluster() {
    local dir=$1
    [ -f "$dir/data/postmaster.pid" ] || return 0
    kavenor_as_cluster_owner "$KAVENOR_PG_BIN/pg_ctl" -D "$dir/data" -m "${2:-fast}" -w stop \
        >/dev/null
}

kavenor_port_answers() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A throw-away cluster in a new temporary folder, for tests and measurements: sets
# KAVENOR_SCRATCH_DIR and KAVENOR_SCRATCH_PORT. Ports are tried from a random point above 55500
# so that runs side by side rarely meet; a port taken between check and start is skipped too.
kavenor_start_scratch_cluster() {
    if [ "$(id -u)" -eq 0 ]; then
        KAVENOR_SCRATCH_DIR=$(mktemp -d /tmp/kavenor-test.XXXXXX)
        chown postgres: "$KAVENOR_SCRATCH_DIR"
    else
        KAVENOR_SCRATCH_DIR=$(mktemp -d -t kavenor-test.XXXXXX)
    fi
    kavenor_init_cluster "$KAVENOR_SCRATCH_DIR" "max_connections = 200" "fsync = off" \
        "synchronous_commit = off" "full_page_writes = off"
    local port=$((55500 + RANDOM % 4000)) attempt
    for attempt in $(seq 1 40); do
        if ! kavenor_port_answers "$port"; then
            rm -f "$KAVENOR_SCRATCH_DIR/server.log"
            if kavenor_start_cluster "$KAVENOR_SCRATCH_DIR" "$port" 2>/dev/null; then
                KAVENOR_SCRATCH_PORT=$port
                return 0
            fi
            grep -q 'could not bind\|could not create any TCP/IP sockets' \
                "$KAVENOR_SCRATCH_DIR/server.log" 2>/dev/null || break
        fi
        port=$((port + 1 + attempt))
    done
    cat "$KAVENOR_SCRATCH_DIR/server.log" >&2 2>/dev/null || true
    kavenor_die "could not start a PostgreSQL cluster in $KAVENOR_SCRATCH_DIR"
}

# Stops the throw-away cluster at once and removes its folder; safe to call more than once.
kavenor_remove_scratch_cluster() {
    [ -n "${KAVENOR_SCRATCH_DIR:-}" ] || return 0
    kavenor_stop_cluster "$KAVENOR_SCRATCH_DIR" immediate 2>/dev/null || true
    rm -rf "$KAVENOR_SCRATCH_DIR"
    KAVENOR_SCRATCH_DIR=
}

kavenor_default_login_works() {
    PGPASSWORD=$KAVENOR_DEFAULT_PASSWORD PGCONNECT_TIMEOUT=5 "$KAVENOR_PG_BIN/psql" -X -q -A -t \
        -h 127.0.0.1 -p 5432 -U postgres -d postgres -c 'SELECT 1' >/dev/null 2>&1
}

# The program's own cluster: kept between runs, for the user running the scripts or, for root,
# for the postgres system user (root's home is private to the server).
kavenor_program_cluster_dir() {
    if [ "$(id -u)" -eq 0 ]; then
        echo /var/lib/kavenor/postgres
    else
        echo "${XDG_DATA_HOME:-$HOME/.local/share}/kavenor/postgres"
    fi
}

# True when the server on port 5432 is the program's own cluster.
kavenor_program_cluster_running() {
    local data
    data=$(kavenor_program_cluster_dir)/data
    [ -f "$data/postmaster.pid" ] && [ "$(sed -n 4p "$data/postmaster.pid")" = 5432 ] &&
        kavenor_as_cluster_owner "$KAVENOR_PG_BIN/pg_ctl" status -D "$data" >/dev/null 2>&1
}

# Gives the program its own login on its own cluster with kavenor-server-setup, as on any other
# server: the role kavenor, the database Kavenor, and the user's configuration file. The
# cluster's superuser logs in on the socket with the program's default password.
kavenor_setup_program_login() {
    local helper=$KAVENOR_BUILD_DIR/serversetup/kavenor-server-setup
    local arguments=(--port 5432 --socket-dir "$(kavenor_program_cluster_dir)" --user "$(id -un)")
    if PGPASSWORD=$KAVENOR_DEFAULT_PASSWORD "$helper" "${arguments[@]}" >/dev/null; then
        return 0
    fi
    kavenor_say "the program's login on its cluster could not be set up (above). A new password for" \
        "the role kavenor: PGPASSWORD=<the program's default password> $helper ${arguments[*]} --new-password"
}

# Makes sure a server on localhost:5432 takes the program's login: uses one that answers there,
# else creates (first time) and starts the program's own cluster and gives the program its own
# login on it. Another server that answers but refuses the default login is reported and left
# alone.
kavenor_ensure_default_server() {
    local ready=0 waited
    for waited in $(seq 1 30); do
        ready=0
        "$KAVENOR_PG_BIN/pg_isready" -q -h 127.0.0.1 -p 5432 -t 5 || ready=$?
        # 1: a server is starting up or shutting down; give it a moment.
        [ "$ready" -eq 1 ] || break
        sleep 1
    done

    if [ "$ready" -eq 2 ]; then
        local dir
        dir=$(kavenor_program_cluster_dir)
        if [ ! -f "$dir/data/PG_VERSION" ]; then
            kavenor_say "creating the program's PostgreSQL cluster in $dir"
            if [ "$(id -u)" -eq 0 ]; then
                install -d -m 755 "$(dirname "$dir")"
                install -d -m 700 -o postgres -g postgres "$dir"
            else
                mkdir -p "$dir"
                chmod 700 "$dir"
            fi
            kavenor_init_cluster "$dir"
        fi
        kavenor_say "starting the PostgreSQL cluster in $dir on 127.0.0.1:5432"
        if ! kavenor_start_cluster "$dir" 5432; then
            tail -n 20 "$dir/server.log" >&2 2>/dev/null || true
            kavenor_die "the PostgreSQL cluster in $dir did not start (log: $dir/server.log)"
        fi
    fi

    if kavenor_program_cluster_running; then
        kavenor_setup_program_login
        return 0
    fi
    if kavenor_default_login_works; then
        return 0
    fi
    kavenor_say "the PostgreSQL server on port 5432 refuses the default login (user postgres with" \
        "the program's default password)."
    kavenor_say "The program will show its own connection message and its settings dialog," \
        "where another server, user or password can be set."
}
