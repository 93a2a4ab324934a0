# The video decoders behind the run-time FFmpeg binding: whatever a camera
# sends, a frame decodes or is dropped, and conversion stays inside its buffers.
velo_add_fuzzer(video_decode velo_media_codecs)
