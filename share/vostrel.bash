# Bash completion for vostrel: its commands and options as its own --help lists them (so
# new ones complete without a change here), and for each option the kind of file it takes.

# The commands and options that `vostrel WORDS... --help` lists.
_vostrel_listed() {
  local exe=$1
  shift
  "$exe" "$@" --help 2>/dev/null | awk '
    /^Subcommands:/ { listing = 1; next }
    /^[^ ]/ { listing = 0 }
    listing && /^  [a-z]/ { print $1 }
    /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

# Files whose names end in one of the extensions given (any file without one), and folders.
_vostrel_files() {
  local cur=$1 f
  shift
  compopt -o filenames 2>/dev/null
  while IFS= read -r f; do
    if [ -d "$f" ] || [ $# -eq 0 ]; then
      COMPREPLY+=("$f")
      continue
    fi
    local ext
    for ext in "$@"; do
      case ${f,,} in *."$ext") COMPREPLY+=("$f"); break ;; esac
    done
  done < <(compgen -f -- "$cur")
}

_vostrel_folders() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

_vostrel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local exe=${COMP_WORDS[0]}
  COMPREPLY=()
  # The commands chosen so far, and how many plain words came after the last of them.
  local path=() args=0 i w
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    case "${path[*]}:$w" in
      :assets | :play | :archive | :card-test | "archive:list" | "archive:extract" | "archive:create" | "archive:render")
        path+=("$w")
        args=0
        ;;
      *) [[ $w != -* ]] && ((args++)) ;;
    esac
  done

  case $prev in
    --record) _vostrel_files "$cur" wav mp4 mkv; return ;;
    --render) _vostrel_files "$cur" wav flac; return ;;
    --roll) _vostrel_files "$cur" png; return ;;
    --sfx) _vostrel_files "$cur" wav; return ;;
    --stems) _vostrel_folders "$cur"; return ;;
    --trace) _vostrel_files "$cur"; return ;;
    --video-size) mapfile -t COMPREPLY < <(compgen -W "native 1280x960 640x480" -- "$cur"); return ;;
    --effects) mapfile -t COMPREPLY < <(compgen -W "all show" -- "$cur"); return ;;
    --scale | --seconds | --loops | --ticks | --rate | --gain | --sfx-at | --snapshot | --start | --start-order | --seed | --jobs) return ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_vostrel_listed "$exe" "${path[@]}" | grep '^-')" -- "$cur")
    return
  fi
  case "${path[*]}" in
    "") mapfile -t COMPREPLY < <(compgen -W "$(_vostrel_listed "$exe" | grep -v '^-')" -- "$cur") ;;
    archive) mapfile -t COMPREPLY < <(compgen -W "$(_vostrel_listed "$exe" archive | grep -v '^-')" -- "$cur") ;;
    assets) _vostrel_folders "$cur" ;;
    play) _vostrel_files "$cur" ;;  # modules go by many names
    card-test) _vostrel_files "$cur" wav mp4 mkv ;;
    "archive list") _vostrel_files "$cur" dat ;;
    "archive extract") [ "$args" -eq 0 ] && _vostrel_files "$cur" dat || _vostrel_files "$cur" ;;
    "archive create") [ "$args" -eq 0 ] && _vostrel_files "$cur" dat || _vostrel_files "$cur" pcx ;;
    "archive render") _vostrel_files "$cur" dat pcx png ;;
  esac
}

complete -F _vostrel vostrel
