#include "net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "common/ip_address.h"
#include "net/certificate_trust.h"
#include "net/system_trust.h"

namespace velo {

namespace {

// The BIO type of our socket calls: a source/sink of our own number, outside
// the library's range and the range it hands out at run time.
constexpr int kBioType = 0x7e | BIO_TYPE_SOURCE_SINK;

// The handshake goes on past a failed check: the verdict is read once it is
// done (TrustedLocked), with the certificate in hand for a person to judge.
int KeepGoing(int /*preverified*/, X509_STORE_CTX* /*store*/) { return 1; }

// One line of a certificate's name: "CN=cam.example, O=Maker".
std::string NameLine(const X509_NAME* name) {
  if (name == nullptr) return "(none)";
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return "(unknown)";
  X509_NAME_print_ex(out, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string line = n > 0 && data != nullptr ? std::string(data, static_cast<size_t>(n)) : std::string("(none)");
  BIO_free(out);
  return line;
}

// "AB:CD:...", the SHA-256 of the DER certificate; empty when it cannot be made.
std::string Sha256Fingerprint(const X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

// A socket call that would have waited (or was interrupted): the library tries
// again when the socket is ready.
bool Retryable(int error) { return platform::IsWouldBlock(error) || error == platform::kErrorInterrupted; }

std::string HandshakeFailure(SSL* ssl, int lastErrno) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) return std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
  if (const unsigned long error = ERR_peek_last_error(); error != 0) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return std::string("TLS handshake failed: ") + text;
  }
  if (lastErrno != 0) return std::string("TLS handshake failed: ") + platform::SocketErrorText(lastErrno);
  return "the camera closed the connection during the TLS handshake";
}

// The library's client contexts, one per process for each kind of trust:
// loading the system's store costs far more than a connection, and a wall of
// cameras reconnecting would load it again and again. The verifying one is
// made again only when the system's trust changes (TrustVersion). Each
// connection holds its own reference, so a context replaced here stays alive
// for the connections made from it.
class SharedContexts {
 public:
  static SharedContexts& Get() {
    static SharedContexts contexts;
    return contexts;
  }

  // A new reference the caller frees; null when the library fails.
  SSL_CTX* Take(bool acceptUntrusted) {
    CLFXAutoLock hold(contextsLock_);
    SSL_CTX*& context = acceptUntrusted ? untrusted_ : verifying_;
    if (!acceptUntrusted) {
      const std::string version = TrustVersion();
      if (context != nullptr && version != trustVersion_) {
        SSL_CTX_free(context);
        context = nullptr;
      }
      trustVersion_ = version;
    }
    if (context == nullptr) context = Make(acceptUntrusted);
    if (context == nullptr || SSL_CTX_up_ref(context) != 1) return nullptr;
    return context;
  }

  // The BIO type of our socket calls, made once and kept for the process.
  BIO_METHOD* Method(int (*write)(BIO*, const char*, int), int (*read)(BIO*, char*, int),
                     long (*ctrl)(BIO*, int, long, void*)) {
    CLFXAutoLock hold(contextsLock_);
    if (method_ == nullptr) {
      method_ = BIO_meth_new(kBioType, "velo socket");
      if (method_ != nullptr) {
        BIO_meth_set_write(method_, write);
        BIO_meth_set_read(method_, read);
        BIO_meth_set_ctrl(method_, ctrl);
      }
    }
    return method_;
  }

 private:
  static SSL_CTX* Make(bool acceptUntrusted) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    // A send may take part of a buffer, and a retried send comes from
    // wherever the caller keeps the rest (SocketEndpoint's callers advance a
    // pointer).
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Cameras end streams by closing the socket without close_notify: that
    // is an end of stream, not an attack on one (every stream is framed
    // anyway).
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (acceptUntrusted) {
      SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    } else {
      // Without a store every chain fails, with the reason in the log.
      LoadSystemTrust(context);
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, KeepGoing);
    }
    return context;
  }

  CLFXCriticalSection contextsLock_;
  SSL_CTX* verifying_ VELO_GUARDED_BY(contextsLock_) = nullptr;
  SSL_CTX* untrusted_ VELO_GUARDED_BY(contextsLock_) = nullptr;
  std::string trustVersion_ VELO_GUARDED_BY(contextsLock_);
  BIO_METHOD* method_ VELO_GUARDED_BY(contextsLock_) = nullptr;
};

}  // namespace

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);  // frees the BIO and the context reference with it
}

int TlsStream::BioWrite(BIO* bio, const char* data, int n) {
  auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const int sent = platform::SendOnSocket(self->socket_, data, n, 0);
  self->lastErrno_ = sent < 0 ? platform::LastSocketError() : 0;
  if (sent < 0 && Retryable(self->lastErrno_)) BIO_set_retry_write(bio);
  return sent;
}

int TlsStream::BioRead(BIO* bio, char* data, int n) {
  auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ++self->socketReads_;
  const int got = platform::ReceiveOnSocket(self->socket_, data, n, 0);
  self->lastErrno_ = got < 0 ? platform::LastSocketError() : 0;
  if (got < 0 && Retryable(self->lastErrno_)) BIO_set_retry_read(bio);
  return got;
}

long TlsStream::BioCtrl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  // Nothing is buffered in this BIO: a flush has nothing to do.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

bool TlsStream::Start(platform::SocketHandle socket, const TlsOptions& options) {
  CLFXAutoLock hold(connectionLock_);
  socket_ = socket;
  acceptUntrusted_ = options.acceptUntrusted;
  host_ = options.host;
  port_ = options.port;
  SSL_CTX* context = SharedContexts::Get().Take(options.acceptUntrusted);
  if (context == nullptr) {
    FailLocked("TLS could not be set up");
    return false;
  }
  ssl_ = SSL_new(context);
  SSL_CTX_free(context);  // the connection holds its own reference
  BIO_METHOD* method = SharedContexts::Get().Method(&TlsStream::BioWrite, &TlsStream::BioRead, &TlsStream::BioCtrl);
  BIO* bio = ssl_ != nullptr && method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) {
    FailLocked("TLS could not be set up");
    return false;
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);

  const bool ip = ParseNumericAddress(options.host).has_value();
  if (!options.acceptUntrusted) {
    const int named = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), options.host.c_str())
                         : SSL_set1_host(ssl_, options.host.c_str());
    if (named != 1) {
      FailLocked("no host name to check the certificate against");
      return false;
    }
  }
  if (!ip && !options.host.empty()) SSL_set_tlsext_host_name(ssl_, options.host.c_str());
  SSL_set_connect_state(ssl_);
  return true;
}

void TlsStream::FailLocked(std::string why) {
  failed_ = true;
  failure_ = std::move(why);
}

bool TlsStream::HandshakeLocked(TlsIo& io) {
  if (failed_ || ssl_ == nullptr) {
    io.error = platform::kErrorProtocol;
    return false;
  }
  if (handshakeDone_) return true;
  ERR_clear_error();
  const int ret = SSL_connect(ssl_);
  if (ret == 1) {
    if (!TrustedLocked()) {
      io.error = platform::kErrorProtocol;
      return false;
    }
    handshakeDone_ = true;
    io.handshakeDone = true;
    return true;
  }
  ClassifyLocked(ret, io, true);
  return false;
}

bool TlsStream::TrustedLocked() {
  const long verify = SSL_get_verify_result(ssl_);
  if (acceptUntrusted_ || verify == X509_V_OK) return true;
  CertificateFacts facts;
  facts.host = host_;
  facts.port = port_;
  facts.problem = X509_verify_cert_error_string(verify);
  if (X509* certificate = SSL_get1_peer_certificate(ssl_); certificate != nullptr) {
    facts.subject = NameLine(X509_get_subject_name(certificate));
    facts.issuer = NameLine(X509_get_issuer_name(certificate));
    facts.fingerprint = Sha256Fingerprint(certificate);
    X509_free(certificate);
  }
  if (CertificateTrust::Get().Decide(facts)) return true;
  certificateRefused_ = true;
  FailLocked("certificate refused: " + facts.problem +
             (facts.fingerprint.empty() ? std::string() : " (SHA-256 " + facts.fingerprint + ")"));
  return false;
}

void TlsStream::ClassifyLocked(int ret, TlsIo& io, bool inHandshake) {
  if (ret > 0) {
    io.result = ret;
    return;
  }
  io.result = -1;
  switch (SSL_get_error(ssl_, ret)) {
    case SSL_ERROR_WANT_READ:
      io.error = platform::kErrorWouldBlock;
      return;
    case SSL_ERROR_WANT_WRITE:
      io.error = platform::kErrorWouldBlock;
      io.wantWrite = true;
      return;
    case SSL_ERROR_ZERO_RETURN:
      if (!inHandshake) {
        io.result = 0;  // the peer's close_notify (or a bare close: see Start)
        return;
      }
      break;
    case SSL_ERROR_SYSCALL:
      if (!inHandshake) {
        // A reset, or the socket's own error; a bare close is zero.
        if (lastErrno_ == 0) {
          io.result = 0;
        } else {
          io.error = lastErrno_;
        }
        return;
      }
      break;
    default:
      if (!inHandshake) {
        io.error = platform::kErrorProtocol;  // a broken record: the connection cannot go on
        return;
      }
      break;
  }
  FailLocked(HandshakeFailure(ssl_, lastErrno_));
  io.error = platform::kErrorProtocol;
}

TlsIo TlsStream::Read(void* buffer, int n) {
  CLFXAutoLock hold(connectionLock_);
  TlsIo io;
  if (!HandshakeLocked(io)) return io;
  if (n <= 0) {
    io.result = -1;
    io.error = platform::kErrorInvalidArgument;
    return io;
  }
  ERR_clear_error();
  const uint32_t socketReadsBefore = socketReads_;
  ClassifyLocked(SSL_read(ssl_, buffer, n), io, false);
  io.buffered = SSL_pending(ssl_) > 0;
  io.socketRead = socketReads_ != socketReadsBefore;
  return io;
}

TlsIo TlsStream::Write(const void* bytes, int n) {
  CLFXAutoLock hold(connectionLock_);
  TlsIo io;
  if (!HandshakeLocked(io)) return io;
  if (n <= 0) {
    io.result = n == 0 ? 0 : -1;
    io.error = n == 0 ? 0 : platform::kErrorInvalidArgument;
    return io;
  }
  ERR_clear_error();
  ClassifyLocked(SSL_write(ssl_, bytes, n), io, false);
  return io;
}

void TlsStream::Close() {
  CLFXAutoLock hold(connectionLock_);
  if (ssl_ == nullptr || !handshakeDone_ || failed_ || closed_) return;
  closed_ = true;
  ERR_clear_error();
  SSL_shutdown(ssl_);
}

bool TlsStream::Failed() const {
  CLFXAutoLock hold(connectionLock_);
  return failed_;
}

bool TlsStream::CertificateRefused() const {
  CLFXAutoLock hold(connectionLock_);
  return certificateRefused_;
}

bool TlsStream::HandshakeDone() const {
  CLFXAutoLock hold(connectionLock_);
  return handshakeDone_;
}

std::string TlsStream::FailureText() const {
  CLFXAutoLock hold(connectionLock_);
  return failure_;
}

}  // namespace velo
