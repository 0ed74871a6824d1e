#!/usr/bin/env bash
# Fails on an include that runs up the layers: each floor includes only its
# own headers and those of the floors it stands on (the table `allowed`
# below; CMakeLists.txt draws the same floors as libraries).
#   ui < gl < kit < playfield (renderer.*) < shell (Classes/) < main.cpp
#   ui < common (platform/backend/common)
#   ui < gl < media (platform/backend/media)
#   ui < gl < kit < contract (platform/backend/Backend.h)
#   contract < screen (platform/backend/screen)
#   contract, common, media, screen < each backend (every other folder under
#   platform/backend: headless, sdl, web and any to come), which never include
#   each other < launch (platform/backend/Launch.cpp)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

find platform Classes renderer.h renderer.cpp main.cpp -name '*.h' -o -name '*.cpp' |
  xargs grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk '
    # The floor a file or an included path belongs to, or "" if not ours.
    function floor(path) {
      if (path ~ /^platform\/ui\//) return "ui"
      if (path ~ /^platform\/gl\//) return "gl"
      if (path ~ /^platform\/kit\//) return "kit"
      if (path ~ /^platform\/backend\/common\//) return "common"
      if (path ~ /^platform\/backend\/media\//) return "media"
      if (path ~ /^platform\/backend\/screen\//) return "screen"
      if (path ~ /^platform\/backend\/[^\/]+\//) {
        split(path, folder, "/")
        return "backend/" folder[3]
      }
      if (path == "platform/backend/Backend.h") return "contract"
      if (path ~ /^platform\/backend\//) return "launch"
      if (path ~ /^renderer\.(h|cpp)$/) return "playfield"
      if (path ~ /^Classes\//) return "shell"
      if (path == "main.cpp") return "main"
      return ""
    }
    BEGIN {
      # What each floor may include.
      allowed["ui"] = " ui "
      allowed["gl"] = " ui gl "
      allowed["kit"] = " ui gl kit "
      allowed["playfield"] = " ui gl kit playfield "
      allowed["shell"] = " ui gl kit playfield shell "
      allowed["main"] = " ui gl kit playfield shell main "
      allowed["common"] = " ui common "
      allowed["media"] = " ui gl media "
      allowed["contract"] = " ui gl kit contract "
      allowed["screen"] = " ui gl kit contract screen "
      # A backend: the floors below it and its own folder (added per file).
      backend = " ui gl kit contract common media screen "
      allowed["launch"] = backend "launch "
    }
    {
      split($0, part, ":")
      file = part[1]; line = part[2]
      included = $0; sub(/^[^"]*"/, "", included); sub(/".*$/, "", included)
      from = floor(file); to = floor(included)
      may = from ~ /^backend\// ? backend from " " : allowed[from]
      # The launcher stands on every backend.
      if (from == "launch" && to ~ /^backend\//) may = may to " "
      if (to != "" && index(may, " " to " ") == 0) {
        printf "%s:%s: %s includes %s (%s is not below it)\n", file, line, from, included, to > "/dev/stderr"
        bad = 1
      }
    }
    END { exit bad }'
