#!/usr/bin/env bash
# Starts lighttpd in the foreground on 127.0.0.1:PORT with a CGI that plays a
# camera's event stream from a script the test writes: /open/events.cgi?NAME,
# /basic/events.cgi?NAME (Basic) and /digest/events.cgi?NAME (Digest, MD5,
# qop=auth) for USER with PASSWORD in the realm "velo" play DIR/scripts/NAME.
# Each line of a script is one of
#
#   sleep SECONDS      a pause
#   hold SECONDS       the last part again every 0.2 s for that long
#   noise BYTES        that many bytes without any line end or boundary
#   raw TEXT           a part without a part head
#   TEXT               a part: a text/plain head, then TEXT
#
# and the stream ends with the closing delimiter after the last line.
#
#   lighttpd-events-cgi.sh DIR PORT USER PASSWORD
set -euo pipefail
dir=$1 port=$2 user=$3 password=$4
mkdir -p "$dir/www/open" "$dir/www/basic" "$dir/www/digest" "$dir/scripts"

cat > "$dir/events.cgi" <<CGI
#!/bin/bash
name=\${QUERY_STRING//[^A-Za-z0-9_]/}
script="$dir/scripts/\$name"
part() { printf -- '--evb\r\nContent-Type: text/plain\r\n\r\n%s\r\n' "\$1"; }
printf 'Content-Type: multipart/x-mixed-replace; boundary=evb\r\n\r\n'
last=
while IFS= read -r line || [ -n "\$line" ]; do
  case "\$line" in
    "sleep "*) sleep "\${line#sleep }" ;;
    "hold "*)
      n=\$(( \${line#hold } * 5 ))
      for ((i = 0; i < n; i++)); do [ -n "\$last" ] && part "\$last"; sleep 0.2; done ;;
    "noise "*) head -c "\${line#noise }" /dev/zero | tr '\\0' x ;;
    "raw "*) printf -- '--evb\r\n%s\r\n' "\${line#raw }" ;;
    *) part "\$line"; last=\$line ;;
  esac
done < "\$script"
printf -- '--evb--\r\n'
CGI
chmod +x "$dir/events.cgi"
for area in open basic digest; do cp "$dir/events.cgi" "$dir/www/$area/events.cgi"; done

cat > "$dir/extra.conf" <<CONF
server.modules += ("mod_cgi")
server.stream-response-body = 2
cgi.assign = (".cgi" => "")
CONF
exec bash "$(dirname "$0")/lighttpd-auth.sh" "$dir" "$port" "$user" "$password"
