# Camera event streams: the motion and face parts and the motion token stream.
velo_add_fuzzer(motion_part velo_http)
velo_add_fuzzer(face_part velo_http)
velo_add_fuzzer(motion_tokens velo_http)
