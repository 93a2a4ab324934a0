#!/usr/bin/env bash
# Starts lighttpd in the foreground on 127.0.0.1:PORT with two protected
# folders, /basic/ (Basic) and /digest/ (Digest, MD5, qop=auth), for USER with
# PASSWORD in the realm "velo". Everything it needs is written under DIR; a
# DIR/extra.conf written beforehand is included (more modules, CGI), and so is
# a DIR/tls.conf (TLS sockets beside the plain port: tests/support/test_tls.h).
#
#   lighttpd-auth.sh DIR PORT USER PASSWORD
set -euo pipefail
dir=$1 port=$2 user=$3 password=$4
realm=velo
mkdir -p "$dir/www/basic" "$dir/www/digest"
echo "basic page" > "$dir/www/basic/index.html"
echo "digest page" > "$dir/www/digest/index.html"
echo "open page" > "$dir/www/index.html"
# htdigest's format: user:realm:md5(user:realm:password)
printf '%s:%s:%s\n' "$user" "$realm" \
  "$(printf '%s' "$user:$realm:$password" | md5sum | cut -d' ' -f1)" > "$dir/users.htdigest"
cat > "$dir/lighttpd.conf" <<CONF
server.document-root = "$dir/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$dir/error.log"
server.modules = ("mod_auth", "mod_authn_file")
index-file.names = ("index.html")
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "$dir/users.htdigest"
auth.require = (
  "/basic/" => ("method" => "basic", "realm" => "$realm", "require" => "valid-user"),
  "/digest/" => ("method" => "digest", "realm" => "$realm", "require" => "valid-user", "algorithm" => "MD5")
)
CONF
if [ -f "$dir/extra.conf" ]; then echo "include \"$dir/extra.conf\"" >> "$dir/lighttpd.conf"; fi
if [ -f "$dir/tls.conf" ]; then echo "include \"$dir/tls.conf\"" >> "$dir/lighttpd.conf"; fi
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
exec "$lighttpd" -D -f "$dir/lighttpd.conf"
