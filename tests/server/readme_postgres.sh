#!/usr/bin/env bash
# The README's PostgreSQL steps, word for word, on a cluster set up as
# Debian's package sets one up (peer authentication on the socket, passwords
# over TCP), with "sudo -u postgres" done by runuser and the cluster's socket
# and port given through PGHOST and PGPORT. Checks that the URLs the README
# shows work after its steps, and fail, with a message, where it says they
# fail.
#   readme_postgres.sh SERVER_BINARY
# Skipped (77) unless scripts/test's PostgreSQL folder is there
# (SHARDFALL_TEST_PG_DIR) and it runs as root, which the postgres user and a
# second system user need.
set -euo pipefail
server="$1"
[ -n "${SHARDFALL_TEST_PG_DIR:-}" ] || { echo "skipped: SHARDFALL_TEST_PG_DIR is not set"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (the postgres user)"; exit 77; }
bin=""
for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && bin="$d"; done
[ -n "$bin" ] || { echo "skipped: no PostgreSQL server"; exit 77; }

dir="$(mktemp -d "$SHARDFALL_TEST_PG_DIR/readme-XXXXXX")"
chmod 755 "$dir"
chown postgres: "$dir"
pg() { (cd / && runuser -u postgres -- "$@"); }
finish() {
  pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

pg "$bin/initdb" -D "$dir/data" -U postgres --auth-local=peer --auth-host=scram-sha-256 --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log"; exit 1; }
# A free port: the first that the cluster starts on.
port=""
for _ in 1 2 3 4 5 6 7 8; do
  try=$((20000 + RANDOM % 40000))
  if pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "-c listen_addresses=127.0.0.1 -p $try -k $dir" start >/dev/null 2>&1; then
    port="$try"
    break
  fi
done
[ -n "$port" ] || { cat "$dir/server.log"; fail "the cluster did not start"; }
export PGHOST="$dir" PGPORT="$port"

# Starts the server on DB with the environment given before it (VAR=value
# ...); true once it listens, false (with its log in $dir/last.log) if it
# stopped first.
serves() {
  local db="$1"
  shift
  rm -f "$dir/port"
  env "$@" "$server" --db "$db" --bind 127.0.0.1 --port 0 >"$dir/port" 2>"$dir/last.log" &
  local pid=$!
  # Until it prints its port or ends: waits on the process, bounded.
  for _ in $(seq 1 600); do
    if [ -s "$dir/port" ]; then
      kill "$pid"
      wait "$pid" || true
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; return 1; }
    sleep 0.05
  done
  kill -9 "$pid"
  return 1
}

# A role made without a password cannot log in over TCP...
pg createuser shardfall
pg createdb --owner shardfall shardfall
if serves "postgresql://shardfall@127.0.0.1:$port/shardfall" PGPASSWORD=anything; then
  fail "a role without a password logged in"
fi
grep -q "password authentication failed" "$dir/last.log" || { cat "$dir/last.log"; fail "no clear message"; }
# ...until ALTER ROLE gives it one.
pg psql -d postgres -qc "ALTER ROLE shardfall PASSWORD 'secret-2'"
serves "postgresql://shardfall@127.0.0.1:$port/shardfall" PGPASSWORD=secret-2 ||
  { cat "$dir/last.log"; fail "ALTER ROLE ... PASSWORD"; }
echo "ok: a role without a password fails, ALTER ROLE mends it"
pg dropdb shardfall
pg dropuser shardfall

# The README's steps:
# once, as the database's administrator (it asks for the new role's password)
# (setsid: no terminal, so the prompt reads the answers from standard input)
(cd / && printf 'secret-1\nsecret-1\n' | setsid -w runuser -u postgres -- createuser --pwprompt shardfall)
pg createdb --owner shardfall shardfall
# each server
serves "postgresql://shardfall@127.0.0.1:$port/shardfall" PGPASSWORD=secret-1 ||
  { cat "$dir/last.log"; fail "the README's URL with PGPASSWORD"; }
echo "ok: createuser --pwprompt, createdb, the TCP URL with PGPASSWORD"

# The socket form, run as a user who is not shardfall: peer authentication
# refuses it...
socket="postgresql:///shardfall?host=$dir&user=shardfall"
if serves "$socket" PGPASSWORD=secret-1; then fail "peer authentication let another user in"; fi
grep -q "Peer authentication failed" "$dir/last.log" || { cat "$dir/last.log"; fail "no clear message"; }
# ...until pg_hba.conf has the README's line above the others.
hba="$dir/data/pg_hba.conf"
{ echo "local shardfall shardfall scram-sha-256"; cat "$hba"; } >"$dir/hba.new"
chown postgres: "$dir/hba.new"
mv "$dir/hba.new" "$hba"
pg "$bin/pg_ctl" -D "$dir/data" reload >/dev/null
# The reload is read by the postmaster in its own time: try until it has.
for _ in $(seq 1 100); do
  serves "$socket" PGPASSWORD=secret-1 && break
  sleep 0.05
done
serves "$socket" PGPASSWORD=secret-1 || { cat "$dir/last.log"; fail "the socket form after pg_hba.conf"; }
echo "ok: the socket form, with the pg_hba.conf line and PGPASSWORD"
