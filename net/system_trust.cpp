#include "net/system_trust.h"

#include <openssl/ssl.h>

#include <cstdlib>

namespace velo {

void LoadSystemTrust(SSL_CTX* context) { SSL_CTX_set_default_verify_paths(context); }

// The files behind the default paths change only with a new package of
// authorities, which a running process does not follow; where the paths
// point is what tests and scripts change.
std::string TrustVersion() {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  return std::string(file != nullptr ? file : "") + '\n' + (dir != nullptr ? dir : "");
}

}  // namespace velo
