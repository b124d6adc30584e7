#!/usr/bin/env bash
# Keeps the layering of src/ and of the programs:
#
#   layer 0  src/core, src/media      (only src/media talks to the platform;
#                                      only src/media/sdl to SDL and OpenGL)
#   layer 1  src/game, src/level, src/ui, src/online
#   layer 2  src/menu, src/editor
#   layer 3  src/app
#
# A file includes headers of its own layer or below only, never with "..";
# no file outside src/media includes SDL, OpenGL, socket or file-system
# headers; and the programs given after the source folder (the level tool,
# the unit tests) need no SDL or GL library.
#
#   check_layers.sh SRC_DIR [PROGRAM...]    exits 1 and lists every breach
#   check_layers.sh --self-test             shows that each rule catches its breach
set -uo pipefail

layer_of() {
  case "$1" in
    core|media) echo 0 ;;
    game|level|ui|online) echo 1 ;;
    menu|editor) echo 2 ;;
    app) echo 3 ;;
    *) echo "" ;;
  esac
}

# Headers of the operating system's sockets and file system, of the window
# system and of the graphics library.
PLATFORM_RE='^(sys/socket\.h|netinet/.*|arpa/.*|netdb\.h|sys/un\.h|poll\.h|sys/poll\.h|sys/select\.h|sys/epoll\.h|sys/ioctl\.h|unistd\.h|fcntl\.h|dirent\.h|sys/stat\.h|sys/types\.h|sys/mman\.h|filesystem|fstream|windows\.h|winsock2?\.h|X11/.*)$'
WINDOW_RE='^(SDL.*|GL/.*|GLES.*/.*|EGL/.*|KHR/.*)$'
LIBS_RE='lib(SDL2|GL|GLX|OpenGL|EGL|GLU|GLESv2)[-.]'

check() {
  local src=$1; shift
  local breaches=0 file rel folder mine line num inc target theirs
  while IFS= read -r file; do
    rel=${file#"$src"/}
    folder=${rel%%/*}
    mine=$(layer_of "$folder")
    if [ -z "$mine" ]; then
      echo "src/$rel: src/$folder is no folder of the layering"
      breaches=$((breaches + 1))
      continue
    fi
    while IFS= read -r line; do
      num=${line%%:*}
      line=${line#*:}
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        inc=${BASH_REMATCH[1]}
        if [[ $inc == *..* ]]; then
          echo "src/$rel:$num: includes \"$inc\" by a relative path"
          breaches=$((breaches + 1))
          continue
        fi
        [[ $inc == */* ]] || continue            # a header beside it, or a generated one
        target=${inc%%/*}
        theirs=$(layer_of "$target")
        if [ -z "$theirs" ]; then
          echo "src/$rel:$num: includes \"$inc\", which is in no folder of the layering"
          breaches=$((breaches + 1))
        elif [ "$theirs" -gt "$mine" ]; then
          echo "src/$rel:$num: src/$folder (layer $mine) includes \"$inc\" of src/$target (layer $theirs)"
          breaches=$((breaches + 1))
        fi
      elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        inc=${BASH_REMATCH[1]}
        if [[ $inc =~ $WINDOW_RE ]] && [[ $rel != media/sdl/* ]]; then
          echo "src/$rel:$num: includes <$inc>: only src/media/sdl may use SDL or OpenGL"
          breaches=$((breaches + 1))
        elif [[ $inc =~ $PLATFORM_RE ]] && [[ $folder != media ]]; then
          echo "src/$rel:$num: includes <$inc>: only src/media may use the platform"
          breaches=$((breaches + 1))
        fi
      fi
    done < <(grep -n '#[[:space:]]*include' "$file")
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) | sort)

  local prog needed
  for prog in "$@"; do
    if [ ! -f "$prog" ]; then
      echo "$prog: not built"
      breaches=$((breaches + 1))
      continue
    fi
    needed=$(readelf -d "$prog" 2>/dev/null | grep NEEDED | grep -E "$LIBS_RE" | sed 's/.*\[\(.*\)\]/\1/' | tr '\n' ' ')
    if [ -n "$needed" ]; then
      echo "$(basename "$prog"): needs $needed(no window, no SDL or GL)"
      breaches=$((breaches + 1))
    fi
  done

  if [ "$breaches" -gt 0 ]; then
    echo "layering: $breaches breach(es)"
    return 1
  fi
  echo "layering: kept"
  return 0
}

self_test() {
  local work failed=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  # A tree that keeps every rule.
  mkdir -p "$work/ok"/{core,media/sdl,game,level,ui,online,menu,editor,app}
  printf '#include <vector>\n#include "media/media.h"\n' >"$work/ok/core/game.h"
  printf '#include <sys/socket.h>\n#include <filesystem>\n#include "core/game.h"\n' >"$work/ok/media/net.cpp"
  printf '#include <SDL.h>\n#include <GL/gl.h>\n#include "media/media.h"\n' >"$work/ok/media/sdl/gl.cpp"
  printf '#include "core/game.h"\n#include "level/level.h"\n#include "ui/pointer.h"\n' >"$work/ok/game/brick.cpp"
  printf '#include "game/brick.h"\n#include "online/client.h"\n' >"$work/ok/menu/menu.cpp"
  printf '#include "menu/menu.h"\n#include "editor/editor.h"\n' >"$work/ok/app/game.cpp"
  printf '#include "local.h"\n' >"$work/ok/editor/editor.cpp"
  if ! check "$work/ok" >/dev/null; then
    echo "self-test: a tree that keeps the rules was refused:"
    check "$work/ok"
    failed=1
  fi
  # Each breach on its own, in a copy of that tree.
  local -a names=(up-to-app up-to-editor up-to-menu core-to-game ui-to-menu relative sdl-in-game
                  gl-in-media socket-in-level fs-in-app unistd-in-ui stray-folder)
  local -a files=(game/x.cpp level/x.cpp ui/x.h core/x.h ui/y.cpp online/x.cpp game/y.cpp
                  media/x.cpp level/y.cpp app/x.cpp ui/z.cpp tools/x.cpp)
  local -a lines=('#include "app/game_flow.h"' '#include "editor/editor.h"' '#include "menu/profiles.h"'
                  '#include "game/brick.h"' '#include "menu/main_menu.h"' '#include "../media/media.h"'
                  '#include <SDL.h>' '#include <GL/gl.h>' '#include <sys/socket.h>'
                  '#include <filesystem>' '#include <unistd.h>' '#include "core/game.h"')
  local i
  for i in "${!names[@]}"; do
    rm -rf "$work/bad"
    cp -r "$work/ok" "$work/bad"
    mkdir -p "$(dirname "$work/bad/${files[$i]}")"
    printf '%s\n' "${lines[$i]}" >"$work/bad/${files[$i]}"
    if check "$work/bad" >/dev/null; then
      echo "self-test: the breach '${names[$i]}' (${lines[$i]} in ${files[$i]}) went unnoticed"
      failed=1
    fi
  done
  # A program that needs SDL or GL is refused; one that does not passes.
  local with_sdl=${SELF_TEST_SDL_PROGRAM:-}
  local without=${SELF_TEST_PLAIN_PROGRAM:-}
  if [ -n "$with_sdl" ] && check "$work/ok" "$with_sdl" >/dev/null; then
    echo "self-test: $with_sdl needs SDL or GL and was let through"
    failed=1
  fi
  if [ -n "$without" ] && ! check "$work/ok" "$without" >/dev/null; then
    echo "self-test: $without was refused although it needs no SDL or GL"
    failed=1
  fi
  [ "$failed" -eq 0 ] && echo "self-test: every rule catches its breach"
  return "$failed"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
[ $# -ge 1 ] || { echo "usage: check_layers.sh SRC_DIR [PROGRAM...] | --self-test"; exit 2; }
check "$@"
