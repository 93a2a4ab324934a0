# Overlay blocks driven by page calls, picture sizes and mouse drags with
# arbitrary numbers: every block must stay on its board.
velo_add_fuzzer(block_set velo_overlay)
