# The HTML page reader: a camera page is whatever the file holds.
if(TARGET velo_html_page)
  velo_add_fuzzer(html_page velo_html_page)
endif()
