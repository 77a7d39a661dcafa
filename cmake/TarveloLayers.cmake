# tarvelo_layer(NAME [BELOW...])
#
# Makes the object library tarvelo_NAME from NAME/*.cpp and NAME/*.c. The
# layers named after it are the ones below it: their objects are linked into
# anything that links this layer, and its sources may include their headers.
# Every source sees the repository root on the include path, so includes read
# "platform/file_io.h" and so on; include/ holds the public header,
# included as "tarvelo.h".
set(TARVELO_ALL_OBJECTS "" CACHE INTERNAL "")

function(tarvelo_layer name)
  file(GLOB _sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.c)
  set(_target tarvelo_${name})
  if(_sources)
    add_library(${_target} OBJECT ${_sources})
    target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_compile_definitions(${_target} PRIVATE TARVELO_BUILDING)
    set(TARVELO_ALL_OBJECTS ${TARVELO_ALL_OBJECTS} $<TARGET_OBJECTS:${_target}>
        CACHE INTERNAL "")
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  endif()
  # tarvelo_layer_deps_NAME: this layer and all below, in link order.
  set(_deps ${_target})
  foreach(_below IN LISTS ARGN)
    list(APPEND _deps tarvelo_${_below})
  endforeach()
  set(tarvelo_layer_deps_${name} ${_deps} CACHE INTERNAL "")
  set(tarvelo_layer_libs_${name} "" CACHE INTERNAL "")
endfunction()

# tarvelo_layer_libraries(NAME LIBRARY...): the layer's sources use these
# libraries; anything that links the layer (or a layer above it) links them.
function(tarvelo_layer_libraries name)
  target_link_libraries(tarvelo_${name} PUBLIC ${ARGN})
  set(tarvelo_layer_libs_${name} ${ARGN} CACHE INTERNAL "")
endfunction()

# tarvelo_link_layer(TARGET LAYER): link TARGET against LAYER and every layer
# below it, as objects (internal symbols stay reachable for tests).
function(tarvelo_link_layer target layer)
  foreach(_lib IN LISTS tarvelo_layer_deps_${layer})
    get_target_property(_type ${_lib} TYPE)
    if(_type STREQUAL "OBJECT_LIBRARY")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_lib}>)
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    string(REPLACE "tarvelo_" "" _layer ${_lib})
    if(tarvelo_layer_libs_${_layer})
      target_link_libraries(${target} PRIVATE ${tarvelo_layer_libs_${_layer}})
    endif()
  endforeach()
endfunction()
