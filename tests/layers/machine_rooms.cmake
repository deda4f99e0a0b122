# The rooms inside the machine share one include root, so the compiler cannot keep them
# apart; this does: the core (clock, port bus, sinks, trace, ...) includes no device and
# not the machine that owns them, and a device does not include the machine.
# cmake -DROOT=<source dir> -P machine_rooms.cmake

set(dir ${ROOT}/src/machine/platform)
file(GLOB core ${dir}/*.h ${dir}/*.cpp)
file(GLOB devices ${dir}/devices/*.h ${dir}/devices/*.cpp)
# The machine itself, and pc.cpp, which implements the boundary on it, may use every room.
list(REMOVE_ITEM core ${dir}/machine.h ${dir}/machine.cpp ${dir}/pc.cpp)

list(LENGTH core core_files)
list(LENGTH devices device_files)
if(core_files LESS 5 OR device_files LESS 5)
  message(FATAL_ERROR "found ${core_files} core and ${device_files} device files under ${dir}: not the machine's folder")
endif()

function(forbid files pattern what)
  foreach(f ${files})
    file(STRINGS ${f} hits REGEX "^#include \"${pattern}")
    foreach(hit ${hits})
      file(RELATIVE_PATH name ${ROOT} ${f})
      message(SEND_ERROR "${name}: ${hit}: ${what}")
    endforeach()
  endforeach()
endfunction()

forbid("${core}" "platform/(devices/|machine\\.h)" "the machine's core includes no device and not the machine")
forbid("${devices}" "platform/machine\\.h" "a device does not include the machine")
message(STATUS "${core_files} core files and ${device_files} device files keep to their rooms")
