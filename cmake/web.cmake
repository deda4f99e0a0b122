# The browser build (emcmake cmake -S . -B build-web): the machine, the system's code and
# the default content's code as they are, with the web host in place of the desktop one.
# None of the desktop's libraries are looked for.

# The program ends by throwing (its exit, a break) and the host catches it.
set(VOSTREL_WEB_FLAGS -pthread -fexceptions)
add_compile_options(${VOSTREL_WEB_FLAGS})
add_link_options(${VOSTREL_WEB_FLAGS})

# The same include roots per layer as the desktop build: the system sees the boundary only.
vostrel_sources(WEB_MACHINE_SOURCES machine/platform/*.cpp machine/platform/devices/*.cpp)
add_library(vostrel_machine STATIC ${WEB_MACHINE_SOURCES})
target_include_directories(vostrel_machine PUBLIC ${PROJECT_SOURCE_DIR}/src/machine ${PROJECT_SOURCE_DIR}/src/boundary)

vostrel_sources(WEB_SYSTEM_SOURCES system/show/*.cpp system/archive/*.cpp system/display/*.cpp system/player/*/*.cpp)
add_library(vostrel_system STATIC ${WEB_SYSTEM_SOURCES})
target_include_directories(vostrel_system PUBLIC ${PROJECT_SOURCE_DIR}/src/system ${PROJECT_SOURCE_DIR}/src/boundary)
target_link_libraries(vostrel_system PUBLIC $<LINK_ONLY:vostrel_machine>)

# The default content, made in the page by the code that `vostrel assets` runs.
vostrel_sources(WEB_ASSET_SOURCES tools/assets/*.cpp tools/assets/*/*.cpp tools/archive/archive_file.cpp)
add_library(vostrel_web_assets STATIC ${WEB_ASSET_SOURCES})
target_include_directories(vostrel_web_assets PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/machine)
target_link_libraries(vostrel_web_assets PUBLIC vostrel_system vostrel_machine)

# The browser's host: the page's shared block, and the host's parts every host has (the live
# driver among them).
vostrel_sources(WEB_HOST_SOURCES host/web/*.cpp host/missing_card.cpp host/record/gain.cpp host/live/live_driver.cpp)
add_library(vostrel_host STATIC ${WEB_HOST_SOURCES})
target_include_directories(vostrel_host PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/machine)
target_compile_options(vostrel_host PRIVATE ${VOSTREL_WARNINGS})
target_link_libraries(vostrel_host PUBLIC vostrel_machine)

# The player page's tools: the play tool's portable parts, as the desktop builds them.
include(cmake/play.cmake)
# nlohmann-json (for --info --json) is header-only: its Debian folder alone, not the rest
# of the system's headers.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third_party)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/third_party/nlohmann SYMBOLIC)
target_include_directories(vostrel_play SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/third_party)

# The browser's programs: the show and the player.
vostrel_sources(WEB_PROGRAM_SOURCES web/*.cpp)
add_executable(vostrel_web ${WEB_PROGRAM_SOURCES})
# EM_ASM's JavaScript names its arguments $0, $1, ...
target_compile_options(vostrel_web PRIVATE ${VOSTREL_WARNINGS} -Wno-dollar-in-identifier-extension)
target_link_libraries(vostrel_web PRIVATE vostrel_play vostrel_host vostrel_web_assets vostrel_system)
# main runs on a thread of its own, so every wait of the program leaves the page's thread
# free; the card's pacing thread is the second.
target_link_options(vostrel_web PRIVATE
  -sPROXY_TO_PTHREAD -sPTHREAD_POOL_SIZE=3 -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sINITIAL_MEMORY=134217728 -sALLOW_MEMORY_GROWTH=0 -sENVIRONMENT=web,worker
  -sEXPORTED_RUNTIME_METHODS=callMain,ccall,FS,HEAPU8,UTF8ToString
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free)
set_target_properties(vostrel_web PROPERTIES OUTPUT_NAME vostrel SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)

# The pages beside the program.
file(GLOB WEB_PAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/web/page/*)
add_custom_target(vostrel_web_pages ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/site
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEB_PAGE_FILES} ${CMAKE_BINARY_DIR}/site/
  DEPENDS ${WEB_PAGE_FILES})

# The same content made at build time, under node, for the pages to fetch. (Node's own
# fetch cannot load the program from a path: it is read in at once instead.)
add_executable(vostrel_web_assets_tool ${PROJECT_SOURCE_DIR}/src/web/build_time/assets_main.cpp)
target_link_libraries(vostrel_web_assets_tool PRIVATE vostrel_web_assets)
target_link_options(vostrel_web_assets_tool PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
                    -sINITIAL_MEMORY=67108864)
set_target_properties(vostrel_web_assets_tool PROPERTIES OUTPUT_NAME vostrel_assets SUFFIX .js)
