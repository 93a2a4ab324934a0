# The dewarping object and the fisheye calibration with sizes, angles and
# picture bytes from outside.
velo_add_fuzzer(fisheye_dewarp velo_fisheye_core velo_fisheye_calibration)
