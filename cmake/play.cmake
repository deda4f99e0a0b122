# The play tool's portable parts: the module checks and --info, the song walks, the roll,
# the tick trace, the session the keys steer; not the parts that read or write sound and
# picture files through libraries. One library, the same in both builds: the desktop's
# tools and the browser's player link it, over the host of their build (vostrel_host).
vostrel_sources(PLAY_SOURCES tools/play/play_tool.cpp tools/play/play_effects.cpp tools/play/play_walk.cpp
                tools/play/song_walk.cpp tools/play/play_sfx_cues.cpp tools/play/play_control.cpp
                tools/play/play_session.cpp tools/play/play_keys.cpp tools/play/status_line.cpp
                tools/play/play_roll.cpp tools/play/play_trace.cpp tools/play/card_layout.cpp)
add_library(vostrel_play STATIC ${PLAY_SOURCES})
target_include_directories(vostrel_play PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(vostrel_play PRIVATE ${VOSTREL_WARNINGS})
target_link_libraries(vostrel_play PUBLIC vostrel_system vostrel_host)
