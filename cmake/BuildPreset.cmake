# Configures a preset's build once, then brings it up to date: how the
# release's build builds the 32-bit one.
#   cmake -DSOURCE=<source dir> -DPRESET=<configure preset> -DBINARY=<its build dir> -P BuildPreset.cmake
if(NOT EXISTS ${BINARY}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} WORKING_DIRECTORY ${SOURCE}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} COMMAND_ERROR_IS_FATAL ANY)
