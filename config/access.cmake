# The access table and the permission definitions it is built from (part of hlasivo_core).
target_sources(hlasivo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp
)
