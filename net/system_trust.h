#pragma once
// The certificate authorities this system trusts, loaded into a TLS client
// context: one file per system behind this header, picked by the build.
//  - POSIX (system_trust.cpp): OpenSSL's default paths, which honour
//    SSL_CERT_FILE and SSL_CERT_DIR.
//  - Windows (system_trust_win32.cpp): the same paths (OpenSSL's own folders
//    do not exist there, but SSL_CERT_FILE and SSL_CERT_DIR still work), and
//    the system's certificate store: the trusted roots of the "ROOT" store,
//    and the "CA" store's intermediate authorities, which complete chains
//    that a camera sends without its intermediates (they are never anchors:
//    a chain must still end in a trusted root).
//
// Loading costs far more than a connection, so the caller keeps one context
// and loads it once; TrustVersion tells when the trust changed since (an
// authority added to or removed from the store, another SSL_CERT_FILE), so
// that the caller makes the context again.
//
// Threads: both functions may be called from any thread. The Windows
// backend's watch of the stores (made at the first TrustVersion) is guarded
// by a lock of its own, a leaf.

#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace velo {

// Adds the system's trusted authorities to `context`'s certificate store.
// Authorities that cannot be read are passed over: without any, every chain
// fails the checks (with the reason), never the other way round.
void LoadSystemTrust(SSL_CTX* context);

// A value that differs whenever what LoadSystemTrust would load differs.
// Cheap next to loading: it is asked at every connection.
std::string TrustVersion();

}  // namespace velo
