#!/usr/bin/env bash
# Starts lighttpd in the foreground on 127.0.0.1:PORT, 127.0.0.2:PORT,
# 127.0.0.1:PORT+1 (and ADDRESS:PORT when given) as a
# camera's CGI: a command script that logs every request it serves and
# answers with its query, reachable as /open/cmd.cgi, /basic/cmd.cgi (Basic),
# /digest/cmd.cgi and under /cgi-bin/ (Digest, MD5, qop=auth) as the PTZ
# scripts /cgi-bin/com/ptz.cgi and /cgi-bin/com/eptz.cgi; /open/endless.cgi
# answers without end. USER with PASSWORD in the realm "velo".
#
# DIR/requests.log gets one line per served request:
#   REMOTE_PORT SERVER_ADDR:SERVER_PORT REQUEST_METHOD REQUEST_URI SERVER_PROTOCOL [X-Injected header]
# DIR/access.log one per request line received, with its status:
#   REQUEST_LINE STATUS
#
#   lighttpd-cgi.sh DIR PORT USER PASSWORD [ADDRESS]
set -euo pipefail
dir=$1 port=$2 user=$3 password=$4 address=${5:-}
mkdir -p "$dir/www/open" "$dir/www/basic" "$dir/www/digest" "$dir/www/cgi-bin/com"
: > "$dir/requests.log"

cat > "$dir/cmd.cgi" <<CGI
#!/bin/sh
printf '%s %s:%s %s %s %s [%s]\n' "\$REMOTE_PORT" "\$SERVER_ADDR" "\$SERVER_PORT" "\$REQUEST_METHOD" "\$REQUEST_URI" \
  "\$SERVER_PROTOCOL" "\$HTTP_X_INJECTED" >> "$dir/requests.log"
printf 'Content-Type: text/plain\r\n\r\nanswer to %s\n' "\$QUERY_STRING"
CGI
cat > "$dir/endless.cgi" <<'CGI'
#!/bin/sh
printf 'Content-Type: text/plain\r\n\r\n'
exec yes 0123456789abcdef
CGI
chmod +x "$dir/cmd.cgi" "$dir/endless.cgi"
for area in open basic digest; do cp "$dir/cmd.cgi" "$dir/www/$area/cmd.cgi"; done
cp "$dir/cmd.cgi" "$dir/www/cgi-bin/com/ptz.cgi"
cp "$dir/cmd.cgi" "$dir/www/cgi-bin/com/eptz.cgi"
cp "$dir/cmd.cgi" "$dir/www/cgi-bin/rs485switch.cgi"
cp "$dir/endless.cgi" "$dir/www/open/endless.cgi"

cat > "$dir/extra.conf" <<CONF
server.modules += ("mod_cgi", "mod_accesslog")
server.stream-response-body = 2
cgi.assign = (".cgi" => "")
accesslog.filename = "$dir/access.log"
accesslog.format = "%r %s"
\$SERVER["socket"] == "127.0.0.2:$port" { }
\$SERVER["socket"] == "127.0.0.1:$((port + 1))" { }
\$HTTP["url"] =~ "^/cgi-bin/" {
  auth.require = ("" => ("method" => "digest", "realm" => "velo", "require" => "valid-user", "algorithm" => "MD5"))
}
CONF
if [ -n "$address" ]; then echo "\$SERVER[\"socket\"] == \"$address:$port\" { }" >> "$dir/extra.conf"; fi
here=$(dirname "$0")
exec bash "$here/lighttpd-auth.sh" "$dir" "$port" "$user" "$password"
