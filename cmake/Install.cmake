# `cmake --install build --prefix DIR`: the deliverables that exist so far, the winmachine tool,
# and the layer's shared libraries they load, under DIR/bin and DIR/lib. Installed programs and
# modules find those libraries next to them through $ORIGIN, wherever DIR is.
include(GNUInstallDirs)

set(zt_deliverables setup rode_webdavclient gvStorage qthost chassisres_kor winmachine)
set(zt_installed)
foreach(target IN LISTS zt_deliverables)
  if(TARGET ${target})
    list(APPEND zt_installed ${target})
  endif()
endforeach()

# The layer's facilities are shared libraries (one per facility, as Windows' system libraries).
foreach(facility machine kernel registry files shell security modules resources sync process com user
                 msi cab mfc qtview substitutes)
  if(TARGET platform_${facility})
    get_target_property(type platform_${facility} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND zt_installed platform_${facility})
    endif()
  endif()
endforeach()

foreach(target IN LISTS zt_installed)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  else()
    set_property(TARGET ${target} PROPERTY INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

install(TARGETS ${zt_installed}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The installed tree runs from its prefix.
add_test(NAME Install.DeliverablesRunFromAPrefix
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR})
