# Sourced by scripts/test: starts PostgreSQL and MariaDB on 127.0.0.1 in a temporary folder and
# exports their ODBC connection strings. stop_test_servers undoes it (also called from a trap).

TEST_DB_USER=smstest
TEST_DB_PASSWORD=${TEST_DB_PASSWORD:-smstest-$RANDOM$RANDOM}
TEST_SERVER_DIR=""
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A free port below the kernel's range for outgoing connections: one picked inside it can be
# taken by a client connection's own end before the server binds it (seen beside busy runs).
pick_port() {
  local low p
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % (low - 20000)))
    if port_is_free "$p"; then echo "$p"; return 0; fi
  done
  return 1
}
# Runs a command as the given service user when we are root (servers refuse to run as root).
as_user() {
  local user=$1; shift
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}
wait_for_port() {
  for _ in $(seq 1 300); do
    if ! port_is_free "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

gave_up() { # SERVER LOG
  echo "test-servers: $1 did not start" >&2
  cat "$2" >&2
}
wait_for_server() { # PID SOCKET
  for _ in $(seq 1 300); do
    [ -S "$2" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

register_odbc_drivers() {
  local have
  have=$(odbcinst -q -d 2>/dev/null || true)
  if ! grep -q '^\[FreeTDS\]' <<<"$have" && [ -f /usr/share/tdsodbc/odbcinst.ini ]; then
    odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini >/dev/null
  fi
  for d in "PostgreSQL Unicode" "MariaDB Unicode"; do
    if ! grep -qF "[$d]" <<<"$(odbcinst -q -d)"; then
      echo "test-servers: ODBC driver '$d' is not registered" >&2
      return 1
    fi
  done
}

start_postgres() {
  local dir=$TEST_SERVER_DIR/pg port
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  local pwfile=$dir/pw
  echo "$TEST_DB_PASSWORD" >"$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  as_user postgres "$PG_BIN/initdb" -D "$dir/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 --pwfile="$pwfile" -E UTF8 >"$dir/initdb.log" 2>&1
  # A port taken between the pick and the start (another run beside this one) fails the
  # start: another port, a few times, and then the reason.
  local tries=0
  until port=$(pick_port) && as_user postgres "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" \
    -w -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || { gave_up PostgreSQL "$dir/server.log"; return 1; }
  done
  as_user postgres "$PG_BIN/psql" -h "$dir" -p "$port" -U postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $TEST_DB_USER LOGIN PASSWORD '$TEST_DB_PASSWORD';" \
    -c "CREATE DATABASE $TEST_DB_USER OWNER $TEST_DB_USER;" >/dev/null
  PG_PORT=$port
  PG_SOCKDIR=$dir
  export SMSCLIENT_TEST_PG="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=$TEST_DB_USER;Uid=$TEST_DB_USER;Pwd=$TEST_DB_PASSWORD;"
  echo "test-servers: PostgreSQL on 127.0.0.1:$port"
}

start_mariadb() {
  local dir=$TEST_SERVER_DIR/my port user=mysql
  [ "$(id -u)" -eq 0 ] || user=$(id -un)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown mysql: "$dir"
  as_user "$user" mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=socket \
    --skip-test-db >"$dir/install.log" 2>&1
  local tries=0
  while :; do
    port=$(pick_port) || return 1
    as_user "$user" mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
      --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/server.log" \
      --skip-name-resolve --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci &
    local pid=$!
    # Up once its own socket is there (it makes it after the port): another program that
    # holds the port makes the port answer, but this server ends.
    if wait_for_server "$pid" "$dir/sock"; then break; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || { gave_up MariaDB "$dir/server.log"; return 1; }
  done
  # root logs in through the socket as the OS user that owns the server.
  as_user "$user" mariadb --no-defaults -S "$dir/sock" -u "$user" -e \
    "CREATE DATABASE $TEST_DB_USER CHARACTER SET utf8mb4; CREATE USER '$TEST_DB_USER'@'127.0.0.1' IDENTIFIED BY '$TEST_DB_PASSWORD'; GRANT ALL ON $TEST_DB_USER.* TO '$TEST_DB_USER'@'127.0.0.1';" 2>/dev/null ||
  mariadb --no-defaults -S "$dir/sock" -u root -e \
    "CREATE DATABASE $TEST_DB_USER CHARACTER SET utf8mb4; CREATE USER '$TEST_DB_USER'@'127.0.0.1' IDENTIFIED BY '$TEST_DB_PASSWORD'; GRANT ALL ON $TEST_DB_USER.* TO '$TEST_DB_USER'@'127.0.0.1';"
  MY_PORT=$port
  export SMSCLIENT_TEST_MARIADB="Driver={MariaDB Unicode};Server=127.0.0.1;Port=$port;Database=$TEST_DB_USER;Uid=$TEST_DB_USER;Pwd=$TEST_DB_PASSWORD;"
  echo "test-servers: MariaDB on 127.0.0.1:$port"
}

start_test_servers() {
  TEST_SERVER_DIR=$(mktemp -d /tmp/smsclient-servers.XXXXXX)
  chmod 755 "$TEST_SERVER_DIR"
  register_odbc_drivers || return 1
  start_postgres || return 1
  start_mariadb || return 1
  export SMSCLIENT_TEST_REQUIRE_SERVERS=1
}

stop_test_servers() {
  [ -n "$TEST_SERVER_DIR" ] || return 0
  if [ -d "$TEST_SERVER_DIR/pg/data" ]; then
    as_user postgres "$PG_BIN/pg_ctl" -D "$TEST_SERVER_DIR/pg/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  if [ -f "$TEST_SERVER_DIR/my/pid" ]; then
    kill "$(cat "$TEST_SERVER_DIR/my/pid")" 2>/dev/null || true
    for _ in $(seq 1 100); do [ -f "$TEST_SERVER_DIR/my/pid" ] || break; sleep 0.1; done
  fi
  rm -rf "$TEST_SERVER_DIR"
  TEST_SERVER_DIR=""
}
