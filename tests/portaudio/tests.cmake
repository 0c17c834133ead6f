# The paced run streams for some 20 s after a JACK server start, which takes up
# to a minute on a loaded machine.
tessaryn_discovered_test_property(tessaryn-tests-portaudio "^RealPortaudioTest\\.Paced" TIMEOUT 150)
