# The player's rooms share the system's include root, so the compiler cannot keep them
# apart; this does, by reading the includes. Each room includes only the rooms below it:
#
#   control           the player object and the library's operations on it
#   bank              the sound effects
#   engine            the timer handler, the passes, the row steps
#   effects, loader   the effect handlers; reading a module and putting it on the card
#   synth             the card interface and its reset
#   state             the state's types and the tables
#
# and no room keeps a player of its own: no state, card state, control state, effect mode
# or Player is defined at namespace scope. A program that wants one static player (the
# show) keeps it; the timer handler keeps only pointers to the one it was hooked on.
# cmake -DROOT=<source dir> [-DPROBE=<file> -DPROBE_ROOM=<room>] -P player_rooms.cmake
# (a probe is read as if it sat in that room, so that a test can show a wrong include fail)

set(dir ${ROOT}/src/system/player)
set(rooms state synth loader effects engine bank control)
set(below_state "")
set(below_synth state)
set(below_loader state synth)
set(below_effects state)
set(below_engine state synth loader effects)
set(below_bank state synth engine)
set(below_control state synth loader effects engine bank)
# A definition of one of the state's types at namespace scope, as a line starts it.
set(kept_state "^(constinit |static |inline |extern )*(player::)?(PlayerState|Gf1State|ControlState|EffectMode|Player) [A-Za-z_]+ *[={;]")

set(found 0)
set(bad 0)
foreach(room ${rooms})
  file(GLOB files_${room} ${dir}/${room}/*.h ${dir}/${room}/*.cpp)
  list(LENGTH files_${room} n)
  math(EXPR found "${found} + ${n}")
endforeach()
if(found LESS 30)
  message(FATAL_ERROR "found ${found} files under ${dir}: not the player's folder")
endif()
if(DEFINED PROBE)
  list(APPEND files_${PROBE_ROOM} ${PROBE})
endif()

foreach(room ${rooms})
  foreach(f ${files_${room}})
    file(RELATIVE_PATH name ${dir} ${f})
    if(f STREQUAL "${PROBE}")
      set(name ${PROBE_ROOM}/probe)
    endif()
    file(STRINGS ${f} kept REGEX "${kept_state}")
    foreach(line ${kept})
      message(SEND_ERROR "${f}: ${line}: the library keeps no player of its own; a program makes its Player")
      math(EXPR bad "${bad} + 1")
    endforeach()
    file(STRINGS ${f} hits REGEX "^#include \"player/")
    foreach(hit ${hits})
      string(REGEX REPLACE "^#include \"player/([^/\"]+)/?.*$" "\\1" target ${hit})
      if(NOT target STREQUAL room)
        list(FIND below_${room} ${target} allowed)
        if(allowed LESS 0)
          message(SEND_ERROR "${f}: ${hit}: the ${room} room includes only ${below_${room}}")
          math(EXPR bad "${bad} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad EQUAL 0)
  message(STATUS "${found} files in the player's rooms keep to their rooms")
endif()
