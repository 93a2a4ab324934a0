# The RTSP client's parsers of camera bytes: the session description of a
# DESCRIBE reply, and '$'-framed media read from the RTSP connection.
velo_add_fuzzer(sdp velo_rtsp)
velo_add_fuzzer(interleaved_framing velo_rtsp)
# The reply handling of the RTSP conversation, in every state and transport.
velo_add_fuzzer(rtsp_conversation velo_rtsp)
# The RTSP header values: whatever parses builds back to itself.
velo_add_fuzzer(rtsp_headers velo_rtsp)
# The check of the tunnel's GET reply head.
velo_add_fuzzer(tunnel_reply velo_rtsp)
# The media router: RTP to the sink, RTCP answered, from framed or datagram bytes.
velo_add_fuzzer(rtsp_media_router velo_rtsp_client)
