# The command channel's response reader: where an answer ends on a kept
# connection, and its limit.
velo_add_fuzzer(command_response velo_http)
