#!/usr/bin/env bash
# Starts lighttpd in the foreground on 127.0.0.1:PORT with protected folders
# for USER with PASSWORD in the realm "velo": /basic/ (Basic), /digest/
# (Digest, MD5, qop=auth), /sha256/ (Digest, SHA-256 only) and /both/ (Digest
# offering SHA-256 and MD5, one challenge each). Everything it needs is
# written under DIR; a DIR/extra.conf written beforehand is included (more
# modules, CGI), and so is a DIR/tls.conf (TLS sockets beside the plain port:
# tests/support/test_tls.h).
#
#   lighttpd-auth.sh DIR PORT USER PASSWORD
set -euo pipefail
dir=$1 port=$2 user=$3 password=$4
realm=velo
mkdir -p "$dir/www/basic" "$dir/www/digest" "$dir/www/sha256" "$dir/www/both"
echo "basic page" > "$dir/www/basic/index.html"
echo "digest page" > "$dir/www/digest/index.html"
echo "sha256 page" > "$dir/www/sha256/index.html"
echo "both page" > "$dir/www/both/index.html"
echo "open page" > "$dir/www/index.html"
# The plain backend keeps the password itself, so that every digest
# algorithm can be checked against it: user:password
printf '%s:%s\n' "$user" "$password" > "$dir/users.plain"
cat > "$dir/lighttpd.conf" <<CONF
server.document-root = "$dir/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$dir/error.log"
server.modules = ("mod_auth", "mod_authn_file")
index-file.names = ("index.html")
auth.backend = "plain"
auth.backend.plain.userfile = "$dir/users.plain"
auth.require = (
  "/basic/" => ("method" => "basic", "realm" => "$realm", "require" => "valid-user"),
  "/digest/" => ("method" => "digest", "realm" => "$realm", "require" => "valid-user", "algorithm" => "MD5"),
  "/sha256/" => ("method" => "digest", "realm" => "$realm", "require" => "valid-user", "algorithm" => "SHA-256"),
  "/both/" => ("method" => "digest", "realm" => "$realm", "require" => "valid-user", "algorithm" => "MD5|SHA-256")
)
CONF
if [ -f "$dir/extra.conf" ]; then echo "include \"$dir/extra.conf\"" >> "$dir/lighttpd.conf"; fi
if [ -f "$dir/tls.conf" ]; then echo "include \"$dir/tls.conf\"" >> "$dir/lighttpd.conf"; fi
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
exec "$lighttpd" -D -f "$dir/lighttpd.conf"
