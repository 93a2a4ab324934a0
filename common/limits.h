#pragma once
// The bounds on what a camera, a page or a file can make this system hold or
// wait for, in one place. Each class that enforces one names it from here
// (often under a shorter name of its own); what happens at each bound (a
// dropped frame, an ended attempt) is stated beside the check and in the
// README's "Behaviour under bad input".
//
// Every value sits far above what a working camera sends, so that only a
// broken or hostile peer ever meets it.

#include <cstddef>
#include <cstdint>

// The platform layer includes nothing of ours, so its few bounds stand in its
// own headers: the registry file (platform/registry.h), the message boxes
// kept for the host and the collapsing of a line repeated without end
// (platform/message_box.h, platform/repeat_collapser.h).

namespace velo::limits {

// --- replies from the camera (HTTP, RTSP, the RTSP-over-HTTP tunnel) ---

// A reply head (status line and header lines) that has not ended by then is
// refused: a peer that never sends its blank line cannot grow the buffer.
inline constexpr size_t kMaxReplyHeadBytes = 16 * 1024;
// WWW-Authenticate header lines kept from one reply, and their bytes in all.
// A camera offers two or three challenges (SHA-256 and MD5 Digest, Basic);
// lines beyond either bound are not kept, so a reply cannot make a client
// hold or weigh more than this.
inline constexpr size_t kMaxChallengeHeaders = 8;
inline constexpr size_t kMaxChallengeBytes = 4096;
// Challenges weighed out of those lines (several may share one line).
inline constexpr size_t kMaxChallenges = 16;
// Requests sent again, in a row, because the camera called the nonce stale
// rather than the password wrong; a camera that calls every nonce stale
// then meets the same end as a wrong password.
inline constexpr int kMaxStaleNonceRetries = 3;
// Interim (1xx) responses read and passed over before the final response to
// one request (RFC 9110 section 15.2). A camera sends a 100 Continue, a 102
// Processing now and then, a few 103 Early Hints; one that sends nothing but
// interim heads would otherwise keep a request, or a stream that never
// starts, open for as long as it likes. Past the bound the response counts
// as unreadable.
inline constexpr size_t kMaxInterimResponses = 32;
// A chunk-size line of a chunked body; sizes are a few hex digits.
inline constexpr size_t kMaxChunkSizeLineBytes = 1024;
// A DESCRIBE body (the SDP). A camera's is a few kilobytes; a larger one ends
// the attempt instead of being buffered.
inline constexpr int32_t kMaxDescriptionBytes = 256 * 1024;
// Texts copied out of an SDP: a control URL, the parameter sets or MPEG-4
// configuration, a multicast address. Longer ones are not a camera's.
inline constexpr size_t kMaxSdpControlLength = 1024;
inline constexpr size_t kMaxSdpConfigLength = 4096;
inline constexpr size_t kMaxSdpAddressLength = 64;
// A picture side announced by an SDP clip rectangle; a larger one is ignored.
inline constexpr int64_t kMaxSdpPictureSide = 16384;
// A Session identifier; a longer one is refused rather than cut (a cut one
// names no session).
inline constexpr size_t kMaxSessionIdLength = 256;
// RTP-Info entries kept from a PLAY reply; a session has two streams.
inline constexpr size_t kMaxRtpInfoStreams = 8;
// After a camera closes an HTTP connection, what it sent before is still
// read, up to this many receive chunks (a peer that keeps the socket
// readable forever cannot hold a worker there).
inline constexpr int kMaxDrainRounds = 64;
// Bytes read of one RTP or RTCP datagram; the rest of a larger one is cut.
inline constexpr int32_t kDatagramBytes = 10000;

// --- frames put together from RTP packets ---

// An H.264 access unit that never sees its marker is dropped at this size.
inline constexpr int32_t kMaxH264AccessUnitBytes = 4 << 20;
// A larger SPS or PPS is not one a decoder can use.
inline constexpr int32_t kMaxH264ParameterSetBytes = 1024;
// The same bounds for H.265 (its VPS, SPS and PPS each within the set bound).
inline constexpr int32_t kMaxH265AccessUnitBytes = 4 << 20;
inline constexpr int32_t kMaxH265ParameterSetBytes = 1024;
// An MPEG-4 frame, dropped at this size.
inline constexpr int32_t kMaxMpeg4FrameBytes = 4 << 20;
// A JPEG frame sent over RTP, dropped at this size.
inline constexpr int32_t kMaxRtpJpegFrameBytes = 8 << 20;

// --- the HTTP MJPEG stream ---

// One JPEG part; a larger one is skipped whole, without being buffered.
inline constexpr int32_t kMaxMultipartPictureBytes = 16 * 1024 * 1024;
// The header lines of one part.
inline constexpr int32_t kMaxPartHeadBytes = 8 * 1024;
// A multipart boundary: longer than RFC 2046's 70 characters, since cameras
// are not always careful, but not without end.
inline constexpr size_t kMaxBoundaryLength = 200;
// Received stream bytes not yet looked at.
inline constexpr int32_t kMaxMjpegPendingBytes = 1024 * 1024;

// --- queues between receiving, decoding and playing ---

// Encoded video frames waiting for the decoder: a decoder that cannot keep up
// flushes the queue rather than letting it grow.
inline constexpr int32_t kEncodedQueueMaxFrames = 120;
inline constexpr int64_t kEncodedQueueMaxBytes = 32 << 20;
// Completed JPEG frames waiting for the playout step.
inline constexpr int32_t kJpegQueueMaxFrames = 30;
// Queued audio, about 5 s of 48 kHz L16; beyond it the oldest goes.
inline constexpr int32_t kAudioQueueMaxBytes = 512 * 1024;
// An AAC frame (the 13-bit ADTS frame length); a larger one is dropped.
inline constexpr size_t kMaxAacFrameBytes = 8192;

// --- decoding ---

// An encoded frame handed to a decoder; a larger one is refused as corrupt.
inline constexpr size_t kMaxEncodedFrameBytes = 32u << 20;
// A picture's width or height. Larger is a corrupt stream; it keeps every
// size computed from it (stride x height) well inside 32 bits.
inline constexpr int kMaxPictureDimension = 8192;
// Decoded pictures all the streams of the process may hold together. A
// stream's share is width x height x 3 bytes times the pictures its decoder
// keeps (media/picture_budget.h), taken from the size its headers announce
// before anything is decoded. 1 GiB leaves the rest of a 32-bit process's
// 2 GiB (the Windows build) to everything else; it holds a wall of sixty-four
// 1080p or twenty 4K H.264 streams, and two cameras of 8192 x 8192 but not a
// third. The stream that would pass it is refused as one this viewer cannot
// show.
inline constexpr uint64_t kPictureMemoryBudgetBytes = uint64_t{1} << 30;

// --- recording ---

// An SPS or PPS kept to put in front of IDR pictures.
inline constexpr int32_t kMaxRecordParameterSetBytes = 4096;
// Existing files passed over when numbering a recording's next file (or a
// snapshot whose name another window took moments ago); beyond that the
// folder is taken as unusable and the recording ends (the snapshot is not
// written).
inline constexpr uint32_t kMaxTakenRecordNames = 10000;

// --- strings from the page ---

// Any string a page hands to the control: an address, an attribute value, a
// CGI path, a user name or password, a folder or file name, a shape's name.
// The longest real one is a CGI request with its query string, which camera
// servers take up to a few kilobytes (common request-line limits are 8 to 64
// KiB); a longer string is refused (-1) before any member sees it, so a page
// cannot make a control keep megabytes per attribute or send them to the
// camera.
inline constexpr size_t kMaxPageStringBytes = 64 * 1024;

// --- silence ---

// An RTSP connection with no network event for longer ends (no data).
inline constexpr uint32_t kRtspIdleLimitMs = 9999;
// An MJPEG connection that sends nothing for this long ends.
inline constexpr uint32_t kMjpegIdleLimitMs = 10000;

}  // namespace velo::limits
