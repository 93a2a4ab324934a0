#include "net/system_trust.h"

// clang-format off: windows.h before wincrypt.h
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/win32_text.h"

namespace velo {

namespace {

struct SystemStore {
  const wchar_t* name;
  bool anchors;  // its certificates end chains (else they only link them)
};

// The current user's view of each store, which includes the machine's.
constexpr SystemStore kStores[] = {{L"ROOT", true}, {L"CA", false}};

// Calls visit(certificate) for every certificate in the system store `name`;
// a store that cannot be opened has none.
void ForEachCertificate(const wchar_t* name, const std::function<void(const CERT_CONTEXT&)>& visit) {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, name);
  if (store == nullptr) return;
  // Each step frees the context it was given: none is left when it ends.
  for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate != nullptr;
       certificate = ::CertEnumCertificatesInStore(store, certificate)) {
    visit(*certificate);
  }
  ::CertCloseStore(store, 0);
}

// OpenSSL reads the process's environment block on Windows (not the C
// library's copy), so that is where its paths are read from here too.
std::string Environment(const wchar_t* name) {
  std::vector<wchar_t> value(256);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) return platform::win32::Narrow(std::wstring_view(value.data(), n));
    value.resize(n);  // the size it needs, with its terminator; it may grow meanwhile
  }
  return {};
}

}  // namespace

void LoadSystemTrust(SSL_CTX* context) {
  SSL_CTX_set_default_verify_paths(context);
  X509_STORE* trust = SSL_CTX_get_cert_store(context);
  for (const SystemStore& store : kStores) {
    ForEachCertificate(store.name, [&](const CERT_CONTEXT& certificate) {
      if ((certificate.dwCertEncodingType & X509_ASN_ENCODING) == 0) return;
      const unsigned char* der = certificate.pbCertEncoded;
      X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate.cbCertEncoded));
      if (x509 == nullptr) return;  // a form OpenSSL does not read: no authority of ours
      // A self-signed certificate among the intermediates would become an
      // anchor here, trusted without being in the roots.
      const bool selfSigned = (X509_get_extension_flags(x509) & EXFLAG_SS) != 0;
      if (store.anchors || !selfSigned) X509_STORE_add_cert(trust, x509);  // takes its own reference
      X509_free(x509);
    });
  }
  // What failed to decode left its reasons on this thread's queue, where a
  // later handshake failure would read them as its own.
  ERR_clear_error();
}

// The stores' contents, not only where OpenSSL's paths point: an authority
// added to or removed from the store takes effect at the next connection.
// Walking the stores reads no certificate, only hashes their bytes.
std::string TrustVersion() {
  std::string version = Environment(L"SSL_CERT_FILE") + '\n' + Environment(L"SSL_CERT_DIR");
  for (const SystemStore& store : kStores) {
    uint64_t count = 0;
    size_t digest = 0;
    ForEachCertificate(store.name, [&](const CERT_CONTEXT& certificate) {
      ++count;
      const std::string_view bytes(reinterpret_cast<const char*>(certificate.pbCertEncoded), certificate.cbCertEncoded);
      digest += std::hash<std::string_view>{}(bytes);  // whatever order the store lists them in
    });
    version += '\n' + std::to_string(count) + ':' + std::to_string(digest);
  }
  return version;
}

}  // namespace velo
