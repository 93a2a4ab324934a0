#!/usr/bin/env bash
# Starts lighttpd in the foreground on 127.0.0.1:PORT with a CGI that streams
# a multipart/x-mixed-replace response of real JPEG pictures (made here with
# ffmpeg), reachable as /open/stream.cgi, /basic/stream.cgi (Basic),
# /digest/stream.cgi (Digest, MD5, qop=auth), /sha256/stream.cgi (Digest,
# SHA-256) and /both/stream.cgi (Digest, SHA-256 and MD5 offered) for USER
# with PASSWORD in the realm "velo". The first part of every stream carries a Content-Length 7
# bytes too long, as VLC's first part does. /open/once.cgi is a camera that
# sends on change only: one picture, then nothing for 3 s; just before its
# second part it creates DIR/once-next. Everything is written under DIR;
# the pictures are DIR/frames/f1.jpg ... f3.jpg.
#
#   lighttpd-mjpeg-cgi.sh DIR PORT USER PASSWORD
set -euo pipefail
dir=$1 port=$2 user=$3 password=$4
mkdir -p "$dir/www/open" "$dir/www/basic" "$dir/www/digest" "$dir/www/sha256" "$dir/www/both" "$dir/frames"
ffmpeg -nostdin -v error -y -f lavfi -i smptebars=size=320x240:rate=5 -frames:v 3 -q:v 5 "$dir/frames/f%d.jpg"

cat > "$dir/stream.cgi" <<CGI
#!/bin/sh
# At most 300 parts (about 30 s), then the stream ends by itself.
printf 'Content-Type: multipart/x-mixed-replace;boundary=velocgi\r\n\r\n'
n=0
while [ \$n -lt 300 ]; do
  for f in "$dir"/frames/f*.jpg; do
    size=\$(stat -c %s "\$f")
    if [ \$n -eq 0 ]; then size=\$((size + 7)); fi
    printf -- '--velocgi\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n' "\$size"
    cat "\$f"
    printf '\r\n'
    n=\$((n + 1))
    sleep 0.1
  done
done
printf -- '--velocgi--\r\n'
CGI
chmod +x "$dir/stream.cgi"

cat > "$dir/www/open/once.cgi" <<CGI
#!/bin/sh
printf 'Content-Type: multipart/x-mixed-replace;boundary=velocgi\r\n\r\n'
for f in "$dir"/frames/f1.jpg "$dir"/frames/f2.jpg; do
  printf -- '--velocgi\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n' "\$(stat -c %s "\$f")"
  cat "\$f"
  printf '\r\n'
  [ "\$f" = "$dir/frames/f2.jpg" ] && break
  sleep 3
  : > "$dir/once-next"
done
printf -- '--velocgi--\r\n'
CGI
chmod +x "$dir/www/open/once.cgi"
for area in open basic digest sha256 both; do cp "$dir/stream.cgi" "$dir/www/$area/stream.cgi"; done

cat > "$dir/extra.conf" <<CONF
server.modules += ("mod_cgi")
server.stream-response-body = 2
cgi.assign = (".cgi" => "")
CONF
exec bash "$(dirname "$0")/lighttpd-auth.sh" "$dir" "$port" "$user" "$password"
