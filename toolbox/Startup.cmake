# Fast startup and AutoPlay suppression.
target_sources(toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TavoWinFastStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TavoAutoPlay.cpp
)

zt_add_test(toolbox_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TavoWinFastStartup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TavoAutoPlay_test.cpp
  LIBS toolbox platform_substitutes)
zt_add_resources(toolbox_startup_test ${CMAKE_CURRENT_LIST_DIR}/resources/TavoToolbox.rc)
