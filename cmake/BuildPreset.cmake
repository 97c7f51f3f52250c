# Configures a preset's build once, then brings it up to date: how the
# release's build builds the 32-bit one.
#   cmake -DSOURCE=<source dir> -DPRESET=<configure preset> -DBINARY=<its build dir> -P BuildPreset.cmake
# A folder configured before the build took the win32 thread model's
# compilers is configured afresh: CMake would keep its first compilers.
set(fresh)
if(EXISTS ${BINARY}/CMakeCache.txt)
  file(STRINGS ${BINARY}/CMakeCache.txt posix_tools REGEX "^CMAKE_CXX_COMPILER_AR:.*-posix$")
  if(posix_tools)
    set(fresh --fresh)
  endif()
endif()
if(fresh OR NOT EXISTS ${BINARY}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} ${fresh} WORKING_DIRECTORY ${SOURCE}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} COMMAND_ERROR_IS_FATAL ANY)
