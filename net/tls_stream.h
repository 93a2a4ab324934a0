#pragma once
// TLS on a connected (or connecting) non-blocking stream socket: the client
// side, one SSL owned here, made from a context the process shares (one
// loaded trust store for every connection). The handshake is not a step of its
// own: every Read and Write drives it on until it is done, so a receive loop
// written for plain sockets (write on kFdWrite, read on kFdRead) runs it
// without knowing. Each call says what the socket must report before the same
// call can make progress (wantWrite), whether the handshake finished in it
// and whether decrypted bytes wait inside the library, where the socket's
// readiness cannot show them; SocketEndpoint turns these into events.
//
// Trust: the peer's chain is verified against the system's authorities
// (system_trust.h: SSL_CERT_FILE / SSL_CERT_DIR are honoured on every
// system, and Windows adds its certificate store) and its
// certificate must name the host (a DNS name, or the IP address when the host
// is one). A certificate that fails them does not end the handshake at once:
// the handshake completes, and before a byte of ours goes out the camera's
// certificate is put to CertificateTrust, which remembers what a person
// answered for this camera and fingerprint or asks (headless: refuses).
// `acceptUntrusted` skips the checks and the question: the link is still
// encrypted but the camera is not authenticated. A failed handshake is final:
// the stream reports failure on every later call and never falls back to
// plain bytes.
//
// Threads: Read and Write may be called from two threads at once (a worker
// receiving while a keep-alive timer sends); the library's connection object
// is not safe for that, so every call takes the stream's lock, held only for
// one non-blocking call, except the call that finishes a handshake with an
// untrusted certificate: it holds the lock over the question (at most
// CertificateTrust::kAnswerWaitMs), when nothing of ours can be sent anyway.
// Start takes the process-wide contexts' own lock inside it (stream lock,
// then contexts lock); the question takes CertificateTrust's locks the same
// way.

#include <cstdint>
#include <string>

#include "common/lock.h"
#include "platform/net.h"
#include "platform/thread_annotations.h"

using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace velo {

struct TlsOptions {
  // The name (or address) the certificate must carry; also sent as SNI when
  // it is a name.
  std::string host;
  // The page's explicit choice to take a certificate that fails the checks,
  // without asking.
  bool acceptUntrusted = false;
  // The camera's port: with the host, the camera a person's answer about its
  // certificate holds for (SocketEndpoint::StartTls fills it in).
  uint16_t port = 0;
};

// What one Read or Write did.
struct TlsIo {
  int result = -1;             // bytes (> 0), 0 for the peer's close, -1 with `error`
  // With -1: kErrorWouldBlock while blocked, kErrorProtocol after a failed
  // handshake, else the socket's error number (platform/net.h).
  int error = 0;
  bool wantWrite = false;      // blocked until the socket has room (else, when blocked, until data comes)
  bool handshakeDone = false;  // the handshake completed during this call
  bool buffered = false;       // decrypted bytes are held inside the library
  bool socketRead = false;     // the call read from the socket (not only from the library's bytes)
};

class TlsStream {
 public:
  TlsStream() = default;
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Prepares the client side on `socket` (not taken over: the caller closes
  // it after this object is gone). False, with FailureText(), when the
  // library cannot be set up or the host is unusable.
  bool Start(platform::SocketHandle socket, const TlsOptions& options);

  TlsIo Read(void* buffer, int n);
  TlsIo Write(const void* bytes, int n);
  // Sends close_notify once, without waiting for the peer's (best effort).
  void Close();

  bool Failed() const;
  // The handshake failed because the camera's certificate was refused (by
  // the checks and then by a person, or with no one to ask).
  bool CertificateRefused() const;
  bool HandshakeDone() const;
  // Why the handshake failed, for the log (certificate checks by name).
  std::string FailureText() const;

 private:
  // The socket calls of the BIO: send without SIGPIPE, recv, the error number
  // kept.
  // The library calls them only inside the calls made under the stream's
  // lock, which the analysis cannot see through it.
  static int BioWrite(BIO* bio, const char* data, int n) VELO_NO_THREAD_SAFETY_ANALYSIS;
  static int BioRead(BIO* bio, char* data, int n) VELO_NO_THREAD_SAFETY_ANALYSIS;
  static long BioCtrl(BIO* bio, int command, long number, void* pointer);

  // Drives the handshake; true once it is done.
  bool HandshakeLocked(TlsIo& io) VELO_REQUIRES(connectionLock_);
  // Maps the library's answer (bytes, or why none) to `io`.
  void ClassifyLocked(int ret, TlsIo& io, bool inHandshake) VELO_REQUIRES(connectionLock_);
  void FailLocked(std::string why) VELO_REQUIRES(connectionLock_);
  // After the handshake: true when the certificate passed the checks, the
  // page accepts any, or CertificateTrust lets it through; else fails.
  bool TrustedLocked() VELO_REQUIRES(connectionLock_);

  mutable CLFXCriticalSection connectionLock_;
  platform::SocketHandle socket_ VELO_GUARDED_BY(connectionLock_) = platform::kInvalidSocket;
  SSL* ssl_ VELO_GUARDED_BY(connectionLock_) = nullptr;
  bool handshakeDone_ VELO_GUARDED_BY(connectionLock_) = false;
  bool failed_ VELO_GUARDED_BY(connectionLock_) = false;
  bool closed_ VELO_GUARDED_BY(connectionLock_) = false;
  bool certificateRefused_ VELO_GUARDED_BY(connectionLock_) = false;
  bool acceptUntrusted_ VELO_GUARDED_BY(connectionLock_) = false;
  std::string host_ VELO_GUARDED_BY(connectionLock_);
  uint16_t port_ VELO_GUARDED_BY(connectionLock_) = 0;
  int lastErrno_ VELO_GUARDED_BY(connectionLock_) = 0;
  // Reads from the socket so far (TlsIo::socketRead).
  uint32_t socketReads_ VELO_GUARDED_BY(connectionLock_) = 0;
  std::string failure_ VELO_GUARDED_BY(connectionLock_);
};

}  // namespace velo
