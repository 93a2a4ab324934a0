# Recording: the H.264 access-unit classification the recorder applies to
# every frame from the network.
velo_add_fuzzer(h264_access_unit velo_record)
