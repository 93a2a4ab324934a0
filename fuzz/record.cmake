# Recording: the H.264 access-unit classification the recorder applies to
# every frame from the network, and the recorder itself under arbitrary
# arrivals, requests and ticks.
velo_add_fuzzer(h264_access_unit velo_record)
velo_add_fuzzer(avi_recorder velo_record)
