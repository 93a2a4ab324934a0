// The process's answers about untrusted camera certificates: a camera (host,
// port) and fingerprint asked about once, asked again when any of the three
// differs, and refused when no one can answer. The person is the message
// box's queued answers; headless, nothing is queued and the answer is No.

#include "net/certificate_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/message_box.h"

namespace velo {
namespace {

CertificateFacts Facts(const std::string& host, uint16_t port, const std::string& fingerprint) {
  CertificateFacts facts;
  facts.host = host;
  facts.port = port;
  facts.subject = "CN=camera.example";
  facts.issuer = "CN=camera.example";
  facts.fingerprint = fingerprint;
  facts.problem = "self-signed certificate";
  return facts;
}

size_t Questions() { return platform::RecordedMessageBoxes().size(); }

TEST(CertificateTrustTest, AnAnswerHoldsForTheCameraAndFingerprintUntilTheProcessEnds) {
  platform::ClearRecordedMessageBoxes();
  struct Step {
    const char* what;
    CertificateFacts facts;
    int queued;  // 0: nothing queued (headless: no one answers)
    bool allowed;
    bool asks;
  };
  const Step steps[] = {
      {"first time: asked, accepted", Facts("10.0.0.1", 443, "AA:01"), platform::kMessageBoxYes, true, true},
      {"the same again: not asked", Facts("10.0.0.1", 443, "AA:01"), 0, true, false},
      {"another fingerprint: asked again", Facts("10.0.0.1", 443, "BB:02"), platform::kMessageBoxNo, false, true},
      {"that refusal is kept: not asked", Facts("10.0.0.1", 443, "BB:02"), platform::kMessageBoxYes, false, false},
      {"another port: asked", Facts("10.0.0.1", 8443, "AA:01"), 0, false, true},
      {"another host: asked", Facts("10.0.0.2", 443, "AA:01"), platform::kMessageBoxYes, true, true},
      {"the first is still allowed", Facts("10.0.0.1", 443, "AA:01"), 0, true, false},
      {"no fingerprint: refused unasked", Facts("10.0.0.3", 443, ""), platform::kMessageBoxYes, false, false},
  };
  testing::internal::CaptureStderr();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.queued != 0) platform::QueueMessageBoxAnswer(step.queued);
    const size_t before = Questions();
    EXPECT_EQ(CertificateTrust::Get().Decide(step.facts), step.allowed);
    EXPECT_EQ(Questions(), before + (step.asks ? 1 : 0));
    // An answer queued for a question not asked would answer the next one.
    platform::ClearRecordedMessageBoxes();
  }
  testing::internal::GetCapturedStderr();
}

TEST(CertificateTrustTest, TheQuestionShowsTheCameraAndTheCertificate) {
  const std::string text = CertificateTrust::QuestionText(Facts("192.168.1.20", 8443, "12:AB:EF"));
  for (const char* part : {"192.168.1.20:8443", "Subject: CN=camera.example", "Issuer: CN=camera.example",
                           "SHA-256 fingerprint: 12:AB:EF", "self-signed certificate", "until the program ends"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
}

}  // namespace
}  // namespace velo
