#!/usr/bin/env bash
# Whether a test run left anything in the user's own folders, where the
# program keeps its user's files: carombox/ under the data folder
# ($XDG_DATA_HOME or ~/.local/share), the config folder and the cache folder,
# and carombox-* in the videos folder ($XDG_VIDEOS_DIR or ~/Videos), each
# found as the program finds it (a variable counts only when it is an
# absolute path). "record" notes what is there and when; "compare" fails
# naming every one of them that appeared since. Only carombox's own names
# count, and only new ones: other programs' files, and the user's own
# sessions and videos from before, growing or not, never fail it.
#
#   tests/user_folders_check.sh record|compare RECORD
set -euo pipefail
mode=$1
record=$2

folder() {  # VARIABLE, the folder under HOME without it
  local value=${!1:-}
  if [[ $value == /* ]]; then
    printf '%s\n' "$value"
  else
    printf '%s\n' "${HOME:-/nonexistent}/$2"
  fi
}

# carombox's own files and folders in the real folders, one a line.
theirs() {
  local place
  for place in "$(folder XDG_DATA_HOME .local/share)" "$(folder XDG_CONFIG_HOME .config)" \
               "$(folder XDG_CACHE_HOME .cache)"; do
    [[ -e $place/carombox ]] && { find "$place/carombox" "$@" || true; }
  done
  local videos
  videos=$(folder XDG_VIDEOS_DIR Videos)
  [[ -d $videos ]] && { find "$videos" -maxdepth 1 -name 'carombox-*' "$@" || true; }
  return 0
}

case $mode in
  record)
    touch "$record.time"
    theirs | sort > "$record"
    echo "the user's folders hold $(wc -l < "$record") of carombox's files and folders"
    ;;
  compare)
    [[ -f $record && -f $record.time ]] || { echo "no record in $record: run the setup first"; exit 1; }
    new=$(theirs -newer "$record.time" | sort | comm -13 "$record" -)
    if [[ -n $new ]]; then
      echo "files in the user's own folders made while the tests ran:"
      printf '%s\n' "$new"
      exit 1
    fi
    echo "nothing new in the user's own folders"
    ;;
  *)
    echo "usage: $0 record|compare RECORD" >&2
    exit 2
    ;;
esac
