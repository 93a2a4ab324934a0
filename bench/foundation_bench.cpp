// The foundation's hot pieces beside reference implementations:
// Base64 against OpenSSL's encoder, ByteBuffer's append-and-consume cycle (the
// receive pattern of every client) against std::vector.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "common/byte_buffer.h"
#include "common/base64.h"
#include "net/http/http_auth.h"

namespace {

// Deterministic bytes, each (i * 131 + 7) mod 256: index 2 gives 269 mod 256 = 13.
std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

void Base64Ours(benchmark::State& state) {
  const auto bytes = Payload(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velo::Base64Encode(bytes));
  // Counts input bytes, so both encoders report the same throughput measure.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64Ours)->Name("base64_encode/ours")->Arg(1400)->Arg(65536);

void Base64Peer(benchmark::State& state) {
  const auto bytes = Payload(static_cast<size_t>(state.range(0)));
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL. 1400 bytes need
  // 1868 + 1 and get 1870; 65536 bytes need 87384 + 1 and get exactly 87385.
  std::vector<unsigned char> out(bytes.size() * 4 / 3 + 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), bytes.data(), static_cast<int>(bytes.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Base64Peer)->Name("base64_encode/peer")->Arg(1400)->Arg(65536);

// Receive 1400-byte packets, consume whole frames of 16 packets from the front.
void ReceiveCycleOurs(benchmark::State& state) {
  const auto packet = Payload(1400);
  velo::ByteBuffer buffer;
  for (auto _ : state) {
    // Appends 16 * 1400 = 22400 bytes and erases all of them, so the buffer is empty again at the
    // end of each iteration.
    for (int i = 0; i < 16; ++i) buffer.Append(packet.data(), 1400);
    buffer.Erase(0, 16 * 1400);
    benchmark::DoNotOptimize(buffer.Data());
  }
  state.SetBytesProcessed(state.iterations() * 16 * 1400);
}
BENCHMARK(ReceiveCycleOurs)->Name("receive_cycle/ours");

void ReceiveCyclePeer(benchmark::State& state) {
  const auto packet = Payload(1400);
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) buffer.insert(buffer.end(), packet.begin(), packet.end());
    // The whole vector is erased, which keeps its capacity, so inserts after the first iteration
    // do not reallocate.
    buffer.erase(buffer.begin(), buffer.begin() + 16 * 1400);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * 16 * 1400);
}
BENCHMARK(ReceiveCyclePeer)->Name("receive_cycle/peer");

// A Digest answer per request, as every RTSP request after a 401 builds one.
void DigestHeader(benchmark::State& state) {
  // The callable always returns the same number, so every header is built from the same input from
  // it.
  velo::HttpAuth auth([] { return 0x0a4f113bu; });
  auth.SetCredentials("admin", "secret");
  auth.SetUri("rtsp://127.0.0.1:8554/h264");
  // Credentials, URI and challenge are set once outside the loop, so only BuildHeader is timed.
  auth.ParseChallenge("WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\"");
  for (auto _ : state) benchmark::DoNotOptimize(auth.BuildHeader("GET_PARAMETER"));
}
BENCHMARK(DigestHeader)->Name("digest_header");

}  // namespace
