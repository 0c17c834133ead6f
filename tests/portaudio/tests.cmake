# The paced run streams for some 20 s after a JACK server start; the suites'
# default time-out of ten minutes (tests/CMakeLists.txt) covers it as a hang
# guard also where many jobs share one CPU.
