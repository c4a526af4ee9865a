# cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# Fails when the tree breaks its layers (docs/layout.md):
#  - a file of a portable folder includes a host/ header or a toolkit header (GTK, GDK,
#    gdk-pixbuf, WebKit, JavaScriptCore, libsoup): portable code builds and is unit-tested
#    without a display;
#  - a file of model/ includes an api/ header: the command groups use the model, never
#    the other way round;
#  - a host/ unit reaches no GTK, GDK or WebKit header, directly or through other host/
#    headers: what needs no toolkit belongs to a portable folder. A host/ header that
#    includes none itself passes when its own .cpp does (it declares a toolkit unit).
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake")
endif()

set(portable_dirs app bridge api model tests/unit)
# The fuzz targets link the portable library only; one of them checks generated scripts
# against JavaScriptCore, so only host/ headers are out for them.
set(host_free_dirs tests/fuzz)
set(toolkit_header "<(gtk|gdk|gdk-pixbuf|webkit2|jsc|JavaScriptCore)/")
set(forbidden_in_portable "(\"host/|${toolkit_header}|<libsoup/)")

set(violations "")

function(includes_of file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

foreach(dir IN LISTS portable_dirs host_free_dirs)
  if(dir IN_LIST host_free_dirs)
    set(forbidden "\"host/")
  elseif(dir STREQUAL "model")
    set(forbidden "(${forbidden_in_portable}|\"api/)")
  else()
    set(forbidden "${forbidden_in_portable}")
  endif()
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.hpp"
       "${SOURCE_DIR}/${dir}/*.in")
  foreach(file IN LISTS files)
    includes_of("${SOURCE_DIR}/${file}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "${forbidden}")
        string(STRIP "${line}" line)
        list(APPEND violations "${file} must not have ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

# host/: which files reach a toolkit header, followed through host/ headers until nothing
# more is found.
file(GLOB host_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/host/*.cpp" "${SOURCE_DIR}/host/*.hpp")
set(reaching "")
foreach(file IN LISTS host_files)
  includes_of("${SOURCE_DIR}/${file}" lines)
  set(host_includes "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${toolkit_header}")
      list(APPEND reaching "${file}")
    elseif(line MATCHES "\"(host/[^\"]+)\"")
      list(APPEND host_includes "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(includes_${key} "${host_includes}")
endforeach()
list(REMOVE_DUPLICATES reaching)
set(grown TRUE)
while(grown)
  set(grown FALSE)
  foreach(file IN LISTS host_files)
    if(file IN_LIST reaching)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${file}" key)
    foreach(header IN LISTS includes_${key})
      if(header IN_LIST reaching)
        list(APPEND reaching "${file}")
        set(grown TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
foreach(file IN LISTS host_files)
  if(file IN_LIST reaching)
    continue()
  endif()
  if(file MATCHES "^(.*)\\.hpp$")
    set(own_unit "${CMAKE_MATCH_1}.cpp")
    if(own_unit IN_LIST reaching)
      continue()
    endif()
  endif()
  list(APPEND violations "${file} is in host/ but includes no GTK, GDK or WebKit header")
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer rule broken:\n  ${text}")
endif()
list(LENGTH host_files host_count)
message(STATUS "Layers hold: portable folders include no host/ or toolkit header, model/ no api/ header; ${host_count} host/ files reach the toolkit")
