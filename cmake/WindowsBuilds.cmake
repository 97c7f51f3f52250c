# Which of the two Windows builds this is, and the names of the release.
#
# The release's build (64-bit, preset windows) also builds the 32-bit one
# (preset windows-x86) in its own folder, makes what covers both (SHA256SUMS,
# the test bundle) and runs its tests too: `ctest --preset windows` is the
# whole Windows suite, `ctest --preset windows-x86` the 32-bit build's alone.
#
# Sets PERONTA_ARCH (x64 or x86), PERONTA_TEST_PREFIX (what the names of this
# build's tests begin with: nothing for the release's build, "x86." for the
# other, so that one run lists both apart), the names of dist_layout.py as
# PERONTA_* variables, PERONTA_DIST, PERONTA_RELEASE_ZIP (this build's zip)
# and PERONTA_TEST_BUNDLE, and, in the release's build, PERONTA_X86_BUILD
# (the 32-bit build's folder).

set(layout_script ${PROJECT_SOURCE_DIR}/release/dist_layout.py)
set(layout_cmake ${CMAKE_BINARY_DIR}/dist_layout.cmake)
execute_process(COMMAND /usr/bin/python3 ${layout_script} cmake ${layout_cmake}
                COMMAND_ERROR_IS_FATAL ANY)
include(${layout_cmake})
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${layout_script} ${PROJECT_SOURCE_DIR}/resources/version.h)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PERONTA_ARCH x64)
else()
  set(PERONTA_ARCH x86)
endif()
if(PERONTA_ARCH STREQUAL PERONTA_RELEASE_BUILD)
  set(PERONTA_TEST_PREFIX "")
else()
  set(PERONTA_TEST_PREFIX "${PERONTA_ARCH}.")
endif()

set(PERONTA_DIST ${PROJECT_SOURCE_DIR}/dist)
set(PERONTA_RELEASE_ZIP ${PERONTA_DIST}/${PERONTA_RELEASE_ZIP_NAME_${PERONTA_ARCH}})
# The tests for a real Windows; scripts/package.sh copies it into dist/.
set(PERONTA_TEST_BUNDLE ${CMAKE_BINARY_DIR}/${PERONTA_TEST_BUNDLE_NAME})

if(PERONTA_ARCH STREQUAL PERONTA_RELEASE_BUILD)
  # The presets keep each build in build/<preset>.
  set(PERONTA_X86_BUILD ${PROJECT_SOURCE_DIR}/build/${PERONTA_PRESET_x86})
  # Its tests belong to this build's run.
  file(WRITE ${CMAKE_BINARY_DIR}/x86_tests.cmake "subdirs(\"${PERONTA_X86_BUILD}\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_BINARY_DIR}/x86_tests.cmake)
endif()

# The 32-bit build, built by this one whenever it builds: configured once
# from its preset, then brought up to date like any other target. What this
# build takes from it is named as its byproducts, so that what depends on
# them is made again when they change.
if(PERONTA_X86_BUILD)
  set(PERONTA_X86_RELEASE_ZIP ${PERONTA_DIST}/${PERONTA_RELEASE_ZIP_NAME_x86})
  set(PERONTA_X86_BUNDLE_PART ${PERONTA_X86_BUILD}/bundle_part.txt)
  add_custom_target(x86_build
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DPRESET=${PERONTA_PRESET_x86}
            -DBINARY=${PERONTA_X86_BUILD} -P ${CMAKE_CURRENT_LIST_DIR}/BuildPreset.cmake
    BYPRODUCTS ${PERONTA_X86_RELEASE_ZIP} ${PERONTA_X86_BUNDLE_PART}
    COMMENT "Building the 32-bit build (${PERONTA_PRESET_x86}) in ${PERONTA_X86_BUILD}"
    USES_TERMINAL VERBATIM)
endif()

# The PE flags of the exe, and of the helpers that start as it does: DEP,
# ASLR and terminal-server awareness; a 64-bit image can also be placed
# anywhere in its address space (high-entropy ASLR).
set(PERONTA_PE_FLAGS -Wl,--nxcompat,--dynamicbase,--tsaware)
if(PERONTA_ARCH STREQUAL x64)
  list(APPEND PERONTA_PE_FLAGS -Wl,--high-entropy-va)
endif()
