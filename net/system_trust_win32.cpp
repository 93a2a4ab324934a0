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
#include <vector>

#include "common/lock.h"
#include "platform/thread_annotations.h"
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

// Whether the stores changed, without opening them (opening and walking the
// two stores costs about 150 ms under Wine, where every connection would pay
// it): the system keeps them in the registry, under these keys, and the
// keys' change notifications count the changes. A machine or policy key
// that does not exist when the first connection is made is not watched.
class StoreKeysWatch {
 public:
  static StoreKeysWatch& Get() {
    static StoreKeysWatch watch;
    return watch;
  }

  // The changes seen so far (any change under a key counts, a store of no
  // interest to TLS too: it costs one needless reload).
  uint64_t Changes() {
    CLFXAutoLock hold(lock_);
    for (Watch& watch : watches_) {
      // A watch the system would not arm counts as changed every time, so
      // that the trust is never older than the stores.
      if (!watch.armed || ::WaitForSingleObject(watch.event, 0) == WAIT_OBJECT_0) {
        ++changes_;
        watch.armed = Arm(watch);  // before the caller reads the stores: nothing is missed
      }
    }
    return changes_;
  }

  ~StoreKeysWatch() {
    for (Watch& watch : watches_) {
      ::RegCloseKey(watch.key);  // ends its notification
      ::CloseHandle(watch.event);
    }
  }
  StoreKeysWatch(const StoreKeysWatch&) = delete;
  StoreKeysWatch& operator=(const StoreKeysWatch&) = delete;

 private:
  struct Watch {
    HKEY key;
    HANDLE event;  // auto-reset: a wait that sees it takes it
    bool armed;
  };

  StoreKeysWatch() {
    const struct {
      HKEY root;
      const wchar_t* path;
      // Made when missing: the user's own stores' key, which a new profile
      // lacks until a store is first written (a store made later is then
      // seen). The others belong to the machine or its policies.
      bool create;
    } kKeys[] = {
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates", true},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates", false},
        {HKEY_CURRENT_USER, L"Software\\Policies\\Microsoft\\SystemCertificates", false},
        {HKEY_LOCAL_MACHINE, L"Software\\Policies\\Microsoft\\SystemCertificates", false},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\EnterpriseCertificates", false},
    };
    for (const auto& where : kKeys) {
      HKEY key = nullptr;
      const LONG opened =
          where.create ? ::RegCreateKeyExW(where.root, where.path, 0, nullptr, 0, KEY_NOTIFY, nullptr, &key, nullptr)
                       : ::RegOpenKeyExW(where.root, where.path, 0, KEY_NOTIFY, &key);
      if (opened != ERROR_SUCCESS) continue;
      HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (event == nullptr) {
        ::RegCloseKey(key);
        continue;
      }
      Watch watch{key, event, false};
      watch.armed = Arm(watch);
      watches_.push_back(watch);
    }
  }

  static bool Arm(const Watch& watch) {
    constexpr DWORD kWhat = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    // The asking threads come and go, and a notification bound to its thread
    // ends with it (which reads as a change): bound to none where the system
    // allows it (Windows 8 on).
    constexpr DWORD kThreadAgnostic = 0x10000000;
    return ::RegNotifyChangeKeyValue(watch.key, TRUE, kWhat | kThreadAgnostic, watch.event, TRUE) == ERROR_SUCCESS ||
           ::RegNotifyChangeKeyValue(watch.key, TRUE, kWhat, watch.event, TRUE) == ERROR_SUCCESS;
  }

  CLFXCriticalSection lock_;
  std::vector<Watch> watches_ VELO_GUARDED_BY(lock_);  // the keys made once, at the first connection
  uint64_t changes_ VELO_GUARDED_BY(lock_) = 0;
};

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

std::string TrustVersion() {
  return Environment(L"SSL_CERT_FILE") + '\n' + Environment(L"SSL_CERT_DIR") + '\n' +
         std::to_string(StoreKeysWatch::Get().Changes());
}

}  // namespace velo
