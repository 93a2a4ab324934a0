# Media: the audio RTP depacketizer and the G.726 decoder.
velo_add_fuzzer(audio_depacketizer velo_rtp)
velo_add_fuzzer(g726_decode velo_media_audio)
