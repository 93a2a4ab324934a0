#!/usr/bin/env bash
# Makes a throw-away certificate authority and server certificates under DIR
# (P-256 keys, valid for two days):
#   ca.pem                       the authority; a client trusts it through
#                                SSL_CERT_FILE, never through the system store
#   good.pem, good.key           from the authority, for 127.0.0.1 and localhost
#   wrongname.pem, wrongname.key from the authority, for camera.invalid only
#   selfsigned.pem, selfsigned.key  self-signed, for 127.0.0.1 and localhost
#
#   tls-certs.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Velo Test Authority" 2>/dev/null
sign() {
  local name=$1 names=$2
  openssl req "${key[@]}" -keyout "$name.key" -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$names" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" -days 2 \
    -extfile "$name.ext" 2>/dev/null
}
sign good "IP:127.0.0.1,DNS:localhost"
sign wrongname "DNS:camera.invalid"
openssl req -x509 "${key[@]}" -keyout selfsigned.key -out selfsigned.pem -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
