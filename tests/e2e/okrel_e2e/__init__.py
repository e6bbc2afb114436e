"""The end-to-end harness: the program on a private Xvfb, driven as a person would and checked by
screenshots. See tests/e2e/README.md."""
