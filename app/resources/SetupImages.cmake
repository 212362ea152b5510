# setup's icons and state bitmaps, drawn at build time from the text pictures in images/ into
# ${PROJECT_BINARY_DIR}/setup_images. Setup_ENU.rc names them as "setup_images/...": a module
# whose resources should carry them includes the file, links `setup_images` and compiles the .rc
# with INCLUDE_DIRS ${SETUP_IMAGES_INCLUDE_DIR}; without it the .rc carries its strings only.
# The images are made once, by the first folder that includes the file; the two variables are
# cached so that every later includer sees them, whatever its directory scope.
include_guard(GLOBAL)

set(SETUP_IMAGES_INCLUDE_DIR ${PROJECT_BINARY_DIR} CACHE INTERNAL "")
set(_setup_image_files "")
file(GLOB _setup_icon_sources ${CMAKE_CURRENT_LIST_DIR}/images/icon*.txt)
file(GLOB _setup_bitmap_sources ${CMAKE_CURRENT_LIST_DIR}/images/bitmap*.txt)
foreach(source ${_setup_icon_sources})
  zt_add_icon(image ${source} OUTPUT_DIR ${PROJECT_BINARY_DIR}/setup_images)
  list(APPEND _setup_image_files ${image})
endforeach()
foreach(source ${_setup_bitmap_sources})
  zt_add_icon(image ${source} BITMAP OUTPUT_DIR ${PROJECT_BINARY_DIR}/setup_images)
  list(APPEND _setup_image_files ${image})
endforeach()
set(SETUP_IMAGE_FILES ${_setup_image_files} CACHE INTERNAL "")
add_custom_target(setup_images DEPENDS ${SETUP_IMAGE_FILES})
