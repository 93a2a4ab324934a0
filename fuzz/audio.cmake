# Audio playback: the AAC decoder behind the run-time FFmpeg binding, and the
# player fed frames as the RTSP client hands them over.
velo_add_fuzzer(aac_decode velo_media_codecs)
velo_add_fuzzer(audio_player velo_media_player)
