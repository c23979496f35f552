# Publishing for people, on top of the engine: the upload set and certificate
# trust (Qt Core, shared with quorvel-publish), and the publish dialog with the
# FTP settings (quorvel_publish_ui, on the viewer's pieces).
find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
target_sources(quorvel_publish PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/upload_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/certificate_trust.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_site.cpp)
# Live publishing converts as the file grows.
target_link_libraries(quorvel_publish PUBLIC quorvel_core)

add_library(quorvel_publish_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/form_publish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_publish.h
  ${CMAKE_CURRENT_LIST_DIR}/form_publish_live.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publish_settings.cpp)
set_target_properties(quorvel_publish_ui PROPERTIES AUTOMOC ON)
target_link_libraries(quorvel_publish_ui PUBLIC quorvel_publish quorvel_ui Qt6::Widgets)
