# A manager on a loopback port for a demo step (sourced): trap_manager_start
# starts it in the background ($mgr its pid) and waits until its port is in
# $SP_ROOT/run/trap-port; it writes the text varbind of each trap it
# receives, one a line, to $traps ($SP_ROOT/run/traps.txt), until it has
# heard nothing for a minute.
trap_manager_start() {
  traps="$SP_ROOT/run/traps.txt"
  rm -f "$traps" "$SP_ROOT/run/trap-port"
  python3 - "$SP_ROOT/run/trap-port" "$traps" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(60)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
# The text is the message's last octet string (tag 0x04).
def tlv(b, i):
    tag, n = b[i], b[i + 1]; i += 2
    if n & 0x80:
        k = n & 0x7F; n = int.from_bytes(b[i:i + k], "big"); i += k
    return tag, b[i:i + n], i + n
def strings(b):
    i, out = 0, []
    while i < len(b):
        tag, v, i = tlv(b, i)
        if tag & 0x20:
            out += strings(v)
        elif tag == 0x04:
            out.append(v)
    return out
with open(sys.argv[2], "a") as out:
    while True:
        try:
            data = s.recv(65536)
        except socket.timeout:
            break
        out.write(strings(data)[-1].decode(errors="replace") + "\n")
        out.flush()
PY
  mgr=$!
  for _ in $(seq 100); do [ -s "$SP_ROOT/run/trap-port" ] && break; sleep 0.1; done
}
