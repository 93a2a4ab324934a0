# The page's camera address.
velo_add_fuzzer(stream_address velo_stream_address)
