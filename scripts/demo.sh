#!/usr/bin/env bash
# Builds peerdex and looks up a few handles in the sample address book
# (sample/contacts), printing the tool's JSON line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target peerdex >/dev/null

handles='["+1 555 010 2233","ADA@example.org","555.010.4455","+44 20 7946 0958",'
handles+='"(555) 123-4567","555-010-7788"," mj.okafor@example.net ","555 010 9900 x12",'
handles+='"unknown@example.com","555-0199"]'
echo "peerdex lookup '$handles'"
XDG_DATA_HOME="$PWD/sample" build/release/peerdex/peerdex lookup "$handles"
