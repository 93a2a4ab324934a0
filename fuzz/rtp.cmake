# The video RTP depacketizers: any packet stream gives whole frames within
# their limits or nothing.
velo_add_fuzzer(h264_depacketizer velo_rtp)
velo_add_fuzzer(mpeg4_depacketizer velo_rtp)
velo_add_fuzzer(jpeg_depacketizer velo_rtp)
