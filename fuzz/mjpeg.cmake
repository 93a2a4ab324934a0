# The MJPEG client's parsers: a whole connection's bytes (response heads,
# skipped bodies, chunked framing, multipart parts) and the multipart reader
# on its own.
velo_add_fuzzer(mjpeg_stream velo_http)
velo_add_fuzzer(multipart_reader velo_http)
