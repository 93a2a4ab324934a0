# The video RTP depacketizers: any packet stream gives whole frames within
# their limits or nothing.
velo_add_fuzzer(h264_depacketizer velo_rtp)
velo_add_fuzzer(h265_depacketizer velo_rtp)
velo_add_fuzzer(mpeg4_depacketizer velo_rtp velo_media_pictures)
velo_add_fuzzer(jpeg_depacketizer velo_rtp)
# The receiver report's answer to any RTCP packet, and the RTP payload view.
velo_add_fuzzer(rtcp_answer velo_rtp)
velo_add_fuzzer(rtp_packet velo_rtp)
