# Installs the build into a scratch prefix, then proves that an application
# finds the library both ways: find_package(Tarvelo) and pkg-config.
# Arguments: SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER CXX_COMPILER EXTRA_FLAGS.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/tarvelo.h bin/tarvelo-demo)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

string(REPLACE ";" " " flags "${EXTRA_FLAGS}")

# 1. CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/cmake-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)

# 2. pkg-config, by the README's own commands: its block after "With
# pkg-config:" runs as written, with /opt/tarvelo replaced by the scratch
# prefix and app.c being consumer.c. `cc` on the path is the suite's C
# compiler with its sanitizer flags (an instrumented library needs them);
# nothing else is added, so a program that the documented command leaves
# unable to start fails here.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "With pkg-config:" at)
if(at LESS 0)
  message(FATAL_ERROR "README.md: no \"With pkg-config:\" section")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
string(REGEX MATCH "```sh\n([^`]*)```" _ "${readme}")
set(commands "${CMAKE_MATCH_1}")
if(NOT commands MATCHES "pkg-config")
  message(FATAL_ERROR "README.md: no pkg-config commands found")
endif()
string(REPLACE "/opt/tarvelo" "${prefix}" commands "${commands}")
set(pc_dir ${WORK_DIR}/pkg-config)
file(MAKE_DIRECTORY ${pc_dir}/bin)
configure_file(${SOURCE_DIR}/tests/consumer/consumer.c ${pc_dir}/app.c COPYONLY)
file(WRITE ${pc_dir}/bin/cc "#!/bin/sh\nexec '${C_COMPILER}' ${flags} \"$@\"\n")
file(CHMOD ${pc_dir}/bin/cc PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${pc_dir}/readme.sh "set -eu\n${commands}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH --unset=LD_LIBRARY_PATH
                        "PATH=${pc_dir}/bin:$ENV{PATH}" sh ${pc_dir}/readme.sh
                WORKING_DIRECTORY ${pc_dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "tarvelo consumer: ")
  message(FATAL_ERROR "the README's pkg-config commands failed (${rc}):\n${commands}\n${out}\n${err}")
endif()
message(STATUS "consumer built and ran through CMake and the README's pkg-config commands")
