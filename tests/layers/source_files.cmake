# The files the include checks read: every header and source under src/, and a probe if
# one is given (read as if it sat at PROBE_AT under src/, so a test can show a rule fail).
# Included by the checks; sets `files`.
file(GLOB_RECURSE files ${src}/*.h ${src}/*.cpp)
list(LENGTH files found)
if(found LESS 100)
  message(FATAL_ERROR "found ${found} files under ${src}: not the source folder")
endif()
if(DEFINED PROBE)
  list(APPEND files ${PROBE})
endif()

# Where a file of the list stands: the probe at its given place, any other where it is.
function(place_in_tree f at_out name_out)
  set(at ${f})
  if(f STREQUAL "${PROBE}")
    set(at ${src}/${PROBE_AT})
  endif()
  file(RELATIVE_PATH name ${ROOT} ${at})
  set(${at_out} ${at} PARENT_SCOPE)
  set(${name_out} ${name} PARENT_SCOPE)
endfunction()
