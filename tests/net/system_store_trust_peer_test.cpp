// Trust from the system's certificate store, with no SSL_CERT_FILE: lighttpd's
// certificate, issued by a throw-away authority, is refused while the
// authority is not in the current user's ROOT store, trusted while it is, and
// refused again once it is removed. The process keeps one loaded context, so
// the steps also show that a change of the store is seen at the next
// connection. (Adding to the ROOT store asks the person on a real desktop;
// under Wine it does not.)

#include <gtest/gtest.h>

// clang-format off: windows.h before wincrypt.h
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "net/socket_endpoint.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "tests/support/named_peer.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

// The authority in the PEM file `pem`, in the current user's own ROOT store
// while this object lives.
class RootStoreEntry {
 public:
  explicit RootStoreEntry(const std::filesystem::path& pem) : der_(Der(pem)) {
    added_ = !der_.empty() && Change([&](HCERTSTORE store) {
      return ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    });
  }
  ~RootStoreEntry() {
    if (!added_) return;
    Change([&](HCERTSTORE store) {
      PCCERT_CONTEXT mine =
          ::CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
      if (mine == nullptr) return false;
      PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
      ::CertFreeCertificateContext(mine);
      return found != nullptr && ::CertDeleteCertificateFromStore(found) != FALSE;  // frees `found`
    });
  }
  RootStoreEntry(const RootStoreEntry&) = delete;
  RootStoreEntry& operator=(const RootStoreEntry&) = delete;

  bool Added() const { return added_; }

 private:
  static std::vector<BYTE> Der(const std::filesystem::path& pem) {
    const std::string text = test::ReadFileText(pem);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr)) {
      return {};
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &size, nullptr, nullptr)) {
      return {};
    }
    der.resize(size);
    return der;
  }

  // Opens the store, changes it and closes it: a registry store writes its
  // changes when it closes, and only then do others opening it see them.
  static bool Change(const std::function<bool(HCERTSTORE)>& change) {
    HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) return false;
    const bool done = change(store);
    ::CertCloseStore(store, 0);
    return done;
  }

  std::vector<BYTE> der_;
  bool added_ = false;
};

struct Outcome {
  std::string statusLine;  // the response's first line, when one came
  bool refused = false;    // the certificate was refused
  std::string failure;
};

// One HTTPS request to 127.0.0.1:`port`, bounded in rounds and time.
Outcome Fetch(uint16_t port) {
  Outcome outcome;
  platform::SocketEvent event;
  SocketEndpoint socket;
  if (socket.Create(AF_INET, SOCK_STREAM, 0) != 0 || socket.StartTls({"127.0.0.1", false}) != 0 ||
      socket.Select(event, kFdRead | kFdWrite | kFdConnect | kFdClose) != 0 ||
      socket.ConnectByName("127.0.0.1", port) != 0) {
    outcome.failure = "the connection could not be started";
    return outcome;
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  ByteBuffer received;
  bool closed = false;
  const uint32_t start = platform::TickCount();
  platform::Waitable* waitables[] = {&event};
  for (int round = 0; round < 1000 && !closed && !socket.TlsFailed() &&
                      !platform::TickExpired(platform::TickCount(), start, 10000);
       ++round) {
    const std::string text(reinterpret_cast<const char*>(received.Data()), static_cast<size_t>(received.Length()));
    if (text.find("\r\n") != std::string::npos) break;
    if (platform::WaitForAny(waitables, 100) != 0) continue;
    const platform::NetworkEvents events = event.Enumerate();
    if (events.Has(kFdWrite)) socket.SendRemaining(request, sent);
    if (events.Has(kFdRead)) socket.ReceiveAppend(received, 4096);
    closed = events.Has(kFdClose);
  }
  const std::string text(reinterpret_cast<const char*>(received.Data()), static_cast<size_t>(received.Length()));
  outcome.statusLine = text.substr(0, text.find("\r\n"));
  outcome.refused = socket.TlsCertificateRefused();
  outcome.failure = socket.TlsFailure();
  socket.Close();
  return outcome;
}

class SystemStoreTrustTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only the store may vouch for the server here.
    ::SetEnvironmentVariableW(L"SSL_CERT_FILE", nullptr);
    ::SetEnvironmentVariableW(L"SSL_CERT_DIR", nullptr);
    server_ = std::make_unique<test::NamedPeer>("lighttpd-tls-endpoint");
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Ready()) GTEST_SKIP() << "lighttpd with TLS could not be started: " << server_->Problem();
  }

  static inline std::unique_ptr<test::NamedPeer> server_;
};

TEST_F(SystemStoreTrustTest, TheAuthorityInTheRootStoreVouchesForTheServerWhileItIsThere) {
  const uint16_t port = server_->Port("tls_good");
  std::unique_ptr<RootStoreEntry> entry;
  struct Step {
    const char* what;
    bool inStore;
  };
  const Step steps[] = {{"not in the store: refused", false},
                        {"added: trusted", true},
                        {"removed again: refused", false}};
  // Headless, a refused certificate's question is answered No at once.
  testing::internal::CaptureStderr();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.inStore && entry == nullptr) {
      entry = std::make_unique<RootStoreEntry>(server_->Path("ca"));
      ASSERT_TRUE(entry->Added()) << "the authority could not be added to the ROOT store";
    }
    if (!step.inStore) entry.reset();
    const Outcome outcome = Fetch(port);
    EXPECT_EQ(outcome.refused, !step.inStore) << outcome.failure;
    if (step.inStore) {
      EXPECT_EQ(outcome.statusLine.rfind("HTTP/1.1 ", 0), 0u) << outcome.statusLine << " / " << outcome.failure;
    } else {
      EXPECT_EQ(outcome.statusLine, "");
    }
  }
  testing::internal::GetCapturedStderr();
  platform::ClearRecordedMessageBoxes();
}

}  // namespace
}  // namespace velo
