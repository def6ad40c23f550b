# Sound output goes through SDL audio; Ogg Vorbis is decoded by Tremor, MP3
# by libmpg123 and tracker modules by libopenmpt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZELKOR_AUDIO REQUIRED IMPORTED_TARGET sdl2 vorbisidec libmpg123 libopenmpt)
target_link_libraries(platform PUBLIC PkgConfig::ZELKOR_AUDIO)
