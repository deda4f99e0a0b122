# The layer checks read an include by the folder it names from an include root
# ("player/engine/rows.h", "platform/devices/dos.h"). An include found beside the file
# instead ("../engine/rows.h", "rows.h", "devices/dos.h") would reach the same header past
# those checks, so every include in src/ names its file from a root: no "." or ".."
# in it, and nothing found relative to the including file's own folder. The checks read
# the lines that start '#include "', so a project header is included in that spelling
# only (not '#  include', not in angle brackets).
# cmake -DROOT=<source dir> [-DPROBE=<file> -DPROBE_AT=<path under src/>] -P includes_from_roots.cmake
# (a probe is read as if it sat at that path, so that a test can show a wrong include fail)

set(src ${ROOT}/src)
# The folders the build names as include roots; a file directly in one of them finds the
# same header beside it as from the root.
set(roots ${src} ${src}/system ${src}/machine ${src}/boundary)

include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)

set(bad 0)
foreach(f ${files})
  place_in_tree(${f} at name)
  get_filename_component(here ${at} DIRECTORY)
  file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(hit ${hits})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${hit}")
    set(in_a_root FALSE)
    foreach(root ${roots})
      if(NOT path STREQUAL "" AND EXISTS ${root}/${path})
        set(in_a_root TRUE)
      endif()
    endforeach()
    if(NOT hit MATCHES "^#include [\"<]")
      message(SEND_ERROR "${name}: ${hit}: spelt otherwise than '#include', which the layer checks read")
      math(EXPR bad "${bad} + 1")
    elseif(hit MATCHES "^#include <" AND in_a_root)
      message(SEND_ERROR "${name}: ${hit}: a header of the project in angle brackets; name it in quotes")
      math(EXPR bad "${bad} + 1")
    elseif(path MATCHES "(^|/)\\.\\.?(/|$)")
      message(SEND_ERROR "${name}: ${hit}: a relative include; name the file from its include root")
      math(EXPR bad "${bad} + 1")
    elseif(hit MATCHES "^#include \"" AND EXISTS ${here}/${path})
      list(FIND roots ${here} at_root)
      if(at_root LESS 0)
        message(SEND_ERROR "${name}: ${hit}: found beside the file; name it from its include root")
        math(EXPR bad "${bad} + 1")
      endif()
    endif()
  endforeach()
endforeach()
if(bad EQUAL 0)
  message(STATUS "${found} files in src/ name their includes from the include roots")
endif()
