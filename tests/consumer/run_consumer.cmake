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

# 2. pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
string(REPLACE ";" ":" pcpath "${pcdirs}")
set(ENV{PKG_CONFIG_PATH} ${pcpath})
run(${PKG_CONFIG} --cflags --libs tarvelo)
string(STRIP "${last_output}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
string(REGEX MATCH "-L([^ ;]+)" _ "${last_output}")
set(libdir ${CMAKE_MATCH_1})
run(${C_COMPILER} ${EXTRA_FLAGS} ${SOURCE_DIR}/tests/consumer/consumer.c -o
    ${WORK_DIR}/pc-consumer ${pcflags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/pc-consumer)
message(STATUS "consumer built and ran through CMake and pkg-config")
