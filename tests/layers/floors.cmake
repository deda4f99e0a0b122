# The house's floors, read by their includes. Each floor includes only itself and the
# floors below it, so no include runs back up and no two folders include each other:
#
#   app/, web/        the programs: the command line, the browser's show and player
#   tools/            the subcommands and the play tool's parts
#   host/             running a machine: live, recording, the browser's side of the page
#   system/, machine/ the system's own code and the modelled PC, side by side
#   boundary/         what both see of each other
#
# The compiler keeps most of this (a floor's target sees only the include roots below it),
# but the top three share one root, src/, so this check reads their includes. Inside the
# host, which is one root too, the rooms run one way as well:
#
#   host/*            a run: the machine built, its outputs chosen
#   video/            the video recorder (a module) and its loader
#   live/             the live window and sound
#   record/           the sound and picture files, and the rate converter live sound uses
#   web/, modules/    the browser's shared block; finding a module
#   steering/         a sound ring's level held against its output's clock (live and web)
#
# cmake -DROOT=<source dir> [-DPROBE=<file> -DPROBE_AT=<path under src/>] -P floors.cmake
# (a probe is read as if it sat at that path, so that a test can show a wrong include fail)

set(src ${ROOT}/src)
set(roots ${src} ${src}/system ${src}/machine ${src}/boundary)

set(floors app web tools host system machine boundary)
set(below_app tools host system machine boundary)
set(below_web tools host system machine boundary)
set(below_tools host system machine boundary)
set(below_host machine boundary)
set(below_system boundary)
set(below_machine boundary)
set(below_boundary "")

set(host_rooms top video live record web modules steering)
set(below_room_top video live record web modules steering)
set(below_room_video live record modules)
set(below_room_live record modules steering)
set(below_room_record "")
set(below_room_web steering)
set(below_room_modules "")
set(below_room_steering "")

# An include of `to` is refused unless `to` is in the list of what lies below (`what`:
# the floor or room that includes, as the message names it). A macro: it counts in `bad`.
macro(refuse_unless_below below to what)
  list(FIND ${below} ${to} allowed)
  if(allowed LESS 0)
    set(may itself ${${below}})
    string(REPLACE ";" ", " may "${may}")
    message(SEND_ERROR "${name}: ${hit}: runs back up ${what} includes only ${may}")
    math(EXPR bad "${bad} + 1")
  endif()
endmacro()

# The floor of a file under src/, and in the host its room.
function(place_of path floor_out room_out)
  file(RELATIVE_PATH rel ${src} ${path})
  string(REPLACE "/" ";" parts ${rel})
  list(GET parts 0 floor)
  set(room "")
  if(floor STREQUAL "host")
    list(LENGTH parts depth)
    set(room top)
    if(depth GREATER 2)
      list(GET parts 1 room)
    endif()
  endif()
  set(${floor_out} ${floor} PARENT_SCOPE)
  set(${room_out} ${room} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)

set(bad 0)
foreach(f ${files})
  place_in_tree(${f} at name)
  place_of(${at} floor room)
  list(FIND floors ${floor} known)
  if(known LESS 0)
    message(SEND_ERROR "${name}: in src/${floor}/, which is no floor of the house: name it here")
    math(EXPR bad "${bad} + 1")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX "^#include \"")
  foreach(hit ${hits})
    string(REGEX REPLACE "^#include \"([^\"]*)\".*$" "\\1" path "${hit}")
    set(target "")
    foreach(root ${roots})
      if(target STREQUAL "" AND EXISTS ${root}/${path})
        set(target ${root}/${path})
      endif()
    endforeach()
    # A header from none of the roots is not the project's (the build fails on a missing one).
    if(target STREQUAL "")
      continue()
    endif()
    place_of(${target} to_floor to_room)
    if(NOT to_floor STREQUAL floor)
      refuse_unless_below(below_${floor} ${to_floor} "a floor; ${floor}/")
    elseif(floor STREQUAL "host" AND NOT to_room STREQUAL room)
      refuse_unless_below(below_room_${room} ${to_room} "a room of the host; ${room}")
    endif()
  endforeach()
endforeach()
if(bad EQUAL 0)
  message(STATUS "${found} files keep to their floors")
endif()
