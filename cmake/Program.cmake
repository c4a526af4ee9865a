# orvik_program(<name> ORIGIN <url> [SUPPORT <target>...] [EXTRAS_INCLUDE <header>] [EXTRAS_CALL <expr>]
#               [ORIGIN_CALL <expr>])
# One executable of the shell: a thin main() over orvik_host, with its web origin and
# variant extras compiled into a small generated translation unit of its own, so that
# the library is shared by every variant and the product links no test support.
# ORIGIN_CALL (test support only) is an expression that yields the origin at start-up
# instead of the ORIGIN literal, declared in EXTRAS_INCLUDE.
function(orvik_program name)
  cmake_parse_arguments(P "" "ORIGIN;EXTRAS_INCLUDE;EXTRAS_CALL;ORIGIN_CALL" "SUPPORT" ${ARGN})
  orvik_check_web_origin("${name} origin" "${P_ORIGIN}")
  if(P_ORIGIN_CALL)
    set(ORVIK_ORIGIN_EXPR "${P_ORIGIN_CALL}")
  else()
    set(ORVIK_ORIGIN_EXPR "\"${P_ORIGIN}\"")
  endif()
  if(P_EXTRAS_INCLUDE)
    set(ORVIK_VARIANT_INCLUDE "#include \"${P_EXTRAS_INCLUDE}\"")
    set(ORVIK_VARIANT_EXTRAS "return ${P_EXTRAS_CALL};")
  else()
    set(ORVIK_VARIANT_INCLUDE "")
    set(ORVIK_VARIANT_EXTRAS "return {};")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/app/variant.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_variant.cpp @ONLY)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/app/main.cpp
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_variant.cpp)
  target_link_libraries(${name} PRIVATE orvik_host ${P_SUPPORT})
endfunction()
