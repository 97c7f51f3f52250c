# The time that stands for this source in what the build writes: the PE time
# stamp of the exe and the entry times of the release zip. It is the last
# commit's time, so two builds of one commit give the same bytes wherever
# and whenever they run. SOURCE_DATE_EPOCH in the environment, when set,
# wins (the usual way for a builder to fix it); a tree without git history
# and without SOURCE_DATE_EPOCH has none, and the linker then stamps the
# time of the build.
#
# Sets PERONTA_SOURCE_DATE_EPOCH (seconds since 1970, UTC) or leaves it empty.

set(PERONTA_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PERONTA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT PERONTA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not "
                        "'${PERONTA_SOURCE_DATE_EPOCH}'")
  endif()
  return()
endif()

find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(PERONTA_SOURCE_DATE_EPOCH ${commit_time})
    # A new commit, checkout or reset moves HEAD and writes its log: configure
    # again then, so the stamp follows the commit.
    foreach(git_file HEAD logs/HEAD)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${git_file}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE git_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(git_path AND EXISTS ${git_path})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                      ${git_path})
      endif()
    endforeach()
    return()
  endif()
endif()

message(WARNING "No git history and no SOURCE_DATE_EPOCH: the exe is stamped with the time of "
                "the build, so this build's bytes cannot be reproduced. Set SOURCE_DATE_EPOCH "
                "(e.g. the release's commit time) to fix the stamp.")
