# Sourced by the scripts that serve on ports of this machine (scripts/demo,
# scripts/board, scripts/plant): whether a port is taken, and a free one.
# Nothing is connected to: the kernel's list of listening sockets is read.

# port_taken PORT: status 0 when a TCP socket listens on PORT here, on any
# address; 1 when none does; 2, with the reason on standard error, when the
# listening sockets cannot be listed (free_port then offers no port; a caller
# that asks "taken?" goes on, and its server's own bind tells).
port_taken() {
  local listening
  listening=$(ss -Htln "sport = :$1") || {
    echo "cannot list the listening sockets with ss (Debian package iproute2)" >&2
    return 2
  }
  [ -n "$listening" ]
}

# free_port [FIRST]: prints a port on which nothing listens now: the first
# from FIRST up, or without FIRST one at random from 20000 to 49999 (50
# tries). The server started on it still has to say whether it got it.
free_port() {
  local p candidates status
  if [ $# -gt 0 ]; then
    candidates=$(seq "$1" 65535)
  else
    candidates=$(for _ in $(seq 50); do echo $((20000 + RANDOM % 30000)); done)
  fi
  for p in $candidates; do
    status=0
    port_taken "$p" || status=$?
    case $status in
      1) echo "$p"; return 0 ;;
      2) return 1 ;;
    esac
  done
  return 1
}
