# The video decoders behind the run-time FFmpeg binding: whatever a camera
# sends, a frame decodes or is dropped, and conversion stays inside its buffers.
velo_add_fuzzer(video_decode velo_media_codecs)
# The picture size in a stream's headers (H.264 SPS, MPEG-4 video object
# layer, JPEG frame header), read before anything is decoded.
velo_add_fuzzer(picture_headers velo_media_pictures)
