# Drawing with geometry from outside (overlay shapes from the page, picture
# sizes from the network): every operation must stay inside its surface.
velo_add_fuzzer(surface_draw velo_ui)
