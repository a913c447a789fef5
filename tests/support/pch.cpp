// Only carries the tests' shared precompiled header.
