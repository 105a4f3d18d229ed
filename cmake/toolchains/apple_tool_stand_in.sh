#!/bin/sh
# Stands in for an Apple tool (codesign, install_name_tool) when the project
# is configured for Darwin on Linux (darwin_arm64_on_linux.cmake). That
# configure only lists what a Mac compiles; if anything runs this, it fails.
echo "$(basename "$0"): stands in for an Apple tool; nothing was done" >&2
exit 1
