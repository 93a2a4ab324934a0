# The registry stand-in's text parser: the file may be damaged or written by hand.
velo_add_fuzzer(registry_parse velo_platform)
