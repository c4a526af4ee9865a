# Installation and the Debian package.
#
# `cmake --install build [--prefix P]` lays the program out as a desktop expects:
#   P/bin/orvik-mirevault-app
#   P/lib/Mirevault Orvik/                  the resource directory, found from the program's
#                                           own location (bin/../lib/<app name>)
#   P/share/applications/orvik-mirevault-app.desktop
#   P/share/icons/hicolor/<size>/apps/orvik-mirevault-app.png
#   P/share/metainfo/com.mirevault.orvik.metainfo.xml
# `cpack -G DEB` (or the `package` target) packs the same tree under /usr.
#
# The identity below must match the compiled-in manifest; a unit test compares them.
include(GNUInstallDirs)

set(ORVIK_APP_NAME "Mirevault Orvik")
set(ORVIK_APP_ID "com.mirevault.orvik")
set(ORVIK_PACKAGE_NAME "orvik-mirevault-app")
# GTK names an X11 window's class after the program: its name with the first letter in
# capitals. Docks match the .desktop file's StartupWMClass against it to group windows.
string(SUBSTRING "${ORVIK_PACKAGE_NAME}" 0 1 _first)
string(SUBSTRING "${ORVIK_PACKAGE_NAME}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
set(ORVIK_WM_CLASS "${_first}${_rest}")

set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/orvik-mirevault-app.desktop.in
               ${_pkg_out}/${ORVIK_PACKAGE_NAME}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/metainfo.xml.in ${_pkg_out}/${ORVIK_APP_ID}.metainfo.xml @ONLY)

# The icon theme's sizes: the manifest's installer icons (32, 128 and 128@2) and 256.
set(ORVIK_ICON_DIRS 32x32 128x128 128x128@2 256x256)
set(ORVIK_ICON_PIXELS 32 128 256 256)
set(_icons "")
foreach(_dir _px IN ZIP_LISTS ORVIK_ICON_DIRS ORVIK_ICON_PIXELS)
  set(_png ${_pkg_out}/icons/${_dir}/${ORVIK_PACKAGE_NAME}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${_dir}
    COMMAND orvik_logo ${_px} ${_png}
    DEPENDS orvik_logo
    COMMENT "Drawing the ${_dir} icon")
  list(APPEND _icons ${_png})
endforeach()
add_custom_target(orvik_icons ALL DEPENDS ${_icons})

# The program looks for its resources in bin/../lib/<app name>: never a multiarch dir.
set(ORVIK_RESOURCE_DIR "lib/${ORVIK_APP_NAME}")

# Everything but the program, for one install component.
function(orvik_install_desktop_files component)
  set(_opts COMPONENT ${component})
  if(NOT component STREQUAL "product")
    list(APPEND _opts EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${_pkg_out}/icons/256x256/${ORVIK_PACKAGE_NAME}.png DESTINATION "${ORVIK_RESOURCE_DIR}"
          RENAME icon.png ${_opts})
  install(FILES ${_pkg_out}/${ORVIK_PACKAGE_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications ${_opts})
  install(FILES ${_pkg_out}/${ORVIK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo ${_opts})
  foreach(_dir IN LISTS ORVIK_ICON_DIRS)
    install(FILES ${_pkg_out}/icons/${_dir}/${ORVIK_PACKAGE_NAME}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_dir}/apps ${_opts})
  endforeach()
endfunction()

install(TARGETS orvik-mirevault-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT product)
orvik_install_desktop_files(product)

# ---------------------------------------------------------------- Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mirevault")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ORVIK_APP_NAME} for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows the ${ORVIK_APP_NAME} web application in its own desktop window, with a Navigate menu and a clear page when the application cannot be reached.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirevault")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web application is on https: the system's certificate store is the only trust.
# The GStreamer plugins give the engine the web's common audio and video formats (H.264
# and AAC come from gstreamer1.0-libav); an English dictionary is the least the spelling
# checker needs (any hunspell dictionary serves).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "ca-certificates, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-gl, hunspell-en-us | hunspell-dictionary")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};product;/")
include(CPack)
