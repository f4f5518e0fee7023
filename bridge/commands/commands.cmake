# The shell's command families and the objects they hand to pages.
target_sources(hlasivo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/families.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_family.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_family.cpp)
